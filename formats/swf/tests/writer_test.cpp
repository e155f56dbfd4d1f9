// The movie writer, read back by an independent parser.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

#include "meetrix/swf/frame_sink.h"
#include "meetrix/swf/movie.h"
#include "swfcheck.h"
#include "test_content.h"

namespace {

using meetrix::engine::BlendMode;
using meetrix::engine::FillRule;
using meetrix::engine::Gradient;
using meetrix::engine::Rgba;
using meetrix::engine::SinkGroup;
using meetrix::engine::SinkStroke;
using meetrix::swf::Bytes;
using meetrix::swf::FrameSink;
using meetrix::swf::Movie;
using namespace swf_test;

// A range test written as x < low || x > high lets NaN through, because every ordered comparison
// with it is false; the NaN cases below catch a check of that form.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One movie with a single open frame and a sink that draws into it. Version and frame size are set
// before the sink is created. Tests pass another version only when a format limit depends on it.
struct Drawn {
  std::shared_ptr<Movie> movie = std::make_shared<Movie>();
  std::unique_ptr<FrameSink> sink;
  explicit Drawn(int version = 10) {
    movie->SetVersion(version);
    movie->SetFrameSize(400, 300);
    sink = std::make_unique<FrameSink>(movie, movie->Main(), movie->Main().NewFrame());
  }
};

// Needs at least two stops, since both the colour and the offset divide by stops - 1. With three
// stops the offsets are 0, 0.5 and 1, and red runs 0, 127, 255 while green runs 255, 128, 0.
Gradient Linear(int stops) {
  Gradient g;
  g.p0 = {100, 100};
  g.p1 = {3000, 100};
  for (int i = 0; i < stops; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (stops - 1));
    g.stops.push_back({float(i) / float(stops - 1), Rgba{v, uint8_t(255 - v), 128, 255}});
  }
  return g;
}

// Every kind of mark, in one frame.
void DrawEverything(FrameSink& sink) {
  sink.FillPath(Rect(200, 200, 2000, 1000), FillRule::kNonZero, Rgba{200, 30, 30, 255});
  // Twenty stops are more than the 15 a SWF gradient record can hold, so this fill cannot be
  // written stop for stop.
  sink.FillPath(Circle(4000, 2000, 800), FillRule::kEvenOdd, Linear(20));
  Gradient radial = Linear(3);
  radial.kind = Gradient::Kind::kRadial;
  radial.p0 = radial.p1 = {4000, 4500};
  radial.r1 = 700;
  sink.FillPath(Circle(4000, 4500, 700), FillRule::kNonZero, radial);
  // The start point now lies about 224 units from p1, well inside the radius of 700, so this
  // gradient is off-centre where the previous one was concentric. Turning extend_end off also
  // covers the case where colour does not continue past the end.
  radial.p0 = {4200, 4400};
  radial.extend_end = false;
  sink.FillPath(Rect(5000, 3800, 1400, 1400), FillRule::kNonZero, radial);
  SinkStroke stroke;
  stroke.width = 60;
  stroke.cap = SinkStroke::Cap::kRound;
  stroke.join = SinkStroke::Join::kBevel;
  auto open_path = Rect(300, 3000, 2000, 800);
  // Dropping the last verb leaves the outline open, which gives the round cap ends to be drawn on.
  open_path.verbs.pop_back();
  sink.StrokePath(open_path, stroke, Rgba{0, 0, 255, 255});
  auto font = std::make_shared<BoxFont>(77);
  meetrix::engine::GlyphRun run;
  run.font = font;
  // 480 target units to the em is 24 pixels, at 20 twips to the pixel.
  run.em_to_target = {480, 0, 0, 480, 0, 0};
  run.colour = {0, 0, 0, 255};
  // Five glyphs use only three ids. Glyphs 1 and 2 both stand for 'A', and glyph 2 also stands for
  // 'B', so a font keyed by character alone would merge or duplicate outlines. The reader test
  // relies on this when it looks for glyphs=3.
  run.glyphs = {{1, 'A', {300, 5000}, 0.6},
                {2, 'A', {600, 5000}, 0.6},
                {3, ' ', {900, 5000}, 0.3},
                {1, 'A', {1100, 5000}, 0.6},
                {2, 'B', {300, 5600}, 0.6}};
  sink.DrawGlyphs(run);
  sink.DrawImage(Checker(32, 16, 5), {40, 0, 0, 40, 6000, 200}, 1, false);
  auto jpeg_image = Checker(24, 24, 6);
  // This image keeps its pixels beside the JPEG data, unlike the JPEG-only images in the bitmap
  // tests, and is drawn at half opacity.
  jpeg_image->jpeg = Jpeg(*jpeg_image, false);
  sink.DrawImage(jpeg_image, {20, 0, 0, 20, 6000, 1200}, 0.5f, true);
  // Push and pop must pair up, as must BeginGroup and EndGroup below; an unmatched PopClip or
  // EndGroup fails the movie. The fill between them is what the clip layer has to cover.
  sink.PushClip(Circle(2000, 2000, 500), FillRule::kNonZero);
  sink.FillPath(Rect(1000, 1000, 2000, 2000), FillRule::kNonZero, Rgba{0, 160, 0, 255});
  sink.PopClip();
  sink.BeginGroup(SinkGroup{BlendMode::kMultiply, 0.5f, false, false});
  sink.FillPath(Rect(1500, 1500, 1000, 1000), FillRule::kNonZero, Rgba{0, 0, 200, 255});
  sink.EndGroup();
  meetrix::engine::BitmapPaint paint{Checker(8, 8, 9), {20, 0, 0, 20, 0, 0}, true, false};
  sink.FillPath(Rect(6500, 4000, 1000, 1000), FillRule::kNonZero, paint);
}

