// f4fremux on movies ffmpeg makes at test time: the F4F file it lays out
// decodes to the source's frames (ffmpeg framemd5, mediainfo), its afra and
// abst boxes pass an independent checker, and the servicer serves each
// fragment as the file's slice, walking the file or through the index.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "orvx/f4v/OrvxF4VApi.h"
#include "read/api_support.h"
#include "read/ffmpeg_movies.h"
#include "read/movie_builder.h"

namespace orvx::f4v::test {
namespace {

struct Remuxed {
  std::string source, output, index;
  meetrix::testing::ProgramResult run;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> fragments;  // offset, length
};

class F4FRemux : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { dir = std::make_unique<TempDir>(); }
  static void TearDownTestSuite() {
    remuxed.clear();
    dir.reset();
  }

  // Each test runs in a process of its own: only its movie is made.
  const Remuxed& Get() {
    if (!HaveTool("ffmpeg") || !HaveTool("mediainfo")) {
      ADD_FAILURE() << "ffmpeg and mediainfo are needed";
    }
    const std::string name = GetParam();
    if (remuxed.count(name) == 0) remuxed[name] = Make(name);
    const Remuxed& r = remuxed[name];
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    return r;
  }

  static Remuxed Make(const std::string& name) {
    const std::string common =
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=7 "
        "-f lavfi -i sine=frequency=440:duration=7 -c:v libx264 -preset ultrafast "
        "-c:a aac -shortest -use_editlist 0 ";
    const std::map<std::string, std::string> extra = {
        {"plain", "-bf 0 -g 25"}, {"bframes", "-bf 2 -g 50"}, {"video_only", "-bf 0 -g 25 -an"}};
    Remuxed r;
    r.source = (*dir / (name + ".mp4")).string();
    r.output = (*dir / (name + ".f4f")).string();
    r.index = (*dir / (name + ".afra")).string();
    const std::string cmd = "ffmpeg -v error -y " + common + extra.at(name) + " " + r.source;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    r.run = RunProgram({BuiltProgram("f4fremux"), "--index", r.index, r.source, r.output});
    std::stringstream lines(r.run.out);
    for (std::string line; std::getline(lines, line);) {
      unsigned long long at = 0;
      unsigned length = 0;
      unsigned number = 0;
      if (std::sscanf(line.c_str(), "fragment %u at %llu length %u", &number, &at, &length) == 3) {
        r.fragments.emplace_back(at, length);
      }
    }
    return r;
  }

