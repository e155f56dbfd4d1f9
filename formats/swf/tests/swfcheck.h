#pragma once
// Test helpers: movies read back by the independent parser swf-parser
// (scripts/swfcheck/parse.mjs) and the frame size swfinfo reports.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/testing/testkit.h"

namespace swfcheck {

struct Parsed {
  std::string header;
  std::vector<std::string> tags;  // "tag <depth> <Type> ..."
  std::vector<std::string> symbols;
  std::vector<std::string> problems;
  std::string Kinds(int depth = 0) const {
    std::string out;
    const std::string prefix = "tag " + std::to_string(depth) + " ";
    for (const auto& t : tags) {
      if (t.rfind(prefix, 0) != 0) continue;
      std::string kind = t.substr(prefix.size());
      kind = kind.substr(0, kind.find(' '));
      out += (out.empty() ? "" : ",") + kind;
    }
    return out;
  }
  // Tags of the kind at any depth.
  size_t Count(const std::string& kind) const {
    size_t n = 0;
    for (const auto& t : tags) {
      const auto first = t.find(' ', 4);
      const auto last = t.find(' ', first + 1);
      n += t.substr(first + 1, last == std::string::npos ? std::string::npos : last - first - 1) ==
           kind;
    }
    return n;
  }
};

inline std::string Run(const std::string& command, int* status) {
  meetrix::testing::ProgramResult result = meetrix::testing::RunShell(command);
  *status = result.status;
  return std::move(result.out);
}

inline std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// The npm packages, installed once per build folder; false (with the reason)
// when the registry cannot be reached.
inline bool Available(std::string* why) {
  static int status = -2;
  static std::string reason;
  if (status == -2) {
    const std::string dir = Env("SWFCHECK_DIR", "/tmp/meetrix-swfcheck");
    reason = Run("bash " + Env("MEETRIX_SOURCE") + "/scripts/swfcheck/install.sh " + dir + " 2>&1",
                 &status);
  }
  *why = "swf-parser not available: " + reason;
  return status == 0;
}

#define SWFCHECK_REQUIRE()                                   \
  do {                                                       \
    std::string why_;                                        \
    if (!::swfcheck::Available(&why_)) GTEST_SKIP() << why_; \
  } while (0)

inline Parsed Parse(const std::string& movie) {
  Parsed parsed;
  int status = 0;
  const std::string out = Run("SWFCHECK_MODULES=" + Env("SWFCHECK_DIR", "/tmp/meetrix-swfcheck") +
                                  "/node_modules node " + Env("MEETRIX_SOURCE") +
                                  "/scripts/swfcheck/parse.mjs --summary '" + movie + "' 2>&1",
                              &status);
  if (status != 0) {
    parsed.problems.push_back("parser failed: " + out);
    return parsed;
  }
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("header ", 0) == 0) parsed.header = line;
    if (line.rfind("tag ", 0) == 0) parsed.tags.push_back(line);
    if (line.rfind("symbol ", 0) == 0) parsed.symbols.push_back(line.substr(7));
    if (line.rfind("problem ", 0) == 0) parsed.problems.push_back(line.substr(8));
  }
  return parsed;
}

// A file name of this process in the test's temporary folder, so runs of
// two builds at once do not meet.
inline std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "swfcheck_" + std::to_string(::getpid()) + "_" + name;
}

inline std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// swfinfo's report for the movie (its own reader, built in this tree).
inline std::string SwfInfo(const std::string& movie) {
  int status = 0;
  return Run(Env("MEETRIX_BIN") + "/swfinfo '" + movie + "' 2>&1", &status);
}

}  // namespace swfcheck
