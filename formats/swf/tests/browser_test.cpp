// One movie per tag family, played by the Ruffle player in headless
// Chromium and compared with the same drawing rendered by mutool from a PDF.

#include <gtest/gtest.h>

#include <functional>

#include "meetrix/swf/frame_sink.h"
#include "meetrix/swf/movie.h"
#include "pdf_sink.h"
#include "swfcheck.h"
#include "test_content.h"

namespace {

using meetrix::engine::BlendMode;
using meetrix::engine::FillRule;
using meetrix::engine::Gradient;
using meetrix::engine::Rgba;
using meetrix::engine::SinkGroup;
using meetrix::engine::SinkStroke;
using meetrix::engine::VectorSink;
using meetrix::swf::FrameSink;
using meetrix::swf::Movie;
using namespace swf_test;

// The drawings use 20 units to a point, so the page spans 4800 by 3200 of them.
constexpr int kWidth = 240, kHeight = 160;  // points, and pixels of both pictures

// Only kind and stops are set; the caller must still give the points and, for a radial gradient,
// the radius.
Gradient TwoStops(Gradient::Kind kind) {
  Gradient g;
  g.kind = kind;
  g.stops = {{0, Rgba{255, 200, 0, 255}}, {1, Rgba{0, 60, 200, 255}}};
  return g;
}

void Shapes(VectorSink& s) {
  s.FillPath(Rect(200, 200, 1400, 900), FillRule::kNonZero, Rgba{220, 30, 30, 255});
  s.FillPath(Circle(2600, 700, 500), FillRule::kNonZero, Rgba{30, 160, 60, 255});
  Gradient linear = TwoStops(Gradient::Kind::kLinear);
  linear.p0 = {200, 0};
  // The axis runs from the left side of the rectangle to its right side, 200 + 1400.
  linear.p1 = {1600, 0};
  s.FillPath(Rect(200, 1400, 1400, 1400), FillRule::kNonZero, linear);
  Gradient radial = TwoStops(Gradient::Kind::kRadial);
  // Equal centres lead to the plain radial fill rather than the focal one. The radius of 600 is
  // less than half the 1400 side, so the square also shows what lies past the last stop.
  radial.p0 = radial.p1 = {3200, 2200};
  radial.r1 = 600;
  s.FillPath(Rect(2500, 1500, 1400, 1400), FillRule::kNonZero, radial);
  SinkStroke stroke;
  stroke.width = 80;
  stroke.cap = SinkStroke::Cap::kRound;
  stroke.join = SinkStroke::Join::kRound;
  meetrix::engine::SinkPath zig;
  using Verb = meetrix::engine::SinkPath::Verb;
  // The verbs use 1 + 1 + 1 + 3 points, six in all. The path stays open, so both round caps are
  // visible.
  zig.verbs = {Verb::kMove, Verb::kLine, Verb::kLine, Verb::kCubic};
  zig.points = {{3400, 200}, {3800, 1000}, {4200, 200}, {4400, 600}, {4600, 1200}, {4700, 300}};
  s.StrokePath(zig, stroke, Rgba{20, 20, 160, 255});
}

void Text(VectorSink& s) {
  auto font = std::make_shared<BoxFont>(3);
  meetrix::engine::GlyphRun run;
  run.font = font;
  run.colour = {10, 10, 10, 255};
  run.em_to_target = {600, 0, 0, 600, 0, 0};
  for (int i = 0; i < 6; ++i) {
    // Glyphs 1 and 2 alternate while the characters run from a to f, so one glyph serves several
    // characters.
    run.glyphs.push_back({uint32_t(1 + i % 2), uint32_t('a' + i), {300.0 + i * 400, 1000}, 0.6});
  }
  s.DrawGlyphs(run);
  run.colour = {200, 0, 0, 255};
  // The em's x axis now points towards smaller y, and the glyph positions below go from 3000 to
  // 2400 in that same direction.
  run.em_to_target = {0, -900, 900, 0, 0, 0};  // turned a quarter
  run.glyphs = {{1, 'x', {1000, 3000}, 0.6}, {2, 'y', {1000, 2400}, 0.6}};
  s.DrawGlyphs(run);
}

void Bitmaps(VectorSink& s) {
  s.DrawImage(Checker(48, 32, 1), {40, 0, 0, 40, 200, 200}, 1, false);
  s.DrawImage(Checker(32, 32, 2, 160), {40, 0, 0, 40, 2400, 200}, 1, false);
  auto jpeg = Checker(48, 32, 3);
  // This image carries JPEG data beside the pixels it was made from, unlike the two before it.
  jpeg->jpeg = Jpeg(*jpeg, false);
  auto pixels = jpeg->rgba;
  s.DrawImage(jpeg, {40, 0, 0, 40, 200, 1600}, 1, false);
  meetrix::engine::BitmapPaint tiles{Checker(16, 16, 4), {20, 0, 0, 20, 0, 0}, true, false};
  s.FillPath(Circle(3400, 2300, 700), FillRule::kNonZero, tiles);
}

// Both large fills cover the whole page, so only the clips shape what is seen: a yellow disc, and
// a blue strip where the inner clip crosses it. The last square lies right of the disc, which ends
// at 2800, and would vanish if a clip were still in force.
void Clips(VectorSink& s) {
  s.PushClip(Circle(1600, 1600, 1200), FillRule::kNonZero);
  s.FillPath(Rect(0, 0, 4800, 3200), FillRule::kNonZero, Rgba{250, 180, 0, 255});
  s.PushClip(Rect(1400, 0, 600, 3200), FillRule::kNonZero);
  s.FillPath(Rect(0, 0, 4800, 3200), FillRule::kNonZero, Rgba{0, 90, 200, 255});
  s.PopClip();
  s.PopClip();
  s.FillPath(Rect(3400, 400, 800, 800), FillRule::kNonZero, Rgba{60, 60, 60, 255});
}

// The multiply and screen rectangles start on the yellow band, which ends at 1400, and run on over
// the white page, so each blend is seen on two backdrops. The half-transparent red one overlaps
// both.
void Groups(VectorSink& s) {
  s.FillPath(Rect(200, 200, 4400, 1200), FillRule::kNonZero, Rgba{250, 200, 40, 255});
  s.BeginGroup(SinkGroup{BlendMode::kMultiply, 1, false, false});
  s.FillPath(Rect(600, 600, 1400, 1800), FillRule::kNonZero, Rgba{40, 120, 250, 255});
  s.EndGroup();
  s.BeginGroup(SinkGroup{BlendMode::kScreen, 1, false, false});
  s.FillPath(Rect(2600, 600, 1400, 1800), FillRule::kNonZero, Rgba{40, 120, 250, 255});
  s.EndGroup();
  s.BeginGroup(SinkGroup{BlendMode::kNormal, 0.5f, false, false});
  s.FillPath(Rect(1600, 2000, 1600, 900), FillRule::kNonZero, Rgba{200, 0, 0, 255});
  s.EndGroup();
}

void Ball(VectorSink& s) {
  s.FillPath(Circle(2400, 1600, 900), FillRule::kNonZero, Rgba{200, 30, 120, 255});
}

// A button whose up state is a clip drawn with Ball.
void AsButton(Movie& movie, const std::function<void(VectorSink&)>& draw) {
  auto& clip = movie.Add(std::make_unique<meetrix::swf::SpriteDefinition>());
  // The empty deleter makes a shared_ptr that only borrows the movie; a normal one would delete an
  // object its caller still owns. The sink must therefore not outlive the movie.
  FrameSink inner(std::shared_ptr<Movie>(&movie, [](Movie*) {}), clip.timeline,
                  clip.timeline.NewFrame());
  draw(inner);
  auto& button = movie.Add(std::make_unique<meetrix::swf::ButtonDefinition>());
  // One clip serves as every state and as the hit area, so the button looks the same whatever the
  // pointer does.
  button.up = button.over = button.down = button.hit = clip.id;
  meetrix::swf::Control place;
  place.place.depth = 1;
  place.place.character = button.id;
  // Frame 0 must exist by now; the test adds it before calling build.
  movie.Main().FrameAt(0).controls.push_back(place);
}

// Ball, with a short click of sound started in the same frame.
void WithSound(Movie& movie, const std::function<void(VectorSink&)>& draw) {
  FrameSink sink(std::shared_ptr<Movie>(&movie, [](Movie*) {}), movie.Main(),
                 movie.Main().FrameAt(0));
  draw(sink);
  auto& sound = movie.Add(std::make_unique<meetrix::swf::SoundDefinition>());
  sound.format = 3;  // uncompressed, little-endian
  sound.rate = 3;
  sound.size = 1;
  sound.type = 0;
  sound.samples = 4410;
  sound.data.assign(sound.samples * 2, 0);
  // Only the high byte of each 16-bit sample is set, giving -4096 or 4096. The sign flips every 40
  // bytes, which is 20 samples, so the result is a square wave.
  for (size_t i = 0; i < sound.data.size(); i += 2) sound.data[i + 1] = (i / 40) % 2 ? 0x10 : 0xF0;
  meetrix::swf::Control start;
  start.kind = meetrix::swf::Control::Kind::kStartSound;
  start.sound = sound.id;
  movie.Main().FrameAt(0).controls.push_back(start);
}

// One row of the test. The same draw function feeds the movie and the PDF, so any difference comes
// from the export or the players and not from the content.
struct Family {
  const char* name;
  void (*draw)(VectorSink&);
  // Builds the movie itself when set; the drawing is then its content.
  void (*build)(Movie&, const std::function<void(VectorSink&)>&) = nullptr;
  // Ruffle's canvas renderer has blend modes; its WebGL one draws bitmaps
  // with alpha right.
  const char* renderer = "canvas";
};

const Family kFamilies[] = {
    {"shapes", &Shapes},
    {"text", &Text},
    {"bitmaps", &Bitmaps, nullptr, "webgl"},
    {"clips", &Clips},
    {"groups", &Groups},
    {"button", &Ball, &AsButton},
    {"sound", &Ball, &WithSound},
};

// Asks the shell, which sets status to 0 when it finds the command. The name goes into the command
// line unquoted, so it must be a plain word.
bool Have(const std::string& tool) {
  int status = 0;
  swfcheck::Run("command -v " + tool + " >/dev/null 2>&1", &status);
  return status == 0;
}

// Each family's movie and the same drawing as a PDF page; one browser plays
// them all, then each picture is compared with mutool's.
TEST(Browser, EachTagFamilyLooksAsMutoolDrawsIt) {
  SWFCHECK_REQUIRE();
  // A machine without the tools skips the test instead of failing it.
  if (!Have("chromium")) GTEST_SKIP() << "chromium is not installed";
  if (!Have("mutool")) GTEST_SKIP() << "mutool is not installed";
  const std::string scripts = swfcheck::Env("MEETRIX_SOURCE") + "/scripts/swfcheck/";
  std::string jobs;
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.name);
    const std::string base = swfcheck::TempPath("swf_browser_" + std::string(family.name));
    auto movie = std::make_shared<Movie>();
    movie->SetVersion(10);
    movie->SetFrameSize(kWidth, kHeight);
    movie->SetBackground(1, 1, 1);
    // The drawing and both build functions work on frame 0, so it has to be added first.
    movie->Main().NewFrame();
    if (family.build) {
      family.build(*movie, family.draw);
    } else {
      // The sink lives only in this block and is gone before the movie is exported.
      FrameSink sink(movie, movie->Main(), movie->Main().FrameAt(0));
      family.draw(sink);
    }
    // WriteFile gets the bare name, while the later steps use base; both must lead to the same
    // place.
    swfcheck::WriteFile("swf_browser_" + std::string(family.name) + ".swf", movie->Export(true));
    const auto parsed = swfcheck::Parse(base + ".swf");
    EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);

    PdfSink pdf(kWidth, kHeight);
    family.draw(pdf);
    pdf.Save(base + ".pdf");
    int status = 0;
    // At 72 dots per inch a point is one pixel, so the picture is 240 by 160 like the movie's.
    const std::string out = swfcheck::Run(
        "mutool draw -q -r 72 -o '" + base + "-expected.png' '" + base + ".pdf' 1 2>&1", &status);
    // Stops the whole test, because the comparison below needs an expected picture for every
    // family.
    ASSERT_EQ(status, 0) << out;
    // Each job is movie, output picture and renderer joined by colons. They gather on one command
    // line, so the browser starts once.
    jobs += " '" + base + ".swf:" + base + "-ruffle.png:" + family.renderer + "'";
  }

  int status = 0;
  const std::string modules =
      swfcheck::Env("SWFCHECK_DIR", "/tmp/meetrix-swfcheck") + "/node_modules";
  const std::string out = swfcheck::Run(
      "SWFCHECK_MODULES=" + modules + " node --experimental-websocket " + scripts + "render.mjs " +
          std::to_string(kWidth) + " " + std::to_string(kHeight) + jobs + " 2>&1",
      &status);
  // Without the rendered pictures there is nothing to compare, so the test ends here and shows the
  // script's output.
  ASSERT_EQ(status, 0) << out;
  for (const Family& family : kFamilies) {
    const std::string base = swfcheck::TempPath("swf_browser_" + std::string(family.name));
    const std::string diff =
        swfcheck::Run("node " + scripts + "compare.mjs '" + base + "-ruffle.png' '" + base +
                          "-expected.png' 0.03 64 '" + base + "-diff.png' 2>&1",
                      &status);
    // An expectation rather than an assertion, so one family that differs does not hide the
    // results of the rest.
    EXPECT_EQ(status, 0) << family.name << ": " << diff << " (pictures in " << base << "-*.png)";
  }
}

}  // namespace
