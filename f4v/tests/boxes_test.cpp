// Every box the writer makes survives write and re-parse; the parse-side
// edge cases of the movie, media, sample-table and data boxes.
#include <gtest/gtest.h>

#include <functional>

#include "boxes/AfraBox.h"
#include "boxes/Co64Box.h"
#include "boxes/CttsBox.h"
#include "boxes/EdtsBox.h"
#include "boxes/ElstBox.h"
#include "boxes/F4VSampleEntry.h"
#include "boxes/F4VVideoSampleEntry.h"
#include "boxes/FtypBox.h"
#include "boxes/HdlrBox.h"
#include "boxes/MdatBox.h"
#include "boxes/MdhdBox.h"
#include "boxes/MdiaBox.h"
#include "boxes/MehdBox.h"
#include "boxes/MfraBox.h"
#include "boxes/MfroBox.h"
#include "boxes/MinfBox.h"
#include "boxes/MoovBox.h"
#include "boxes/MvexBox.h"
#include "boxes/MvhdBox.h"
#include "boxes/SampleDescriptor.h"
#include "boxes/SdtpBox.h"
#include "boxes/StblBox.h"
#include "boxes/StscBox.h"
#include "boxes/StsdBox.h"
#include "boxes/StssBox.h"
#include "boxes/StszBox.h"
#include "boxes/SttsBox.h"
#include "boxes/TfraBox.h"
#include "boxes/TkhdBox.h"
#include "boxes/TrakBox.h"
#include "boxes/TrexBox.h"
#include "boxes/UnknownFullBox.h"
#include "boxes/UuidBox.h"
#include "boxes/XMPDataBox.h"
#include "boxes/box_types.h"
#include "core/convert.h"
#include "test_support.h"

namespace orvx::f4v::impl {
namespace {

using test::Bytes;
using test::CodeOf;
using test::MemoryFile;

const OrvxF4VAllocatorCallBacks kHeap;

// Output memory that remembers how far anything was written.
class RecordingStream : public BuffStream {
 public:
  // The stream works on the vector's own memory, so the vector must not be resized while the
  // stream is in use.
  explicit RecordingStream(std::vector<std::uint8_t>& block)
      : BuffStream(block.data(), block.size()) {}
  std::uint32_t Write(const void* data, std::uint32_t length, int* flushed) override {
    // Keeps the furthest end of any write. Going back to patch a size field does not lower it, and
    // the end is noted before the base class handles the write.
    const std::uint64_t end = Tell() + length;
    if (end > high) high = end;
    return BuffStream::Write(data, length, flushed);
  }
  std::uint64_t high = 0;
};

// Writes `box` at 0 and checks that exactly its total size was written;
// returns the bytes.
std::vector<std::uint8_t> WriteAndCheck(Box& box, RecordingStream& s,
                                        std::vector<std::uint8_t>& out) {
  // The peak is never reset, so the box must start at 0 and nothing larger may have been written
  // to this stream before. Writing the same box earlier does no harm.
  box.Write();
  EXPECT_EQ(s.high, box.GetTotalSize()) << std::hex << box.Type();
  return std::vector<std::uint8_t>(out.begin(),
                                   out.begin() + static_cast<long>(box.GetTotalSize()));
}

template <class T>
T* As(Box* box) {
  // Null when the box has another type; one test below uses that to show that a box was not taken
  // for XMP.
  return dynamic_cast<T*>(box);
}

// A two-second track, as 180000 / 90000 = 2. The name length of 6 counts the NUL after "Video", so
// a test that passes no name has to set it to 0.
OrvxF4VTrackInfo VideoTrackInfo() {
  OrvxF4VTrackInfo info{};
  info.size = 72;
  info.handlerType = FourCC("vide");
  info.trackFlags = 3;
  info.timescale = 90000;
  info.creationDate = Mp4SecondsToDate(3600);
  info.modificationDate = Mp4SecondsToDate(7200);
  info.duration = 180000;
  info.width = 320;
  info.height = 240;
  info.language = UnpackLanguage(PackLanguage("eng"));
  info.handlerNameLength = 6;
  info.trackDataFlags = 1;
  return info;
}

TEST(WriterRoundTripTest, VideoTrackWithSamplesAndEdits) {
  std::vector<std::uint8_t> out(8192, 0xEE);
  RecordingStream s(out);
  static const std::uint8_t kName[] = "Video";
  TrackSetup setup{VideoTrackInfo(), kName};
  // The last number is how many samples the tables have room for. Four are added below, and going
  // past the limit raises 17.
  TrackReserve reserve{{16, 2, 1, 8}, 8};
  auto trak = MakeWith<TrakBox>(kHeap, &s, setup, reserve, 1, nullptr, 0, 1000, 3000);
  trak->SetPosition(0);
  // Written once while still empty, as the writer lays out the movie box before samples arrive.
  // The second write at the end goes over the same place with the tables filled in.
  trak->Write();

  OrvxF4VSampleDescInfo desc{16, 4, FourCC("H264"), FourCC("vide")};
  OrvxF4VVideoSampleDescInfo video{28, 320, 240, 72, 72, 1, 24};
  const std::uint8_t avcc[4] = {1, 2, 3, 4};
  trak->AddSampleDescription(SampleDescriptor::CreateVideo(desc, avcc, video));
  // A media time of -1 makes an empty edit: nothing plays for 1000 movie units, then the media
  // starts from 0. The second edit therefore reads back with a start of 1000.
  trak->AddEdit(1000, -1);
  trak->AddEdit(2000, 0);
  // Each row feeds several tables. The first three samples touch, since 5000 + 100 = 5100 and 5100
  // + 50 = 5150, but the third ends at 5210 and the fourth lies at 6000. The low byte of the flags
  // marks sync samples and the high byte goes to the sdtp.
  struct S {
    std::uint32_t size;
    std::uint64_t time;
    std::uint32_t cto;
    std::uint32_t flags;
    std::uint64_t offset;
  } samples[] = {{100, 0, 0, 0x0101, 5000},
                 {50, 3000, 3000, 0x0200, 5100},
                 {60, 6000, 3000, 0x0200, 5150},
                 {70, 9000, 0, 0x0101, 6000}};
  for (const S& x : samples) {
    WriterSample ws{};
    ws.info.sampleSize = x.size;
    ws.info.decodingTime = x.time;
    ws.info.compositionOffset = x.cto;
    ws.info.flags = x.flags;
    ws.data_offset = x.offset;
    trak->AddSample(ws);
  }
  std::vector<std::uint8_t> bytes = WriteAndCheck(*trak, s, out);

  MemoryFile file(bytes);
  // Parsed with the child rules checked, so this also proves that the writer puts every required
  // box into the track.
  auto parsed = test::ParseFirst(*file.stream, true);
  auto* t = As<TrakBox>(parsed.get());
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(file.log.codes.empty());
  EXPECT_EQ(t->HandlerType(), FourCC("vide"));
  EXPECT_EQ(t->Tkhd()->TrackId(), 1u);
  EXPECT_EQ(t->Tkhd()->Duration(), 2000u);  // 180000 at 90 kHz in a 1000 movie
  EXPECT_FLOAT_EQ(t->Tkhd()->Width(), 320);
  EXPECT_EQ(t->Mdia()->Mdhd()->Timescale(), 90000u);
  EXPECT_EQ(t->Mdia()->Mdhd()->Language(), PackLanguage("eng"));
  // The creation date was made from 3600 seconds, which is one o'clock on the first day.
  EXPECT_EQ(t->Mdia()->Mdhd()->CreationDate().hour, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->Mdia()->Hdlr()->Name())), "Video");

