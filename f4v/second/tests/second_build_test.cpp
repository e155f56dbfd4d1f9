// The class-based build: its client interfaces and value classes on small
// movies built in memory, and f4v2remux (its reader and writer end to end)
// against ffprobe and ffmpeg on movies ffmpeg makes at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/testing/testkit.h"
#include "orvx/f4v/F4VLib.h"
#include "read/movie_builder.h"

namespace orvx::f4v {
namespace {

using meetrix::testing::BuiltProgram;
using meetrix::testing::HaveTool;
using meetrix::testing::RunProgram;
using meetrix::testing::TempDir;

// Packs four characters with the first in the highest byte, as box types are stored: "vide"
// becomes 0x76696465. The array parameter makes a literal of any other length a compile error.
constexpr std::uint32_t Code(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// A stream over bytes in memory; `read_limit` cuts every read short.
class MemoryStream : public OrvxIOStream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> bytes = {}) : bytes(std::move(bytes)) {}
  void AddRef() override {}
  void Release() override {}
  void Open() override { ++opens; }
  void Close() override { ++closes; }
  std::uint64_t Read(void* buffer, std::uint64_t count) override {
    // A position at or past the end leaves 0 bytes, so the subtraction cannot wrap.
    const std::uint64_t left = position < bytes.size() ? bytes.size() - position : 0;
    const std::uint64_t n = std::min({count, left, read_limit});
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    return n;
  }
  void Seek(std::int64_t offset, int origin) override {
    // The position is not clamped: a seek beyond the end is kept, and a later write there grows
    // the vector with zero bytes in the gap.
    const std::int64_t base = origin == 0   ? 0
                              : origin == 1 ? static_cast<std::int64_t>(position)
                                            : static_cast<std::int64_t>(bytes.size());
    position = static_cast<std::uint64_t>(base + offset);
  }
  std::int64_t Tell() override { return static_cast<std::int64_t>(position); }
  std::uint64_t Write(const void* data, std::uint64_t count) override {
    // Accepts only what fits below the limit. With a limit of 100, position 90 and 20 bytes to
    // write, 10 are stored and 10 returned, which the library's output adapter turns into error
    // 47.
    if (position + count > write_limit) count = write_limit > position ? write_limit - position : 0;
    if (bytes.size() < position + count) bytes.resize(position + count);
    std::memcpy(bytes.data() + position, data, count);
    position += count;
    return count;
  }
  void Truncate(std::uint64_t) override {}

