// quorvelapp -b in a folder whose "test" files are made here: pages by
// mutool, the sound by ffmpeg, the code block by haxe at build time. The
// movie is read by swf-parser, its sound compared with what ffprobe says of
// the MP3, and the movie played in Ruffle inside headless Chromium.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The test pages: (file, mutool create text).
const std::pair<const char*, const char*> kPages[] = {
    {"atom", "%%MediaBox 0 0 50 50\n1 0 0 rg 25 25 m 45 25 l 25 45 l f\n"},
    {"static", "%%MediaBox 0 0 50 50\n0 0.6 0 rg 5 5 40 40 re f\n"},
    {"text", "%%MediaBox 0 0 50 50\n%%Font F1 Helvetica\nBT /F1 20 Tf 5 18 Td (Tx) Tj ET\n"},
    {"spintext",
     "%%MediaBox 0 0 50 50\n%%Font F1 Helvetica\nBT /F1 14 Tf 0.7 0.7 -0.7 0.7 15 10 Tm (spin) Tj "
     "ET\n"},
    {"here",
     "%%MediaBox 0 0 200 50\n%%Font F1 Helvetica\nBT /F1 24 Tf 10 15 Td (click here) Tj ET\n"},
    {"button", "%%MediaBox 0 0 50 50\n0 0 1 rg 0 0 50 50 re f\n"},
    {"buttonclick", "%%MediaBox 0 0 50 50\n1 0 0 rg 0 0 50 50 re f\n"},
    {"buttonhover", "%%MediaBox 0 0 50 50\n0 1 0 rg 0 0 50 50 re f\n"},
};

class TestMovieProgram : public ::testing::Test {
 protected:
  // The test files and one run of "-b" over them, shared by the tests.
  static void SetUpTestSuite() {
    s_dir = new TempDir;
    const std::string test = s_dir->path().string() + "/test";
    ::mkdir(test.c_str(), 0755);
    for (const auto& [name, content] : kPages) {
      const std::string page = s_dir->path().string() + "/" + name + ".txt";
      std::ofstream(page) << content;
      if (RunCommand("mutool create -o '" + test + "/" + name + ".pdf' '" + page + "'") != 0) {
        s_skip = "mutool cannot make the test pages";
        return;
      }
    }
    // One second of a tone, 22.05 kHz mono, with an ID3 tag in front.
    if (RunCommand("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -ar 22050 -ac 1 "
                   "-c:a libmp3lame -b:a 64k -metadata title=probe -id3v2_version 3 '" +
                   test + "/p.mp3'") != 0) {
      s_skip = "ffmpeg cannot encode MP3 (libmp3lame)";
      return;
    }
    fs::copy_file(Env("QUORVEL_TEST_ABC"), test + "/abc.abc");
    s_status = RunCommand("cd '" + s_dir->path().string() + "' && '" + Env("MEETRIX_BIN") +
                          "/quorvelapp' -b 2>'" + s_dir->path().string() + "/stderr'");
    s_movie = test + "/result.swf";
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override {
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
    ASSERT_EQ(s_status, 0) << ReadFile(s_dir->path().string() + "/stderr");
  }

  static std::string Modules() {
    return Env("SWFCHECK_DIR").empty() ? "/tmp/meetrix-swfcheck" : Env("SWFCHECK_DIR");
  }

  static inline TempDir* s_dir = nullptr;
  static inline std::string s_skip;
  static inline std::string s_movie;
  static inline int s_status = -1;
};

TEST_F(TestMovieProgram, TheMovieHoldsItsClipsButtonSoundAndCode) {
  const int npm = RunCommand("bash '" + Env("MEETRIX_SOURCE") + "/scripts/swfcheck/install.sh' '" +
                             Modules() + "' >/dev/null 2>&1");
  if (npm == 77) GTEST_SKIP() << "swf-parser cannot be installed (npm registry unreachable)";
  ASSERT_EQ(npm, 0);
  std::string summary;
  ASSERT_EQ(RunCommand("SWFCHECK_MODULES='" + Modules() + "/node_modules' node '" +
                           Env("MEETRIX_SOURCE") + "/scripts/swfcheck/parse.mjs' --summary '" +
                           s_movie + "'",
                       &summary),
            0);
  EXPECT_EQ(summary.find("problem"), std::string::npos) << summary;
  // Uncompressed, 400 x 500, 30 frames a second, two main frames.
  EXPECT_EQ(summary.rfind("header FWS 9 0 8000 0 10000 30 2", 0), 0u) << summary;

  // Each sprite's frames: the holder has its first frame and sixty more.
  std::vector<int> spriteFrames;
  std::istringstream lines(summary);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("tag 0 DefineSprite", 0) == 0) spriteFrames.push_back(0);
    if (line == "tag 1 ShowFrame" && !spriteFrames.empty()) ++spriteFrames.back();
  }
  // Eight pages, the holder and none else.
  ASSERT_EQ(spriteFrames.size(), 9u) << summary;
  EXPECT_EQ(std::count(spriteFrames.begin(), spriteFrames.end(), 61), 1) << summary;
  EXPECT_EQ(std::count(spriteFrames.begin(), spriteFrames.end(), 1), 8) << summary;

  for (const char* expected :
       {"tag 0 DefineButton", "tag 0 StartSound", "tag 0 DoAbc", "symbol 0 test.as$1",
        "depth=6 name=test.as$1:tester", "tag 0 DefineSound id="}) {
    EXPECT_NE(summary.find(expected), std::string::npos) << expected << "\n" << summary;
  }

  // The sound as ffprobe hears the MP3: its rate, and its length within the
  // frames an encoder adds at the ends.
  std::string probe;
  ASSERT_EQ(RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                       "stream=codec_name,sample_rate,channels,duration -of "
                       "default=noprint_wrappers=1 '" +
                           s_dir->path().string() + "/test/p.mp3'",
                       &probe),
            0);
  EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=22050"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
  std::smatch duration, sound;
  ASSERT_TRUE(std::regex_search(probe, duration, std::regex("duration=([0-9.]+)"))) << probe;
  ASSERT_TRUE(std::regex_search(summary, sound,
                                std::regex("DefineSound id=[0-9]+ format=([0-9]+) rate=([0-9]+) "
                                           "samples=([0-9]+)")))
      << summary;
  // swf-parser names the rates 5500, 11000, 22000 and 44000.
  EXPECT_EQ(sound[2].str(), "22000");
  const long heard = std::lround(std::stod(duration[1].str()) * 22050);
  const long declared = std::stol(sound[3].str());
  EXPECT_GE(declared, heard);
  EXPECT_LE(declared, heard + 4 * 576);
}

