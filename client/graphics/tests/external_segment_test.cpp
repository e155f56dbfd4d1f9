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
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/function.h"
#include "meetrix/client/image.h"
#include "meetrix/client/path.h"
#include "meetrix/client/port.h"
#include "meetrix/client/streams.h"
#include "meetrix/testing/testkit.h"
#include "meetrix/vrx/image_names.h"
#include "meetrix/vrx/image_procs.h"
#include "test_profiles.h"

namespace {

using namespace KLU_T_MT;

struct Log {
  std::vector<std::string> ops;
  int freed = 0;
};

// Records what reaches it and hands everything on; `keep_marks` keeps
// fills, images, text and shadings from the segments after it.
class Recorder : public CGPLineExternalSegment {
 public:
  Recorder(Log& log, std::string name, bool keep_marks = false)
      : m_log(log), m_name(std::move(name)), m_keep_marks(keep_marks) {}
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
    if (!m_keep_marks) CGPLineExternalSegment::Fill();
  }
  void Image(GPLineValue image, GPLineValue matrix, GPLineValue flags) override {
    Note("image");
    if (!m_keep_marks) CGPLineExternalSegment::Image(image, matrix, flags);
  }
  void Show(GPLineValue text, GPLineValue matrix, GPLineValue flags) override {
    Note("show");
    if (!m_keep_marks) CGPLineExternalSegment::Show(text, matrix, flags);
  }
  void TextClip(GPLineValue text) override {
    Note("text clip");
    CGPLineExternalSegment::TextClip(text);
  }
  void ShadingFill(GPLineValue shading) override {
    Note("shading");
    if (!m_keep_marks) CGPLineExternalSegment::ShadingFill(shading);
  }

 private:
  void Note(const std::string& what) { m_log.ops.push_back(m_name + " " + what); }
  Log& m_log;
  std::string m_name;
  bool m_keep_marks;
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

// Also converts shadings (into device RGB, its colours through
// ConvertColors) and stands a solid green in for any pattern.
class ToRgb1998Whole : public ToRgb1998 {
 public:
  ToRgb1998Whole(Log& log, const std::vector<uint8_t>& profile)
      : ToRgb1998(log, profile), m_log(log) {}
  CVRXColorSpace ConvertColorSpace(const CVRXColorSpace& space, bool, bool* changed) override {
    m_log.ops.push_back("space " + std::to_string(space.GetFamily()));
    if (changed) *changed = true;
    return CVRXColorSpace(1, false);
  }
  CVRXPaint ConvertPattern(const CVRXPaint&, bool, bool* changed) override {
    m_log.ops.push_back("pattern");
    if (changed) *changed = true;
    const float green[3] = {0, 1, 0};
    return CVRXPaint(CVRXColorSpace(1, false), green);
  }