  std::vector<std::uint8_t> bytes;
  std::uint64_t position = 0;
  std::uint64_t read_limit = UINT64_MAX;
  std::uint64_t write_limit = UINT64_MAX;
  // Open and Close only count, so the tests can tell when the library lets go of the stream and
  // that it does so once.
  int opens = 0;
  int closes = 0;
};

// Counts calls and leaves the work to the default heap versions. The library's adapter drops frees
// of null before they get here, so the two counts match exactly when every block has been given
// back.
class CountingAllocator : public Allocator {
 public:
  void* Allocate(std::uint64_t size) override {
    ++allocations;
    return Allocator::Allocate(size);
  }
  void Free(void* block) override {
    ++frees;
    Allocator::Free(block);
  }
  int allocations = 0;
  int frees = 0;
};

// Keeps the warning codes in arrival order and gives the same fixed answer to each.
class RecordingHandler : public WarningHandler {
 public:
  explicit RecordingHandler(int answer) : answer(answer) {}
  int HandleWarning(std::uint32_t code) override {
    codes.push_back(code);
    return answer;
  }
  int answer;
  std::vector<std::uint32_t> codes;
};

// Returns the code of a thrown Exception, or 0 when the body completes. Other exception types are
// not caught and fail the test by escaping.
template <class Body>
std::int32_t CodeOf(Body&& body) {
  try {
    body();
  } catch (const Exception& e) {
    return e.code();
  }
  return 0;
}

std::vector<std::uint8_t> TwoTrackMovie() {
  test::TrackSpec video;
  video.sizes = {5, 6, 7, 8};
  video.edits = {{-1, 500}, {0, 400}};  // an empty edit the reader must not report
  test::TrackSpec sound;
  sound.handler = "soun";
  sound.handler_name = "Sound";
  sound.timescale = 44100;
  // 4410 ticks at 44100 per second is 100 ms, so the sound samples fall on the same times as the
  // first three video samples and exercise the ordering of ties.
  sound.delta = 4410;
  sound.sizes = {3, 3, 3};
  return test::BuildMovie({video, sound});
}

// Collects samples inside an inner scope, then uses them after the Reader is gone, which works
// only if each sample shares ownership of the reader's core. The stream must close exactly once,
// when the last holder is dropped.
TEST(SecondBuildReader, HandsOutRawTimesAcrossTracksAndKeepsItsReaderAlive) {
  MemoryStream stream(TwoTrackMovie());
  CountingAllocator allocator;
  // Declared outside the block below so that the samples outlive the Reader and both iterators.
  std::vector<Sample> samples;
  {
    Reader reader(stream, nullptr, &allocator);
    EXPECT_EQ(stream.opens, 1);
    EXPECT_EQ(reader.GetDocInfo().timescale, 1000u);
    TrackIterator tracks = reader.GetTracks();
    Track* first = tracks.GetNextEntry();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(GetTrackHandlerName(first), "Video");
    EXPECT_EQ(GetTrackSampleCount(first), 4u);
    ASSERT_NE(tracks.GetNextEntry(), nullptr);
    EXPECT_EQ(tracks.GetNextEntry(), nullptr);
    SampleIterator it = reader.GetSamples({0, 1}, kEndOfFile);
    while (it.HasMoreEntries()) samples.push_back(it.GetNextEntry());
  }
  EXPECT_EQ(stream.closes, 0) << "samples still hold the reader";
  // Video at 0,100,200,300 ms, sound at 0,100,200 ms: no empty-edit marker,
  // no shift by the empty edit, video first on a tie.
  std::vector<std::string> order;
  for (const Sample& s : samples) {
    const OrvxF4VSampleInfo info = s.GetInfo();
    // Brings both timescales to milliseconds, so that a sound time of 4410 at 44100 gives 4410 *
    // 1000 / 44100 = 100 and compares with the video's.
    order.push_back((info.handlerType == Code("vide") ? "v" : "s") +
                    std::to_string(info.decodingTime * 1000 / info.timescale));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"v0", "s0", "v100", "s100", "v200", "s200", "v300"}));
  // Index 2 is "v100", the second video sample, whose size in the movie is 6 bytes.
  std::vector<std::uint8_t> data(samples[2].GetInfo().sampleSize);
  samples[2].CopyData(data.data());
  EXPECT_EQ(data.front(), 1) << "sample 1 of track 0";
  {
    // The descriptor holds the reader as well, so it has to go out of scope before the close count
    // is checked.
    SampleDescriptor descriptor = samples[0].GetSampleDescriptor();
    const OrvxF4VSampleDescInfo* info = descriptor.GetInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->codecType, Code("avc1"));
    EXPECT_EQ(descriptor.GetInfo(), info) << "built once";
    OrvxF4VVideoSampleDescInfo video;
    // The video record follows the 16-byte base record; copying it out avoids depending on its
    // alignment.
    std::memcpy(&video, reinterpret_cast<const std::uint8_t*>(info) + 16, sizeof video);
    EXPECT_EQ(video.width, 320u);
  }
  // Drops the last owners of the reader, after which the stream is closed and the allocator's
  // counts must balance.
  samples.clear();
  EXPECT_EQ(stream.closes, 1);
  EXPECT_GT(allocator.allocations, 0);
  EXPECT_EQ(allocator.allocations, allocator.frees);
}

TEST(SecondBuildReader, FailuresCarryTheLibraryCode) {
  MemoryStream empty;
  // No bytes means no movie box, hence 6.
  EXPECT_EQ(CodeOf([&] { Reader(empty, nullptr, nullptr); }), 6);
  EXPECT_STREQ(Exception(5).what(), "Unknown exception");

  // A stream that hands out fewer bytes than asked: ReadExact gives 5.
  MemoryStream trickle(TwoTrackMovie());
  trickle.read_limit = 3;
  EXPECT_EQ(CodeOf([&] { Reader(trickle, nullptr, nullptr); }), 5);

  // Sample bytes past the end of the file: 1030.
  std::vector<std::uint8_t> cut = TwoTrackMovie();
  MemoryStream whole(cut);
  Reader reader(whole, nullptr, nullptr);
  SampleIterator it = reader.GetSamples({0, 1}, kEndOfFile);
  Sample first = it.GetNextEntry();
  // Cut only after the reader has parsed the sample tables and handed out a sample. The size and
  // position are known by then, but the bytes behind them are gone, so the failure comes from
  // CopyData and not from opening.
  whole.bytes.resize(test::BodyOf(cut, "mdat"));
  std::vector<std::uint8_t> data(first.GetInfo().sampleSize);
  EXPECT_EQ(CodeOf([&] { first.CopyData(data.data()); }), 1030);
}

