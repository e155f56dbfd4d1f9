// The writer through the write exports: file layout, edit lists, the codes
// of bad calls and what they leave behind, buffer release, and the movie
// buffer of a writer that keeps its fragments in memory.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "boxes/EdtsBox.h"
#include "boxes/ElstBox.h"
#include "boxes/MoovBox.h"
#include "boxes/RootBox.h"
#include "boxes/TrakBox.h"
#include "meetrix/testing/testkit.h"
#include "stream/MoovStream.h"
#include "test_support.h"
#include "write_support.h"

namespace orvx::f4v::test {
namespace {

using meetrix::testing::HaveTool;
using meetrix::testing::RunProgram;
using meetrix::testing::TempDir;

// Drops empty lines, so a caller may read the first character of each line unchecked.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) lines.push_back(l);
  return lines;
}

const std::uint32_t kVide = FourCC("vide");
const std::uint32_t kSoun = FourCC("soun");

class WriterTest : public testing::Test {
 protected:
  // Runs after the test body has returned and its local writers are destroyed, so blocks released
  // only on destruction count as well. Comparing with an empty list prints a message for each
  // block that is off.
  void TearDown() override { EXPECT_EQ(lends.Wrong(), std::vector<std::string>{}); }
  // A fixture member rather than a local, so it outlives the writers in a test body, whose release
  // callbacks point to it.
  Lends lends;
};

// Reads the edit list from the box tree and not through the read exports, so it shows what was
// stored. A media time of -1 is an empty edit.
std::vector<std::pair<std::int64_t, std::uint64_t>> Edits(const std::vector<std::uint8_t>& file,
                                                          std::size_t track) {
  MemoryFile memory(file);
  impl::RootBox root(Heap(), *memory.stream);
  impl::MoovBox* moov = root.GetMoov();
  std::vector<std::pair<std::int64_t, std::uint64_t>> edits;
  // A missing movie box or track gives an empty list, which the caller's comparison then reports.
  if (moov == nullptr || moov->Tracks().size() <= track) return edits;
  for (const auto& e : moov->Tracks()[track]->Edts()->Elst()->Entries())
    edits.emplace_back(e.media_time, e.duration);
  return edits;
}

std::string Ffprobe(const std::vector<std::uint8_t>& file, const std::vector<std::string>& args) {
  TempDir dir;
  const auto path = dir / "out.f4v";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before ffprobe opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::vector<std::string> argv = {"/usr/bin/ffprobe", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path.string());
  const auto r = RunProgram(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Interleaves two tracks whose timescales differ from the document's 1000, then checks the file
// three ways: raw box bytes, the read exports and, where installed, ffprobe.
TEST_F(WriterTest, PlainFileHasItsHeaderMetadataAndSamples) {
  MemoryWriter w(Doc(1000));
  OrvxF4VTrack* video = w.AddTrack(lends, kVide, 90000, 8, FourCC("H263"));
  OrvxF4VTrack* audio = w.AddTrack(lends, kSoun, 44100, 8, FourCC("mp4a"));
  const std::string xmp = "<x:xmpmeta xmlns:x='urn:meetrix:test-meta'/>";
  OrvxF4VDataBuffer packet = lends.Lend(xmp);
  ASSERT_EQ(OrvxF4VWriterSetXMP(w.handle, &packet, static_cast<std::uint32_t>(xmp.size())), 0);
  // The std::string wrapper matters: a bare literal would pick the const void* overload, since a
  // pointer conversion beats a user-defined one. The literal's own address would then be lent
  // instead of a copy.
  OrvxF4VDataBuffer body = lends.Lend(std::string("xyz"));
  // The low 24 bits of 0x12010203 are found further down as 1, 2, 3, without the top byte 0x12.
  // The byte in front of them is 1, although 7 is passed here.
  ASSERT_EQ(OrvxF4VWriterAddFullBox(w.handle, FourCC("abcd"), 7, 0x12010203, &body, 3), 0);

  std::vector<ReadSample> expected;
  for (int i = 0; i < 6; ++i) {
    // 3000 at 90000 and 1470 at 44100 are both a thirtieth of a second, so the two tracks advance
    // in step.
    const auto vt = static_cast<std::uint64_t>(i) * 3000;
    // Sizes and fill letters differ from sample to sample, so a swapped or misplaced sample shows
    // up in the comparison. Samples 0 and 3 are the key samples.
    ASSERT_EQ(w.Add(lends, video, SampleAt(kVide, vt, 90000, 100 + i, i % 3 == 0), char('a' + i)),
              0);
    expected.push_back({0, vt, 100u + i, std::string(100 + i, char('a' + i))});
    const auto at = static_cast<std::uint64_t>(i) * 1470;
    ASSERT_EQ(w.Add(lends, audio, SampleAt(kSoun, at, 44100, 40 + i), char('A' + i)), 0);
    expected.push_back({1, at, 40u + i, std::string(40 + i, char('A' + i))});
  }
  ASSERT_EQ(OrvxF4VCloseWriter(w.handle), 0);
  EXPECT_EQ(w.out.closes, 1);

  const std::vector<std::uint8_t>& f = w.out.bytes;
  // ftyp "f4v " version 1 with isom, mp42 and m4v, then the movie box, the
  // XMP packet and the full box, then the data.
  ASSERT_GE(f.size(), 28u);
  // 28 bytes are 8 of box header, 4 of major brand, 4 of version and three compatible brands of 4
  // each.
  EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 28), Bytes()
                                                                      .U32(28)
                                                                      .Type("ftyp")
                                                                      .Type("f4v ")
                                                                      .U32(1)
                                                                      .Type("isom")
                                                                      .Type("mp42")
                                                                      .Type("m4v ")
                                                                      .data());
  const auto boxes = TopLevel(f);
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0].first, "ftyp");
  EXPECT_EQ(boxes[1].first, "moov");
  EXPECT_EQ(boxes[2].first, "uuid");
  // A uuid box has 8 bytes of size and type and a 16-byte identifier before its payload, hence 24.
  EXPECT_EQ(boxes[2].second, 24 + xmp.size());
  // 15 is 8 bytes of header, 4 of version and flags, and the 3 body bytes.
  EXPECT_EQ(boxes[3], (std::pair<std::string, std::uint64_t>{"abcd", 15}));
  EXPECT_EQ(boxes[4].first, "mdat");
  std::uint64_t total = 0;
  for (const auto& b : boxes) total += b.second;
  // Equal sums show that the boxes fill the file without a gap or trailing bytes.
  EXPECT_EQ(total, f.size());
  const std::size_t abcd = 28 + boxes[1].second + boxes[2].second;
  EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + static_cast<long>(abcd) + 8,
                                      f.begin() + static_cast<long>(abcd) + 15),
            (std::vector<std::uint8_t>{1, 1, 2, 3, 'x', 'y', 'z'}));

  std::string xmp_back;
  std::vector<ReadSample> got = ReadBack(f, &xmp_back);
  // Only the order inside a track matters here. The stable sort groups the samples by track and
  // keeps their order within it, so samples out of order in one track still fail.
  std::stable_sort(got.begin(), got.end(),
                   [](const auto& a, const auto& b) { return a.stream < b.stream; });
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.stream < b.stream; });
  EXPECT_EQ(got, expected);
  EXPECT_EQ(xmp_back, xmp);

  // GTEST_SKIP returns from the test, so this stands after all the checks that need no outside
  // tool.
  if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const std::string packets =
      Ffprobe(f, {"-show_entries", "packet=stream_index,dts,size,flags", "-of", "csv=p=0"});
  std::string want;
  for (int i = 0; i < 6; ++i)
    want += "0," + std::to_string(i * 3000) + "," + std::to_string(100 + i) +
            (i % 3 == 0 ? ",K" : ",_") + "\n";
  for (int i = 0; i < 6; ++i)
    want += "1," + std::to_string(i * 1470) + "," + std::to_string(40 + i) + ",K\n";
  std::vector<std::string> lines = Lines(packets);
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a[0] < b[0]; });
  std::string have;
  // Keeps the last comma and one character after it: "0,0,100,K__" becomes "0,0,100,K". Further
  // flag characters are left out of the comparison.
  for (const auto& l : lines) have += l.substr(0, l.rfind(',') + 2) + "\n";  // the key flag only
  EXPECT_EQ(have, want);
}

