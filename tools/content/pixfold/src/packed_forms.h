#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meetrix/platform/output_file.h"
#include "pixel.h"
#include "raster.h"

namespace pixfold {

using Bytes = std::vector<std::uint8_t>;

// The path without the extension of its last component: "a.b/c.png" gives
// "a.b/c", "a.b/c" stays as it is.
std::string OutputStem(std::string_view path);

// One zlib stream of `data` at level 9.
Bytes Deflate(std::span<const std::uint8_t> data, const char* no_memory_message);

// The alpha mask: one zlib stream of 255 - opacity per pixel, no header.
Bytes EncodeMask(const Raster& raster);

// The palette bitmap is limited to 16-bit dimensions.
bool FitsPaletteBitmap(std::size_t width, std::size_t height);

// The palette bitmap file: "DBl", version 2, the big-endian length of the rest,
// then a lossless bitmap body of format 3 (colour-mapped, 8 bits) whose
// colour table carries premultiplied alpha. `table` holds 1 to 256 colours.
Bytes EncodePaletteBitmap(std::size_t width, std::size_t height, std::span<const Pixel> table,
                          std::span<const std::uint8_t> indexes);

// Bytes of a palette bitmap file counted for the choice of form: what follows
// its length field.
inline std::size_t PaletteBitmapPayload(const Bytes& file) {
  return file.size() - 8;
}

// Writes `bytes` to a temporary file beside `path`, which the caller
// commits to put it in place (or drops to leave no trace). An output that
// cannot be created, or that is an existing file other than a regular one,
// is a Failure with `open_message` (the reason goes to standard error); a
// short write fails with "Didn't write all of the file!".
std::unique_ptr<meetrix::platform::OutputFile> WriteWholeFile(const std::string& path,
                                                              std::span<const std::uint8_t> bytes,
                                                              const char* open_message);

}  // namespace pixfold
