#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "pixel.h"

namespace pixfold {

// Where the quantiser ran out of memory; the program chooses its exit status
// from it.
enum class QuantizeStage { kBoxVector, kHashTableFill, kHashTableAllocation, kHistogram };

// The quantiser ran out of memory: `what()` is the message for standard
// error.
class QuantizeError : public std::runtime_error {
 public:
  explicit QuantizeError(QuantizeStage stage);
  QuantizeStage stage() const { return m_stage; }

 private:
  QuantizeStage m_stage;
};

// Median cut over the four channels of `pixels` (width x height of them) into
// at most `wanted_colors` colours (1 to 256). Writes one table index per pixel
// into `indexes` and the colours into `table` (at least `wanted_colors`
// entries); answers the number of table colours. When the image holds more
// distinct colours than the histogram can take, the channel maximum is
// halved until it fits, `pixels` is left holding the reduced values and the
// table is scaled back to the full range.
// Throws QuantizeError when memory runs out.
int QuantizeMedianCut(std::size_t width, std::size_t height, int wanted_colors,
                      std::span<Pixel> pixels, std::span<std::uint8_t> indexes,
                      std::span<Pixel> table);

}  // namespace pixfold
