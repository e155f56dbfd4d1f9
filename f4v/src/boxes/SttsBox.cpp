/*
 * Turns decoding times into runs of equal deltas and back. AddSample compares each time with the
 * one before and keeps the current run pending in memory; only a changed delta sends the finished
 * run to the file. RewriteBody therefore has to follow the last sample, because it writes what is
 * still pending. ParseBody rebuilds the start time and first sample number of each run.
 */
#include "boxes/SttsBox.h"

#include <string>

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "core/byte_cursor.h"
#include "core/describe.h"
#include "core/table_limit.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

SttsBox::SttsBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n,
                 std::uint32_t last_duration, std::uint32_t)
    : TableBox(callbacks, stream, box_type::kStts, 0, 0),
      m_runs(CallbackAllocator<Run>(Allocator())),
      m_last_duration(last_duration) {
  CheckTableEntries(n, TableLimit::kCount);
  Reserve(kTableEntriesAt, 8, n);
}

SttsBox::SttsBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : TableBox(callbacks, stream, std::move(header)), m_runs(CallbackAllocator<Run>(Allocator())) {}

void SttsBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(4);
  const std::uint32_t count = r.TableCount(TableLimit::kCount);
  const std::vector<std::uint8_t> table = r.Table(count, 8);
  ByteCursor c(table.data(), table.size());
  m_runs.clear();
  m_runs.reserve(count);
  std::uint64_t time = 0;
  std::uint64_t first = 1;
  while (c.Left() >= 8) {
    Run run{time, first, c.ReadUInt32BE(), 0};
    run.delta = c.ReadUInt32BE();
    m_runs.push_back(run);
    // Times add up in 64 bits: a long track passes 2^32 ticks.
    const std::uint64_t span = std::uint64_t(run.count) * run.delta;
    // A sum smaller than its operand has wrapped, so the time stays at the maximum instead of
    // starting over.
    time = time + span < time ? UINT64_MAX : time + span;
    first += run.count;
  }
  SetEntryCount(static_cast<std::uint32_t>(m_runs.size()));
}

void SttsBox::AddSample(std::uint32_t t) {
  if (!m_seen_first) {
    m_seen_first = true;
    m_only_one = true;
    m_last_time = t;
    return;
  }
  // Unsigned subtraction survives a wrap of the 32-bit time: 0x10 after 0xFFFFFFF0 gives 0x20.
  const std::uint32_t d = t - m_last_time;
  m_only_one = false;
  if (m_pending_count == 0 || m_pending_delta == 0xFFFFFFFF || m_pending_delta == d) {
    if (m_pending_count == 0 || m_pending_delta == 0xFFFFFFFF) m_pending_delta = d;
    ++m_pending_count;
  } else {
    // Times 0, 10, 20, 25 append the run (2, 10) here and leave (1, 5) pending.
    std::uint8_t entry[8];
    PutUInt32BE(PutUInt32BE(entry, m_pending_count), m_pending_delta);
    Append(entry, 8);
    m_pending_count = 1;
    m_pending_delta = d;
  }
  m_last_time = t;
}

void SttsBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), EntryCount());
}

void SttsBox::RewriteBody() {
  OrvxF4VStream& s = Out();
  SeekToBody(kFullBoxFieldsAt);
  if (m_pending_count != 0) {
    // Two more than the appended entries: the pending run and the last sample's own. After times
    // 0, 10, 20, 25 that is 1 + 2 = 3 runs covering 2 + 1 + 1 = 4 samples.
    WriteUInt32BE(s, EntryCount() + 2);
    SeekTo(Start() + GetSize());
    std::uint8_t runs[16];
    PutUInt32BE(PutUInt32BE(PutUInt32BE(PutUInt32BE(runs, m_pending_count), m_pending_delta), 1),
                m_last_duration);
    WriteBytes(s, runs, sizeof runs);
  } else if (m_only_one) {
    const std::uint8_t one[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    WriteBytes(s, one, sizeof one);
  } else {
    WriteUInt32BE(s, EntryCount());
  }
}

void SttsBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("entry_count", m_runs.size());
  DescribeEntries(in, m_runs.size(), [&](std::size_t i) {
    return "count " + std::to_string(m_runs[i].count) + " delta " + std::to_string(m_runs[i].delta);
  });
}

}  // namespace orvx::f4v::impl