 private:
  Log& m_log;
};

struct Rgb {
  int r, g, b;
};

void CheckStatus(KLUError error) {
  if (error) ThrowKLUError(error);
}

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
  // Pixels that are not white.
  int Ink() const {
    int ink = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const Rgb p = At(x, y);
        ink += p.r + p.g + p.b < 3 * 255;
      }
    }
    return ink;
  }
  void SetColour(const float (&rgb)[3]) {
    const float values[3] = {rgb[0] / 255, rgb[1] / 255, rgb[2] / 255};
    port.SetColorServer(CVRXPaint(CVRXColorSpace(1, false), values));
  }
  // A square of one RGB colour (0-255) through the port's procedures.
  void FillSquare(int x, int y, int side, const float (&rgb)[3]) {
    SetColour(rgb);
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
    // The end does everything itself: no clone, no next, every method its own.
    const GPLineSegmentProcs& end_procs = *end.SegmentProcs();
    EXPECT_EQ(end_procs.Clone(next), nullptr);
    EXPECT_EQ(end_procs.OverridesMethod(next, 3), 1);
    EXPECT_EQ(end_procs.GetNextSegmentForMethod(next, 3), nullptr);
    EXPECT_EQ(end_procs.Initialize(next, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(klu_test::CaughtKLUError([&] {
                CheckStatus(end_procs.SetNextSegment(next, segment.GetContainer()));
              }).first,
              "the end of a pipeline has no next segment");
    raster.FillSquare(0, 0, 4, kRed);
    EXPECT_NE(end.GetColorServer(0, 0).GetContainer(), nullptr);
    EXPECT_NE(segment.GetColorServer(0, 0).GetContainer(), nullptr);
    EXPECT_FALSE(segment.GetOverPrint());
    // The alpha paint's entry: the method is told true and the first value
    // only, whatever the library passes.
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    const CVRXPaint paint(CVRXColorSpace(1, false), grey);
    EXPECT_EQ(
        segment.PortProcs()->SetAlphaServer(segment.GetContainer(), paint.GetContainer(), 7, 9),
        nullptr);
    EXPECT_EQ(log.ops.back(), "a alpha paint true 7");
  }
  EXPECT_EQ(log.freed, 2);
  ExpectBackToBaseline();
}

// A program's segment is a port of the pipeline in its own right: its type,
// a kept error, option bits and option entries are its own.
TEST_F(ExternalSegmentTest, ASegmentKeepsWhatAPortKeeps) {
  Log log;
  {
    Raster raster(4);
    const CGPLineSegment segment(new Recorder(log, "a"));
    Install(raster, {segment});
    const VRXPortProcs& p = *segment.PortProcs();
    const KLUContainer c = segment.GetContainer();
    EXPECT_EQ(p.GetPortType(c), 6);
    EXPECT_EQ(p.GetPortType(nullptr), 0);

    KLUError kept = nullptr;
    ASSERT_EQ(p.GetKLUError(c, &kept), nullptr);
    EXPECT_EQ(kept, nullptr);
    const CKLUError error("kept for later", "test");
    ASSERT_EQ(p.SetKLUError(c, error.Handle()), nullptr);
    ASSERT_EQ(p.GetKLUError(c, &kept), nullptr);
    EXPECT_STREQ(CKLUError(kept).what(), "kept for later");

    uint32_t previous = 9;
    ASSERT_EQ(p.PortOptions(c, 0b110, 0b010, &previous), nullptr);
    EXPECT_EQ(previous, 0u);
    ASSERT_EQ(p.PortOptions(c, 0, 0, &previous), nullptr);
    EXPECT_EQ(previous, 0b010u);

    // Option entries: set on the segment, read back, cloned and copied into
    // another segment.
    const KLUStringAtom key = KLUStrings().NewStringAtom("Segment.Key");
    ASSERT_EQ(p.Set(c, key, 42, nullptr, nullptr), nullptr);
    uintptr_t value = 0;
    ASSERT_EQ(p.Get(&value, c, key), nullptr);
    EXPECT_EQ(value, 42u);
    KLUContainer clone = nullptr;
    ASSERT_EQ(p.Clone(&clone, c), nullptr);
    ASSERT_NE(clone, nullptr);
    const CGPLineSegment other(new Recorder(log, "b"));
    ASSERT_EQ(p.CopyEntries(other.GetContainer(), c), nullptr);
    value = 0;
    ASSERT_EQ(p.Get(&value, other.GetContainer(), key), nullptr);
    EXPECT_EQ(value, 42u);
    KLUContainers().Release(clone);
    KLUStrings().DeleteStringAtom(key);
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

    // The utilities' forms: a segment, or an error where none is made.
    const CGPLineSegment by_utils[] = {
        CGPLineUtils::CreateDPOESegment(space, true, false, 2, 3),
        CGPLineUtils::CreateSimOPSegment(space, nullptr, true, false),
        CGPLineUtils::CreateAlphaStripSegment(space, true, true, false),
        CGPLineUtils::CreateColorConvCacheMUXSegment(base),
        CGPLineUtils::CreateEPSOnlyProcessingSegment(base),
        CGPLineUtils::CreateSpotNormalizeSegment(space, false, true, false, true),
        CGPLineUtils::CreateEPSDecoderSegment(true, false, true),
        CGPLineUtils::CreatePatternDecoderSegment(1, 1),
        CGPLineUtils::CreateForceOPMToZeroForCalCMYKSegment(space, true, false),
    };
    for (const CGPLineSegment& segment : by_utils) EXPECT_FALSE(segment.GetOverPrint());
    EXPECT_EQ(klu_test::CaughtKLUError([&] {
                CGPLineUtils::CreateColorConvCacheMUXSegment(CGPLineSegment());
              }).first,
              "the segment could not be made");
  }
  ExpectBackToBaseline();
}

// The library's own segments pass everything on: they clone to their kind,
// override nothing, hand work to the next segment set, convert no paint
// themselves and convert colours as the colour family does.
TEST_F(ExternalSegmentTest, TheLibrarysSegmentsPassEverythingOn) {
  {
    const CGPLineSegment mt = CGPLineUtils::CreateMTSegment();
    const CGPLineSegment other = CGPLineUtils::CreateDecodeNormalizeSegment();
    const GPLineSegmentProcs& procs = *mt.SegmentProcs();
    const KLUContainer held = mt.GetContainer();
    const CGPLineSegment clone(procs.Clone(held));
    ASSERT_NE(clone.GetContainer(), nullptr);
    EXPECT_NE(clone.GetContainer(), held);
    EXPECT_EQ(procs.OverridesMethod(held, 7), 0);
    EXPECT_EQ(procs.GetNextSegmentForMethod(held, 7), nullptr);
    ASSERT_EQ(procs.SetNextSegment(held, other.GetContainer()), nullptr);
    EXPECT_EQ(procs.GetNextSegmentForMethod(held, 7), other.GetContainer());
    EXPECT_EQ(
        klu_test::CaughtKLUError([&] { CheckStatus(procs.SetNextSegment(held, held)); }).first,
        "a segment cannot follow itself");
    ASSERT_EQ(procs.Initialize(held, nullptr, nullptr, nullptr), nullptr);
    ASSERT_EQ(procs.SetNextSegment(held, nullptr), nullptr);

    const CGPColorConvSegment converting(held);
    const GPColorConvSegmentProcs& c = *converting.ColorConvProcs();
    int32_t answer = 7;
    ASSERT_EQ(c.UsesVRXColorConversion(held, &answer), nullptr);
    EXPECT_EQ(answer, 1);
    const CVRXColorSpace rgb(1, false), gray(0, false);
    const float red[3] = {1, 0, 0};
    const CVRXPaint paint(rgb, red);
    ASSERT_EQ(c.WillConvert(held, &answer, paint.GetContainer()), nullptr);
    EXPECT_EQ(answer, 0);
    KLUContainer none = paint.GetContainer();
    ASSERT_EQ(c.ConvertPaint(held, &none, paint.GetContainer(), 0, 0, 0), nullptr);
    EXPECT_EQ(none, nullptr);
    // White, black and a mid grey to grey, strided (the fourth float kept).
    const float in[12] = {1, 1, 1, 9, 0, 0, 0, 9, 0.5f, 0.5f, 0.5f, 9};
    float out[6] = {-1, 7, -1, 7, -1, 7};
    ASSERT_EQ(c.ConvertColors(held, rgb.GetContainer(), gray.GetContainer(), GPLineValue(in),
                              GPLineValue(out), 3, 4, 2, 0),
              nullptr);
    EXPECT_NEAR(out[0], 1, 1e-3);
    EXPECT_NEAR(out[2], 0, 1e-3);
    EXPECT_NEAR(out[4], 0.5, 0.02);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[5], 7);
    EXPECT_EQ(klu_test::CaughtKLUError([&] {
                CheckStatus(c.ConvertColors(held, rgb.GetContainer(), gray.GetContainer(),
                                            GPLineValue(in), GPLineValue(out), 3, 2, 1, 0));
              }).first,
              "colours overlap");
  }
  ExpectBackToBaseline();
}