// Runs the same drawing through both container forms, so the tag checks hold whether or not the
// body is deflated.
TEST(SwfWriter, EveryMarkReadsBackInAValidOrder) {
  SWFCHECK_REQUIRE();
  for (bool compressed : {true, false}) {
    Drawn d;
    DrawEverything(*d.sink);
    const std::string path = swfcheck::WriteFile(compressed ? "marks_cws.swf" : "marks_fws.swf",
                                                 d.movie->Export(compressed));
    const auto parsed = swfcheck::Parse(path);
    EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
    // The frame rectangle is in twips: 400 * 20 = 8000 and 300 * 20 = 6000. The 12 is the frame
    // rate the movie has when nobody sets one, and the 1 is the frame count.
    EXPECT_EQ(parsed.header,
              std::string("header ") + (compressed ? "CWS" : "FWS") + " 10 0 8000 0 6000 12 1");
    const std::string kinds = parsed.Kinds();
    // These are substring searches, so a numbered variant such as DefineShape4 satisfies
    // "DefineShape"; the test does not pin which version of a tag the writer picks.
    for (const char* kind : {"FileAttributes", "DefineShape", "DefineFont", "DefineText",
                             "DefineBitmap", "DefineSprite", "PlaceObject", "ShowFrame"}) {
      EXPECT_NE(kinds.find(kind), std::string::npos) << kind << " in " << kinds;
    }
    // The clip layer covers the fill drawn inside it; the group keeps its mode.
    bool clip = false, multiply = false;
    for (const auto& t : parsed.tags) {
      clip = clip || t.find("clip=") != std::string::npos;
      multiply = multiply || t.find("blend=") != std::string::npos;
    }
    EXPECT_TRUE(clip);
    EXPECT_TRUE(multiply);
    // The font keeps the two glyphs with outlines and the space, once each.
    EXPECT_NE(kinds.find("DefineFont"), std::string::npos);
    bool three_glyphs = false;
    for (const auto& t : parsed.tags) three_glyphs |= t.find("glyphs=3") != std::string::npos;
    EXPECT_TRUE(three_glyphs);
    // SwfInfo reports the size in pixels, so here the numbers are the ones given to SetFrameSize,
    // not the twips of the header.
    EXPECT_NE(swfcheck::SwfInfo(path).find("content.width=400\ncontent.height=300"),
              std::string::npos);
  }
}

// The two drawings share no objects, and each makes its own font and images. Output that depended
// on addresses, hash order or the clock would therefore differ between them.
TEST(SwfWriter, SameDrawingSameBytes) {
  Drawn a, b;
  DrawEverything(*a.sink);
  DrawEverything(*b.sink);
  EXPECT_EQ(a.movie->Export(true), b.movie->Export(true));
}