TEST(SecondBuildReader, WarningHandlerDecidesWhetherReadingGoesOn) {
  // No media-data box, so the reader looks through every top-level box and
  // meets a header cut short at the end: warning 3073.
  std::vector<std::uint8_t> bytes = TwoTrackMovie();
  // A box header is a 4-byte size and a 4-byte type, so the type sits 4 bytes before the body.
  // Overwriting it in place turns the box into "free" without moving anything else.
  std::memcpy(bytes.data() + test::BodyOf(bytes, "mdat") - 4, "free", 4);
  // Four bytes are only the size field of a header, with no type after it.
  bytes.insert(bytes.end(), {0, 0, 0, 9});
  struct Case {
    int answer;
    std::int32_t code;
  } cases[] = {{1, 0}, {0, 1028}};
  // Both answers must see the same single warning; only the outcome differs, with 1 letting the
  // open succeed and 0 ending it with 1028.
  for (const Case& c : cases) {
    MemoryStream stream(bytes);
    RecordingHandler handler(c.answer);
    EXPECT_EQ(CodeOf([&] { Reader(stream, &handler, nullptr); }), c.code) << c.answer;
    EXPECT_EQ(handler.codes, std::vector<std::uint32_t>{3073});
  }
  MemoryStream stream(bytes);
  // A missing handler acts like one that answers 1.
  EXPECT_EQ(CodeOf([&] { Reader(stream, nullptr, nullptr); }), 0);
}

// Lends out buffers whose release callback adds to calls. The block carries a pointer to this
// object, so the counter must outlive each block it lends.
struct ReleaseCount {
  int calls = 0;
  OrvxF4VDataBuffer Lend(const void* data) {
    OrvxF4VDataBuffer block{};
    block.data = data;
    block.userData = this;
    // The lambda captures nothing, so it converts to a plain function pointer; the counter arrives
    // through the user argument.
    block.Release = [](void* user, const void*) { ++static_cast<ReleaseCount*>(user)->calls; };
    return block;
  }
};

OrvxF4VTrackInfo DataTrackInfo();

OrvxF4VDocInfo MovieInfo(std::uint32_t fragmented = 0) {
  OrvxF4VDocInfo doc{};
  doc.size = 48;
  doc.timescale = 1000;
  doc.fragmented = fragmented;
  return doc;
}

// A data track of the writer with its one description.
Track* AddDataTrack(Writer& writer, std::uint32_t reserve) {
  Track* track = writer.AddTrack(DataTrackInfo(), {16, 1, 1, 0}, reserve, nullptr);
  // The base record alone is enough for a "data" track: the writer reads a trailing record only
  // for video, sound and rtmp hint tracks.
  const OrvxF4VSampleDescInfo desc{16, 0, Code("amf0"), Code("data")};
  writer.AddSampleDescriptor(track, &desc, {});
  return track;
}

OrvxF4VTrackInfo DataTrackInfo() {
  OrvxF4VTrackInfo info{};
  info.size = 72;
  info.handlerType = Code("data");
  info.timescale = 1000;
  // Four bytes, so the terminating zero is copied along with the three letters.
  std::memcpy(info.language.code, "und", 4);
  return info;
}

