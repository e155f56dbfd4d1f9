#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "pixel.h"

namespace pixfold {

// An image as 8-bit pixels, row after row. Without an alpha channel every
// opacity is 0.
struct Raster {
  std::size_t width = 0;
  std::size_t height = 0;
  bool has_alpha = false;
  std::vector<Pixel> pixels;

  bool IsTransparent() const;
};

// A failure that ends the run: `what()` is the message for standard output.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// Allocates `count` elements, turning exhaustion into a Failure with `message`.
template <typename T>
std::vector<T> AllocateOrFail(std::size_t count, const char* message, const T& fill = T{}) {
  try {
    return std::vector<T>(count, fill);
  } catch (const std::bad_alloc&) {
    throw Failure(message);
  } catch (const std::length_error&) {
    throw Failure(message);
  }
}

}  // namespace pixfold
