#pragma once
// An output written beside its final name and renamed into place only when
// complete, so a failed run never leaves a half-written file that looks good.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace meetrix::platform {
class OutputFile;
}

namespace meetrix::recording {

class OutputFile {
 public:
  // Creates the temporary file; raises RecordingError when it cannot, or
  // when `path` is `input` or not a regular file.
  explicit OutputFile(std::filesystem::path path, const std::string& input = {});
  // Removes the temporary file unless Commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::span<const std::uint8_t> bytes);
  // For writers that go back to fill in sizes; raise RecordingError.
  void Seek(std::int64_t offset, int origin);
  std::int64_t Tell();
  // Hands buffered bytes to the system; raises RecordingError.
  void Flush();
  // Flushes and renames over the final path.
  void Commit();

 private:
  std::unique_ptr<meetrix::platform::OutputFile> m_file;
  // Where the next byte goes: a seek to it costs nothing, where stdio would
  // flush its buffer for every sample a writer places.
  std::int64_t m_position = 0;
};

}  // namespace meetrix::recording