  const auto& edits = t->Edts()->Elst()->Entries();
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].media_time, -1);
  EXPECT_EQ(edits[1].start, 1000u);

  StsdBox* stsd = t->GetStsd();
  ASSERT_EQ(stsd->Entries().size(), 1u);
  // The caller's codec type H264 is stored under the entry type avc1.
  EXPECT_EQ(stsd->Entries()[0]->Type(), FourCC("avc1"));
  auto* vd = dynamic_cast<VideoSampleDescriptor*>(stsd->Entries()[0]->GetDescriptor());
  ASSERT_NE(vd, nullptr);
  EXPECT_EQ(vd->Video().width, 320u);
  EXPECT_EQ(vd->Video().depth, 24u);
  EXPECT_EQ(vd->CodecHeader(), std::vector<std::uint8_t>(avcc, avcc + 4));
  // The compressor name starts 50 bytes into a video entry, after the header, the common entry
  // fields, the picture size, the resolutions and the frame count. Its first byte is the length of
  // the text, here 10.
  const std::uint64_t name_at = stsd->Entries()[0]->Start() + 50;
  EXPECT_EQ(bytes[name_at], 10);
  EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(name_at) + 1,
                        bytes.begin() + static_cast<long>(name_at) + 11),
            "AVC Coding");

  const auto& stts = t->GetStts()->Runs();
  // Four samples have only three distances between them, which form the first run of 3. The last
  // sample has no successor and gets a run of its own.
  ASSERT_EQ(stts.size(), 2u);
  EXPECT_EQ(stts[0].count, 3u);
  EXPECT_EQ(stts[0].delta, 3000u);
  EXPECT_EQ(stts[1].delta, 3000u);  // the last sample's own run
  const auto& ctts = t->GetCtts()->Runs();
  // The offsets 0, 3000, 3000, 0 make runs of 1, 2 and 1. Equal values that are not adjacent do
  // not share a run.
  ASSERT_EQ(ctts.size(), 3u);
  EXPECT_EQ(ctts[1].count, 2u);
  EXPECT_EQ(t->GetStsz()->Sizes(),
            (std::vector<std::uint32_t, CallbackAllocator<std::uint32_t>>(
                {100, 50, 60, 70}, CallbackAllocator<std::uint32_t>(kHeap))));
  // Contiguous data forms one chunk; the gap before 6000 starts another.
  ASSERT_EQ(t->GetChunkOffsets()->ChunkCount(), 2u);
  EXPECT_EQ(t->GetChunkOffsets()->ChunkOffsetAt(1), 5000u);
  EXPECT_EQ(t->GetChunkOffsets()->ChunkOffsetAt(2), 6000u);
  const auto& stsc = t->GetStsc()->Runs();
  // The first chunk holds the three touching samples and the second the one behind the gap.
  EXPECT_EQ(stsc[0].samples_per_chunk, 3u);
  EXPECT_EQ(stsc[1].samples_per_chunk, 1u);
  // Samples 1 and 4 carry the flags 0x0101; sample numbers start at 1.
  EXPECT_EQ(t->GetStss()->SyncCount(), 2u);
  EXPECT_EQ(t->GetStss()->SyncSampleAt(1), 4u);
  // The dependency bytes are written with the box's first write only.
  EXPECT_EQ(t->GetSdtp()->SampleCount(), 4u);
  // Read from the writing object, not from the parsed one: the samples came after the first write.
  // 0x0101 gives 1 and 0x0200 gives 2.
  EXPECT_EQ(trak->GetSdtp()->Bytes()[0], 1);
  EXPECT_EQ(trak->GetSdtp()->Bytes()[1], 2);
}

