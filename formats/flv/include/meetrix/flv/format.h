#pragma once
// The FLV container as every tool of the tree reads and writes it: the 9-byte
// file header, the 11-byte tag header with its split 32-bit time, and the
// first payload byte of audio and video tags. Pure functions over bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace meetrix::flv {

inline constexpr std::size_t kFileHeaderSize = 9;
// Tags start after the file header and PreviousTagSize0.
inline constexpr std::size_t kFirstTagOffset = 13;
inline constexpr std::size_t kTagHeaderSize = 11;
inline constexpr std::size_t kTrailerSize = 4;
inline constexpr std::uint32_t kMaxDataSize = 0xFFFFFF;

// Tag types (the low 5 bits of a tag's first byte).
inline constexpr std::uint8_t kTagAudio = 8;
inline constexpr std::uint8_t kTagVideo = 9;
inline constexpr std::uint8_t kTagAmf3Data = 15;
inline constexpr std::uint8_t kTagAmf3Command = 17;
inline constexpr std::uint8_t kTagScript = 18;   // AMF0 data message
inline constexpr std::uint8_t kTagCommand = 20;  // AMF0 command message
// Types the media server records whose payload no tool here reads.
inline constexpr std::uint8_t kTagServer40 = 40;
inline constexpr std::uint8_t kTagServer41 = 41;
inline constexpr std::uint8_t kTagServer50 = 50;

// Bits of the file header's flags byte.
inline constexpr std::uint8_t kFlagVideo = 0x01;
inline constexpr std::uint8_t kFlagAudio = 0x04;
inline constexpr std::uint8_t kFlagData = 0x08;

struct FileHeader {
  std::uint8_t version = 0;
  // The whole byte: readers differ on which bits they honour.
  std::uint8_t flags = 0;
  std::uint32_t data_offset = 0;

  bool HasAudio() const { return (flags & kFlagAudio) != 0; }
  bool HasVideo() const { return (flags & kFlagVideo) != 0; }
  // Every file we write, and every file the repairs accept, has tags right
  // after a 9-byte header.
  bool HasStandardDataOffset() const { return data_offset == kFileHeaderSize; }
};

// Absent when the bytes are fewer than 9 or do not start with "FLV".
std::optional<FileHeader> ParseFileHeader(std::span<const std::uint8_t> bytes);
// Writes the audio and video bits of the flags only, the others having no
// meaning in a file we write.
std::array<std::uint8_t, kFileHeaderSize> EncodeFileHeader(const FileHeader& header);

using RawTagHeader = std::array<std::uint8_t, kTagHeaderSize>;

struct TagHeader {
  // The whole first byte; only its low 5 bits are the type, the upper 3 are
  // kept so a rewritten tag keeps them.
  std::uint8_t type_byte = 0;
  std::uint32_t data_size = 0;
  std::int32_t time = 0;
  std::uint32_t stream_id = 0;

  std::uint8_t Type() const { return type_byte & 0x1f; }
};

TagHeader ParseTagHeader(const RawTagHeader& raw);
RawTagHeader EncodeTagHeader(const TagHeader& header);

// The time is bits 0-23 at offsets 4-6 plus bits 24-31 at offset 7, read as a
// signed 32-bit value: an extension byte of 0x80 or more is a negative time.
std::int32_t TagTime(const RawTagHeader& raw);
void SetTagTime(RawTagHeader& raw, std::int32_t time);
std::uint32_t TagDataSize(const RawTagHeader& raw);
inline std::uint8_t TagType(const RawTagHeader& raw) {
  return raw[0] & 0x1f;
}

struct AudioFields {
  std::uint8_t sound_format;
  std::uint8_t sound_rate;
  std::uint8_t sound_size;
  std::uint8_t sound_type;
};
struct VideoFields {
  std::uint8_t frame_type;
  std::uint8_t codec_id;
};

AudioFields ParseAudioFields(std::uint8_t first_byte);
VideoFields ParseVideoFields(std::uint8_t first_byte);

// Big-endian helpers shared by the readers.
inline std::uint32_t ReadU24(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}
inline std::uint32_t ReadU32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
inline void WriteU24(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 16);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v);
}
inline void WriteU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  WriteU24(p + 1, v);
}

}  // namespace meetrix::flv
