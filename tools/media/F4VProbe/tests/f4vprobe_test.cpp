// F4VProbe on files made by ffmpeg at test time and on hand-built boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "meetrix/testing/testkit.h"

namespace {

using meetrix::testing::BuiltProgram;
using meetrix::testing::HaveTool;
using meetrix::testing::RunProgram;
using meetrix::testing::TempDir;

// Runs the built F4VProbe as a child process and compares its printed answer, exit status and
// error text with what each input file should give. The tests share one temporary folder, where a
// generated movie stays after its first use, so later tests reuse it and altered copies go under
// names of their own. The import check starts no probe: it reads the program's symbol table
// instead.
class F4VProbeTest : public testing::Test {
 protected:
  // Static, because googletest builds a new fixture object for each test while the generated
  // movies must outlast it.
  static void SetUpTestSuite() { dir = std::make_unique<TempDir>(); }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so even cases that need no movie are
    // skipped without ffmpeg.
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  }

  static std::string Path(const std::string& name) { return (*dir / name).string(); }

  // A movie made by ffmpeg the first time a test asks for it.
  static std::string Movie(const std::string& name) {
    const std::string video = "-f lavfi -i testsrc=size=640x360:rate=25:duration=1 ";
    const std::string audio = "-f lavfi -i sine=frequency=440:duration=1 ";
    const std::string h264 = "-c:v libx264 -preset ultrafast -bf 0 ";
    // The name picks the recipe and serves as the cache key; a name not listed makes at() throw.
    const std::map<std::string, std::string> recipes = {
        {"plain.mp4", video + audio + h264 + "-c:a aac -shortest"},
        {"sar.mp4", video + h264 + "-vf setsar=2/3"},
        {"sound.mp4", audio + "-c:a aac"},
        {"movie.f4v", video + audio + h264 + "-c:a aac -shortest -f f4v"},
        {"fragmented.mp4",
         video + audio + h264 + "-c:a aac -shortest -movflags frag_keyframe+empty_moov"},
        {"movie.flv", video + "-c:v flv1"},
    };
    const std::string path = Path(name);
    if (!std::filesystem::exists(path)) {
      const std::string cmd =
          "ffmpeg -nostdin -loglevel error -y " + recipes.at(name) + " '" + path + "'";
      // EXPECT rather than ASSERT: the fatal form returns without a value, which a function
      // returning a string cannot do.
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    return path;
  }

  static inline std::unique_ptr<TempDir> dir;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on file before a
  // program is started on it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The big-endian size counts its own 8 header bytes: Box("mdat", "abcd") starts with 00 00 00 0C.
// The type must be four characters for that to hold.
std::string Box(const std::string& type, const std::string& body) {
  const std::uint32_t size = static_cast<std::uint32_t>(8 + body.size());
  std::string out{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
  return out + type + body;
}

TEST_F(F4VProbeTest, ReportsTheFrameSizeOfMoviesAndZeroWithoutVideo) {
  struct Case {
    const char* file;
    const char* out;
  } cases[] = {
      {"plain.mp4", "content-F4v=true\ncontent.width=640\ncontent.height=360"},
      // The track header holds the display size: 640 x 2/3.
      {"sar.mp4", "content-F4v=true\ncontent.width=426.667\ncontent.height=360"},
      {"sound.mp4", "content-F4v=true\ncontent.width=0\ncontent.height=0"},
      {"movie.f4v", "content-F4v=true\ncontent.width=640\ncontent.height=360"},
      {"fragmented.mp4", "content-F4v=true\ncontent.width=640\ncontent.height=360"},
  };
  // In sound.mp4 no track has the video handler, so the sizes keep their initial 0 and the run
  // still succeeds.
  for (const Case& c : cases) {
    const auto r = RunProgram({BuiltProgram("F4VProbe"), Movie(c.file)});
    EXPECT_EQ(r.out, c.out) << c.file;
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
  }
}

TEST_F(F4VProbeTest, AnswersFalseForFilesThatAreNotF4V) {
  WriteFile(Path("text.txt"), "hello, this is not a movie\n");
  // Seven bytes, one less than a box header.
  WriteFile(Path("short.bin"), "1234567");
  // Called only to create the file; the loop builds the path again.
  Movie("movie.flv");
  for (const char* name : {"movie.flv", "text.txt", "short.bin", "missing.mp4"}) {
    const auto r = RunProgram({BuiltProgram("F4VProbe"), Path(name)});
    EXPECT_EQ(r.out, "content-F4v=false") << name;
    EXPECT_EQ(r.status, 0) << name;
  }
}

// An answer that never reaches the caller is a failure, named on standard
// error.
TEST_F(F4VProbeTest, UnwritableOutputFails) {
  // The shell takes the two arguments after the script as $0 and $1, and exec makes the program's
  // status the one seen here. Writes to /dev/full fail for lack of space.
  const auto r = RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full",
                             BuiltProgram("F4VProbe"), Movie("plain.mp4")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("F4VProbe: cannot write standard output"), std::string::npos) << r.err;
}

TEST_F(F4VProbeTest, ExitCodesCarryTheLibraryError) {
  // An ftyp and an mdat but no moov: the library's "no movie" code 6.
  const std::string ftyp = Box("ftyp", std::string("isom\0\0\0\0isom", 12));
  WriteFile(Path("nomoov.mp4"), ftyp + Box("mdat", "abcd"));
  auto r = RunProgram({BuiltProgram("F4VProbe"), Path("nomoov.mp4")});
  // The answer is printed before the outcome of measuring is looked at, so an error leaves "true"
  // without size lines.
  EXPECT_EQ(r.out, "content-F4v=true");
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("f4v error:6"), std::string::npos);

  // A movie without tracks breaks the movie box's rules: 14.
  WriteFile(Path("notracks.mp4"), ftyp + Box("moov", Box("mvhd", std::string(104, '\0'))));
  r = RunProgram({BuiltProgram("F4VProbe"), Path("notracks.mp4")});
  EXPECT_EQ(r.out, "content-F4v=true");
  EXPECT_EQ(r.status, 14) << r.err;

  // A code that does not fit an exit status exits 1 and is named: a media
  // header of an unsupported version (1029).
  auto movie = meetrix::testing::ReadBytes(Movie("plain.mp4"));
  const std::string type = "mdhd";
  const auto mdhd = std::search(movie.begin(), movie.end(), type.begin(), type.end());
  ASSERT_NE(mdhd, movie.end());
  // The search stops at the box type, so index 4 is the byte after it, the version.
  mdhd[4] = 2;
  meetrix::testing::WriteBytes(Path("mdhd2.mp4"), movie);
  r = RunProgram({BuiltProgram("F4VProbe"), Path("mdhd2.mp4")});
  EXPECT_EQ(r.out, "content-F4v=true");
  // The low byte of 1029 is 5, which would pass for a different library code.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("f4v error:1029"), std::string::npos) << r.err;
}

TEST_F(F4VProbeTest, WrongArgumentCountsExitMinusOne) {
  for (const auto& argv : {std::vector<std::string>{BuiltProgram("F4VProbe")},
                           std::vector<std::string>{BuiltProgram("F4VProbe"), "a", "b"}}) {
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.out, "Insufficient arguments");
    // The low byte of -1.
    EXPECT_EQ(r.status, 255);
  }
}