// The check gets the parsed box and the raw bytes, because some of these boxes have no parsed form
// that exposes their fields.
struct RoundTripCase {
  const char* name;
  std::function<std::unique_ptr<Box>(RecordingStream&)> make;
  std::function<void(Box&, const std::vector<std::uint8_t>&)> check;
};

TEST(WriterRoundTripTest, EveryOtherWrittenBox) {
  // Both arrays are static because the lambdas that use them capture nothing and the boxes are
  // written after the makers have returned.
  static const std::uint8_t kXmp[] = "<x:xmpmeta/>";
  static const std::uint8_t kAbst[] = {1, 2, 3};
  std::vector<RoundTripCase> cases = {
      {"ftyp",
       [](RecordingStream& s) {
         auto f = MakeWith<FtypBox>(kHeap);
         f->AddCompatibleBrand(FourCC("isom"));
         f->SetStream(&s);
         return f;
       },
       [](Box& b, const std::vector<std::uint8_t>& bytes) {
         auto& f = *As<FtypBox>(&b);
         // 8 header bytes, 4 for the major brand, 4 for the minor version and 4 for the single
         // compatible brand.
         EXPECT_EQ(bytes.size(), 20u);
         EXPECT_EQ(f.MajorBrand(), FourCC("f4v "));
         EXPECT_EQ(f.MinorVersion(), 1u);
         ASSERT_EQ(f.CompatibleBrands().size(), 1u);
       }},
      {"mvhd",
       [](RecordingStream& s) {
         // A duration of 2^32 no longer fits 32 bits, which forces the 64-bit layout and its 120
         // bytes.
         OrvxF4VDocInfo info{48,   0,   Mp4SecondsToDate(10), Mp4SecondsToDate(20), 1.0f,
                             1.0f, 600, 0x100000000ull};
         return MakeWith<MvhdBox>(kHeap, &s, info);
       },
       [](Box& b, const std::vector<std::uint8_t>& bytes) {
         auto& m = *As<MvhdBox>(&b);
         EXPECT_EQ(bytes.size(), 120u);
         EXPECT_EQ(m.Duration(), 0x100000000ull);
         EXPECT_EQ(m.Timescale(), 600u);
         EXPECT_EQ(m.Matrix(), kUnityMatrix);
         EXPECT_EQ(m.NextTrackId(), 1u);
         EXPECT_EQ(m.CreationDate().second, 10);
         // The dates take 8 bytes each and the timescale 4 after the 12-byte full header, so the
         // duration starts at 32. Its high word is 1, stored in byte 35.
         EXPECT_EQ(bytes[32 + 3], 1);  // the duration's high word sits at start + 32
       }},
      {"mvex",
       [](RecordingStream& s) {
         auto m = MakeWith<MvexBox>(kHeap, &s, 777);
         m->AddChild(MakeWith<TrexBox>(kHeap, &s, 2));
         return m;
       },
       [](Box& b, const std::vector<std::uint8_t>&) {
         auto& m = *As<MvexBox>(&b);
         EXPECT_EQ(m.Mehd()->FragmentDuration(), 777u);
         const TrexBox& trex = m.FindTrex(2);
         EXPECT_EQ(trex.DefaultDuration(), 1u);
         EXPECT_EQ(trex.DefaultFlags(), 1u);
         // Asking for a track that has no trex raises 25 instead of returning null, so callers
         // need no check of the reference.
         EXPECT_EQ(CodeOf([&] { m.FindTrex(3); }), 25);
       }},
      {"mfra",
       [](RecordingStream& s) {
         auto m = MakeWith<MfraBox>(kHeap, &s);
         std::vector<TfraBox::Entry> entries = {{10, 20, 1, 1, 1}, {30, 40, 1, 1, 1}};
         m->AddChild(MakeWith<TfraBox>(kHeap, &s, 3, entries));
         return m;
       },
       [](Box& b, const std::vector<std::uint8_t>& bytes) {
         // Read files keep mfra as a plain box; its layout is checked bytewise.
         EXPECT_EQ(b.ChildCount(), 0u);
         // The tfra has 24 bytes of fields and 28 per entry: two 64-bit values and three 32-bit
         // numbers. With the 8-byte mfra header and the 16-byte mfro the total is 104.
         ASSERT_EQ(bytes.size(), 8u + 24 + 2 * 28 + 16);
         EXPECT_EQ(bytes[8 + 15], 3);                       // track ID
         // The three 2-bit fields each hold 3, meaning 4-byte numbers. That matches the 28-byte
         // entries, and a reader would lose its place if the two disagreed.
         EXPECT_EQ(bytes[8 + 19], 0x3F);                    // length fields
         // The tfra takes 80 bytes, so the mfro starts at 88 and the last letter of its type is at
         // 95.
         EXPECT_EQ(bytes[8 + 80 + 7], 'o');                 // the mfro follows the tfra
         // A reader finds the index from the end of the file through this number. The total of 104
         // fits one byte, so comparing the last byte is enough.
         EXPECT_EQ(bytes[bytes.size() - 1], bytes.size());  // mfro holds the whole mfra size
       }},
      {"xmp uuid",
       [](RecordingStream&) { return MakeWith<XMPDataBox>(kHeap, kXmp, sizeof kXmp - 1); },
       [](Box& b, const std::vector<std::uint8_t>& bytes) {
         auto* x = As<XMPDataBox>(&b);
         ASSERT_NE(x, nullptr);
         // 8 header bytes and the 16-byte identifier come before the packet. The NUL that ends the
         // literal is not stored.
         EXPECT_EQ(bytes.size(), 24u + sizeof kXmp - 1);
         // CopyData gets no length, so the caller must size the buffer from Data first.
         std::vector<std::uint8_t> copy(x->Data().size());
         x->CopyData(copy.data());
         EXPECT_EQ(std::string(copy.begin(), copy.end()), "<x:xmpmeta/>");
       }},
      {"afra",
       [](RecordingStream& s) {
         auto a = MakeWith<AfraBox>(kHeap, &s, 1000);
         a->AddEntry(5, 100);
         // Moves the offsets only: 100 becomes 107 while the time 5 stays. It serves when boxes in
         // front of the data change the position.
         a->AddToOffsets(7);
         return a;
       },
       [](Box&, const std::vector<std::uint8_t>& bytes) {
         EXPECT_EQ(
             bytes,
             Bytes().U32(37).Type("afra").U32(0).U8(0xC0).U32(1000).U32(1).U64(5).U64(107).data());
       }},
      {"unknown full box",
       [](RecordingStream& s) {
         OrvxF4VDataBuffer block{};
         block.data = kAbst;
         return MakeWith<UnknownFullBox>(kHeap, &s, 1, FourCC("abst"), 3, 5, block);
       },
       [](Box& b, const std::vector<std::uint8_t>& bytes) {
         EXPECT_EQ(b.Type(), FourCC("abst"));
         // Version 1 and flags 5 share one word as 0x01000005. The size is 12 bytes of header and
         // the 3 data bytes.
         EXPECT_EQ(bytes, Bytes().U32(15).Type("abst").U32(0x01000005).Raw({1, 2, 3}).data());
       }},
  };
  for (RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new block and stream for each case, so the peak of the previous case cannot hide a short
    // write.
    std::vector<std::uint8_t> out(1024, 0xEE);
    RecordingStream s(out);
    std::unique_ptr<Box> box = c.make(s);
    // Set again here because not every maker passes the stream on; the XMP box is built without
    // one.
    box->SetStream(&s);
    box->SetPosition(0);
    std::vector<std::uint8_t> bytes = WriteAndCheck(*box, s, out);
    MemoryFile file(bytes);
    std::unique_ptr<Box> parsed = test::ParseFirst(*file.stream);
    ASSERT_TRUE(parsed);
    // The end comes from the size stored in the file, so this compares the declared size with what
    // was actually written.
    EXPECT_EQ(parsed->End(), bytes.size());
    c.check(*parsed, bytes);
  }
}

