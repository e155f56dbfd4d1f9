#include "halve.h"

#include <algorithm>
#include <array>
#include <span>

namespace pixfold {
namespace {

constexpr std::uint8_t kTransparent = 255;

// Blends up to four source pixels. Colours are weighted by how opaque each
// pixel is, so a transparent neighbour does not bleed its (meaningless)
// colour into the result; a wholly transparent block takes the plain mean.
Pixel Blend(std::span<const Pixel> block, int opacity_shift) {
  std::array<std::uint32_t, 3> weighted{};
  std::array<std::uint32_t, 3> plain{};
  std::uint32_t weight_sum = 0;
  std::uint32_t opacity_sum = 0;
  for (const Pixel& p : block) {
    const std::uint32_t weight = 255u - p.opacity;
    weight_sum += weight;
    opacity_sum += p.opacity;
    weighted[0] += weight * p.blue;
    weighted[1] += weight * p.green;
    weighted[2] += weight * p.red;
    plain[0] += p.blue;
    plain[1] += p.green;
    plain[2] += p.red;
  }
  const auto& sums = weight_sum > 0 ? weighted : plain;
  const std::uint32_t divisor =
      weight_sum > 0 ? weight_sum : static_cast<std::uint32_t>(block.size());
  return {static_cast<std::uint8_t>(sums[0] / divisor),
          static_cast<std::uint8_t>(sums[1] / divisor),
          static_cast<std::uint8_t>(sums[2] / divisor),
          static_cast<std::uint8_t>(opacity_sum >> opacity_shift)};
}

}  // namespace

std::optional<Raster> HalveImage(const Raster& source) {
  if (source.width == 0 || source.height == 0) return std::nullopt;
  const auto at = [&source](std::size_t x, std::size_t y) {
    Pixel p = source.pixels[y * source.width + x];
    if (!source.has_alpha) p.opacity = 0;
    return p;
  };

  std::size_t kept_width = source.width;
  std::size_t kept_height = source.height;
  if (source.has_alpha) {
    const auto row_clear = [&](std::size_t y) {
      for (std::size_t x = 0; x < source.width; ++x) {
        if (at(x, y).opacity != kTransparent) return false;
      }
      return true;
    };
    while (kept_height > 0 && row_clear(kept_height - 1)) --kept_height;
    if (kept_height == 0) return std::nullopt;
    const auto column_clear = [&](std::size_t x) {
      for (std::size_t y = 0; y < kept_height; ++y) {
        if (at(x, y).opacity != kTransparent) return false;
      }
      return true;
    };
    while (kept_width > 0 && column_clear(kept_width - 1)) --kept_width;
  }

  Raster halved;
  halved.width = (kept_width + 1) / 2;
  const std::size_t filled_rows = (kept_height + 1) / 2;
  halved.height = std::max<std::size_t>(filled_rows, 2);
  halved.has_alpha = source.has_alpha || filled_rows < halved.height;
  halved.pixels =
      AllocateOrFail<Pixel>(halved.width * halved.height, "Unable to allocate new image pixels.\n",
                            Pixel{0, 0, 0, kTransparent});

  for (std::size_t y = 0; y < filled_rows; ++y) {
    const std::size_t top = 2 * y;
    const std::size_t bottom = std::min(top + 1, kept_height - 1);
    for (std::size_t x = 0; x < halved.width; ++x) {
      const std::size_t left = 2 * x;
      Pixel& out = halved.pixels[y * halved.width + x];
      if (left + 1 < kept_width) {
        const std::array<Pixel, 4> block{at(left, top), at(left + 1, top), at(left, bottom),
                                         at(left + 1, bottom)};
        out = Blend(block, 2);
      } else {
        const std::array<Pixel, 2> block{at(left, top), at(left, bottom)};
        out = Blend(block, 1);
      }
    }
  }

  // Keeps a halved image from reading as grey to the JPEG coder.
  const bool red_is_blue = std::all_of(halved.pixels.begin(), halved.pixels.end(),
                                       [](const Pixel& p) { return p.red == p.blue; });
  if (red_is_blue) halved.pixels[0].red ^= 1;
  return halved;
}

}  // namespace pixfold