  static std::unique_ptr<TempDir> dir;
  static std::map<std::string, Remuxed> remuxed;
};
std::unique_ptr<TempDir> F4FRemux::dir;
std::map<std::string, Remuxed> F4FRemux::remuxed;

// Per stream, "size|hash|" of each frame ffmpeg decodes, in order.
Streams Frames(const std::string& file, bool f4f) {
  const auto run = RunProgram({Tool("ffmpeg"), "-v", "error", "-i", file, "-map", "0:v", "-map",
                               "0:a?", "-c", "copy", "-f", "framemd5", "-"});
  EXPECT_EQ(run.status, 0) << file << ": " << run.err;
  (void)f4f;
  return ByStream(run.out, ',', {4, 5});
}

std::string MediaInfo(const std::string& file, const char* inform) {
  const auto run = RunProgram({Tool("mediainfo"), std::string("--Inform=") + inform, file});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string out = run.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_P(F4FRemux, FramesMatchTheSource) {
  const Remuxed& r = Get();
  const Streams source = Frames(r.source, false);
  const Streams written = Frames(r.output, true);
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(written, source);
}

TEST_P(F4FRemux, MediainfoCountsTheSameFrames) {
  const Remuxed& r = Get();
  for (const char* inform : {"Video;%FrameCount%", "Audio;%FrameCount%"}) {
    EXPECT_EQ(MediaInfo(r.output, inform), MediaInfo(r.source, inform)) << inform;
  }
  EXPECT_NE(MediaInfo(r.output, "Video;%FrameCount%"), "");
}

TEST_P(F4FRemux, AfraAndAbstPassTheChecker) {
  const Remuxed& r = Get();
  const std::string checker =
      std::string(std::getenv("MEETRIX_SOURCE")) + "/f4v/tests/f4f/check_f4f.py";
  const auto run = RunProgram({Tool("python3"), checker, r.output});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(" 0 failed"), std::string::npos) << run.out;
  // 7 s in fragments of about 2 s.
  EXPECT_GE(r.fragments.size(), 3u);
  EXPECT_LE(r.fragments.size(), 4u);
  // The tool's own checks: the movie buffer sized once and never overrun,
  // every lent block released once.
  EXPECT_NE(r.run.out.find("SetMoovSize 1 call"), std::string::npos) << r.run.out;
  unsigned long long lent = 0, released = 1;
  const auto at = r.run.out.find("blocks lent");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(
      std::sscanf(r.run.out.c_str() + at, "blocks lent %llu, released %llu", &lent, &released), 2);
  EXPECT_EQ(lent, released);
  EXPECT_GT(lent, 100u);
}

TEST_P(F4FRemux, ServicerServesEachFragmentAsTheFileSlice) {
  const Remuxed& r = Get();
  const auto file = meetrix::testing::ReadBytes(r.output);
  ASSERT_FALSE(r.fragments.empty());
  for (bool with_index : {false, true}) {
    MemoryFile fragments(file);
    MemoryFile index(meetrix::testing::ReadBytes(r.index));
    OrvxF4VIStreamCallBacks fragments_record = fragments.Record();
    OrvxF4VIStreamCallBacks index_record = index.Record();
    OrvxF4VAllocatorCallBacks heap = Heap();
    OrvxF4FQueryServicer* servicer = nullptr;
    ASSERT_EQ(OrvxF4FQueryServicerCreate(&fragments_record, with_index ? &index_record : nullptr,
                                         &heap, &servicer),
              kOrvxF4VOk);
    for (std::uint32_t f = 1; f <= r.fragments.size(); ++f) {
      std::uint32_t length = 0;
      void* buffer = nullptr;
      ASSERT_EQ(OrvxF4FQueryServicerGetFragment(servicer, f, 1, &length, &buffer), kOrvxF4VOk);
      const auto [offset, expected] = r.fragments[f - 1];
      ASSERT_EQ(length, expected);
      const auto* p = static_cast<const std::uint8_t*>(buffer);
      EXPECT_TRUE(std::equal(p, p + length, file.begin() + static_cast<std::ptrdiff_t>(offset)))
          << "fragment " << f << (with_index ? " through the index" : " walking");
      std::free(buffer);
    }
    std::uint32_t length = 0;
    void* buffer = nullptr;
    EXPECT_EQ(
        OrvxF4FQueryServicerGetFragment(
            servicer, static_cast<std::uint32_t>(r.fragments.size() + 1), 1, &length, &buffer),
        kOrvxF4VErrBadFragmentRequest);
    OrvxF4FCloseQueryServicer(servicer);
  }
}

INSTANTIATE_TEST_SUITE_P(Movies, F4FRemux, testing::Values("plain", "bframes", "video_only"));

TEST(F4FRemuxTool, BadInputsExitWithTheirCode) {
  TempDir dir;
  const std::string tool = BuiltProgram("f4fremux");
  EXPECT_EQ(RunProgram({tool}).status, 1);
  EXPECT_EQ(RunProgram({tool, "--fragment-ms", "0", "a", "b"}).status, 1);
  EXPECT_EQ(RunProgram({tool, (dir / "missing.mp4").string(), (dir / "out.f4f").string()}).status,
            2);
  meetrix::testing::WriteBytes(dir / "junk.mp4", meetrix::testing::Bytes(100, 0x41));
  const auto junk = RunProgram({tool, (dir / "junk.mp4").string(), (dir / "out.f4f").string()});
  EXPECT_EQ(junk.status, 3) << junk.err;
  EXPECT_NE(junk.err.find("f4v error:"), std::string::npos) << junk.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.f4f"));
}

// Sources whose tables point past their end and an index that cannot be
// written: the run fails and leaves no output that looks finished. An
// output that is not a file of its own (a FIFO here) stays where it was.
TEST(F4FRemuxTool, FailuresLeaveNoFinishedLookingOutput) {
  TempDir dir;
  const std::string tool = BuiltProgram("f4fremux");
  const FourSampleMovies movies = MakeFourSampleMovies();
  meetrix::testing::WriteBytes(dir / "movie.mp4", movies.plain);
  meetrix::testing::WriteBytes(dir / "huge.mp4", movies.huge);
  meetrix::testing::WriteBytes(dir / "moved.mp4", movies.moved);
  meetrix::testing::WriteBytes(dir / "empty.mp4", BuildMovie({TrackSpec()}, 1000, 400));
  const std::string out = (dir / "out.f4f").string();
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader, so that opening the FIFO to write does not wait.
  const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(drain, 0);
  const std::string unwritable = dir.path().string();  // a folder where the index file goes
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"a sample larger than the file", {(dir / "huge.mp4").string(), out}, "past the end"},
      {"a chunk near the end", {(dir / "moved.mp4").string(), out}, "past the end"},
      {"a track without samples", {(dir / "empty.mp4").string(), out}, "no samples to write"},
      {"an unwritable index", {"--index", unwritable, (dir / "movie.mp4").string(), out}, ""},
      {"an unwritable index beside a FIFO",
       {"--index", unwritable, (dir / "movie.mp4").string(), fifo},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0) << "the FIFO was removed";
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  ::close(drain);
  // The same movie with a writable index is fine.
  const auto r = RunProgram(
      {tool, "--index", (dir / "index.afra").string(), (dir / "movie.mp4").string(), out});
  EXPECT_EQ(r.status, 0) << r.err;
}

