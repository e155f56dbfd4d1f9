/*
 * Pins the FLV byte layout with tables that pair raw bytes with the fields expected from them.
 * File headers with the standard offset and all the tag headers are also encoded again and
 * compared byte for byte, so parsing and encoding cannot drift apart unnoticed. The time setter is
 * tested on a raw header in place, and each first payload byte is split both as audio and as
 * video.
 */
#include "meetrix/flv/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace meetrix::flv {
namespace {

TEST(FileHeader, ParsesSignatureFlagsAndDataOffset) {
  // 0xFA is 1111 1010, where the audio bit 0x04 and the video bit 0x01 are both clear although
  // others are set. The offset bytes 1, 0, 0, 9 make 0x01000009, so a parser that looked at the
  // last byte alone would take it for the standard 9.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool parsed;
    bool audio, video, standard;
  } cases[] = {
      {"audio and video", {'F', 'L', 'V', 1, 5, 0, 0, 0, 9}, true, true, true, true},
      {"video only", {'F', 'L', 'V', 1, 1, 0, 0, 0, 9}, true, false, true, true},
      {"other flag bits ignored", {'F', 'L', 'V', 1, 0xFA, 0, 0, 0, 9}, true, false, false, true},
      {"data offset 10", {'F', 'L', 'V', 1, 5, 0, 0, 0, 10}, true, true, true, false},
      {"offset above 32 bits of 9", {'F', 'L', 'V', 1, 5, 1, 0, 0, 9}, true, true, true, false},
      {"wrong signature", {'F', 'L', 'X', 1, 5, 0, 0, 0, 9}, false, false, false, false},
      {"short", {'F', 'L', 'V', 1, 5, 0, 0, 0}, false, false, false, false},
  };
  for (const auto& c : cases) {
    auto header = ParseFileHeader(c.bytes);
    // An ASSERT leaves the whole test on a mismatch, so the fields below are not read from an
    // absent header.
    ASSERT_EQ(header.has_value(), c.parsed) << c.name;
    if (!header) continue;
    // Parsing keeps the byte whole, 0xFA included; the masking belongs to the encoder.
    EXPECT_EQ(header->flags, c.bytes[4]) << c.name;
    EXPECT_EQ(header->HasAudio(), c.audio) << c.name;
    EXPECT_EQ(header->HasVideo(), c.video) << c.name;
    EXPECT_EQ(header->HasStandardDataOffset(), c.standard) << c.name;
    if (c.standard) {
      // Only the audio and video bits are written back.
      auto expected = c.bytes;
      // For the 0xFA row this leaves 0, as neither kept bit is set in it.
      expected[4] &= kFlagAudio | kFlagVideo;
      auto encoded = EncodeFileHeader(*header);
      EXPECT_EQ(std::vector<std::uint8_t>(encoded.begin(), encoded.end()), expected) << c.name;
    }
  }
}

