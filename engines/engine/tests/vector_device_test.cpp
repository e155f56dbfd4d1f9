// The vector device over pages made here with qpdf-checked structure: the
// calls a sink receives, what a sink drawing those calls shows against
// MuPDF's own drawing (mutool draw), the area sent to the flattener, failing
// sinks and threads.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "vector_test_support.h"

namespace vector_test {
namespace {

// The mean absolute difference the thumbnails are held to against MuPDF.
constexpr double kMaxDifference = 2.0 / 255.0;
// Installed by a system package rather than made here. The page comparison fails when it is
// missing, while the test of glyphs kept across documents just leaves it out.
const char kDebianDocument[] = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";

// SWF's blend modes among PDF's: normal, multiply, screen, overlay, darken,
// lighten, hard light, difference.
constexpr uint32_t kSwfBlendModes =
    (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 8) | (1u << 10);

// The default capabilities, with nothing switched on. Each fixture's flat_log is what such a sink
// receives: blends and transparent groups arrive there as finished images.
engine::SinkCapabilities Flat() {
  return engine::SinkCapabilities{};
}

// Bit i of the mask stands for the mode at index i of kBlendNames, so 1u << 10 is Difference.
// ColorDodge and ColorBurn (bits 6 and 7) are not in the mask, nor are SoftLight and the modes
// from Exclusion on.
engine::SinkCapabilities Live() {
  engine::SinkCapabilities caps;
  caps.live_transparency = true;
  caps.native_blend_modes = kSwfBlendModes;
  return caps;
}

// Ties the engine's thread state to a scope, so that leaving the scope by a return or an exception
// still ends it. A constructor cannot return the outcome, so it is left in ok, which must be
// checked before the engine is used.
class ThreadStart {
 public:
  ThreadStart() { ok = engine::StartThread(); }
  ~ThreadStart() { engine::EndThread(); }
  bool ok;
};

// Makes a small gradient with the convert program and returns the file's bytes, ready to be the
// data of a DCTDecode stream. The check is an EXPECT because an ASSERT cannot be used in a
// function that returns a value.
std::string Jpeg(const TempDir& dir) {
  const std::string path = dir.File("picture.jpg");
  const auto made =
      RunProgram({"convert", "-size", "16x16", "gradient:red-blue", "-quality", "90", path});
  EXPECT_EQ(made.status, 0) << made.err;
  return ReadFile(path);
}

// The order matters twice: the index is the mode's bit in native_blend_modes, and it is the number
// i of the state /G<i> and of the square drawn with it in the blend modes fixture.
const char kBlendNames[16][12] = {"Normal",    "Multiply",   "Screen",     "Overlay",
                                  "Darken",    "Lighten",    "ColorDodge", "ColorBurn",
                                  "HardLight", "SoftLight",  "Difference", "Exclusion",
                                  "Hue",       "Saturation", "Color",      "Luminosity"};

// One page and what the device must make of it. The name also becomes the file name and the label
// of failures, so it has to differ between fixtures.
struct Fixture {
  std::string name;
  PageSpec page;
  // What a sink without live transparency receives.
  std::string flat_log;
  // Whether anything goes to the flattener with a live-transparency sink.
  bool flattened_live;
};

// Builds the pages that most tests here share. Several tests pick them by position (2 clip, 3
// text, 5 jpeg, 8 shadings, 9 mesh, 11 blend modes, 12 constant alpha), and not all of them check
// the name, so a new fixture belongs at the end. The objects listed after a page's resources are
// numbered from 5, which is why the resources refer to 5 0 R, 6 0 R and so on.
std::vector<Fixture> Fixtures(const TempDir& dir) {
  std::vector<Fixture> list;
  // Log lines give widths in twips, 20 to the point, so 4 w is w80. The brackets hold the number
  // of contours, and "curved" when the path has curves.
  list.push_back({"path",
                  {"1 0 0 rg 20 20 100 60 re f 0 0 1 RG 4 w 20 150 m 180 150 l "
                   "100 100 150 180 50 120 c S "
                   "0 0.6 0 rg 100 100 m 130 190 l 60 130 l 140 130 l 70 190 l h f"},
                  "fill nz #ff0000 [1]\n"
                  "stroke w80 #0000ff [1 curved]\n"
                  "fill eo #009900 [1]\n",
                  false});
  // Dashes reach the sink already cut into contours. The diagonal is 226.3 points long: a period
  // of 12 + 6 fits 12 times and leaves 10.3, which starts a 13th dash. The second pattern repeats
  // every 16 points and starts 3 in, so 229.3 gives 14 periods of two dashes and one more, 29. The
  // last line is scaled by 3 in one direction only, which no single width describes, so it comes
  // as a filled outline.
  list.push_back({"dash",
                  {"0 0 0 RG 3 w [12 6] 0 d 20 20 m 180 180 l S "
                   "[4 2 8 2] 3 d 1 J 20 180 m 180 20 l S [] 0 d "
                   "q 1 0 0 3 0 0 cm 0 0.5 0 RG 2 w 30 10 m 170 10 l 170 50 l S Q"},
                  "stroke w60 #000000 [13]\n"
                  "stroke w60 #000000 [29]\n"
                  "fill eo #008000 [1]\n",
                  false});
  // W* with two nested rectangles must stay one even-odd clip of two contours, leaving a hole,
  // while W gives a nonzero one. Each Q has to bring the pop of its own clip before the next clip
  // is pushed.
  list.push_back({"clip",
                  {"q 20 20 160 160 re 60 60 80 80 re W* n 1 0 0 rg 0 0 200 200 re f Q "
                   "q 100 100 m 180 100 l 100 180 l h W n 0 0 1 rg 0 0 200 200 re f Q"},
                  "clip eo [2]\nfill nz #ff0000 [1]\npop\n"
                  "clip nz [1]\nfill nz #0000ff [1]\npop\n",
                  false});
  // Takes text through its rendering modes. Mode 3 paints nothing, so "hidden" leaves no line.
  // Mode 1 strokes "Out" as four contours: two for the O and one each for u and t. Mode 7 makes
  // "Clip" a clip of six: C and l have one each, i and p two each. The stroke's w20 is the default
  // line width of one point.
  list.push_back(
      {"text",
       {"BT /F1 24 Tf 20 160 Td (Hello) Tj /F2 20 Tf 0 -35 Td (Times) Tj /F3 16 Tf 0 -30 Td "
        "(Mono) Tj 3 Tr (hidden) Tj 1 Tr 0 0 1 RG /F1 30 Tf 0 -45 Td (Out) Tj 0 Tr ET "
        "q BT 7 Tr /F1 40 Tf 20 10 Td (Clip) Tj ET 1 0 0 rg 0 0 200 60 re f Q",
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
        "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> "
        "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>"},
       "glyphs Helvetica 'Hello' #000000\n"
       "glyphs Times-Roman 'Times' #000000\n"
       "glyphs Courier 'Mono' #000000\n"
       "stroke w20 #0000ff [4 curved]\n"
       "clip nz [6 curved]\nfill nz #ff0000 [1]\npop\n",
       false});
  // Type 3 glyphs are drawn as their own marks, not as glyph runs. The first procedure begins with
  // d1 and so takes the text's green; the second begins with d0 and sets its own blue. The text
  // "abab" must therefore alternate between the two colours.
  list.push_back({"type3",
                  {"BT /T3 30 Tf 0 0.6 0 rg 20 100 Td (abab) Tj ET",
                   "<< /Font << /T3 5 0 R >> >>",
                   {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                    "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /square 6 0 R /dot 7 0 R >> "
                    "/Encoding << /Type /Encoding /Differences [97 /square /dot] >> "
                    "/FirstChar 97 /LastChar 98 /Widths [1000 1000] /Resources << >> >>",
                    Stream("", "1000 0 0 0 800 800 d1 0 0 800 800 re f"),
                    Stream("", "1000 0 d0 0 0 1 rg 100 100 600 600 re f")}},
                  "fill nz #009900 [1]\nfill nz #0000ff [1]\n"
                  "fill nz #009900 [1]\nfill nz #0000ff [1]\n",
                  false});
  // The word jpeg in the log means that the image came with its compressed bytes instead of
  // decoded pixels.
  list.push_back({"jpeg",
                  {"q 100 0 0 100 50 50 cm /Im1 Do Q",
                   "<< /XObject << /Im1 5 0 R >> >>",
                   {Stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                           "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                           Jpeg(dir))}},
                  "image 16x16 jpeg\n",
                  false});
  // Sample data for a 4x4 picture: 16 pixels of three bytes for the colours, and one byte each for
  // the mask, which alternates between partly and fully opaque.
  std::string rgb, grey;
  for (int i = 0; i < 16; ++i) {
    rgb += char(i * 16);
    rgb += char(255 - i * 16);
    rgb += char(128);
    grey += char(i % 2 ? 255 : 96);
  }
  // The blue covers just the left half of the page, so the picture comparison sees the mask's
  // alpha over two different backgrounds. An image with alpha is no blend: it goes to the sink as
  // it is and nothing is flattened.
  list.push_back({"soft-masked image",
                  {"0 0 1 rg 0 0 100 200 re f q 160 0 0 160 20 20 cm /Im1 Do Q",
                   "<< /XObject << /Im1 5 0 R >> >>",
                   {Stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace "
                           "/DeviceRGB /BitsPerComponent 8 /SMask 6 0 R",
                           rgb),
                    Stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace "
                           "/DeviceGray /BitsPerComponent 8",
                           grey)}},
                  "fill nz #0000ff [1]\nimage 4x4 transparent\n",
                  false});
  // A stencil has no colours of its own: its bits choose where the current red is painted. The
  // sink gets it as an ordinary image with transparent pixels. With eight pixels to a row, each
  // byte is one row.
  list.push_back({"image mask",
                  {"1 0 0 rg q 160 0 0 160 20 20 cm /M1 Do Q",
                   "<< /XObject << /M1 5 0 R >> >>",
                   {Stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true "
                           "/BitsPerComponent 1",
                           std::string("\xAA\x55\xAA\x55\xAA\x55\xAA\x55", 8))}},
                  "image 8x8 transparent\n",
                  false});
  // Extended at both ends, so the clip is filled even outside the 160 points between the two
  // coordinates.
  const std::string axial =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] /Function << "
      "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>";
  // Extended inwards but not outwards: beyond the circle of radius 40 nothing is painted, although
  // the clip around it is larger.
  const std::string radial =
      "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 60 0 100 60 40] /Function << "
      "/FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 0] /N 1 >> /Extend [true false] >>";
  // Shadings of these two kinds stay gradients: the device sends the clip and then one fill with a
  // gradient paint. The log gives just a lower bound for the stops, so the test does not depend on
  // how finely the function is sampled.
  list.push_back({"shadings",
                  {"q 20 110 160 70 re W n /Sh1 sh Q q 20 20 160 80 re W n /Sh2 sh Q",
                   "<< /Shading << /Sh1 " + axial + " /Sh2 " + radial + " >> >>"},
                  "clip nz [1]\nfill eo linear stops>=2 [1]\npop\n"
                  "clip nz [1]\nfill eo radial stops>=2 [1]\npop\n",
                  false});
  // A triangle mesh has no gradient paint to map to, so it is flattened for both kinds of sink.
  // The size follows from 150 pixels per inch: 200 points are 416.7 pixels, rounded up to 417. The
  // string needs its length of 18 spelled out because it holds zero bytes, which would otherwise
  // end it early.
  list.push_back({"mesh",
                  {"/Sh1 sh",
                   "<< /Shading << /Sh1 5 0 R >> >>",
                   {Stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
                           "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]",
                           std::string("\x00\x14\x14\xFF\x00\x00\x00\xB4\x28\x00\xFF\x00"
                                       "\x00\x64\xB4\x00\x00\xFF",
                                       18))}},
                  "image 417x417 transparent\n",
                  true});
  // The filled rectangle becomes the clip and the pattern arrives as one image of the area. Its
  // edges at 20 and 180 points fall at pixels 41.7 and 375, so the image reaches from 41 to 375
  // and is 334 wide.
  list.push_back({"tiling",
                  {"/Pattern cs /P1 scn 20 20 160 160 re f",
                   "<< /Pattern << /P1 5 0 R >> >>",
                   {Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] "
                           "/XStep 20 /YStep 20 /Resources << >>",
                           "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f")}},
                  "clip nz [1]\nimage 334x334 transparent\npop\n",
                  true});
  // Sixteen squares in a grid of four by four, one for each mode. The blue ends at a height of
  // 100, so the two lower rows (modes 0 to 7) blend with it and the two upper rows with the empty
  // page.
  std::string blends = "0.2 0.6 0.9 rg 0 0 200 100 re f ";
  std::string states;
  std::string flat_blends = "fill nz #3399e6 [1]\n";
  for (int i = 0; i < 16; ++i) {
    blends += "/G" + std::to_string(i) + " gs 1 0.5 0 rg " + std::to_string(5 + (i % 4) * 48) +
              " " + std::to_string(5 + (i / 4) * 48) + " 40 40 re f ";
    states += "/G" + std::to_string(i) + " << /BM /" + kBlendNames[i] + " >> ";
    // Normal stays a plain fill; each other mode becomes an opaque image with the backdrop already
    // mixed in. A 40 point square is 83.3 pixels, and rounding outwards to whole pixels gives 84
    // across and 85 down, as the vertical edges fall differently once the page is turned upside
    // down: for the lowest row, 322.9 to 406.25 becomes 322 to 407.
    flat_blends += i == 0 ? "fill nz #ff8000 [1]\n" : "image 84x85\n";
  }
  list.push_back(
      {"blend modes", {blends, "<< /ExtGState << " + states + ">> >>"}, flat_blends, true});
  // Alpha on a single path stays in its paint (0.5 is shown as 128), so not even a flat sink needs
  // an image for it. On the form it applies to the group as a whole: its two overlapping squares
  // must not show through each other. A flat sink therefore gets an image, a live one a group with
  // half alpha.
  list.push_back({"constant alpha",
                  {"0 0 1 rg 0 0 100 200 re f /A gs 1 0 0 rg 20 20 160 160 re f /F1 Do",
                   "<< /ExtGState << /A << /ca 0.5 /CA 0.5 >> >> /XObject << /F1 5 0 R >> >>",
                   {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S "
                           "/Transparency /I true >>",
                           "0 1 0 rg 40 40 60 60 re f 0 0 0 rg 70 70 60 60 re f")}},
                  "fill nz #0000ff [1]\nfill nz #ff0000/128 [1]\nimage 417x417 transparent\n",
                  false});
  // The mask's brightness decides how much of the red shows: full in one square, half in the
  // other, none elsewhere. It is flattened even for a live sink. The image has the size of the
  // whole page, larger than the rectangle painted through the mask.
  list.push_back({"soft mask",
                  {"/M gs 1 0 0 rg 20 20 160 160 re f",
                   "<< /ExtGState << /M << /SMask << /Type /Mask /S /Luminosity /G 5 0 R >> >> >> "
                   ">>",
                   {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S "
                           "/Transparency /CS /DeviceGray >>",
                           "1 g 50 50 100 100 re f 0.5 g 120 120 60 60 re f")}},
                  "image 417x417 transparent\n",
                  true});
  // In a knockout group the blue square replaces the red where they overlap instead of mixing with
  // it. Plain group brackets cannot say this, so live sinks get an image too. The green below
  // shows through both squares at alpha 0.6.
  list.push_back({"knockout",
                  {"0 1 0 rg 0 0 200 200 re f /X1 Do",
                   "<< /XObject << /X1 5 0 R >> >>",
                   {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << "
                           "/ExtGState << /A << /ca 0.6 >> >> >> /Group << /S /Transparency /K "
                           "true >>",
                           "/A gs 1 0 0 rg 40 40 80 80 re f 0 0 1 rg 80 80 80 80 re f")}},
                  "fill nz #00ff00 [1]\nimage 417x417 transparent\n",
                  true});
  return list;
}

