// The lazily read root, fragments and the child iterators.
#include <gtest/gtest.h>

#include "boxes/MoofBox.h"
#include "boxes/MoovBox.h"
#include "boxes/RootBox.h"
#include "boxes/TfhdBox.h"
#include "boxes/TrafBox.h"
#include "boxes/TrunBox.h"
#include "boxes/box_types.h"
#include "core/convert.h"
#include "test_support.h"

namespace orvx::f4v::impl {
namespace {

using test::Bytes;
using test::CodeOf;
using test::MemoryFile;

// Shared by the roots, readers and boxes the tests build directly; its static storage outlives
// them.
const OrvxF4VAllocatorCallBacks kHeap;

// The body of the smallest movie box that passes the child rules,
// optionally with fragment defaults (duration 10, size 4) for track 1.
Bytes MovieBody(bool fragmented) {
  // All five sample tables state zero entries, so the movie needs no media data behind it.
  Bytes stbl;
  stbl.Full("stsd", 0, 0, Bytes().U32(0))
      .Full("stts", 0, 0, Bytes().U32(0))
      .Full("stsc", 0, 0, Bytes().U32(0))
      .Full("stsz", 0, 0, Bytes().U32(0).U32(0))
      .Full("stco", 0, 0, Bytes().U32(0));
  Bytes minf;
  // Flag 1 on the url entry says the media lies in this same file, so no location string follows.
  minf.Box("dinf", Bytes().Full("dref", 0, 0, Bytes().U32(1).Full("url ", 0, 1, Bytes())))
      .Box("stbl", stbl);
  Bytes mdia;
  mdia.Full("mdhd", 0, 0, Bytes().Zeros(8).U32(1000).U32(0).U16(0x55C4).U16(0))
      .Full("hdlr", 0, 0, Bytes().U32(0).Type("vide").Zeros(12).U8(0))
      .Box("minf", minf);
  Bytes trak;
  // In a version 0 header the eight zero bytes are the two times; the 1 after them is the track ID
  // that tfhd and trex must name.
  trak.Full("tkhd", 0, 3, Bytes().Zeros(8).U32(1).Zeros(68)).Box("mdia", mdia);
  Bytes moov;
  moov.Full("mvhd", 0, 0, Bytes().Zeros(8).U32(1000).Zeros(84)).Box("trak", trak);
  if (fragmented) {
    // The fields are track ID 1, description index 1, duration 10, size 4 and flags 0. A tfhd or
    // trun that leaves a value out falls back to these.
    moov.Box("mvex", Bytes().Full("trex", 0, 0, Bytes().U32(1).U32(1).U32(10).U32(4).U32(0)));
  }
  return moov;
}

Bytes Movie(bool fragmented) {
  return Bytes().Box("moov", MovieBody(fragmented));
}

// A fragment of track 1 with `count` samples that use the trex defaults,
// optionally behind an empty run.
Bytes Fragment(std::uint32_t sequence, std::uint32_t count, bool empty_first = false) {
  // Both headers carry flags 0: tfhd holds just the track ID and trun just its count, so durations
  // and sizes have to come from trex. With empty_first the samples sit in the second run, which
  // makes first and last run differ.
  Bytes traf;
  traf.Full("tfhd", 0, 0, Bytes().U32(1));
  if (empty_first) traf.Full("trun", 0, 0, Bytes().U32(0));
  traf.Full("trun", 0, 0, Bytes().U32(count));
  return Bytes().Box("moof", Bytes().Full("mfhd", 0, 0, Bytes().U32(sequence)).Box("traf", traf));
}

TEST(RootBoxTest, ReadsTopLevelBoxesOnlyWhenAsked) {
  Bytes file;
  file.Box("ftyp", Bytes().Type("f4v ").U32(0))
      .Raw(Movie(false).data())
      .Box("mdat", Bytes().Zeros(4));
  MemoryFile mem(file.data());
  RootBox root(kHeap, *mem.stream);
  // The child counts show how far the root has read: GetChild(0) stops after ftyp, GetMoov goes on
  // to the second box, and GetChild(5) runs to the end of the file, finding three.
  ASSERT_NE(root.GetChild(0), nullptr);
  EXPECT_EQ(root.ChildCount(), 1u);
  ASSERT_NE(root.GetMoov(), nullptr);
  EXPECT_EQ(root.ChildCount(), 2u);
  EXPECT_NE(root.GetMovieHeader(), nullptr);
  EXPECT_EQ(root.GetChild(5), nullptr);
  EXPECT_EQ(root.ChildCount(), 3u);
  // Asked twice because the second call starts with the whole file already read and must still
  // answer null.
  EXPECT_EQ(root.GetXMPBox(), nullptr);
  EXPECT_EQ(root.GetXMPBox(), nullptr);
}

TEST(RootBoxTest, MovieAfterFragmentsIsFoundAheadAndAddedOnce) {
  Bytes file;
  // Top-level order: fragment 0, mdat 1, fragment 2, mdat 3, movie 4. The defaults that the first
  // fragment needs stand in the last box.
  file.Raw(Fragment(1, 3).data())
      .Box("mdat", Bytes().Zeros(12))
      .Raw(Fragment(2, 2, true).data())
      .Box("mdat", Bytes().Zeros(8))
      .Raw(Movie(true).data());
  MemoryFile mem(file.data());
  RootBox root(kHeap, *mem.stream);
  Box* first = root.GetChild(0);
  ASSERT_NE(first, nullptr);
  // Child 0 of a fragment is mfhd, so the track fragment is child 1.
  auto* traf = dynamic_cast<TrafBox*>(first->GetChild(1));
  ASSERT_NE(traf, nullptr);
  // The tfhd has no duration field; the 10 comes from trex, which proves that the movie box was
  // found ahead. Three samples of 10 then end at 30.
  EXPECT_EQ(traf->Tfhd()->DefaultDuration(), 10u);
  EXPECT_EQ(traf->GetStartTime(), 0u);
  EXPECT_EQ(traf->GetEndTime(), 30u);
  // The second fragment's first run is empty; times carry on from the first.
  auto* second = dynamic_cast<TrafBox*>(root.GetChild(2)->GetChild(1));
  ASSERT_NE(second, nullptr);
  // The last run is asked for because the first has no sample to index. It starts at 30, and two
  // samples of 10 end at 50.
  EXPECT_EQ(second->GetLastTrun()->Samples()[0].decode_time, 30u);
  EXPECT_EQ(second->GetEndTime(), 50u);
  // The movie read ahead must be the same object that later appears in its file position; a second
  // copy would make the count six.
  EXPECT_EQ(root.GetChild(4), root.GetMoov());
  EXPECT_EQ(root.GetChild(5), nullptr);
  EXPECT_EQ(root.ChildCount(), 5u);

  // Time 15 falls in the first fragment, 0 to 30, and Next moves on to the later one of the same
  // track. Time 1000 lies past the end at 50, so there is no match. The search from the end meets
  // the second fragment first.
  BoxIteratorByType found = root.FindMoofForTrack(15, 1);
  EXPECT_EQ(found.Current(), root.GetChild(0));
  EXPECT_EQ(found.Next(), root.GetChild(2));
  EXPECT_EQ(root.FindMoofForTrack(1000, 1).Current(), nullptr);
  EXPECT_EQ(root.FindTrafFromEnd(1), second);
}

// Most rows differ only in which box is absent, repeated or misplaced, so the exact code matters:
// a track without trex gives 25, while a missing mvex gives 14.
TEST(RootBoxTest, FailuresOfTheTopLevel) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t code;
  } cases[] = {
      {"fragment without any movie", Fragment(1, 1).Box("mdat", Bytes()), 6},
      {"two movies", Movie(false).Raw(Movie(false).data()), 36},
      {"fragment while the movie has no mvex", Movie(false).Raw(Fragment(1, 1).data()), 14},
      {"fragment of a track without trex",
       Movie(true).Raw(
           Bytes()
               .Box("moof", Bytes()
                                .Full("mfhd", 0, 0, Bytes().U32(1))
                                .Box("traf", Bytes().Full("tfhd", 0, 0, Bytes().U32(7))))
               .data()),
       25},
      // Its parse must not make the root read the next movie box.
      {"track fragment inside the movie box",
       Bytes()
           .Box("moov", MovieBody(true).Box("traf", Bytes().Full("tfhd", 0, 0, Bytes().U32(1))))
           .Raw(Movie(true).data()),
       14},
      {"track fragment without header",
       Movie(true).Raw(
           Bytes()
               .Box("moof", Bytes().Full("mfhd", 0, 0, Bytes().U32(1)).Box("traf", Bytes()))
               .data()),
       14},
  };
  for (Case& c : cases) {
    MemoryFile mem(c.bytes.data());
    RootBox root(kHeap, *mem.stream);
    EXPECT_EQ(CodeOf([&] {
                // The empty body is enough: asking for a child reads it, and the first bad box
                // throws out of the loop. A file that reached its end would give 0 and fail the
                // row.
                for (std::size_t i = 0; root.GetChild(i) != nullptr; ++i) {
                }
              }),
              c.code)
        << c.name;
  }
}