// The source named again as an output, or one output named twice, is
// refused before anything is written; a layout that cannot be printed is a
// failure too.
TEST(F4FRemuxTool, OutputsNeverCostTheSource) {
  TempDir dir;
  const std::string tool = BuiltProgram("f4fremux");
  const meetrix::testing::Bytes source = MakeFourSampleMovies().plain;
  const std::string in = (dir / "in.mp4").string();
  meetrix::testing::WriteBytes(in, source);
  const std::string out = (dir / "o.f4f").string();
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* message;
  } cases[] = {
      {"the source as output", {tool, in, in}, "it is the input"},
      {"the output as index", {tool, "--index", out, in, out}, "it is also the output"},
      {"the source as index", {tool, "--index", in, in, out}, "it is the input"},
      {"a full standard output",
       {"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" > /dev/full", tool, in, out},
       "cannot write standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    const auto r = RunProgram(c.argv);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(meetrix::testing::ReadBytes(in), source);
  }
}

// An index that lists no such fragment gets nothing written for it and an
// error, not an empty success (nor, asked for all, endless asking).
TEST(F4FServeTool, FragmentsMissingFromTheIndexAreAnError) {
  TempDir dir;
  meetrix::testing::WriteBytes(dir / "movie.mp4", MakeFourSampleMovies().plain);
  const std::string f4f = (dir / "movie.f4f").string();
  const std::string index = (dir / "movie.afra").string();
  const auto made =
      RunProgram({BuiltProgram("f4fremux"), "--index", index, (dir / "movie.mp4").string(), f4f});
  ASSERT_EQ(made.status, 0) << made.err;
  Bytes empty;  // no local and no global entries
  empty.U32(21).Type("afra").U32(0).U8(0).U32(1000).U32(0);
  meetrix::testing::WriteBytes(dir / "empty.afra", empty.data());
  Bytes other_segment;  // one global entry, fragment 1 of segment 2
  other_segment.U32(21 + 4 + 20).Type("afra").U32(0).U8(0x20).U32(1000).U32(0).U32(1);
  other_segment.U64(0).U16(2).U16(1).U32(0).U32(0);
  meetrix::testing::WriteBytes(dir / "other.afra", other_segment.data());
  const std::string serve = BuiltProgram("f4fserve");
  struct Case {
    const char* index;
    std::vector<std::string> range;
  } cases[] = {{"empty.afra", {"1", "2"}}, {"empty.afra", {}}, {"other.afra", {"1", "1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + (c.range.empty() ? " all" : ""));
    std::vector<std::string> argv = {serve, "--index", (dir / c.index).string(), f4f};
    argv.insert(argv.end(), c.range.begin(), c.range.end());
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("fragment 1 is not in the index"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // Through the index f4fremux wrote, fragment 1 is served; fragment 99 is
  // past its global entries.
  const auto served = RunProgram({serve, "--index", index, f4f, "1", "1"});
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_FALSE(served.out.empty());
  const auto past = RunProgram({serve, "--index", index, f4f, "99", "99"});
  EXPECT_EQ(past.status, 3) << past.err;
  EXPECT_EQ(past.err, "f4fserve: fragment 99 is not in the index\n");

  // An empty range serves nothing and says so; a full standard output fails.
  const auto empty_range = RunProgram({serve, f4f, "3", "1"});
  EXPECT_EQ(empty_range.status, 1) << empty_range.err;
  EXPECT_NE(empty_range.err.find("nothing to serve"), std::string::npos) << empty_range.err;
  const auto full = RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", serve, f4f});
  EXPECT_EQ(full.status, 2) << full.err;
  EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
}

}  // namespace
}  // namespace orvx::f4v::test