// Each test gets its own engine thread state and temporary directory, and with them helpers that
// write a page, draw it into a sink and compare the picture with MuPDF's.
class VectorDeviceTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test touches an engine that did
  // not start.
  void SetUp() override { ASSERT_TRUE(m_thread.ok); }

  // The fixture as a file; its page drawn into the sink.
  engine::VectorStats Draw(const std::string& pdf, const std::shared_ptr<engine::VectorSink>& sink,
                           int32_t index = 0, const engine::VectorOptions& options = {}) {
    // The document is opened before the try, because there is nothing to release if that fails.
    engine::Document* doc = engine::OpenDocument(pdf);
    engine::Page* page = nullptr;
    engine::VectorStats stats;
    try {
      page = engine::LoadPage(doc, index);
      stats = engine::DrawPageToSink(page, sink, options);
    } catch (...) {
      // The sink tests expect the original exception, so it is passed on unchanged after the page
      // and then its document are released. When LoadPage itself threw, the page is still null
      // here.
      engine::DropPage(page);
      engine::CloseDocument(doc);
      throw;
    }
    engine::DropPage(page);
    engine::CloseDocument(doc);
    return stats;
  }

  // The path is returned even when the check fails, so the test goes on and its other results are
  // still reported.
  std::string Write(const Fixture& f) {
    const std::string path = m_dir.File(f.name + ".pdf");
    WriteFile(path, OnePagePdf(f.page));
    // qpdf holds the files we make to the format.
    const auto check = RunProgram({"qpdf", "--check", path});
    EXPECT_EQ(check.status, 0) << f.name << ": " << check.out << check.err;
    return path;
  }

  // Our picture of the page through a raster sink against mutool draw.
  double Compare(const std::string& pdf, int32_t index, int width, int height,
                 engine::SinkCapabilities caps, const std::string& label) {
    // The size is in pixels and also in points: at 72 pixels per inch both are the same, so a page
    // of 200 points needs a sink of 200 and gives a picture as large as mutool's.
    auto sink = std::make_shared<RasterSink>(width, height, caps);
    // Flattened at the resolution shown, as a player at 100% shows it.
    engine::VectorOptions options;
    options.flatten_ppi = 72;
    Draw(pdf, sink, index, options);
    // The files are named after the label and stay until the test ends. The label must therefore
    // be different for each comparison within a test, and a later step can read the .ppm again.
    const std::string ours = m_dir.File(label + ".ppm");
    sink->WritePpm(ours);
    const std::string reference = m_dir.File(label + ".png");
    // mutool counts pages from 1, the engine from 0.
    const auto drawn = RunProgram(
        {"mutool", "draw", "-q", "-r", "72", "-o", reference, pdf, std::to_string(index + 1)});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    return Difference(ours, reference);
  }

  // Declared before the directory and so destroyed after it: the engine's state outlives the other
  // members of the fixture.
  ThreadStart m_thread;
  TempDir m_dir;
};