// Covers three sources: a baseline JPEG drawn three times, a progressive JPEG, and translucent
// pixels. Each must end up as one bitmap definition, hence the count of 3 for five draws.
TEST(SwfWriter, BitmapsStoredOnceAndJpegPassedThroughWhenBaseline) {
  SWFCHECK_REQUIRE();
  Drawn d;
  auto image = Checker(24, 24, 6);
  // With the pixels gone, the JPEG data is the only source the writer has for this image. The
  // second checker, made with the same arguments, supplies the pixels to encode.
  image->rgba.clear();
  auto pixels = Checker(24, 24, 6);
  image->jpeg = Jpeg(*pixels, false);
  auto progressive = Checker(24, 24, 7);
  progressive->jpeg = Jpeg(*progressive, true);
  // Cleared only after encoding, because Jpeg() takes its pixels from the same image.
  progressive->rgba.clear();
  for (int i = 0; i < 3; ++i) d.sink->DrawImage(image, {20, 0, 0, 20, 100.0 * i, 0}, 1, true);
  d.sink->DrawImage(progressive, {20, 0, 0, 20, 0, 1000}, 1, true);
  d.sink->DrawImage(Checker(10, 10, 8, 128), {20, 0, 0, 20, 0, 2000}, 1, true);
  // Exported uncompressed so that the JPEG files can be searched for byte by byte. The progressive
  // one must not turn up, which means its picture was stored in another form.
  const Bytes movie = d.movie->Export(false);
  // The baseline file's bytes are in the movie as they were.
  EXPECT_NE(std::search(movie.begin(), movie.end(), image->jpeg.begin(), image->jpeg.end()),
            movie.end());
  EXPECT_EQ(
      std::search(movie.begin(), movie.end(), progressive->jpeg.begin(), progressive->jpeg.end()),
      movie.end());
  const auto parsed = swfcheck::Parse(swfcheck::WriteFile("bitmaps.swf", movie));
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  EXPECT_EQ(parsed.Count("DefineBitmap"), 3u);
}

// Bitmap data is JPEG or deflated already: a compressed movie carries it
// stored, and the movie still inflates to the uncompressed one.
TEST(SwfWriter, CompressedMoviesStoreBitmapDataAsItIs) {
  SWFCHECK_REQUIRE();
  Drawn d;
  auto photo = Checker(400, 300, 1);
  photo->jpeg = Jpeg(*photo, false);
  photo->rgba.clear();
  auto masked = Checker(300, 200, 2);
  masked->jpeg = Jpeg(*masked, false);
  // One alpha byte for each pixel, 300 * 200 = 60,000 in all, kept beside the JPEG because JPEG
  // itself has no alpha channel.
  masked->jpeg_alpha.assign(size_t(300) * 200, 128);
  masked->rgba.clear();
  masked->opaque = false;
  // Fills alternate with images so that the movie holds both data worth deflating and data to be
  // stored, and the compressor has to handle the two within one stream.
  d.sink->FillPath(Rect(0, 0, 500, 500), FillRule::kNonZero, Rgba{200, 30, 30, 255});
  d.sink->DrawImage(photo, {20, 0, 0, 20, 0, 0}, 1, true);
  d.sink->FillPath(Circle(4000, 2000, 800), FillRule::kEvenOdd, Linear(5));
  d.sink->DrawImage(masked, {20, 0, 0, 20, 0, 3000}, 1, true);
  d.sink->DrawImage(Checker(20, 20, 3), {20, 0, 0, 20, 3000, 3000}, 1, false);
  d.sink->DrawImage(Checker(256, 256, 4, 200), {20, 0, 0, 20, 5000, 0}, 1, false);
  // Both exports come from the same movie with nothing drawn in between, so Export must leave the
  // movie able to be exported again.
  const Bytes plain = d.movie->Export(false);
  const Bytes packed = d.movie->Export(true);
  // The match must be contiguous. A deflate stored block holds at most 65,535 bytes, and a block
  // header falling inside the JPEG would break the search.
  EXPECT_NE(std::search(packed.begin(), packed.end(), photo->jpeg.begin(), photo->jpeg.end()),
            packed.end());
  EXPECT_NE(std::search(packed.begin(), packed.end(), masked->jpeg.begin(), masked->jpeg.end()),
            packed.end());
  // The first 8 bytes (signature, version and length) are never compressed, and the signature
  // differs between the two forms. Only what follows them is inflated and compared.
  Bytes body(plain.size() - 8);
  uLongf size = body.size();
  // `size` goes in as the room available and comes back as the bytes produced. Z_OK also means
  // that the stream ended properly and its checksum matched, so a bad join between stored and
  // deflated blocks shows up here.
  ASSERT_EQ(uncompress(body.data(), &size, packed.data() + 8, packed.size() - 8), Z_OK);
  EXPECT_EQ(size, body.size());
  EXPECT_TRUE(std::equal(body.begin(), body.end(), plain.begin() + 8));
  const auto parsed = swfcheck::Parse(swfcheck::WriteFile("stored.swf", packed));
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  EXPECT_EQ(parsed.Count("DefineBitmap"), 4u);
}

