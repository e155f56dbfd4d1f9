#pragma once
// A 40 x 40 point page drawn at 144 dpi as grey levels, by a raster port of
// ours (PDF's user space: y up, one unit a point) and by `mutool draw` from
// the same PDF operators.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "meetrix/client/color.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/run_program.h"

namespace grey_page {

inline constexpr int kSide = 40, kScale = 2, kPixels = kSide * kScale;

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
  const std::string pdf = (dir / "page.pdf").string(), out = (dir / "page.pgm").string();
  const std::string box = std::to_string(kSide);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + " " + box + "] /Resources << " +
          resources + " >> /Contents 4 0 R >>",
      meetrix::testing::PdfStream("", content),
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  std::ofstream(pdf, std::ios::binary) << meetrix::testing::PdfBytes(objects);
  const auto result = meetrix::testing::RunProgram(
      {"mutool", "draw", "-q", "-r", std::to_string(72 * kScale), "-c", "gray", "-o", out, pdf});
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<int> grey;
  {
    std::ifstream in(out, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    for (int k = 0; k < width * height; ++k) grey.push_back(in.get());
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(grey.size(), size_t(kPixels * kPixels));
  return grey;
}

// Alike but for a few pixels on edges.
inline void ExpectSamePicture(const std::vector<int>& ours, const std::vector<int>& theirs,
                              int min_ink, int max_far) {
  ASSERT_EQ(ours.size(), theirs.size());
  double sum = 0;
  int far = 0, ink = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    sum += std::abs(ours[i] - theirs[i]);
    far += std::abs(ours[i] - theirs[i]) > 96;
    ink += theirs[i] < 200;
  }
  EXPECT_GT(ink, min_ink) << "the marks are there";
  EXPECT_LT(sum / double(ours.size()) / 255, 0.005);
  EXPECT_LE(far, max_far) << "only edge pixels may differ, and little";
}

}  // namespace grey_page
