/*
 * Stores chunk offsets in file order and serves them by chunk number, for both written and parsed
 * tables.
 */
#pragma once
// 64-bit chunk offsets; the writer's chunk table.

#include <vector>

#include "boxes/SampleTableInterfaces.h"
#include "boxes/TableBox.h"

namespace orvx::f4v::impl {

class Co64Box : public TableBox, public IChunkOffsetBox {
 public:
  Co64Box(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n);
  Co64Box(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  // The count is the one body field that changes as chunks are added, so a rewrite repeats
  // WriteBody.
  void RewriteBody() override { WriteBody(); }
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  void AddChunkOffset(std::uint64_t offset);
  std::uint32_t ChunkCount() const override { return static_cast<std::uint32_t>(m_offsets.size()); }
  // Chunks are numbered from 1, so chunk 1 is element 0. Number 0 or one past the last gives 0,
  // which a caller cannot tell from a stored offset of 0.
  std::uint64_t ChunkOffsetAt(std::uint32_t n) const override {
    return n >= 1 && n <= m_offsets.size() ? m_offsets[n - 1] : 0;
  }

 private:
  std::vector<std::uint64_t, CallbackAllocator<std::uint64_t>> m_offsets;
};

}  // namespace orvx::f4v::impl