TEST(SwfWriter, BitmapsOverThePlayersLimitAreTiled) {
  SWFCHECK_REQUIRE();
  // Version 9 matters: players limit bitmaps to 2880 pixels a side up to that version, and version
  // 10 allows more. A width of 3000 therefore splits into 2880 + 120.
  Drawn d(9);
  d.sink->DrawImage(Checker(3000, 4, 11), {1, 0, 0, 1, 0, 0}, 1, false);
  const auto parsed = swfcheck::Parse(swfcheck::WriteFile("tiles.swf", d.movie->Export(true)));
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  // Sizes are joined in tag order, so one comparison checks the number of tiles, their dimensions
  // and their sequence.
  std::string sizes;
  for (const auto& t : parsed.tags) {
    const auto at = t.find("size=");
    if (at != std::string::npos) sizes += t.substr(at) + ";";
  }
  EXPECT_EQ(sizes, "size=2880x4;size=120x4;");
}

// SWF has only quadratic curves, so a cubic is approximated by several of them. The uncompressed
// file size stands in for their number, since nothing else differs between the runs.
TEST(SwfWriter, TighterToleranceMeansMoreCurves) {
  auto size_with = [](double tolerance) {
    Drawn d;
    d.movie->SetTolerance(tolerance);
    meetrix::engine::SinkPath wave;
    wave.verbs = {meetrix::engine::SinkPath::Verb::kMove, meetrix::engine::SinkPath::Verb::kCubic};
    wave.points = {{0, 0}, {2000, -6000}, {4000, 6000}, {6000, 0}};
    d.sink->StrokePath(wave, SinkStroke{}, Rgba{});
    return d.movie->Export(false).size();
  };
  EXPECT_GT(size_with(0.5), size_with(50));
  // Subtracting 1 turns "greater" into "at least": two movies of 120 bytes pass as 120 > 119. At
  // loose tolerances both may already use the same number of curves.
  EXPECT_GT(size_with(50), size_with(5000) - 1);
}

// `draw` is a plain function pointer, so the lambdas in the table cannot capture anything; kNaN is
// usable in them because it is a constant at namespace scope.
struct HostileCase {
  const char* name;
  void (*draw)(FrameSink&);
};

