#pragma once
// RGB pictures read from the binary PPM files mutool and ImageMagick write,
// for comparing our drawing with theirs.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace meetrix::testing {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // three bytes a pixel, rows top down
};

// A binary (P6), 8-bit PPM; anything else or a short file throws.
inline Picture ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  Picture picture;
  in >> magic >> picture.width >> picture.height >> max;
  in.get();
  if (!in || magic != "P6" || max != 255 || picture.width <= 0 || picture.height <= 0 ||
      picture.width > 100000 || picture.height > 100000) {
    throw std::runtime_error(path + ": not an 8-bit binary PPM");
  }
  picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
  in.read(reinterpret_cast<char*>(picture.rgb.data()), std::streamsize(picture.rgb.size()));
  if (!in) throw std::runtime_error(path + ": short PPM");
  return picture;
}

// The mean absolute difference of two pictures of one size, 0 to 1.
inline double MeanAbsoluteDifference(const Picture& a, const Picture& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1.0;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / double(a.rgb.size()) / 255.0;
}

}  // namespace meetrix::testing
