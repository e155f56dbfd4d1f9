#include "base/TCTime.h"

#include <cmath>
#include <ctime>
#include <limits>

// The format is the caller's; "%c" is the library's documented default.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-y2k"

namespace {
constexpr double kStep = 126230400.0;  // 1461 days
constexpr double kTop = 2147483647.0;
}  // namespace

TCString TCFormatTime(double seconds, const char* format, bool utc) {
  if (!std::isfinite(seconds)) return TCString();
  // The number of steps is computed, not counted one by one: a date of 1e300
  // milliseconds would otherwise loop for ages.
  double steps = 0;
  if (seconds > kTop)
    steps = std::ceil((seconds - kTop) / kStep);
  else if (seconds < 0)
    steps = -std::ceil(-seconds / kStep);
  if (std::fabs(steps) * 4 > std::numeric_limits<int>::max() / 2) return TCString();
  double t = seconds - steps * kStep;
  // Rounding of the division may leave t one step off the range.
  while (t > kTop) {
    t -= kStep;
    steps += 1;
  }
  while (t < 0) {
    t += kStep;
    steps -= 1;
  }
  const auto whole = static_cast<std::time_t>(t);
  std::tm parts{};
  if ((utc ? gmtime_r(&whole, &parts) : localtime_r(&whole, &parts)) == nullptr) return TCString();
  parts.tm_year += static_cast<int>(steps) * 4;
  char buffer[512];
  const std::size_t n =
      std::strftime(buffer, sizeof buffer, format == nullptr ? "%c" : format, &parts);
  if (n == 0) return TCString();
  return TCString(buffer, n);
}
