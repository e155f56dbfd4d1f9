#include "event_sound.h"

#include <optional>

namespace quorvel {
namespace {

uint8_t Byte(const std::string& data, size_t at) {
  return static_cast<uint8_t>(data[at]);
}

// The length of an ID3v2 tag at the front of `data`, 0 when there is none.
size_t Id3Length(const std::string& data) {
  if (data.size() < 10 || data.compare(0, 3, "ID3") != 0) return 0;
  uint32_t size = 0;
  for (size_t i = 6; i < 10; ++i) {
    if (Byte(data, i) & 0x80) throw BadSoundData("the ID3 tag's size is damaged");
    size = (size << 7) | Byte(data, i);
  }
  // Version 4 may end the tag with a footer of ten more bytes.
  const size_t footer = Byte(data, 3) == 4 && (Byte(data, 5) & 0x10) ? 10 : 0;
  const size_t length = 10 + size_t{size} + footer;
  if (length > data.size()) throw BadSoundData("the ID3 tag is longer than the sound file");
  return length;
}

struct FrameHeader {
  uint32_t sampleRate = 0;
  uint32_t samples = 0;  // per frame
  size_t length = 0;     // bytes
  bool mono = false;
};

// An MPEG audio layer III frame header at `at`, when there is one.
std::optional<FrameHeader> ReadFrameHeader(const std::string& data, size_t at) {
  if (at + 4 > data.size()) return std::nullopt;
  const uint32_t h = (uint32_t{Byte(data, at)} << 24) | (uint32_t{Byte(data, at + 1)} << 16) |
                     (uint32_t{Byte(data, at + 2)} << 8) | Byte(data, at + 3);
  if ((h >> 21) != 0x7FF) return std::nullopt;
  const uint32_t version = (h >> 19) & 3;  // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
  const uint32_t layer = (h >> 17) & 3;    // 1 layer III
  const uint32_t bitrateIndex = (h >> 12) & 15;
  const uint32_t rateIndex = (h >> 10) & 3;
  if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return std::nullopt;
  }
  static constexpr uint32_t kMpeg1Bitrates[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                                112, 128, 160, 192, 224, 256, 320};
  static constexpr uint32_t kMpeg2Bitrates[] = {0,  8,  16, 24,  32,  40,  48, 56,
                                                64, 80, 96, 112, 128, 144, 160};
  static constexpr uint32_t kRates[] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  FrameHeader frame;
  frame.sampleRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  frame.samples = mpeg1 ? 1152 : 576;
  const uint32_t bitrate = (mpeg1 ? kMpeg1Bitrates : kMpeg2Bitrates)[bitrateIndex] * 1000;
  frame.length = frame.samples / 8 * bitrate / frame.sampleRate + ((h >> 9) & 1);
  frame.mono = ((h >> 6) & 3) == 3;
  return frame;
}

}  // namespace

EventSoundData ReadEventSound(const std::string& file) {
  const size_t tag = Id3Length(file);
  EventSoundData sound;
  // The movie's sound data starts with its seek samples.
  sound.data.assign(2, '\0');
  sound.data.append(file, tag);
  size_t at = tag;
  std::optional<FrameHeader> first;
  while (const std::optional<FrameHeader> frame = ReadFrameHeader(file, at)) {
    if (!first) first = frame;
    // The movie keeps the count in 32 signed bits.
    if (sound.samples > 0x7FFFFFFFu - frame->samples) throw BadSoundData("the sound is too long");
    sound.samples += frame->samples;
    at += frame->length;
    if (at > file.size()) break;
  }
  if (!first) throw BadSoundData("the sound file holds no MP3 frame where its data begins");
  switch (first->sampleRate) {
    case 11025:
    case 12000:
    case 8000:
      sound.rate = 1;
      break;
    case 22050:
    case 24000:
    case 16000:
      sound.rate = 2;
      break;
    default:
      sound.rate = 3;
  }
  sound.type = first->mono ? 0 : 1;
  return sound;
}

}  // namespace quorvel
