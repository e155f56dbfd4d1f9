// Pipeline segments the program implements, inside pipelines the graphics
// library drives: drawing on a raster port passes the program's segments
// in order and reaches the pixels; a colour-converting segment converts
// the colours the pipeline sends, checked against lcms2's transicc; the
// program's exceptions stop at the entries; its objects are freed once.

#include "meetrix/client/external_segment.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engines_client_test.h"
#include "meetrix/client/port.h"
#include "meetrix/testing/testkit.h"
#include "test_profiles.h"

namespace {

using namespace KLU_T_MT;

struct Log {
  std::vector<std::string> ops;
  int freed = 0;
};

// Records what reaches it and hands everything on; `drop_fills` keeps
// fills from the segments after it.
class Recorder : public CGPLineExternalSegment {
 public:
  Recorder(Log& log, std::string name, bool drop_fills = false)
      : m_log(log), m_name(std::move(name)), m_drop_fills(drop_fills) {}
  ~Recorder() override { ++m_log.freed; }

  CGPLineSegment Clone() override { return CGPLineSegment(new Recorder(m_log, m_name + "'")); }
  void SetNextSegment(CGPLineSegment next_segment) override {
    Note("next");
    CGPLineExternalSegment::SetNextSegment(next_segment);
  }
  void Initialize(CGPLineSegment self, CGPLineSegmentList list, CGPLineMgr manager,
                  CVRXPort) override {
    Note("init " + std::to_string(list.Procs()->GetNumSegments(list.GetContainer())) + " " +
         std::to_string(manager.GetSegmentCount()) + (self.GetOverPrint() ? " overprint" : ""));
  }
  void SetColorServer(const CVRXPaint& paint, bool flag, GPLineValue a) override {
    Note(std::string("colour") + (flag ? " true" : " false"));
    CGPLineExternalSegment::SetColorServer(paint, flag, a);
  }
  void SetAlphaServer(const CVRXPaint& paint, bool flag, GPLineValue a) override {
    Note("alpha " + std::string(paint.GetContainer() ? "paint" : "none") + (flag ? " true " : " ") +
         std::to_string(a));
  }
  void Rect(float left, float top, float right, float bottom) override {
    Note("rect");
    CGPLineExternalSegment::Rect(left, top, right, bottom);
  }
  void Fill() override {
    Note("fill");
    if (!m_drop_fills) CGPLineExternalSegment::Fill();
  }

 private:
  void Note(const std::string& what) { m_log.ops.push_back(m_name + " " + what); }
  Log& m_log;
  std::string m_name;
  bool m_drop_fills;
};

// Throws from each method the library calls.
class Thrower : public CGPLineExternalSegment {
 public:
  explicit Thrower(Log& log) : m_log(log) {}
  ~Thrower() override { ++m_log.freed; }
  CGPLineSegment Clone() override { throw std::runtime_error("no clone"); }
  bool OverridesMethod(GPLineValue) override { throw std::runtime_error("no answer"); }
  CGPLineSegment GetNextSegmentForMethod(GPLineValue) override { throw 42; }
  void Fill() override { throw std::runtime_error("segment trouble"); }

 private:
  Log& m_log;
};

// Fills by filling the port it serves again: a loop the library must end.
class Looper : public CGPLineExternalSegment {
 public:
  explicit Looper(Log& log) : m_log(log) {}
  ~Looper() override { ++m_log.freed; }
  CGPLineSegment Clone() override { throw std::logic_error("not cloned here"); }
  // The port is not kept: it owns the pipeline.
  void Initialize(CGPLineSegment, CGPLineSegmentList, CGPLineMgr, CVRXPort port) override {
    m_port = port.GetContainer();
    m_procs = port.PortProcs();
  }
  void Fill() override {
    m_log.ops.push_back("fill");
    Check(m_procs->Fill(m_port));
  }