TEST_F(TestMovieProgram, TheMoviePlaysAndItsButtonAnswersThePointer) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  const fs::path npm = fs::path(Env("MEETRIX_BIN")) / ".." / "npm" / "ruffle";
  fs::create_directories(npm);
  // ctest starts tests side by side: one installs, the others wait.
  if (RunCommand(
          "cd '" + npm.string() + "' && flock install.lock sh -c 'test -e " +
          "node_modules/@ruffle-rs/ruffle/ruffle.js && test -e node_modules/playwright-core" +
          " || npm install --no-audit --no-fund --silent --no-package-lock " +
          "@ruffle-rs/ruffle@0.6.0 playwright-core@1.64.1' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "npm could not install Ruffle";
  }
  const std::string jobs = s_dir->path().string() + "/jobs.json";
  // The button's states are centred on (200, 200); the pointer rests on
  // it after the press, so it shows its over state.
  std::ofstream(jobs) << "[{\"movie\":\"" << s_movie
                      << "\",\"width\":400,\"height\":500,\"clicks\":[[200,200]],"
                         "\"points\":[[200,200]],\"files\":[],\"opens\":false}]";
  std::string out;
  ASSERT_EQ(
      RunCommand("NODE_PATH='" + (npm / "node_modules").string() + "' node '" +
                     Env("MEETRIX_SOURCE") + "/transcoder/codeblocks/tests/ruffle_probe.cjs' '" +
                     (npm / "node_modules/@ruffle-rs/ruffle").string() + "' '" + jobs + "'",
                 &out),
      0)
      << out;
  EXPECT_NE(out.find("\"errors\":[]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"pixels\":[[0,255,0]]"), std::string::npos) << out;
}

TEST(TestMovieFolder, WithoutTheTestFilesTheRunFailsAndWritesNothing) {
  TempDir dir;
  std::string err;
  EXPECT_EQ(RunCommand("cd '" + dir.path().string() + "' && '" + Env("MEETRIX_BIN") +
                           "/quorvelapp' -b 2>&1",
                       &err),
            1);
  EXPECT_NE(err.find("test/"), std::string::npos) << err;
  EXPECT_TRUE(testing::ListDir(dir.path().string()).empty());
}

}  // namespace
}  // namespace quorvel
