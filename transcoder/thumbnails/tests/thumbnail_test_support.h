#pragma once
// Helpers of the thumbnail tests: a started base library, a scratch folder,
// shell commands, and PNG files read back by ImageMagick.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "meetrix/client/bootstrap.h"
#include "meetrix/testing/testkit.h"

namespace quorvel::thumbnail_test {

// The base library, started for one test.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(KLU_T_MT::KLUStartClient(nullptr, nullptr, nullptr), nullptr); }
  void TearDown() override { KLU_T_MT::KLUStopClient(); }
};

using meetrix::testing::TempDir;

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs a shell command; its standard output goes to `out`. The exit status.
inline int Shell(const std::string& command, std::string* out = nullptr) {
  meetrix::testing::ProgramResult result = meetrix::testing::RunShell(command);
  if (out) *out = std::move(result.out);
  return result.status;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What identify reads in a PNG's header: "width height bit-depth
// colour-type interlace-method" (2 is RGB, 0 no interlacing).
inline std::string DescribePng(const std::string& path) {
  std::string out;
  if (Shell("identify -ping -format '%w %h %[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig] "
            "%[png:IHDR.interlace_method]' " +
                Quote(path) + " 2>&1",
            &out) != 0) {
    return "identify failed: " + out;
  }
  return out;
}

// The PNG's pixels as 8-bit R, G, B bytes, decoded by ImageMagick.
inline std::string PngPixels(const std::string& path) {
  std::string out;
  if (Shell("stream -map rgb -storage-type char " + Quote(path) + " - 2>/dev/null", &out) != 0) {
    return {};
  }
  return out;
}

}  // namespace quorvel::thumbnail_test