TEST_F(WriterTest, LateStartsAndEmptyEditMarkersBecomeEditLists) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> samples;  // time, flags (2: marker)
    // With samples at 3000, 4000 and 5000, the wait becomes an empty edit of 3000, followed by
    // media from 0. That edit lasts 3000 because the last sample, having no successor, counts 1000
    // like the one before it. A marker at 2000 followed by a sample at 5000 gives an empty edit of
    // 3000, and media resumes at 2000, as the marker adds no media time.
    std::vector<std::pair<std::int64_t, std::uint64_t>> edits;     // media time, duration
    std::string pts;  // as ffprobe shows them; "" where ffmpeg's own edit handling
                      // replays samples around an empty edit in the middle
    std::vector<std::uint64_t> read_back;  // times through our reader, 0-size markers included
  } cases[] = {
      {"first sample at 3000",
       {{3000, 1}, {4000, 1}, {5000, 1}},
       {{-1, 3000}, {0, 3000}},
       "3.000000\n4.000000\n5.000000\n",
       {0, 3000, 4000, 5000}},
      {"first sample at 0", {{0, 1}, {1000, 1}}, {{0, 2000}}, "0.000000\n1.000000\n", {0, 1000}},
      {"marker between samples",
       {{0, 1}, {1000, 1}, {2000, 2}, {5000, 1}, {6000, 1}},
       {{0, 2000}, {-1, 3000}, {2000, 2000}},
       "",
       {0, 1000, 2000, 5000, 6000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryWriter w(Doc(1000));
    // Track and document share the timescale 1000, so media times and edit durations can be
    // compared without conversion.
    OrvxF4VTrack* video = w.AddTrack(lends, kVide, 1000, 8, FourCC("H263"));
    for (const auto& [time, flags] : c.samples) {
      // A marker carries no data, so its size is 0. Without the marker flag, an empty sample is
      // refused with 11, as the test of bad calls shows.
      ASSERT_EQ(w.Add(lends, video, SampleAt(kVide, time, 1000, flags == 2 ? 0 : 10, flags)), 0);
    }
    ASSERT_EQ(OrvxF4VCloseWriter(w.handle), 0);
    EXPECT_EQ(Edits(w.out.bytes, 0), c.edits);
    std::vector<std::uint64_t> times;
    for (const ReadSample& s : ReadBack(w.out.bytes)) times.push_back(s.time);
    EXPECT_EQ(times, c.read_back);
    if (HaveTool("ffprobe") && !c.pts.empty()) {
      // Packets that only prime a decoder carry the discard flag.
      std::string shown;
      for (const std::string& line : Lines(Ffprobe(
               w.out.bytes, {"-show_entries", "packet=pts_time,flags", "-of", "csv=p=0"}))) {
        // Cuts each row at its first comma, so only the time in seconds is compared.
        if (line.find('D') == std::string::npos) shown += line.substr(0, line.find(',')) + "\n";
      }
      EXPECT_EQ(shown, c.pts);
    }
  }
}

TEST_F(WriterTest, BadCallsAnswerTheirCodeAndLeaveTheWriterUsable) {
  MemoryWriter w(Doc(1000));
  OrvxF4VTrack* video = w.AddTrack(lends, kVide, 1000, 16, FourCC("H263"));
  OrvxF4VTrack* audio = w.AddTrack(lends, kSoun, 1000, 16, FourCC("mp4a"));
  OrvxF4VTrackInfo info = TrackOf(kSoun, 1000);
  OrvxF4VTrackEntriesInfo entries{16, 0, 0, 0};
  OrvxF4VTrack* bare = nullptr;  // no description
  ASSERT_EQ(OrvxF4VWriterAddTrack(w.handle, &info, &entries, 4, nullptr, &bare), 0);
  // Needed before the table: it sets 1000 as the last video time, and it is the first sample,
  // after which tracks, XMP and full boxes are refused.
  ASSERT_EQ(w.Add(lends, video, SampleAt(kVide, 1000, 1000, 10)), 0);

  struct Case {
    const char* name;
    // Stored as a function so that each call runs inside the loop, in table order, with its own
    // trace. The arguments are lent only then too.
    std::function<OrvxF4VError()> call;
    int code;
  };
  // The first entry succeeds and adds a second sample at 1000, which the final count includes. A
  // step of 2^32 is one more than 32 bits can hold; a first time of 2^32 - 1 would fit, yet it
  // gets the same code.
  const Case cases[] = {
      {"an equal time", [&] { return w.Add(lends, video, SampleAt(kVide, 1000, 1000, 10)); }, 0},
      {"an earlier time", [&] { return w.Add(lends, video, SampleAt(kVide, 999, 1000, 10)); },
       1280},
      {"a step of 2^32",
       [&] { return w.Add(lends, video, SampleAt(kVide, 1000 + (1ull << 32), 1000, 10)); }, 1288},
      {"a first time of 2^32 - 1",
       [&] { return w.Add(lends, audio, SampleAt(kSoun, (1ull << 32) - 1, 1000, 10)); }, 1288},
      {"no description", [&] { return w.Add(lends, bare, SampleAt(kSoun, 0, 1000, 10)); }, 1289},
      {"a sample timescale of 0", [&] { return w.Add(lends, video, SampleAt(kVide, 2000, 0, 10)); },
       10},
      {"another handler", [&] { return w.Add(lends, video, SampleAt(kSoun, 2000, 1000, 10)); }, 8},
      {"an empty sample", [&] { return w.Add(lends, video, SampleAt(kVide, 2000, 1000, 0, 0)); },
       11},
      {"a track after the first sample",
       [&] {
         OrvxF4VTrack* t = nullptr;
         return OrvxF4VWriterAddTrack(w.handle, &info, &entries, 4, nullptr, &t);
       },
       1281},
      {"XMP after the first sample",
       [&] {
         OrvxF4VDataBuffer b = lends.Lend(std::string("<x/>"));
         return OrvxF4VWriterSetXMP(w.handle, &b, 4);
       },
       1282},
      {"XMP over 64 MiB",
       [&] {
         // The length is 64 MiB plus one, but only 4 bytes are lent, so the refusal has to come
         // without reading the data. Answering 1286 and not 1282 shows that the size is checked
         // before the rule about the first sample.
         OrvxF4VDataBuffer b = lends.Lend(std::string("<x/>"));
         return OrvxF4VWriterSetXMP(w.handle, &b, 67108865);
       },
       1286},
      {"a full box after the first sample",
       [&] {
         OrvxF4VDataBuffer b = lends.Lend(std::string("x"));
         return OrvxF4VWriterAddFullBox(w.handle, FourCC("abcd"), 0, 0, &b, 1);
       },
       1285},
      {"a video description on a sound track",
       [&] {
         OrvxF4VSampleDescInfo desc{16, 1, FourCC("H263"), kVide};
         OrvxF4VVideoSampleDescInfo v{28, 1, 1, 72, 72, 1, 24};
         OrvxF4VDataBuffer b = lends.Lend(std::string("h"));
         OrvxF4VSampleDescriptor* d = nullptr;
         return OrvxF4VWriterAddVideoSampleDescriptor(w.handle, audio, &desc, &v, &b, &d);
       },
       8},
      {"listing the tracks",
       [&] {
         // Both arguments are valid here, so 2049 is the answer to the call itself; a null
         // out-pointer would give 20.
         OrvxF4VTrackIterator* it = nullptr;
         return OrvxF4VWriterGetTracks(w.handle, &it);
       },
       2049},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.code);
    // Checked after each call, so a refusal that spoils the writer is pinned to its own case.
    EXPECT_TRUE(w.Writable());
  }
  ASSERT_EQ(w.Add(lends, video, SampleAt(kVide, 3000, 1000, 10)), 0);
  ASSERT_EQ(OrvxF4VCloseWriter(w.handle), 0);
  const auto samples = ReadBack(w.out.bytes);
  // The late first sample gave the track an empty edit, which reads back as
  // a marker.
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0].size, 0u);
  EXPECT_EQ(samples[3].time, 3000u);
}