// Compares the complete log, so an extra, missing or reordered call fails as well as a wrong one.
// The depth must be back at zero: each clip and group that was opened has been closed.
TEST_F(VectorDeviceTest, SinkReceivesTheMarksOfEachFixture) {
  for (const Fixture& f : Fixtures(m_dir)) {
    const std::string pdf = Write(f);
    auto sink = std::make_shared<RecordingSink>(Flat());
    Draw(pdf, sink);
    EXPECT_EQ(sink->Joined(), f.flat_log) << f.name;
    EXPECT_EQ(sink->depth, 0) << f.name;
  }
}

TEST_F(VectorDeviceTest, LiveTransparencyKeepsGroupsTheSinkCanShow) {
  auto fixtures = Fixtures(m_dir);
  // Taken by position, so the name is checked first; a fixture inserted earlier in the list stops
  // the test here instead of giving puzzling counts.
  const Fixture& blends = fixtures[11];
  ASSERT_EQ(blends.name, "blend modes");
  auto sink = std::make_shared<RecordingSink>(Live());
  const engine::VectorStats stats = Draw(Write(blends), sink);
  int groups = 0, images = 0;
  for (const std::string& line : sink->lines) {
    // rfind with position 0 matches at the start of the line alone, so "end group" is not counted
    // as another group. Each comparison adds 0 or 1.
    groups += line.rfind("group", 0) == 0;
    images += line.rfind("image", 0) == 0;
  }
  // Normal needs no group; multiply and darken are groups (over the white
  // stage they blend as over the page's empty backdrop); the others are
  // flattened with their backdrop.
  EXPECT_EQ(groups, 2);
  // Of the 16 squares one is a plain fill and two are groups, which leaves 13, each flattened as a
  // region of its own.
  EXPECT_EQ(images, 13);
  EXPECT_EQ(stats.flattened_regions, 13);
  EXPECT_EQ(sink->depth, 0);

  const Fixture& alpha = fixtures[12];
  ASSERT_EQ(alpha.name, "constant alpha");
  auto live = std::make_shared<RecordingSink>(Live());
  Draw(Write(alpha), live);
  // The group takes over the alpha of 0.5 (a50), so the marks inside are opaque. The clip within
  // it is the form's bounding box.
  EXPECT_EQ(live->Joined(),
            "fill nz #0000ff [1]\nfill nz #ff0000/128 [1]\ngroup blend0 a50\n"
            "clip nz [1]\nfill nz #00ff00 [1]\nfill nz #000000 [1]\npop\nend group\n");
}

