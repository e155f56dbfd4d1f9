// The canvas draws most rows in place and the last through a shadow: every
// row must come out alike, no byte outside the caller's rows may change, and
// bytes never erased are drawn on as an opaque picture.

#include "meetrix/engine/canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

namespace engine = meetrix::engine;

struct CanvasDeleter {
  void operator()(engine::Canvas* canvas) const { engine::DropCanvas(canvas); }
};
using CanvasPtr = std::unique_ptr<engine::Canvas, CanvasDeleter>;

engine::Path Rect(float x0, float y0, float x1, float y1) {
  engine::Path path;
  path.Rect(x0, y0, x1, y1);
  return path;
}

// Half-transparent blue multiplied in a group and a screened green fill:
// the blends read what lies below, the shadow row's and the in-place rows'
// alike.
void DrawBlends(engine::Canvas* canvas, int width, int height) {
  const float w = float(width), h = float(height);
  engine::Colour group;
  group.alpha = 0.5f;
  group.blend = 1;  // multiply
  engine::CanvasBeginGroup(canvas, engine::Box{0, 0, w, h}, {}, false, false, group, {});
  engine::Colour blue;
  blue.rgb[2] = 1;
  engine::CanvasFill(canvas, Rect(0, 0, w, h), {}, false, blue, {});
  ASSERT_TRUE(engine::CanvasEndGroup(canvas));
  engine::Colour green;
  green.rgb[1] = 0.6f;
  green.alpha = 0.7f;
  green.blend = 2;  // screen
  engine::CanvasFill(canvas, Rect(0, 0, w, h), {}, false, green, {});
}

std::array<uint8_t, 3> ColourAt(const std::vector<uint8_t>& bytes, int stride, int x, int y) {
  const uint8_t* p = bytes.data() + y * stride + 4 * x + 1;
  return {p[0], p[1], p[2]};
}

TEST(CanvasTest, EveryRowDrawsAlikeAndNothingOutsideTheRowsChanges) {
  struct Case {
    int width, height, padding;
  } cases[] = {{7, 1, 0}, {7, 2, 0}, {5, 6, 0}, {5, 6, 9}, {1, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " +" << c.padding);
    const int stride = 4 * c.width + c.padding;
    // Exactly the rows' bytes: a write past them is caught by the sanitizers.
    std::vector<uint8_t> bytes(size_t(stride) * c.height - c.padding, 0x77);
    CanvasPtr canvas(engine::NewCanvas(bytes.data(), c.width, c.height, stride));
    engine::CanvasErase(canvas.get());
    engine::Colour red;
    red.rgb[0] = 1;
    engine::CanvasFill(canvas.get(), Rect(0, 0, float(c.width), float(c.height)), {}, false, red,
                       {});
    DrawBlends(canvas.get(), c.width, c.height);
    const auto first = ColourAt(bytes, stride, 0, 0);
    EXPECT_NE(first, (std::array<uint8_t, 3>{255, 255, 255}));
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x)
        EXPECT_EQ(ColourAt(bytes, stride, x, y), first) << x << "," << y;
      // Padding beyond the alpha of the row's last pixel is not the canvas's.
      for (int i = 4 * c.width + 1; i < stride && y + 1 < c.height; ++i) {
        EXPECT_EQ(bytes[size_t(y * stride + i)], 0x77) << "row " << y << " byte " << i;
      }
    }
  }
}

TEST(CanvasTest, BytesNeverErasedAreDrawnOnAsAnOpaquePicture) {
  constexpr int kWidth = 6, kHeight = 4, kStride = 4 * kWidth;
  // The reference: erased, then painted with the colour the other canvas's
  // bytes already hold.
  std::vector<uint8_t> reference(kStride * kHeight);
  CanvasPtr erased(engine::NewCanvas(reference.data(), kWidth, kHeight, kStride));
  engine::CanvasErase(erased.get());
  engine::Colour base;
  base.rgb[0] = 0.2f;
  base.rgb[1] = 0.4f;
  base.rgb[2] = 0.8f;
  engine::CanvasFill(erased.get(), Rect(0, 0, kWidth, kHeight), {}, false, base, {});
  DrawBlends(erased.get(), kWidth, kHeight);

  std::vector<uint8_t> bytes(kStride * kHeight);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    bytes[i] = 0;  // a leading byte as a fresh buffer holds it
    bytes[i + 1] = 51;
    bytes[i + 2] = 102;
    bytes[i + 3] = 204;
  }
  CanvasPtr canvas(engine::NewCanvas(bytes.data(), kWidth, kHeight, kStride));
  DrawBlends(canvas.get(), kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      EXPECT_EQ(ColourAt(bytes, kStride, x, y), ColourAt(reference, kStride, x, y))
          << x << "," << y;
    }
  }
}

}  // namespace