TEST_F(WriterTest, MetadataCallsOnceAndBeforeTheSamples) {
  MemoryWriter w(Doc(1000));
  OrvxF4VDataBuffer b1 = lends.Lend(std::string("<a/>"));
  ASSERT_EQ(OrvxF4VWriterSetXMP(w.handle, &b1, 4), 0);
  OrvxF4VDataBuffer b2 = lends.Lend(std::string("<b/>"));
  // A second packet has its own code, 1287, and its block must come back like the first.
  EXPECT_EQ(OrvxF4VWriterSetXMP(w.handle, &b2, 4), 1287);
  // Metadata closes the track list.
  OrvxF4VTrackInfo info = TrackOf(kSoun, 1000);
  OrvxF4VTrackEntriesInfo entries{16, 0, 0, 0};
  OrvxF4VTrack* t = nullptr;
  // The same code as for a track added after the first sample, although no sample exists yet.
  EXPECT_EQ(OrvxF4VWriterAddTrack(w.handle, &info, &entries, 4, nullptr, &t), 1281);
  EXPECT_TRUE(w.Writable());

  // 64 MiB exactly passes the size check.
  MemoryWriter big(Doc(1000));
  // Lent by address, because the string overload would copy all 64 MiB. 67108864 is 64 * 1024 *
  // 1024; one byte more answers 1286.
  const std::string packet(67108864, 'x');
  OrvxF4VDataBuffer b3 = lends.Lend(packet.data());
  EXPECT_EQ(OrvxF4VWriterSetXMP(big.handle, &b3, 67108864), 0);
}

