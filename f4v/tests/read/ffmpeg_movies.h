/*
 * Builds a few short H.264 and AAC movies with ffmpeg and gives tests the means to run programs on
 * them and compare their text. The fixture makes the movies once in a shared temporary directory;
 * a test then names one with Path, runs a program with Run and cuts the output into rows with
 * Lines, Split and ByStream. Without ffmpeg and ffprobe nothing is made and the tests are skipped.
 */
#pragma once
// Movies ffmpeg makes once per test suite (no B-frames, no edit lists, plus a
// fragmented one), and the parsing of ffmpeg's text outputs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/testing/testkit.h"

namespace orvx::f4v::test {

using meetrix::testing::BuiltProgram;
using meetrix::testing::HaveTool;
using meetrix::testing::RunProgram;
using meetrix::testing::TempDir;

// The full path of a tool found on PATH (the runner takes paths only).
inline std::string Tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string candidate = d + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

// These names must match the ones SetUpTestSuite writes.
inline const char* const kMovies[] = {"plain.mp4", "movie.f4v", "fragmented.mp4"};

// Strips leading spaces only, which framemd5 uses to pad its columns: "0,   512" gives "0" and
// "512". A separator at the very end adds no empty field.
inline std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, by);) {
    const auto b = f.find_first_not_of(' ');
    fields.push_back(b == std::string::npos ? "" : f.substr(b));
  }
  return fields;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty() && l[0] != '#') lines.push_back(l);
  return lines;
}

// Per stream, the rows in order; each row the chosen columns joined.
using Streams = std::map<std::string, std::vector<std::string>>;

inline Streams ByStream(const std::string& text, char by, std::vector<int> columns) {
  Streams out;
  for (const std::string& line : Lines(text)) {
    const auto f = Split(line, by);
    std::string row;
    // Columns {1, 2} of "0,512,900" give "512|900|" under the key "0". A missing column becomes
    // "?" and so shows up as a mismatch instead of reading past the fields.
    for (int c : columns) row += (c < static_cast<int>(f.size()) ? f[c] : "?") + "|";
    out[f[0]].push_back(row);
  }
  return out;
}

class FfmpegMovies : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) return;
    // 3 s at 25 frames a second with a key frame at least every 25 frames; -bf 0 keeps decode and
    // presentation order the same.
    const std::string common =
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
        "-f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -bf 0 "
        "-g 25 -c:a aac -shortest ";
    // With empty_moov the movie box at the front lists no samples, so a reader has to find them in
    // the fragments, one started at each video key frame.
    const std::pair<const char*, const char*> movies[] = {
        {"plain.mp4", "-use_editlist 0"},
        {"movie.f4v", "-use_editlist 0 -f f4v"},
        {"fragmented.mp4", "-movflags frag_keyframe+empty_moov"},
    };
    for (const auto& [name, extra] : movies) {
      const std::string cmd = "ffmpeg -nostdin -loglevel error -y " + common + extra + " '" +
                              (*dir / name).string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  }

  static std::string Path(const char* name) { return (*dir / name).string(); }

  static std::string Run(const std::vector<std::string>& argv) {
    const auto r = RunProgram(argv);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r.out;
  }

  static inline std::unique_ptr<TempDir> dir;
};

}  // namespace orvx::f4v::test
