// The ink-manager utilities map spot colours to process colours through the
// spot space's tint transform: colours, images and constant paints against
// `mutool draw` rendering the same separation image to CMYK.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/color.h"
#include "meetrix/client/function.h"
#include "meetrix/client/image.h"
#include "meetrix/client/paint.h"
#include "meetrix/client/pipeline.h"
#include "meetrix/client/pos.h"
#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/run_program.h"

namespace {

using namespace KLU_T_MT;

// The tints step by 36, so eight of them run from 0 to 7 * 36 = 252 and still fit in a byte. The
// PDF below spells out the same 8 as its image width and page width, so these change together.
constexpr int kTints = 8;

// The samples of a PAM file as mutool writes it.
std::vector<int> PamSamples(const std::string& path, int* depth) {
  std::ifstream in(path, std::ios::binary);
  std::string word;
  *depth = 0;
  // A file that can't be opened ends this loop at once with depth 0 and no samples, which the
  // caller's checks on depth and size turn into a failure.
  while (in >> word && word != "ENDHDR") {
    if (word == "DEPTH") in >> *depth;
  }
  // Reading words stops in front of the newline after ENDHDR. This takes that byte; otherwise it
  // would count as the first sample and shift every channel by one.
  in.get();
  std::vector<int> samples;
  // The stream is tested after each read, so the end-of-file value is not stored as a sample.
  for (int c = in.get(); in; c = in.get()) samples.push_back(c);
  return samples;
}

// Takes over the error it is given and releases it, so an expected refusal leaves no object behind
// for the baseline check. After the release the pointer is compared with null but not followed.
bool Fails(KLUError error) {
  if (error) KLUErrors().Release(error);
  return error != nullptr;
}

class InkMappingTest : public klu_test::EnginesFilesTest {};

// The inner block ends before the baseline check so that the wrappers declared in it have let go
// of their containers by then.
TEST_F(InkMappingTest, SpotsMapThroughTheirTintTransformAsMutoolDrawsThem) {
  {
    const CVRXColorSpace cmyk(2, false), rgb(1, false);
    const GPInkMgrUtilsProcs& p = *g_GPInkMgrUtilsTable.Get();
    const CGPInkMgrUtils ink(CPOSArray::New(), 0, cmyk, nullptr);
    ASSERT_NE(ink.GetContainer(), nullptr);
    const KLUContainer k = ink.GetContainer();

    // Gold: tint t gives CMYK C0 + t^2 (C1 - C0).
    const float domain[2] = {0, 1};
    const VRXFunctionShape shape{1, 4, domain, nullptr};
    const std::vector<float> c0 = {0, 0, 0, 0}, c1 = {0.1f, 0.7f, 0.9f, 0.05f};
    // An exponent of 2 bends the transform: tint 0.5 gives 0.25 of C1, not half of it. Code that
    // merely scaled the full-tint colour would fail here.
    const float exponent = 2;
    const VRXFunctionShape shape1{1, 1, domain, nullptr};
    const float zero = 0, one = 1, linear = 1;
    using V = VRXFunctionValue;
    const CVRXFunction tint(
        CVRXNewFunction::NewInterpFunction(V(&shape), V(c0.data()), V(c1.data()), V(&exponent), 0),
        true);
    const CVRXColorSpace gold(CVRXNewColorSpace::NewSeparation2ColorSpace(
                                  "Gold", cmyk, tint.GetContainer(), true, false, 1),
                              true);
    ASSERT_NE(gold.GetContainer(), nullptr);

    std::string tints;
    for (int i = 0; i < kTints; ++i) tints += char(i * 36);
    // The image's colour space repeats c0, c1 and the exponent from above, so both sides compute
    // the same transform; a change to one needs the same change in the other. The matrix stretches
    // the image to 8 x 1 points, one point a sample.
    const std::string pdf = Write(
        "gold.pdf",
        meetrix::testing::PdfBytes(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 1] /Resources << /XObject << /Im1 4 "
             "0 R >> >> /Contents 5 0 R >>",
             meetrix::testing::PdfStream(
                 "/Type /XObject /Subtype /Image /Width 8 /Height 1 /BitsPerComponent 8 "
                 "/ColorSpace [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
                 "/C0 [0 0 0 0] /C1 [0.1 0.7 0.9 0.05] /N 2 >>]",
                 tints),
             meetrix::testing::PdfStream("", "q 8 0 0 1 0 0 cm /Im1 Do Q")}));
    const std::string pam = (dir / "gold.pam").string();
    // Spot rendering off: the separation converts through its tint transform.
    const auto drawn = meetrix::testing::RunProgram(
        {"mutool", "draw", "-q", "-O", "0", "-c", "cmyk", "-r", "72", "-o", pam, pdf, "1"});
    // At 72 dpi a point is a pixel, so the 8 x 1 page must come out as 8 pixels of 4 inks, 32
    // samples in all. Ink c of tint i is then at 4 * i + c.
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    int depth = 0;
    const std::vector<int> theirs = PamSamples(pam, &depth);
    ASSERT_EQ(depth, 4);
    ASSERT_EQ(theirs.size(), size_t(4 * kTints));

