#pragma once

#include <optional>

#include "raster.h"

namespace pixfold {

// Halves `source` with opacity-weighted 2 x 2 averaging, after trimming fully
// transparent rows from the bottom and columns from the right. Answers
// nothing when the source is empty or wholly transparent. The result has at
// least two rows; rows beyond the halved height are fully transparent.
std::optional<Raster> HalveImage(const Raster& source);

}  // namespace pixfold