// Walks one writer through refusals and successes in turn, then closes it and reads the file back.
// Each refusal before the close must leave the writer usable, because later steps depend on it.
TEST(SecondBuildWriter, RefusesWhatItMustAndReleasesBuffersAsDocumented) {
  MemoryStream out;
  // A zeroed document has timescale 0, which is refused before the stream is opened.
  EXPECT_EQ(CodeOf([&] { Writer(out, OrvxF4VDocInfo{}, nullptr); }), 10);

  Writer writer(out, MovieInfo(), nullptr);
  const OrvxF4VTrackEntriesInfo entries{16, 1, 0, 0};
  OrvxF4VTrackInfo zero = DataTrackInfo();
  zero.timescale = 0;
  EXPECT_EQ(CodeOf([&] { writer.AddTrack(zero, entries, 4, nullptr); }), 10);
  Track* track = writer.AddTrack(DataTrackInfo(), entries, 4, nullptr);

  ReleaseCount released;
  const std::uint8_t byte = 7;
  OrvxF4VSampleDescInfo wrong{16, 0, Code("amf0"), Code("soun")};
  // The descriptor says "soun" and the track "data", which gives 8.
  EXPECT_EQ(CodeOf([&] { writer.AddSampleDescriptor(track, &wrong, released.Lend(&byte)); }), 8);
  EXPECT_EQ(released.calls, 0) << "a refused descriptor leaves the buffer with the caller";
  OrvxF4VSampleDescInfo desc{16, 0, Code("amf0"), Code("data")};
  // The codec header length is 0, so the byte is not used, yet the callback still runs because the
  // descriptor was added.
  writer.AddSampleDescriptor(track, &desc, released.Lend(&byte));
  EXPECT_EQ(released.calls, 1);

  OrvxF4VSampleInfo empty{32, 0, 0, 1000, 0, Code("data"), 0};
  EXPECT_EQ(CodeOf([&] { writer.AddSample(track, released.Lend(&byte), empty); }), 11);
  // Unlike a refused descriptor, a refused sample does give its buffer back, which raises the
  // count from 1 to 2.
  EXPECT_EQ(released.calls, 2);
  OrvxF4VSampleInfo one{32, 1, 0, 1000, 0, Code("data"), 1};
  writer.AddSample(track, released.Lend(&byte), one);
  // Once a sample has been added, the set of tracks is fixed.
  EXPECT_EQ(CodeOf([&] { writer.AddTrack(DataTrackInfo(), entries, 4, nullptr); }), 1281);
  // One past the largest 32-bit value, 4294967295. The resulting 1288 is among the codes that keep
  // the writer usable, so the Close that follows still completes the file.
  one.decodingTime = 0x100000000;
  EXPECT_EQ(CodeOf([&] { writer.AddSample(track, released.Lend(&byte), one); }), 1288);
  writer.Close();
  writer.Close();
  one.decodingTime = 5;
  // After the close, adding a sample gives 20 while Flush gives 48; the two entries use different
  // codes for the same state.
  EXPECT_EQ(CodeOf([&] { writer.AddSample(track, released.Lend(&byte), one); }), 20);
  EXPECT_EQ(CodeOf([&] { writer.Flush(); }), 48);
  EXPECT_EQ(out.closes, 1);

  // What was written reads back.
  MemoryStream in(out.bytes);
  Reader reader(in, nullptr, nullptr);
  SampleIterator it = reader.GetSamples({0, 1}, kEndOfFile);
  ASSERT_TRUE(it.HasMoreEntries());
  // Only the one accepted sample is in the file; the refused ones left no trace.
  EXPECT_EQ(it.GetNextEntry().GetInfo().sampleSize, 1u);
  EXPECT_FALSE(it.HasMoreEntries());
}

