/*
 * Tests QuantizeMedianCut through its colour count, its table and the index it gives a pixel.
 * Apart from the buffer test, they go through Quantize, which supplies prefilled buffers and
 * captures standard error. ExpectNearestFirstMapping then recomputes the indexes by brute force as
 * an independent check. An image with too many colours is expected to have its channels lowered in
 * place, with a message for each step, and its table widened back to the range 0 to 255, so those
 * tests compare colours at the lowered maximum.
 */
#include "median_cut.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace pixfold {
namespace {

using Key = std::tuple<int, int, int, int>;
Key KeyOf(const Pixel& p) {
  return {p.blue, p.green, p.red, p.opacity};
}

// The bytes are promoted to int before subtracting, so negative differences are fine. The largest
// result, 4 * 255 * 255 = 260100, is far within int.
int Distance(const Pixel& a, const Pixel& b) {
  const int d[4] = {a.blue - b.blue, a.green - b.green, a.red - b.red, a.opacity - b.opacity};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3];
}

struct Quantized {
  int colors = 0;
  std::vector<Pixel> pixels;  // as the quantiser left them
  std::vector<std::uint8_t> indexes;
  std::vector<Pixel> table;
  std::string errors;
};

// Takes the pixels by value, so that a caller can compare its own source with what the quantiser
// left in q.pixels. The fill values 0xEE and {1, 2, 3, 4} make entries that were not written stand
// out.
Quantized Quantize(std::size_t width, std::size_t height, std::vector<Pixel> pixels,
                   int wanted = 255) {
  Quantized q;
  q.pixels = std::move(pixels);
  q.indexes.assign(width * height, 0xEE);
  q.table.assign(256, Pixel{1, 2, 3, 4});
  testing::internal::CaptureStderr();
  q.colors = QuantizeMedianCut(width, height, wanted, q.pixels, q.indexes, q.table);
  q.errors = testing::internal::GetCapturedStderr();
  // Drops the unused entries, so that tests looping over the table see just the colours reported.
  q.table.resize(q.colors);
  return q;
}

// Scales 0..255 to 0..maxval, rounding to nearest: 128 at maxval 127 gives (16256 + 127) / 255 =
// 64. At maxval 255 the value is unchanged.
std::uint8_t Narrow(int channel, int maxval) {
  return static_cast<std::uint8_t>((channel * maxval + 127) / 255);
}

// Every pixel takes the nearest table colour, the earliest of equally near
// ones. `maxval` undoes the widening of the table after a lowered maximum.
void ExpectNearestFirstMapping(const Quantized& q, int maxval) {
  // q.pixels still hold lowered values while q.table is widened, so the table has to be narrowed
  // before distances between them mean anything.
  std::vector<Pixel> narrow;
  for (const Pixel& c : q.table) {
    narrow.push_back({Narrow(c.blue, maxval), Narrow(c.green, maxval), Narrow(c.red, maxval),
                      Narrow(c.opacity, maxval)});
  }
  for (std::size_t i = 0; i < q.pixels.size(); ++i) {
    std::size_t best = 0;
    for (std::size_t j = 1; j < narrow.size(); ++j) {
      if (Distance(narrow[j], q.pixels[i]) < Distance(narrow[best], q.pixels[i])) best = j;
    }
    ASSERT_EQ(q.indexes[i], best) << "pixel " << i;
  }
}

TEST(QuantizeMedianCut, FewColoursAreKeptExactly) {
  // 40 distinct colours, in runs of different lengths, alpha included.
  std::vector<Pixel> pixels;
  // Blue alone, c * 6 up to 234, keeps the 40 colours distinct, and no cast here loses bits.
  for (int c = 0; c < 40; ++c) {
    const Pixel p{static_cast<std::uint8_t>(c * 6), static_cast<std::uint8_t>(255 - c * 5),
                  static_cast<std::uint8_t>((c * 37) % 256),
                  static_cast<std::uint8_t>(c % 3 * 100)};
    pixels.insert(pixels.end(), 1 + c % 7, p);
  }
  const std::size_t count = pixels.size();
  const Quantized q = Quantize(count, 1, pixels);

  ASSERT_EQ(q.colors, 40);
  std::set<Key> source;
  std::set<Key> table;
  // Compared as sets because the order of the table entries is not part of what this test demands.
  for (const Pixel& p : pixels) source.insert(KeyOf(p));
  for (const Pixel& p : q.table) table.insert(KeyOf(p));
  EXPECT_EQ(table, source);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(q.table[q.indexes[i]], pixels[i]) << i;
  EXPECT_EQ(q.pixels, pixels) << "no lowering, so the pixels stay as they were";
  EXPECT_EQ(q.errors, "");
}

