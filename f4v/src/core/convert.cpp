/*
 * Converts between the numeric forms stored in boxes and those the library's callers use: fixed
 * point, dates, timescales and language codes. The functions keep no state. Both date conversions
 * rest on SecondsAtYearStart and the table of days before each month, so a change to either
 * affects both directions.
 */
#include "core/convert.h"

#include <cstring>

#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {
namespace {

constexpr std::int64_t kDay = 86400;
// Index 0 is never reached by a valid month.
constexpr std::int64_t kDaysBeforeMonth[13] = {334, 0,   31,  59,  90,  120, 151,
                                               181, 212, 243, 273, 304, 334};

bool IsLeap(std::int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

std::int64_t SecondsAtYearStart(std::int64_t y) {
  // Each year counts 365 days, plus one for every fourth year already completed: 1904 adds none,
  // 1905 adds one for 1904.
  std::int64_t s = (y - 1904) * 31536000 + ((y - 1901) / 4) * kDay;
  if (y > 2000) {
    const std::int64_t centuries = (y - 2001) / 100 + 1;
    const std::int64_t quads = (y - 2001) / 400 + 1;
    // Takes back the century years that are not leap years. For 2101, centuries is 2 (2000 and
    // 2100) and quads is 1 (2000), so one day goes.
    s -= (centuries - quads) * kDay;
  }
  return s;
}

}  // namespace

float Fixed16ToFloat(std::uint32_t value) {
  return static_cast<float>(value) / 65536.0f;
}
float Fixed8ToFloat(std::uint16_t value) {
  return static_cast<float>(value) / 256.0f;
}

std::uint32_t FloatToFixed16(float value) {
  const double scaled = static_cast<double>(value) * 65536.0;
  // Out-of-range floats would be undefined to convert; they saturate instead.
  if (!(scaled > -9.2e18 && scaled < 9.2e18)) return scaled > 0 ? 0xFFFFFFFFu : 0;
  // Going through int64_t gives negative values their two's-complement form: -1.0 becomes
  // 0xFFFF0000.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(scaled));
}

std::uint16_t FloatToFixed8(float value) {
  const double scaled = static_cast<double>(value) * 256.0;
  if (!(scaled > -9.2e18 && scaled < 9.2e18)) return scaled > 0 ? 0xFFFF : 0;
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(scaled));
}

std::uint64_t DateToMp4Seconds(const OrvxF4VDate& date) {
  const std::int64_t y = date.year;
  std::int64_t s = SecondsAtYearStart(y);
  s += kDaysBeforeMonth[date.month <= 12 ? date.month : 0] * kDay;
  // The table is for common years, so dates from March on need the leap day: 1904-03-01 is 59 + 1
  // = 60 days, or 5184000 seconds.
  if (date.month > 2 && IsLeap(y)) s += kDay;
  s += (static_cast<std::int64_t>(date.day) - 1) * kDay + date.hour * 3600 + date.minute * 60 +
       date.second;
  return static_cast<std::uint64_t>(s);
}

OrvxF4VDate Mp4SecondsToDate(std::uint64_t seconds, const OrvxF4VDate& keep) {
  OrvxF4VDate d = keep;
  constexpr std::uint64_t kLast = 65535;
  // Beyond the last representable year the date is clamped, not searched.
  if (seconds >= static_cast<std::uint64_t>(SecondsAtYearStart(kLast + 1))) {
    d.year = kLast;
    d.month = 12;
    d.day = 31;
    d.hour = 23;
    d.minute = 59;
    d.second = 59;
    return d;
  }
  const auto s = static_cast<std::int64_t>(seconds);
  // Estimate the year from the mean year length, then correct by at most a
  // step or two either way.
  std::int64_t y = 1904 + s / (kDay * 146097 / 400);
  while (y > 1904 && SecondsAtYearStart(y) > s) --y;
  while (SecondsAtYearStart(y + 1) <= s) ++y;
  std::int64_t rest = s - SecondsAtYearStart(y);
  int month = 1;
  // Searching back from December, the first month that starts no later than the remainder is the
  // right one; January starts at 0, so a match exists. With 31536000 seconds into 1904, December
  // starts at 335 days and 30 days remain, giving the 31st.
  for (int m = 12; m >= 1; --m) {
    const std::int64_t start = (kDaysBeforeMonth[m] + (m > 2 && IsLeap(y) ? 1 : 0)) * kDay;
    if (start <= rest) {
      month = m;
      rest -= start;
      break;
    }
  }
  d.year = static_cast<std::uint16_t>(y);
  d.month = static_cast<std::uint8_t>(month);
  d.day = static_cast<std::uint8_t>(rest / kDay + 1);
  rest %= kDay;
  d.hour = static_cast<std::uint8_t>(rest / 3600);
  d.minute = static_cast<std::uint8_t>(rest % 3600 / 60);
  d.second = static_cast<std::uint8_t>(rest % 60);
  return d;
}

std::uint64_t DivRoundUp(std::uint64_t divisor, std::uint64_t value) {
  // The divisor must not be 0, and the sum must fit in 64 bits. A divisor of 4 and a value of 10
  // give 13 / 4 = 3.
  return (value + divisor - 1) / divisor;
}

bool IsSameUuid(const std::uint8_t* a, const std::uint8_t* b) {
  return std::memcmp(a, b, 16) == 0;
}

std::uint64_t Rescale(std::uint64_t t, std::uint32_t from, std::uint32_t to,
                      std::int32_t zero_code) {
  // Equal timescales return early, so two zeros pass without an error.
  if (from == to) return t;
  if (from == 0) ThrowF4VError(zero_code);
  // The product needs up to 96 bits, hence the wide type. Adding (from - 1) / 2 rounds to nearest
  // with exact halves going down: 3 from timescale 2 to 1 is (3 + 0) / 2 = 1.
  const unsigned __int128 r = (static_cast<unsigned __int128>(t) * to + (from - 1) / 2) / from;
  return r > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(r);
}

std::uint16_t PackLanguage(const char letters[3]) {
  const unsigned l0 = static_cast<std::uint8_t>(letters[0]);
  const unsigned l1 = static_cast<std::uint8_t>(letters[1]);
  const unsigned l2 = static_cast<std::uint8_t>(letters[2]);
  // Subtracting 0x20 from the first letter leaves an extra 0x40, which the shifts move to bit 16
  // and the cast drops. "und" gives 0x155C4 and is stored as 0x55C4.
  return static_cast<std::uint16_t>((((l0 - 0x20) << 5 | (l1 - 0x60)) << 5) | (l2 - 0x60));
}

OrvxF4VLanguage UnpackLanguage(std::uint16_t packed) {
  OrvxF4VLanguage lang;
  // Adding 0x60 restores the letter: the top five bits of 0x55C4 are 0x15, which gives 0x75, 'u'.
  lang.code[0] = static_cast<char>(((packed >> 10) & 0x1F) + 0x60);
  lang.code[1] = static_cast<char>(((packed >> 5) & 0x1F) + 0x60);
  lang.code[2] = static_cast<char>((packed & 0x1F) + 0x60);
  lang.code[3] = 0;
  return lang;
}

}  // namespace orvx::f4v::impl
