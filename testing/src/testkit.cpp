/*
 * Gives tests shell commands with captured output, scratch folders, whole-file access, and
 * builders for binary data. A missing file or setting is thrown as a runtime_error, while RunShell
 * reports a failed start only through its status. The byte writer's number calls all end in U8 and
 * return the writer, so they chain; the bit writer fills its bytes one bit at a time.
 */
#include "meetrix/testing/testkit.h"

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace meetrix::testing {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot read " + path.string());
  char chunk[65536];
  // Appending by count keeps zero bytes, which a C-string append would stop at.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  return text;
}

}  // namespace

ProgramResult RunShell(const std::string& command) {
  ProgramResult result;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    result.out.append(chunk, n);
  const int status = ::pclose(pipe);
  // The -1 of a failed pclose has to be ruled out before the wait macros read the status. A
  // command the shell cannot find still counts as a normal exit, with 127.
  result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string BuiltProgram(std::string_view name) {
  const char* bin = std::getenv("MEETRIX_BIN");
  if (!bin) throw std::runtime_error("MEETRIX_BIN is not set");
  return std::string(bin) + "/" + std::string(name);
}

bool HaveTool(const std::string& tool) {
  // The shell only looks the name up; the tool itself is not started.
  const std::string command = "command -v " + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "meetrix-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so the pattern must be writable and
  // afterwards holds the real folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  if (m_keep) return;
  std::error_code ignored;
  // A test that took its own rights on the folder away still leaves nothing.
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  // The error_code overloads report failure without throwing; a filesystem exception leaving a
  // destructor would end the test program.
  std::filesystem::remove_all(m_path, ignored);
}

Bytes ReadBytes(const std::filesystem::path& path) {
  const std::string text = Slurp(path);
  // Converting a negative char to an unsigned byte wraps modulo 256, so 0xFF in the file arrives
  // as 0xFF.
  return Bytes(text.begin(), text.end());
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

ByteWriter& ByteWriter::U8(std::uint32_t v) {
  // The cast keeps the low 8 bits, which lets the wider calls pass shifted values on without
  // masking them.
  m_bytes.push_back(static_cast<std::uint8_t>(v));
  return *this;
}
ByteWriter& ByteWriter::Le16(std::uint32_t v) {
  return U8(v).U8(v >> 8);
}
ByteWriter& ByteWriter::Le32(std::uint32_t v) {
  // For 0x11223344 the first call writes 44 33 and the second 22 11.
  return Le16(v).Le16(v >> 16);
}
ByteWriter& ByteWriter::Be16(std::uint32_t v) {
  return U8(v >> 8).U8(v);
}
ByteWriter& ByteWriter::Be24(std::uint32_t v) {
  // Bits above the 24th are lost: 0x112233 gives 11 22 33, and so does 0xFF112233.
  return U8(v >> 16).Be16(v);
}
ByteWriter& ByteWriter::Be32(std::uint32_t v) {
  return Be16(v >> 16).Be16(v);
}
ByteWriter& ByteWriter::Append(const Bytes& bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}
ByteWriter& ByteWriter::Text(std::string_view text) {
  m_bytes.insert(m_bytes.end(), text.begin(), text.end());
  return *this;
}
ByteWriter& ByteWriter::Zeros(std::size_t count) {
  m_bytes.resize(m_bytes.size() + count, 0);
  return *this;
}

BitWriter& BitWriter::Bits(std::uint64_t value, unsigned width) {
  // Walks from the field's highest bit down, opening a zero byte whenever the last is full.
  // Bits(5, 3) and then Bits(1, 2) put down 101 and 01, leaving 0xA8. The width may be at most 64,
  // since a longer shift is undefined.
  for (unsigned i = width; i-- > 0;) {
    if (m_used % 8 == 0) m_bytes.push_back(0);
    if ((value >> i) & 1U) m_bytes.back() |= static_cast<std::uint8_t>(0x80U >> (m_used % 8));
    ++m_used;
  }
  return *this;
}

Bytes BitWriter::Finish() {
  // Needs no padding step, because Bits starts each byte at zero and only sets ones.
  return m_bytes;
}

Bytes ZlibCompress(const Bytes& bytes) {
  // compressBound gives the worst-case size; compress then replaces size with the length really
  // used, and the resize below trims to it.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Bytes out(size);
  if (compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(size);
  return out;
}

}  // namespace meetrix::testing
