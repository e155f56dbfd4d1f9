// Files read with the library and written again, plain, fragmented and
// through a movie buffer, checked against their sources with ffmpeg,
// ffprobe and mediainfo on movies ffmpeg makes at test time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/testing/testkit.h"
#include "read/movie_builder.h"

namespace orvx::f4v::test {
namespace {

using meetrix::testing::BuiltProgram;
using meetrix::testing::HaveTool;
using meetrix::testing::RunProgram;
using meetrix::testing::TempDir;

// Drops blank lines and the # header lines that framemd5 prints before its rows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty() && l[0] != '#') lines.push_back(l);
  return lines;
}

// Splits at commas and strips the padding before each column, so that rows can be compared as
// text. A column of blanks becomes an empty string.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, ',');) {
    const auto b = f.find_first_not_of(' ');
    fields.push_back(b == std::string::npos ? "" : f.substr(b));
  }
  return fields;
}

struct Movie {
  const char* name;
  const char* options;
  bool reordered;  // B-frames: an edit list written for them moves ffmpeg's timestamps
};

const Movie kMovies[] = {
    {"plain.mp4", "-bf 0 -use_editlist 0", false},
    {"movie.f4v", "-bf 0 -use_editlist 0 -f f4v", false},
    {"fragmented.mp4", "-bf 0 -movflags frag_keyframe+empty_moov", false},
    {"bframes.mp4", "-bf 2 -use_editlist 0", true},
};

// The source movies are made once and shared by the tests of this fixture, which must therefore
// leave them unchanged.
class Remux : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    // Suite setup runs before SetUp can skip a test, so it has to check for the tools itself.
    if (!Tools()) return;
    for (const Movie& m : kMovies) {
      // Seven seconds at 25 frames with a key frame every 25 gives a key frame each second, places
      // where a fragment can begin.
      const std::string cmd =
          "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=7 "
          "-f lavfi -i sine=frequency=440:duration=7 -c:v libx264 -preset ultrafast -g 25 "
          "-c:a aac -shortest " +
          std::string(m.options) + " '" + (*dir / m.name).string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
  }
  static void TearDownTestSuite() { dir.reset(); }
  static bool Tools() { return HaveTool("ffmpeg") && HaveTool("ffprobe") && HaveTool("mediainfo"); }
  void SetUp() override {
    if (!Tools()) GTEST_SKIP() << "ffmpeg, ffprobe or mediainfo is not installed";
  }

  static std::string Path(const std::string& name) { return (*dir / name).string(); }
  static std::string Run(const std::vector<std::string>& argv) {
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r.out;
  }
  // framemd5 rows per stream: the chosen columns joined.
  static std::map<std::string, std::vector<std::string>> Frames(const std::string& file,
                                                                std::vector<int> columns) {
    // Keyed by stream index, with rows in file order. Copying instead of decoding makes the size
    // and hash those of the stored packets, so equal rows mean equal bytes.
    std::map<std::string, std::vector<std::string>> out;
    const std::string text = Run({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-i", file,
                                  "-map", "0", "-c", "copy", "-f", "framemd5", "-"});
    for (const std::string& line : Lines(text)) {
      const auto f = Fields(line);
      std::string row;
      for (int c : columns) row += f.at(static_cast<std::size_t>(c)) + "|";
      out[f[0]].push_back(row);
    }
    return out;
  }
  // Joins the video and audio frame counts into one string, a second opinion from a tool that
  // shares no code with ffmpeg's reader.
  static std::string MediainfoCounts(const std::string& file) {
    return Run({"/usr/bin/mediainfo", "--Inform=Video;%FrameCount%", file}) + "/" +
           Run({"/usr/bin/mediainfo", "--Inform=Audio;%FrameCount%", file});
  }

  static inline std::unique_ptr<TempDir> dir;
};