// Holds the device to flattening just what a live sink cannot show. The upper bound is the area of
// the page, with one percent for regions rounded outwards to whole pixels: 417 pixels at 150 per
// inch are 200.16 points, so a full page can come to 40064 square points instead of 40000.
TEST_F(VectorDeviceTest, FlattenedAreaIsZeroWithoutTransparencyOrMeshes) {
  for (const Fixture& f : Fixtures(m_dir)) {
    const std::string pdf = Write(f);
    const engine::VectorStats live = Draw(pdf, std::make_shared<RecordingSink>(Live()));
    if (f.flattened_live) {
      EXPECT_GT(live.flattened_area, 0) << f.name;
      EXPECT_LE(live.flattened_area, 200.0 * 200.0 * 1.01) << f.name;
    } else {
      EXPECT_EQ(live.flattened_area, 0) << f.name;
    }
  }
}

// Both kinds of sink must end at the same picture, one from flattened images and the other by
// blending for itself. The suffixes keep the files of the two runs apart.
TEST_F(VectorDeviceTest, RasterSinkMatchesMuPdf) {
  for (const Fixture& f : Fixtures(m_dir)) {
    const std::string pdf = Write(f);
    EXPECT_LE(Compare(pdf, 0, 200, 200, Flat(), f.name + "-flat"), kMaxDifference) << f.name;
    EXPECT_LE(Compare(pdf, 0, 200, 200, Live(), f.name + "-live"), kMaxDifference) << f.name;
  }
}

// A real document. Its text is small, where MuPDF's glyph rasteriser and
// its path filler (what a sink drawing outlines uses) part by about 2/255 on
// a full page; so the pages are held to the thumbnails' bound against MuPDF
// drawing the same text as outlines (its SVG output with text as paths,
// drawn again by mutool), and to a looser one against mutool draw itself.
TEST_F(VectorDeviceTest, RasterSinkMatchesMuPdfOnADebianDocument) {
  ASSERT_TRUE(std::filesystem::exists(kDebianDocument));
  engine::Document* doc = engine::OpenDocument(kDebianDocument);
  const int32_t pages = engine::PageCount(doc);
  std::vector<std::pair<int, int>> sizes;
  // The sizes of the first four pages, or of fewer if the document is shorter, are read in one go
  // and the document is closed again, since Compare opens the file for itself.
  for (int32_t i = 0; i < std::min(pages, 4); ++i) {
    engine::Page* page = engine::LoadPage(doc, i);
    const engine::Box box = engine::PageBox(page, "CropBox");
    // Rounded to whole points, because at 72 pixels per inch these numbers become the width and
    // height of the picture.
    sizes.emplace_back(int(std::lround(box.right - box.left)),
                       int(std::lround(box.top - box.bottom)));
    engine::DropPage(page);
  }
  engine::CloseDocument(doc);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string label = "debian-" + std::to_string(i);
    // Must come before the second comparison, which uses the .ppm written here. The doubled bound
    // allows for the different way mutool draws small glyphs.
    EXPECT_LE(Compare(kDebianDocument, int32_t(i), sizes[i].first, sizes[i].second, Live(), label),
              2 * kMaxDifference)
        << label;
    // mutool names each SVG page after its number.
    const std::string svg = m_dir.File(label + "-%d.svg");
    // For the first page mutool turns debian-0-%d.svg into debian-0-1.svg: the label counts from
    // 0, mutool's number from 1. The second run reads that name and draws it as a document of its
    // own.
    const std::string outlined = m_dir.File(label + "-outlined.png");
    ASSERT_EQ(RunProgram({"mutool", "draw", "-q", "-F", "svg", "-O", "text=path", "-o", svg,
                          kDebianDocument, std::to_string(i + 1)})
                  .status,
              0);
    ASSERT_EQ(RunProgram({"mutool", "draw", "-q", "-r", "72", "-o", outlined,
                          m_dir.File(label + "-" + std::to_string(i + 1) + ".svg")})
                  .status,
              0);
    EXPECT_LE(Difference(m_dir.File(label + ".ppm"), outlined), kMaxDifference) << label;
    const engine::VectorStats stats =
        Draw(kDebianDocument, std::make_shared<RecordingSink>(Live()), int32_t(i));
    EXPECT_EQ(stats.flattened_area, 0) << label;
  }
}