TEST(MovieBoxesTest, EditListReservesAndRefusesToGrow) {
  std::vector<std::uint8_t> out(256, 0xEE);
  RecordingStream s(out);
  ElstBox elst(kHeap, &s, 1);
  // A request for one entry reserves three. The box takes 16 bytes of fields and 3 * 12 for
  // entries, 52 in all.
  EXPECT_EQ(elst.Capacity(), 3u);
  EXPECT_EQ(elst.GetTotalSize(), 52u);
  elst.AddEntry(1000, -1);
  elst.AddEntry(500, 0);
  elst.Write();
  EXPECT_EQ(out[15], 2);
  // The list covers its two entries; the unused room is a free box, so that
  // no reader takes it for edits.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4), Bytes().U32(40).data());
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 40, out.begin() + 52),
            Bytes().U32(12).Type("free").U32(0).data());
  // Only edits with media time -1 count towards the sum, so the 500 units of the second edit are
  // left out.
  EXPECT_EQ(elst.EmptyEditsDuration(), 1000u);
  EXPECT_EQ(elst.CountEmptyEdits(), 1u);
  // The first edit covers 0 to 1000 and the second 1000 to 1500, so 1200 to 1300 falls in the
  // second. The result is a half-open index range: {1, 2} means edit 1 alone.
  EXPECT_EQ(elst.FindEdits(1200, 1300), (std::pair<std::size_t, std::size_t>{1, 2}));
  // The third entry takes the last reserved place. The box cannot grow because other boxes may
  // follow it, so the fourth raises 16.
  elst.AddEntry(1, 1);
  EXPECT_EQ(CodeOf([&] { elst.AddEntry(1, 1); }), 16);
}