    // Colours one by one.
    for (int i = 0; i < kTints; ++i) {
      // The cast through uint8_t matters where char is signed: the fifth tint, 144, would
      // otherwise be read as -112.
      const float t = float(uint8_t(tints[size_t(i)])) / 255.f;
      KLUContainer space = nullptr;
      // No ink value is negative, so an output left unwritten shows up as a mismatch.
      float ink_values[4] = {-1, -1, -1, -1};
      ASSERT_EQ(p.MapColorSpaceAndValue(k, gold.GetContainer(), &t, &space, ink_values, 4),
                nullptr);
      // The mapping hands back a reference for the caller, which this wrapper takes over. The next
      // check asks for the very container of the process space, not just one like it.
      const CVRXColorSpace mapped(space, true);
      EXPECT_EQ(mapped.GetContainer(), cmyk.GetContainer());
      for (int c = 0; c < 4; ++c) {
        // Ours are unrounded floats and mutool's are whole bytes, hence a little more than one
        // level of tolerance. For tint 144 the magenta is 0.7 * (144 / 255)^2 * 255, about 56.9.
        EXPECT_NEAR(ink_values[c] * 255, theirs[size_t(4 * i + c)], 1.01) << i << " " << c;
      }
    }
    // The image at once.
    const CVRXImage image(CVRXNewImage::NewAlloc(gold, 0, 0, kTints, 1, 8, 0, nullptr, 0));
    // The wrapper keeps a reference of its own, so the one that came with the new image is given
    // back here. The same is done for the mapped image below.
    KLUContainers().Release(image.GetContainer());
    std::memcpy(image.PeekBaseAddr(), tints.data(), tints.size());
    KLUContainer made = nullptr;
    ASSERT_EQ(p.MapImage(k, image.GetContainer(), &made), nullptr);
    const CVRXImage mapped_image(made);
    KLUContainers().Release(made);
    EXPECT_EQ(mapped_image.GetColorSpace().GetContainer(), cmyk.GetContainer());
    const auto* bytes = static_cast<const uint8_t*>(mapped_image.PeekBaseAddr());
    // Comparing the bytes straight through works because the image has a single row, so no row
    // padding can come between the pixels.
    for (size_t i = 0; i < theirs.size(); ++i) EXPECT_NEAR(bytes[i], theirs[i], 1) << i;

    // A constant paint.
    const float half = 0.5f;
    const CVRXPaint spot(gold, &half);
    ASSERT_EQ(p.MapPaint(k, spot.GetContainer(), &made), nullptr);
    const CVRXPaint process(made, true);
    float values[4] = {};
    int32_t count = 0;
    ASSERT_EQ(process.Procs()->GetConstantValues(made, values, 4, &count), nullptr);
    EXPECT_EQ(count, 4);
    // Half a tint squared is 0.25, so the expected inks are a quarter of C1: 0.025, 0.175, 0.225
    // and 0.0125.
    EXPECT_THAT(values, ::testing::Pointwise(::testing::FloatNear(1e-5f),
                                             std::vector<float>{0.025f, 0.175f, 0.225f, 0.0125f}));

