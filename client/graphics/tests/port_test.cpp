// Images, paints and ports through their wrappers: a scripted scene drawn
// into a raster port, the wrappers' edge cases, and PDF pages drawn into a
// raster port compared with mutool's own rendering of the same pages.

#include "meetrix/client/port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/dictionary.h"
#include "meetrix/client/image.h"
#include "meetrix/client/paint.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/run_program.h"

namespace {

using namespace KLU_T_MT;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlack{0, 0, 0};

// A raster as quorvelapp's thumbnails make it: a 4-bytes-per-pixel buffer,
// an RGB image over it and a raster port on the image.
struct Raster {
  Raster(int32_t w, int32_t h)
      : width(w),
        height(h),
        pixels(uint32_t(4 * w * h)),
        space(1, false),
        image(Bounds(w, h), pixels, space),
        port(image) {}

  static const int32_t (&Bounds(int32_t w, int32_t h))[4] {
    static thread_local int32_t bounds[4];
    bounds[0] = 0;
    bounds[1] = 0;
    bounds[2] = w;
    bounds[3] = h;
    return bounds;
  }

  Rgb At(int x, int y) const {
    const uint8_t* p = pixels.DataAt(uint32_t(4 * (width * y + x)));
    return {p[1], p[2], p[3]};
  }

  int32_t width, height;
  CKLUSharedBuff pixels;
  CVRXColorSpace space;
  CVRXImage image;
  CVRXRasterPort port;
};

class PortTest : public klu_test::EnginesTest<> {
 protected:
  void SetUp() override {
    EnginesTest::SetUp();
    if (HasFatalFailure()) return;
    started = klu_test::Counts();
  }
  void TearDown() override {
    // Every image, paint and port a test made is gone with its wrappers.
    const KLUTestCounts now = klu_test::Counts();
    EXPECT_EQ(now.live_containers, started.live_containers);
    EXPECT_EQ(now.live_buffers, started.live_buffers);
    EXPECT_EQ(now.live_errors, started.live_errors);
    EnginesTest::TearDown();
  }

  const VRXGStatePortProcs& GState(const CVRXGStatePort& port) { return *port.GStateProcs(); }

  KLUTestCounts started{};
};

CVRXPaint Colour(int32_t family, std::vector<float> values) {
  return CVRXPaint(CVRXColorSpace(family, false), values.data());
}

TEST_F(PortTest, EveryPortImageAndPaintInterfaceIsRegisteredComplete) {
  using namespace vrx_names;
  for (const KLUInterfaceNames* names : {&kNewGStatePort,
                                         &kNewGStateToGraphixPort,
                                         &kNewGraphixCapturePort,
                                         &kNewGraphixRasterPort,
                                         &kGraphixRasterPort,
                                         &kNewGraphixToGStatePort,
                                         &kGraphixToGStatePort,
                                         &kNewGraphixResourcePort,
                                         &kGraphixResourcePort,
                                         &kNewRasterPort,
                                         &kRasterPort,
                                         &kNewResourcePort,
                                         &kResourcePort,
                                         &kGDIPort,
                                         &kNewImage,
                                         &kImage,
                                         &kMultiPlexPort,
                                         &kNewPaint,
                                         &kPaint,
                                         &kNewPaintList,
                                         &kPaintList}) {
    for (uint32_t i = 0; i < names->count; ++i) {
      EXPECT_NE(lookup(names->interface_name, names->pairs[i].method, names->pairs[i].procedure),
                nullptr)
          << names->pairs[i].procedure;
    }
  }
  // Every method of the sets a raster port and a graphix-to-GState port carry.
  Raster raster(4, 4);
  CVRXGraphixToGStatePort graphix(raster.port);
  EXPECT_NE(raster.port.PortProcs(), nullptr);
  EXPECT_NE(raster.port.GStateProcs(), nullptr);
  EXPECT_NE(graphix.GraphixProcs(), nullptr);
  ASSERT_NE(graphix.GraphixToGStateProcs(), nullptr);
  EXPECT_EQ(graphix.GraphixToGStateProcs()->IsGraphixToGStatePort(graphix.GetContainer()), 1);
  EXPECT_EQ(graphix.GraphixToGStateProcs()->IsGraphixToGStatePort(raster.port.GetContainer()), 0);
  // A slot without behaviour answers an error, never a false success.
  EXPECT_EQ(klu_test::CaughtKLUError([&] { CVRXNewRasterPort::NewBitmapPort(1, 2); }).first,
            "not implemented: VRXRasterPortNewBitmapPortV3Proc");
}

TEST_F(PortTest, ImageLivesOverTheCallersBuffer) {
  CKLUSharedBuff pixels(4 * 7 * 3);
  const int32_t bounds[4] = {0, 0, 7, 3};
  CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
  ASSERT_NE(image.GetContainer(), nullptr);
  EXPECT_EQ(image.PeekBaseAddr(), pixels.Data());
  int32_t got[4] = {};
  image.GetBounds(got);
  EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(bounds, bounds + 4));
  EXPECT_EQ(image.GetBitsPerPixel(), 32);
  EXPECT_EQ(image.GetByteWidth(), 28);
  EXPECT_EQ(image.GetColorSpace().GetFamily(), 1);
  EXPECT_EQ(image.GetSharedBuffer().Handle(), pixels.Handle());
  // Copies share the container; the buffer outlives the caller's wrapper.
  CVRXImage copy(image);
  EXPECT_EQ(copy.GetContainer(), image.GetContainer());

