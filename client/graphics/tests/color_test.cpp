// Colour profiles, colour spaces and the conversion options of the graphics
// library through their wrappers, checked against lcms2's transicc.

#include "meetrix/client/color.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/dictionary.h"
#include "meetrix/client/zuo.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/run_program.h"
#include "test_profiles.h"

namespace {

using namespace KLU_T_MT;

// A CMYK printer profile of the plain ink model, through sRGB.
int InkToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  // The grid sampler hands over 16-bit ink amounts, 0 for none and 65535 for full. Cyan, magenta
  // and yellow each take away one light channel and black scales what is left, so full cyan alone
  // gives {0, 1, 1} and full black gives {0, 0, 0} whatever the other inks are.
  const float k = in[3] / 65535.0f;
  float rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (1 - in[i] / 65535.0f) * (1 - k);
  cmsCIELab lab;
  // The cargo is the float RGB to double Lab transform that PlainCmyk makes; it has to stay alive
  // while Grid samples.
  cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  // Zero would stop the sampling early and leave the rest of the grid unfilled.
  return 1;
}

// Answers each Lab colour with no ink, so the table built from it is constant. The calibrated
// conversions in these tests take the CMYK profile as their source; converting into it would give
// blank paper for any colour.
int LabToInk(const cmsUInt16Number[], cmsUInt16Number out[], void*) {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  return 1;
}

// Samples a function into a table with 9 nodes along each input: 9^4 = 6561 nodes for ink to Lab,
// 9^3 = 729 for the way back. The sampler runs inside this call, so the cargo is not needed
// afterwards. The pipeline owns the stages put into it, and the caller frees the pipeline.
cmsPipeline* Grid(int inputs, int outputs, cmsSAMPLER16 sampler, void* cargo) {
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, inputs, outputs, nullptr);
  cmsStageSampleCLut16bit(grid, sampler, cargo, 0);
  // Null curves are identity curves and change no value. They are here because the version 4 table
  // tags store a grid between two sets of curves.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, inputs, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, grid);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, outputs, nullptr));
  return pipeline;
}

std::vector<uint8_t> PlainCmyk() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM to_lab =
      cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  // A finished transform no longer needs the profiles it was made from.
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  // cmsFloat2LabEncoded writes Lab in the version 4 encoding, so the profile has to declare
  // version 4 for its table to be read correctly.
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipeline* a2b = Grid(4, 3, InkToLab, to_lab);
  cmsPipeline* b2a = Grid(3, 4, LabToInk, nullptr);
  cmsWriteTag(profile, cmsSigAToB0Tag, a2b);
  cmsWriteTag(profile, cmsSigBToA0Tag, b2a);
  // cmsWriteTag stored its own copies, so the pipelines can go before the profile is saved. The
  // transform can go too, since both grids are already sampled.
  cmsPipelineFree(a2b);
  cmsPipelineFree(b2a);
  cmsDeleteTransform(to_lab);
  return SavedProfile(profile);
}

class ColorTest : public klu_test::EnginesFilesTest {
 protected:
  // The engine hands out the profile with a reference for the caller. The wrapper is made while
  // that reference still stands, and only then is it given back, so the wrapper alone keeps the
  // profile.
  CVRXColorProfile DotGain() {
    ZUOProfile engine = nullptr;
    EXPECT_EQ(CZUO::ProfileFromCode(&engine), kZUOOk);
    CVRXColorProfile profile(engine);
    EXPECT_EQ(CZUO::UnReferenceProfile(engine), kZUOOk);
    return profile;
  }
};

TEST_F(ColorTest, EveryColourInterfaceIsRegisteredComplete) {
  for (const KLUInterfaceNames* names :
       {&vrx_names::kNewColorProfile, &vrx_names::kColorProfile, &vrx_names::kNewColorSpace,
        &vrx_names::kColorSpace, &vrx_names::kNewColorSpaceList, &vrx_names::kColorSpaceList,
        &vrx_names::kNewColorConvertInfo, &vrx_names::kColorConvertInfo,
        &vrx_names::kNewDictionary}) {
    for (uint32_t i = 0; i < names->count; ++i) {
      // Looking up pair by pair makes a failure name the one procedure that is absent.
      EXPECT_NE(lookup(names->interface_name, names->pairs[i].method, names->pairs[i].procedure),
                nullptr)
          << names->pairs[i].procedure;
    }
  }
  EXPECT_EQ(lookup("VRXColorSpaceInterface", "GetProfile", "VRXColorSpaceGetProfileProc"), nullptr)
      << "GetProfile carries V2";
}

