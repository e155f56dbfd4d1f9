/*
 * Tests HalveImage, which blends 2x2 blocks weighted by how opaque their pixels are. A table of
 * small images pins the arithmetic, and separate tests cover trimming of transparent edges, the
 * padding row and images with nothing left. Expected values are exact, since channels are
 * truncated and not rounded.
 */
#include "halve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixfold {
namespace {

Raster Make(std::size_t width, std::size_t height, bool has_alpha, std::vector<Pixel> pixels) {
  return Raster{width, height, has_alpha, std::move(pixels)};
}

constexpr Pixel kClear{0, 0, 0, 255};

struct HalveCase {
  const char* name;
  Raster source;
  std::size_t width, height;
  std::vector<Pixel> expected;
};

TEST(HalveImage, BlendsBlocksWeightedByOpacity) {
  // In the half-transparent case the weights are 255 - opacity: 255, 85, 255, 85, in sum 680. Red
  // is 255 * 510 / 680 = 191, blue 255 * 170 / 680 = 63, and opacity the plain mean 340 / 4 = 85.
  // A source of two rows gives one blended row, so the result is padded to two with kClear.
  const std::vector<HalveCase> cases{
      {"opaque 2x2 block averages and truncates",
       Make(2, 2, false, {{10, 20, 30, 0}, {11, 21, 31, 0}, {10, 20, 30, 0}, {10, 20, 31, 0}}),
       1,
       2,
       {{10, 20, 30, 0}, kClear}},
      {"a transparent pixel lends no colour",
       Make(2, 2, true, {{0, 0, 0, 255}, {200, 200, 100, 0}, {0, 0, 0, 255}, {100, 100, 50, 0}}),
       1,
       2,
       {{150, 150, 75, 127}, kClear}},
      {"half-transparent pixels weigh less",
       Make(2, 2, true, {{0, 0, 255, 0}, {255, 0, 0, 170}, {0, 0, 255, 0}, {255, 0, 0, 170}}),
       1,
       2,
       {{63, 0, 191, 85}, kClear}},
      {"opacity is ignored without an alpha channel",
       Make(2, 2, false, {{0, 0, 0, 255}, {100, 0, 0, 255}, {0, 0, 0, 9}, {100, 0, 0, 9}}),
       1,
       2,
       {{50, 0, 0, 0}, kClear}},
      {"odd width: the last column blends two pixels",
       Make(3, 2, true,
            {{0, 0, 0, 0},
             {0, 0, 0, 0},
             {90, 9, 1, 100},
             {0, 0, 0, 0},
             {0, 0, 0, 0},
             {30, 3, 1, 201}}),
       2,
       2,
       {{0, 0, 0, 0}, {74, 7, 1, 150}, kClear, kClear}},
      {"odd height: the last row is used twice",
       Make(2, 3, false,
            {{2, 4, 6, 0}, {2, 4, 6, 0}, {2, 4, 6, 0}, {2, 4, 6, 0}, {40, 0, 8, 0}, {60, 0, 8, 0}}),
       1,
       2,
       {{2, 4, 6, 0}, {50, 0, 8, 0}}},
      {"a fully transparent block keeps its plain colour mean",
       Make(4, 2, true,
            {{4, 8, 12, 255},
             {8, 8, 12, 255},
             {1, 1, 1, 0},
             {1, 1, 1, 0},
             {4, 8, 12, 255},
             {8, 8, 12, 255},
             {1, 1, 1, 0},
             {1, 1, 1, 0}}),
       2,
       2,
       {{6, 8, 12, 255}, {1, 1, 1, 0}, kClear, kClear}},
      {"an all red-equals-blue result flips the first red bit",
       Make(4, 4, false, std::vector<Pixel>(16, {77, 77, 77, 0})),
       2,
       2,
       {{77, 77, 76, 0}, {77, 77, 77, 0}, {77, 77, 77, 0}, {77, 77, 77, 0}}},
  };
  for (const HalveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Raster> halved = HalveImage(c.source);
    // Stops the test here on an empty result, as the checks below dereference it.
    ASSERT_TRUE(halved);
    EXPECT_EQ(halved->width, c.width);
    EXPECT_EQ(halved->height, c.height);
    EXPECT_EQ(halved->pixels, c.expected);
  }
}

TEST(HalveImage, TrimsTransparentRowsAndColumnsFirst) {
  // 5x5 with content in the top-left 2x3; the rest fully transparent.
  std::vector<Pixel> pixels(25, kClear);
  for (std::size_t y = 0; y < 3; ++y) {
    for (std::size_t x = 0; x < 2; ++x) pixels[y * 5 + x] = {10, 20, 30, 0};
  }
  // Trimming leaves 2x3, which halves to 1x2: the odd third row is blended with itself, so the
  // colour stays exact and no padding is needed.
  const std::optional<Raster> halved = HalveImage(Make(5, 5, true, pixels));
  ASSERT_TRUE(halved);
  EXPECT_EQ(halved->width, 1u);
  EXPECT_EQ(halved->height, 2u);
  EXPECT_EQ(halved->pixels, (std::vector<Pixel>{{10, 20, 30, 0}, {10, 20, 30, 0}}));

  // Without an alpha channel nothing is trimmed.
  const std::optional<Raster> opaque = HalveImage(Make(5, 5, false, pixels));
  // The 255 opacities are ignored here, so the full 5x5 is halved with odd sides rounded up: (5 +
  // 1) / 2 = 3.
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->width, 3u);
  EXPECT_EQ(opaque->height, 3u);
}

TEST(HalveImage, PaddingRowsAreFullyTransparent) {
  // One source row gives one row of two pixels; indexes 2 and 3 are therefore the padding row,
  // which turns an opaque image into one with alpha.
  const std::optional<Raster> halved =
      HalveImage(Make(4, 1, false, std::vector<Pixel>(4, {1, 2, 3, 0})));
  ASSERT_TRUE(halved);
  EXPECT_EQ(halved->height, 2u);
  EXPECT_TRUE(halved->has_alpha) << "the padding row needs the mask";
  EXPECT_EQ(halved->pixels[2], kClear);
  EXPECT_EQ(halved->pixels[3], kClear);
  EXPECT_TRUE(halved->IsTransparent());
}

// Fully transparent and zero-sized images both give nullopt, which Convert takes as a reason to
// skip the file.
TEST(HalveImage, NothingToKeep) {
  EXPECT_FALSE(HalveImage(Make(3, 2, true, std::vector<Pixel>(6, kClear))));
  EXPECT_FALSE(HalveImage(Make(0, 0, false, {})));
}

}  // namespace
}  // namespace pixfold