  // A buffer too small for the bounds is refused, not overrun.
  CKLUSharedBuff small(4 * 7 * 3 - 1);
  EXPECT_THROW(CVRXImage(bounds, small, CVRXColorSpace(1, false)), CKLUError);
  const int32_t empty[4] = {0, 0, 0, 3};
  EXPECT_THROW(CVRXImage(empty, pixels, CVRXColorSpace(1, false)), CKLUError);

  // Wrapping no image gives {null, null} and calls nothing.
  const uint64_t calls = klu_test::Counts().calls;
  CVRXImage none(static_cast<KLUContainer>(nullptr));
  EXPECT_EQ(none.GetContainer(), nullptr);
  EXPECT_EQ(none.Procs(), nullptr);
  EXPECT_EQ(klu_test::Counts().calls, calls);
}

TEST_F(PortTest, ScriptedSceneGivesTheExpectedPixels) {
  Raster r(100, 80);
  // Made erased: white everywhere.
  for (int y = 0; y < r.height; y += 7) {
    for (int x = 0; x < r.width; x += 7) ASSERT_EQ(r.At(x, y), kWhite) << x << "," << y;
  }
  const VRXPortProcs& p = *r.port.PortProcs();
  const KLUContainer c = r.port.GetContainer();

  // A red square.
  r.port.SetColorServer(Colour(1, {1, 0, 0}));
  r.port.Rect({10, 10, 30, 30});
  r.port.Fill();

  // Under GSave: a clip, a translation and a blue fill far wider than the
  // clip; only the clip turns blue.
  ASSERT_EQ(p.GSave(c), nullptr);
  EXPECT_EQ(GState(r.port).CurrentGStateLevel(c), 1);
  r.port.Rect({50, 10, 90, 40});
  r.port.Clip();
  r.port.NewPath();
  r.port.Translate(40, 0);
  r.port.SetColorServer(Colour(1, {0, 0, 1}));
  r.port.Rect({-40, 0, 60, 80});
  r.port.Fill();
  // GRestore brings back the matrix, the clip and the red paint.
  ASSERT_EQ(p.GRestore(c), nullptr);
  EXPECT_EQ(GState(r.port).CurrentGStateLevel(c), 0);
  r.port.Rect({0, 60, 20, 80});
  r.port.Fill();

  // A scaled, translated green square through Concat, drawn with path
  // operators; then device CMYK black through the same port.
  ASSERT_EQ(p.GSave(c), nullptr);
  const VRXMatrix m{2, 0, 0, 2, 40, 50};
  r.port.Concat(&m);
  r.port.SetColorServer(Colour(1, {0, 1, 0}));
  ASSERT_EQ(p.MoveTo(c, 0, 0), nullptr);
  ASSERT_EQ(p.LineTo(c, 10, 0), nullptr);
  ASSERT_EQ(p.LineTo(c, 10, 10), nullptr);
  ASSERT_EQ(p.LineTo(c, 0, 10), nullptr);
  ASSERT_EQ(p.ClosePath(c), nullptr);
  r.port.Fill();
  ASSERT_EQ(p.GRestore(c), nullptr);
  r.port.SetColorServer(Colour(2, {0, 0, 0, 1}));
  r.port.Rect({90, 70, 100, 80});
  r.port.Fill();

  struct Probe {
    int x, y;
    Rgb expected;
  } probes[] = {
      {10, 10, kRed},   {29, 29, kRed},   {30, 30, kWhite}, {9, 9, kWhite},   {50, 10, kBlue},
      {89, 39, kBlue},  {90, 20, kWhite}, {70, 40, kWhite}, {49, 20, kWhite}, {0, 60, kRed},
      {19, 79, kRed},   {20, 70, kWhite}, {40, 50, kGreen}, {59, 69, kGreen}, {60, 60, kWhite},
      {39, 55, kWhite}, {95, 75, kBlack}, {89, 75, kWhite},
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(r.At(probe.x, probe.y), probe.expected) << probe.x << "," << probe.y;
  }
  // The leading byte of a pixel is not the drawing's.
  r.pixels.Data()[0] = 0x5A;
  r.port.Rect({0, 0, 5, 5});
  r.port.Fill();
  EXPECT_EQ(r.pixels.Data()[0], 0x5A);

  // Erase paints everything white again.
  r.port.Erase();
  for (const Probe& probe : probes) EXPECT_EQ(r.At(probe.x, probe.y), kWhite);
}