TEST_F(ColorTest, ProfilesFromFilesBuffersAndTheBuiltInGray) {
  const CVRXColorProfile rgb = ProfileFromFile(Write("rgb.icc", Rgb1998Bytes()));
  const CVRXColorProfile cmyk = ProfileFromFile(Write("cmyk.icc", PlainCmyk()));
  const CVRXColorProfile gray = DotGain();
  // The family numbers are those the device spaces are made from: 0 for gray, 1 for RGB, 2 for
  // CMYK.
  struct Case {
    const char* name;
    const CVRXColorProfile* profile;
    int32_t family, components;
  } cases[] = {{"rgb", &rgb, 1, 3}, {"cmyk", &cmyk, 2, 4}, {"gray", &gray, 0, 1}};
  for (const Case& c : cases) {
    ASSERT_NE(c.profile->GetContainer(), nullptr) << c.name;
    EXPECT_EQ(c.profile->GetColorSpaceFamily(), c.family) << c.name;
    EXPECT_EQ(c.profile->GetNumComponents(), c.components) << c.name;
    // The calibrated space keeps the profile alive on its own.
    CVRXColorSpace space(*c.profile, false);
    EXPECT_EQ(space.GetFamily(), c.family) << c.name;
    // The same container, not merely an equal one: the space hands back the very profile it was
    // given.
    EXPECT_EQ(space.GetProfile().GetContainer(), c.profile->GetContainer()) << c.name;
    EXPECT_EQ(space.GetCsList().GetContainer(), nullptr) << c.name;
    EXPECT_FALSE(space.HasNChannelCsList()) << c.name;
  }
  // A null engine handle: the library refuses it, nothing is held.
  EXPECT_THROW(CVRXColorProfile{static_cast<ZUOProfile>(nullptr)}, CKLUError);
}

TEST_F(ColorTest, CalibratedConversionsAgreeWithTransicc) {
  const std::string rgb_file = Write("rgb.icc", Rgb1998Bytes());
  const std::string cmyk_file = Write("cmyk.icc", PlainCmyk());
  const CVRXColorProfile rgb = ProfileFromFile(rgb_file);
  const CVRXColorProfile cmyk = ProfileFromFile(cmyk_file);
  const CVRXColorSpace rgb_space(rgb, false);
  const CVRXColorSpace cmyk_space(cmyk, false);
  struct Case {
    // Inks from 0 to 1: bare paper, a light mix, full cyan and full black.
    std::vector<float> ink;
  } cases[] = {{{0, 0, 0, 0}}, {{0.2f, 0.4f, 0.1f, 0.1f}}, {{1, 0, 0, 0}}, {{0, 0, 0, 1}}};
  for (const Case& c : cases) {
    float ours[3] = {};
    cmyk_space.ConvertOneColor(c.ink.data(), rgb_space, ours);
    std::string input;
    // transicc takes ink in percent, so 0.2 is written as 20.
    for (float v : c.ink) input += std::to_string(v * 100) + " ";
    // -t1 asks for the relative colorimetric intent and -b for black point compensation; the
    // library has to agree with both in force.
    const auto theirs = Transicc({"-t1", "-b", "-i", cmyk_file, "-o", rgb_file}, input);
    // A failed run gives some other number of values, and the loop below would read past them.
    ASSERT_EQ(theirs.size(), 3u) << input;
    // transicc answers RGB in 0 to 255. The allowance of 0.6 of a level is about 0.0024 on our
    // scale of 0 to 1.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ours[i] * 255.0, theirs[i], 0.6) << input << i;
  }
}

TEST_F(ColorTest, BlankInkIsWhite) {
  const CVRXColorProfile cmyk = ProfileFromFile(Write("cmyk.icc", PlainCmyk()));
  const CVRXColorProfile rgb = ProfileFromFile(Write("rgb.icc", Rgb1998Bytes()));
  const CVRXColorSpace device_cmyk(2, false), device_rgb(1, false);
  const CVRXColorSpace cal_cmyk(cmyk, false), cal_rgb(rgb, false);
  const float blank[4] = {0, 0, 0, 0};
  struct Case {
    const char* name;
    const CVRXColorSpace *from, *to;
    // The device formula has to give white exactly; a trip through a profile may be off by one
    // 8-bit level.
    float tolerance;
  } cases[] = {{"device to device", &device_cmyk, &device_rgb, 0},
               {"calibrated to device", &cal_cmyk, &device_rgb, 1 / 255.f},
               {"calibrated to calibrated", &cal_cmyk, &cal_rgb, 1 / 255.f}};
  for (const Case& c : cases) {
    float out[3] = {};
    c.from->ConvertOneColor(blank, *c.to, out);
    for (float v : out) EXPECT_NEAR(v, 1.f, c.tolerance) << c.name;
  }
  // Device formulas the other way round.
  const float red[3] = {1, 0, 0};
  float ink[4] = {};
  device_rgb.ConvertOneColor(red, device_cmyk, ink);
  // Each ink is one less its light: 1 - 1 = 0 cyan, 1 - 0 = 1 magenta and yellow, and no black.
  EXPECT_THAT(ink, ::testing::ElementsAre(0.f, 1.f, 1.f, 0.f));
  const CVRXColorSpace device_gray(0, false);
  float level = 0;
  device_rgb.ConvertOneColor(red, device_gray, &level);
  // Pure red leaves just the red term of the gray formula, whose weight is 0.3.
  EXPECT_NEAR(level, 0.3f, 1e-6);
}

