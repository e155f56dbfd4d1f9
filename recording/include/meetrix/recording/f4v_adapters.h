#pragma once
// Tavrel's side of the class-based F4V library: memory with a leak count,
// files, and a warning printer. Each MP4 operation makes its own set.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvx/f4v/ClientInterfaces.h"

namespace meetrix::recording {

class OutputFile;

class CF4VAllocator : public orvx::f4v::Allocator {
 public:
  CF4VAllocator() = default;
  // Prints "There were N leaks." when allocations and releases differ.
  ~CF4VAllocator() override;
  CF4VAllocator(const CF4VAllocator&) = delete;
  CF4VAllocator& operator=(const CF4VAllocator&) = delete;

  void* Allocate(std::uint64_t size) override;
  void Free(void* block) override;

 private:
  std::uint32_t m_allocations = 0;
  std::uint32_t m_releases = 0;
};

// A file opened when the library asks. Mode 0 writes: the bytes go to a
// temporary file beside the path, which Commit() renames over it once the
// writer has closed, so a failed repair leaves nothing at the path. Modes 1
// and 2 read. A file that cannot be opened, a short write or a failed close
// raises RecordingError.
class CF4VFileStream : public orvx::f4v::OrvxIOStream {
 public:
  CF4VFileStream(std::string path, int mode);
  ~CF4VFileStream() override;
  CF4VFileStream(const CF4VFileStream&) = delete;
  CF4VFileStream& operator=(const CF4VFileStream&) = delete;

  void AddRef() override;
  void Release() override;
  void Open() override;
  void Close() override;
  std::uint64_t Read(void* buffer, std::uint64_t count) override;
  void Seek(std::int64_t offset, int origin) override;
  // -1 without an open file.
  std::int64_t Tell() override;
  std::uint64_t Write(const void* data, std::uint64_t count) override;
  // Zeroes the bytes from `offset` to the end; the file keeps its size.
  void Truncate(std::uint64_t offset) override;

  // Output only: puts the finished file in place.
  void Commit();

 private:
  // The writer places every sample and table entry where it belongs,
  // moving between the media data and the tables in the movie box; blocks
  // kept here turn those steps into few large writes. A block knows the
  // runs of its bytes not yet written: only those go to the file.
  struct Block {
    std::int64_t offset = -1;
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // [begin, end)
    std::uint64_t used = 0;
  };
  static constexpr std::size_t kBlockSize = 256 * 1024;
  static constexpr std::size_t kBlocks = 16;
  static constexpr std::size_t kRuns = 64;
  Block& BlockAt(std::int64_t offset);
  void WriteBack(Block& block);
  void WriteBackAll();

  std::string m_path;
  int m_mode;
  std::FILE* m_file = nullptr;
  std::int64_t m_read_position = 0;  // of m_file: a seek to it is skipped
  std::unique_ptr<OutputFile> m_output;
  std::vector<Block> m_blocks;
  std::uint64_t m_uses = 0;
  std::int64_t m_write_position = 0;
  std::int64_t m_write_end = 0;
  std::recursive_mutex m_lock;
  bool m_held = false;
};

class CF4VWarningHandler : public orvx::f4v::WarningHandler {
 public:
  // Prints the code and lets the library go on.
  int HandleWarning(std::uint32_t code) override;
};

}  // namespace meetrix::recording