// Every box read is kept, so one file may not hold more than the bound:
// the box past it, at the top or nested, answers 9.
TEST(RootBoxTest, BoxesPastTheBoundAnswer9) {
  // Three boxes in reading order: free, moov, and the free inside moov. With room for three the
  // file passes, with room for two the nested box fails, and with no room the first top-level box
  // does.
  const Bytes file = Bytes().Box("free", Bytes()).Box("moov", Bytes().Box("free", Bytes()));
  struct Case {
    std::size_t already_read;
    std::int32_t code;
  } cases[] = {
      {BoxReader::kMaxBoxes - 3, 0},
      {BoxReader::kMaxBoxes - 2, kOrvxF4VErrCountTooLarge},
      {BoxReader::kMaxBoxes, kOrvxF4VErrCountTooLarge},
  };
  for (const Case& c : cases) {
    MemoryFile mem(file.data());
    // The reader counts through this pointer, so starting it near the bound avoids building a file
    // with that many boxes.
    std::size_t boxes = c.already_read;
    BoxReader reader(*mem.stream, kHeap, &boxes);
    EXPECT_EQ(CodeOf([&] {
                // ReadChildren yields the position to go on from, so the next turn reads the box
                // after this one.
                while (std::unique_ptr<Box> box = reader.ReadNextBox()) {
                  reader.SeekTo(reader.ReadChildren(*box));
                }
              }),
              c.code)
        << c.already_read;
  }
}