TEST_F(Remux, OutputsCarryTheSourcesFramesByteForByte) {
  const std::vector<std::vector<std::string>> modes = {
      {}, {"--fragmented", "2"}, {"--fragmented", "2", "--moov-buffer"}};
  for (const Movie& m : kMovies) {
    // framemd5: stream, dts, pts, duration, size, md5.
    const auto source_bytes = Frames(Path(m.name), {4, 5});
    const auto source_times = Frames(Path(m.name), {1, 2});
    // Requires both the video and the audio stream; otherwise two empty results could compare
    // equal.
    ASSERT_EQ(source_bytes.size(), 2u) << m.name;
    const std::string source_counts = MediainfoCounts(Path(m.name));
    for (const auto& mode : modes) {
      const std::string label = std::string(m.name) + (mode.empty() ? " plain" : " " + mode.back());
      SCOPED_TRACE(label);
      // The address difference gives the index of the mode, which works only because the loop
      // takes it by reference. With the source name it keeps the outputs apart.
      const std::string out =
          Path("out-" + std::to_string(&mode - modes.data()) + "-" + m.name + ".mp4");
      std::vector<std::string> argv = {BuiltProgram("f4vremux")};
      argv.insert(argv.end(), mode.begin(), mode.end());
      argv.push_back(Path(m.name));
      argv.push_back(out);
      const auto r = RunProgram(argv);
      ASSERT_EQ(r.status, 0) << r.err;
      // Every lent buffer came back exactly once.
      const auto at = r.err.find("releases ");
      ASSERT_NE(at, std::string::npos) << r.err;
      // Skips the 9 characters of "releases " and reads a text such as "5 of 5".
      std::istringstream counts(r.err.substr(at + 9));
      std::uint64_t released = 0, lent = 0;
      std::string of;
      counts >> released >> of >> lent;
      // Without this, 0 of 0 would pass as a complete return of buffers.
      EXPECT_GT(lent, 0u);
      EXPECT_EQ(released, lent);
      // Only the mode with --moov-buffer has three arguments, and it must ask for the size exactly
      // once.
      if (mode.size() == 3) {
        EXPECT_NE(r.err.find("size calls 1"), std::string::npos) << r.err;
      }

      EXPECT_EQ(Frames(out, {4, 5}), source_bytes);
      // Timestamps are left out for the B-frame source; its bytes and counts are still compared.
      if (!m.reordered) {
        EXPECT_EQ(Frames(out, {1, 2}), source_times);
      }
      EXPECT_EQ(MediainfoCounts(out), source_counts);
      const std::string streams =
          Run({"/usr/bin/ffprobe", "-v", "error", "-count_packets", "-show_entries",
               "stream=codec_name,nb_read_packets", "-of", "csv=p=0", out});
      // Codec names and packet counts are compared with the source's, each taken by reading the
      // file through.
      EXPECT_EQ(streams,
                Run({"/usr/bin/ffprobe", "-v", "error", "-count_packets", "-show_entries",
                     "stream=codec_name,nb_read_packets", "-of", "csv=p=0", Path(m.name)}));
    }
  }
}