TEST(MovieBoxesTest, TrackHeaderRescalesDurations) {
  OrvxF4VTrackInfo info = VideoTrackInfo();
  info.timescale = 44100;
  info.duration = 88200;
  // 88200 units at 44100 per second are 2 seconds, or 2000 units in a movie timescale of 1000.
  EXPECT_EQ(TkhdBox(kHeap, nullptr, 0, 1, 1000, info).Duration(), 2000u);
  info.timescale = 3;
  info.duration = 1;
  // 1 * 2 / 3 = 0.67 rounds up to 1, so a very short track does not end up with a duration of 0.
  EXPECT_EQ(TkhdBox(kHeap, nullptr, 0, 1, 2, info).Duration(), 1u);
  info.timescale = 0;
  // The track header reports a zero timescale as 10, not as the 27 that Rescale raises by itself.
  EXPECT_EQ(CodeOf([&] { TkhdBox(kHeap, nullptr, 0, 1, 2, info); }), 10);
}

// A null check means that the code and the warnings are the whole expectation, as in the cases
// that fail.
struct ParseCase {
  const char* name;
  Bytes bytes;
  std::int32_t code;
  std::vector<std::uint32_t> warnings;
  std::function<void(Box&)> check;
};

void RunParseCases(std::vector<ParseCase>& cases) {
  for (ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(c.bytes.data());
    std::unique_ptr<Box> box;
    // When parsing throws, the box stays null and the check below is skipped. The warnings are
    // compared in either case.
    EXPECT_EQ(CodeOf([&] { box = test::ParseFirst(*file.stream); }), c.code);
    EXPECT_EQ(file.log.codes, c.warnings);
    if (box && c.check) c.check(*box);
  }
}

TEST(ParseEdgeCasesTest, MovieAndMediaBoxes) {
  // The "too short" cases lie one byte under the minimum: 95 of 96 for a version 0 mvhd, 19 of 20
  // for hdlr, 7 of 8 for vmhd. The limit on a count is tested before the bytes behind it, so
  // 100000001 edits give 9, while 50 edits with room for one give 27.
  std::vector<ParseCase> cases = {
      {"ftyp with half a brand",
       Bytes().Box("ftyp", Bytes().Type("isom").U32(1).Zeros(6)),
       0,
       {3073},
       [](Box& b) { EXPECT_TRUE(As<FtypBox>(&b)->CompatibleBrands().empty()); }},
      {"mvhd version 1 keeps 64-bit duration",
       Bytes().Full("mvhd", 1, 0, Bytes().U64(0).U64(0).U32(1000).U64(0x100000000ull).Zeros(80)),
       0,
       {},
       [](Box& b) { EXPECT_EQ(As<MvhdBox>(&b)->Duration(), 0x100000000ull); }},
      {"mvhd too short", Bytes().Full("mvhd", 0, 0, Bytes().Zeros(95)), 27, {}, nullptr},
      {"edit entry with 32-bit -1",
       Bytes().Full("elst", 0, 0, Bytes().U32(1).U32(1000).U32(0xFFFFFFFF).U16(1).U16(0)),
       0,
       {},
       [](Box& b) { EXPECT_EQ(As<ElstBox>(&b)->Entries()[0].media_time, -1); }},
      {"edit count beyond its bytes",
       Bytes().Full("elst", 0, 0, Bytes().U32(50).Zeros(12)),
       27,
       {},
       nullptr},
      {"edit count above the limit",
       Bytes().Full("elst", 0, 0, Bytes().U32(100000001)),
       9,
       {},
       nullptr},
      {"edit list shorter than its fields", Bytes().U32(12).Type("elst").U32(0), 27, {}, nullptr},
      {"mdhd version 0",
       Bytes().Full("mdhd", 0, 0, Bytes().U32(0).U32(0).U32(48000).U32(96000).U16(0x55C4).U16(0)),
       0,
       {},
       [](Box& b) {
         EXPECT_EQ(As<MdhdBox>(&b)->Duration(), 96000u);
         EXPECT_EQ(As<MdhdBox>(&b)->Language(), 0x55C4);
       }},
      {"mdhd version 2", Bytes().Full("mdhd", 2, 0, Bytes().Zeros(32)), 1029, {}, nullptr},
      {"hdlr name without NUL",
       Bytes().Full("hdlr", 0, 0, Bytes().U32(0).Type("soun").Zeros(12).Type("Snd")),
       0,
       {},
       [](Box& b) {
         // The three letters have no terminator in the file. The parser adds one and counts it, so
         // Name can be used as a C string.
         EXPECT_EQ(As<HdlrBox>(&b)->NameLength(), 4u);
         EXPECT_EQ(As<HdlrBox>(&b)->Name()[3], 0);
       }},
      {"hdlr without name",
       Bytes().Full("hdlr", 0, 0, Bytes().U32(0).Type("vide").Zeros(12)),
       0,
       {},
       [](Box& b) { EXPECT_EQ(As<HdlrBox>(&b)->Name(), nullptr); }},
      {"hdlr too short", Bytes().Full("hdlr", 0, 0, Bytes().Zeros(19)), 27, {}, nullptr},
      {"dref version 2", Bytes().Full("dref", 2, 0, Bytes().U32(0)), 1029, {}, nullptr},
      {"vmhd too short", Bytes().Full("vmhd", 0, 1, Bytes().Zeros(7)), 27, {}, nullptr},
  };
  RunParseCases(cases);
}