TEST_F(PortTest, MatrixStrokeAlphaAndGroupsReachThePixels) {
  Raster r(60, 40);
  const VRXPortProcs& p = *r.port.PortProcs();
  const VRXGStatePortProcs& g = *r.port.GStateProcs();
  const KLUContainer c = r.port.GetContainer();

  // SetMatrix replaces what Scale and Translate built; GetMatrix reads it.
  r.port.Scale(3, -1);
  r.port.Translate(-5, -40);
  VRXMatrix m{};
  ASSERT_EQ(g.GetMatrix(c, &m), nullptr);
  EXPECT_FLOAT_EQ(m.a, 3);
  EXPECT_FLOAT_EQ(m.d, -1);
  EXPECT_FLOAT_EQ(m.tx, -15);
  EXPECT_FLOAT_EQ(m.ty, 40);
  const VRXMatrix identity{1, 0, 0, 1, 0, 0};
  ASSERT_EQ(g.SetMatrix(c, &identity), nullptr);

  // A 4-pixel black horizontal stroke along y = 10.
  r.port.SetColorServer(Colour(0, {0}));
  ASSERT_EQ(p.SetLineWidth(c, 4), nullptr);
  ASSERT_EQ(p.MoveTo(c, 0, 10), nullptr);
  ASSERT_EQ(p.LineTo(c, 60, 10), nullptr);
  ASSERT_EQ(p.Stroke(c), nullptr);
  EXPECT_EQ(r.At(30, 8), kBlack);
  EXPECT_EQ(r.At(30, 11), kBlack);
  EXPECT_EQ(r.At(30, 7), kWhite);
  EXPECT_EQ(r.At(30, 12), kWhite);

  // Half-transparent blue over white.
  ASSERT_EQ(p.SetAlpha(c, 0.5f), nullptr);
  r.port.SetColorServer(Colour(1, {0, 0, 1}));
  r.port.Rect({0, 20, 20, 40});
  r.port.Fill();
  const Rgb half = r.At(10, 30);
  EXPECT_NEAR(half.r, 128, 1);
  EXPECT_NEAR(half.b, 255, 1);

  // A group with alpha 0.5: two overlapping opaque red squares inside come
  // out as one even half red, and only when the group ends.
  const VRXRect area{30, 20, 60, 40};
  r.port.StartTransparencyGroup(&area, r.space);
  float alpha = 0;
  ASSERT_EQ(g.GetAlpha(c, &alpha), nullptr);
  EXPECT_EQ(alpha, 1.f);
  r.port.SetColorServer(Colour(1, {1, 0, 0}));
  r.port.Rect({30, 20, 50, 40});
  r.port.Fill();
  r.port.Rect({40, 20, 60, 40});
  r.port.Fill();
  EXPECT_EQ(r.At(45, 30), kWhite) << "drawn before the group ended";
  r.port.EndTransparencyGroup();
  ASSERT_EQ(g.GetAlpha(c, &alpha), nullptr);
  EXPECT_EQ(alpha, 0.5f);
  EXPECT_EQ(r.At(35, 30), r.At(45, 30));
  EXPECT_NEAR(r.At(45, 30).g, 128, 1);
  EXPECT_EQ(r.At(45, 30).r, 255);
  EXPECT_THROW(r.port.EndTransparencyGroup(), CKLUError);
}