 private:
  static void Check(KLUError error) {
    if (error) ThrowKLUError(error);
  }
  Log& m_log;
  KLUContainer m_port = nullptr;
  const VRXPortProcs* m_procs = nullptr;
};

// Converts RGB colours from sRGB to the 1998 primaries through lcms2.
class ToRgb1998 : public CGPColorConvExternalSegment {
 public:
  ToRgb1998(Log& log, const std::vector<uint8_t>& profile)
      : CGPColorConvExternalSegment(1, 2, 3, 4), m_log(log) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE target = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    m_transform = cmsCreateTransform(srgb, TYPE_RGB_FLT, target, TYPE_RGB_FLT,
                                     INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(srgb);
    cmsCloseProfile(target);
  }
  ~ToRgb1998() override {
    cmsDeleteTransform(m_transform);
    ++m_log.freed;
  }

  CGPLineSegment Clone() override { throw std::logic_error("not cloned here"); }
  bool WillConvert(const CVRXPaint& paint) override {
    m_log.ops.push_back("will convert");
    return paint.GetContainer() != nullptr;
  }
  void ConvertOneColor(CVRXColorSpace from, const CVRXColorSpace& to, GPLineValue in,
                       GPLineValue out, GPLineValue) override {
    ConvertColors(from, to, in, out, 1, 3, 3, 0);
  }
  void ConvertColors(const CVRXColorSpace& from, const CVRXColorSpace& to, GPLineValue in,
                     GPLineValue out, GPLineValue count, GPLineValue stride_in,
                     GPLineValue stride_out, GPLineValue) override {
    if (from.GetFamily() != 1 || to.GetFamily() != 1) throw std::runtime_error("RGB only");
    const auto* source = reinterpret_cast<const float*>(in);
    auto* target = reinterpret_cast<float*>(out);
    for (GPLineValue i = 0; i < count; ++i) {
      cmsDoTransform(m_transform, source + i * stride_in, target + i * stride_out, 1);
    }
    m_log.ops.push_back("converted " + std::to_string(count));
  }
  // A paint of the converted colour, or none for paints it cannot read.
  CVRXPaint ConvertPaint(const CVRXPaint& paint, bool, bool, GPLineValue) override {
    float values[3] = {};
    int32_t count = 0;
    if (paint.Procs()->GetConstantValues(paint.GetContainer(), values, 3, &count) || count != 3) {
      return CVRXPaint();
    }
    const CVRXColorSpace rgb(1, false);
    float converted[3];
    ConvertOneColor(rgb, rgb, reinterpret_cast<GPLineValue>(values),
                    reinterpret_cast<GPLineValue>(converted), 0);
    return CVRXPaint(rgb, converted);
  }
  bool WillConvertColorSpace(const CVRXColorSpace& space) override {
    return space.GetFamily() == 1;
  }

 private:
  Log& m_log;
  cmsHTRANSFORM m_transform = nullptr;
};

struct Rgb {
  int r, g, b;
};

// An RGB raster and a raster port drawing into it.
struct Raster {
  explicit Raster(int32_t size)
      : size(size),
        pixels(uint32_t(4 * size * size)),
        image(Bounds(size), pixels, CVRXColorSpace(1, false)),
        port(image) {}
  static const int32_t (&Bounds(int32_t size))[4] {
    static thread_local int32_t bounds[4];
    bounds[2] = bounds[3] = size;
    return bounds;
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = pixels.DataAt(uint32_t(4 * (size * y + x)));
    return {p[1], p[2], p[3]};
  }
  // A square of one RGB colour (0-255) through the port's procedures.
  void FillSquare(int x, int y, int side, const float (&rgb)[3]) {
    const float values[3] = {rgb[0] / 255, rgb[1] / 255, rgb[2] / 255};
    port.SetColorServer(CVRXPaint(CVRXColorSpace(1, false), values));
    port.NewPath();
    port.Rect({float(x), float(y), float(x + side), float(y + side)});
    port.Fill();
  }

