#pragma once
// A 40 x 40 point page drawn at 144 dpi as grey levels, by a raster port of
// ours (PDF's user space: y up, one unit a point) and by `mutool draw` from
// the same PDF operators.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "meetrix/client/color.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "mutool_picture.h"

namespace grey_page {

using mutool_picture::kPixels;
using mutool_picture::kScale;
using mutool_picture::kSide;

struct Raster {
  Raster()
      : pixels(uint32_t(4 * kPixels * kPixels)),
        image(bounds, pixels, KLU_T_MT::CVRXColorSpace(1, false)),
        port(image) {
    port.Scale(kScale, -kScale);
    port.Translate(0, -kSide);
  }
  // Green stands for the grey: pixels are a leading unused byte, then RGB.
  int Grey(int x, int y) const { return pixels.Data()[4 * (y * kPixels + x) + 2]; }
  std::vector<int> Grey() const {
    std::vector<int> grey;
    for (int k = 0; k < kPixels * kPixels; ++k) grey.push_back(pixels.Data()[4 * k + 2]);
    return grey;
  }
  const VRXPortProcs& P() const { return *port.PortProcs(); }
  const VRXGStatePortProcs& G() const { return *port.GStateProcs(); }
  KLUContainer C() const { return port.GetContainer(); }

  const int32_t bounds[4] = {0, 0, kPixels, kPixels};
  KLU_T_MT::CKLUSharedBuff pixels;
  KLU_T_MT::CVRXImage image;
  KLU_T_MT::CVRXRasterPort port;
};

// The page `content` paints with `resources` and `extra` objects (numbered
// from 5), as mutool draws it.
inline std::vector<int> ByMutool(const std::string& content, const std::string& resources = "",
                                 const std::vector<std::string>& extra = {}) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("grey_page_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto grey = mutool_picture::DrawnByMutool(dir, content, resources, extra);
  std::filesystem::remove_all(dir);
  return grey;
}

inline void ExpectSamePicture(const std::vector<int>& ours, const std::vector<int>& theirs,
                              int min_ink, int max_far) {
  mutool_picture::ExpectSamePicture(ours, theirs, min_ink, max_far, 200);
}

}  // namespace grey_page