// Segments put in, taken out and moved, an entry set and the pipeline
// switched off: what the port's drawing passes follows.
TEST_F(ExternalSegmentTest, TheManagersListShapesThePipeline) {
  const GPLineMgrProcs& m = *g_GPLineMgrTable.Get();
  Log log;
  {
    Raster raster(4);
    const CGPLineMgr manager;
    const KLUContainer held = manager.GetContainer();
    const CGPLineSegment a(new Recorder(log, "a")), b(new Recorder(log, "b")),
        c(new Recorder(log, "c"));
    manager.AppendSegment(a);
    ASSERT_EQ(m.PrePendSegment(held, b.GetContainer()), nullptr);
    ASSERT_EQ(m.InsertSegment(held, c.GetContainer(), 1), nullptr);
    // b c a
    EXPECT_EQ(m.GetNthSegment(held, 0), b.GetContainer());
    EXPECT_EQ(m.GetNthSegment(held, 1), c.GetContainer());
    EXPECT_EQ(m.GetNthSegment(held, 2), a.GetContainer());
    EXPECT_EQ(m.GetNthSegment(held, 3), nullptr);
    EXPECT_EQ(m.GetEntrySegment(held), b.GetContainer());
    ASSERT_EQ(m.RemoveSegment(held, b.GetContainer()), nullptr);
    // c a, entered at a: c is passed by.
    ASSERT_EQ(m.SetEntrySegment(held, a.GetContainer()), nullptr);
    EXPECT_EQ(m.GetEntrySegment(held), a.GetContainer());
    EXPECT_EQ(m.IsPipelineEnabled(held), 1);
    manager.InstallInVRXPort(raster.port);
    raster.FillSquare(0, 0, 4, kRed);
    EXPECT_EQ(log.ops, (std::vector<std::string>{"a next", "a init 2 2", "a colour true", "a rect",
                                                 "a fill"}));
    // Switched off, the pipeline leaves the port drawing as without one.
    ASSERT_EQ(m.EnablePipeline(held, 0), nullptr);
    EXPECT_EQ(m.IsPipelineEnabled(held), 0);
    manager.InstallInVRXPort(raster.port);
    log.ops.clear();
    raster.FillSquare(0, 0, 4, kRed);
    EXPECT_TRUE(log.ops.empty());
    EXPECT_EQ(raster.At(1, 1).r, 255);

    for (const auto& [refused, message] :
         {std::pair{m.InsertSegment(held, b.GetContainer(), 3), "no such place in the pipeline"},
          {m.RemoveSegment(held, b.GetContainer()), "not in the pipeline"},
          {m.SetEntrySegment(held, b.GetContainer()), "not in the pipeline"},
          {m.PrePendSegment(held, raster.port.GetContainer()), "not a pipeline segment"}}) {
      EXPECT_EQ(klu_test::CaughtKLUError([&] { CheckStatus(refused); }).first, message);
    }
    // Taking the entry out enters at the first again.
    ASSERT_EQ(m.RemoveSegment(held, a.GetContainer()), nullptr);
    EXPECT_EQ(m.GetEntrySegment(held), c.GetContainer());
  }
  EXPECT_EQ(log.freed, 3);
  ExpectBackToBaseline();
}