  int32_t size;
  CKLUSharedBuff pixels;
  CVRXImage image;
  CVRXRasterPort port;
};

class ExternalSegmentTest : public klu_test::EnginesTest<> {
 protected:
  // The manager's pipeline, installed in the port; the wrappers go at once,
  // so the port keeps the only references.
  static void Install(Raster& raster, const std::vector<CGPLineSegment>& segments) {
    const CGPLineMgr manager;
    manager.AppendSegment(manager.CreateDecodeNormalizeSegment());
    for (const CGPLineSegment& segment : segments) manager.AppendSegment(segment);
    manager.InstallInVRXPort(raster.port);
  }
};

constexpr float kRed[3] = {255, 0, 0};

TEST_F(ExternalSegmentTest, DrawingPassesTheProgramsSegmentsInOrderAndReachesThePixels) {
  Log log;
  {
    Raster raster(8);
    Install(raster,
            {CGPLineSegment(new Recorder(log, "a")), CGPLineSegment(new Recorder(log, "b"))});
    raster.FillSquare(0, 0, 4, kRed);
    const Rgb drawn = raster.At(1, 1);
    EXPECT_EQ(drawn.r, 255);
    EXPECT_EQ(drawn.g, 0);
    EXPECT_EQ(raster.At(6, 6).g, 255) << "outside the square stays erased";
    EXPECT_EQ(log.freed, 0);
  }
  // Linked in the manager's order (a to b, b to the port), initialised with
  // the whole pipeline (three segments), then every operation through a and
  // then b; the paint comes with the flag set.
  EXPECT_EQ(log.ops, (std::vector<std::string>{"a next", "b next", "a init 3 3", "b init 3 3",
                                               "a colour true", "b colour true", "a rect", "b rect",
                                               "a fill", "b fill"}));
  EXPECT_EQ(log.freed, 2);
  ExpectBackToBaseline();
}

TEST_F(ExternalSegmentTest, ASegmentThatKeepsAFillKeepsItFromThePixels) {
  Log log;
  {
    Raster raster(4);
    Install(raster,
            {CGPLineSegment(new Recorder(log, "a", true)), CGPLineSegment(new Recorder(log, "b"))});
    raster.FillSquare(0, 0, 4, kRed);
    EXPECT_EQ(raster.At(2, 2).g, 255);
    EXPECT_EQ(std::count(log.ops.begin(), log.ops.end(), "b fill"), 0);
    // Without the pipeline (a new manager with none of the program's
    // segments) the same fill lands.
    Install(raster, {});
    raster.FillSquare(0, 0, 4, kRed);
    EXPECT_EQ(raster.At(2, 2).g, 0);
  }
  EXPECT_EQ(log.freed, 2);
  ExpectBackToBaseline();
}

TEST_F(ExternalSegmentTest, AConvertingSegmentConvertsWhatThePipelineSendsAsTransiccDoes) {
  const meetrix::testing::TempDir dir;
  const std::string profile_file = (dir / "rgb1998.icc").string();
  const std::vector<uint8_t> profile = Rgb1998Bytes();
  meetrix::testing::WriteBytes(profile_file, profile);
  const float colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 64, 32}, {200, 220, 40}};
  Log log;
  {
    Raster raster(10);
    Install(raster, {CGPLineSegment(new ToRgb1998(log, profile))});
    for (int i = 0; i < 5; ++i) raster.FillSquare(2 * i, 0, 2, colours[i]);
    for (int i = 0; i < 5; ++i) {
      const auto& c = colours[i];
      const auto theirs = Transicc({"-t1", "-i", "*sRGB", "-o", profile_file},
                                   std::to_string(int(c[0])) + " " + std::to_string(int(c[1])) +
                                       " " + std::to_string(int(c[2])));
      ASSERT_EQ(theirs.size(), 3u);
      const Rgb ours = raster.At(2 * i, 1);
      EXPECT_NEAR(ours.r, theirs[0], 1.5) << i;
      EXPECT_NEAR(ours.g, theirs[1], 1.5) << i;
      EXPECT_NEAR(ours.b, theirs[2], 1.5) << i;
    }
    EXPECT_EQ(std::count(log.ops.begin(), log.ops.end(), "converted 1"), 5);
    EXPECT_EQ(std::count(log.ops.begin(), log.ops.end(), "will convert"), 5);
  }
  EXPECT_EQ(log.freed, 1);
  ExpectBackToBaseline();
}

