// Form XObjects and pages drawn through the layer into a raster port, set up
// as the rich-media posters and the thumbnails set theirs up, against
// `mutool draw` of a page that holds only that form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "meetrix/client/bootstrap.h"
#include "meetrix/client/color.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/engines/fontivar.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/ppm.h"
#include "pdf_fixture.h"
#include "pdf_layer.h"

namespace quorvel::pdf {
namespace {

using namespace KLU_T_MT;
using meetrix::testing::MeanAbsoluteDifference;
using meetrix::testing::Picture;
using meetrix::testing::ReadPpm;
using testing::RunTool;
using testing::Stream;
using testing::WritePdf;

// Page 1 holds only the form; page 2 has a rich-media annotation whose
// appearance paints the whole page black.
void WriteFormPdf(const std::filesystem::path& path) {
  const std::string form =
      "1 0 0 rg 0 0 80 60 re f 0 0 1 RG 3 w 10 90 m 140 10 l S "
      // Runs past the /BBox on the right and at the top: clipped.
      "0 0.6 0 rg 100 50 120 120 re f "
      "/GS1 gs 1 0.5 0 rg 40 20 60 60 re f "
      "0 0 0 rg BT /F1 14 Tf 5 70 Td (Form) Tj ET";
  WritePdf(
      path,
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 150] >>",
          "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm1 5 0 R >> >>"
          " /Contents 6 0 R >>",
          "<< /Type /Page /Parent 2 0 R /Annots [7 0 R] /Contents 8 0 R >>",
          Stream("/Type /XObject /Subtype /Form /BBox [0 0 150 100] /Matrix [1 0 0 1 20 30]"
                 " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1"
                 " /BaseFont /Helvetica >> >> /ExtGState << /GS1 << /ca 0.5 >> >> >>",
                 form),
          Stream("", "/Fm1 Do"),
          "<< /Type /Annot /Subtype /RichMedia /Rect [0 0 200 150] /AP << /N 9 0 R >> >>",
          Stream("", ""),
          Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 150]", "0 0 0 rg 0 0 200 150 re f"),
      });
}

class DrawFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_lookup = KLUStartClient(nullptr, nullptr, nullptr);
    ASSERT_NE(m_lookup, nullptr);
    ASSERT_EQ(ZUOStart(m_lookup, 0), 1);
    ASSERT_EQ(VRXStart(m_lookup, 0x41E14, 0, 0), 1);
    ASSERT_NE(FontivarStart(m_lookup, 0x12, 0, nullptr), 0);
    ASSERT_EQ(InitPdfEngine(std::nullopt, m_lookup), 0);
    m_context.Reset(new PdfEngineContext);
    m_file = (m_dir / "form.pdf").string();
    WriteFormPdf(m_file);
  }
  void TearDown() override {
    m_context.Reset(nullptr);
    FontivarStop();
    VRXStop();
    ZUOStop();
    KLUStopClient();
  }

  static VMRKCosObj Get(VMRKCosObj dict, const char* key) {
    return Slot<VMRKCosDictGetStringProc>(kVMRKCos, 85)(dict, key);
  }

  // A 200 x 150 raster port whose matrix maps PDF user space at 72 dpi;
  // `draw` draws into it.
  template <typename Draw>
  static Picture Raster(Draw&& draw) {
    CKLUSharedBuff pixels(4 * 200 * 150);
    {
      const int32_t bounds[4] = {0, 0, 200, 150};
      CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
      CVRXRasterPort port(image);
      port.Scale(1, -1);
      port.Translate(0, -150);
      draw(port);
    }
    Picture picture{200, 150, {}};
    for (int k = 0; k < 200 * 150; ++k) {
      for (int c = 1; c < 4; ++c) picture.rgb.push_back(pixels.Data()[4 * k + c]);
    }
    return picture;
  }

  Picture Mutool(int page_number) {
    const std::string out = (m_dir / "mutool.ppm").string();
    int status = 0;
    RunTool("mutool draw -q -r 72 -o '" + out + "' '" + m_file + "' " +
                std::to_string(page_number) + " 2>&1",
            &status);
    EXPECT_EQ(status, 0);
    return ReadPpm(out);
  }

  KLULookupProc m_lookup = nullptr;
  PdfEngineContextHolder m_context;
  meetrix::testing::TempDir m_scratch;
  const std::filesystem::path m_dir = m_scratch.path();
  std::string m_file;
};

size_t DarkSamples(const Picture& picture) {
  size_t dark = 0;
  for (uint8_t v : picture.rgb) dark += v < 128;
  return dark;
}

TEST_F(DrawFormTest, FormMatchesMutoolDrawOfAPageHoldingIt) {
  bool needs_password = false;
  PdfDocument doc(m_file, nullptr, needs_password);
  VMRKPage page = Slot<VMRKAcquirePageProc>(kVMRKPDModel, 84)(doc.Handle(), 0);
  const VMRKCosObj resources = Slot<VMRKPageCosObjProc>(kVMRKPDModel, 158)(page);
  const VMRKCosObj form = Get(Get(resources, "XObject"), "Fm1");
  const VMRKCosObj form_resources = Get(form, "Resources");
  Slot<VMRKReleasePageProc>(kVMRKPDModel, 138)(page);

  const Picture ours =
      Raster([&](const CVRXPort& port) { DrawFormWithResources(port, form, form_resources); });
  const Picture theirs = Mutool(1);
  ASSERT_EQ(theirs.width, 200);
  ASSERT_EQ(theirs.height, 150);
  EXPECT_LE(MeanAbsoluteDifference(ours, theirs), 2.0 / 255);
  EXPECT_GT(DarkSamples(ours), ours.rgb.size() / 50);
  // The green square is cut at the /BBox: nothing right of x = 170.
  const size_t outside = 3 * (200 * 60 + 185);  // x 185, y 90 in PDF space
  EXPECT_EQ(ours.rgb[outside + 1], 255);

  // Without resources of the caller's, the form's own are used.
  const Picture own =
      Raster([&](const CVRXPort& port) { DrawFormWithResources(port, form, VMRKCosObj{}); });
  EXPECT_LE(MeanAbsoluteDifference(own, theirs), 2.0 / 255);

  // A dictionary is no form; a colour space is no port.
  EXPECT_THROW(Raster([&](const CVRXPort& port) { DrawFormWithResources(port, resources, form); }),
               PdfLibraryError);
  CVRXColorSpace space(1, false);
  EXPECT_ANY_THROW(DrawFormWithResources(CVRXPort(space.GetContainer()), form, form_resources));
}

TEST_F(DrawFormTest, RemovedRichMediaAnnotationIsNotDrawn) {
  bool needs_password = false;
  PdfDocument doc(m_file, nullptr, needs_password);
  auto draw_page = [&] {
    return Raster([&](const CVRXPort& port) {
      CVRXGraphixToGStatePort graphix(port);
      EXPECT_TRUE(
          DrawPageWithTimeLimit(0, doc.Handle(), 1, TKLUContainerHolder(graphix.GetContainer())));
    });
  };
  EXPECT_GT(DarkSamples(draw_page()), 200u * 150 * 3 * 9 / 10);
  VMRKPage page = Slot<VMRKAcquirePageProc>(kVMRKPDModel, 84)(doc.Handle(), 1);
  Slot<VMRKPageRemoveAnnotProc>(kVMRKPDModel, 155)(page, 0);
  Slot<VMRKReleasePageProc>(kVMRKPDModel, 138)(page);
  EXPECT_EQ(DarkSamples(draw_page()), 0u);
}

}  // namespace
}  // namespace quorvel::pdf