TEST_F(WriterTest, AFailedWritePoisonsTheWriterAndCloseStillClosesTheStream) {
  MemoryWriter w(Doc(1000));
  OrvxF4VTrack* audio = w.AddTrack(lends, kSoun, 1000, 4, FourCC("mp4a"));
  // Set only after the track and its description are in place, so the sample is the first call to
  // meet the failure. The stream's exception comes out of the export as 47.
  w.out.fail = true;
  EXPECT_EQ(w.Add(lends, audio, SampleAt(kSoun, 0, 1000, 10)), 47);
  w.out.fail = false;
  // The stream works again by now, so 48 shows that the writer itself remembers the failure.
  EXPECT_EQ(w.Add(lends, audio, SampleAt(kSoun, 10, 1000, 10)), 48);
  OrvxF4VDataBuffer b = lends.Lend(std::string("x"));
  EXPECT_EQ(OrvxF4VWriterAddFullBox(w.handle, FourCC("abcd"), 0, 0, &b, 1), 48);
  EXPECT_FALSE(w.Writable());
  EXPECT_EQ(OrvxF4VCloseWriter(w.handle), 0);
  EXPECT_EQ(w.out.closes, 1);
  // Closing again also answers 0 but must not reach the stream, so the count stays at 1.
  EXPECT_EQ(OrvxF4VCloseWriter(w.handle), 0);
  EXPECT_EQ(w.out.closes, 1);

  // A closed writer refuses everything but close and destroy.
  MemoryWriter closed(Doc(1000));
  OrvxF4VTrack* track = closed.AddTrack(lends, kSoun, 1000, 4, FourCC("mp4a"));
  ASSERT_EQ(OrvxF4VCloseWriter(closed.handle), 0);
  // The refused sample still has to give its block back, which TearDown checks.
  EXPECT_EQ(closed.Add(lends, track, SampleAt(kSoun, 0, 1000, 10)), 48);
  OrvxF4VDocInfo doc{};
  EXPECT_EQ(OrvxF4VWriterGetDocInfo(closed.handle, &doc), 48);
  EXPECT_EQ(closed.out.closes, 1);
}