// --- images, text and shadings ------------------------------------------------

// A 2 x 2 RGB image in the rasters' layout (a leading unused byte).
struct Quad {
  explicit Quad(const std::vector<Rgb>& colours) : pixels(16), image(kBounds, pixels, rgb) {
    for (size_t i = 0; i < 4; ++i) {
      uint8_t* p = pixels.DataAt(uint32_t(4 * i));
      p[1] = uint8_t(colours[i].r);
      p[2] = uint8_t(colours[i].g);
      p[3] = uint8_t(colours[i].b);
    }
  }
  static constexpr int32_t kBounds[4] = {0, 0, 2, 2};
  CVRXColorSpace rgb{1, false};
  CKLUSharedBuff pixels;
  CVRXImage image;
};

// The image's unit square over the whole raster, its first row at the top.
void DrawImage(Raster& raster, KLUContainer image) {
  const float side = float(raster.size);
  const VRXMatrix place{side, 0, 0, -side, 0, side};
  ASSERT_EQ(raster.port.PortProcs()->Image(raster.port.GetContainer(), image, &place, 0), nullptr);
}

std::vector<double> Transicc1998(const std::string& profile_file, const Rgb& c) {
  return Transicc({"-t1", "-i", "*sRGB", "-o", profile_file},
                  std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
}

void ExpectNear(const Rgb& ours, const std::vector<double>& theirs, double within,
                const std::string& where) {
  ASSERT_EQ(theirs.size(), 3u) << where;
  EXPECT_NEAR(ours.r, theirs[0], within) << where;
  EXPECT_NEAR(ours.g, theirs[1], within) << where;
  EXPECT_NEAR(ours.b, theirs[2], within) << where;
}

class SegmentMarksTest : public ExternalSegmentTest {
 protected:
  void SetUp() override {
    ExternalSegmentTest::SetUp();
    profile = Rgb1998Bytes();
    meetrix::testing::WriteBytes(profile_file, profile);
  }
  const meetrix::testing::TempDir dir;
  const std::string profile_file = (dir / "rgb1998.icc").string();
  std::vector<uint8_t> profile;
};

TEST_F(SegmentMarksTest, AnImageThroughAConvertingSegmentHasItsPixelsConvertedAsTransiccDoes) {
  const std::vector<Rgb> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 64, 32}};
  // Each image pixel covers a 4 x 4 quadrant of the raster.
  const int at[4][2] = {{1, 1}, {5, 1}, {1, 5}, {5, 5}};
  Log log;
  {
    const Quad quad(colours);
    Raster plain(8);
    DrawImage(plain, quad.image.GetContainer());
    for (int i = 0; i < 4; ++i) {
      const Rgb p = plain.At(at[i][0], at[i][1]);
      EXPECT_EQ(p.r, colours[i].r) << i;
      EXPECT_EQ(p.g, colours[i].g) << i;
      EXPECT_EQ(p.b, colours[i].b) << i;
    }
    Raster converted(8);
    Install(converted, {CGPLineSegment(new ToRgb1998(log, profile))});
    DrawImage(converted, quad.image.GetContainer());
    for (int i = 0; i < 4; ++i) {
      ExpectNear(converted.At(at[i][0], at[i][1]), Transicc1998(profile_file, colours[i]), 1.5,
                 std::to_string(i));
    }
    // Row by row, two pixels each.
    EXPECT_EQ(std::count(log.ops.begin(), log.ops.end(), "converted 2"), 2);

    // A grey image: the segment does not convert grey, so it passes as it is.
    using NewImageProc = decltype(VRXNewImageProcs::NewImage);
    const auto new_image = reinterpret_cast<NewImageProc>(
        lookup(vrx_names::kNewImage.interface_name, vrx_names::kNewImage.pairs[1].method,
               vrx_names::kNewImage.pairs[1].procedure));
    ASSERT_NE(new_image, nullptr);
    const CVRXColorSpace gray(0, false);
    const CKLUSharedBuff grey_pixels(4);
    std::fill_n(grey_pixels.Data(), 4, uint8_t{0x80});
    KLUContainer made = nullptr;
    ASSERT_EQ(new_image(&made, gray.GetContainer(), Quad::kBounds, 8, grey_pixels.Handle(), 0, 0, 0,
                        0, nullptr, 0),
              nullptr);
    const CVRXImage grey(made);
    KLUContainers().Release(made);
    DrawImage(converted, grey.GetContainer());
    EXPECT_EQ(converted.At(3, 3).r, 0x80);
    EXPECT_EQ(converted.At(3, 3).b, 0x80);
    EXPECT_EQ(std::count(log.ops.begin(), log.ops.end(), "converted 2"), 2);
  }
  EXPECT_EQ(log.freed, 1);
  ExpectBackToBaseline();
}