// A recorded page sent again gives the same calls, glyph runs as their
// outlines, and the same picture.
TEST_F(VectorDeviceTest, DisplayListReplaysWhatItRecorded) {
  // The clip, text and shadings fixtures between them cover clips, strokes, glyph runs and
  // gradient paints.
  auto fixtures = Fixtures(m_dir);
  for (const Fixture& f : {fixtures[2], fixtures[3], fixtures[8]}) {
    const std::string pdf = Write(f);
    auto list = std::make_shared<engine::DisplayListSink>(Flat());
    Draw(pdf, list);
    RecordingSink replayed;
    list->Replay(replayed);
    // Glyph runs come back as their outlines: contours of each text.
    std::string expected = f.flat_log;
    // The contours of each word, holes included: "Hello" has H 1, e 2, l 1, l 1 and o 2, which
    // makes 7; "Times" has 1 + 2 + 1 + 2 + 1, also 7; "Mono" has 1 + 2 + 1 + 2, which is 6.
    const std::pair<std::string, int> runs[] = {{"glyphs Helvetica 'Hello' #000000\n", 7},
                                                {"glyphs Times-Roman 'Times' #000000\n", 7},
                                                {"glyphs Courier 'Mono' #000000\n", 6}};
    for (const auto& [run, contours] : runs) {
      // The other two fixtures have no glyph runs, so nothing is found and their log must come
      // back word for word.
      if (size_t at = expected.find(run); at != std::string::npos) {
        expected.replace(at, run.size(),
                         "fill nz #000000 [" + std::to_string(contours) + " curved]\n");
      }
    }
    EXPECT_EQ(replayed.Joined(), expected) << f.name;
    // The same list is played a second time, into another sink, so replaying must not use it up.
    RasterSink raster(200, 200, Flat());
    list->Replay(raster);
    raster.WritePpm(m_dir.File(f.name + "-replayed.ppm"));
    const std::string reference = m_dir.File(f.name + "-replayed.png");
    ASSERT_EQ(RunProgram({"mutool", "draw", "-q", "-r", "72", "-o", reference, pdf}).status, 0);
    EXPECT_LE(Difference(m_dir.File(f.name + "-replayed.ppm"), reference), kMaxDifference)
        << f.name;
  }
}

TEST_F(VectorDeviceTest, ImagesFinerThanTheOptionsAreResampled) {
  auto fixtures = Fixtures(m_dir);
  const Fixture& jpeg = fixtures[5];
  ASSERT_EQ(jpeg.name, "jpeg");
  const std::string pdf = Write(jpeg);
  // 16 pixels over 100 points is 11.5 pixels per inch.
  engine::VectorOptions options;
  // The image's 11.5 pixels per inch lie above this threshold, so it is reduced to the target: 100
  // points at 5 pixels per inch are 6.9 pixels, rounded to 7. The pixels have changed, so the JPEG
  // bytes cannot be used and the log shows a plain image.
  options.image_threshold_ppi = 10;
  options.image_target_ppi = 5;
  auto sink = std::make_shared<RecordingSink>(Flat());
  const engine::VectorStats stats = Draw(pdf, sink, 0, options);
  EXPECT_EQ(sink->Joined(), "image 7x7\n");
  EXPECT_EQ(stats.jpeg_pass_through, 0);
}

// A JPEG under a soft mask keeps its bytes, the mask becomes its alpha.
TEST_F(VectorDeviceTest, MaskedJpegKeepsItsBytes) {
  std::string mask;
  // The left eight columns are opaque and the right eight about a quarter so. The green behind the
  // lower half of the page then shows through on one side, which makes a misplaced mask visible in
  // the comparison.
  for (int i = 0; i < 256; ++i) mask += char(i % 16 < 8 ? 255 : 64);
  const std::string pdf = m_dir.File("masked-jpeg.pdf");
  WriteFile(pdf, OnePagePdf(PageSpec(
                     "0 1 0 rg 0 0 200 100 re f q 160 0 0 160 20 20 cm /Im1 Do Q",
                     "<< /XObject << /Im1 5 0 R >> >>",
                     {Stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace "
                             "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /SMask 6 0 R",
                             Jpeg(m_dir)),
                      Stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace "
                             "/DeviceGray /BitsPerComponent 8",
                             mask)})));
  auto sink = std::make_shared<RecordingSink>(Flat());
  const engine::VectorStats stats = Draw(pdf, sink);
  EXPECT_EQ(sink->Joined(), "fill nz #00ff00 [1]\nimage 16x16 jpeg+alpha transparent\n");
  EXPECT_EQ(stats.jpeg_pass_through, 1);
  EXPECT_LE(Compare(pdf, 0, 200, 200, Flat(), "masked-jpeg"), kMaxDifference);
}

