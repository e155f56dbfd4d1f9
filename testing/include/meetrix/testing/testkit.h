#pragma once
// Test helpers: running a built program with its output captured, scratch
// folders, byte builders and zlib.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "meetrix/testing/run_program.h"

namespace meetrix::testing {

using Bytes = std::vector<std::uint8_t>;

// Runs `command` through the shell, capturing its standard output in `out`
// (add " 2>&1" to the command for its errors too; `err` stays empty). The
// status is -1 when the shell cannot start or the command died of a signal.
ProgramResult RunShell(const std::string& command);

// Path of a program built into MEETRIX_BIN.
std::string BuiltProgram(std::string_view name);

// True when `tool` runs from PATH (ffmpeg, ffprobe).
bool HaveTool(const std::string& tool);

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes, unless kept.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(std::string_view name) const { return m_path / name; }
  // Leaves the folder in place, for a look after a failure.
  void Keep() { m_keep = true; }

 private:
  std::filesystem::path m_path;
  bool m_keep = false;
};

Bytes ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// Appends numbers in the byte order a format wants.
class ByteWriter {
 public:
  ByteWriter& U8(std::uint32_t v);
  ByteWriter& Le16(std::uint32_t v);
  ByteWriter& Le32(std::uint32_t v);
  ByteWriter& Be16(std::uint32_t v);
  ByteWriter& Be24(std::uint32_t v);
  ByteWriter& Be32(std::uint32_t v);
  ByteWriter& Append(const Bytes& bytes);
  ByteWriter& Text(std::string_view text);
  ByteWriter& Zeros(std::size_t count);
  const Bytes& bytes() const { return m_bytes; }
  std::size_t size() const { return m_bytes.size(); }

 private:
  Bytes m_bytes;
};

// Packs bit fields most significant bit first.
class BitWriter {
 public:
  BitWriter& Bits(std::uint64_t value, unsigned width);
  Bytes Finish();  // pads the last byte with zero bits

 private:
  Bytes m_bytes;
  unsigned m_used = 0;
};

Bytes ZlibCompress(const Bytes& bytes);

}  // namespace meetrix::testing
