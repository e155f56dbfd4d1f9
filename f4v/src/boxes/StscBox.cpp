/*
 * Maps runs of chunks to their samples per chunk and description. Reading turns the stored entries
 * into runs that also carry a chunk count and a first sample, both worked out from the following
 * entry. Writing keeps no runs: AddRun appends each entry to the reserved room, and WriteBody
 * stores just the entry count.
 */
#include "boxes/StscBox.h"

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

StscBox::StscBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n)
    : TableBox(callbacks, stream, box_type::kStsc, 0, 0),
      m_runs(CallbackAllocator<Run>(Allocator())) {
  CheckTableEntries(n, TableLimit::kSampleTable);
  Reserve(kTableEntriesAt, 12, n);
}

StscBox::StscBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : TableBox(callbacks, stream, std::move(header)), m_runs(CallbackAllocator<Run>(Allocator())) {}

void StscBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(4);
  const std::uint32_t count = r.TableCount(TableLimit::kSampleTable);
  const std::vector<std::uint8_t> table = r.Table(count, 12);
  ByteCursor c(table.data(), table.size());
  m_runs.clear();
  m_runs.reserve(std::size_t(count) + 1);
  // An entry does not say how far it reaches, so each run is held here until the next entry's
  // first chunk is known.
  Run run{1, 0, 0, 1, 1};
  if (c.Left() >= 12) {
    if (c.ReadUInt32BE() != 1) r.Fail(kOrvxF4VErrBadChunkRuns);
    run.samples_per_chunk = c.ReadUInt32BE();
    run.description_index = c.ReadUInt32BE();
  }
  while (c.Left() >= 12) {
    const std::uint32_t chunk = c.ReadUInt32BE();
    // An equal chunk number passes and gives a run of 0 chunks; a smaller one would wrap the
    // subtraction below.
    if (chunk < run.first_chunk) r.Fail(kOrvxF4VErrBadChunkRuns);
    run.chunk_count = chunk - run.first_chunk;
    m_runs.push_back(run);
    // Entries for chunk 1 with 10 samples and chunk 4 with 5 give a first run of 3 chunks, so
    // first_sample rises by 30. The cast makes the product 64-bit.
    run.first_sample += std::uint64_t(run.samples_per_chunk) * run.chunk_count;
    run.first_chunk = chunk;
    run.samples_per_chunk = c.ReadUInt32BE();
    run.description_index = c.ReadUInt32BE();
  }
  // No entry follows the last run, so it is left open-ended. An empty table also yields this one
  // run.
  run.chunk_count = 0xFFFFFFFF;
  m_runs.push_back(run);
  SetEntryCount(count);
}

void StscBox::AddRun(std::uint32_t chunk, std::uint32_t samples, std::uint32_t description_index) {
  std::uint8_t entry[12];
  PutUInt32BE(PutUInt32BE(PutUInt32BE(entry, chunk), samples), description_index);
  Append(entry, 12);
}

void StscBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), EntryCount());
}

void StscBox::RewriteBody() {
  // Only the count has changed, as the entries were appended when they were added.
  WriteBody();
}

void StscBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("entry_count", EntryCount());
  DescribeEntries(in, m_runs.size(), [&](std::size_t i) {
    const Run& run = m_runs[i];
    return "first_chunk " + std::to_string(run.first_chunk) + " samples_per_chunk " +
           std::to_string(run.samples_per_chunk) + " description_index " +
           std::to_string(run.description_index);
  });
}

}  // namespace orvx::f4v::impl