// A function from red to blue, and an axial shading of it across `side`.
CVRXPaint RedToBlue(float side) {
  const float domain[2] = {0, 1};
  const VRXFunctionShape shape{1, 3, domain, nullptr};
  const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
  const float n = 1;
  using V = VRXFunctionValue;
  const CVRXFunction ramp(CVRXNewFunction::NewInterpFunction(V(&shape), V(red), V(blue), V(&n), 0),
                          true);
  const VRXPatternShading shading{2, {0, 0, side, 0}, {0, 1}, {1, 1}, ramp.GetContainer()};
  return CVRXPaint(
      CVRXNewPaint::NewPatternServer(nullptr, 0, 0, 0, CVRXColorSpace(1, false).GetContainer(), 0,
                                     0, VRXPaintValue(&shading)),
      true);
}

TEST_F(SegmentMarksTest, AShadingThroughAConvertingSegmentIsConvertedIntoTheSpaceItHandsBack) {
  Log log;
  {
    const CVRXPaint shading = RedToBlue(16);
    Raster plain(16), converted(16);
    Install(converted, {CGPLineSegment(new ToRgb1998Whole(log, profile))});
    for (Raster* raster : {&plain, &converted}) {
      ASSERT_EQ(raster->port.PortProcs()->ShadingFill(raster->port.GetContainer(),
                                                      shading.GetContainer()),
                nullptr);
    }
    // Each converted colour is the conversion of the colour drawn there
    // without the segment, which runs from red to blue.
    for (const int x : {1, 5, 8, 11, 14}) {
      const double t = (x + 0.5) / 16;
      const Rgb drawn = plain.At(x, 7);
      ExpectNear(drawn, {255 * (1 - t), 0, 255 * t}, 10, "plain " + std::to_string(x));
      ExpectNear(converted.At(x, 7), Transicc1998(profile_file, drawn), 3,
                 "converted " + std::to_string(x));
    }
    // The space offered once, the shading's colours converted in one call.
    EXPECT_EQ(std::count(log.ops.begin(), log.ops.end(), "space 1"), 1);
    EXPECT_EQ(std::count(log.ops.begin(), log.ops.end(), "converted 256"), 1);
    // Not a shading: refused, reported by the port.
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    const CVRXPaint solid(CVRXColorSpace(1, false), grey);
    EXPECT_THROW(CheckStatus(plain.port.PortProcs()->ShadingFill(plain.port.GetContainer(),
                                                                 solid.GetContainer())),
                 CKLUError);
  }
  EXPECT_EQ(log.freed, 1);
  ExpectBackToBaseline();
}

