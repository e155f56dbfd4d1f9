#pragma once

#include <cstdint>

namespace pixfold {

// One 8-bit pixel in memory order blue, green, red, opacity (0 opaque, 255
// fully transparent): the layout ImageMagick exports for the map "BGRO".
struct Pixel {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t opacity = 0;

  friend bool operator==(const Pixel&, const Pixel&) = default;
};
static_assert(sizeof(Pixel) == 4);

}  // namespace pixfold