TEST_F(F4VProbeTest, ImportsOnlyTheFourteenReadCalls) {
  const std::string list = (*dir / "imports.txt").string();
  const std::string cmd = "nm -D --undefined-only '" + BuiltProgram("F4VProbe") +
                          "' | awk '{print $2}' | grep '^OrvxF4V' > '" + list + "'";
  // The pipeline's status is grep's, so finding no matching import also fails here.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(list);
  std::set<std::string> names;
  for (std::string line; std::getline(in, line);) names.insert(line);
  const std::set<std::string> expected = {
      "OrvxF4VDocIsF4V",
      "OrvxF4VDocOpenForRead",
      "OrvxF4VReaderGetDocInfo",
      "OrvxF4VReaderGetSamples",
      "OrvxF4VSampleIteratorHasMoreEntries",
      "OrvxF4VSampleIteratorGetNextEntry",
      "OrvxF4VSampleGetSampleDescriptor",
      "OrvxF4VSampleGetTrack",
      "OrvxF4VTrackGetInfo",
      "OrvxF4VCloseReader",
      "OrvxF4VReleaseSampleIterator",
      "OrvxF4VReleaseSample",
      "OrvxF4VReleaseSampleDescriptor",
      "OrvxF4VReleaseTrack",
  };
  // Comparing whole sets catches an added import as well as a lost one.
  EXPECT_EQ(names, expected);
}

}  // namespace
