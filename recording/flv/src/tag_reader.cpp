/*
 * Walks an FLV recording tag by tag through one buffered file handle, checking lengths against the
 * size taken at opening so that a cut file stops the walk. ReadFileHeader puts the walk on the
 * first tag, Next reads a tag header and steps past its payload, and the payload methods then
 * fetch bytes of that current tag. Reads share a tracked file position, so each one seeks to its
 * own offset first.
 */
#include "meetrix/flv/tag_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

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

void TagReader::Closer::operator()(std::FILE* file) const { std::fclose(file); }

TagReader::TagReader(const std::filesystem::path& path) : m_path(path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw Error("cannot open " + Describe(path, errno));
  // Owned before the checks below, so a throw from them still closes the file.
  m_file.reset(file);
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) throw Error("cannot read " + Describe(path, errno));
  // Opening a directory for reading can succeed, so it is refused here.
  if (S_ISDIR(info.st_mode)) throw Error("cannot read " + Describe(path, EISDIR));
  m_size = static_cast<std::uint64_t>(info.st_size);
  std::setvbuf(file, nullptr, _IOFBF, kBufferSize);
}

TagReader::~TagReader() = default;

void TagReader::SeekFile(std::uint64_t offset) {
  // Sequential reads skip the seek, which could throw away buffered data.
  if (offset == m_file_pos) return;
  if (fseeko(m_file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
    throw Error("cannot seek in " + Describe(m_path, errno));
  }
  m_file_pos = offset;
}

std::size_t TagReader::ReadFile(std::span<std::uint8_t> out) {
  const std::size_t got = std::fread(out.data(), 1, out.size(), m_file.get());
  m_file_pos += got;
  if (got < out.size() && std::ferror(m_file.get())) {
    throw Error("cannot read " + Describe(m_path, errno));
  }
  return got;
}

std::optional<FileHeader> TagReader::ReadFileHeader() {
  std::array<std::uint8_t, kFileHeaderSize> bytes{};
  if (!ReadAt(0, bytes)) return std::nullopt;
  auto header = ParseFileHeader(bytes);
  if (header) {
    // A stated offset smaller than the header is raised to it; a standard file gives 9 + 4 = 13.
    m_next = std::max<std::uint64_t>(header->data_offset, kFileHeaderSize) + kTrailerSize;
    m_current.reset();
  }
  return header;
}

TagStatus TagReader::Next(TagInfo& tag) {
  m_current.reset();
  if (m_next >= m_size) return TagStatus::kEnd;
  if (m_size - m_next < kTagHeaderSize) return TagStatus::kTruncated;
  TagInfo next;
  next.offset = m_next;
  SeekFile(m_next);
  if (ReadFile(next.raw) < kTagHeaderSize) return TagStatus::kTruncated;
  next.header = ParseTagHeader(next.raw);
  if (m_size - next.PayloadOffset() < next.header.data_size) {
    // Leave the position on the cut tag so a caller can see where it is.
    SeekFile(next.offset);
    return TagStatus::kTruncated;
  }
  next.has_trailer = next.EndOffset() <= m_size;
  // A last tag without its full trailer still counts: with a size of 100 and an end offset of 102,
  // has_trailer is false, m_next becomes 100 and the following call returns kEnd.
  m_next = std::min(next.EndOffset(), m_size);
  m_current = next;
  tag = next;
  return TagStatus::kTag;
}

std::vector<std::uint8_t> TagReader::ReadPayload() {
  if (!m_current) return {};
  // Next has checked this size against the file's, which bounds the allocation.
  std::vector<std::uint8_t> payload(m_current->header.data_size);
  SeekFile(m_current->PayloadOffset());
  if (ReadFile(payload) != payload.size()) {
    throw Error("file shrank while reading " + m_path.string());
  }
  return payload;
}

std::optional<std::uint8_t> TagReader::ReadFirstPayloadByte() {
  if (!m_current || m_current->header.data_size == 0) return std::nullopt;
  std::uint8_t byte = 0;
  SeekFile(m_current->PayloadOffset());
  if (ReadFile({&byte, 1}) != 1) throw Error("file shrank while reading " + m_path.string());
  return byte;
}

void TagReader::Seek(std::uint64_t offset) {
  m_current.reset();
  m_next = offset;
}

bool TagReader::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Testing the offset first keeps the subtraction from wrapping.
  if (offset > m_size || m_size - offset < out.size()) return false;
  SeekFile(offset);
  return ReadFile(out) == out.size();
}

}  // namespace meetrix::flv
