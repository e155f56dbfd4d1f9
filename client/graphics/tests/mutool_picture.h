#pragma once
// Shapes painted by `mutool draw` on a 40 x 40 point page at 144 dpi, as
// grey levels, and the comparison of our pixels with them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/run_program.h"
#include "meetrix/vrx/path_procs.h"

namespace mutool_picture {

inline constexpr int kSide = 40, kScale = 2, kPixels = kSide * kScale;

// A circle of four quarter curves as the path family takes its points:
// x, y pairs and one operator byte a point.
struct CirclePoints {
  std::vector<float> xy;
  std::vector<uint8_t> ops;
};
inline CirclePoints Circle(float cx, float cy, float r) {
  const float k = 0.5522847f * r;
  constexpr uint8_t M = kVRXPathMoveTo, C = kVRXPathCurveTo;
  return {{cx + r, cy,     cx + r, cy + k, cx + k, cy + r, cx,     cy + r, cx - k,
           cy + r, cx - r, cy + k, cx - r, cy,     cx - r, cy - k, cx - k, cy - r,
           cx,     cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy},
          {M, C, C, C, C, C, C, C, C, C, C, C, C | kVRXPathClose}};
}

// The page's content stream painted; `resources` and `extra` objects
// (numbered from 5) for fonts.
inline std::vector<int> DrawnByMutool(const std::filesystem::path& dir, const std::string& content,
                                      const std::string& resources = "",
                                      const std::vector<std::string>& extra = {}) {
  const std::string pdf = (dir / "shape.pdf").string(), out = (dir / "shape.pgm").string();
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
  std::ifstream in(out, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  EXPECT_EQ(magic, "P5");
  EXPECT_EQ(width, kPixels);
  EXPECT_EQ(height, kPixels);
  std::vector<int> grey;
  for (int k = 0; k < width * height; ++k) grey.push_back(in.get());
  return grey;
}

// Alike but for a few pixels on edges; `ink_below` is the grey that counts
// as marked.
inline void ExpectSamePicture(const std::vector<int>& ours, const std::vector<int>& theirs,
                              int min_ink, int max_far = 4, int ink_below = 128) {
  ASSERT_EQ(ours.size(), theirs.size());
  double sum = 0;
  int far = 0, ink = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    sum += std::abs(ours[i] - theirs[i]);
    far += std::abs(ours[i] - theirs[i]) > 96;
    ink += theirs[i] < ink_below;
  }
  EXPECT_GT(ink, min_ink) << "the shape is there";
  EXPECT_LT(sum / double(ours.size()) / 255, 0.005);
  EXPECT_LE(far, max_far) << "only edge pixels may differ, and little";
}

}  // namespace mutool_picture