// Steps from box to box by the size fields and collects the types, without looking inside any box.
std::vector<std::string> TopLevelTypes(const std::vector<std::uint8_t>& file) {
  std::vector<std::string> types;
  for (std::size_t at = 0; at + 8 <= file.size();) {
    std::uint64_t size =
        (std::uint64_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    // A 32-bit size of 1 means that the real size is in the eight bytes after the type; they are
    // gathered highest byte first.
    if (size == 1 && at + 16 <= file.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = size << 8 | file[at + 8 + i];
    }
    types.emplace_back(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    // No box is smaller than its own 8-byte header. A size of 0 would keep the loop in place for
    // ever, so the walk ends after recording that type.
    if (size < 8) break;
    at += size;
  }
  return types;
}

TEST(SecondBuildWriter, EachFlushEndsAFragmentAndCloseAddsTheIndex) {
  MemoryStream out;
  Writer writer(out, MovieInfo(1), nullptr);
  Track* track = AddDataTrack(writer, 0);
  writer.Flush();  // nothing added yet: no fragment
  const std::uint8_t byte = 7;
  OrvxF4VDataBuffer block{};
  block.data = &byte;
  for (std::uint64_t t : {0, 100, 200, 300}) {
    writer.AddSample(track, block, {32, 1, t, 1000, 0, Code("data"), 1});
    // True for 100 and 300, so the four samples form two fragments of two: 0 and 100, then 200 and
    // 300.
    if (t % 200 == 100) writer.Flush();
  }
  writer.Close();
  // Each fragment's media data comes ahead of its "moof". The early Flush added no boxes, and the
  // final "mfra" comes from Close.
  EXPECT_EQ(TopLevelTypes(out.bytes),
            (std::vector<std::string>{"moov", "mdat", "moof", "mdat", "moof", "mfra"}));
  // The fragments read back in order, each time where it was written.
  MemoryStream in(out.bytes);
  Reader reader(in, nullptr, nullptr);
  EXPECT_EQ(reader.GetDocInfo().fragmented, 1u);
  SampleIterator it = reader.GetSamples({0, 1}, kEndOfFile);
  std::vector<std::uint64_t> times;
  while (it.HasMoreEntries()) times.push_back(it.GetNextEntry().GetInfo().decodingTime);
  EXPECT_EQ(times, (std::vector<std::uint64_t>{0, 100, 200, 300}));
}

TEST(SecondBuildWriter, AShortWriteFailsTheWriter) {
  MemoryStream out;
  // Whichever step first writes past byte 100 raises the error, so construction, adding and
  // closing all run inside the lambda.
  out.write_limit = 100;
  const std::int32_t code = CodeOf([&] {
    Writer writer(out, MovieInfo(), nullptr);
    Track* track = AddDataTrack(writer, 400);
    const std::uint8_t byte = 7;
    OrvxF4VDataBuffer block{};
    block.data = &byte;
    writer.AddSample(track, block, {32, 1, 0, 1000, 0, Code("data"), 1});
    writer.Close();
  });
  EXPECT_EQ(code, 47);
}

// --- f4v2remux against ffmpeg --------------------------------------------------

std::string RunOk(const std::vector<std::string>& argv) {
  // The expectation does not stop the test: on failure the output so far is returned and the
  // caller goes on.
  const auto r = RunProgram(argv);
  EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  return r.out;
}

// Goes through a shell so that commands can use pipes and quoting. For a pipeline, the status
// checked is that of its last command.
std::string Sh(const std::string& command) {
  const auto r = RunProgram({"/bin/sh", "-c", command});
  EXPECT_EQ(r.status, 0) << command << ": " << r.err;
  return r.out;
}

// Per stream: every packet's dts, size and key flag, in file order.
std::map<std::string, std::vector<std::string>> Packets(const std::string& file) {
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream in(RunOk({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                              "packet=stream_index,dts,size,flags", "-of", "csv=p=0", file}));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // The stream index is the text before the first comma: a line "1,1024,371,K__" is filed under
    // "1", and the whole line is kept for comparison.
    out[line.substr(0, line.find(','))].push_back(line);
  }
  return out;
}

std::string FrameSums(const std::string& file) {
  // Header lines starting with # are removed, and the cut keeps stream, dts, size and hash.
  // Presentation time and duration are left out, so only decoding times and payloads are compared.
  return Sh("ffmpeg -nostdin -v error -i '" + file +
            "' -map 0:v -map 0:a -c copy -f framemd5 - | grep -v '^#' | cut -d, -f1,2,5,6");
}

class SecondBuildRemux : public testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running.
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  }
  std::string Path(const std::string& name) { return (m_dir / name).string(); }
  TempDir m_dir;
};

TEST_F(SecondBuildRemux, PlainAndFragmentedOutputsCarryEverySourcePacket) {
  // The reader ignores edit lists, so the plain sources are made without them and their times can
  // be compared directly. Together the three cover sample tables, movie fragments and a timescale
  // chosen by hand.
  const std::pair<const char*, const char*> sources[] = {
      {"plain.mp4", "-use_editlist 0"},
      {"fragmented.mp4", "-movflags frag_keyframe+empty_moov"},
      {"timescale90k.mp4", "-use_editlist 0 -video_track_timescale 90000"},
  };
  for (const auto& [name, options] : sources) {
    // At 25 frames a second, -g 25 puts at most a second between key frames, and -bf 0 rules out
    // B-frames, so decoding and display order agree.
    Sh("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=4 -f lavfi "
       "-i sine=frequency=440:duration=4 -c:v libx264 -preset ultrafast -g 25 -bf 0 -c:a aac "
       "-shortest " +
       std::string(options) + " '" + Path(name) + "'");
    const auto source = Packets(Path(name));
    ASSERT_EQ(source.size(), 2u) << name;
    // The empty mode runs the plain layout; the other adds the fragmented option with 700 as its
    // value.
    for (const char* mode : {"", "700"}) {
      SCOPED_TRACE(std::string(name) + " fragments " + mode);
      const std::string out = Path(std::string("out") + mode + name);
      std::vector<std::string> argv = {BuiltProgram("f4v2remux")};
      if (*mode != 0) argv.insert(argv.end(), {"--fragmented", mode});
      argv.insert(argv.end(), {Path(name), out});
      RunOk(argv);
      EXPECT_EQ(Packets(out), source);
      EXPECT_EQ(FrameSums(out), FrameSums(Path(name)));
      // Packet comparison does not decode anything, so the output is also played to the null
      // muxer. With only errors logged, an empty stderr means the decoders had no complaint.
      const auto decode =
          RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"});
      EXPECT_EQ(decode.status, 0);
      EXPECT_EQ(decode.err, "");
    }
  }
}

