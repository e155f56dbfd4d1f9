// Rendering intents as drawing applies them: a display graph's own intent,
// and images and shadings drawn with the port's, each against lcms2's
// transicc converting the same colour of the same profile with that intent.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engines_client_test.h"
#include "meetrix/client/color.h"
#include "meetrix/client/function.h"
#include "meetrix/client/graphic.h"
#include "meetrix/client/image.h"
#include "meetrix/client/paint.h"
#include "meetrix/client/path.h"
#include "meetrix/client/port.h"
#include "meetrix/vrx/paint_procs.h"
#include "test_profiles.h"

namespace {

using namespace KLU_T_MT;
using V = uintptr_t;
using Rgb = std::vector<double>;

void Check(KLUError error) {
  if (error) ThrowKLUError(error);
}

// The colour every case draws, as bytes of the profile's space.
constexpr uint8_t kColour[3] = {204, 77, 26};

class RenderIntentTest : public klu_test::EnginesFilesTest {
 protected:
  void SetUp() override {
    EnginesFilesTest::SetUp();
    const std::vector<uint8_t> bytes = TwoIntentProfile();
    profile_file = Write("two_intents.icc", bytes);
    CKLUSharedBuff data(static_cast<uint32_t>(bytes.size()));
    std::memcpy(data.Data(), bytes.data(), bytes.size());
    const CVRXColorProfile profile(CVRXNewColorProfile::NewICCProfileFromData(1, data, false, 1),
                                   true);
    space = CVRXColorSpace(profile, false);
    for (int32_t intent = 0; intent < 4; ++intent) {
      // Black-point compensation below the absolute intent, as the
      // library's conversions ask for it.
      expected.push_back(Transicc({"-t" + std::to_string(intent), intent < 3 ? "-b" : "-n", "-i",
                                   profile_file, "-o", "*sRGB"},
                                  "204 77 26"));
      ASSERT_EQ(expected.back().size(), 3u) << intent;
    }
    ASSERT_GT(std::fabs(expected[0][0] - expected[1][0]), 50) << "the intents must disagree";
  }
  void TearDown() override {
    space = CVRXColorSpace();
    ExpectBackToBaseline();
    EnginesFilesTest::TearDown();
  }

  // The colour of a 2 x 2 raster port after `draw`, its intent set first
  // when given.
  static Rgb Drawn(const std::function<void(CVRXRasterPort&)>& draw, int32_t port_intent = -1) {
    CKLUSharedBuff pixels(16);
    {
      const int32_t bounds[4] = {0, 0, 2, 2};
      const CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
      CVRXRasterPort port(image);
      if (port_intent >= 0)
        Check(port.PortProcs()->SetRenderIntent(port.GetContainer(), port_intent));
      draw(port);
    }
    return {double(pixels.Data()[1]), double(pixels.Data()[2]), double(pixels.Data()[3])};
  }

  void ExpectColour(const Rgb& ours, int32_t intent, const std::string& what) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(ours[size_t(c)], expected[size_t(intent)][size_t(c)], 1.5)
          << what << ", intent " << intent << ", component " << c;
    }
  }

  CVRXPaint Paint() const {
    const float values[3] = {kColour[0] / 255.f, kColour[1] / 255.f, kColour[2] / 255.f};
    return CVRXPaint(space, values);
  }

  std::string profile_file;
  CVRXColorSpace space;
  std::vector<Rgb> expected;  // by the conversion records' intent, 0 to 3
};

CVRXGraphicBase Square(const CVRXPaint& paint) {
  const std::vector<float> points = {0, 0, 2, 0, 2, 2, 0, 2};
  const std::vector<uint8_t> ops = {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo,
                                    uint8_t(kVRXPathLineTo | kVRXPathClose)};
  const CVRXPath path(CVRXNewPath::NewPath(points.size(), V(ops.data()), V(points.data()), false, 0,
                                           false, false, false, 0, CVRXPath()),
                      true);
  return CVRXGraphicBase(
      CVRXNewGraphic::NewVRXGraphicLeaf(path.GetContainer(), kVRXGraphicFill, paint.GetContainer()),
      true);
}

void SetIntent(const CVRXGraphicBase& graphic, int32_t intent) {
  Check(g_VRXGraphicTable.Get()->SetRenderIntent(graphic.GetContainer(), intent));
}