TEST_F(PortTest, BadArgumentsAnswerErrorsAndDrawNothing) {
  Raster r(10, 10);
  const VRXPortProcs& p = *r.port.PortProcs();
  const KLUContainer c = r.port.GetContainer();
  // A paint that is not a paint, a colour space where a port is expected.
  KLUError error = p.SetColorServer(c, r.space.GetContainer(), 0, 0);
  ASSERT_NE(error, nullptr);
  KLUErrors().Release(error);
  error = p.Fill(r.space.GetContainer());
  ASSERT_NE(error, nullptr);
  KLUErrors().Release(error);
  // Numbers that are not numbers.
  error = p.Scale(c, NAN, 1);
  ASSERT_NE(error, nullptr);
  KLUErrors().Release(error);
  ASSERT_EQ(p.MoveTo(c, INFINITY, 0), nullptr);
  r.port.Rect({0, 0, 10, 10});
  r.port.SetColorServer(Colour(1, {0, 0, 0}));
  r.port.Fill();
  EXPECT_EQ(r.At(5, 5), kBlack);
  // A raster port on an image that is not 32 bits per pixel is refused.
  const int32_t bounds[4] = {0, 0, 8, 8};
  CKLUSharedBuff buffer(64);
  KLUContainer made = nullptr;
  ASSERT_EQ(g_VRXNewImageTable.Get()->NewImage(&made, CVRXColorSpace(0, false).GetContainer(),
                                               bounds, 8, buffer.Handle(), 0, 0, 0, 0, nullptr, 0),
            nullptr);
  const CVRXImage gray(made);
  KLUContainers().Release(made);  // the factory's reference
  EXPECT_EQ(gray.GetBitsPerPixel(), 8);
  EXPECT_THROW(CVRXRasterPort{gray}, CKLUError);
}