TEST(TagHeader, ParsesFieldsAndSplitSignedTime) {
  // The time bytes 0x00, 0x03, 0xE8 make 1000. The type byte 0x48 is 010 01000: its low five bits
  // are type 8, and the upper three must come back when the header is encoded.
  const struct {
    const char* name;
    RawTagHeader raw;
    std::uint8_t type;
    std::uint32_t size;
    std::int32_t time;
    std::uint32_t stream_id;
  } cases[] = {
      {"audio", {8, 0, 0, 5, 0, 0x03, 0xE8, 0, 0, 0, 0}, 8, 5, 1000, 0},
      {"upper type bits kept out of the type", {0x48, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 8, 256, 0, 1},
      {"script, largest size",
       {18, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0, 0, 0, 0},
       18,
       0xFFFFFF,
       0x123456,
       0},
      {"extension holds bits 24-31", {9, 0, 0, 1, 0, 0, 0, 0x01, 0, 0, 0}, 9, 1, 0x01000000, 0},
      {"extension 0xFF is negative", {9, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}, 9, 1, -1, 0},
      {"extension 0x80 is negative", {9, 0, 0, 1, 0, 0, 0, 0x80, 0, 0, 0}, 9, 1, INT32_MIN, 0},
      {"stream id kept", {9, 0, 0, 1, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF}, 9, 1, 0, 0xABCDEF},
  };
  for (const auto& c : cases) {
    TagHeader header = ParseTagHeader(c.raw);
    EXPECT_EQ(header.Type(), c.type) << c.name;
    EXPECT_EQ(TagType(c.raw), c.type) << c.name;
    EXPECT_EQ(header.data_size, c.size) << c.name;
    EXPECT_EQ(header.time, c.time) << c.name;
    EXPECT_EQ(header.stream_id, c.stream_id) << c.name;
    // This is the check that sees the upper three type bits, since Type() masks them off.
    EXPECT_EQ(EncodeTagHeader(header), c.raw) << c.name << ": encode is the inverse of parse";
  }
}

TEST(TagHeader, SetTimeWritesTheFourTimeBytesOnly) {
  // -5 is 0xFFFFFFFB, so its low 24 bits give FF FF FB at offsets 4-6 and its top byte FF goes to
  // offset 7.
  const struct {
    std::int32_t time;
    std::array<std::uint8_t, 4> bytes;  // offsets 4, 5, 6, 7
  } cases[] = {
      {0, {0, 0, 0, 0}},
      {0x00123456, {0x12, 0x34, 0x56, 0}},
      {0x7F123456, {0x12, 0x34, 0x56, 0x7F}},
      {-5, {0xFF, 0xFF, 0xFB, 0xFF}},
  };
  for (const auto& c : cases) {
    // The 0xAA filler differs from every expected time byte, so a byte left unwritten shows, and
    // the non-zero values around it show a write outside offsets 4-7.
    RawTagHeader raw{9, 1, 2, 3, 0xAA, 0xAA, 0xAA, 0xAA, 7, 8, 9};
    SetTagTime(raw, c.time);
    EXPECT_EQ((std::array<std::uint8_t, 4>{raw[4], raw[5], raw[6], raw[7]}), c.bytes) << c.time;
    EXPECT_EQ(TagTime(raw), c.time);
    EXPECT_EQ(raw[0], 9);
    EXPECT_EQ(TagDataSize(raw), 0x010203u);
    EXPECT_EQ(raw[8] + raw[9] + raw[10], 7 + 8 + 9);
  }
}

TEST(PayloadFields, SplitsTheFirstByte) {
  // 0xAF: AAC, 44 kHz, 16-bit, stereo. 0x62: Nellymoser, 5.5 kHz, 16-bit, mono.
  const struct {
    // The same byte goes through both splits: 0x17 is 0001 01 1 1 as audio, giving 1, 1, 1, 1, and
    // 0001 0111 as video, giving frame type 1 and codec 7.
    std::uint8_t byte;
    AudioFields audio;
    VideoFields video;
  } cases[] = {
      {0xAF, {10, 3, 1, 1}, {10, 15}},
      {0x62, {6, 0, 1, 0}, {6, 2}},
      {0x17, {1, 1, 1, 1}, {1, 7}},
      {0x22, {2, 0, 1, 0}, {2, 2}},
  };
  for (const auto& c : cases) {
    AudioFields a = ParseAudioFields(c.byte);
    // The int conversion makes a failure print the byte as a number, where a uint8_t would be
    // streamed as a character.
    EXPECT_EQ(a.sound_format, c.audio.sound_format) << int{c.byte};
    EXPECT_EQ(a.sound_rate, c.audio.sound_rate) << int{c.byte};
    EXPECT_EQ(a.sound_size, c.audio.sound_size) << int{c.byte};
    EXPECT_EQ(a.sound_type, c.audio.sound_type) << int{c.byte};
    VideoFields v = ParseVideoFields(c.byte);
    EXPECT_EQ(v.frame_type, c.video.frame_type) << int{c.byte};
    EXPECT_EQ(v.codec_id, c.video.codec_id) << int{c.byte};
  }
}

}  // namespace
}  // namespace meetrix::flv
