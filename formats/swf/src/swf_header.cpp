/*
 * Reads the start of a SWF movie and then its tags out of a byte span, checking lengths before
 * access. ParseMovieHeader tests the signature, reads the fixed prefix, then the bit-packed frame
 * rectangle and the byte fields behind it. It reads the rectangle directly after the prefix for
 * both kinds of compression, so a zlib movie must have its body inflated first. The header's size
 * gives the offset of the first tag, and each tag's next gives the one after it.
 */
#include "meetrix/swf/swf_header.h"

namespace meetrix::swf {
namespace {

// Most significant bit first, bounded to the span it reads.
class BitReader {
 public:
  BitReader(std::span<const std::uint8_t> data, std::size_t offset)
      : m_data(data), m_bit(offset * 8) {}

  bool ReadUnsigned(unsigned width, std::uint32_t& value) {
    // A failed read moves nothing and leaves value unchanged.
    if (width > 32 || m_bit + width > m_data.size() * 8) return false;
    value = 0;
    for (unsigned i = 0; i < width; ++i, ++m_bit) {
      const unsigned bit = (m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1U;
      value = (value << 1) | bit;
    }
    return true;
  }

  bool ReadSigned(unsigned width, std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!ReadUnsigned(width, raw)) return false;
    std::int64_t widened = raw;
    // Five bits 11111 read as 31 and become 31 - 32 = -1. The sum is 64-bit because a width of 32
    // needs a shift by 32.
    if (width > 0 && (raw >> (width - 1)) & 1U) widened -= std::int64_t{1} << width;
    value = static_cast<std::int32_t>(widened);
    return true;
  }

  // Offset of the next whole byte: unread bits of the current one are dropped.
  std::size_t ByteOffset() const { return (m_bit + 7) / 8; }

 private:
  std::span<const std::uint8_t> m_data;
  std::size_t m_bit;
};

std::uint32_t Le16(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8);
}
std::uint32_t Le32(const std::uint8_t* p) {
  return Le16(p) | (Le16(p + 2) << 16);
}

}  // namespace

std::optional<SwfCompression> ParseSignature(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 3 || bytes[1] != 'W' || bytes[2] != 'S') return std::nullopt;
  if (bytes[0] == 'F') return SwfCompression::kNone;
  if (bytes[0] == 'C') return SwfCompression::kZlib;
  return std::nullopt;
}

// The top five bits give the field width: 0x78 holds 15, so 5 + 60 bits round up to 9 bytes.
std::size_t RectSize(std::uint8_t first_byte) {
  const std::size_t nbits = first_byte >> 3;
  return (5 + 4 * nbits + 7) / 8;
}

std::int64_t SwfRect::WidthPixels() const {
  // Twenty units make a pixel, and a remainder is cut off. Widening first keeps the subtraction
  // from overflowing.
  return (std::int64_t{x_max} - std::int64_t{x_min}) / 20;
}

std::int64_t SwfRect::HeightPixels() const {
  return (std::int64_t{y_max} - std::int64_t{y_min}) / 20;
}

HeaderStatus ParseMovieHeader(std::span<const std::uint8_t> data, SwfMovieHeader& out) {
  const auto compression = ParseSignature(data);
  if (!compression) return HeaderStatus::kNotSwf;
  if (data.size() < kSwfPrefixSize + 1) return HeaderStatus::kTruncated;

  SwfMovieHeader header;
  header.compression = *compression;
  header.version = data[3];
  header.file_length = Le32(&data[4]);

  BitReader bits(data, kSwfPrefixSize);
  std::uint32_t nbits = 0;
  // Cannot fail, as the size check above left a byte for these five bits.
  bits.ReadUnsigned(5, nbits);
  if (!bits.ReadSigned(nbits, header.frame.x_min) || !bits.ReadSigned(nbits, header.frame.x_max) ||
      !bits.ReadSigned(nbits, header.frame.y_min) || !bits.ReadSigned(nbits, header.frame.y_max)) {
    return HeaderStatus::kTruncated;
  }
  const std::size_t at = bits.ByteOffset();
  if (data.size() < at + 4) return HeaderStatus::kTruncated;
  header.rate_fraction = data[at];
  header.rate_whole = data[at + 1];
  header.frame_count = static_cast<std::uint16_t>(Le16(&data[at + 2]));
  header.size = at + 4;
  // The caller's header is written only on success.
  out = header;
  return HeaderStatus::kOk;
}

// Splits a tag's first 16 bits into code and length: 0x0243 is code 9 with 3 bytes. A length of
// 0x3F means a 32-bit one follows. Too little data gives nullopt.
std::optional<SwfTag> ReadTag(std::span<const std::uint8_t> data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < 2) return std::nullopt;
  const std::uint32_t code_and_length = Le16(&data[offset]);
  std::size_t at = offset + 2;
  std::uint64_t length = code_and_length & 0x3F;
  if (length == 0x3F) {
    if (data.size() - at < 4) return std::nullopt;
    length = Le32(&data[at]);
    at += 4;
  }
  // Comparing with what is left, rather than adding to at, cannot overflow.
  if (length > data.size() - at) return std::nullopt;
  SwfTag tag;
  tag.code = static_cast<std::uint16_t>(code_and_length >> 6);
  // The body is a view into data and is valid only as long as data is.
  tag.body = data.subspan(at, static_cast<std::size_t>(length));
  tag.next = at + static_cast<std::size_t>(length);
  return tag;
}

}  // namespace meetrix::swf