// Paints compared and collected: equal by space and values, a grey told
// by its device RGB, a list holding a reference of each.
TEST_F(PortTest, PaintsCompareAndCollectInLists) {
  const CVRXColorSpace rgb(1, false);
  const CVRXPaint red = Colour(1, {1, 0, 0}), red_again = Colour(1, {1, 0, 0});
  const CVRXPaint grey = Colour(1, {0.5f, 0.5f, 0.5f}), grey_cmyk = Colour(2, {0, 0, 0, 0.5f});
  const VRXPaintProcs& p = *red.Procs();
  int32_t answer = -1;
  for (const auto& [a, b, equal] : {std::tuple{&red, &red_again, 1},
                                    {&red, &red, 1},
                                    {&red, &grey, 0},
                                    {&grey, &grey_cmyk, 0}}) {
    ASSERT_EQ(p.Equal(a->GetContainer(), b->GetContainer(), &answer), nullptr);
    EXPECT_EQ(answer, equal);
  }
  for (const auto& [paint, gray] : {std::pair{&red, 0}, {&grey, 1}, {&grey_cmyk, 1}}) {
    ASSERT_EQ(p.IsGrayRGB(paint->GetContainer(), &answer), nullptr);
    EXPECT_EQ(answer, gray);
  }
  const KLUError refused = p.Equal(red.GetContainer(), rgb.GetContainer(), &answer);
  ASSERT_NE(refused, nullptr);
  KLUErrors().Release(refused);

  const KLUTestCounts before = klu_test::Counts();
  {
    const KLUContainer list = CVRXNewPaintList::NewPaintList(2);
    ASSERT_NE(list, nullptr);
    const VRXPaintListProcs& l = *g_VRXPaintListTable.Get();
    ASSERT_EQ(l.AddPaint(list, red.GetContainer()), nullptr);
    ASSERT_EQ(l.AddPaint(list, grey.GetContainer()), nullptr);
    const KLUError not_paint = l.AddPaint(list, rgb.GetContainer());
    ASSERT_NE(not_paint, nullptr);
    KLUErrors().Release(not_paint);
    EXPECT_EQ(l.GetNumPaints(list), 2);
    EXPECT_EQ(l.GetNthPaint(list, 1), grey.GetContainer());
    EXPECT_EQ(l.GetNthPaint(list, 2), nullptr);
    EXPECT_EQ(l.GetNumPaints(red.GetContainer()), 0);
    KLUContainers().Release(list);
  }
  EXPECT_EQ(klu_test::Counts().live_containers, before.live_containers);
}

