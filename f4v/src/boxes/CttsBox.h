/*
 * Holds two separate states: the runs parsed from a file, and the one unfinished run of a table
 * being written.
 */
#pragma once
// Composition offsets as runs of equal offsets.

#include <vector>

#include "boxes/TableBox.h"

namespace orvx::f4v::impl {

class CttsBox : public TableBox {
 public:
  struct Run {
    std::uint32_t count;
    std::uint32_t offset;
    // Not stored in the file; ParseBody derives it by summing the counts of the earlier runs.
    std::uint32_t first_sample;  // numbered from 1
  };

  CttsBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n);
  CttsBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void RewriteBody() override;
  // Sample numbers past 32 bits raise 30.
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  void AddSample(std::uint32_t offset);
  // Filled by ParseBody alone; samples given to AddSample do not appear here.
  const auto& Runs() const { return m_runs; }

 private:
  std::vector<Run, CallbackAllocator<Run>> m_runs;
  // Zero means no run is open, and m_pending_offset then has no meaning.
  std::uint32_t m_pending_count = 0;
  std::uint32_t m_pending_offset = 0;
};

}  // namespace orvx::f4v::impl
