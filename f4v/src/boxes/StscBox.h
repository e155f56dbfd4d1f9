#pragma once
// Sample-to-chunk runs.

#include <vector>

#include "boxes/TableBox.h"

namespace orvx::f4v::impl {

class StscBox : public TableBox {
 public:
  struct Run {
    std::uint32_t first_chunk;
    std::uint32_t chunk_count;  // 0xFFFFFFFF for the last run
    std::uint32_t samples_per_chunk;
    std::uint32_t description_index;
    std::uint64_t first_sample;  // numbered from 1
  };

  StscBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n);
  StscBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void RewriteBody() override;
  // The first run must start at chunk 1 and first chunks must not decrease
  // (23). An empty table is one run over the whole track.
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  void AddRun(std::uint32_t chunk, std::uint32_t samples, std::uint32_t description_index);
  const auto& Runs() const { return m_runs; }

 private:
  std::vector<Run, CallbackAllocator<Run>> m_runs;
};

}  // namespace orvx::f4v::impl