TEST_F(ExternalSegmentTest, TheConversionSetCallsTheProgramThroughTheLibrary) {
  Log log;
  {
    const CGPLineSegment made(new ToRgb1998(log, Rgb1998Bytes()));
    const CGPColorConvSegment segment(made.GetContainer());
    const GPColorConvSegmentProcs& procs = *segment.ColorConvProcs();
    const KLUContainer handle = segment.GetContainer();
    const CVRXColorSpace rgb(1, false);
    const CVRXColorSpace gray(0, false);
    // Pixels in a row of four floats (the fourth untouched).
    float in[8] = {1, 0, 0, 9, 0.5f, 0.5f, 0.5f, 9};
    float out[8] = {0, 0, 0, 7, 0, 0, 0, 7};
    EXPECT_EQ(procs.ConvertColors(handle, rgb.GetContainer(), rgb.GetContainer(),
                                  reinterpret_cast<GPLineValue>(in),
                                  reinterpret_cast<GPLineValue>(out), 2, 4, 4, 0),
              nullptr);
    EXPECT_NEAR(out[0], 0.859, 0.01);  // sRGB red in the 1998 primaries
    EXPECT_NEAR(out[4], 0.5, 0.03);    // neutral stays neutral
    EXPECT_EQ(out[3], 7);
    EXPECT_EQ(out[7], 7);

    int32_t answer = 5;
    EXPECT_EQ(procs.WillConvertColorSpace(handle, &answer, rgb.GetContainer()), nullptr);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(procs.WillConvertColorSpace(handle, &answer, gray.GetContainer()), nullptr);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(procs.UsesVRXColorConversion(handle, &answer), nullptr);
    EXPECT_EQ(answer, 0);

    // The converted paint is handed over: the caller's reference is the
    // only one.
    const float red[3] = {1, 0, 0};
    const CVRXPaint paint(rgb, red);
    KLUContainer converted = nullptr;
    EXPECT_EQ(procs.ConvertPaint(handle, &converted, paint.GetContainer(), 1, 0, 0), nullptr);
    ASSERT_NE(converted, nullptr);
    const CVRXPaint adopted(converted, true);
    float values[3] = {};
    int32_t count = 0;
    ASSERT_EQ(adopted.Procs()->GetConstantValues(converted, values, 3, &count), nullptr);
    EXPECT_NEAR(values[0], out[0], 1e-5);

    // The pattern form with and without its optional answer: nothing
    // converted, the flag written only where asked.
    int32_t changed = 3;
    KLUContainer pattern = paint.GetContainer();
    EXPECT_EQ(procs.ConvertPattern(handle, &pattern, paint.GetContainer(), 0, &changed), nullptr);
    EXPECT_EQ(pattern, nullptr);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(procs.ConvertPattern(handle, &pattern, paint.GetContainer(), 0, nullptr), nullptr);

    // A conversion the program refuses is reported, never raised.
    EXPECT_EQ(procs.ConvertColors(handle, gray.GetContainer(), rgb.GetContainer(),
                                  reinterpret_cast<GPLineValue>(in),
                                  reinterpret_cast<GPLineValue>(out), 1, 1, 3, 0),
              nullptr);
    ASSERT_EQ(klu_test::Reports().size(), 1u);
    EXPECT_EQ(klu_test::Reports()[0], "RGB only");
    EXPECT_EQ(log.freed, 0);
  }
  EXPECT_EQ(log.freed, 1);
  ExpectBackToBaseline();
}

