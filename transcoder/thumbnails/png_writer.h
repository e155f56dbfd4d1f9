#pragma once
// Writes a packed RGB raster (3 bytes a pixel, rows top to bottom) as an
// 8-bit RGB PNG through libpng over a base-library file stream.

#include <png.h>

#include <cstdint>
#include <string>

namespace quorvel {

// True when the file was written. False when libpng could not start or
// reported an error; the partial file is then removed. A stream that cannot
// be opened or written raises its client error (after the partial file is
// removed), which the caller treats as the end of the whole run.
bool WritePNG(const uint8_t* raster, const std::string& path, int32_t width, int32_t height);

// libpng's I/O pointer is the output's state; a write error of the stream is
// kept there and libpng is stopped, so no exception crosses libpng.
void PngWriteCallback(png_structp png, png_bytep data, png_size_t length);
void PngFlushCallback(png_structp png);
void PngErrorCallback(png_structp png, png_const_charp message);
void PngWarningCallback(png_structp png, png_const_charp message);

}  // namespace quorvel
