#pragma once

#include <optional>
#include <string>

#include "packed_forms.h"
#include "raster.h"

namespace pixfold {

// Starts ImageMagick for the process and stops it on destruction.
class MagickSession {
 public:
  explicit MagickSession(const char* program_path);
  ~MagickSession();
  MagickSession(const MagickSession&) = delete;
  MagickSession& operator=(const MagickSession&) = delete;
};

// Reads the first frame of the image file at `path` as sRGB 8-bit pixels. The
// name is taken literally: the bytes are read here and the format is told
// from them, so ImageMagick's file-name syntax has no effect. Answers nothing
// (after reporting why on standard error) when the file cannot be read or
// decoded; throws Failure when memory for the pixels runs out.
std::optional<Raster> ReadRaster(const std::string& path);

// Encodes `raster` as a three-component JPEG at `quality`, whatever its
// colours. Answers nothing (after reporting why) when the coder refuses it.
std::optional<Bytes> EncodeJpeg(const Raster& raster, int quality, const std::string& path);

}  // namespace pixfold