TEST_F(SegmentMarksTest, APatternReachingAConvertingSegmentIsOfferedToItWhole) {
  Log log;
  {
    Raster raster(4);
    Install(raster, {CGPLineSegment(new ToRgb1998Whole(log, profile))});
    raster.port.SetColorServer(RedToBlue(4));
    raster.port.NewPath();
    raster.port.Rect({0, 0, 4, 4});
    raster.port.Fill();
    // The segment's stand-in is what fills.
    EXPECT_EQ(raster.At(1, 1).g, 255);
    EXPECT_EQ(raster.At(1, 1).r, 0);
    EXPECT_EQ(log.ops, (std::vector<std::string>{"pattern"}));
  }
  EXPECT_EQ(log.freed, 1);
  ExpectBackToBaseline();
}

constexpr char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// "H" 20 points high in DejaVu Sans, its baseline at (3, 21), y down.
struct TextH {
  TextH() : stream(kKLUNewMemoryStream) {
    std::ifstream in(kFontFile, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string font = bytes.str();
    EXPECT_GT(font.size(), 1000u) << kFontFile;
    stream.Write(font.data(), uint32_t(font.size()));
    stream.Seek(0, 0);
    using V = VRXPathValue;
    path = CVRXPath(CVRXNewPath::NewTextPath(CVRXPath(stream.Container(), false), V(text.data()),
                                             V(text.size()), V(place), true, false, 0, CVRXPath()),
                    true);
  }
  CKLUPositionableStream stream;
  const std::string text = "H";
  const float place[3] = {20, 3, 21};
  CVRXPath path;
};

TEST_F(SegmentMarksTest, TextPassesTheSegmentsAndDrawsOrClipsAsTheGlyphs) {
  Log log;
  {
    const TextH h;
    const VRXPortProcs& procs = *Raster(1).port.PortProcs();
    Raster plain(24), piped(24), clipped(24), kept(24);
    plain.SetColour(kRed);
    ASSERT_EQ(procs.ShowNoList(plain.port.GetContainer(), h.path.GetContainer(), nullptr, 0),
              nullptr);
    Install(piped,
            {CGPLineSegment(new Recorder(log, "a")), CGPLineSegment(new Recorder(log, "b"))});
    piped.SetColour(kRed);
    ASSERT_EQ(procs.Show(piped.port.GetContainer(), h.path.GetContainer(), nullptr, 0), nullptr);
    // Clipped to the glyph, a fill of everything paints the glyph.
    Install(clipped, {CGPLineSegment(new Recorder(log, "c"))});
    ASSERT_EQ(procs.TextClip(clipped.port.GetContainer(), h.path.GetContainer()), nullptr);
    clipped.FillSquare(0, 0, 24, kRed);
    Install(kept, {CGPLineSegment(new Recorder(log, "k", true))});
    kept.SetColour(kRed);
    ASSERT_EQ(procs.Show(kept.port.GetContainer(), h.path.GetContainer(), nullptr, 0), nullptr);

    const int ink = plain.Ink();
    EXPECT_GT(ink, 60) << "the H's two stems and bar";
    EXPECT_LT(ink, 300);
    EXPECT_EQ(piped.Ink(), ink);
    EXPECT_NEAR(clipped.Ink(), ink, ink / 10);
    EXPECT_EQ(kept.Ink(), 0);
    // Stem of the H: red.
    EXPECT_EQ(plain.At(5, 14).r, 255);
    EXPECT_EQ(plain.At(5, 14).g, 0);
    for (const char* op : {"a show", "b show", "c text clip", "k show"}) {
      EXPECT_EQ(std::count(log.ops.begin(), log.ops.end(), op), 1) << op;
    }
    // Not a path: refused.
    EXPECT_THROW(
        CheckStatus(procs.Show(plain.port.GetContainer(), plain.image.GetContainer(), nullptr, 0)),
        CKLUError);
  }
  EXPECT_EQ(log.freed, 4);
  ExpectBackToBaseline();
}

TEST_F(SegmentMarksTest, ASegmentThatKeepsImagesAndShadingsKeepsThemFromThePixels) {
  Log log;
  {
    const Quad quad({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}});
    const CVRXPaint shading = RedToBlue(8);
    Raster raster(8);
    Install(raster,
            {CGPLineSegment(new Recorder(log, "a", true)), CGPLineSegment(new Recorder(log, "b"))});
    DrawImage(raster, quad.image.GetContainer());
    ASSERT_EQ(
        raster.port.PortProcs()->ShadingFill(raster.port.GetContainer(), shading.GetContainer()),
        nullptr);
    EXPECT_EQ(raster.Ink(), 0);
    EXPECT_EQ(log.ops, (std::vector<std::string>{"a next", "b next", "a init 3 3", "b init 3 3",
                                                 "a image", "a shading"}));
  }
  EXPECT_EQ(log.freed, 2);
  ExpectBackToBaseline();
}

}  // namespace
