#pragma once
// Checked arithmetic for values read from files that become sizes, counts or
// offsets. A failure raises the library code the caller names (27 unless told).

#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {

inline constexpr std::int32_t kMalformed = 27;

template <std::integral To, std::integral From>
To CheckedCast(From value, std::int32_t code = kMalformed) {
  if (!std::in_range<To>(value)) ThrowF4VError(code);
  return static_cast<To>(value);
}

template <std::unsigned_integral T>
T CheckedAdd(T a, T b, std::int32_t code = kMalformed) {
  T sum;
  if (__builtin_add_overflow(a, b, &sum)) ThrowF4VError(code);
  return sum;
}

template <std::unsigned_integral T>
T CheckedMul(T a, T b, std::int32_t code = kMalformed) {
  T product;
  if (__builtin_mul_overflow(a, b, &product)) ThrowF4VError(code);
  return product;
}

}  // namespace orvx::f4v::impl
