// The test movie's sound: the ID3 tag taken off as its header says, the
// format and length read from the MP3 frame headers, bad data refused.

#include "test_movie.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// `count` silent frames of the header given (4 bytes), each `length` long.
std::string Frames(uint32_t header, size_t length, int count) {
  std::string frame(length, '\0');
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(header >> (24 - 8 * i));
  std::string out;
  for (int i = 0; i < count; ++i) out += frame;
  return out;
}

std::string Id3(uint32_t size, uint8_t version = 3, uint8_t flags = 0) {
  std::string tag = "ID3";
  tag += static_cast<char>(version);
  tag += '\0';
  tag += static_cast<char>(flags);
  for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((size >> shift) & 0x7F);
  return tag + std::string(size, 'T');
}

TEST(EventSound, FormatAndLengthComeFromTheFrameHeaders) {
  struct Case {
    const char* name;
    uint32_t header;
    size_t length;
    int32_t rate;
    int32_t type;
    uint32_t samplesPerFrame;
  };
  const Case cases[] = {
      // MPEG 1, 128 kbit/s, 44.1 kHz, joint stereo: 417 bytes a frame.
      {"44.1 kHz stereo", 0xFFFB9040, 417, 3, 1, 1152},
      // MPEG 2, 64 kbit/s, 22.05 kHz, mono: 208 bytes.
      {"22.05 kHz mono", 0xFFF380C0, 208, 2, 0, 576},
      // MPEG 2.5, 32 kbit/s, 11.025 kHz, stereo: 208 bytes.
      {"11.025 kHz stereo", 0xFFE34000, 208, 1, 1, 576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string frames = Frames(c.header, c.length, 5);
    const EventSoundData sound = ReadEventSound(frames);
    EXPECT_EQ(sound.rate, c.rate);
    EXPECT_EQ(sound.type, c.type);
    EXPECT_EQ(sound.samples, 5 * c.samplesPerFrame);
    EXPECT_EQ(sound.data, std::string(2, '\0') + frames);
  }
}

TEST(EventSound, AnId3TagIsTakenOffAsItsHeaderSays) {
  const std::string frames = Frames(0xFFFB9040, 417, 2);
  // A tag of size 1000 is 1010 bytes long.
  const std::string file = Id3(1000) + frames;
  const EventSoundData sound = ReadEventSound(file);
  EXPECT_EQ(sound.data, std::string(2, '\0') + file.substr(1010));
  EXPECT_EQ(sound.samples, 2304u);
  // Version 4 with a footer: ten more bytes.
  EXPECT_EQ(ReadEventSound(Id3(20, 4, 0x10) + std::string(10, 'F') + frames).data,
            std::string(2, '\0') + frames);
}

TEST(EventSound, BadSoundDataIsRefused) {
  const std::string frames = Frames(0xFFFB9040, 417, 1);
  const std::string cases[] = {
      Id3(5000).substr(0, 10) + frames,  // the tag is longer than the file
      Id3(10).replace(6, 1, "\x80", 1),  // a size byte with its high bit
      "not a sound at all",
      Id3(10),  // a tag and nothing after it
      "",
  };
  for (const std::string& file : cases) EXPECT_THROW(ReadEventSound(file), BadSoundData);
}

}  // namespace
}  // namespace quorvel
