// Box headers, framing, child rules, writing and reserved room.
#include <gtest/gtest.h>

#include "boxes/DinfBox.h"
#include "boxes/F4VSampleEntry.h"
#include "boxes/MdatBox.h"
#include "boxes/MoovBox.h"
#include "boxes/SampleDescriptor.h"
#include "boxes/SkipBox.h"
#include "boxes/StsdBox.h"
#include "boxes/box_types.h"
#include "stream/OrvxF4VStream.h"
#include "test_support.h"

namespace orvx::f4v::impl {
namespace {

using test::Bytes;
using test::CodeOf;
using test::MemoryFile;

// What a header is expected to report. header_length is also the expected stream position, because
// reading a header must stop at the first body byte.
struct HeaderCase {
  const char* name;
  Bytes bytes;
  std::uint32_t type;
  std::uint64_t size;
  std::uint32_t header_length;
  std::vector<std::uint32_t> warnings;
  bool largesize;
  bool to_end;
};

TEST(ReadBoxHeaderTest, Forms) {
  // The first four bytes spell a box type. Together with the twelve that follow they make the
  // header report mdat instead of uuid.
  const std::uint8_t iso_mdat[16] = {'m',  'd',  'a',  't',  0x00, 0x11, 0x00, 0x10,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::vector<HeaderCase> cases;
  cases.push_back(
      {"plain", Bytes().U32(12).Type("free").Zeros(4), FourCC("free"), 12, 8, {}, false, false});
  // A stored size of 0 is replaced by the distance to the end of the stream: 8 header bytes + 20 =
  // 28. Only to_end remembers how it was written.
  cases.push_back({"size 0 runs to the end",
                   Bytes().U32(0).Type("free").Zeros(20),
                   FourCC("free"),
                   28,
                   8,
                   {},
                   false,
                   true});
  // A stored size of 1 means that the real size follows the type as 64 bits, so the header is 4 +
  // 4 + 8 = 16 bytes and the body 20 - 16 = 4.
  cases.push_back({"64-bit size",
                   Bytes().U32(1).Type("free").U64(20).Zeros(4),
                   FourCC("free"),
                   20,
                   16,
                   {},
                   true,
                   false});
  // The 16-byte identifier belongs to the header: 4 + 4 + 16 = 24, which leaves this box no body.
  cases.push_back(
      {"iso uuid becomes its type",
       Bytes().U32(24).Type("uuid").Raw(std::vector<std::uint8_t>(iso_mdat, iso_mdat + 16)),
       FourCC("mdat"),
       24,
       24,
       {},
       false,
       false});
  // An mdat may claim more than the stream holds and keeps its declared 100 bytes with a warning.
  // The same excess on a moov is error 27 in the failure cases.
  cases.push_back({"mdat past the end warns",
                   Bytes().U32(100).Type("mdat").Zeros(4),
                   FourCC("mdat"),
                   100,
                   8,
                   {3074},
                   false,
                   false});
  for (HeaderCase& c : cases) {
    MemoryFile file(c.bytes.data());
    std::unique_ptr<BoxHeader> h = ReadBoxHeader(*file.stream, nullptr);
    ASSERT_TRUE(h) << c.name;
    EXPECT_EQ(h->type, c.type) << c.name;
    EXPECT_EQ(h->size, c.size) << c.name;
    EXPECT_EQ(h->HeaderLength(), c.header_length) << c.name;
    EXPECT_EQ(file.stream->Tell(), c.header_length) << c.name;
    EXPECT_EQ(h->largesize, c.largesize) << c.name;
    EXPECT_EQ(h->to_end, c.to_end) << c.name;
    EXPECT_EQ(file.log.codes, c.warnings) << c.name;
  }
}

TEST(ReadBoxHeaderTest, Failures) {
  // The minimum size depends on the header form: 8 bytes plain, 16 with a 64-bit size, 24 with an
  // identifier. Hence 9 is too small in the 64-bit form although it would do for a plain box.
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t code;
  } cases[] = {
      {"box past the end of the stream", Bytes().U32(100).Type("moov").Zeros(4), 27},
      {"size below the header", Bytes().U32(4).Type("free").Zeros(8), 27},
      {"64-bit size below the header", Bytes().U32(1).Type("free").U64(9).Zeros(8), 27},
      {"uuid too small for its identifier", Bytes().U32(8).Type("uuid").Zeros(16), 27},
      {"64-bit size cut off", Bytes().U32(1).Type("free").U32(0), 27},
  };
  for (Case& c : cases) {
    MemoryFile file(c.bytes.data());
    EXPECT_EQ(CodeOf([&] { ReadBoxHeader(*file.stream, nullptr); }), c.code) << c.name;
  }
}

TEST(ReadBoxHeaderTest, ShortTailsEndReading) {
  MemoryFile seven(std::vector<std::uint8_t>(7, 0));
  // Fewer than eight bytes cannot hold a header. The reader warns, returns null and leaves the
  // position at 0; the second read of this stream below depends on that.
  EXPECT_EQ(ReadBoxHeader(*seven.stream, nullptr), nullptr);
  EXPECT_EQ(seven.log.codes, (std::vector<std::uint32_t>{3073}));
  EXPECT_EQ(seven.stream->Tell(), 0u);

  MemoryFile empty(std::vector<std::uint8_t>{});
  EXPECT_EQ(ReadBoxHeader(*empty.stream, nullptr), nullptr);
  // An end exactly on a box boundary is normal and raises no warning, unlike the seven stray
  // bytes.
  EXPECT_TRUE(empty.log.codes.empty());

  seven.log.answer = 0;
  EXPECT_EQ(CodeOf([&] { ReadBoxHeader(*seven.stream, nullptr); }), 1028);

  // The second box starts at 8 and claims 2^64 - 5 bytes, so its end would wrap round to 3. A
  // plain comparison with the stream length would accept that; the reader returns null.
  MemoryFile wraps(
      Bytes().Box("free", Bytes()).U32(1).Type("free").U64(UINT64_MAX - 4).Zeros(8).data());
  wraps.stream->Seek(8, 0);
  EXPECT_EQ(ReadBoxHeader(*wraps.stream, nullptr), nullptr);
}

TEST(ScanForBoxTest, SkipsOtherTypesAndNeverStandsStill) {
  Bytes file;
  file.Box("free", Bytes().Zeros(4)).Box("skip", Bytes()).Box("moov", Bytes().Zeros(2));
  MemoryFile ok(file.data());
  std::unique_ptr<BoxHeader> h = ScanForBox(*ok.stream, FourCC("moov"));
  ASSERT_TRUE(h);
  // The free box takes 12 bytes and the skip box 8, so the moov starts at 20. Start counts from
  // the header, not from the body.
  EXPECT_EQ(h->start, 20u);
  EXPECT_EQ(h->size, 10u);

  MemoryFile none(file.data());
  EXPECT_EQ(ScanForBox(*none.stream, FourCC("mdat")), nullptr);

  // A zero-length step would loop forever over the same header.
  for (std::uint32_t size : {2u, 7u}) {
    // The damaged box follows a good one, so the scan has to step onto it. Sizes 2 and 7 are both
    // below the eight header bytes and raise 27.
    MemoryFile bad(Bytes().Box("free", Bytes()).U32(size).Type("free").Zeros(8).data());
    EXPECT_EQ(CodeOf([&] { ScanForBox(*bad.stream, FourCC("moov")); }), 27) << size;
  }
}

TEST(ChildReaderTest, ClampsChildrenAndSkipsShortTails) {
  Bytes moov;
  // The moov is 8 + 12 + 5 = 25 bytes, but its child claims 40 with only 17 left. The child is cut
  // to its parent and reported as 3075, and parsing goes on.
  moov.U32(8 + 12 + 5).Type("moov").U32(40).Type("free").Zeros(4).Zeros(5);
  MemoryFile file(moov.data());
  EXPECT_EQ(CodeOf([&] { test::ParseFirst(*file.stream); }), 0);
  EXPECT_EQ(file.log.codes, (std::vector<std::uint32_t>{3075}));

  Bytes stray;
  // Five bytes after the last child are too few for a header. Inside a parent they are passed over
  // without a warning, whereas a short tail at the top level gives 3073.
  stray.Box("moov", Bytes().Box("free", Bytes()).Zeros(5));
  MemoryFile stray_file(stray.data());
  auto box = test::ParseFirst(*stray_file.stream);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->ChildCount(), 1u);
  EXPECT_TRUE(stray_file.log.codes.empty());
}

TEST(ChildReaderTest, ChildrenKeepTheirPositionsAfterSkippedBoxes) {
  // The free box in front of the entry makes no child; the entry must still
  // be parsed from where it lies.
  Bytes stsd;
  stsd.Full("stsd", 0, 0,
            Bytes()
                .U32(2)
                .Box("free", Bytes().Zeros(4))
                .Box("abcd", Bytes().Zeros(6).U16(1).Raw({9, 8, 7})));
  MemoryFile file(stsd.data());
  const OrvxF4VAllocatorCallBacks heap;
  BoxReader reader(*file.stream, heap);
  std::unique_ptr<Box> box = reader.ReadNextBox();
  reader.ReadChildren(*box);
  auto* typed = dynamic_cast<StsdBox*>(box.get());
  ASSERT_NE(typed, nullptr);
  // How an entry is read depends on the handler type. Nothing around this stsd supplies one, so it
  // is set before the entries are parsed.
  typed->SetHandlerType(FourCC("meta"));
  ParseChild(*typed, nullptr, false);
  ASSERT_EQ(typed->Entries().size(), 1u);
  // The stsd fields take 8 + 4 + 4 = 16 bytes and the free box 12, so the entry lies at 28.
  EXPECT_EQ(typed->Entries()[0]->Start(), 16u + 12);
  EXPECT_EQ(typed->Entries()[0]->GetDescriptor()->CodecHeader(),
            (std::vector<std::uint8_t>{9, 8, 7}));
  // The count is the number of entries made, not the declared 2, of which the free box used one.
  EXPECT_EQ(typed->EntryCount(), 1u);
  EXPECT_EQ(file.log.codes, (std::vector<std::uint32_t>{3076}));
}

TEST(ChildReaderTest, DeepNestingIsRejected) {
  Bytes inner;
  // Every level is well formed and its size is right, so the 27 comes from the depth alone.
  for (int i = 0; i < 70; ++i) {
    Bytes outer;
    outer.Box("moov", inner);
    inner = outer;
  }
  MemoryFile file(inner.data());
  EXPECT_EQ(CodeOf([&] { test::ParseFirst(*file.stream); }), 27);
}

TEST(ChildRulesTest, ValidationCatchesBrokenContainers) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t code;
  } cases[] = {
      {"moov without trak", Bytes().Box("moov", Bytes()), 14},
      {"dinf with url and dref",
       Bytes().Box("dinf", Bytes().Full("url ", 0, 1, Bytes()).Full("dref", 0, 0, Bytes().U32(0))),
       14},
      {"dinf with url only", Bytes().Box("dinf", Bytes().Full("url ", 0, 1, Bytes())), 0},
      {"full box without version", Bytes().Box("moov", Bytes().Box("mvhd", Bytes())), 28},
  };
  for (Case& c : cases) {
    MemoryFile file(c.bytes.data());
    // The second argument adds the check of child rules. Without it a moov that has no trak parses
    // with code 0, as in the clamping test above.
    EXPECT_EQ(CodeOf([&] { test::ParseFirst(*file.stream, true); }), c.code) << c.name;
  }
}

