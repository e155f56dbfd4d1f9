/*
 * Gives the F4V reader and writer their memory, their byte streams and a place for warnings. An
 * input stream is a thin layer over stdio that tracks its own position. An output stream collects
 * writes in a small cache of blocks, because the writer jumps between tables and samples; seeks
 * there just move a number. Cached bytes reach the OutputFile when a block is reused or collects
 * too many runs, and on Truncate, Close and Commit. Open comes before any transfer, and the output
 * appears under its final name only through Commit.
 */
#include "meetrix/recording/f4v_adapters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "meetrix/recording/error.h"
#include "meetrix/recording/output_file.h"
#include "meetrix/recording/recording_index.h"

namespace meetrix::recording {

CF4VAllocator::~CF4VAllocator() {
  // Allocate counts after the allocation has succeeded and Free ignores null, so the difference is
  // exactly the number of blocks still held.
  if (m_allocations != m_releases) {
    Output() << "There were " << (m_allocations - m_releases) << " leaks." << '\n';
  }
}

void* CF4VAllocator::Allocate(std::uint64_t size) {
  // Matters where size_t is narrower than 64 bits: the cast below would cut the size and return
  // too small a block.
  if (size > SIZE_MAX) throw std::bad_alloc();
  void* block = ::operator new[](static_cast<std::size_t>(size));
  ++m_allocations;
  return block;
}

void CF4VAllocator::Free(void* block) {
  if (block == nullptr) return;
  ::operator delete[](block);
  ++m_releases;
}

CF4VFileStream::CF4VFileStream(std::string path, int mode)
    : m_path(std::move(path)), m_mode(mode) {}

CF4VFileStream::~CF4VFileStream() {
  std::lock_guard lock(m_lock);
  if (m_file != nullptr) std::fclose(m_file);
  // An output never committed is removed with its temporary file.
}

// Takes the stream's lock and keeps it until Release; no references are counted.
void CF4VFileStream::AddRef() {
  m_lock.lock();
  m_held = true;
}

void CF4VFileStream::Release() {
  if (!m_held) return;
  // Cleared before unlocking, so that the flag changes while the lock is still held.
  m_held = false;
  m_lock.unlock();
}

void CF4VFileStream::Open() {
  std::lock_guard lock(m_lock);
  // Mode 0 writes, modes 1 and 2 read, and any other mode opens nothing. Opening an output again
  // keeps the one already begun.
  if (m_mode == 0) {
    if (!m_output) m_output = std::make_unique<OutputFile>(m_path);
    return;
  }
  if (m_mode != 1 && m_mode != 2) return;
  if (m_file == nullptr) m_file = std::fopen(m_path.c_str(), "rb");
  if (m_file == nullptr) {
    throw RecordingError("cannot open " + m_path + ": " + std::strerror(errno));
  }
  m_read_position = 0;
}

// Finds the block that covers offset, or takes over the least recently used one once kBlocks
// exist. A later call may reuse the block, so the reference is good only until then.
CF4VFileStream::Block& CF4VFileStream::BlockAt(std::int64_t offset) {
  const std::int64_t start = offset - offset % static_cast<std::int64_t>(kBlockSize);
  Block* oldest = nullptr;
  for (Block& block : m_blocks) {
    if (block.offset == start) {
      block.used = ++m_uses;
      return block;
    }
    if (oldest == nullptr || block.used < oldest->used) oldest = &block;
  }
  Block* block = oldest;
  if (m_blocks.size() < kBlocks) {
    block = &m_blocks.emplace_back();
    block->bytes.resize(kBlockSize);
  } else {
    // The old runs must go out before the offset changes, or they would be written at the new
    // place.
    WriteBack(*block);
  }
  // The bytes are neither cleared nor loaded from the file. Only the ranges listed in runs hold
  // valid data.
  block->offset = start;
  block->used = ++m_uses;
  return *block;
}

void CF4VFileStream::WriteBack(Block& block) {
  std::sort(block.runs.begin(), block.runs.end());
  // Runs may overlap after a write that joins two of them. Both are copied from the same block, so
  // the order does not change the result.
  for (const auto& [begin, end] : block.runs) {
    m_output->Seek(block.offset + static_cast<std::int64_t>(begin), SEEK_SET);
    m_output->Write({block.bytes.data() + begin, end - begin});
  }
  block.runs.clear();
}

// Goes through the blocks by file offset so the output is written forwards. The blocks stay cached
// and can take more writes.
void CF4VFileStream::WriteBackAll() {
  std::vector<Block*> order;
  for (Block& block : m_blocks) order.push_back(&block);
  std::sort(order.begin(), order.end(),
            [](const Block* a, const Block* b) { return a->offset < b->offset; });
  for (Block* block : order) WriteBack(*block);
}

void CF4VFileStream::Close() {
  std::lock_guard lock(m_lock);
  if (m_output) {
    WriteBackAll();
    // The output is flushed but stays open, since Commit is still to come.
    m_output->Flush();
  }
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

std::uint64_t CF4VFileStream::Read(void* buffer, std::uint64_t count) {
  std::lock_guard lock(m_lock);
  if (m_file == nullptr) return 0;
  const std::size_t got = std::fread(buffer, 1, count, m_file);
  // A short count at the end of the file is a normal result; a stream error throws.
  if (got < count && std::ferror(m_file)) throw RecordingError("cannot read " + m_path);
  m_read_position += static_cast<std::int64_t>(got);
  return got;
}

void CF4VFileStream::Seek(std::int64_t offset, int origin) {
  std::lock_guard lock(m_lock);
  if (origin < 0 || origin > 2) return;
  if (m_output) {
    // Origin 2 counts from m_write_end, which includes bytes still in the cache that the
    // OutputFile has not seen.
    const std::int64_t base = origin == 0 ? 0 : origin == 1 ? m_write_position : m_write_end;
    if (base + offset < 0) throw RecordingError("cannot seek before the start of " + m_path);
    m_write_position = base + offset;
  } else if (m_file != nullptr) {
    // Samples are read in file order: most seeks land where the last read
    // ended, and stdio would drop its buffer for each.
    if (origin == SEEK_SET && offset == m_read_position) return;
    if (::fseeko(m_file, offset, origin) != 0) throw RecordingError("cannot seek in " + m_path);
    m_read_position = ::ftello(m_file);
  }
}

std::int64_t CF4VFileStream::Tell() {
  std::lock_guard lock(m_lock);
  if (m_output) return m_write_position;
  return m_file != nullptr ? m_read_position : -1;
}

std::uint64_t CF4VFileStream::Write(const void* data, std::uint64_t count) {
  std::lock_guard lock(m_lock);
  if (!m_output) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::uint64_t left = count; left > 0;) {
    Block& block = BlockAt(m_write_position);
    const auto at = static_cast<std::size_t>(m_write_position - block.offset);
    // Stops at the block's end, and the loop carries on in the next. If blocks were 4096 bytes,
    // 100 bytes at 4090 would go in as 6 and 94.
    const std::size_t n = std::min<std::uint64_t>(left, kBlockSize - at);
    std::memcpy(block.bytes.data() + at, bytes, n);
    // Most writes continue a run (a table's next entry, the next sample).
    auto run = std::find_if(block.runs.begin(), block.runs.end(),
                            [&](const auto& r) { return at <= r.second && at + n >= r.first; });
    // A run that merely touches the new bytes is extended too: 20 bytes at 100 turn the run 0 to
    // 100 into 0 to 120.
    if (run != block.runs.end()) {
      run->first = std::min(run->first, at);
      run->second = std::max(run->second, at + n);
    } else {
      // Writing the block out empties its list, which keeps the search above short.
      if (block.runs.size() >= kRuns) WriteBack(block);
      block.runs.emplace_back(at, at + n);
    }
    bytes += n;
    left -= n;
    m_write_position += static_cast<std::int64_t>(n);
    m_write_end = std::max(m_write_end, m_write_position);
  }
  return count;
}

// The file keeps its length: the bytes from offset to the end are overwritten with zeros. With
// size 200000 and offset 100000, it writes 65536 and then 34464 zeros.
void CF4VFileStream::Truncate(std::uint64_t offset) {
  std::lock_guard lock(m_lock);
  if (!m_output) return;
  // Cached bytes go first, so that they count in the size and cannot land on top of the zeros
  // later.
  WriteBackAll();
  const std::int64_t position = m_write_position;
  m_output->Seek(0, SEEK_END);
  const auto size = static_cast<std::uint64_t>(m_output->Tell());
  if (offset < size) {
    m_output->Seek(static_cast<std::int64_t>(offset), SEEK_SET);
    const std::vector<std::uint8_t> zeros(64 * 1024);
    for (std::uint64_t left = size - offset; left > 0;) {
      const std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
      m_output->Write({zeros.data(), n});
      left -= n;
    }
    m_output->Flush();
  }
  m_output->Seek(position, SEEK_SET);
}

void CF4VFileStream::Commit() {
  std::lock_guard lock(m_lock);
  if (!m_output) throw RecordingError("no output was written to " + m_path);
  // What is still cached has to be in the temporary file before it is renamed.
  WriteBackAll();
  m_output->Commit();
}

int CF4VWarningHandler::HandleWarning(std::uint32_t code) {
  Output() << "CF4VWarningHandler::HandleWarning " << static_cast<std::int32_t>(code) << '\n';
  return 1;
}

}  // namespace meetrix::recording
