/*
 * Reads the picture size from the first bytes of an FLV video payload. The low nibble of the first
 * byte selects the codec: H.263 headers go through a bit reader, Screen Video is read from whole
 * bytes, and other codecs return with only `codec` set. The size is stored only once all of its
 * bits are available.
 */
#include "video_frame_size.h"

namespace meetrix::flvinfo {
namespace {

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : m_data(data) {}

  bool Read(unsigned width, std::uint32_t& value) {
    // Checked up front, so a failed read changes neither the position nor `value`.
    if (m_bit + width > m_data.size() * 8) return false;
    value = 0;
    for (unsigned i = 0; i < width; ++i, ++m_bit) {
      // Most significant bit first.
      value = (value << 1) | ((m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1U);
    }
    return true;
  }

 private:
  std::span<const std::uint8_t> m_data;
  std::size_t m_bit = 0;
};

FrameSizeStatus ReadH263(std::span<const std::uint8_t> header, FrameSize& size) {
  BitReader bits(header);
  std::uint32_t start_code = 0, version = 0, temporal_reference = 0, picture_size = 0;
  if (!bits.Read(17, start_code)) return FrameSizeStatus::kNeedMoreBytes;
  if (start_code != 1) return FrameSizeStatus::kBadStartCode;
  if (!bits.Read(5, version) || !bits.Read(8, temporal_reference) || !bits.Read(3, picture_size)) {
    return FrameSizeStatus::kNeedMoreBytes;
  }
  static constexpr FrameSize kFixed[] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
  switch (picture_size) {
    case 0:
    case 1: {
      const unsigned width_bits = picture_size == 0 ? 8 : 16;
      // Filled separately so that `size` keeps its old value when the height is cut off.
      FrameSize custom;
      if (!bits.Read(width_bits, custom.width) || !bits.Read(width_bits, custom.height)) {
        return FrameSizeStatus::kNeedMoreBytes;
      }
      size = custom;
      return FrameSizeStatus::kOk;
    }
    case 7:
      return FrameSizeStatus::kBadPictureSize;
    default:
      // Three bits with 0, 1 and 7 handled above leave 2 to 6: code 5 picks entry 3, 320x240.
      size = kFixed[picture_size - 2];
      return FrameSizeStatus::kOk;
  }
}

}  // namespace

FrameSizeStatus ReadVideoFrameSize(std::span<const std::uint8_t> bytes, std::uint8_t& codec,
                                   FrameSize& size) {
  if (bytes.empty()) return FrameSizeStatus::kNeedMoreBytes;
  codec = bytes[0] & 0x0F;
  const auto header = bytes.subspan(1);
  if (codec == kCodecH263) return ReadH263(header, size);
  if (codec != kCodecScreenVideo) return FrameSizeStatus::kUnknownCodec;
  // The high nibbles are the block sizes.
  if (header.size() < 4) return FrameSizeStatus::kNeedMoreBytes;
  // Twelve bits each: 0x41 0x40 gives 1 * 256 + 64 = 320.
  size.width = (header[0] & 0x0FU) * 256 + header[1];
  size.height = (header[2] & 0x0FU) * 256 + header[3];
  return FrameSizeStatus::kOk;
}

}  // namespace meetrix::flvinfo