// Bad input has to fail three times over: the drawing call throws, the movie records a reason, and
// Export refuses afterwards. A caller that swallows the first exception still cannot write a
// damaged file.
TEST(SwfWriter, HostileDrawingFailsTheMovie) {
  const HostileCase cases[] = {
      {"NaN coordinate",
       [](FrameSink& s) { s.FillPath(Rect(kNaN, 0, 10, 10), FillRule::kNonZero, Rgba{}); }},
      {"infinite coordinate",
       [](FrameSink& s) {
         s.FillPath(Rect(0, std::numeric_limits<double>::infinity(), 10, 10), FillRule::kNonZero,
                    Rgba{});
       }},
      {"coordinate past the format",
       [](FrameSink& s) { s.FillPath(Rect(0, 0, 1e12, 10), FillRule::kNonZero, Rgba{}); }},
      {"huge line width",
       [](FrameSink& s) {
         SinkStroke stroke;
         stroke.width = 1e9;
         s.StrokePath(Rect(0, 0, 10, 10), stroke, Rgba{});
       }},
      {"NaN alpha",
       [](FrameSink& s) {
         s.BeginGroup(SinkGroup{BlendMode::kNormal, float(kNaN), false, false});
       }},
      {"NaN image matrix",
       [](FrameSink& s) {
         s.DrawImage(Checker(4, 4, 1), {kNaN, 0, 0, 1, 0, 0}, 1, false);
       }},
      {"huge image",
       [](FrameSink& s) {
         auto image = Checker(1, 1, 2);
         // The declared size is 10,000,000,000 pixels, past the range of 32-bit arithmetic, while
         // the buffer holds the data of one. The size has to be rejected before it is used to read
         // or allocate.
         image->width = 100000;
         image->height = 100000;
         s.DrawImage(image, {1, 0, 0, 1, 0, 0}, 1, false);
       }},
      {"pixels missing",
       [](FrameSink& s) {
         auto image = Checker(4, 4, 3);
         // A 4 x 4 image needs 64 bytes at four per pixel; only 5 remain.
         image->rgba.resize(5);
         s.DrawImage(image, {1, 0, 0, 1, 0, 0}, 1, false);
       }},
      {"broken JPEG",
       [](FrameSink& s) {
         auto image = Checker(4, 4, 4);
         // Without pixels to fall back on, the writer has to make sense of the seven JPEG bytes or
         // fail.
         image->rgba.clear();
         image->jpeg = {0xFF, 0xD8, 0xFF, 0xC2, 0, 3, 1};
         s.DrawImage(image, {1, 0, 0, 1, 0, 0}, 1, false);
       }},
      {"pop without push", [](FrameSink& s) { s.PopClip(); }},
      {"end without begin", [](FrameSink& s) { s.EndGroup(); }},
      {"blend mode without shader",
       [](FrameSink& s) {
         // The same call succeeds in the shader test below, where SetShaderModes has first enabled
         // this mode.
         s.BeginGroup(SinkGroup{BlendMode::kHue, 1, false, false});
       }},
      {"path with too few points",
       [](FrameSink& s) {
         meetrix::engine::SinkPath p;
         p.verbs = {meetrix::engine::SinkPath::Verb::kMove,
                    meetrix::engine::SinkPath::Verb::kCubic};
         // The move uses one point and the cubic three more, so these verbs need four points and
         // only two are given.
         p.points = {{0, 0}, {1, 1}};
         s.FillPath(p, FillRule::kNonZero, Rgba{});
       }},
      {"70,000 objects",
       [](FrameSink& s) {
         // 70,000 is more than the 65,535 that SWF's 16-bit depths and character ids can express.
         // The loop ends at whichever call throws first.
         for (int i = 0; i < 70000; ++i)
           s.FillPath(Rect(i % 100, 0, 5, 5), FillRule::kNonZero, Rgba{});
       }},
  };
  for (const auto& c : cases) {
    // Each case gets a new movie, because a recorded failure would make every later check on the
    // same one pass.
    Drawn d;
    EXPECT_THROW(c.draw(*d.sink), std::exception) << c.name;
    EXPECT_FALSE(d.movie->Failure().empty()) << c.name;
    EXPECT_THROW(d.movie->Export(true), meetrix::swf::Error) << c.name;
  }
}

TEST(SwfWriter, SettingsOutOfRangeAreRefused) {
  Movie m;
  EXPECT_THROW(m.SetFrameSize(-1, 10), meetrix::swf::Error);
  // 60,000,000 pixels are 1,200,000,000 twips, more than the 1,073,741,823 that fits the widest
  // signed field of a SWF rectangle, which is 31 bits.
  EXPECT_THROW(m.SetFrameSize(10, 60000000), meetrix::swf::Error);
  EXPECT_THROW(m.SetFrameRate(kNaN), meetrix::swf::Error);
  EXPECT_THROW(m.SetFrameRate(0), meetrix::swf::Error);
  EXPECT_THROW(m.SetTolerance(-1), meetrix::swf::Error);
  EXPECT_THROW(m.SetBackground(2, 0, 0), meetrix::swf::Error);
  EXPECT_THROW(m.SetJpegQuality(101), meetrix::swf::Error);
  // The file header stores the version in one byte, so 300 cannot be represented.
  EXPECT_THROW(m.SetVersion(300), meetrix::swf::Error);
}

TEST(SwfWriter, CodeAndNamesAreChecked) {
  Movie m;
  auto& frame = m.Main().NewFrame();
  m.AddBinaryData(m.Main(), frame, {1, 2, 3}, "Data");
  // The binary data has already taken the name "Data", so giving it to another character is
  // refused. Unlike a hostile drawing, this refusal leaves the movie usable: the AddAbc call below
  // must succeed.
  EXPECT_THROW(m.AddSymbol(m.Main(), frame, 0, "Data"), meetrix::swf::Error);
  m.AddAbc(m.Main(), frame, {0x10, 0x00, 0x2e, 0x00});
  EXPECT_THROW(m.AddActions(m.Main(), frame, {0}, 0, ""), meetrix::swf::Error);

  // The same exclusion from the other side: once a movie holds ActionScript 2 actions, it accepts
  // neither ABC code nor a switch to ActionScript 3.
  Movie as2;
  auto& f2 = as2.Main().NewFrame();
  as2.AddActions(as2.Main(), f2, {0x07}, 1, "__Packages.Test");
  EXPECT_THROW(as2.AddAbc(as2.Main(), f2, {1}), meetrix::swf::Error);
  EXPECT_THROW(as2.EnableAs3(), meetrix::swf::Error);
}

