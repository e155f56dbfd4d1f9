// Sample-table cursors and the read cache, on tables and streams built in
// memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boxes/Co64Box.h"
#include "boxes/CttsBox.h"
#include "boxes/StcoBox.h"
#include "boxes/StscBox.h"
#include "boxes/StszBox.h"
#include "boxes/SttsBox.h"
#include "boxes/box_cast.h"
#include "reader/ReadCache.h"
#include "reader/SampleTableCursors.h"
#include "test_support.h"

namespace orvx::f4v::test {
namespace {

using impl::BoxAs;

// Parses one full box of `type` built from `body` and keeps it alive.
template <class T>
struct Table {
  Table(const char* type, const Bytes& body) {
    Bytes box;
    box.Full(type, 0, 0, body);
    file = std::make_unique<MemoryFile>(box.data());
    parsed = ParseFirst(*file->stream);
    box_ptr = BoxAs<T>(parsed.get());
  }
  const T& operator*() const { return *box_ptr; }
  std::unique_ptr<MemoryFile> file;
  std::unique_ptr<impl::Box> parsed;
  T* box_ptr = nullptr;
};

Table<impl::SttsBox> Stts(std::vector<std::pair<std::uint32_t, std::uint32_t>> runs) {
  Bytes b;
  b.U32(static_cast<std::uint32_t>(runs.size()));
  for (auto [count, delta] : runs) b.U32(count).U32(delta);
  return Table<impl::SttsBox>("stts", b);
}

std::vector<std::uint64_t> Visit(impl::TimeWindowCursor c) {
  std::vector<std::uint64_t> numbers;
  for (; c.HasMore() && numbers.size() < 100; c.Next()) numbers.push_back(c.sample_number);
  return numbers;
}

TEST(SampleTableCursors, TimeWindows) {
  const auto one_run = Stts({{10, 100}});
  ASSERT_NE(one_run.box_ptr, nullptr);
  struct Case {
    std::uint64_t t0, t1;
    std::vector<std::uint64_t> samples;
  } cases[] = {
      {150, 420, {3, 4, 5}},  // times 200, 300, 400
      {0, 100, {1}},          // the end is not inside
      {0, 5000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {900, 901, {10}},
      {901, 5000, {}},  // after the last sample: nothing
      {300, 300, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Visit(impl::FindTimeRange(*one_run, c.t0, c.t1)), c.samples) << c.t0 << "-" << c.t1;
  }
  EXPECT_FALSE(impl::FindTimeRange(*one_run, 901, 5000).valid);

  // Across runs: times 0 10 20 | 30 130 | 230 ...
  const auto runs = Stts({{3, 10}, {2, 100}, {4, 1}});
  EXPECT_EQ(Visit(impl::FindTimeRange(*runs, 15, 231)), (std::vector<std::uint64_t>{3, 4, 5, 6}));
  const impl::TimeWindowCursor c = impl::FindTimeRange(*runs, 100, 1000);
  EXPECT_EQ(c.sample_number, 5u);
  EXPECT_EQ(c.time, 130u);
  EXPECT_EQ(c.delta, 100u);

  const auto empty = Stts({});
  EXPECT_FALSE(impl::FindTimeRange(*empty, 0, 100).HasMore());
}

TEST(SampleTableCursors, ChunkLookupAndStepping) {
  Bytes body;
  body.U32(1).U32(1).U32(10).U32(1);
  const Table<impl::StscBox> stsc("stsc", body);
  ASSERT_NE(stsc.box_ptr, nullptr);
  impl::ChunkCursor c = impl::FindEntry(*stsc, 25);
  EXPECT_EQ(c.sample_index, 20u);
  EXPECT_EQ(c.chunk_end_index, 30u);
  EXPECT_EQ(c.chunk_index, 2u);
  EXPECT_EQ(c.sample_number, 21u);
  EXPECT_EQ(c.chunk_number, 3u);
  for (int i = 0; i < 4; ++i) c.Next();
  EXPECT_EQ(c.sample_number, 25u);
  EXPECT_EQ(c.chunk_number, 3u);
  for (int i = 0; i < 6; ++i) c.Next();
  EXPECT_EQ(c.chunk_number, 4u);

  // Two runs: chunks 1-2 of 3 samples, then chunks of 1 with description 2.
  Bytes two;
  two.U32(2).U32(1).U32(3).U32(1).U32(3).U32(1).U32(2);
  const Table<impl::StscBox> runs("stsc", two);
  c = impl::FindEntry(*runs, 7);
  EXPECT_EQ(c.chunk_number, 3u);
  EXPECT_EQ(c.description_index, 2u);
  c = impl::FindEntry(*runs, 5);
  EXPECT_EQ(c.sample_number, 4u);
  EXPECT_EQ(c.chunk_number, 2u);
  c.Next();
  c.Next();
  c.Next();
  EXPECT_EQ(c.chunk_number, 3u);
  EXPECT_EQ(c.description_index, 2u);

  // An empty table places no sample in any chunk (no division by zero).
  Bytes none;
  none.U32(0);
  const Table<impl::StscBox> empty("stsc", none);
  ASSERT_NE(empty.box_ptr, nullptr);
  EXPECT_FALSE(impl::FindEntry(*empty, 1).HasMore());
}

TEST(SampleTableCursors, SizeOffsetAndCompositionRanges) {
  Bytes fixed;
  fixed.U32(7).U32(20);
  const Table<impl::StszBox> fixed_sizes("stsz", fixed);
  impl::SizeCursor s = impl::GetRange(*fixed_sizes, 5);
  EXPECT_EQ(s.remaining, 20u);  // the whole count, wherever it starts
  EXPECT_EQ(s.Size(), 7u);

  Bytes listed;
  listed.U32(0).U32(3).U32(11).U32(12).U32(13);
  const Table<impl::StszBox> sizes("stsz", listed);
  s = impl::GetRange(*sizes, 2);
  EXPECT_EQ(s.Size(), 12u);
  s.Next();
  EXPECT_EQ(s.Size(), 13u);
  s.Next();
  EXPECT_FALSE(s.HasMore());
  EXPECT_FALSE(impl::GetRange(*sizes, 0).HasMore());
  EXPECT_FALSE(impl::GetRange(*sizes, 4).HasMore());

  Bytes offsets32;
  offsets32.U32(2).U32(100).U32(200);
  const Table<impl::StcoBox> stco("stco", offsets32);
  EXPECT_FALSE(impl::GetRange(*stco, 0).HasMore());
  EXPECT_EQ(impl::GetRange(*stco, 2).Offset(), 200u);
  Bytes offsets64;
  offsets64.U32(1).U64(0x100000000ull);
  const Table<impl::Co64Box> co64("co64", offsets64);
  EXPECT_FALSE(impl::GetRange(*co64, 0).HasMore());
  EXPECT_EQ(impl::GetRange(*co64, 1).Offset(), 0x100000000ull);

  Bytes runs;
  runs.U32(2).U32(2).U32(5).U32(3).U32(9);
  const Table<impl::CttsBox> ctts("ctts", runs);
  impl::CompositionCursor c = impl::FindEntry(*ctts, 2);
  EXPECT_EQ(c.Offset(), 5u);
  c.Next();
  EXPECT_EQ(c.Offset(), 9u);
  // Past the table the cursor stays on the last run.
  EXPECT_EQ(impl::FindEntry(*ctts, 50).Offset(), 9u);
}

// A memory stream that logs its seeks and counts its reads.
class LoggedStream : public impl::OrvxF4VStream {
 public:
  explicit LoggedStream(std::size_t size) : data(size) {
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  }
  std::uint32_t Read(void* buffer, std::uint32_t length) override {
    ++reads;
    const std::uint64_t left = position < data.size() ? data.size() - position : 0;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, left));
    std::memcpy(buffer, data.data() + position, n);
    position += n;
    return n;
  }
  void Seek(std::int64_t offset, int) override {
    seeks.push_back(static_cast<std::uint64_t>(offset));
    position = static_cast<std::uint64_t>(offset);
  }
  std::uint64_t Tell() override { return position; }

