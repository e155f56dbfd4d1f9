#pragma once
// An output written beside its final name and renamed into place only when
// complete, so a failed run never leaves a half-written file that looks good.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

namespace meetrix::recording {

class OutputFile {
 public:
  // Creates the temporary file; raises RecordingError when it cannot.
  explicit OutputFile(std::filesystem::path path);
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
  // Flushes, syncs and renames over the final path.
  void Commit();

 private:
  std::filesystem::path m_path;
  std::filesystem::path m_temp;
  std::FILE* m_file = nullptr;
  bool m_committed = false;
  // Where the next byte goes: a seek to it costs nothing, where stdio would
  // flush its buffer for every sample a writer places.
  std::int64_t m_position = 0;
};

}  // namespace meetrix::recording
