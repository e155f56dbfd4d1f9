// PDF pages drawn through the PDF engine into a raster port, set up as the
// thumbnails set it up (Scale(W/w, H/(B-T)), Translate(-L, -T), a
// graphix-to-GState port around it), against `mutool draw` of the same page.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/ppm.h"
#include "meetrix/testing/run_program.h"

namespace {

using namespace KLU_T_MT;
using meetrix::testing::MeanAbsoluteDifference;
using meetrix::testing::Picture;
using meetrix::testing::ReadPpm;
namespace engine = meetrix::engine;

// A PDF file from objects 1..n, with a correct cross-reference table.
std::string BuildPdf(const std::vector<std::string>& objects) {
  return meetrix::testing::PdfBytes(objects);
}

std::string Stream(const std::string& dict, const std::string& data) {
  return meetrix::testing::PdfStream(dict, data);
}

// Pages: shapes and text; a crop box away from the origin; a rotated page;
// transparency (a constant alpha, an isolated group form) and an image.
std::string Fixture() {
  const std::string shapes =
      "1 0 0 rg 10 10 80 60 re f 0 0 1 RG 4 w 20 100 m 120 140 180 60 190 140 c S "
      "0 0.5 0 rg BT /F1 24 Tf 30 110 Td (Hello, port) Tj ET "
      "0.2 0.6 0.9 rg 150 20 m 190 20 l 170 70 l h f";
  const std::string cropped =
      "0 0 0 rg 0 0 300 200 re f 1 1 0 rg 60 40 100 60 re f 0 1 1 rg 120 80 m 240 170 l 80 160 l "
      "h f 1 0 1 RG 3 w 50 30 m 250 180 l S";
  const std::string rotated =
      "0.9 0.1 0.1 rg 10 10 100 40 re f 0 0 0 rg BT /F1 18 Tf 20 120 Td (Turned) Tj ET";
  // The inline image is 2 by 2 pixels of 8-bit RGB, 12 bytes written as 24 hex digits and ended by
  // the > sign. GS1 is set again after Q, so the form is blended at half alpha as a whole.
  const std::string transparent =
      "0.9 0.9 0.2 rg 0 0 200 150 re f /GS1 gs 0 0 1 rg 20 20 100 60 re f "
      "q 60 0 0 40 120 90 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID "
      "FF000000FF000000FFFFFF00> EI Q /GS1 gs /Fm1 Do";
  // The two rectangles overlap. Because the form is a group, the overlap shows only the second
  // one, without the first shining through.
  const std::string form = "0 1 0 rg 30 30 100 80 re f 1 0 0 rg 70 50 100 80 re f";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // Shared by all four pages. The references 9 and 10 are positions in the object list below and
  // must follow it if entries move.
  const std::string resources =
      "<< /Font << /F1 9 0 R >> /ExtGState << /GS1 << /ca 0.5 >> >> "
      "/XObject << /Fm1 10 0 R >> >>";
  // An object's number is its place in this list, counted from 1. The two empty dictionaries fill
  // places 7 and 8, so that the font is 9, the form 10 and the page contents 11 to 14.
  return BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources " + resources +
          " /Contents 11 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /CropBox [50 30 250 180] "
      "/Resources " +
          resources + " /Contents 12 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 160 200] /Rotate 90 /Resources " + resources +
          " /Contents 13 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Group << /S /Transparency /CS "
      "/DeviceRGB >> /Resources " +
          resources + " /Contents 14 0 R >>",
      "<< >>",
      "<< >>",
      font,
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Group << /S /Transparency /I "
             "true >>",
             form),
      Stream("", shapes),
      Stream("", cropped),
      Stream("", rotated),
      Stream("", transparent),
  });
}

class PortPdfTest : public klu_test::EnginesTest<> {
 protected:
  void SetUp() override {
    EnginesTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // engine would be started on libraries that are not running.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(engine::StartThread());
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // test opens it. Binary mode keeps line ends as they are, and with them the byte offsets in
    // the cross-reference table.
    std::ofstream(pdf, std::ios::binary) << Fixture();
  }
  void TearDown() override {
    // The engine's thread ends first, while the libraries started by the base class are still up.
    engine::EndThread();
    EnginesTest::TearDown();
  }

  // The page drawn as the thumbnails draw it: the crop box rounded outwards
  // to whole points, W = w x dpi / 72 and H likewise.
  Picture Draw(int index, int dpi) {
    engine::Document* doc = engine::OpenDocument(pdf);
    engine::Page* page = engine::LoadPage(doc, index);
    const engine::Box crop = engine::PageBox(page, "CropBox");
    const int left = int(std::floor(crop.left)), right = int(std::ceil(crop.right));
    const int top = int(std::ceil(crop.top)), bottom = int(std::floor(crop.bottom));
    const int w = right - left, h = top - bottom;
    const int width = w * dpi / 72, height = h * dpi / 72;
    Picture picture;
    {
      CKLUSharedBuff pixels(uint32_t(4 * width * height));
      CVRXColorSpace space(1, false);
      const int32_t bounds[4] = {0, 0, width, height};
      CVRXImage image(bounds, pixels, space);
      CVRXRasterPort port(image);
      // The y factor is negative because bottom - top is. For the cropped page at 72 dpi the scale
      // is (1, -1) and the shift (-50, -180), so the page point (50, 180) lands on (0, 0) and
      // (250, 30) on (200, 150).
      port.Scale(float(double(width) / w), float(double(height) / (bottom - top)));
      port.Translate(float(-left), float(-top));
      CVRXGraphixToGStatePort graphix(port);
      EXPECT_TRUE(engine::DrawPage(page, graphix.GetContainer(), nullptr, nullptr));
      picture.width = width;
      picture.height = height;
      for (int k = 0; k < width * height; ++k) {
        // The first of a pixel's four bytes is not a colour; the other three are red, green and
        // blue, as in the PPM that mutool writes.
        for (int c = 1; c < 4; ++c) picture.rgb.push_back(pixels.Data()[4 * k + c]);
      }
    }
    engine::DropPage(page);
    engine::CloseDocument(doc);
    return picture;
  }