TEST(SwfWriter, NamesAndCodeOfLaterFramesFollowTheirDefinitions) {
  SWFCHECK_REQUIRE();
  Movie as2;
  as2.Main().NewFrame();
  auto& second = as2.Main().NewFrame();
  // No sprite with id 1 is added by the test, yet a DefineSprite is expected. It has to precede
  // the export that names it and the init action that refers to it, all within the second frame.
  as2.AddActions(as2.Main(), second, {0x07, 0x00}, 1, "__Packages.Late");
  as2.AddActions(as2.Main(), second, {0x07}, 0, "");
  auto parsed = swfcheck::Parse(swfcheck::WriteFile("late_as2.swf", as2.Export(false)));
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  EXPECT_EQ(parsed.Kinds(),
            "FileAttributes,ShowFrame,DefineSprite,ExportAssets,DoInitAction,DoAction,ShowFrame");

  Movie as3;
  auto& first = as3.Main().NewFrame();
  as3.Main().NewFrame();
  auto& clip = as3.Add(std::make_unique<meetrix::swf::SpriteDefinition>());
  // `first` is used after another NewFrame call, so adding frames must not move the earlier ones.
  // The sprite was added after both frames existed, but its definition must still come out ahead
  // of the SymbolClass tag in frame one.
  as3.AddSymbol(as3.Main(), first, clip.id, "Late");
  parsed = swfcheck::Parse(swfcheck::WriteFile("late_as3.swf", as3.Export(false)));
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  EXPECT_EQ(parsed.Kinds(), "FileAttributes,DefineSprite,SymbolClass,ShowFrame,ShowFrame");
}

// A blend mode players lack is drawn by a shader when its data exists: the
// group's sprite is placed plainly and named for the shader's code.
TEST(SwfWriter, ShaderBlendGroupsAreNamedSprites) {
  SWFCHECK_REQUIRE();
  Drawn d;
  int asked = 0;
  d.sink->SetShaderModes(1u << unsigned(BlendMode::kHue),
                         [&](meetrix::swf::CharacterId sprite, BlendMode mode) {
                           ++asked;
                           EXPECT_EQ(mode, BlendMode::kHue);
                           return "quorvel_HueShader_" + std::to_string(sprite);
                         });
  const auto caps = d.sink->Capabilities();
  EXPECT_EQ(caps.shader_blend_modes, 1u << unsigned(BlendMode::kHue));
  d.sink->BeginGroup(SinkGroup{BlendMode::kHue, 1, false, false});
  d.sink->FillPath(Rect(0, 0, 100, 100), FillRule::kNonZero, Rgba{});
  d.sink->EndGroup();
  // Soft light is not in the mask, so the group is refused, and the count of 1 below shows that
  // the callback was not asked for a name.
  EXPECT_THROW(d.sink->BeginGroup(SinkGroup{BlendMode::kSoftLight, 1, false, false}),
               meetrix::swf::Error);
  EXPECT_EQ(asked, 1);
  // The refused group has left the first movie failed and unable to export, so the drawing is
  // repeated on a fresh one for the file checks.
  Drawn clean;
  clean.sink->SetShaderModes(1u << unsigned(BlendMode::kHue),
                             [](meetrix::swf::CharacterId sprite, BlendMode) {
                               return "quorvel_HueShader_" + std::to_string(sprite);
                             });
  clean.sink->BeginGroup(SinkGroup{BlendMode::kHue, 1, false, false});
  clean.sink->FillPath(Rect(0, 0, 100, 100), FillRule::kNonZero, Rgba{});
  clean.sink->EndGroup();
  const auto parsed = swfcheck::Parse(swfcheck::WriteFile("shader.swf", clean.movie->Export(true)));
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  ASSERT_EQ(parsed.symbols.size(), 1u);
  // The entry is the character id followed by the name. The suffix matches the id, so the callback
  // was given the number the sprite really has in the file.
  EXPECT_EQ(parsed.symbols[0], "1 quorvel_HueShader_1");
  for (const auto& t : parsed.tags) EXPECT_EQ(t.find("blend="), std::string::npos) << t;
}

TEST(SwfWriter, CharacterIdsPastSixteenBitsFail) {
  Movie m;
  // Takes 65,535 ids, as many as there are nonzero 16-bit values; the next one would be 65,536.
  for (int i = 1; i <= 0xFFFF; ++i) m.NewId();
  EXPECT_THROW(m.NewId(), meetrix::swf::Error);
}

}  // namespace