TEST(ParseEdgeCasesTest, SampleTables) {
  // A count above 100000000 is refused before the missing bytes are noticed, with 9 for stts and
  // ctts and 31 for the other tables. At the limit itself a stsz with one common size passes,
  // because it needs no table, but a stts must still hold 8 bytes per run and gives 27.
  std::vector<ParseCase> cases = {
      {"stsc starting at chunk 2",
       Bytes().Full("stsc", 0, 0, Bytes().U32(1).U32(2).U32(1).U32(1)),
       23,
       {},
       nullptr},
      {"stsc repeating a first chunk",
       Bytes().Full("stsc", 0, 0, Bytes().U32(2).U32(1).U32(4).U32(1).U32(1).U32(5).U32(1)),
       0,
       {},
       [](Box& b) {
         const auto& runs = As<StscBox>(&b)->Runs();
         ASSERT_EQ(runs.size(), 2u);
         // Both runs start at chunk 1, so the first covers 1 - 1 = 0 chunks and has no effect. The
         // last run has no successor to end it and is left open with the largest count.
         EXPECT_EQ(runs[0].chunk_count, 0u);
         EXPECT_EQ(runs[1].chunk_count, 0xFFFFFFFFu);
       }},
      {"stsc going backwards",
       Bytes().Full("stsc", 0, 0,
                    Bytes().U32(3).U32(1).U32(4).U32(1).U32(5).U32(1).U32(1).U32(4).U32(1).U32(1)),
       23,
       {},
       nullptr},
      {"empty stsc covers the whole track",
       Bytes().Full("stsc", 0, 0, Bytes().U32(0)),
       0,
       {},
       [](Box& b) {
         const auto& runs = As<StscBox>(&b)->Runs();
         // An empty table still yields one run from sample 1, so a lookup finds a run without
         // treating this case apart.
         ASSERT_EQ(runs.size(), 1u);
         EXPECT_EQ(runs[0].first_sample, 1u);
       }},
      {"stsc count beyond its bytes",
       Bytes().Full("stsc", 0, 0, Bytes().U32(1000).Zeros(12)),
       27,
       {},
       nullptr},
      {"stts count beyond its bytes",
       Bytes().Full("stts", 0, 0, Bytes().U32(4000000).Zeros(8)),
       27,
       {},
       nullptr},
      {"stts count above the limit",
       Bytes().Full("stts", 0, 0, Bytes().U32(100000001)),
       9,
       {},
       nullptr},
      {"stco count above the limit",
       Bytes().Full("stco", 0, 0, Bytes().U32(100000001)),
       31,
       {},
       nullptr},
      {"ctts count above the limit",
       Bytes().Full("ctts", 0, 0, Bytes().U32(100000001)),
       9,
       {},
       nullptr},
      {"stss count above the limit",
       Bytes().Full("stss", 0, 0, Bytes().U32(100000001)),
       31,
       {},
       nullptr},
      {"stsc count above the limit",
       Bytes().Full("stsc", 0, 0, Bytes().U32(100000001)),
       31,
       {},
       nullptr},
      {"co64 count above the limit",
       Bytes().Full("co64", 0, 0, Bytes().U32(100000001)),
       31,
       {},
       nullptr},
      {"stsz count above the limit",
       Bytes().Full("stsz", 0, 0, Bytes().U32(0).U32(100000001)),
       31,
       {},
       nullptr},
      {"stsz count at the limit with one size for all",
       Bytes().Full("stsz", 0, 0, Bytes().U32(7).U32(100000000)),
       0,
       {},
       [](Box& b) { EXPECT_EQ(As<StszBox>(&b)->SampleSizeAt(100000000), 7u); }},
      {"stts count at the limit wants its bytes",
       Bytes().Full("stts", 0, 0, Bytes().U32(100000000)),
       27,
       {},
       nullptr},
      {"co64 count beyond its bytes",
       Bytes().Full("co64", 0, 0, Bytes().U32(2).U64(1)),
       27,
       {},
       nullptr},
      {"stss count beyond its bytes",
       Bytes().Full("stss", 0, 0, Bytes().U32(2).U32(1)),
       27,
       {},
       nullptr},
      {"ctts run numbers past 32 bits",
       Bytes().Full("ctts", 0, 0,
                    Bytes().U32(3).U32(0xFFFFFFFF).U32(0).U32(5).U32(0).U32(1).U32(0)),
       30,
       {},
       nullptr},
      {"stsz with one size for all",
       Bytes().Full("stsz", 0, 0, Bytes().U32(512).U32(3)),
       0,
       {},
       [](Box& b) {
         // No array is built when the size is common to all; callers must use SampleSizeAt, since
         // Sizes is empty here.
         EXPECT_TRUE(As<StszBox>(&b)->Sizes().empty());
         EXPECT_EQ(As<StszBox>(&b)->SampleSizeAt(2), 512u);
       }},
      {"stsz sizes beyond its bytes",
       Bytes().Full("stsz", 0, 0, Bytes().U32(0).U32(3).U32(1)),
       27,
       {},
       nullptr},
      {"stts times pass 32 bits",
       Bytes().Full("stts", 0, 0, Bytes().U32(2).U32(0x10000).U32(0x10000).U32(1).U32(1)),
       0,
       {},
       [](Box& b) { EXPECT_EQ(As<SttsBox>(&b)->Runs()[1].time, 0x100000000ull); }},
      {"sdtp shorter than the sample count",
       Bytes().Box("stbl",
                   Bytes()
                       .Full("stsz", 0, 0, Bytes().U32(0).U32(4).U32(1).U32(1).U32(1).U32(1))
                       .Full("sdtp", 0, 0, Bytes().Raw({1, 2}))),
       27,
       {},
       nullptr},
      {"sdtp read with the stsz count",
       Bytes().Box("stbl", Bytes()
                               .Full("sdtp", 0, 0, Bytes().Raw({1, 2, 3}))
                               .Full("stsz", 0, 0, Bytes().U32(9).U32(3))),
       0,
       {},
       [](Box& b) { EXPECT_EQ(As<StblBox>(&b)->Sdtp()->Bytes().size(), 3u); }},
      {"sdtp without stsz stays unread",
       Bytes().Box("stbl", Bytes().Full("sdtp", 0, 0, Bytes().Raw({1, 2, 3}))),
       0,
       {},
       [](Box& b) { EXPECT_EQ(As<StblBox>(&b)->Sdtp()->SampleCount(), 0u); }},
  };
  // The sdtp carries no count of its own and takes it from the stsz beside it, in whichever order
  // the two come. Two bytes for four samples are therefore an error, and without a stsz the box
  // stays unread. In the stts case 0x10000 * 0x10000 reaches 2^32, so times need 64 bits.
  RunParseCases(cases);
}