// The data track's samples sit one per fragment between audio and video:
// each fragment's last duration is only known when the next sample comes,
// and a wrong one would move every later sample for players that add up.
TEST_F(SecondBuildRemux, ADataTrackKeepsItsTimesAcrossFragments) {
  Sh("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=15:duration=6 -f lavfi -i "
     "sine=frequency=440:sample_rate=22050:duration=6 -c:v libx264 -preset ultrafast -g 30 -bf 0 "
     "-c:a aac -f flv '" +
     Path("base.flv") + "'");
  const char* source = std::getenv("MEETRIX_SOURCE");
  // The script below is found through this environment variable, so the test has to be run with it
  // set.
  ASSERT_NE(source, nullptr);
  Sh("/usr/bin/python3 '" + std::string(source) + "/recording/tests/make_recording.py' ticks '" +
     Path("base.flv") + "' '" + Path("ticks.flv") + "' --pacing-offset 5000");
  Sh("ffmpeg -nostdin -v error -y -i '" + Path("ticks.flv") +
     "' -map 0:v -map 0:a -c copy -use_editlist 0 '" + Path("media.mp4") + "'");
  const std::string ticks =
      Sh("ffprobe -v error -select_streams d -show_entries packet=dts_time "
         "-of csv=p=0 '" +
         Path("ticks.flv") + "'");
  // Guards the comparison below, which two empty listings would also satisfy.
  ASSERT_GT(std::count(ticks.begin(), ticks.end(), '\n'), 5);
  // Times are printed in seconds, so one expected listing serves both timescales. A millisecond is
  // exactly 90 ticks at 90000, so rescaling loses nothing.
  for (const char* timescale : {"1000", "90000"}) {
    SCOPED_TRACE(timescale);
    RunOk({BuiltProgram("f4v2remux"), "--fragmented", "700", "--ticks", Path("ticks.flv"),
           "--data-timescale", timescale, Path("media.mp4"), Path("out.mp4")});
    // Ours also carries onMetaData, which ffmpeg takes as the FLV's header.
    EXPECT_EQ(Sh("ffprobe -v error -select_streams d -show_entries packet=dts_time -of csv=p=0 '" +
                 Path("out.mp4") + "' | tail -n +2"),
              ticks);
  }
}

TEST_F(SecondBuildRemux, TruncatedInputsFailWithALibraryCode) {
  // The faststart flag puts the movie box ahead of the media data. Without it the box would be at
  // the end, and any cut would remove it instead of reaching the media data.
  Sh("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v "
     "libx264 -preset ultrafast -bf 0 -movflags faststart '" +
     Path("src.mp4") + "'");
  const auto bytes = meetrix::testing::ReadBytes(Path("src.mp4"));
  // Inside the movie box, then inside the media data.
  for (std::size_t keep : {std::size_t{40}, std::size_t{600}, bytes.size() - 2000}) {
    SCOPED_TRACE(keep);
    meetrix::testing::WriteBytes(Path("cut.mp4"), {bytes.begin(), bytes.begin() + keep});
    const auto r = RunProgram({BuiltProgram("f4v2remux"), Path("cut.mp4"), Path("out.mp4")});
    // The tool must end by itself with status 3, for a damaged movie box as well as for missing
    // sample bytes.
    EXPECT_EQ(r.status, 3) << r.err;
  }
}

}  // namespace
}  // namespace orvx::f4v
