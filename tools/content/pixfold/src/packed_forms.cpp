/*
 * Turns pixels into the bytes of the packed outputs and writes finished byte buffers to disk. The
 * mask and the palette bitmap both pass through the same zlib step; the mask is that stream alone,
 * while the bitmap compresses its colour table and padded index rows together and puts a 14-byte
 * header in front. Writing is separate from encoding, so sizes can be compared before anything
 * reaches the disk. Failures to allocate or write surface as exceptions carrying the caller's or a
 * fixed message.
 */
#include "packed_forms.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace pixfold {

std::string OutputStem(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: in "a.b/c" the dot is at 1 and the slash
  // at 3, so nothing is cut.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::string(path);
  }
  return std::string(path.substr(0, dot));
}

Bytes Deflate(std::span<const std::uint8_t> data, const char* no_memory_message) {
  // `compressBound` gives the worst-case size, so the buffer cannot be too small. `compress2` then
  // overwrites `length` with the real size, to which the buffer is cut.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out = AllocateOrFail<std::uint8_t>(length, no_memory_message);
  const int status =
      compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), 9);
  if (status == Z_MEM_ERROR) throw Failure(no_memory_message);
  if (status != Z_OK) throw std::runtime_error("zlib compression failed");
  out.resize(length);
  return out;
}

Bytes EncodeMask(const Raster& raster) {
  constexpr const char* kNoMemory = "Could not allocate for msk.\n";
  Bytes alpha = AllocateOrFail<std::uint8_t>(raster.pixels.size(), kNoMemory);
  for (std::size_t i = 0; i < raster.pixels.size(); ++i) alpha[i] = 255 - raster.pixels[i].opacity;
  return Deflate(alpha, kNoMemory);
}

bool FitsPaletteBitmap(std::size_t width, std::size_t height) {
  return width <= 0xFFFF && height <= 0xFFFF;
}

Bytes EncodePaletteBitmap(std::size_t width, std::size_t height, std::span<const Pixel> table,
                          std::span<const std::uint8_t> indexes) {
  // An empty table has to be refused, since the header stores its size less one.
  if (!FitsPaletteBitmap(width, height) || table.empty() || table.size() > 256 ||
      indexes.size() < width * height) {
    throw std::invalid_argument("EncodePaletteBitmap: image does not fit the format");
  }
  // Rows are padded to a multiple of 4 bytes: width 5 takes 8, width 8 stays 8.
  const std::size_t row_bytes = (width + 3) / 4 * 4;
  Bytes source = AllocateOrFail<std::uint8_t>(table.size() * 4 + row_bytes * height,
                                              "Could not allocate memory for dbl source.\n");
  std::uint8_t* out = source.data();
  for (const Pixel& c : table) {
    // Opaque colours are copied as they are, because the shift by 8 below would darken them: 255 *
    // 255 >> 8 is 254. At opacity 127, alpha is 128 and red 200 becomes 100.
    if (c.opacity == 0) {
      *out++ = c.red;
      *out++ = c.green;
      *out++ = c.blue;
      *out++ = 255;
    } else {
      // Premultiplied, as the lossless bitmap with alpha expects.
      const unsigned alpha = 255u - c.opacity;
      *out++ = static_cast<std::uint8_t>((c.red * alpha) >> 8);
      *out++ = static_cast<std::uint8_t>((c.green * alpha) >> 8);
      *out++ = static_cast<std::uint8_t>((c.blue * alpha) >> 8);
      *out++ = static_cast<std::uint8_t>(alpha);
    }
  }
  for (std::size_t y = 0; y < height; ++y) {
    std::copy_n(indexes.begin() + y * width, width, out);
    out += row_bytes;  // padding stays zero
  }
  const Bytes stream = Deflate(source, "Could not allocate memory for dbl dest.\n");
  source = Bytes();

  // The 6 counts the header bytes after the length field: format, two each for width and height,
  // and table size. A stream of 1000 bytes gives 1006, stored as 0, 0, 3, 238.
  const std::size_t rest = stream.size() + 6;
  if (rest > 0xFFFFFFFFu) throw std::length_error("palette bitmap beyond 4 GiB");
  Bytes file =
      AllocateOrFail<std::uint8_t>(14 + stream.size(), "Could not allocate memory for dbl dest.\n");
  file[0] = 'D';
  file[1] = 'B';
  file[2] = 'l';
  file[3] = 2;
  file[4] = static_cast<std::uint8_t>(rest >> 24);
  file[5] = static_cast<std::uint8_t>(rest >> 16);
  file[6] = static_cast<std::uint8_t>(rest >> 8);
  file[7] = static_cast<std::uint8_t>(rest);
  file[8] = 3;
  // Unlike the length above, the dimensions go low byte first: width 300 is stored as 44, 1.
  file[9] = static_cast<std::uint8_t>(width);
  file[10] = static_cast<std::uint8_t>(width >> 8);
  file[11] = static_cast<std::uint8_t>(height);
  file[12] = static_cast<std::uint8_t>(height >> 8);
  file[13] = static_cast<std::uint8_t>(table.size() - 1);
  std::copy(stream.begin(), stream.end(), file.begin() + 14);
  return file;
}

std::unique_ptr<meetrix::platform::OutputFile> WriteWholeFile(const std::string& path,
                                                              std::span<const std::uint8_t> bytes,
                                                              const char* open_message) {
  std::unique_ptr<meetrix::platform::OutputFile> file;
  try {
    file = std::make_unique<meetrix::platform::OutputFile>(path);
  } catch (const meetrix::platform::OutputError& e) {
    std::fprintf(stderr, "pixfold: %s\n", e.what());
    throw Failure(open_message);
  }
  try {
    file->Write(bytes.data(), bytes.size());
    // Flushing brings out errors on data still buffered while the caller has not yet committed the
    // file.
    std::fflush(file->Stream());
    if (std::ferror(file->Stream())) throw meetrix::platform::OutputError("short write");
  } catch (const meetrix::platform::OutputError&) {
    throw Failure("Didn't write all of the file!");
  }
  return file;
}

}  // namespace pixfold
