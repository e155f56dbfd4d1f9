/*
 * Compresses per-sample composition offsets into runs while writing and expands the table into
 * numbered runs while reading. AddSample holds the current run back until the offset changes, so
 * the last run is still pending when samples end and reaches the stream through RewriteBody.
 */
#include "boxes/CttsBox.h"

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

CttsBox::CttsBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n)
    : TableBox(callbacks, stream, box_type::kCtts, 0, 0),
      m_runs(CallbackAllocator<Run>(Allocator())) {
  CheckTableEntries(n, TableLimit::kCount);
  Reserve(kTableEntriesAt, 8, n);
}

CttsBox::CttsBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : TableBox(callbacks, stream, std::move(header)), m_runs(CallbackAllocator<Run>(Allocator())) {}

void CttsBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(4);
  const std::uint32_t count = r.TableCount(TableLimit::kCount);
  const std::vector<std::uint8_t> table = r.Table(count, 8);
  ByteCursor c(table.data(), table.size());
  m_runs.clear();
  m_runs.reserve(count);
  // Runs of 3 and 2 samples start at samples 1 and 4. The sum is 64-bit so it cannot wrap before
  // the check; a final run may push it past 32 bits, as only a run starting there fails.
  std::uint64_t first = 1;
  while (c.Left() >= 8) {
    if (first > UINT32_MAX) r.Fail(kOrvxF4VErrSampleCountOverflow);
    Run run{c.ReadUInt32BE(), 0, static_cast<std::uint32_t>(first)};
    run.offset = c.ReadUInt32BE();
    m_runs.push_back(run);
    first += run.count;
  }
  SetEntryCount(static_cast<std::uint32_t>(m_runs.size()));
}

void CttsBox::AddSample(std::uint32_t offset) {
  // Offsets 5, 5, 7 append the entry (2, 5) when 7 arrives and leave (1, 7) pending.
  if (m_pending_count != 0 && offset != m_pending_offset) {
    std::uint8_t entry[8];
    PutUInt32BE(PutUInt32BE(entry, m_pending_count), m_pending_offset);
    Append(entry, 8);
    m_pending_count = 0;
  }
  if (m_pending_count == 0) m_pending_offset = offset;
  ++m_pending_count;
}

void CttsBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), EntryCount());
}

void CttsBox::RewriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  if (m_pending_count == 0) return;
  // Counts the pending run without appending it or clearing it, so a repeated rewrite puts out the
  // same values.
  WriteUInt32BE(Out(), EntryCount() + 1);
  SeekTo(Start() + GetSize());
  WriteUInt32BE(Out(), m_pending_count);
  WriteUInt32BE(Out(), m_pending_offset);
}

void CttsBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("entry_count", m_runs.size());
  DescribeEntries(in, m_runs.size(), [&](std::size_t i) {
    // Shown as signed: a stored 0xFFFFFFFF prints as -1.
    return "count " + std::to_string(m_runs[i].count) + " offset " +
           std::to_string(static_cast<std::int32_t>(m_runs[i].offset));
  });
}

}  // namespace orvx::f4v::impl