// The first row reads count 3 and offset 100, then duration, size and composition per sample. From
// base 1000 the sizes 5, 6 and 7 give 1100, 1105 and 1111. A negative offset of 16 gives 984.
TEST(TrackRunTest, SamplePositionsFollowOffsetsAndDefaults) {
  struct Case {
    const char* name;
    // Bit 0x1 is the data offset; 0x100, 0x200, 0x400 and 0x800 add duration, size, flags and
    // composition offset to each sample. With all four, 0x40000001 samples make 0x100000004
    // fields, which is 4 in 32 bits, so the count must be refused before it wraps.
    std::uint32_t flags;
    Bytes body;
    std::uint64_t base;
    std::vector<std::uint64_t> positions;
    std::int32_t code;
  } cases[] = {
      {"offset, duration, size, composition",
       0x000B01,
       Bytes().U32(3).U32(100).U32(1).U32(5).U32(0).U32(1).U32(6).U32(0).U32(1).U32(7).U32(0),
       1000,
       {1100, 1105, 1111},
       0},
      {"negative data offset",
       0x000201,
       Bytes().U32(1).U32(static_cast<std::uint32_t>(-16)).U32(3),
       1000,
       {984},
       0},
      {"defaults only", 0x000000, Bytes().U32(2), 50, {50, 54}, 0},
      {"field count overflow", 0x000F00, Bytes().U32(0x40000001), 0, {}, 29},
      {"count beyond its bytes", 0x000200, Bytes().U32(3).U32(1), 0, {}, 27},
      {"default-only count larger than the file", 0x000000, Bytes().U32(0x7FFFFFFF), 0, {}, 27},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile mem(Bytes().Full("trun", 0, c.flags, c.body).data());
    BoxReader reader(*mem.stream, kHeap);
    std::unique_ptr<Box> box = reader.ReadNextBox();
    auto* trun = dynamic_cast<TrunBox*>(box.get());
    ASSERT_NE(trun, nullptr);
    // Base data offset, default duration 10 and default size 4.
    MemoryFile header(
        Bytes().Full("tfhd", 0, 0x19, Bytes().U32(1).U64(c.base).U32(10).U32(4)).data());
    // Flags 0x19 announce the base offset, default duration and default size. The header is parsed
    // first so that these are filled in before the run takes them.
    std::unique_ptr<Box> tfhd = test::ParseFirst(*header.stream);
    // Must come before the run is parsed: its own bytes hold neither the base nor the defaults
    // that the positions are computed from.
    trun->SetDefaults(*dynamic_cast<TfhdBox*>(tfhd.get()));
    EXPECT_EQ(CodeOf([&] { ParseChild(*trun, nullptr, false); }), c.code);
    // A refused run has no positions to compare.
    if (c.code != 0) continue;
    std::vector<std::uint64_t> positions;
    for (const auto& s : trun->Samples()) positions.push_back(s.data_position);
    EXPECT_EQ(positions, c.positions);
  }
}

