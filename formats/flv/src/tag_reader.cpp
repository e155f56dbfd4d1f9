/*
 * Walks an FLV file tag by tag over a read-only descriptor, checking each tag against the file
 * size taken at opening. ReadFileHeader or Seek sets where the next tag starts, otherwise offset
 * 13; Next makes that tag current, and the payload reads serve it until the position is moved
 * again. All of them read through ReadBytes and share its one buffer, so a reader changes state
 * even in ReadAt, which leaves the tag position alone.
 */
#include "meetrix/flv/tag_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "meetrix/flv/error.h"

namespace meetrix::flv {
namespace {

// Large enough that a recording is read in few system calls, small enough to
// stay cheap when many readers are open.
constexpr std::size_t kBufferSize = 1 << 20;

std::string Describe(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

}  // namespace

TagReader::TagReader(const std::filesystem::path& path) : m_path(path) {
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) throw Error("cannot open " + Describe(path, errno));
  struct stat info {};
  // A directory can be opened read-only without an error, so it is turned away here under EISDIR.
  const int error = ::fstat(m_fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
  // A constructor that throws runs no destructor, so the descriptor is closed by hand; the error
  // was saved before because close may change errno.
  if (error != 0) {
    ::close(m_fd);
    throw Error("cannot read " + Describe(path, error));
  }
  m_size = static_cast<std::uint64_t>(info.st_size);
}

TagReader::~TagReader() {
  ::close(m_fd);
}

bool TagReader::ReadBytes(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Subtracting after the first test cannot wrap, while offset plus size could for an offset near
  // 2^64.
  if (offset > m_size || m_size - offset < out.size()) return false;
  if (out.empty()) return true;
  // The request must lie wholly in the window: with 1048576 bytes buffered from 0, an 11-byte
  // header at 1048570 misses and the window is refilled from 1048570.
  if (offset >= m_buffer_start && offset - m_buffer_start + out.size() <= m_buffer_length) {
    std::memcpy(out.data(), m_buffer.data() + (offset - m_buffer_start), out.size());
    return true;
  }
  std::span<std::uint8_t> target = out;
  // Requests of a full buffer or more go straight into the caller's memory and leave the window as
  // it was.
  if (out.size() < kBufferSize) {
    // No larger than the file: companion files are small, and many are open.
    m_buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, m_size)));
    target = m_buffer;
    m_buffer_start = offset;
    // Emptied before the read, so that a throw does not leave old bytes passing for the new
    // window.
    m_buffer_length = 0;
  }
  std::size_t got = 0;
  while (got < target.size()) {
    const ssize_t n =
        ::pread(m_fd, target.data() + got, target.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error("cannot read " + Describe(m_path, errno));
    // End of file is normal here, as a window started near the end asks for more than the file has
    // left.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (target.data() != out.data()) {
    m_buffer_length = got;
    if (got < out.size()) return false;
    std::memcpy(out.data(), m_buffer.data(), out.size());
    return true;
  }
  return got == out.size();
}

std::optional<FileHeader> TagReader::ReadFileHeader() {
  std::array<std::uint8_t, kFileHeaderSize> bytes{};
  if (!ReadBytes(0, bytes)) return std::nullopt;
  auto header = ParseFileHeader(bytes);
  if (header) {
    // An offset of 9 puts the first tag at 13, and an offset of 0 is raised to 9 and gives 13 too.
    // The 64-bit sum keeps an offset near 2^32 from wrapping.
    m_next = std::max<std::uint64_t>(header->data_offset, kFileHeaderSize) + kTrailerSize;
    m_current.reset();
  }
  return header;
}

TagStatus TagReader::Next(TagInfo& tag) {
  // After kEnd or kTruncated there is no current tag, so the payload reads answer with nothing.
  m_current.reset();
  if (m_next >= m_size) return TagStatus::kEnd;
  if (m_size - m_next < kTagHeaderSize) return TagStatus::kTruncated;
  TagInfo next;
  next.offset = m_next;
  if (!ReadBytes(m_next, next.raw)) return TagStatus::kTruncated;
  next.header = ParseTagHeader(next.raw);
  // The position stays on a cut tag, so a caller can see where it is.
  if (m_size - next.PayloadOffset() < next.header.data_size) return TagStatus::kTruncated;
  next.has_trailer = next.EndOffset() <= m_size;
  // Clamped when the last size field is cut, so that the following call answers kEnd.
  m_next = std::min(next.EndOffset(), m_size);
  m_current = next;
  tag = next;
  return TagStatus::kTag;
}

std::vector<std::uint8_t> TagReader::ReadPayload() {
  if (!m_current) return {};
  std::vector<std::uint8_t> payload(m_current->header.data_size);
  if (!ReadBytes(m_current->PayloadOffset(), payload)) {
    throw Error("file shrank while reading " + m_path.string());
  }
  return payload;
}

std::optional<std::uint8_t> TagReader::ReadFirstPayloadByte() {
  if (!m_current || m_current->header.data_size == 0) return std::nullopt;
  std::uint8_t byte = 0;
  if (!ReadBytes(m_current->PayloadOffset(), {&byte, 1})) {
    throw Error("file shrank while reading " + m_path.string());
  }
  return byte;
}

// The offset is not checked here; one at or past the file size makes Next answer kEnd.
void TagReader::Seek(std::uint64_t offset) {
  m_current.reset();
  m_next = offset;
}

bool TagReader::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  return ReadBytes(offset, out);
}

}  // namespace meetrix::flv
