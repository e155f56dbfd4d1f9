/*
 * Gives the recording code a seekable output file on top of the platform one, whose OutputError
 * leaves here as a RecordingError. The write position is cached in m_position: Write advances it
 * and Seek replaces it, so Tell answers without asking the stream.
 */
#include "meetrix/recording/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "meetrix/platform/output_file.h"
#include "meetrix/recording/error.h"

namespace meetrix::recording {

namespace {
[[noreturn]] void Fail(const char* what, const platform::OutputFile& file) {
  throw RecordingError(std::string(what) + " " + file.Path() + ": " + std::strerror(errno));
}
}  // namespace

OutputFile::OutputFile(std::filesystem::path path, const std::string& input) {
  const std::string inputs[] = {input};
  try {
    // The input path is handed over as a span of one, or of none when it is empty.
    m_file = std::make_unique<platform::OutputFile>(path.string(),
                                                    std::span(inputs, input.empty() ? 0 : 1));
    std::setvbuf(m_file->Stream(), nullptr, _IOFBF, 1 << 20);
  } catch (const platform::OutputError& e) {
    throw RecordingError(e.what());
  }
}

OutputFile::~OutputFile() = default;

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  try {
    m_file->Write(bytes.data(), bytes.size());
  } catch (const platform::OutputError& e) {
    throw RecordingError(e.what());
  }
  // Reached only when the write did not throw, so a failed write leaves the position unchanged.
  m_position += static_cast<std::int64_t>(bytes.size());
}

void OutputFile::Seek(std::int64_t offset, int origin) {
  if (origin == SEEK_CUR) {
    // Made absolute from the cached position: at 100, a move of 20 seeks to 120.
    offset += m_position;
    origin = SEEK_SET;
  }
  if (origin == SEEK_SET && offset == m_position) return;
  std::FILE* stream = m_file->Stream();
  // Asking the stream afterwards also gives the position for a seek from the end.
  const off_t position = ::fseeko(stream, offset, origin) == 0 ? ::ftello(stream) : -1;
  if (position < 0) Fail("cannot seek in", *m_file);
  m_position = position;
}

std::int64_t OutputFile::Tell() {
  return m_position;
}

void OutputFile::Flush() {
  if (std::fflush(m_file->Stream()) != 0) Fail("cannot write", *m_file);
}

void OutputFile::Commit() {
  try {
    m_file->Commit();
  } catch (const platform::OutputError& e) {
    throw RecordingError(e.what());
  }
}

}  // namespace meetrix::recording