  Picture Mutool(int index, int dpi, int rotate) {
    const std::string out = (dir / ("mutool" + std::to_string(index) + ".ppm")).string();
    const auto result = meetrix::testing::RunProgram(
        {"mutool", "draw", "-q", "-r", std::to_string(dpi), "-R", std::to_string(rotate), "-o", out,
         pdf, std::to_string(index + 1)});
    EXPECT_EQ(result.status, 0) << result.err;
    return ReadPpm(out);
  }

  // These three members are initialized in the order they are declared, each from the one before,
  // so the order must stay.
  meetrix::testing::TempDir scratch;
  const std::filesystem::path dir = scratch.path();
  const std::string pdf = (dir / "pages.pdf").string();
};

TEST_F(PortPdfTest, PagesMatchMutoolDraw) {
  // Draw leaves out the page's own /Rotate while mutool applies it. Adding 270 to the 90 of the
  // third page makes a full turn, so both pictures come out 160 by 200.
  struct Case {
    const char* name;
    int index, dpi, undo_rotation;
  } cases[] = {
      {"shapes and text", 0, 72, 0},           {"shapes and text, 144 dpi", 0, 144, 0},
      {"crop box offset", 1, 72, 0},           {"rotated page, drawn unrotated", 2, 72, 270},
      {"transparency and an image", 3, 72, 0},
  };
  for (const Case& c : cases) {
    const Picture ours = Draw(c.index, c.dpi);
    const Picture theirs = Mutool(c.index, c.dpi, c.undo_rotation);
    // The sizes are asserted first, because a mean over pictures of different shapes would say
    // nothing.
    ASSERT_EQ(ours.width, theirs.width) << c.name;
    ASSERT_EQ(ours.height, theirs.height) << c.name;
    // Two levels out of 255 on average leave room for different smoothing at edges, but not for a
    // shape that is shifted or missing.
    EXPECT_LE(MeanAbsoluteDifference(ours, theirs), 2.0 / 255) << c.name;
    // Not a blank page passing by luck.
    size_t dark = 0;
    // Counts single colour values, not pixels. A page of 200 by 150 has 90000 of them, so more
    // than 1800 must be dark.
    for (uint8_t v : ours.rgb) dark += v < 128;
    EXPECT_GT(dark, ours.rgb.size() / 50) << c.name;
  }
}

TEST_F(PortPdfTest, PortClipAndGroupApplyToThePage) {
  engine::Document* doc = engine::OpenDocument(pdf);
  engine::Page* page = engine::LoadPage(doc, 0);
  {
    CKLUSharedBuff pixels(4 * 200 * 150);
    const int32_t bounds[4] = {0, 0, 200, 150};
    CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
    CVRXRasterPort port(image);
    // One pixel to the point with y turned over: page height y lands on row 150 - y.
    port.Scale(1, -1);
    port.Translate(0, -150);
    // Only the left half of the page may be drawn.
    port.Rect({0, 0, 100, 150});
    port.Clip();
    // The clip stays in force after the path is emptied; otherwise the rectangle would still be
    // the current path when the page is drawn.
    port.NewPath();
    CVRXGraphixToGStatePort graphix(port);
    EXPECT_TRUE(engine::DrawPage(page, graphix.GetContainer(), nullptr, nullptr));
    // The red rectangle spans x 10..90 and the blue triangle x 150..190.
    const uint8_t* red = pixels.DataAt(4 * (200 * 100 + 50));
    EXPECT_EQ(red[1], 255);
    EXPECT_EQ(red[2], 0);
    // Row 120 is page height 30, well inside the triangle. Had it been drawn, its red value would
    // be about 51 (0.2 of 255) rather than 255.
    const uint8_t* triangle = pixels.DataAt(4 * (200 * 120 + 170));
    EXPECT_EQ(triangle[1], 255);
    EXPECT_EQ(triangle[3], 255);
  }
  // A port that is not ours cannot be drawn into.
  CVRXColorSpace space(1, false);
  // The colour space is a valid container of another class, so the engine has to refuse it for its
  // kind and not for being null.
  EXPECT_THROW(engine::DrawPage(page, space.GetContainer(), nullptr, nullptr), engine::EngineError);
  engine::DropPage(page);
  engine::CloseDocument(doc);
}

}  // namespace