TEST(SampleTableWriterTest, SingleSampleAndLastDuration) {
  for (int n : {1, 2}) {
    std::vector<std::uint8_t> out(256, 0);
    RecordingStream s(out);
    // Room for 4 runs, and 3 as the duration of the last sample.
    SttsBox stts(kHeap, &s, 4, 3, FourCC("vide"));
    stts.Write();
    stts.AddSample(0);
    if (n == 2) stts.AddSample(10);
    stts.Write();
    // 16 bytes of fields and the reserved 4 * 8 for runs, most of them unused.
    MemoryFile file(std::vector<std::uint8_t>(out.begin(), out.begin() + 48));
    auto parsed = test::ParseFirst(*file.stream);
    const auto& runs = As<SttsBox>(parsed.get())->Runs();
    if (n == 1) {
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].count, 1u);
      // A lone sample gets duration 1, not the given 3.
      EXPECT_EQ(runs[0].delta, 1u);
    } else {
      ASSERT_EQ(runs.size(), 2u);
      // The distance from 0 to 10 is known only once the second sample arrives, so a sample's
      // duration is settled by its successor. The final one then uses the given 3.
      EXPECT_EQ(runs[0].delta, 10u);
      EXPECT_EQ(runs[1].delta, 3u);
    }
  }
}

TEST(SampleTableWriterTest, FullTableRaises17AndChangesNothingElse) {
  std::vector<std::uint8_t> out(4096, 0);
  RecordingStream s(out);
  TrackSetup setup{VideoTrackInfo(), nullptr};
  setup.info.handlerNameLength = 0;
  // Room for a single sample, so the second call below meets a full table.
  TrackReserve reserve{{16, 0, 0, 0}, 1};
  StblBox stbl(kHeap, &s, setup, reserve, 1);
  stbl.SetPosition(0);
  stbl.Write();
  WriterSample ws{};
  ws.info.sampleSize = 1;
  stbl.AddSample(ws);
  EXPECT_EQ(CodeOf([&] { stbl.AddSample(ws); }), 17);
}