TEST_F(WriterTest, TrackAndDocumentRecordsAreTheWritersCopies) {
  OrvxF4VDocInfo doc = Doc(600);
  // A duration is passed in to show that it is not kept: the record reads back with 0, while the
  // timescale of 600 survives. The track's duration of 12345 is treated the same way below.
  doc.duration = 5000;
  MemoryWriter w(doc);
  OrvxF4VDocInfo back{};
  ASSERT_EQ(OrvxF4VWriterGetDocInfo(w.handle, &back), 0);
  EXPECT_EQ(back.size, 48u);
  EXPECT_EQ(back.timescale, 600u);
  EXPECT_EQ(back.duration, 0u);

  OrvxF4VTrackInfo info = TrackOf(kVide, 90000);
  info.duration = 12345;
  info.handlerNameLength = 4;
  OrvxF4VTrackEntriesInfo entries{16, 1, 0, 0};
  OrvxF4VTrack* track = nullptr;
  ASSERT_EQ(OrvxF4VWriterAddTrack(w.handle, &info, &entries, 4, "vide", &track), 0);
  OrvxF4VTrackInfo got{};
  ASSERT_EQ(OrvxF4VTrackGetInfo(track, &got), 0);
  EXPECT_EQ(got.duration, 0u);
  // The length goes in as 4 without the terminating zero and comes back as 5 with it.
  EXPECT_EQ(got.handlerNameLength, 5u);
  // Filled with letters so that the zero after "vide" can only come from the copy. The comparison
  // takes all 5 bytes, since a C string comparison would stop at that zero.
  char name[8] = "zzzzzzz";
  ASSERT_EQ(OrvxF4VReaderCopyHandlerName(track, name), 0);
  EXPECT_EQ(std::string(name, 5), std::string("vide\0", 5));
  // Giving up this handle must not free the track, which the next call then reads.
  OrvxF4VReleaseTrack(track);
  EXPECT_EQ(OrvxF4VTrackGetInfo(track, &got), 0);  // still the writer's
}

