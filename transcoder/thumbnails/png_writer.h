#pragma once
// Writes a packed RGB raster (3 bytes a pixel, rows top to bottom) as an
// 8-bit RGB PNG through libpng over a base-library file stream.

#include <png.h>

#include <cstdint>
#include <span>
#include <string>

namespace quorvel {

// True when the file was written. False when libpng could not start or
// reported an error. A stream that cannot be opened or written raises its
// client error, an output refused (one of `inputs`, not a regular file) or
// not put in place raises meetrix::platform::OutputError; the caller treats
// both as the end of the whole run. The file is written beside its name and
// renamed into place only when complete.
bool WritePNG(const uint8_t* raster, const std::string& path, int32_t width, int32_t height,
              std::span<const std::string> inputs = {});

// libpng's I/O pointer is the output's state; a write error of the stream is
// kept there and libpng is stopped, so no exception crosses libpng.
void PngWriteCallback(png_structp png, png_bytep data, png_size_t length);
void PngFlushCallback(png_structp png);
void PngErrorCallback(png_structp png, png_const_charp message);
void PngWarningCallback(png_structp png, png_const_charp message);

}  // namespace quorvel
