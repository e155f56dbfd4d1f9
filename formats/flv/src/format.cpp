/*
 * Converts FLV file headers, tag headers and first payload bytes between raw bytes and structs,
 * keeping no state. The whole-header parse and encode go through the functions that handle the
 * split time, so its byte order is settled in one place.
 */
#include "meetrix/flv/format.h"

namespace meetrix::flv {

std::optional<FileHeader> ParseFileHeader(std::span<const std::uint8_t> bytes) {
  // The size is tested first so that the signature bytes are not read from a shorter span.
  if (bytes.size() < kFileHeaderSize || bytes[0] != 'F' || bytes[1] != 'L' || bytes[2] != 'V') {
    return std::nullopt;
  }
  FileHeader header;
  header.version = bytes[3];
  header.flags = bytes[4];
  header.data_offset = ReadU32(&bytes[5]);
  return header;
}

std::array<std::uint8_t, kFileHeaderSize> EncodeFileHeader(const FileHeader& header) {
  std::array<std::uint8_t, kFileHeaderSize> bytes{'F', 'L', 'V', header.version};
  bytes[4] = header.flags & (kFlagAudio | kFlagVideo);
  WriteU32(&bytes[5], header.data_offset);
  return bytes;
}

std::int32_t TagTime(const RawTagHeader& raw) {
  // Bytes FF FF FB at offsets 4-6 and FF at offset 7 make 0xFFFFFFFB, which is -5.
  const std::uint32_t bits = (std::uint32_t{raw[7]} << 24) | ReadU24(&raw[4]);
  return static_cast<std::int32_t>(bits);
}

void SetTagTime(RawTagHeader& raw, std::int32_t time) {
  const auto bits = static_cast<std::uint32_t>(time);
  WriteU24(&raw[4], bits & 0xFFFFFF);
  raw[7] = static_cast<std::uint8_t>(bits >> 24);
}

std::uint32_t TagDataSize(const RawTagHeader& raw) {
  return ReadU24(&raw[1]);
}

TagHeader ParseTagHeader(const RawTagHeader& raw) {
  TagHeader header;
  header.type_byte = raw[0];
  header.data_size = TagDataSize(raw);
  header.time = TagTime(raw);
  header.stream_id = ReadU24(&raw[8]);
  return header;
}

RawTagHeader EncodeTagHeader(const TagHeader& header) {
  RawTagHeader raw{};
  raw[0] = header.type_byte;
  // Only 24 bits fit: 0x1000005 would be stored as 5, so a caller keeps the payload within
  // kMaxDataSize.
  WriteU24(&raw[1], header.data_size & kMaxDataSize);
  SetTagTime(raw, header.time);
  WriteU24(&raw[8], header.stream_id & 0xFFFFFF);
  return raw;
}

AudioFields ParseAudioFields(std::uint8_t first_byte) {
  // 0x62 is 0110 00 1 0: format 6, rate 0, size 1, type 0.
  return {
      static_cast<std::uint8_t>(first_byte >> 4), static_cast<std::uint8_t>((first_byte >> 2) & 3),
      static_cast<std::uint8_t>((first_byte >> 1) & 1), static_cast<std::uint8_t>(first_byte & 1)};
}

VideoFields ParseVideoFields(std::uint8_t first_byte) {
  return {static_cast<std::uint8_t>(first_byte >> 4), static_cast<std::uint8_t>(first_byte & 0x0f)};
}

}  // namespace meetrix::flv
