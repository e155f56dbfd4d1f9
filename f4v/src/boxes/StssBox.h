/*
 * Offers the sync samples of a track through ISyncSampleBox, for parsed and written boxes alike,
 * from a list kept in memory.
 */
#pragma once
// Sync sample numbers, ascending.

#include <vector>

#include "boxes/SampleTableInterfaces.h"
#include "boxes/TableBox.h"

namespace orvx::f4v::impl {

class StssBox : public TableBox, public ISyncSampleBox {
 public:
  StssBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n);
  StssBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  // Apart from the appended entries only the count changes, so both writes are the same.
  void RewriteBody() override { WriteBody(); }
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  void AddSample(std::uint32_t sample_number);
  std::uint32_t SyncCount() const override { return static_cast<std::uint32_t>(m_samples.size()); }
  // index counts from 0. Past the end the result is 0, which is no valid sample number.
  std::uint32_t SyncSampleAt(std::uint32_t index) const override {
    return index < m_samples.size() ? m_samples[index] : 0;
  }

 private:
  std::vector<std::uint32_t, CallbackAllocator<std::uint32_t>> m_samples;
};

}  // namespace orvx::f4v::impl
