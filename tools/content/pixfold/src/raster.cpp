/*
 * Detects transparency from the pixels themselves, whatever has_alpha says.
 */
#include "raster.h"

#include <algorithm>

namespace pixfold {

bool Raster::IsTransparent() const {
  return std::any_of(pixels.begin(), pixels.end(), [](const Pixel& p) { return p.opacity != 0; });
}

}  // namespace pixfold