TEST_F(Remux, BadInputEndsWithItsExitCodeAndNoOutputLooksFinished) {
  // A source cut inside its movie box.
  std::ifstream in(Path("plain.mp4"), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Makes sure that taking 3000 bytes off the end below leaves a file.
  ASSERT_GT(bytes.size(), 4096u);
  // The temporary stream closes at the end of the statement, so the cut file is complete on disk
  // before the program opens it.
  std::ofstream(Path("cut.mp4"), std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 3000));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // 2 covers wrong arguments and files that cannot be opened; 3 is a source the library itself
    // rejects, which also prints its error and leaves no output.
    int status;
  } cases[] = {
      {"no arguments", {}, 2},
      {"a bad fragment length", {"--fragmented", "zero", Path("plain.mp4"), Path("x.mp4")}, 2},
      {"a missing source", {Path("none.mp4"), Path("x.mp4")}, 2},
      {"an unwritable output", {Path("plain.mp4"), Path("no/such/dir/x.mp4")}, 2},
      {"a cut source", {Path("cut.mp4"), Path("cut-out.mp4")}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {BuiltProgram("f4vremux")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 3) {
      EXPECT_NE(r.err.find("f4v error:"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(Path("cut-out.mp4")));
    }
  }
}

// The source named again as the output, by any path, is refused and keeps
// its bytes; a full disk fails as an output failure and leaves nothing; a
// dangling link as the output stays a link to the finished file.
TEST_F(Remux, OutputsNeverCostTheSource) {
  // A directory of its own, so that the scan at the end sees only what these runs left behind.
  TempDir work;
  const std::string in = (work / "in.mp4").string();
  std::filesystem::copy_file(Path("plain.mp4"), in);
  std::filesystem::create_directory(work / "d");
  // Both link targets are relative and resolve inside this directory. The second names a file that
  // does not exist yet.
  std::filesystem::create_symlink("in.mp4", work / "l.f4v");
  std::filesystem::create_symlink("fresh.f4v", work / "dangling.f4v");
  const auto before = std::filesystem::file_size(in);
  const std::string program = BuiltProgram("f4vremux");
  struct Case {
    const char* name;
    // For the full disk the shell limits the file size and ignores XFSZ. The ignored signal
    // survives exec, so the write past the limit returns an error instead of killing the program.
    std::vector<std::string> argv;
    int status;
    const char* message;
  } cases[] = {
      {"itself", {program, in, in}, 2, "it is the input"},
      {"through a folder",
       {program, in, (work / "d" / ".." / "in.mp4").string()},
       2,
       "it is the input"},
      {"through a link", {program, in, (work / "l.f4v").string()}, 2, "it is the input"},
      {"a full disk",
       {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$1\" \"$2\"", program, in,
        (work / "full.f4v").string()},
       2,
       "cannot write"},
      {"a dangling link", {program, in, (work / "dangling.f4v").string()}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RunProgram(c.argv);
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty message is found at position 0, so the row that succeeds passes this check whatever
    // is printed.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::file_size(in), before);
  }
  EXPECT_FALSE(std::filesystem::exists(work / "full.f4v"));
  // The output went through the link: the link is still there, and the file it names now exists
  // with content.
  EXPECT_TRUE(std::filesystem::is_symlink(work / "dangling.f4v"));
  EXPECT_GT(std::filesystem::file_size(work / "fresh.f4v"), 0u);
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
    // A result of 0 would mean that the name begins with .mx-, so no file of that kind may stay
    // after success or failure.
    EXPECT_NE(entry.path().filename().string().rfind(".mx-", 0), 0u) << entry.path();
  }
}

// Movies built in the test whose tables point past their own end: the run
// fails naming that, removes the output it began, and leaves an output that
// is not a file of its own (a FIFO here) where it was.
TEST(RemuxHostileSource, SamplesPastTheEndFailAndLeaveNoOutput) {
  // Uses no fixture, because the movies are built in memory and need no installed tool.
  TempDir dir;
  const FourSampleMovies movies = MakeFourSampleMovies();
  meetrix::testing::WriteBytes(dir / "huge.mp4", movies.huge);
  meetrix::testing::WriteBytes(dir / "moved.mp4", movies.moved);
  // The runs share one output path, so each must remove its file for the check after it to hold.
  const std::string out = (dir / "out.mp4").string();
  struct Case {
    const char* source;
    std::vector<std::string> options;
  } cases[] = {
      {"huge.mp4", {}},
      {"moved.mp4", {}},
      {"moved.mp4", {"--fragmented", "0.1"}},
      {"moved.mp4", {"--fragmented", "0.1", "--moov-buffer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + (c.options.empty() ? "" : c.options.back()));
    std::vector<std::string> argv = {BuiltProgram("f4vremux")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {(dir / c.source).string(), out});
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("a sample reaches past the end of the file"), std::string::npos) << r.err;
    // The failure shows up while samples are copied, when the output may already have been
    // started, so it must be gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(out));
  }

  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader, so that opening the FIFO to write does not wait.
  const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(drain, 0);
  const auto r = RunProgram({BuiltProgram("f4vremux"), (dir / "moved.mp4").string(), fifo});
  ::close(drain);
  // Any failure will do here; the point is what happens to the FIFO.
  EXPECT_NE(r.status, 0) << r.err;
  struct stat st {};
  // lstat looks at the name itself, so a FIFO removed or replaced by a regular file or a link
  // would be noticed.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0) << "the FIFO was removed";
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace orvx::f4v::test
