#pragma once
// The picture size that an FLV video tag's first payload bytes announce, for
// the two codecs whose headers carry it in fixed places.

#include <cstdint>
#include <span>

namespace meetrix::flvinfo {

inline constexpr std::uint8_t kCodecH263 = 2;
inline constexpr std::uint8_t kCodecScreenVideo = 3;

// Bytes from the payload's start that are enough for either codec: the codec
// byte, then 65 bits of H.263 picture header at most.
inline constexpr std::size_t kFrameSizeBytes = 1 + 9;

enum class FrameSizeStatus {
  kOk,
  kUnknownCodec,    // `codec` is set; the size is not known
  kBadStartCode,    // H.263 picture start code is not 1
  kBadPictureSize,  // H.263 picture size 7
  kNeedMoreBytes,   // the bytes ran out before the size was read
};

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// `bytes` starts at the payload's first byte. `size` is only set on kOk.
FrameSizeStatus ReadVideoFrameSize(std::span<const std::uint8_t> bytes, std::uint8_t& codec,
                                   FrameSize& size);

}  // namespace meetrix::flvinfo
