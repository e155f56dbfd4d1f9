#pragma once
// Fixed-point, calendar and timescale conversions shared by the boxes.

#include <cstdint>

#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v::impl {

float Fixed16ToFloat(std::uint32_t value);
float Fixed8ToFloat(std::uint16_t value);
std::uint32_t FloatToFixed16(float value);
std::uint16_t FloatToFixed8(float value);

// Seconds since 1904-01-01 00:00:00. A month outside 1 to 12 counts no days.
std::uint64_t DateToMp4Seconds(const OrvxF4VDate& date);
// Years past 65535 clamp to 65535-12-31 23:59:59; the reserved byte is kept.
OrvxF4VDate Mp4SecondsToDate(std::uint64_t seconds, const OrvxF4VDate& keep = {});

std::uint64_t DivRoundUp(std::uint64_t divisor, std::uint64_t value);
bool IsSameUuid(const std::uint8_t* a, const std::uint8_t* b);

// t from timescale `from` to timescale `to`, rounded to nearest, saturating.
// A zero `from` raises `zero_code` (a file's timescale of 0 is malformed).
std::uint64_t Rescale(std::uint64_t t, std::uint32_t from, std::uint32_t to,
                      std::int32_t zero_code = 27);

// Packs three lower-case letters into the 15-bit ISO 639-2/T form and back.
std::uint16_t PackLanguage(const char letters[3]);
OrvxF4VLanguage UnpackLanguage(std::uint16_t packed);

constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

}  // namespace orvx::f4v::impl
