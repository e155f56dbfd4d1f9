#pragma once
// Conversions of file-derived doubles to integers that are defined for every
// input: NaN reads as 0 and out-of-range values saturate.

#include <cmath>
#include <cstdint>
#include <limits>

namespace meetrix::recording {

template <typename Int>
Int SaturatingTrunc(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= kLow) return std::numeric_limits<Int>::min();
  if (value >= kHigh) return std::numeric_limits<Int>::max();
  return static_cast<Int>(std::trunc(value));
}

inline std::int32_t ToInt32(double value) {
  return SaturatingTrunc<std::int32_t>(value);
}
inline std::int64_t ToInt64(double value) {
  return SaturatingTrunc<std::int64_t>(value);
}

}  // namespace meetrix::recording