// A flattened region larger than the memory allowed comes in tiles that
// cover the same area.
TEST_F(VectorDeviceTest, LargeFlattenedRegionsAreTiled) {
  auto fixtures = Fixtures(m_dir);
  const Fixture& mesh = fixtures[9];
  ASSERT_EQ(mesh.name, "mesh");
  const std::string pdf = Write(mesh);
  const engine::VectorStats whole = Draw(pdf, std::make_shared<RecordingSink>(Flat()));
  engine::VectorOptions options;
  options.flatten_tile_bytes = 40000;  // 10000 pixels: rows of 417 x 23
  auto sink = std::make_shared<RecordingSink>(Flat());
  const engine::VectorStats tiled = Draw(pdf, sink, 0, options);
  // At four bytes a pixel, 10000 pixels hold 23 full rows of 417. 417 rows divided by 23 are 18.1,
  // so the last of the 19 tiles is a thin one.
  EXPECT_EQ(sink->lines.size(), 19u);
  EXPECT_EQ(sink->lines.front(), "image 417x23 transparent");
  // The tiles are still one region, and their areas must add up to that of the undivided image
  // without gaps or overlaps.
  EXPECT_EQ(tiled.flattened_regions, 1);
  EXPECT_NEAR(tiled.flattened_area, whole.flattened_area, 1e-6);
  RasterSink raster(200, 200, Flat());
  options.flatten_ppi = 72;
  // The raster sink lives on the stack and is read after the drawing, so the shared pointer gets a
  // deleter that does nothing. At 72 pixels per inch a row has 200 pixels and a tile 50 rows, so
  // the picture is still put together from several tiles.
  Draw(pdf, std::shared_ptr<RasterSink>(&raster, [](RasterSink*) {}), 0, options);
  raster.WritePpm(m_dir.File("tiled.ppm"));
  ASSERT_EQ(
      RunProgram({"mutool", "draw", "-q", "-r", "72", "-o", m_dir.File("tiled.png"), pdf}).status,
      0);
  EXPECT_LE(Difference(m_dir.File("tiled.ppm"), m_dir.File("tiled.png")), kMaxDifference);
}

// Strokes the sink cannot take as strokes come as their outlines.
TEST_F(VectorDeviceTest, WideAndSkewedStrokesBecomeOutlines) {
  const std::string pdf = m_dir.File("strokes.pdf");
  // Wider than 65535 twips: a butt-capped dot (nothing), then a round cap
  // whose edge crosses the page.
  WriteFile(pdf, OnePagePdf(PageSpec("0 0 0 RG 4000 w 50 50 m 50 50 l S "
                                     "0 0 1 RG 3300 w 1 J 100 -1600 m 101 -1600 l S 0 J "
                                     "q 1 0.5 0 1 0 0 cm 1 0 0 RG 6 w 20 20 m 150 20 l S Q "
                                     "0 1 0 RG 6 w 1 J 20 180 m 180 180 l S")));
  auto sink = std::make_shared<RecordingSink>(Flat());
  Draw(pdf, sink);
  EXPECT_EQ(sink->Joined(), "fill eo #0000ff [1]\nfill eo #ff0000 [1]\nstroke w120 #00ff00 [1]\n");
  EXPECT_LE(Compare(pdf, 0, 200, 200, Flat(), "strokes"), kMaxDifference);
}

// A Type 3 glyph whose marks blend: flattened from the glyph's own marks.
TEST_F(VectorDeviceTest, BlendsInsideType3GlyphsAreFlattened) {
  const std::string pdf = m_dir.File("type3-blend.pdf");
  // Each glyph is 48 points high and starts at 70, so it straddles the red's edge at 100 and
  // blends with both red and the empty page. The blend state is in the font's own resources, not
  // the page's.
  WriteFile(pdf, OnePagePdf(PageSpec(
                     "1 0 0 rg 0 0 200 100 re f BT /T3 60 Tf 20 70 Td (aa) Tj ET",
                     "<< /Font << /T3 5 0 R >> >>",
                     {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                      "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /box 6 0 R >> "
                      "/Encoding << /Type /Encoding /Differences [97 /box] >> /FirstChar 97 "
                      "/LastChar 97 /Widths [1000] "
                      "/Resources << /ExtGState << /G << /BM /Difference >> >> >> >>",
                      Stream("", "1000 0 d0 /G gs 0 0 1 rg 0 0 800 800 re f")})));
  auto sink = std::make_shared<RecordingSink>(Live());
  const engine::VectorStats stats = Draw(pdf, sink);
  // One region for each of the two glyphs. Difference is among the modes of the live sink, yet
  // here it is flattened with its backdrop.
  EXPECT_EQ(stats.flattened_regions, 2);
  EXPECT_EQ(sink->depth, 0);
  EXPECT_LE(Compare(pdf, 0, 200, 200, Live(), "type3-blend"), kMaxDifference);
}

TEST_F(VectorDeviceTest, OneFontPerFontContent) {
  // F1 and F2 are separate dictionaries that name the same font and are used at different sizes;
  // F3 is another font.
  PageSpec spec{
      "BT /F1 20 Tf 20 150 Td (one) Tj /F2 24 Tf 0 -40 Td (two) Tj "
      "/F3 20 Tf 0 -40 Td (three) Tj ET",
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
      "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>"};
  const std::string pdf = m_dir.File("fonts.pdf");
  WriteFile(pdf, OnePagePdf(spec));
  auto sink = std::make_shared<RecordingSink>(Flat());
  Draw(pdf, sink);
  ASSERT_EQ(sink->fonts.size(), 3u);
  // Neither the dictionary nor the size makes a font of its own, so a writer can store the
  // outlines once for both runs.
  EXPECT_EQ(sink->fonts[0], sink->fonts[1]);
  EXPECT_NE(sink->fonts[0], sink->fonts[2]);
}

// Every glyph a run carries as one line: its font's key, the glyph, its
// advance and its outline in em units; the outline's width beside it.
class GlyphSink : public RecordingSink {
 public:
  GlyphSink() : RecordingSink(Flat()) {}
  void DrawGlyphs(const engine::GlyphRun& run) override {
    // The base class still records the run, which keeps lines, fonts and depth usable in the tests
    // that need both.
    RecordingSink::DrawGlyphs(run);
    for (const engine::SinkGlyph& g : run.glyphs) {
      std::ostringstream line;
      line << run.font->key << " glyph " << g.glyph << " advance " << g.advance << ":";
      engine::SinkPath outline;
      // Starting from the infinities lets the first point set both ends. A glyph without an
      // outline leaves them as they are, so its width is not a finite number.
      double left = INFINITY, right = -INFINITY;
      if (run.font->Outline(g.glyph, &outline)) {
        for (const engine::SinkPoint& p : outline.points) {
          line << " " << p.x << "," << p.y;
          left = std::min(left, p.x);
          right = std::max(right, p.x);
        }
      } else {
        line << " none";
      }
      glyphs.push_back(line.str());
      widths.push_back(right - left);
    }
  }
  std::vector<std::string> glyphs;
  std::vector<double> widths;
};