TEST_F(ExternalSegmentTest, TheProgramsExceptionsStopAtTheEntriesWithTheirFailureValues) {
  Log log;
  {
    Raster raster(4);
    const CGPLineSegment segment(new Thrower(log));
    const GPLineSegmentProcs& procs = *segment.SegmentProcs();
    EXPECT_EQ(procs.Clone(segment.GetContainer()), nullptr);
    EXPECT_EQ(procs.OverridesMethod(segment.GetContainer(), 3), 0);
    EXPECT_EQ(procs.GetNextSegmentForMethod(segment.GetContainer(), 3), nullptr);
    Install(raster, {segment});
    // A status entry answers success: the failure goes to the report only.
    raster.FillSquare(0, 0, 4, kRed);
    EXPECT_EQ(raster.At(1, 1).g, 255);
    EXPECT_EQ(klu_test::Reports(),
              (std::vector<std::string>{"no clone", "no answer", "unknown KLU error",
                                        "segment trouble"}));
  }
  EXPECT_EQ(log.freed, 1);
  ExpectBackToBaseline();
}

TEST_F(ExternalSegmentTest, ASegmentDrawingIntoItsOwnPortIsStoppedWithAnError) {
  Log log;
  {
    Raster raster(4);
    Install(raster, {CGPLineSegment(new Looper(log))});
    raster.FillSquare(0, 0, 4, kRed);
    // 64 rounds through the port, then the library refuses the next one.
    EXPECT_EQ(log.ops.size(), 64u);
    EXPECT_EQ(klu_test::Reports(), (std::vector<std::string>{"the pipeline calls itself"}));
    EXPECT_EQ(raster.At(1, 1).g, 255);
  }
  EXPECT_EQ(log.freed, 1);
  ExpectBackToBaseline();
}

TEST_F(ExternalSegmentTest, ASegmentsCloneAndNextAnswerThroughTheLibrary) {
  Log log;
  {
    Raster raster(4);
    const CGPLineSegment segment(new Recorder(log, "a"));
    Install(raster, {segment});
    const GPLineSegmentProcs& procs = *segment.SegmentProcs();
    // The clone comes unowned, as from a factory: the wrapper's reference
    // is its first.
    const CGPLineSegment clone(procs.Clone(segment.GetContainer()));
    EXPECT_NE(clone.GetContainer(), segment.GetContainer());
    EXPECT_EQ(procs.OverridesMethod(segment.GetContainer(), 7), 1);
    // The next segment for a method is the port's end of the pipeline,
    // lent; it answers as the port does.
    const KLUContainer next = procs.GetNextSegmentForMethod(segment.GetContainer(), 7);
    ASSERT_NE(next, nullptr);
    const CGPLineSegment end(next);
    EXPECT_FALSE(end.GetOverPrint());
    raster.FillSquare(0, 0, 4, kRed);
    EXPECT_NE(end.GetColorServer(0, 0).GetContainer(), nullptr);
    EXPECT_NE(segment.GetColorServer(0, 0).GetContainer(), nullptr);
    EXPECT_FALSE(segment.GetOverPrint());
    // The alpha paint's entry: the method is told true and the first value
    // only, whatever the library passes.
    using AlphaServer = KLUError (*)(KLUContainer, KLUContainer, GPLineValue, GPLineValue);
    const auto set_alpha = reinterpret_cast<AlphaServer>(
        reinterpret_cast<void (*)()>(segment.PortProcs()->SetAlphaServer));
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    const CVRXPaint paint(CVRXColorSpace(1, false), grey);
    EXPECT_EQ(set_alpha(segment.GetContainer(), paint.GetContainer(), 7, 9), nullptr);
    EXPECT_EQ(log.ops.back(), "a alpha paint true 7");
  }
  EXPECT_EQ(log.freed, 2);
  ExpectBackToBaseline();
}

