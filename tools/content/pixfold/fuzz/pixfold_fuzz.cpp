// libFuzzer harness: an image file of arbitrary bytes through every step of
// a conversion (read, halving, JPEG, mask, quantiser, palette bitmap), with
// the options taken from the input's last byte. The mask and the palette
// bitmap are read back with zlib and must describe the image they came from.
// Run it with -close_fd_mask=2: damaged images are reported on standard
// error.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "halve.h"
#include "magick_image.h"
#include "median_cut.h"
#include "packed_forms.h"

namespace {

namespace fs = std::filesystem;
using pixfold::Bytes;

void Check(bool ok) {
  if (!ok) std::abort();
}

Bytes Inflate(std::span<const std::uint8_t> stream, std::size_t expected) {
  Bytes plain(expected + 1);
  uLongf length = plain.size();
  Check(uncompress(plain.data(), &length, stream.data(), stream.size()) == Z_OK);
  plain.resize(length);
  return plain;
}

std::uint32_t Little16(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8;
}

void CheckPaletteBitmap(const pixfold::Raster& raster, std::span<const pixfold::Pixel> table,
                        const std::vector<std::uint8_t>& indexes, const Bytes& file) {
  Check(file.size() > 14 && file[0] == 'D' && file[1] == 'B' && file[2] == 'l' && file[3] == 2);
  const std::uint32_t length = file[4] << 24 | file[5] << 16 | file[6] << 8 | file[7];
  Check(length == file.size() - 8 && length == pixfold::PaletteBitmapPayload(file));
  Check(file[8] == 3 && Little16(file, 9) == raster.width && Little16(file, 11) == raster.height);
  Check(file[13] + 1u == table.size());
  const std::size_t row = (raster.width + 3) & ~std::size_t{3};
  const Bytes body = Inflate(std::span(file).subspan(14), table.size() * 4 + row * raster.height);
  Check(body.size() == table.size() * 4 + row * raster.height);
  for (std::size_t y = 0; y < raster.height; ++y) {
    for (std::size_t x = 0; x < row; ++x) {
      const std::uint8_t index = body[table.size() * 4 + y * row + x];
      if (x < raster.width) {
        Check(index < table.size() && index == indexes[y * raster.width + x]);
      } else {
        Check(index == 0);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  static pixfold::MagickSession session((*argv)[0]);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t options = size > 0 ? data[size - 1] : 0;
  const fs::path path = meetrix::fuzz::ScratchDir() / "input";
  meetrix::fuzz::WriteFile(path, data, size);
  try {
    std::optional<pixfold::Raster> raster = pixfold::ReadRaster(path.string());
    if (!raster) return 0;
    Check(raster->width > 0 && raster->height > 0);
    Check(raster->pixels.size() == raster->width * raster->height);
    if (options & 1) {
      raster = pixfold::HalveImage(*raster);
      if (!raster) return 0;
      Check(raster->pixels.size() == raster->width * raster->height);
    }
    if (const auto jpeg = pixfold::EncodeJpeg(*raster, 1 + options / 2 % 100, path.string()))
      Check(jpeg->size() > 4 && (*jpeg)[0] == 0xFF && (*jpeg)[1] == 0xD8);
    if (raster->IsTransparent()) {
      const Bytes mask = Inflate(pixfold::EncodeMask(*raster), raster->pixels.size());
      Check(mask.size() == raster->pixels.size());
      for (std::size_t i = 0; i < mask.size(); ++i)
        Check(mask[i] == 255 - raster->pixels[i].opacity);
    }
    if (!pixfold::FitsPaletteBitmap(raster->width, raster->height)) return 0;
    std::vector<std::uint8_t> indexes(raster->pixels.size());
    std::vector<pixfold::Pixel> table(255);
    const int colors = pixfold::QuantizeMedianCut(raster->width, raster->height, 255,
                                                  raster->pixels, indexes, table);
    Check(colors >= 1 && colors <= 255);
    const auto used = std::span(table).first(static_cast<std::size_t>(colors));
    CheckPaletteBitmap(*raster, used, indexes,
                       pixfold::EncodePaletteBitmap(raster->width, raster->height, used, indexes));
  } catch (const pixfold::Failure&) {
    // Out of memory for a picture as large as the policy allows.
  } catch (const pixfold::QuantizeError&) {
  }
  return 0;
}