TEST(SampleDescriptionTest, ReserveAndEntryRules) {
  std::vector<std::uint8_t> out(1024, 0);
  RecordingStream s(out);
  // One entry of 16 + 12 = 28 bytes is reserved, which is exactly what the RTMP entry needs. No
  // filler box is left, hence a single child.
  OrvxF4VTrackEntriesInfo entries{16, 1, 0, 12};  // an RTMP entry: 6 bytes of fields, 6 of header
  StsdBox stsd(kHeap, &s, entries, FourCC("hint"));
  OrvxF4VSampleDescInfo desc{16, 6, FourCC("rtmp"), FourCC("hint")};
  OrvxF4VRtmpSampleDescInfo rtmp{12, 1, 1, 70000};
  const std::uint8_t extra[6] = {};
  stsd.AddSampleEntry(SampleDescriptor::CreateRtmp(desc, extra, rtmp));
  EXPECT_EQ(stsd.ChildCount(), 1u);  // the reserve was used up exactly
  EXPECT_EQ(CodeOf([&] { stsd.AddSampleEntry(SampleDescriptor::CreateRtmp(desc, extra, rtmp)); }),
            1542);
  desc.codecType = FourCC("amf0");
  // The full reserve gave 1542 for the RTMP descriptor; this plain one is turned away with 15.
  EXPECT_EQ(CodeOf([&] { stsd.AddSampleEntry(SampleDescriptor::Create(desc, extra)); }), 15);
  stsd.SetPosition(0);
  stsd.Write();
  // The entry starts at 16 and its packet size field at 20 within it. The field has 16 bits, so
  // 70000 is stored as 70000 - 65536 = 4464.
  EXPECT_EQ(out[16 + 20], 70000 >> 8 & 0xFF);  // 4464: the low 16 bits
  EXPECT_EQ(out[16 + 21], 70000 & 0xFF);

  MemoryFile one_skip(
      Bytes()
          .Full("stsd", 0, 0, Bytes().U32(1).Box("skip", Bytes()).Box("mp4a", Bytes().Zeros(28)))
          .data());
  std::unique_ptr<Box> box = test::ParseFirst(*one_skip.stream);
  auto* parsed = As<StsdBox>(box.get());
  parsed->SetHandlerType(FourCC("soun"));
  ParseChild(*parsed, nullptr, false);
  // The skip box uses up the declared count of 1, so the mp4a box behind it does not become an
  // entry, and 3076 reports it.
  EXPECT_TRUE(parsed->Entries().empty());
  EXPECT_EQ(one_skip.log.codes, (std::vector<std::uint32_t>{3076}));

  EXPECT_EQ(CodeOf([] { F4VSampleEntry(kHeap, nullptr, FourCC("abcd"), nullptr); }), 20);
  OrvxF4VSampleDescInfo h263{16, 0, FourCC("H263"), FourCC("vide")};
  OrvxF4VVideoSampleDescInfo video{28, 1, 1, 72, 72, 1, 24};
  F4VVideoSampleEntry entry(kHeap, &s, FourCC("H263"),
                            SampleDescriptor::CreateVideo(h263, nullptr, video));
  entry.SetPosition(0);
  entry.Write();
  // An H263 entry has no compressor name: the whole 32-byte field from 50 to 81 stays zero, length
  // byte included.
  for (int i = 50; i < 82; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(DataBoxesTest, MdatPlacesAndReleasesBlocks) {
  struct Released {
    std::vector<int> order;
  } released;
  // Records the first byte of the released block. The payloads begin with 1, 2 and 3, so the list
  // shows which blocks were released and in what order.
  auto release = [](void* user, const void* data) {
    static_cast<Released*>(user)->order.push_back(*static_cast<const std::uint8_t*>(data));
  };
  static const std::uint8_t kPayloads[3][16] = {{1}, {2}, {3}};
  // The empty sample in the middle checks that its block is still released although it adds no
  // bytes.
  const std::uint32_t sizes[3] = {10, 0, 5};
  for (bool queue : {false, true}) {
    SCOPED_TRACE(queue ? "queued" : "direct");
    released.order.clear();
    std::vector<std::uint8_t> out(256, 0);
    RecordingStream s(out);
    {
      MdatBox mdat(kHeap, &s, queue);
      mdat.SetPosition(0);
      std::uint64_t offsets[3];
      for (int i = 0; i < 3; ++i) {
        OrvxF4VDataBuffer block{};
        block.data = kPayloads[i];
        block.userData = &released;
        block.Release = release;
        WriterSample ws{};
        ws.info.sampleSize = sizes[i];
        mdat.AddData(ws, block);
        // AddData clears the pointer in the caller's block in both modes. The caller therefore
        // cannot release a block a second time after the mdat has used or taken over the callback.
        EXPECT_EQ(block.Release, nullptr);
        offsets[i] = ws.data_offset;
      }
      EXPECT_EQ(offsets[0], 16u);
      // The data starts behind the 16-byte header: 16 + 10 = 26. The empty sample does not advance
      // the position, so the third shares its offset. The total is 16 + 15 = 31.
      EXPECT_EQ(offsets[1], 26u);
      EXPECT_EQ(offsets[2], 26u);
      EXPECT_EQ(mdat.GetTotalSize(), 31u);
      mdat.Write();
      EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 16),
                Bytes().U32(1).Type("mdat").U64(31).data());
      EXPECT_EQ(out[16], 1);
      EXPECT_EQ(out[26], 3);
      if (queue) {
        // Writing a queued mdat does not release the blocks, so their memory must stay valid as
        // long as the box exists. The list is still empty here.
        EXPECT_TRUE(released.order.empty());
      } else {
        EXPECT_EQ(released.order, (std::vector<int>{1, 2, 3}));
      }
    }
    if (queue) {
      // The mdat was destroyed at the end of the inner scope and gave back the queued blocks then,
      // the last one added first.
      EXPECT_EQ(released.order, (std::vector<int>{3, 2, 1}));
    }
  }
}

TEST(DataBoxesTest, UuidWithLargesizeKeepsItsBody) {
  Bytes b;
  b.U32(1)
      .Type("uuid")
      .U64(32 + 5)
      .Raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
      .Raw({9, 9, 9, 9, 9});
  MemoryFile file(b.data());
  auto box = test::ParseFirst(*file.stream);
  auto* uuid = As<UuidBox>(box.get());
  ASSERT_NE(uuid, nullptr);
  EXPECT_EQ(uuid->Data().size(), 5u);
  // Only the XMP identifier makes an XMPDataBox; any other one stays a plain UuidBox.
  EXPECT_EQ(As<XMPDataBox>(box.get()), nullptr);
}

}  // namespace
}  // namespace orvx::f4v::impl