  bool Matches(const std::vector<std::uint8_t>& got, std::uint64_t at) const {
    return std::equal(got.begin(), got.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  }

  std::vector<std::uint8_t> data;
  std::uint64_t position = 0;
  std::vector<std::uint64_t> seeks;
  int reads = 0;
};

TEST(ReadCache, BlocksAlignOnTheFirstMediaData) {
  LoggedStream s(20000);
  impl::ReadCache cache(s);
  cache.SetLowerBound(100);
  std::vector<std::uint8_t> buf(10);
  // Below the lower bound nothing is read.
  EXPECT_EQ(cache.Read(buf.data(), 10, 50), 0u);
  EXPECT_TRUE(s.seeks.empty());

  EXPECT_EQ(cache.Read(buf.data(), 10, 5000), 10u);
  EXPECT_EQ(s.seeks, std::vector<std::uint64_t>{4196});
  EXPECT_TRUE(s.Matches(buf, 5000));
  // Inside the cached block: no stream call.
  EXPECT_EQ(cache.Read(buf.data(), 10, 8000), 10u);
  EXPECT_EQ(s.seeks.size(), 1u);
  EXPECT_TRUE(s.Matches(buf, 8000));

  // Across the block's end: the cached part, then the next block.
  buf.resize(100);
  EXPECT_EQ(cache.Read(buf.data(), 100, 8250), 100u);
  EXPECT_EQ(s.seeks, (std::vector<std::uint64_t>{4196, 8292}));
  EXPECT_TRUE(s.Matches(buf, 8250));

  // More than a block: read directly, the cached block stays.
  buf.resize(5000);
  EXPECT_EQ(cache.Read(buf.data(), 5000, 1000), 5000u);
  EXPECT_EQ(s.seeks.back(), 1000u);
  EXPECT_TRUE(s.Matches(buf, 1000));
  const int reads = s.reads;
  buf.resize(10);
  EXPECT_EQ(cache.Read(buf.data(), 10, 9000), 10u);
  EXPECT_EQ(s.reads, reads);
  EXPECT_TRUE(s.Matches(buf, 9000));

  // Near the end of the file a short block gives what exists.
  buf.resize(300);
  EXPECT_EQ(cache.Read(buf.data(), 300, 19900), 100u);
}

}  // namespace
}  // namespace orvx::f4v::test
