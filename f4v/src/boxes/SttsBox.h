#pragma once
// Decoding times as runs of equal deltas.

#include <vector>

#include "boxes/TableBox.h"

namespace orvx::f4v::impl {

class SttsBox : public TableBox {
 public:
  struct Run {
    std::uint64_t time;          // decoding time of the run's first sample
    std::uint64_t first_sample;  // numbered from 1
    std::uint32_t count;
    std::uint32_t delta;
  };

  // n entries reserved (above the table limit raises 9); the last sample gets a run
  // of its own with `last_duration`.
  SttsBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n,
          std::uint32_t last_duration, std::uint32_t handler_type);
  SttsBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  // Writes the count and the pending runs; they stay pending, so later
  // samples overwrite them in place.
  void RewriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  // t: the low 32 bits of the sample's decoding time.
  void AddSample(std::uint32_t t);
  // The duration written for the last sample, which no later time gives.
  void SetLastDuration(std::uint32_t duration) { m_last_duration = duration; }
  const auto& Runs() const { return m_runs; }

 private:
  std::vector<Run, CallbackAllocator<Run>> m_runs;
  std::uint32_t m_pending_count = 0;
  std::uint32_t m_pending_delta = 0xFFFFFFFF;
  std::uint32_t m_last_time = 0;
  bool m_seen_first = false;
  bool m_only_one = false;
  std::uint32_t m_last_duration = 0;
};

}  // namespace orvx::f4v::impl