TEST_F(PortTest, ConstantPaintsKeepTheirSpaceAndValues) {
  // No paint still binds the table: {null, table}.
  const CVRXPaint none(static_cast<KLUContainer>(nullptr));
  EXPECT_EQ(none.GetContainer(), nullptr);
  EXPECT_NE(none.Procs(), nullptr);

  const float ink[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const CVRXPaint paint(CVRXColorSpace(2, false), ink);
  ASSERT_NE(paint.GetContainer(), nullptr);
  const VRXPaintProcs& p = *paint.Procs();
  EXPECT_EQ(p.GetType(paint.GetContainer()), 0);
  float values[8] = {};
  int32_t count = 0;
  ASSERT_EQ(p.GetConstantValues(paint.GetContainer(), values, 8, &count), nullptr);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(std::vector<float>(values, values + 4), std::vector<float>(ink, ink + 4));
  KLUContainer space = nullptr;
  ASSERT_EQ(p.GetColorSpace(paint.GetContainer(), &space), nullptr);
  EXPECT_EQ(CVRXColorSpace(space, true).GetFamily(), 2);
  // Device CMYK through the plain ink formulas.
  float rgb[3] = {};
  ASSERT_EQ(p.GetConstantColorValues(paint.GetContainer(), rgb), nullptr);
  EXPECT_NEAR(rgb[0], 0.9f * 0.6f, 1e-5);
  EXPECT_NEAR(rgb[2], 0.7f * 0.6f, 1e-5);
  // A copy shares the container; assignment moves the reference.
  CVRXPaint copy(paint);
  EXPECT_EQ(copy.GetContainer(), paint.GetContainer());
  copy = none;
  EXPECT_EQ(copy.GetContainer(), nullptr);
  // No colour space, no paint.
  EXPECT_THROW(CVRXPaint(CVRXColorSpace(), ink), CKLUError);
}

// Hit tests answer as the fill paints: at each pixel's centre, InFill of a
// curved path agrees with the pixel Fill then paints, but along the edge.
TEST_F(PortTest, RasterPortsHitTestMapPointsAndResetTheirClip) {
  Raster r(40, 40);
  const VRXPortProcs& p = *r.port.PortProcs();
  const VRXRasterPortProcs& raster = *r.port.RasterProcs();
  const KLUContainer c = r.port.GetContainer();
  ASSERT_EQ(p.Scale(c, 2, 2), nullptr);

  float x = 5, y = 6;
  ASSERT_EQ(raster.MapPoint(c, &x, &y), nullptr);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 12);
  ASSERT_EQ(raster.InverseMapPoint(c, &x, &y), nullptr);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);

  // Two squares wound alike, one inside the other.
  ASSERT_EQ(p.Rect(c, 2, 2, 18, 18), nullptr);
  ASSERT_EQ(p.Rect(c, 6, 6, 14, 14), nullptr);
  int32_t inside = -1;
  for (const auto& [px, py, fill, eofill] :
       {std::tuple{10.f, 10.f, 1, 0}, {4.f, 4.f, 1, 1}, {19.f, 10.f, 0, 0}, {-1.f, -1.f, 0, 0}}) {
    ASSERT_EQ(raster.InFill(c, px, py, &inside), nullptr);
    EXPECT_EQ(inside, fill) << px << "," << py;
    ASSERT_EQ(raster.InEOFill(c, px, py, &inside), nullptr);
    EXPECT_EQ(inside, eofill) << px << "," << py;
  }
  // A line 2 wide.
  ASSERT_EQ(p.NewPath(c), nullptr);
  ASSERT_EQ(p.MoveTo(c, 2, 10), nullptr);
  ASSERT_EQ(p.LineTo(c, 18, 10), nullptr);
  ASSERT_EQ(p.SetLineWidth(c, 2), nullptr);
  for (const auto& [px, py, near] :
       {std::tuple{10.f, 10.9f, 1}, {10.f, 11.2f, 0}, {18.5f, 10.f, 1}, {20.f, 10.f, 0}}) {
    ASSERT_EQ(raster.InStroke(c, px, py, &inside), nullptr);
    EXPECT_EQ(inside, near) << px << "," << py;
  }

  // A curved blob: the hit test against the pixels Fill paints.
  ASSERT_EQ(p.NewPath(c), nullptr);
  ASSERT_EQ(p.MoveTo(c, 3, 10), nullptr);
  ASSERT_EQ(p.CurveTo(c, 3, 0, 17, 0, 17, 10), nullptr);
  ASSERT_EQ(p.CurveTo(c, 17, 20, 10, 12, 3, 10), nullptr);
  std::vector<int32_t> hits;
  for (int py = 0; py < r.height; ++py) {
    for (int px = 0; px < r.width; ++px) {
      float ux = px + 0.5f, uy = py + 0.5f;
      ASSERT_EQ(raster.InverseMapPoint(c, &ux, &uy), nullptr);
      ASSERT_EQ(raster.InFill(c, ux, uy, &inside), nullptr);
      hits.push_back(inside);
    }
  }
  r.port.SetColorServer(Colour(1, {1, 0, 0}));
  r.port.Fill();
  int painted = 0, differ = 0;
  for (int py = 0; py < r.height; ++py) {
    for (int px = 0; px < r.width; ++px) {
      const bool red = r.At(px, py).g < 128;
      painted += red;
      differ += red != (hits[size_t(py * r.width + px)] != 0);
    }
  }
  EXPECT_GT(painted, 300);
  EXPECT_LT(differ, painted / 20);

  // The clip's bounds in pixels, and the clip taken away again.
  VRXRect bounds{};
  ASSERT_EQ(raster.CurrentClipShapeBounds(c, &bounds), nullptr);
  EXPECT_EQ(bounds.right, 40);
  EXPECT_EQ(bounds.bottom, 40);
  ASSERT_EQ(p.Rect(c, 5, 5, 15, 10), nullptr);
  ASSERT_EQ(p.Clip(c), nullptr);
  ASSERT_EQ(raster.CurrentClipShapeBounds(c, &bounds), nullptr);
  EXPECT_EQ(bounds.left, 10);
  EXPECT_EQ(bounds.top, 10);
  EXPECT_EQ(bounds.right, 30);
  EXPECT_EQ(bounds.bottom, 20);
  ASSERT_EQ(raster.InitClip(c), nullptr);
  ASSERT_EQ(raster.CurrentClipShapeBounds(c, &bounds), nullptr);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.bottom, 40);
}

