// Lookups and stepping of the sample-table cursors.
#include "reader/SampleTableCursors.h"

#include "core/floor_search.h"

namespace orvx::f4v::impl {
namespace {

using SttsRun = SttsBox::Run;

// The index is multiplied in 64 bits, and it may lie past the run's count: the result is then the
// time the run would reach if it went on.
std::uint64_t TimeAt(const SttsRun& r, std::uint64_t i) {
  return r.time + i * static_cast<std::uint64_t>(r.delta);
}

std::uint64_t LastTime(const SttsRun& r) {
  // An empty run answers its start time, since count - 1 would wrap around.
  return r.count == 0 ? r.time : TimeAt(r, r.count - 1);
}

// The index of the first sample of the run at or after t, clamped to the run.
std::uint32_t IndexOfTime(const SttsRun& r, std::uint64_t t) {
  // A delta of 0 is caught here because the last line divides by it.
  if (r.delta == 0 || t <= r.time) return 0;
  if (t >= LastTime(r)) return r.count == 0 ? 0 : r.count - 1;
  // Rounds up, so a time between two samples picks the later one. For a run starting at 1000 with
  // delta 512, t = 1600 gives (600 + 511) / 512 = 2, the sample at 2024.
  return static_cast<std::uint32_t>((t - r.time + r.delta - 1) / r.delta);
}

}  // namespace

// Finds the samples from t0 up to but not including t1 as a starting run and index plus an ending
// run and index. An invalid cursor means there are no runs or t0 lies after the last sample.
TimeWindowCursor FindTimeRange(const SttsBox& stts, std::uint64_t t0, std::uint64_t t1) {
  const auto& runs = stts.Runs();
  if (runs.empty()) return {};
  const std::size_t n = runs.size();
  auto key = [](const SttsRun& r) { return r.time; };
  std::size_t s = FloorSearch(runs, n, key, t0);
  std::size_t e = FloorSearch(runs, n, key, t1);
  // A time after the run's last sample but before the next run belongs to the next run's first
  // sample. With samples at 0, 100 and 200 and a next run at 300, t0 = 250 starts at 300.
  if (t0 > LastTime(runs[s])) {
    if (++s == n) return {};
  }
  std::uint32_t l = 0;
  // The end may move one past the last run, as it does for an open end. In that case l stays 0 and
  // every run before it counts in full.
  if (t1 > LastTime(runs[e])) ++e;
  if (e < n) {
    // l is the first index left out of the ending run. With samples every 100 from 0 to 400, t1 =
    // 250 gives 3, which keeps 0, 100 and 200.
    l = IndexOfTime(runs[e], t1);
    if (TimeAt(runs[e], l + 1ull) <= t1 && l < runs[e].count) ++l;
  }
  const std::uint32_t m = IndexOfTime(runs[s], t0);
  if (m == 0) {
    // Samples of zero-delta runs share the time of the run after them.
    while (s > 0 && runs[s - 1].delta == 0) --s;
  }
  TimeWindowCursor c;
  // These point into the box's run list, so the cursor is good only while that list stays
  // unchanged.
  c.run = runs.data() + s;
  c.limit = runs.data() + e;
  c.list_end = runs.data() + n;
  c.valid = true;
  c.index = m;
  c.end_index = l;
  // A range that ends in the run it starts in stops at l and not at the run's own count.
  c.count = s == e ? l : runs[s].count;
  if (!(s == e && m == l)) {
    c.delta = runs[s].delta;
    c.time = TimeAt(runs[s], m);
    c.sample_number = runs[s].first_sample + m;
  }
  return c;
}

bool TimeWindowCursor::HasMore() const {
  return valid && (run < limit || (run == limit && index < count));
}

void TimeWindowCursor::Next() {
  ++index;
  if (index < count) {
    ++sample_number;
    time += delta;
    return;
  }
  // A run of no samples is passed over.
  do {
    ++run;
    index = 0;
    // The ending run counts only up to end_index; runs before it count in full.
    count = run < limit ? run->count : (run == limit ? end_index : 0);
  } while (count == 0 && run < limit);
  // The limit may be one past the list. end_index is 0 then, so run is not read there.
  if (count != 0) {
    time = run->time;
    sample_number = run->first_sample;
    delta = run->delta;
  }
}

CompositionCursor FindEntry(const CttsBox& ctts, std::uint64_t sample_number) {
  const auto& runs = ctts.Runs();
  if (runs.empty()) return {};
  const std::size_t r = FloorSearch(
      runs, runs.size(), [](const CttsBox::Run& x) { return std::uint64_t{x.first_sample}; },
      sample_number);
  CompositionCursor c;
  c.run = runs.data() + r;
  c.list_end = runs.data() + runs.size();
  c.valid = true;
  // The place within the run: sample 12 in a run starting at sample 10 has index 2.
  c.index = sample_number > runs[r].first_sample
                ? static_cast<std::uint32_t>(sample_number - runs[r].first_sample)
                : 0;
  c.count = runs[r].count;
  c.current = runs[r];
  return c;
}

bool CompositionCursor::HasMore() const {
  return valid && (run < list_end || (run == list_end && index < tail_count));
}

void CompositionCursor::Next() {
  ++index;
  if (index < count) return;
  ++run;
  count = run < list_end ? run->count : (run == list_end ? tail_count : 0);
  index = 0;
  // Past the list, current keeps the values of the last run.
  if (count != 0 && run < list_end) current = *run;
}

ChunkCursor FindEntry(const StscBox& stsc, std::uint64_t sample_number) {
  const auto& runs = stsc.Runs();
  if (runs.empty()) return {};
  const std::size_t r = FloorSearch(
      runs, runs.size(), [](const StscBox::Run& x) { return x.first_sample; }, sample_number);
  const StscBox::Run& run = runs[r];
  const std::uint32_t spc = run.samples_per_chunk;
  if (spc == 0) return {};
  const std::uint64_t into =
      sample_number > run.first_sample ? sample_number - run.first_sample : 0;
  // Samples in the run's whole chunks before the wanted one. With 4 per chunk and a run starting
  // at sample 1 and chunk 1, sample 11 gives into = 10 and k = 8, so the cursor stands at sample
  // 9, the first of chunk 3. TrackIterator::Position walks the rest, as it needs the sizes on the
  // way.
  const std::uint64_t k = spc * (into / spc);
  ChunkCursor c;
  c.run = runs.data() + r;
  c.list_end = runs.data() + runs.size();
  c.valid = true;
  // Both sample_index and chunk_end_index count from the start of the run, while sample_number
  // counts through the track.
  c.sample_index = k;
  c.samples_per_chunk = spc;
  c.chunk_end_index = k + spc;
  c.chunk_index = static_cast<std::uint32_t>(k / spc);
  c.run_chunk_count = run.chunk_count;
  c.sample_number = run.first_sample + k;
  c.chunk_number = std::uint64_t{run.first_chunk} + k / spc;
  c.description_index = run.description_index;
  return c;
}

bool ChunkCursor::HasMore() const {
  return valid &&
         (run < list_end || chunk_index < run_chunk_count || sample_index < chunk_end_index);
}

void ChunkCursor::Next() {
  ++sample_index;
  ++sample_number;
  if (sample_index < chunk_end_index) return;
  ++chunk_index;
  ++chunk_number;
  if (chunk_index < run_chunk_count) {
    chunk_end_index += samples_per_chunk;
    return;
  }
  ++run;
  const bool in_list = run < list_end;
  // Past the list all counts become 0, which is what makes HasMore answer false.
  run_chunk_count = in_list ? run->chunk_count : 0;
  samples_per_chunk = in_list ? run->samples_per_chunk : 0;
  chunk_index = 0;
  sample_index = 0;
  chunk_end_index = samples_per_chunk;
  // Also guards the reads below, as run may point one past the list here.
  if (samples_per_chunk != 0) {
    sample_number = run->first_sample;
    chunk_number = run->first_chunk;
    description_index = run->description_index;
  }
}

SizeCursor GetRange(const StszBox& stsz, std::uint64_t sample_number) {
  SizeCursor c;
  c.table = &stsz;
  if (stsz.FixedSize() != 0) {
    c.fixed_size = stsz.FixedSize();
    c.remaining = stsz.SampleCount();
    return c;
  }
  c.end = stsz.SampleCount();
  // Sample numbers count from 1 and positions from 0. A number of 0 or past the table gives a
  // cursor that is already exhausted.
  c.position = sample_number == 0 || sample_number > c.end
                   ? c.end
                   : static_cast<std::uint32_t>(sample_number - 1);
  // This value in remaining marks a cursor over listed sizes; HasMore, Next and Size all branch on
  // it.
  c.remaining = SizeCursor::kListCursor;
  return c;
}

bool SizeCursor::HasMore() const {
  if (table == nullptr) return false;
  return remaining == kListCursor ? position < end : remaining != 0;
}

void SizeCursor::Next() {
  if (remaining == kListCursor) {
    ++position;
  } else if (remaining != 0) {
    --remaining;
  }
}

std::uint32_t SizeCursor::Size() const {
  return remaining == kListCursor ? table->SampleSizeAt(position + 1) : fixed_size;
}

ChunkOffsetCursor GetRange(const IChunkOffsetBox& table, std::uint64_t chunk_number) {
  ChunkOffsetCursor c;
  c.table = &table;
  c.end = table.ChunkCount();
  // As with sizes, a chunk number of 0 or past the table yields an exhausted cursor instead of an
  // error.
  c.position = chunk_number == 0 || chunk_number > c.end
                   ? c.end
                   : static_cast<std::uint32_t>(chunk_number - 1);
  c.valid = true;
  return c;
}

// Scans for the first listed sync sample at or after the given one, counting on an ascending
// table: with 1, 31 and 61 listed, sample 20 stops at 31.
SyncCursor GetRange(const ISyncSampleBox& table, std::uint64_t sample_number) {
  SyncCursor c;
  c.table = &table;
  c.end = table.SyncCount();
  c.valid = true;
  while (c.position < c.end && table.SyncSampleAt(c.position) < sample_number) ++c.position;
  return c;
}

}  // namespace orvx::f4v::impl