// One font file that is not embedded, shown through two font objects whose
// widths for "A" differ: MuPDF stretches the substitute's glyph to each.
PageSpec StretchedSubstitutes() {
  // Both fonts share the descriptor in object 5 and the name, so the width is the one thing that
  // tells them apart.
  auto font = [](int width) {
    return "<< /Type /Font /Subtype /TrueType /BaseFont /Zorblax /FirstChar 65 /LastChar 65 "
           "/Widths [" +
           std::to_string(width) + "] /FontDescriptor 5 0 R >>";
  };
  // The first font is used again after the second, which shows whether its glyph survives the
  // other's use in between.
  return PageSpec{
      "BT /F1 20 Tf 20 150 Td (A) Tj /F2 20 Tf 0 -40 Td (A) Tj "
      "/F1 20 Tf 0 -40 Td (A) Tj ET",
      "<< /Font << /F1 " + font(300) + " /F2 " + font(900) + " >> >>",
      {"<< /Type /FontDescriptor /FontName /Zorblax /Flags 32 "
       "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
       "/CapHeight 700 /StemV 80 >>"}};
}

// Glyphs are kept per thread across pages by what shapes them, so the same
// file stretched two ways gives two fonts with their own outlines, on the
// first page and on every page after it.
TEST_F(VectorDeviceTest, StretchedSubstitutesKeepTheirOwnGlyphs) {
  const std::string pdf = m_dir.File("stretched.pdf");
  WriteFile(pdf, OnePagePdf(StretchedSubstitutes()));
  // The second round meets whatever the thread kept from the first, and must give the same
  // results.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto sink = std::make_shared<GlyphSink>();
    Draw(pdf, sink);
    ASSERT_EQ(sink->glyphs.size(), 3u);
    EXPECT_NE(sink->fonts[0], sink->fonts[1]);
    EXPECT_EQ(sink->fonts[0], sink->fonts[2]);
    EXPECT_NE(sink->glyphs[0], sink->glyphs[1]);
    EXPECT_EQ(sink->glyphs[0], sink->glyphs[2]);
    // Widths of 300 and 900 are one to three, and the outlines themselves must be stretched by
    // that. The lines above differ already through the font's key, so this is the check on the
    // shapes.
    EXPECT_NEAR(sink->widths[1] / sink->widths[0], 3.0, 0.01);
    // The colon after the number closes it, so a longer value such as 0.35 would not match.
    EXPECT_NE(sink->glyphs[0].find("advance 0.3:"), std::string::npos) << sink->glyphs[0];
    EXPECT_NE(sink->glyphs[1].find("advance 0.9:"), std::string::npos) << sink->glyphs[1];
  }
}

// A thread that drew other documents before (their fonts freed, others
// loaded in their place) draws every glyph as a thread that starts afresh.
TEST_F(VectorDeviceTest, GlyphsKeptAcrossDocumentsDrawAsFresh) {
  const std::vector<Fixture> fixtures = Fixtures(m_dir);
  // Looked up by name, so this test does not depend on the order of the fixtures.
  const auto text = std::find_if(fixtures.begin(), fixtures.end(),
                                 [](const Fixture& f) { return f.name == "text"; });
  ASSERT_NE(text, fixtures.end());
  std::vector<std::pair<std::string, int32_t>> pages = {{Write(*text), 0}};
  const std::string stretched = m_dir.File("stretched.pdf");
  WriteFile(stretched, OnePagePdf(StretchedSubstitutes()));
  pages.push_back({stretched, 0});
  // The same glyph ids in other fonts.
  const std::string swapped = m_dir.File("swapped.pdf");
  WriteFile(swapped, OnePagePdf(PageSpec{
                         "BT /F1 24 Tf 20 160 Td (Hello) Tj /F2 20 Tf 0 -35 Td (Times) Tj ET",
                         "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> "
                         "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"}));
  pages.push_back({swapped, 0});
  if (std::filesystem::exists(kDebianDocument)) {
    pages.push_back({kDebianDocument, 0});
    pages.push_back({kDebianDocument, 2});
  }
  auto glyphs = [&](const std::pair<std::string, int32_t>& page) {
    auto sink = std::make_shared<GlyphSink>();
    // Draw opens and closes the document each time, so no font object of one drawing is still
    // loaded through it in the next.
    Draw(page.first, sink, page.second);
    return sink->glyphs;
  };
  std::vector<std::vector<std::string>> fresh(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    // A new thread for each page has nothing kept from before, which makes its result the
    // reference. It is joined at once, so the drawings run one after another and nothing else
    // touches the vector meanwhile. If the engine does not start, the entry stays empty and the
    // assertion below reports it.
    std::thread([&, i] {
      ThreadStart start;
      if (start.ok) fresh[i] = glyphs(pages[i]);
    }).join();
    ASSERT_FALSE(fresh[i].empty()) << pages[i].first;
  }
  // All pages are drawn in turn on the test's own thread, twice, so that in the second round each
  // page follows all the others.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::vector<std::string> kept = glyphs(pages[i]);
      // Must be an ASSERT: mismatch walks the second range as far as the first is long and would
      // read past its end if that were shorter.
      ASSERT_EQ(kept.size(), fresh[i].size()) << pages[i].first;
      const auto differ = std::mismatch(kept.begin(), kept.end(), fresh[i].begin());
      // The message is built just when the check fails, and then both iterators point at a
      // differing line. On success they are at the end and are not read.
      EXPECT_TRUE(differ.first == kept.end())
          << pages[i].first << " page " << pages[i].second << "\n  kept:  " << *differ.first
          << "\n  fresh: " << *differ.second;
    }
  }
}

// A sink failing at any of its calls: the failure reaches the caller as the
// sink threw it, and every bracket it was given is closed again.
TEST_F(VectorDeviceTest, SinkFailureStopsTheDrawingWithBracketsBalanced) {
  auto fixtures = Fixtures(m_dir);
  // Clips, gradients, flattened images and a live group, so that failures fall inside and outside
  // of open brackets.
  for (const Fixture& f : {fixtures[2], fixtures[8], fixtures[11], fixtures[12]}) {
    const std::string pdf = Write(f);
    auto probe = std::make_shared<RecordingSink>(Live());
    Draw(pdf, probe);
    // A first drawing without failure tells how many calls there are, one for each log line. The
    // loop then repeats the drawing and lets each call fail in turn, counted from 1, closing calls
    // included.
    const int calls = int(probe->lines.size());
    for (int at = 1; at <= calls; ++at) {
      auto sink = std::make_shared<RecordingSink>(Live());
      sink->fail_at = at;
      try {
        Draw(pdf, sink);
        // Reached when the drawing ended normally although a call failed, which means that the
        // exception was lost on its way through the C code.
        ADD_FAILURE() << f.name << " at " << at << ": no failure";
      } catch (const std::runtime_error& e) {
        // Comparing the text shows that the sink's own exception arrived and not an engine error
        // put in its place.
        EXPECT_STREQ(e.what(), "sink full") << f.name << " at " << at;
      }
      EXPECT_EQ(sink->depth, 0) << f.name << " at " << at;
    }
  }
}

