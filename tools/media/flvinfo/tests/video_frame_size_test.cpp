/*
 * Checks the frame size that ReadVideoFrameSize takes from the first bytes of H.263 and screen
 * video data, and the status it gives when it cannot. One table pairs byte strings, the H.263 ones
 * built bit by bit, with the expected status and size; a second test covers codec ids outside
 * those two.
 */
#include "video_frame_size.h"

#include <gtest/gtest.h>

#include "meetrix/testing/testkit.h"

namespace meetrix::flvinfo {
namespace {

using testing::BitWriter;
using testing::Bytes;

// Codec byte of a key frame of H.263, then a picture header.
Bytes H263(std::uint32_t start_code, std::uint32_t picture_size, std::uint32_t width = 0,
           std::uint32_t height = 0) {
  BitWriter bits;
  bits.Bits(0x12, 8).Bits(start_code, 17).Bits(0, 5).Bits(0x55, 8).Bits(picture_size, 3);
  if (picture_size == 0) bits.Bits(width, 8).Bits(height, 8);
  if (picture_size == 1) bits.Bits(width, 16).Bits(height, 16);
  // The fields up to the picture size take 41 bits and the custom sizes add 0, 16 or 32, so seven
  // zero bits end on a byte boundary each time: 48, 64 or 80 bits.
  return bits.Bits(0, 7).Finish();
}

TEST(VideoFrameSize, PictureHeadersOfBothCodecs) {
  // Its first six bytes hold 48 bits, 41 of them before the width, so the cut case below ends
  // seven bits into the 16-bit width.
  const Bytes vga = H263(1, 1, 640, 480);
  const struct {
    const char* name;
    Bytes bytes;
    FrameSizeStatus status;
    std::uint32_t width, height;
  } cases[] = {
      {"custom 8-bit 176x120", H263(1, 0, 176, 120), FrameSizeStatus::kOk, 176, 120},
      {"custom 16-bit 640x480", H263(1, 1, 640, 480), FrameSizeStatus::kOk, 640, 480},
      {"CIF", H263(1, 2), FrameSizeStatus::kOk, 352, 288},
      {"QCIF", H263(1, 3), FrameSizeStatus::kOk, 176, 144},
      {"SQCIF", H263(1, 4), FrameSizeStatus::kOk, 128, 96},
      {"QVGA", H263(1, 5), FrameSizeStatus::kOk, 320, 240},
      {"QQVGA", H263(1, 6), FrameSizeStatus::kOk, 160, 120},
      {"picture size 7", H263(1, 7), FrameSizeStatus::kBadPictureSize, 0, 0},
      {"start code 0", H263(0, 5), FrameSizeStatus::kBadStartCode, 0, 0},
      {"start code 3", H263(3, 5), FrameSizeStatus::kBadStartCode, 0, 0},
      // 0x13: key frame, codec 3; the high nibbles are block sizes.
      {"screen video", {0x13, 0x41, 0x40, 0x30, 0xF0}, FrameSizeStatus::kOk, 320, 240},
      {"screen video, 12-bit sizes",
       {0x33, 0xFF, 0xFF, 0xFF, 0xFF},
       FrameSizeStatus::kOk,
       4095,
       4095},
      {"screen video cut", {0x13, 0x41, 0x40, 0x30}, FrameSizeStatus::kNeedMoreBytes, 0, 0},
      {"H.263 cut in the custom size", Bytes(vga.begin(), vga.begin() + 6),
       FrameSizeStatus::kNeedMoreBytes, 0, 0},
      {"H.263 cut in the start code", {0x12, 0x00}, FrameSizeStatus::kNeedMoreBytes, 0, 0},
      {"no bytes", {}, FrameSizeStatus::kNeedMoreBytes, 0, 0},
  };
  for (const auto& c : cases) {
    std::uint8_t codec = 0;
    FrameSize size;
    EXPECT_EQ(ReadVideoFrameSize(c.bytes, codec, size), c.status) << c.name;
    // Sizes are compared after failures too: a rejected or cut header must give 0 by 0, not a
    // half-read size.
    EXPECT_EQ(size.width, c.width) << c.name;
    EXPECT_EQ(size.height, c.height) << c.name;
  }
}

TEST(VideoFrameSize, OtherCodecsAreNamed) {
  for (std::uint8_t codec_id : {0, 1, 4, 5, 6, 7, 12, 15}) {
    const Bytes bytes{static_cast<std::uint8_t>(0x10 | codec_id), 0, 0, 0, 0};
    // 0xFF is none of the ids tried, so a match shows that the codec is reported even when the
    // size is not.
    std::uint8_t codec = 0xFF;
    FrameSize size;
    EXPECT_EQ(ReadVideoFrameSize(bytes, codec, size), FrameSizeStatus::kUnknownCodec);
    EXPECT_EQ(codec, codec_id);
  }
}

}  // namespace
}  // namespace meetrix::flvinfo