TEST(BoxWriteTest, ContainerPlacesChildrenAndPatchesItsSize) {
  // The filler differs from everything the boxes write, so a byte written past the end shows up.
  std::vector<std::uint8_t> out(64, 0xEE);
  BuffStream s(out.data(), out.size());
  const OrvxF4VAllocatorCallBacks heap;
  MoovBox moov(heap, &s);
  moov.AddChild(MakeWith<Box>(heap, &s, FourCC("free")));
  moov.AddChild(MakeWith<SkipBox>(heap, &s, 12));
  // The size and the positions of the children are right as soon as they are added; the first
  // child starts behind the 8 header bytes and the second 8 bytes later.
  EXPECT_EQ(moov.GetTotalSize(), 8u + 8 + 12);
  EXPECT_EQ(moov.GetChild(0)->Start(), 8u);
  EXPECT_EQ(moov.GetChild(1)->Start(), 16u);
  EXPECT_EQ(moov.Write(), 28u);
  const std::vector<std::uint8_t> expected =
      Bytes().U32(28).Type("moov").U32(8).Type("free").U32(12).Type("skip").Zeros(4).data();
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 28), expected);
  EXPECT_EQ(out[28], 0xEE);
}

TEST(BoxWriteTest, LargesizeBoxRewritesItsSizeAt8) {
  std::vector<std::uint8_t> out(64, 0);
  BuffStream s(out.data(), out.size());
  const OrvxF4VAllocatorCallBacks heap;
  MdatBox mdat(heap, &s, false);
  // The first write puts down the 16-byte header before the data is known. AddData writes behind
  // it, and the second write corrects the size at byte 8.
  mdat.Write();
  std::uint8_t payload[5] = {1, 2, 3, 4, 5};
  OrvxF4VDataBuffer block{};
  block.data = payload;
  WriterSample sample{};
  // The number of bytes to take comes from the sample; the block only supplies the pointer.
  sample.info.sampleSize = 5;
  mdat.AddData(sample, block);
  EXPECT_EQ(sample.data_offset, 16u);
  mdat.Write();
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 21),
            Bytes().U32(1).Type("mdat").U64(21).Raw({1, 2, 3, 4, 5}).data());
}