// What a port keeps for its caller and tells of its state: an error,
// overprint (saved and restored with the state), the pen, open groups.
TEST_F(PortTest, PortsKeepAnErrorAndTellTheirOverprintPenAndGroups) {
  Raster r(8, 8);
  const VRXPortProcs& p = *r.port.PortProcs();
  const VRXGStatePortProcs& g = GState(r.port);
  const KLUContainer c = r.port.GetContainer();

  // A failure kept, handed back with a reference for the caller; the port
  // lets go of it when it ends or when told none.
  const KLUError failure = p.Scale(c, NAN, 1);
  ASSERT_NE(failure, nullptr);
  ASSERT_EQ(p.SetKLUError(c, failure), nullptr);
  KLUErrors().Release(failure);
  KLUError kept = nullptr;
  ASSERT_EQ(p.GetKLUError(c, &kept), nullptr);
  ASSERT_EQ(kept, failure);
  KLUErrors().Release(kept);
  {
    // Kept by a port that ends with it.
    Raster other(2, 2);
    ASSERT_EQ(other.port.PortProcs()->SetKLUError(other.port.GetContainer(), kept), nullptr);
  }
  ASSERT_EQ(p.SetKLUError(c, nullptr), nullptr);
  ASSERT_EQ(p.GetKLUError(c, &kept), nullptr);
  EXPECT_EQ(kept, nullptr);

  int32_t overprint = -1;
  ASSERT_EQ(g.GetOverPrint(c, &overprint), nullptr);
  EXPECT_EQ(overprint, 0);
  ASSERT_EQ(p.GSave(c), nullptr);
  ASSERT_EQ(p.SetOverPrint(c, 1), nullptr);
  ASSERT_EQ(g.GetOverPrint(c, &overprint), nullptr);
  EXPECT_EQ(overprint, 1);
  ASSERT_EQ(p.GRestore(c), nullptr);
  ASSERT_EQ(g.GetOverPrint(c, &overprint), nullptr);
  EXPECT_EQ(overprint, 0);

  ASSERT_EQ(p.SetLineWidth(c, 3), nullptr);
  ASSERT_EQ(p.SetLineCap(c, 1), nullptr);
  ASSERT_EQ(p.SetLineJoin(c, 2), nullptr);
  ASSERT_EQ(p.SetMiterLimit(c, 4), nullptr);
  VRXPathStroke pen{};
  ASSERT_EQ(g.GetStrokeParams(c, &pen), nullptr);
  EXPECT_EQ(pen.width, 3);
  EXPECT_EQ(pen.cap, 1);
  EXPECT_EQ(pen.join, 2);
  EXPECT_EQ(pen.miter_limit, 4);

  int32_t depth = -1, blend = -1;
  float alpha = -1;
  ASSERT_EQ(g.GetTransparencyGroupInfo(c, &depth, &alpha, &blend), nullptr);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(alpha, 1);
  ASSERT_EQ(p.SetAlpha(c, 0.5f), nullptr);
  ASSERT_EQ(p.SetBlendingMode(c, 1), nullptr);
  const VRXRect area{0, 0, 8, 8};
  ASSERT_EQ(p.StartTransparencyGroup(c, &area, nullptr, 1, 0), nullptr);
  ASSERT_EQ(g.GetTransparencyGroupInfo(c, &depth, &alpha, &blend), nullptr);
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(alpha, 0.5f);
  EXPECT_EQ(blend, 1);
  ASSERT_EQ(p.EndTransparencyGroup(c), nullptr);

  KLUContainer options = c;
  ASSERT_EQ(g.GetGStateColorOptions(c, &options), nullptr);
  EXPECT_EQ(options, nullptr);
}

TEST_F(PortTest, PortIsAnOptionDictionary) {
  Raster r(2, 2);
  CVRXDictionary options(r.port.GetContainer());
  const VRX_CCO_keys::Entry& key = VRX_CCO_keys::Get()[3];
  EXPECT_EQ(options.Get(key), 0u);
  options.Set(key, 42, nullptr, nullptr);
  EXPECT_EQ(options.Get(key), 42u);
  // Entries copy between a port and a plain dictionary both ways.
  CVRXDictionary plain;
  ASSERT_EQ(r.port.PortProcs()->CopyEntries(plain.GetContainer(), r.port.GetContainer()), nullptr);
  EXPECT_EQ(plain.Get(key), 42u);
}

}  // namespace