// What outlives its port: a segment the program still holds draws nowhere,
// with an error, once the port is gone.
TEST_F(ExternalSegmentTest, APipelineOutlivingItsPortAnswersNotAPort) {
  Log log;
  {
    std::unique_ptr<CGPLineSegment> kept;
    {
      Raster raster(4);
      kept = std::make_unique<CGPLineSegment>(new Recorder(log, "a"));
      Install(raster, {*kept});
    }
    // The manager went with the port; the segment lives on in `kept`.
    EXPECT_EQ(log.freed, 0);
    const KLUContainer next =
        kept->SegmentProcs()->GetNextSegmentForMethod(kept->GetContainer(), 0);
    ASSERT_NE(next, nullptr);
    const CGPLineSegment end(next);
    EXPECT_THROW(end.GetOverPrint(), CKLUError);
  }
  EXPECT_EQ(log.freed, 1);
  ExpectBackToBaseline();
}

TEST_F(ExternalSegmentTest, TheLibraryRefusesIncompleteRecordsAndMakesBasicSegments) {
  const NewGPLineSegmentProcs& factories = CNewGPLineSegment::Init();
  Log log;
  auto* object = new Recorder(log, "a");
  GPLineExternalSegmentProcs record{};
  record.size = sizeof record;
  // No entry at all, a wrong size: no segment, the object not taken.
  EXPECT_EQ(factories.NewExternalGPLineSegment(object, nullptr, &record), nullptr);
  EXPECT_EQ(factories.NewExternalGPLineSegment(object, nullptr, nullptr), nullptr);
  EXPECT_EQ(factories.NewExternalGPColorConvSegment(object, 0, 0, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(log.freed, 0);
  delete object;
  // Basic segments pass drawing on: a pipeline of them leaves fills alone.
  {
    Raster raster(4);
    const CGPLineMgr manager;
    manager.AppendSegment(CGPLineSegment(CNewGPLineSegment::NewBasicGPLineSegment()));
    manager.AppendSegment(CGPLineSegment(CNewGPLineSegment::NewBasicGPColorConvSegment()));
    manager.InstallInVRXPort(raster.port);
    raster.FillSquare(0, 0, 4, kRed);
    EXPECT_EQ(raster.At(1, 1).r, 255);
    EXPECT_EQ(raster.At(1, 1).g, 0);
  }
  ExpectBackToBaseline();
}

// The manager's direct Create procedures answer a segment or null, never an
// error handle in a segment's place.
TEST_F(ExternalSegmentTest, EveryDirectCreateProcedureAnswersASegmentOrNone) {
  const GPLineMgrProcs& m = *g_GPLineMgrTable.Get();
  {
    const CVRXColorSpace rgb(1, false);
    const KLUContainer space = rgb.GetContainer();
    const CGPLineSegment base(m.CreateMTSegment());
    const KLUContainer made[] = {
        m.CreateTagUntagSegment(space, 1, 0, 1, 0, 1, nullptr),
        m.CreateDPOESegment(space, 1, 0, 2, 3),
        m.CreateSimOPSegment(space, nullptr, 1, 0),
        m.CreateAlphaStripSegment(space, 1, 1, 0),
        m.CreateColorConvCacheMUXSegment(base.GetContainer()),
        m.CreateEPSOnlyProcessingSegment(base.GetContainer()),
        m.CreateSpotNormalizeSegment(space, 0, 1, 0, 1),
        m.CreateEPSDecoderSegment(1, 0, 1),
        m.CreatePatternDecoderSegment(1, 1),
        m.CreateForceOPMToZeroForCalCMYKSegment(space, 1, 0),
    };
    for (const KLUContainer segment : made) {
      ASSERT_NE(segment, nullptr);
      const CGPLineSegment wrapped(segment);
      EXPECT_FALSE(wrapped.GetOverPrint());
    }
    EXPECT_EQ(m.CreateColorConvCacheMUXSegment(space), nullptr) << "a space is not a segment";
    EXPECT_EQ(m.CreatePatternDecoderSegment2(), nullptr);
    EXPECT_EQ(m.CreateImageCroppingSegment(), nullptr);
  }
  ExpectBackToBaseline();
}

}  // namespace