TEST(QuantizeMedianCut, OneColourGivesOneEntryAndIndexZero) {
  const Pixel grey{90, 90, 90, 0};
  const Quantized q = Quantize(7, 3, std::vector<Pixel>(21, grey));
  ASSERT_EQ(q.colors, 1);
  EXPECT_EQ(q.table[0], grey);
  EXPECT_THAT(q.indexes, testing::Each(0));
}

TEST(QuantizeMedianCut, WantedCountCapsTheTable) {
  std::vector<Pixel> pixels;
  // Blue runs through 0..255 with red 0, then 0..43 with red 1: 300 distinct colours, more than
  // the largest count wanted below.
  for (int i = 0; i < 300; ++i) {
    pixels.push_back(
        {static_cast<std::uint8_t>(i % 256), 0, static_cast<std::uint8_t>(i / 256), 0});
  }
  for (const int wanted : {1, 2, 16, 255}) {
    const Quantized q = Quantize(300, 1, pixels, wanted);
    EXPECT_EQ(q.colors, wanted);
    ExpectNearestFirstMapping(q, 255);
  }
}

TEST(QuantizeMedianCut, EquallyNearColoursGoToTheEarlierEntry) {
  // Blue 0, 1, 2, 2 split into {0, 1} and {2, 2}: entries 0 (mean 1/2) and 2.
  // The pixel of blue 1 lies at distance 1 from both.
  const std::vector<Pixel> pixels{{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
  const Quantized q = Quantize(4, 1, pixels, 2);
  ASSERT_EQ(q.colors, 2);
  EXPECT_EQ(q.table[0], (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(q.table[1], (Pixel{2, 0, 0, 0}));
  EXPECT_THAT(q.indexes, testing::ElementsAre(0, 0, 1, 1));
}

struct LoweringCase {
  const char* name;
  std::size_t width, height;
  std::vector<Pixel> (*make)(std::size_t, std::size_t);
  // Starts at 255 and halves with truncation at each step; the last value is the maximum the
  // pixels end up with.
  std::vector<int> maxvals;  // the maxima the channels are lowered through
};

// At 256x256 blue and green spell out x and y, so the 65536 pixels are all different. Opacity is
// 255 throughout.
std::vector<Pixel> XorPattern(std::size_t width, std::size_t height) {
  std::vector<Pixel> pixels;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      pixels.push_back({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                        static_cast<std::uint8_t>(x ^ y), 255});
    }
  }
  return pixels;
}

std::vector<Pixel> RandomPixels(std::size_t width, std::size_t height) {
  // The fixed seed makes the image, and with it the number of lowering steps, repeatable; the
  // standard defines this generator's output exactly.
  std::mt19937 random(7);
  std::vector<Pixel> pixels(width * height);
  for (Pixel& p : pixels) {
    const std::uint32_t v = random();
    p = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  }
  return pixels;
}

TEST(QuantizeMedianCut, TooManyColoursLowerTheChannelMaximum) {
  const std::vector<LoweringCase> cases{
      {"65536 colours, lowered once", 256, 256, XorPattern, {255, 127}},
      {"random colours, lowered until they fit", 300, 300, RandomPixels, {255, 127, 63, 31, 15, 7}},
  };
  for (const LoweringCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Pixel> source = c.make(c.width, c.height);
    const Quantized q = Quantize(c.width, c.height, source);

    std::string expected_messages;
    // One message per step between neighbouring maxima, so six values mean five messages.
    for (std::size_t i = 0; i + 1 < c.maxvals.size(); ++i) {
      expected_messages += "\nScaling colors from maxval=" + std::to_string(c.maxvals[i]) +
                           " to maxval=" + std::to_string(c.maxvals[i + 1]) +
                           " to improve clustering...\n";
    }
    EXPECT_EQ(q.errors, expected_messages);

    const int maxval = c.maxvals.back();
    // The pixels were lowered in place by repeated rounding.
    for (std::size_t i = 0; i < source.size(); ++i) {
      int expected = source[i].red;
      for (std::size_t s = 0; s + 1 < c.maxvals.size(); ++s) {
        // Going step by step matters: red 3 becomes 1 at maximum 127 and then (63 + 63) / 127 = 0
        // at 63, whereas scaling straight from 255 to 63 would give (189 + 127) / 255 = 1.
        expected = (expected * c.maxvals[s + 1] + c.maxvals[s] / 2) / c.maxvals[s];
      }
      ASSERT_EQ(q.pixels[i].red, expected) << "pixel " << i;
    }
    EXPECT_EQ(q.colors, 255);
    // The table is widened back to the whole range: each channel is a lowered
    // value times 255 / maxval, so the ends 0 and 255 stay reachable.
    for (const Pixel& entry : q.table) {
      for (const int channel : {entry.blue, entry.green, entry.red, entry.opacity}) {
        // Narrowing and widening again must return the same value. At maxval 7 a lowered 3 widens
        // to (765 + 3) / 7 = 109, and 109 narrows back to 3.
        const int lowered = Narrow(channel, maxval);
        EXPECT_EQ(channel, (lowered * 255 + maxval / 2) / maxval);
      }
    }
    ExpectNearestFirstMapping(q, maxval);
  }
}

TEST(QuantizeMedianCut, FullTransparencyAndWhiteSurviveALoweredMaximum) {
  // 65536 colours over a fully transparent half and a white-framed half.
  std::vector<Pixel> pixels = XorPattern(256, 256);
  for (std::size_t i = 0; i < pixels.size() / 2; ++i) pixels[i].opacity = 0;
  for (std::size_t x = 0; x < 256; ++x) pixels[x] = {255, 255, 255, 0};
  const Quantized q = Quantize(256, 256, pixels);
  ASSERT_THAT(q.errors, testing::HasSubstr("maxval=127"));
  // The last pixel lies in the half that kept XorPattern's opacity of 255, the first in the row
  // overwritten with white.
  EXPECT_EQ(q.table[q.indexes.back()].opacity, 255) << "fully transparent stays invisible";
  EXPECT_EQ(q.table[q.indexes.front()], (Pixel{255, 255, 255, 0})) << "white stays white";
}

TEST(QuantizeMedianCut, ChannelsThatNeverChangeKeepTheirValue) {
  // Whatever order equal values sort in, a channel constant over the image is
  // that constant in every entry.
  std::vector<Pixel> pixels;
  // The masks leave 16 blue and 4 green values, so at most 64 colours: more than the 8 wanted, yet
  // too few to cause lowering, hence maxval 255 below.
  for (const Pixel& p : RandomPixels(64, 64)) {
    pixels.push_back({static_cast<std::uint8_t>(p.blue & 0xF0),
                      static_cast<std::uint8_t>(p.green & 0xC0), 7, 0});
  }
  const Quantized q = Quantize(64, 64, pixels, 8);
  ASSERT_EQ(q.colors, 8);
  ExpectNearestFirstMapping(q, 255);
  for (const Pixel& entry : q.table) {
    EXPECT_EQ(entry.red, 7);
    EXPECT_EQ(entry.opacity, 0);
  }
}

// First 3 indexes face 4 pixels, then 300 colours are wanted of a 255-entry table. An empty image
// is no error and gives 0 colours, even with buffers larger than it needs.
TEST(QuantizeMedianCut, RejectsBuffersThatDoNotFit) {
  std::vector<Pixel> pixels(4);
  std::vector<std::uint8_t> indexes(3);
  std::vector<Pixel> table(255);
  EXPECT_THROW(QuantizeMedianCut(2, 2, 255, pixels, indexes, table), std::invalid_argument);
  indexes.resize(4);
  EXPECT_THROW(QuantizeMedianCut(2, 2, 300, pixels, indexes, table), std::invalid_argument);
  EXPECT_EQ(QuantizeMedianCut(0, 0, 255, pixels, indexes, table), 0);
}

}  // namespace
}  // namespace pixfold