TEST(VariableSizeBoxTest, EntriesTakeTheReserveAndTheSizeStays) {
  std::vector<std::uint8_t> out(256, 0);
  BuffStream s(out.data(), out.size());
  const OrvxF4VAllocatorCallBacks heap;
  OrvxF4VTrackEntriesInfo entries{16, 1, 0, 84};  // 1 x (84 + 16) = 100 bytes
  StsdBox stsd(heap, &s, entries, FourCC("meta"));
  ASSERT_EQ(stsd.GetTotalSize(), 116u);
  OrvxF4VSampleDescInfo info{16, 24, FourCC("abcd"), FourCC("meta")};
  std::vector<std::uint8_t> header(24, 7);
  stsd.AddSampleEntry(SampleDescriptor::Create(info, header.data()));  // 40 bytes
  // The entry takes 16 + 24 = 40 of the 100 reserved bytes, and a filler box holds the remaining
  // 60. The stsd therefore keeps its size and nothing placed after it has to move.
  EXPECT_EQ(stsd.GetTotalSize(), 116u);
  ASSERT_EQ(stsd.ChildCount(), 2u);
  EXPECT_EQ(stsd.GetChild(1)->GetTotalSize(), 60u);
  EXPECT_EQ(stsd.GetChild(1)->Start(), 16u + 40);
  info.codecHeaderLength = 40;  // 56 bytes: leaves 4, too few for a skip box
  std::vector<std::uint8_t> header2(40, 9);
  stsd.AddSampleEntry(SampleDescriptor::Create(info, header2.data()));
  // The two children are now both entries: the filler shrank from 60 bytes to 4, and a box needs
  // at least 8.
  EXPECT_EQ(stsd.ChildCount(), 2u);
  EXPECT_EQ(stsd.GetTotalSize(), 116u);
  stsd.Write();
  // The entries end at 16 + 40 + 56 = 112. The four bytes left over still count in the size of the
  // stsd and must read as zero.
  EXPECT_EQ(out[112], 0);
  EXPECT_EQ(out[115], 0);
}

}  // namespace
}  // namespace orvx::f4v::impl