TEST(TrackRunTest, WriterRunsSplitOnDataGapsAndFixDurations) {
  std::vector<std::uint8_t> out(512, 0);
  BuffStream s(out.data(), out.size());
  TrafBox traf(kHeap, &s, 1, 0, 1000, 1);
  // Adds a 10-byte sample; only the one at time 0 carries flag 1, which separates the two flag
  // values checked below.
  auto add = [&](std::uint64_t time, std::uint64_t offset) {
    WriterSample ws{};
    ws.info.sampleSize = 10;
    ws.info.decodingTime = time;
    ws.info.flags = time == 0 ? 1 : 0;
    ws.data_offset = offset;
    EXPECT_TRUE(traf.AddSample(ws));
  };
  add(0, 1000);
  // A duration is known only when the next sample arrives, so the newest one holds 1 until then.
  // Adding time 40 turns the first into 40 - 0 = 40.
  EXPECT_EQ(traf.GetLastTrun()->Samples()[0].duration, 1u);
  add(40, 1010);
  add(80, 1020);
  const TrunBox* first = traf.GetFirstTrun();
  EXPECT_EQ(first->Samples()[0].duration, 40u);
  // The flagged sample becomes 0x02000000; the others become 0x01010000, whose 0x00010000 bit
  // marks a sample that is not a sync sample.
  EXPECT_EQ(first->Samples()[0].flags, 0x02000000u);
  EXPECT_EQ(first->Samples()[1].flags, 0x01010000u);
  // The data so far ends at 1020 + 10 = 1030, so offset 2000 leaves a gap and opens a new run. The
  // last sample of the old run still gets its duration, 120 - 80 = 40, across that split.
  add(120, 2000);
  EXPECT_NE(traf.GetLastTrun(), first);
  EXPECT_EQ(first->Samples()[2].duration, 40u);
  // The 8 is the traf header and the 28 its tfhd. Each run costs 20 bytes plus 16 per sample, with
  // three samples in the first and one in the second: 140 in all.
  EXPECT_EQ(traf.GetTotalSize(), 8u + 28 + 20 + 3 * 16 + 20 + 16);
}

TEST(IteratorTest, ReverseByTypeVisitsEveryMatchDownToTheFirst) {
  Box parent(kHeap, nullptr, FourCC("root"));
  parent.AddChild(MakeWith<Box>(kHeap, nullptr, box_type::kMoof));
  parent.AddChild(MakeWith<Box>(kHeap, nullptr, box_type::kMdat));
  parent.AddChild(MakeWith<Box>(kHeap, nullptr, box_type::kMoof));
  // The iterator stands on a match as soon as it is built, here child 2. Next must step over the
  // mdat at 1 and still reach child 0 before it answers null.
  ReverseBoxIteratorByType it(ReverseBoxIterator(&parent), box_type::kMoof);
  EXPECT_EQ(it.Current(), parent.GetChild(2));
  EXPECT_EQ(it.Next(), parent.GetChild(0));
  EXPECT_EQ(it.Next(), nullptr);
  BoxIteratorByType forward = parent.GetChildrenByType(box_type::kMdat);
  EXPECT_EQ(forward.Current(), parent.GetChild(1));
  EXPECT_EQ(forward.Next(), nullptr);
}

}  // namespace
}  // namespace orvx::f4v::impl