TEST_F(VectorDeviceTest, DamagedContentIsAnEngineError) {
  // An image whose data stops short: MuPDF's own error, not a crash.
  PageSpec spec{"q 100 0 0 100 50 50 cm /Im1 Do Q",
                "<< /XObject << /Im1 5 0 R >> >>",
                {Stream("/Type /XObject /Subtype /Image /Width 3000 /Height 3000 /ColorSpace "
                        "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                        "\xFF\xD8\xFF")}};
  const std::string pdf = m_dir.File("damaged.pdf");
  WriteFile(pdf, OnePagePdf(spec));
  auto sink = std::make_shared<RecordingSink>(Flat());
  // The test accepts a drawing that gets through as well as an EngineError; an exception of
  // another type leaves the test and fails it. The brackets must be balanced in either case.
  try {
    Draw(pdf, sink);
  } catch (const engine::EngineError&) {
  }
  EXPECT_EQ(sink->depth, 0);
}

// Coordinates far beyond any page: drawn or dropped, never a failure.
TEST_F(VectorDeviceTest, HostileCoordinatesAreHeldIn) {
  // Still a finite number, but one whose conversion to twips or to whole pixels cannot fit an
  // integer.
  const std::string huge = "1000000000000000000000000000000";
  const std::string pdf = m_dir.File("huge.pdf");
  WriteFile(pdf, OnePagePdf(PageSpec("0 0 m " + huge + " 0 l 0 " + huge +
                                     " l 100 100 l 50 0 l h f "
                                     "q 1 0 0 3 0 0 cm [1 1] 0 d 0 0 m " +
                                     huge + " 5 l S Q")));
  auto sink = std::make_shared<RecordingSink>(Flat());
  EXPECT_NO_THROW(Draw(pdf, sink));
  EXPECT_EQ(sink->depth, 0);
}

// Four threads, each with its own document and sink (run under
// ThreadSanitizer by scripts/tsan.sh).
TEST_F(VectorDeviceTest, FourThreadsDraw) {
  const std::vector<Fixture> fixtures = Fixtures(m_dir);
  std::vector<std::string> files;
  // All files are written before the first thread starts; from then on they are just read.
  for (const Fixture& f : fixtures) files.push_back(Write(f));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      if (!engine::StartThread()) {
        // Results are gathered in an atomic count and checked after the join, which keeps the
        // test's own assertions out of the threads.
        ++failures;
        return;
      }
      for (size_t i = 0; i < files.size(); ++i) {
        // Each thread starts one fixture further on, so at any one moment the threads tend to be
        // at different files, while each still draws all of them.
        const std::string& file = files[(i + size_t(t)) % files.size()];
        try {
          engine::Document* doc = engine::OpenDocument(file);
          engine::Page* page = engine::LoadPage(doc, 0);
          auto sink = std::make_shared<RecordingSink>(t % 2 ? Live() : Flat());
          engine::DrawPageToSink(page, sink);
          if (sink->depth != 0) ++failures;
          engine::DropPage(page);
          engine::CloseDocument(doc);
        } catch (...) {
          // An exception leaving a thread's function would end the whole program, so it is counted
          // here.
          ++failures;
        }
      }
      engine::EndThread();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// Inline resources whose dictionaries point at objects of their own file, on
// four threads each with its own documents: a cached item found by comparing
// such keys would read the other thread's document while it changes.
TEST_F(VectorDeviceTest, InlineResourcesOnFourThreads) {
  std::string widths = "[";
  for (int w = 32; w <= 126; ++w) widths += "500 ";
  widths += "]";
  std::vector<std::string> files;
  for (int t = 0; t < 4; ++t) {
    // Eight shadings, each with its own function object, and a font whose
    // widths are an object of their own.
    std::string content = "BT /F1 12 Tf 20 20 Td (inline) Tj ET";
    std::string shadings;
    // The widths come first and so are object 5, and function i becomes object 6 + i. The font and
    // the shadings refer to these numbers.
    std::vector<std::string> objects = {widths};
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      // Each shading is drawn through a clip of its own, from 20 points high for the first to 160
      // for the last.
      content += " q 0 0 200 " + std::to_string(20 + 20 * i) + " re W n /Sh" + n + " sh Q";
      shadings += "/Sh" + n + " << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 " + n +
                  "] /Function " + std::to_string(6 + i) + " 0 R >> ";
      // The start colour depends on the thread's number. The four files so use the same object
      // numbers for different functions, and keys that look alike do not mean the same thing.
      objects.push_back("<< /FunctionType 2 /Domain [0 1] /C0 [" + std::to_string(t / 4.0) + " " +
                        std::to_string(i / 8.0) + " 0] /C1 [0 0 1] /N 1 >>");
    }
    PageSpec spec{content,
                  "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                  "/FirstChar 32 /LastChar 126 /Widths 5 0 R >> >> /Shading << " +
                      shadings + ">> >>",
                  objects};
    files.push_back(m_dir.File("inline" + std::to_string(t) + ".pdf"));
    WriteFile(files.back(), OnePagePdf(spec));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Lives as long as the thread's function, so the engine is ended after the last round or on
      // the early return.
      ThreadStart started;
      if (!started.ok) {
        ++failures;
        return;
      }
      // Opening and closing the document again and again keeps objects being loaded and freed
      // while the other threads look things up, which gives a conflict many chances to show.
      for (int round = 0; round < 60; ++round) {
        try {
          engine::Document* doc = engine::OpenDocument(files[size_t(t)]);
          engine::Page* page = engine::LoadPage(doc, 0);
          auto sink = std::make_shared<RecordingSink>(Flat());
          engine::DrawPageToSink(page, sink);
          if (sink->depth != 0) ++failures;
          engine::DropPage(page);
          engine::CloseDocument(doc);
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vector_test
