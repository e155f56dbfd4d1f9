#pragma once
// Shared helpers of the recording tests: a scratch folder, AMF0 bytes, and
// running programs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/testing/testkit.h"

namespace meetrix::recording::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A scratch folder per test, kept when the test failed.
class ScratchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure()) return;
    m_scratch.Keep();
    std::fprintf(stderr, "scratch folder kept: %s\n", m_dir.c_str());
  }
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  meetrix::testing::TempDir m_scratch;
  const fs::path m_dir = m_scratch.path();
};

// AMF0 encoding of test messages.
namespace amf {
inline Bytes Num(double v) {
  Bytes b{0};
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
  return b;
}
inline Bytes Bool(bool v) {
  return {1, static_cast<std::uint8_t>(v ? 1 : 0)};
}
inline Bytes Key(const std::string& s) {
  Bytes b{static_cast<std::uint8_t>(s.size() >> 8), static_cast<std::uint8_t>(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
inline Bytes Str(const std::string& s) {
  Bytes b{2};
  Bytes k = Key(s);
  b.insert(b.end(), k.begin(), k.end());
  return b;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// An object from alternating key texts and encoded values.
inline Bytes Obj(std::initializer_list<std::pair<std::string, Bytes>> props) {
  Bytes b{3};
  for (const auto& [k, v] : props) b = Cat({b, Key(k), v});
  return Cat({b, Bytes{0, 0, 9}});
}
inline Bytes Arr(std::initializer_list<Bytes> items) {
  Bytes b{10, 0, 0, 0, static_cast<std::uint8_t>(items.size())};
  for (const Bytes& i : items) b = Cat({b, i});
  return b;
}
inline Bytes Tick(double pacing) {
  return Cat({Str("pacingTick"), Num(pacing)});
}
}  // namespace amf

using meetrix::testing::ProgramResult;
using meetrix::testing::RunShell;

inline std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

inline std::string Bin(const std::string& name) {
  const char* dir = std::getenv("MEETRIX_BIN");
  return std::string(dir ? dir : ".") + "/" + name;
}

inline std::string Generator() {
  const char* src = std::getenv("MEETRIX_SOURCE");
  // The system interpreter starts in a fraction of the time a version
  // manager's shim takes.
  const char* python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3 " : "python3 ";
  return python + Quote(std::string(src ? src : ".") + "/recording/tests/make_recording.py");
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace meetrix::recording::testing
