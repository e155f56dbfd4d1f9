#include "meetrix/recording/f4v_adapters.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "meetrix/recording/error.h"
#include "meetrix/recording/output_file.h"
#include "meetrix/recording/recording_index.h"

namespace meetrix::recording {

CF4VAllocator::~CF4VAllocator() {
  if (m_allocations != m_releases) {
    Output() << "There were " << (m_allocations - m_releases) << " leaks." << '\n';
  }
}

void* CF4VAllocator::Allocate(std::uint64_t size) {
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

CF4VFileStream::CF4VFileStream(std::string path, int mode) : m_path(std::move(path)), m_mode(mode) {}

CF4VFileStream::~CF4VFileStream() {
  std::lock_guard lock(m_lock);
  if (m_file != nullptr) std::fclose(m_file);
  // An output never committed is removed with its temporary file.
}

void CF4VFileStream::AddRef() {
  m_lock.lock();
  m_held = true;
}

void CF4VFileStream::Release() {
  if (!m_held) return;
  m_held = false;
  m_lock.unlock();
}

void CF4VFileStream::Open() {
  std::lock_guard lock(m_lock);
  if (m_mode == 0) {
    if (!m_output) m_output = std::make_unique<OutputFile>(m_path);
    return;
  }
  if (m_mode != 1 && m_mode != 2) return;
  if (m_file == nullptr) m_file = std::fopen(m_path.c_str(), "rb");
  if (m_file == nullptr) {
    throw RecordingError("cannot open " + m_path + ": " + std::strerror(errno));
  }
}

void CF4VFileStream::Close() {
  std::lock_guard lock(m_lock);
  if (m_output) m_output->Flush();
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

std::uint64_t CF4VFileStream::Read(void* buffer, std::uint64_t count) {
  std::lock_guard lock(m_lock);
  if (m_file == nullptr) return 0;
  const std::size_t got = std::fread(buffer, 1, count, m_file);
  if (got < count && std::ferror(m_file)) throw RecordingError("cannot read " + m_path);
  return got;
}

void CF4VFileStream::Seek(std::int64_t offset, int origin) {
  std::lock_guard lock(m_lock);
  if (origin < 0 || origin > 2) return;
  if (m_output) {
    m_output->Seek(offset, origin);
  } else if (m_file != nullptr) {
    if (::fseeko(m_file, offset, origin) != 0) throw RecordingError("cannot seek in " + m_path);
  }
}

std::int64_t CF4VFileStream::Tell() {
  std::lock_guard lock(m_lock);
  if (m_output) return m_output->Tell();
  return m_file != nullptr ? ::ftello(m_file) : -1;
}

std::uint64_t CF4VFileStream::Write(const void* data, std::uint64_t count) {
  std::lock_guard lock(m_lock);
  if (!m_output) return 0;
  m_output->Write({static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(count)});
  return count;
}

void CF4VFileStream::Truncate(std::uint64_t offset) {
  std::lock_guard lock(m_lock);
  if (!m_output) return;
  const std::int64_t position = m_output->Tell();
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
  m_output->Commit();
}

int CF4VWarningHandler::HandleWarning(std::uint32_t code) {
  Output() << "CF4VWarningHandler::HandleWarning " << static_cast<std::int32_t>(code) << '\n';
  return 1;
}

}  // namespace meetrix::recording