    // A shading from no ink to full Gold: its function gives the process
    // colours mutool gives the same tints.
    const VRXPatternShading ramp{2, {0, 0, 8, 0}, {0, 1}, {1, 1}, nullptr};
    // With C0 = 0, C1 = 1 and exponent 1 the shading's parameter is itself the tint. The mapped
    // function can therefore be fed the same tints and held against the same mutool samples.
    const CVRXFunction identity(
        CVRXNewFunction::NewInterpFunction(V(&shape1), V(&zero), V(&one), V(&linear), 0), true);
    VRXPatternShading gold_ramp = ramp;
    gold_ramp.function = identity.GetContainer();
    const CVRXPaint gold_shading(
        CVRXNewPaint::NewPatternServer(nullptr, 0, 0, 0, gold.GetContainer(), 0, 0,
                                       VRXPaintValue(&gold_ramp)),
        true);
    ASSERT_EQ(p.MapShadingPaint(k, gold_shading.GetContainer(), &made), nullptr);
    const CVRXPaint process_shading(made, true);
    CVRXColorSpace shading_space;
    CVRXFunction shading_function;
    process_shading.GetPatternParameters(nullptr, 0, 0, 0, nullptr, 0, 0, &shading_space, 0,
                                         &shading_function);
    EXPECT_EQ(shading_space.GetContainer(), cmyk.GetContainer());
    for (int i = 0; i < kTints; ++i) {
      const float t = float(uint8_t(tints[size_t(i)])) / 255.f;
      float at[4] = {};
      ASSERT_EQ(shading_function.Procs()->ApplyFunction(shading_function.GetContainer(), &t, at),
                nullptr);
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(at[c] * 255, theirs[size_t(4 * i + c)], 1.01) << i << " " << c;
      }
    }

    // What is not in a spot space comes back as it is.
    const CVRXPaint red(rgb, std::vector<float>{1, 0, 0}.data());
    ASSERT_EQ(p.MapPaint(k, red.GetContainer(), &made), nullptr);
    // The same container comes back, but with a further reference that the caller has to release
    // although nothing was converted.
    EXPECT_EQ(made, red.GetContainer());
    KLUContainers().Release(made);
    const int32_t bounds[4] = {0, 0, 2, 2};
    const CVRXImage plain(bounds, CKLUSharedBuff(16), rgb);
    ASSERT_EQ(p.MapImage(k, plain.GetContainer(), &made), nullptr);
    EXPECT_EQ(made, plain.GetContainer());
    KLUContainers().Release(made);

    // Colorants the utilities can map, by the process space.
    const CGPInkMgrUtils rgb_ink(CPOSArray::New(), 0, rgb, nullptr);
    CVRXColorSpaceList list(CVRXNewColorSpaceList::NewColorSpaceList(2));
    for (const CVRXColorSpace* space : {&cmyk, &gold}) {
      ASSERT_EQ(list.Procs()->AddColorSpace(list.GetContainer(), space->GetContainer()), nullptr);
    }
    const char* const names[] = {"Cyan", "Gold", nullptr};
    const CVRXColorSpace devicen(
        CVRXNewColorSpace::NewDeviceNColorSpace(names, cmyk, nullptr, list, false), true);
    const CVRXColorSpace nchannel(CVRXNewColorSpace::NewNChannelColorSpace(devicen, false), true);
    const CVRXColorSpace tinted(
        CVRXNewColorSpace::NewDeviceNColorSpace(names, cmyk, tint.GetContainer(), false), true);
    // The answer depends on the process space: in CMYK, Cyan is a process ink and Gold has its
    // separation in the list. With RGB as process space the list has nothing for Cyan, so the
    // first DeviceN space is not valid, while one with a tint transform is.
    struct Case {
      const char* name;
      KLUContainer ink;
      const CVRXColorSpace* space;
      int32_t valid;
    } cases[] = {{"cmyk, separations", k, &devicen, 1},
                 {"cmyk, nchannel", k, &nchannel, 1},
                 {"rgb, cyan without its separation", rgb_ink.GetContainer(), &devicen, 0},
                 {"rgb, tint transform", rgb_ink.GetContainer(), &tinted, 1}};
    for (const Case& c : cases) {
      int32_t valid = -1;
      ASSERT_EQ(p.ValidateNChannelColorSpace(c.ink, c.space->GetContainer(), &valid), nullptr)
          << c.name;
      EXPECT_EQ(valid, c.valid) << c.name;
    }
    int32_t valid = 0;
    // A plain separation is refused with an error, which differs from the answer 0 given for a
    // DeviceN space that can't be mapped.
    EXPECT_TRUE(Fails(p.ValidateNChannelColorSpace(k, gold.GetContainer(), &valid)));
    EXPECT_TRUE(Fails(p.MapPaint(k, image.GetContainer(), &made))) << "an image is no paint";
    EXPECT_TRUE(Fails(p.MapImage(cmyk.GetContainer(), image.GetContainer(), &made)))
        << "a space is no ink-manager utilities";
  }
  ExpectBackToBaseline();
}

}  // namespace