void DrawGraph(CVRXRasterPort& port, const CVRXGraphicBase& graph) {
  CVRXGraphixToGStatePort graphix{CVRXPort(port.GetContainer())};
  Check(graphix.GraphixProcs()->DrawGraphic(graphix.GetContainer(), graph.GetContainer(), nullptr));
}

// A graph's intent is numbered from 1 (perceptual) to 4 (absolute); 0, and
// anything else, draws with the intent in force: the port's, or that of the
// nearest group that sets one. The port's own intent is as before after.
TEST_F(RenderIntentTest, AGraphsIntentConvertsTheColoursUnderIt) {
  const CVRXPaint paint = Paint();
  struct Case {
    int32_t group, leaf, port, converted;
  } cases[] = {
      {0, 0, -1, 1},  // nothing set: the port's relative colorimetric
      {0, 0, 0, 0},   // the port's perceptual
      {0, 1, -1, 0}, {0, 2, 0, 1}, {0, 3, -1, 2}, {0, 4, -1, 3}, {1, 0, -1, 0},  // the group's
      {1, 2, -1, 1},  // the leaf's own over the group's
      {0, 9, 0, 0},   // not an intent: the port's
      {0, -1, 3, 3},
  };
  for (const Case& c : cases) {
    const CVRXGraphicBase leaf = Square(paint);
    SetIntent(leaf, c.leaf);
    const CVRXGraphicBase group(CVRXNewGraphicGroup::NewGroup(0, 0, 0), true);
    SetIntent(group, c.group);
    Check(g_VRXGraphicGroupTable.Get()->AppendGraphic(group.GetContainer(), leaf.GetContainer()));
    int32_t after = -1;
    const Rgb ours = Drawn(
        [&](CVRXRasterPort& port) {
          DrawGraph(port, group);
          Check(FindVRXGStatePortProcs(port.GetContainer())
                    ->GetRenderIntent(port.GetContainer(), &after));
        },
        c.port);
    ExpectColour(ours, c.converted,
                 "group " + std::to_string(c.group) + ", leaf " + std::to_string(c.leaf) +
                     ", port " + std::to_string(c.port));
    EXPECT_EQ(after, c.port < 0 ? 1 : c.port);
  }
}

// An image of the profile's space draws with the port's intent.
TEST_F(RenderIntentTest, ImagesConvertWithThePortsIntent) {
  CKLUSharedBuff data(16);
  for (int k = 0; k < 4; ++k) std::memcpy(data.DataAt(uint32_t(4 * k + 1)), kColour, 3);
  const int32_t bounds[4] = {0, 0, 2, 2};
  const CVRXImage image(bounds, data, space);
  for (int32_t intent = 0; intent < 4; ++intent) {
    const Rgb ours = Drawn(
        [&](CVRXRasterPort& port) {
          const VRXMatrix place{2, 0, 0, 2, 0, 0};
          Check(port.PortProcs()->Image(port.GetContainer(), image.GetContainer(), &place, 0));
        },
        intent);
    ExpectColour(ours, intent, "image");
  }
}

// A shading's colours are made once; drawn with another intent than the
// relative one they convert again.
TEST_F(RenderIntentTest, ShadingsConvertWithThePortsIntent) {
  const float domain[2] = {0, 1};
  const VRXFunctionShape shape{1, 3, domain, nullptr};
  const float colour[3] = {kColour[0] / 255.f, kColour[1] / 255.f, kColour[2] / 255.f};
  const float n = 1;
  const CVRXFunction flat(
      CVRXNewFunction::NewInterpFunction(V(&shape), V(colour), V(colour), V(&n), 0), true);
  const VRXPatternShading shading{2, {0, 0, 2, 0, 0, 0}, {0, 1}, {1, 1}, flat.GetContainer()};
  const CVRXPaint paint(
      CVRXNewPaint::NewPatternServer(nullptr, 0, 0, 0, space.GetContainer(), 0, 0, V(&shading)),
      true);
  for (int32_t intent = 0; intent < 4; ++intent) {
    const Rgb ours = Drawn(
        [&](CVRXRasterPort& port) {
          Check(port.PortProcs()->ShadingFill(port.GetContainer(), paint.GetContainer()));
        },
        intent);
    ExpectColour(ours, intent, "shading");
  }
}

}  // namespace
