#pragma once
// Bounded tag-by-tag reading of an FLV file. Every tag is checked against the
// file size before it is reported, so no read ever runs past the end: a file
// cut inside a tag ends with kTruncated and the position left at that tag.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "meetrix/flv/format.h"

namespace meetrix::flv {

enum class TagStatus {
  kTag,        // a tag whose header and payload lie inside the file
  kEnd,        // no bytes left after the previous tag
  kTruncated,  // bytes left, but the header or the payload is cut short
};

struct TagInfo {
  std::uint64_t offset = 0;  // of the tag header
  RawTagHeader raw{};
  TagHeader header;
  // False when the file ends between the payload and the end of the
  // PreviousTagSize field; the tag itself is still whole.
  bool has_trailer = false;

  std::uint64_t PayloadOffset() const { return offset + kTagHeaderSize; }
  std::uint64_t EndOffset() const { return PayloadOffset() + header.data_size + kTrailerSize; }
};

class TagReader {
 public:
  // Opens the file for reading; throws Error when it cannot be opened.
  explicit TagReader(const std::filesystem::path& path);
  ~TagReader();
  TagReader(const TagReader&) = delete;
  TagReader& operator=(const TagReader&) = delete;

  std::uint64_t FileSize() const { return m_size; }

  // Reads the 9-byte header at offset 0 and places the reader on the first
  // tag (after PreviousTagSize0, or at the data offset when it is larger).
  // Absent when the file is not FLV; the caller decides about the offset.
  std::optional<FileHeader> ReadFileHeader();

  // Moves past the current tag (whatever was read of it) and reads the next
  // header. On kTag, `tag` is filled; otherwise it is left unchanged.
  TagStatus Next(TagInfo& tag);

  // The current tag's payload, read whole (the tag was bounds-checked).
  std::vector<std::uint8_t> ReadPayload();
  // Just the first payload byte; absent for a zero-sized payload.
  std::optional<std::uint8_t> ReadFirstPayloadByte();

  // Places the reader so that Next() reads the tag at `offset`.
  void Seek(std::uint64_t offset);
  // Reads `out.size()` bytes at `offset`; false (and nothing promised about
  // `out`) when the file is shorter. Does not move the tag position.
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out);

 private:
  // Reads exactly out.size() bytes at `offset` through the buffer; false
  // when the file is shorter.
  bool ReadBytes(std::uint64_t offset, std::span<std::uint8_t> out);

  // Positioned reads through one buffer: seeking within it costs nothing,
  // which matters when every tag header is a seek.
  int m_fd = -1;
  std::filesystem::path m_path;
  std::uint64_t m_size = 0;
  std::vector<std::uint8_t> m_buffer;
  std::uint64_t m_buffer_start = 0;
  std::size_t m_buffer_length = 0;
  std::uint64_t m_next = kFirstTagOffset;  // where the next tag starts
  std::optional<TagInfo> m_current;
};

}  // namespace meetrix::flv