TEST_F(WriterTest, NullArgumentsAnswer20AndTheBufferComesBack) {
  MemoryWriter w(Doc(1000));
  // The writer, the track and the records are valid, so each case fails only for the argument it
  // leaves out or contradicts.
  OrvxF4VTrack* audio = w.AddTrack(lends, kSoun, 1000, 4, FourCC("mp4a"));
  OrvxF4VTrackInfo info = TrackOf(kSoun, 1000);
  OrvxF4VTrackEntriesInfo entries{16, 0, 0, 0};
  OrvxF4VSampleInfo sample = SampleAt(kSoun, 0, 1000, 4);
  OrvxF4VSampleDescInfo desc{16, 1, FourCC("mp4a"), kSoun};
  OrvxF4VAudioSampleDescInfo audio_info{12, 44100, 2, 16};
  OrvxF4VTrack* t = nullptr;
  OrvxF4VSampleDescriptor* d = nullptr;
  // Calls given a buffer release it even when they refuse; the others leave
  // it with the test, which gives it back itself.
  struct Case {
    const char* name;
    bool takes_buffer;
    std::function<OrvxF4VError(OrvxF4VDataBuffer*)> call;
  };
  const Case cases[] = {
      {"add track: no writer", false,
       [&](OrvxF4VDataBuffer*) {
         return OrvxF4VWriterAddTrack(nullptr, &info, &entries, 1, nullptr, &t);
       }},
      {"add track: no entries", false,
       [&](OrvxF4VDataBuffer*) {
         return OrvxF4VWriterAddTrack(w.handle, &info, nullptr, 1, nullptr, &t);
       }},
      {"add track: a name length without a name", false,
       [&](OrvxF4VDataBuffer*) {
         OrvxF4VTrackInfo named = info;
         // A length of 3 with a null name is a contradiction and is answered like a missing
         // argument.
         named.handlerNameLength = 3;
         return OrvxF4VWriterAddTrack(w.handle, &named, &entries, 1, nullptr, &t);
       }},
      {"sample: no writer", true,
       [&](OrvxF4VDataBuffer* b) { return OrvxF4VWriterAddSample(nullptr, audio, b, &sample); }},
      {"sample: no track", true,
       [&](OrvxF4VDataBuffer* b) { return OrvxF4VWriterAddSample(w.handle, nullptr, b, &sample); }},
      {"sample: no info", true,
       [&](OrvxF4VDataBuffer* b) { return OrvxF4VWriterAddSample(w.handle, audio, b, nullptr); }},
      {"descriptor: no out-pointer", true,
       [&](OrvxF4VDataBuffer* b) {
         return OrvxF4VWriterAddAudioSampleDescriptor(w.handle, audio, &desc, &audio_info, b,
                                                      nullptr);
       }},
      {"descriptor: no audio record", true,
       [&](OrvxF4VDataBuffer* b) {
         return OrvxF4VWriterAddAudioSampleDescriptor(w.handle, audio, &desc, nullptr, b, &d);
       }},
      {"descriptor: no header buffer", false,
       [&](OrvxF4VDataBuffer*) {
         return OrvxF4VWriterAddSampleDescriptor(w.handle, audio, &desc, nullptr, &d);
       }},
      {"set descriptor: none", false,
       [&](OrvxF4VDataBuffer*) {
         return OrvxF4VWriterSetSampleDescriptor(w.handle, audio, nullptr);
       }},
      {"full box: a length without a body", false,
       [&](OrvxF4VDataBuffer*) {
         return OrvxF4VWriterAddFullBox(w.handle, FourCC("abcd"), 0, 0, nullptr, 4);
       }},
      {"XMP: no writer", true,
       [&](OrvxF4VDataBuffer* b) { return OrvxF4VWriterSetXMP(nullptr, b, 4); }},
      {"XMP: a length without data", false,
       [&](OrvxF4VDataBuffer*) { return OrvxF4VWriterSetXMP(w.handle, nullptr, 4); }},
      {"doc info: no record", false,
       [&](OrvxF4VDataBuffer*) { return OrvxF4VWriterGetDocInfo(w.handle, nullptr); }},
      {"tracks: no out-pointer", false,
       [&](OrvxF4VDataBuffer*) { return OrvxF4VWriterGetTracks(w.handle, nullptr); }},
      {"close: no writer", false, [&](OrvxF4VDataBuffer*) { return OrvxF4VCloseWriter(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrvxF4VDataBuffer b = lends.Lend(std::string("1234"));
    EXPECT_EQ(c.call(&b), 20);
    // If the call had released the block after all, this would be its second return, and TearDown
    // would report 2 for 1 lent.
    if (!c.takes_buffer) b.Release(b.userData, b.data);
    EXPECT_TRUE(w.Writable());
  }
  // Unlike closing, which answers 20, destroying null is accepted and does nothing the test could
  // see.
  OrvxF4VDestroyWriter(nullptr);
  OrvxF4FDestroyWriter(nullptr);
}

// Keeps sample data with each fragment's mdat, like the F4F writer.
class QueuedWriter : public impl::Writer {
 public:
  QueuedWriter(const OrvxF4VAllocatorCallBacks& callbacks, const OrvxF4VDocInfo& info,
               std::unique_ptr<impl::OrvxF4VStream> stream)
      : Writer(callbacks, info, std::move(stream)) {
    SetQueueSampleData(true);
    SetRandomAccessWanted(false);
  }
};

TEST_F(WriterTest, QueuedFragmentsLeaveOnlyTheMovieBoxInTheMovieBuffer) {
  // Notes only sizes and ranges, not the bytes: the test is about where the writer writes, not
  // what.
  struct Buffer {
    std::vector<std::uint32_t> sizes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
  } buffer;
  OrvxF4VMoovBufferCallBacks record{};
  record.size = sizeof record;
  record.userData = &buffer;
  record.SetMoovSize = [](void* u, std::uint32_t n) {
    static_cast<Buffer*>(u)->sizes.push_back(n);
    return kOrvxF4VOk;
  };
  record.Write = [](void* u, std::uint32_t at, const void*, std::uint32_t n, std::uint32_t* count) {
    static_cast<Buffer*>(u)->writes.emplace_back(at, n);
    *count = n;
    return kOrvxF4VOk;
  };
  OrvxF4VAllocatorCallBacks heap;
  heap.userData = nullptr;
  auto* writer =
      new (heap) QueuedWriter(heap, Doc(1000, 1), std::make_unique<impl::MoovStream>(record));
  // Takes over the writer, so it is destroyed with the others' rules; the stream here is the
  // MoovStream, and `out` stays empty.
  MemoryWriter w(writer);
  OrvxF4VTrack* video = w.AddTrack(lends, kVide, 1000, 0, FourCC("H263"));
  OrvxF4VTrack* audio = w.AddTrack(lends, kSoun, 1000, 0, FourCC("mp4a"));

  // Two fragments; the first guesses its last video sample lasts 40, the
  // next sample shows it lasted 60, which the fragment index reports.
  for (std::uint64_t t : {0, 40, 80})
    ASSERT_EQ(w.Add(lends, video, SampleAt(kVide, t, 1000, 10)), 0);
  ASSERT_EQ(w.Add(lends, audio, SampleAt(kSoun, 0, 1000, 5)), 0);
  // The size of the movie box is announced while samples are still being added, before a fragment
  // is ended. The fragment below is placed right behind it.
  ASSERT_EQ(buffer.sizes.size(), 1u);
  const std::uint32_t moov_size = buffer.sizes[0];
  impl::Writer::Fragment first;
  // EndFragment is a C++ method that may throw, so Guard turns an exception into a code the test
  // can compare. The second argument is the position at which the fragment starts.
  ASSERT_EQ(api::Guard([&] { first = writer->EndFragment(1, moov_size); }), 0);
  ASSERT_TRUE(first.moof && first.mdat);
  EXPECT_EQ(first.moof->Start(), moov_size);
  EXPECT_EQ(first.mdat->Start(), moov_size + first.moof->GetTotalSize());
  // The payload is 3 * 10 video bytes and 5 audio bytes, 35 in all. The other 16 are the length of
  // a box header with a 64-bit size.
  EXPECT_EQ(first.mdat->GetTotalSize(), 16u + 35);
  impl::Writer::Fragment again;
  ASSERT_EQ(api::Guard([&] { again = writer->EndFragment(2, 0); }), 0);
  // No sample has arrived since the first fragment, so there is nothing to put in a second one and
  // both pointers stay null.
  EXPECT_FALSE(again.moof || again.mdat);
  // The true length of the last sample is known only when its successor arrives, so there is no
  // record yet.
  EXPECT_TRUE(writer->FragmentIndex().empty());
  ASSERT_EQ(w.Add(lends, video, SampleAt(kVide, 140, 1000, 10)), 0);
  // The sample at 140 follows the one at 80, which gives 60. Only video has had a later sample, so
  // audio adds no record.
  ASSERT_EQ(writer->FragmentIndex().size(), 1u);
  const impl::Writer::FragmentRecord& patch = writer->FragmentIndex()[0];
  EXPECT_EQ(patch.fragment_number, 1u);
  EXPECT_EQ(patch.track_id, 1u);
  EXPECT_EQ(patch.sample_count, 3u);
  EXPECT_EQ(patch.last_duration, 60u);
  first = {};  // gives the queued blocks back
  // Ends the fragment with the sample at 140 and drops the result, so that its block comes back as
  // well.
  ASSERT_EQ(api::Guard([&] { writer->EndFragment(2, 0); }), 0);
  ASSERT_EQ(OrvxF4VCloseWriter(w.handle), 0);

  EXPECT_EQ(buffer.sizes.size(), 1u);
  ASSERT_FALSE(buffer.writes.empty());
  // Every write must end inside the announced size; fragment data sent to the movie buffer would
  // pass it. The sum is taken in 64 bits so that it cannot wrap and look small.
  for (const auto& [at, n] : buffer.writes) EXPECT_LE(std::uint64_t(at) + n, moov_size) << at;
}

}  // namespace
}  // namespace orvx::f4v::test
