/*
 * Answers size lookups by sample number through ISampleSizeBox, whether the track has one shared
 * size or a table.
 */
#pragma once
// Sample sizes: one fixed size, or a size per sample.

#include <vector>

#include "boxes/SampleTableInterfaces.h"
#include "boxes/TableBox.h"

namespace orvx::f4v::impl {

class StszBox : public TableBox, public ISampleSizeBox {
 public:
  StszBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n);
  StszBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void RewriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  void AddSample(std::uint32_t size);
  std::uint32_t SampleCount() const override { return m_sample_count; }
  std::uint32_t SampleSizeAt(std::uint32_t n) const override;
  std::uint32_t FixedSize() const { return m_sample_size; }
  // Empty when the samples share one size, so check FixedSize() first.
  const auto& Sizes() const { return m_sizes; }

 private:
  std::uint32_t m_sample_size = 0;
  // Kept apart from the base's entry count, which AddSample raises through Append but ParseBody
  // doesn't set.
  std::uint32_t m_sample_count = 0;
  std::vector<std::uint32_t, CallbackAllocator<std::uint32_t>> m_sizes;
};

}  // namespace orvx::f4v::impl