TEST_F(ColorTest, OptionsHoldTheirDefaultProfiles) {
  const std::string rgb_file = Write("rgb.icc", Rgb1998Bytes());
  // Kept to compare identities later; it holds no reference of its own.
  KLUContainer rgb_container = nullptr;
  std::unique_ptr<CVRXDictionary> options;
  {
    const CVRXColorProfile rgb = ProfileFromFile(rgb_file);
    const CVRXColorProfile gray = DotGain();
    const CVRXColorProfile cmyk = ProfileFromFile(Write("cmyk.icc", PlainCmyk()));
    rgb_container = rgb.GetContainer();
    options = std::make_unique<CVRXDictionary>(BuildColorOptions(rgb, gray, cmyk));
  }
  // The wrappers are gone; the dictionary's references keep the profiles.
  const CDQEDictionary read(options->GetContainer(), true);
  const CVRXColorProfile default_rgb = read.GetDefaultProfile(1);
  EXPECT_EQ(default_rgb.GetContainer(), rgb_container) << "family 1 reads the RGB key";
  EXPECT_EQ(default_rgb.GetColorSpaceFamily(), 1);
  EXPECT_EQ(read.GetDefaultProfile(0).GetColorSpaceFamily(), 0);
  EXPECT_EQ(read.GetDefaultProfile(2).GetColorSpaceFamily(), 2);
  EXPECT_EQ(read.GetDefaultProfile(3).GetContainer(), nullptr) << "no Lab default was set";
  // Family 4 has no default-profile key, so reading it gives an empty wrapper instead of an error.
  EXPECT_EQ(read.GetDefaultProfile(4).GetContainer(), nullptr);
  EXPECT_EQ(read.GetDefaultProfile(4).Procs(), nullptr);
  EXPECT_EQ(read.Get(VRX_CCO_keys::Get()[9]), 1u);
  // The profile from the options converts like the one from the file.
  const CVRXColorSpace from_options(default_rgb, false);
  const CVRXColorSpace from_file(ProfileFromFile(rgb_file), false);
  // Lab does not depend on a device, so two different RGB profiles would give different numbers
  // here.
  const CVRXColorSpace lab(3, false);
  const float colour[3] = {0.2f, 0.6f, 0.9f};
  float a[3], b[3];
  from_options.ConvertOneColor(colour, lab, a);
  from_file.ConvertOneColor(colour, lab, b);
  EXPECT_THAT(a, ::testing::Pointwise(::testing::FloatNear(1e-4f), b));

  options->SetDefaultProfile(4, default_rgb);  // writes nothing
  options->SetDefaultProfile(3, default_rgb);
  EXPECT_EQ(read.GetDefaultProfile(3).GetContainer(), rgb_container);
  options.reset();
}

TEST_F(ColorTest, NothingIsLeftAfterTheWrappersAreGone) {
  {
    CVRXDictionary warm_up;  // fills the per-object tables, which stay until the stop
  }
  // Taken after the warm-up, or the tables it fills would look like a leak.
  baseline = klu_test::Counts();
  {
    const CVRXColorProfile rgb = ProfileFromFile(Write("rgb.icc", Rgb1998Bytes()));
    const CVRXColorProfile gray = DotGain();
    // The same profile goes in under two keys, so the dictionary has to let go of it twice.
    CVRXDictionary options = BuildColorOptions(rgb, gray, rgb);
    CVRXDictionary copy = options;
    // Assigning over a copy has to drop its hold on the first dictionary.
    copy = CVRXDictionary();
    CVRXColorSpace space(rgb, false);
    CVRXColorSpace empty;
    CVRXColorSpace empty_copy = empty;
    EXPECT_EQ(empty_copy.GetContainer(), nullptr);
  }
  ExpectBackToBaseline();
}

TEST_F(ColorTest, KeysHoldOneReferenceEach) {
  const VRX_CCO_keys& keys = VRX_CCO_keys::Get();
  for (int i = 0; i < VRX_CCO_keys::kCount; ++i) {
    ASSERT_NE(keys[i].atom, nullptr);
    EXPECT_STREQ(keys[i].text, VRX_CCO_keys::KeyText(i));
  }
  // The loop compares the table with its own key texts and would miss a shift in their order;
  // these two fixed positions catch it.
  EXPECT_STREQ(keys[2].text, "VRXCCODefaultRGBProfile");
  EXPECT_STREQ(keys[27].text, "VRXCCOXClrCMYKProfile");
  const uint64_t atoms = klu_test::Counts().live_atoms;
  ASSERT_TRUE(VRX_CCO_keys::Get().Initialize());  // a second time replaces each atom
  // An atom not released when replaced would raise the count.
  EXPECT_EQ(klu_test::Counts().live_atoms, atoms);
}

}  // namespace
