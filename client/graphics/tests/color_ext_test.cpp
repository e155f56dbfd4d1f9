// Composite colour spaces, colour-space lists and conversion records of the
// graphics library through their wrappers: conversions checked by hand and
// against lcms2's transicc, damaged arguments answered with a status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/color.h"
#include "meetrix/client/zuo.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/run_program.h"
#include "test_profiles.h"

namespace {

using namespace KLU_T_MT;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::HasSubstr;
using ::testing::Pointwise;

// Gray with gamma 2.2 and a D50 white; lcms2 builds it, transicc reads it.
std::vector<uint8_t> GrayBytes() {
  // The profile keeps its own copy of the curve, so the curve can be freed as soon as the profile
  // has been made.
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  return SavedProfile(profile);
}

// A stand-in for the function family: a tint transform container whose
// ApplyFunction makes CMYK (t, t/2, 0, 0) of the first input, or fails.
KLUContainer g_failing_function = nullptr;
KLUError ApplyFake(KLUContainer function, const float* in, float* out) {
  // The container's identity picks the outcome, so a test has to store the failing container in
  // the global before it converts.
  if (function == g_failing_function) {
    return KLUErrors().NewError("function refused", "TEST", 7, 0, nullptr);
  }
  // Writes four floats, so it fits a CMYK alternate and nothing smaller. Further inputs are not
  // read, which is why a second DeviceN tint has no effect.
  out[0] = in[0];
  out[1] = in[0] / 2;
  out[2] = 0;
  out[3] = 0;
  return nullptr;
}

// Gives each test the four device spaces and a baseline of object counts taken once they exist. A
// test that drops everything it made can then compare the counts with that baseline.
class ColorExtTest : public klu_test::EnginesFilesTest {
 protected:
  void SetUp() override {
    EnginesFilesTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so this check keeps the
    // spaces from being built on a half-made fixture.
    if (HasFatalFailure()) return;
    gray = CVRXColorSpace(0, false);
    rgb = CVRXColorSpace(1, false);
    cmyk = CVRXColorSpace(2, false);
    lab = CVRXColorSpace(3, false);
    // Counted after the four spaces are made, so they belong to the baseline and are not reported
    // as leftovers.
    baseline = klu_test::Counts();
  }
  void TearDown() override {
    // The members would otherwise outlive the base TearDown, because they are destroyed with the
    // fixture object. Emptying them here releases their containers while the fixture is still up.
    gray = rgb = cmyk = lab = CVRXColorSpace();
    EnginesFilesTest::TearDown();
  }

  // A container of no class, owned by the returned holder.
  CVRXColorConvertInfo PlainContainer() {
    // The conversion-record wrapper serves purely as a holder here. EXPECT is used because ASSERT
    // cannot return from a function that has a value to return.
    KLUContainer container = nullptr;
    EXPECT_EQ(KLUContainers().NewContainer(&container), nullptr);
    return CVRXColorConvertInfo(container, false);
  }

  CVRXColorSpace gray, rgb, cmyk, lab;
};

// Converts one colour and raises CKLUError when the library refuses. The caller must pass as many
// inputs as the source space has components, since the length is not checked here. The result has
// one value per destination component, alpha included, and starts at -1 so that a component left
// unwritten stands out.
std::vector<float> Convert(const CVRXColorSpace& from, std::vector<float> in,
                           const CVRXColorSpace& to) {
  std::vector<float> out(size_t(to.NumComponents()), -1.f);
  from.ConvertOneColor(in.data(), to, out.data());
  return out;
}

// Whether the procedure answered an error; the error is given back.
bool Fails(KLUError error) {
  // After the release the pointer is compared with null and not followed, so the order of these
  // two lines does no harm.
  if (error) KLUErrors().Release(error);
  return error != nullptr;
}

// The grey part is the smallest ink, min(0.8, 0.5, 0.5) = 0.5. Removal subtracts it from the three
// inks and leaves (0.3, 0, 0); generation writes it to black. The four cases switch each step on
// its own, so a mix-up of the two flags would show.
TEST_F(ColorExtTest, UcrBgFlagsChooseRemovalAndBlack) {
  struct Case {
    bool remove, generate;
    std::vector<float> ink;  // of RGB (0.2, 0.5, 0.5): inks 0.8, 0.5, 0.5, grey 0.5
  } cases[] = {{false, false, {0.8f, 0.5f, 0.5f, 0}},
               {true, false, {0.3f, 0, 0, 0}},
               {false, true, {0.8f, 0.5f, 0.5f, 0.5f}},
               {true, true, {0.3f, 0, 0, 0.5f}}};
  for (const Case& c : cases) {
    const CVRXColorSpace ucrbg(
        CVRXNewColorSpace::NewUcrBgColorSpace(2, nullptr, nullptr, c.remove, c.generate), true);
    ASSERT_NE(ucrbg.GetContainer(), nullptr);
    EXPECT_EQ(ucrbg.GetFamily(), 2);
    EXPECT_THAT(Convert(rgb, {0.2f, 0.5f, 0.5f}, ucrbg), Pointwise(FloatNear(1e-6f), c.ink))
        << c.remove << c.generate;
    // Its ink converts back as device CMYK does.
    EXPECT_THAT(Convert(ucrbg, {0, 0, 0, 0}, rgb), ElementsAre(1.f, 1.f, 1.f));
    // Seeded with a non-null value so that the null check below proves the getter wrote to it.
    KLUContainer ucr = reinterpret_cast<KLUContainer>(1);
    EXPECT_EQ(ucrbg.Procs()->GetUCR(ucrbg.GetContainer(), &ucr), nullptr);
    EXPECT_EQ(ucr, nullptr);
  }
  EXPECT_THROW(CVRXNewColorSpace::NewUcrBgColorSpace(1, nullptr, nullptr, true, true), CKLUError)
      << "UCR/BG makes CMYK only";
}

// Each entry takes four bytes while RGB needs three, so entry 1 starts at byte 4 and the 9 at its
// end is padding. Reading with a stride of three would turn entry 1 into (9, 0, 255).
TEST_F(ColorExtTest, IndexedLooksUpItsBase) {
  const uint8_t palette[] = {255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9};  // 4-byte entries
  const CVRXColorSpace indexed(rgb, palette, 3, 4, 1);
  ASSERT_NE(indexed.GetContainer(), nullptr);
  EXPECT_EQ(indexed.GetFamily(), kVRXFamilyIndexed);
  EXPECT_EQ(indexed.NumComponents(), 1);
  const VRXColorSpaceProcs& p = *indexed.Procs();
  EXPECT_EQ(p.GetBaseFamily(indexed.GetContainer()), 1);
  int32_t entries = 0, comps = 0, encoding = 0;
  const uint8_t* table = nullptr;
  EXPECT_EQ(p.GetIndexedNumEntries(indexed.GetContainer(), &entries), nullptr);
  EXPECT_EQ(p.GetIndexedNumComps(indexed.GetContainer(), &comps), nullptr);
  EXPECT_EQ(p.GetIndexedEncoding(indexed.GetContainer(), &encoding), nullptr);
  EXPECT_EQ(p.GetIndexedTable(indexed.GetContainer(), &table), nullptr);
  EXPECT_EQ(entries, 3);
  EXPECT_EQ(comps, 4);
  EXPECT_EQ(encoding, 1);
  ASSERT_NE(table, palette) << "the table is the space's own copy";
  // All twelve bytes are compared, so the padding has to be kept in the copy as well.
  EXPECT_EQ(std::memcmp(table, palette, sizeof palette), 0);
  KLUContainer base = nullptr;
  EXPECT_EQ(p.GetBaseCs(indexed.GetContainer(), &base), nullptr);
  EXPECT_EQ(base, rgb.GetContainer());
  float range[2] = {};
  EXPECT_EQ(p.GetRange(indexed.GetContainer(), range, 2), nullptr);
  // The range of an index runs from 0 to the number of entries less one, here 3 - 1 = 2.
  EXPECT_THAT(range, ElementsAre(0.f, 2.f));

  // An index outside the palette is clamped: 9 gives the last entry, -3 the first, and NaN counts
  // as 0. The index 1.4 gives entry 1, which both rounding and truncation would do.
  struct Case {
    float index;
    std::vector<float> colour;
  } cases[] = {{0, {1, 0, 0}},
               {1, {0, 1, 0}},
               {2, {0, 0, 1}},
               {1.4f, {0, 1, 0}},
               {9, {0, 0, 1}},
               {-3, {1, 0, 0}},
               {std::numeric_limits<float>::quiet_NaN(), {1, 0, 0}}};
  for (const Case& c : cases) {
    EXPECT_THAT(Convert(indexed, {c.index}, rgb), Pointwise(FloatNear(1e-6f), c.colour)) << c.index;
  }
  // Entries of a Lab base are read in Lab's units.
  const uint8_t lab_entry[] = {255, 128, 128};
  // Byte 255 stands for L 100 and byte 128 for 0 on the a and b axes, so the entry is white.
  // Scaled to 0..1 like an RGB entry it would have L 1, close to black.
  const CVRXColorSpace over_lab(lab, lab_entry, 1, 3, 0);
  EXPECT_THAT(Convert(over_lab, {0}, rgb),
              Pointwise(FloatNear(2e-3f), std::vector<float>{1, 1, 1}));
}

TEST_F(ColorExtTest, IndexedOverACalibratedBaseAgreesWithTransicc) {
  const std::string gray_file = Write("gray.icc", GrayBytes());
  const std::string rgb_file = Write("rgb.icc", Rgb1998Bytes());
  const CVRXColorSpace cal_gray(ProfileFromFile(gray_file), false);
  const CVRXColorSpace cal_rgb(ProfileFromFile(rgb_file), false);
  const uint8_t levels[] = {0, 51, 128, 204, 255};
  // Five entries of one byte each, because the gray base has a single component. Each index should
  // convert like its gray level does directly.
  const CVRXColorSpace indexed(cal_gray, levels, 5, 1, 0);
  for (int i = 0; i < 5; ++i) {
    const auto ours = Convert(indexed, {float(i)}, cal_rgb);
    const auto theirs =
        Transicc({"-t1", "-b", "-i", gray_file, "-o", rgb_file}, std::to_string(levels[i]));
    // Stops here if transicc printed something else, since the loop below indexes three values.
    ASSERT_EQ(theirs.size(), 3u);
    // Library colours run from 0 to 1 and transicc's from 0 to 255, so ours are scaled first. The
    // tolerance is 0.6 of one such step.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ours[size_t(c)] * 255.0, theirs[size_t(c)], 0.6) << i;
  }
}

// A tint moves each alternate component from no ink to the full ink. Tint 0.5 of (0, 1, 1, 0) is
// (0, 0.5, 0.5, 0), which is RGB (1, 0.5, 0.5).
TEST_F(ColorExtTest, SeparationsTintTheirAlternate) {
  const float red_ink[4] = {0, 1, 1, 0};
  const CVRXColorSpace red(
      CVRXNewColorSpace::NewSeparationColorSpace("Red", cmyk, red_ink, true, false, 0.7f), true);
  ASSERT_NE(red.GetContainer(), nullptr);
  EXPECT_EQ(red.GetFamily(), kVRXFamilySeparation);
  EXPECT_THAT(Convert(red, {0.5f}, rgb),
              Pointwise(FloatNear(1e-6f), std::vector<float>{1, .5f, .5f}));
  EXPECT_THAT(Convert(red, {0.5f}, cmyk),
              Pointwise(FloatNear(1e-6f), std::vector<float>{0, .5f, .5f, 0}));
  // A tint above 1 is clamped: 2 gives the full ink, plain red.
  EXPECT_THAT(Convert(red, {2.f}, rgb), Pointwise(FloatNear(1e-6f), std::vector<float>{1, 0, 0}));

  const VRXColorSpaceProcs& p = *red.Procs();
  float alt[4] = {}, solidity = 0;
  const char* name = nullptr;
  EXPECT_EQ(p.GetAltColors(red.GetContainer(), alt, 4), nullptr);
  EXPECT_THAT(alt, ElementsAre(0.f, 1.f, 1.f, 0.f));
  // The alternate has four components, so room for three is refused instead of filled in part.
  EXPECT_TRUE(Fails(p.GetAltColors(red.GetContainer(), alt, 3))) << "buffer too small";
  EXPECT_EQ(p.GetInkSolidity(red.GetContainer(), &solidity), nullptr);
  EXPECT_FLOAT_EQ(solidity, 0.7f);
  EXPECT_EQ(p.GetSeparationIsSpotColor(red.GetContainer()), 1);
  EXPECT_EQ(p.GetDeviceNColorant(red.GetContainer(), 0, &name), nullptr);
  EXPECT_STREQ(name, "Red");
  EXPECT_EQ(p.GetBaseFamily(red.GetContainer()), 2);
  EXPECT_EQ(p.NumSpotComponents(red.GetContainer()), 1);

  // An additive or Lab alternate: no tint is its white.
  const float green[3] = {0, 1, 0};
  // For an additive alternate the tint runs from white down to the full colour, 1 + t * (full -
  // 1). Tint 0.25 of green gives (0.75, 1, 0.75); scaling from 0 as for ink would give a dark
  // green.
  const CVRXColorSpace over_rgb(
      CVRXNewColorSpace::NewSeparationColorSpace("Green", rgb, green, true, false, 1), true);
  EXPECT_THAT(Convert(over_rgb, {0.25f}, rgb),
              Pointwise(FloatNear(1e-6f), std::vector<float>{.75f, 1, .75f}));
  // White in Lab is (100, 0, 0), so half a tint gives L = 100 + 0.5 * (20 - 100) = 60, with a and
  // b at half of 10 and -30.
  const float dark[3] = {20, 10, -30};
  const CVRXColorSpace over_lab(
      CVRXNewColorSpace::NewSeparationColorSpace("Navy", lab, dark, true, false, 1), true);
  EXPECT_THAT(Convert(over_lab, {0.5f}, lab),
              Pointwise(FloatNear(0.05f), std::vector<float>{60, 5, -15}));
  // "None" never marks.
  const CVRXColorSpace none(
      CVRXNewColorSpace::NewSeparationColorSpace("None", cmyk, red_ink, false, false, 1), true);
  // Full tint still gives white, although the space was made with a red ink as its full colour.
  EXPECT_THAT(Convert(none, {1}, rgb), ElementsAre(1.f, 1.f, 1.f));
}

TEST_F(ColorExtTest, SeparationOverACalibratedAlternateAgreesWithTransicc) {
  const std::string rgb_file = Write("rgb.icc", Rgb1998Bytes());
  const std::string gray_file = Write("gray.icc", GrayBytes());
  const CVRXColorSpace cal_rgb(ProfileFromFile(rgb_file), false);
  const CVRXColorSpace cal_gray(ProfileFromFile(gray_file), false);
  // The full tint is gray level 0.2 and no tint is level 1, so the expected level is interpolated
  // by hand. Tint 0.3 gives 1 - 0.24 = 0.76, or 193.8 on transicc's scale.
  const float full[1] = {0.2f};
  const CVRXColorSpace ink(
      CVRXNewColorSpace::NewSeparationColorSpace("Grey", cal_gray, full, true, false, 1), true);
  for (float tint : {0.f, 0.3f, 1.f}) {
    const auto ours = Convert(ink, {tint}, cal_rgb);
    const double level = 1 + tint * (0.2 - 1);
    const auto theirs =
        Transicc({"-t1", "-b", "-i", gray_file, "-o", rgb_file}, std::to_string(level * 255));
    ASSERT_EQ(theirs.size(), 3u);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(ours[size_t(c)] * 255.0, theirs[size_t(c)], 0.6) << tint;
  }
}

// Order matters here: the first conversion has to fail because no ApplyFunction is registered yet,
// and the later ones succeed or fail through the fake. Moving the registration up would remove the
// first case.
TEST_F(ColorExtTest, TintTransformsRunThroughTheFunctionProcedure) {
  const CVRXColorConvertInfo function = PlainContainer();
  const CVRXColorConvertInfo failing = PlainContainer();
  // The fake compares against this pointer, so it is set before a conversion can reach the fake.
  g_failing_function = failing.GetContainer();
  const CVRXColorSpace spot(CVRXNewColorSpace::NewSeparation2ColorSpace(
                                "Teal", cmyk, function.GetContainer(), true, false, 1),
                            true);
  const CVRXColorSpace broken(CVRXNewColorSpace::NewSeparation2ColorSpace(
                                  "Teal", cmyk, failing.GetContainer(), true, false, 1),
                              true);
  // A tint transform that is no function of the library: its status.
  auto [message, component] = klu_test::CaughtKLUError([&] { Convert(spot, {1}, cmyk); });
  EXPECT_THAT(message, HasSubstr("not a function"));

  ASSERT_EQ(register_proc("VRXFunctionInterface", "ApplyFunction", "VRXFunctionApplyFunctionProcV2",
                          reinterpret_cast<KLUProcAddr>(&ApplyFake)),
            nullptr);
  // The fake turns tint 0.8 into (0.8, 0.4, 0, 0), and with a CMYK destination that is the result
  // as it stands.
  EXPECT_THAT(Convert(spot, {0.8f}, cmyk),
              Pointwise(FloatNear(1e-6f), std::vector<float>{.8f, .4f, 0, 0}));
  // The fake's error has to come through with its own message and component, not wrapped in one
  // from the colour code.
  std::tie(message, component) = klu_test::CaughtKLUError([&] { Convert(broken, {1}, cmyk); });
  EXPECT_EQ(message, "function refused");
  EXPECT_EQ(component, "TEST");

  KLUContainer tint = nullptr;
  EXPECT_EQ(spot.Procs()->GetTintTransform(spot.GetContainer(), &tint), nullptr);
  EXPECT_EQ(tint, function.GetContainer());
  float alt[4];
  // With a function in place of a full-tint colour there are no alternate colours to give, so the
  // getter answers an error.
  EXPECT_TRUE(Fails(spot.Procs()->GetAltColors(spot.GetContainer(), alt, 4)));

  // DeviceN through its tint transform: the first tint drives it.
  const char* const names[] = {"Teal", "Orange", nullptr};
  // The name list ends with null because no count is passed. Tint 0.5 gives (0.5, 0.25, 0, 0), and
  // the second tint of 1 leaves no trace because the fake ignores it.
  const CVRXColorSpace devicen(
      CVRXNewColorSpace::NewDeviceNColorSpace(names, cmyk, function.GetContainer(), false), true);
  EXPECT_THAT(Convert(devicen, {0.5f, 1}, cmyk),
              Pointwise(FloatNear(1e-6f), std::vector<float>{.5f, .25f, 0, 0}));
}

TEST_F(ColorExtTest, DeviceNMixesProcessAndSpotColorants) {
  const float orange_ink[4] = {0, 0.5f, 1, 0};
  const CVRXColorSpace orange(
      CVRXNewColorSpace::NewSeparationColorSpace("Orange", cmyk, orange_ink, true, false, 1), true);
  CVRXColorSpaceList colorants(CVRXNewColorSpaceList::NewColorSpaceList(3));
  const VRXColorSpaceListProcs& lp = *colorants.Procs();
  // The list follows the order of the names: the two process inks are given by the CMYK space
  // itself and the spot by its separation. The as_const calls give all three pointers one type,
  // which the braced list needs.
  for (const CVRXColorSpace* space : {&std::as_const(cmyk), &std::as_const(cmyk), &orange}) {
    ASSERT_EQ(lp.AddColorSpace(colorants.GetContainer(), space->GetContainer()), nullptr);
  }
  const char* const names[] = {"Cyan", "Black", "Orange", nullptr};
  // Process inks combine by multiplying what they leave: red is (1 - 0.5) * (1 - 0.2) = 0.4 in the
  // conversion below, where adding the inks would give 0.3. The spot then scales each RGB
  // component in turn, so green is 0.8 * 0.75 = 0.6.
  const CVRXColorSpace devicen(
      CVRXNewColorSpace::NewDeviceNColorSpace(names, cmyk, nullptr, colorants, false), true);
  ASSERT_NE(devicen.GetContainer(), nullptr);
  EXPECT_EQ(devicen.GetFamily(), kVRXFamilyDeviceN);
  EXPECT_EQ(devicen.NumComponents(), 3);
  // Cyan 0.5 and black 0.2 give RGB (0.4, 0.8, 0.8); orange at 0.5 (ink
  // 0, 0.25, 0.5) multiplies by (1, 0.75, 0.5).
  EXPECT_THAT(Convert(devicen, {0.5f, 0.2f, 0.5f}, rgb),
              Pointwise(FloatNear(1e-6f), std::vector<float>{.4f, .6f, .4f}));
  EXPECT_EQ(devicen.GetCsList().GetContainer(), colorants.GetContainer());
  // The list is reported as the general colorant list but not as an NChannel one; that changes
  // once an NChannel space is made from this DeviceN.
  EXPECT_FALSE(devicen.HasNChannelCsList());
  const VRXColorSpaceProcs& p = *devicen.Procs();
  EXPECT_EQ(p.NumProcessComponents(devicen.GetContainer()), 2);
  EXPECT_EQ(p.NumSpotComponents(devicen.GetContainer()), 1);
  // Cyan and black are two of the four process inks, so the set is not full.
  EXPECT_EQ(p.HasFullSetOfProcessComponents(devicen.GetContainer()), 0);
  EXPECT_EQ(p.WillBehaveAsNChannel(devicen.GetContainer()), 1);

  const CVRXColorSpace nchannel(CVRXNewColorSpace::NewNChannelColorSpace(devicen, false), true);
  EXPECT_EQ(nchannel.GetFamily(), kVRXFamilyNChannel);
  EXPECT_EQ(nchannel.GetNChannelCsList().GetContainer(), colorants.GetContainer());
  EXPECT_TRUE(nchannel.HasNChannelCsList());
  // Compared exactly, without a tolerance: the NChannel space must give the same floats as the
  // DeviceN it was made from.
  EXPECT_EQ(Convert(nchannel, {0.5f, 0.2f, 0.5f}, rgb), Convert(devicen, {0.5f, 0.2f, 0.5f}, rgb));

  // One colorant on its own converts as inside the DeviceN.
  const CVRXColorSpace spot_alone(CVRXNewColorSpace::NewSeparation3ColorSpace(nchannel, 2, true),
                                  true);
  // Index 2 picks Orange, so it must match the DeviceN with its other two tints at 0.
  EXPECT_EQ(Convert(spot_alone, {0.5f}, rgb), Convert(devicen, {0, 0, 0.5f}, rgb));
  const CVRXColorSpace black_alone(CVRXNewColorSpace::NewSeparation3ColorSpace(devicen, 1, false),
                                   true);
  // Index 1 is Black, whose tint has to land in the fourth CMYK component and not in the second.
  EXPECT_THAT(Convert(black_alone, {0.25f}, cmyk), ElementsAre(0.f, 0.f, 0.f, 0.25f));
  // The colorants are numbered from 0, so 3 is one past the last.
  EXPECT_THROW(CVRXNewColorSpace::NewSeparation3ColorSpace(devicen, 3, false), CKLUError);
  EXPECT_TRUE(p.ColorSpaceEqual(devicen.GetContainer(), devicen.GetContainer()));
  // Converting alike is not enough to be equal: the NChannel space gives the same colours as its
  // DeviceN and still compares as different.
  EXPECT_FALSE(p.ColorSpaceEqual(devicen.GetContainer(), nchannel.GetContainer()));

  // Refusals: a spot with no way to its colour, a list of another length,
  // an alternate that is not a process space, too many colorants.
  const char* const lonely[] = {"Cyan", "Gold", nullptr};
  const char* const two[] = {"Cyan", "Orange", nullptr};
  // Built as a vector because of its length; the null pushed afterwards ends the list just as in
  // the arrays around it.
  std::vector<const char*> many(33, "Cyan");
  many.push_back(nullptr);
  const char* const empty_name[] = {"", nullptr};
  const char* const none[] = {nullptr};
  struct Case {
    const char* why;
    const char* const* names;
    const CVRXColorSpace* alternate;
    bool with_list;
  } refused[] = {{"spot without a way", lonely, &cmyk, false},
                 {"list of another length", two, &cmyk, true},
                 {"separation as alternate", names, &orange, true},
                 {"33 colorants", many.data(), &cmyk, false},
                 {"empty name", empty_name, &cmyk, false},
                 {"no colorants", none, &cmyk, false}};
  // The two overloads differ in whether a colorant list is passed. Gold fails without one, having
  // neither a list nor a function to give its colour, while two names fail against the list of
  // three.
  for (const Case& c : refused) {
    EXPECT_THROW(c.with_list ? CVRXNewColorSpace::NewDeviceNColorSpace(c.names, *c.alternate,
                                                                       nullptr, colorants, false)
                             : CVRXNewColorSpace::NewDeviceNColorSpace(c.names, *c.alternate,
                                                                       nullptr, false),
                 CKLUError)
        << c.why;
  }
}

TEST_F(ColorExtTest, ListsHoldSpacesButNeverThemselves) {
  // A capacity of 0 is accepted and does not limit the list, as the add below succeeds.
  CVRXColorSpaceList list(CVRXNewColorSpaceList::NewColorSpaceList(0));
  ASSERT_NE(list.GetContainer(), nullptr);
  const VRXColorSpaceListProcs& p = *list.Procs();
  EXPECT_EQ(p.GetNumColorSpaces(list.GetContainer()), 0);
  const float ink[4] = {0, 0, 1, 0};
  const CVRXColorSpace yellowish(
      CVRXNewColorSpace::NewSeparationColorSpace("Lemon", cmyk, ink, true, false, 1), true);
  ASSERT_EQ(p.AddColorSpace(list.GetContainer(), yellowish.GetContainer()), nullptr);
  KLUContainer nth = nullptr;
  EXPECT_EQ(p.GetNthColorSpace(list.GetContainer(), 0, &nth), nullptr);
  EXPECT_EQ(nth, yellowish.GetContainer());
  EXPECT_TRUE(Fails(p.GetNthColorSpace(list.GetContainer(), 1, &nth)));
  // The output held the first space from the earlier call, so null here shows that a failed call
  // clears it.
  EXPECT_EQ(nth, nullptr);
  EXPECT_TRUE(Fails(p.GetNthColorSpace(list.GetContainer(), -1, &nth)));
  EXPECT_TRUE(Fails(p.AddColorSpace(list.GetContainer(), list.GetContainer())))
      << "a list is no colour space";

  const char* const names[] = {"Lemon", nullptr};
  // The DeviceN space now holds the list, and the NChannel space reaches it through the DeviceN.
  // Adding either to the list would close a ring of references that never drops to zero, so both
  // have to be refused.
  const CVRXColorSpace devicen(
      CVRXNewColorSpace::NewDeviceNColorSpace(names, cmyk, nullptr, list, false), true);
  const CVRXColorSpace nchannel(CVRXNewColorSpace::NewNChannelColorSpace(devicen, true), true);
  for (const CVRXColorSpace* space : {&devicen, &nchannel}) {
    EXPECT_TRUE(Fails(p.AddColorSpace(list.GetContainer(), space->GetContainer())))
        << "the list would hold itself";
  }
  // The refused adds must leave the list as it was, with its one space.
  EXPECT_EQ(p.GetNumColorSpaces(list.GetContainer()), 1);
  EXPECT_EQ(p.GetNumColorSpaces(devicen.GetContainer()), 0) << "not a list";

  // Assignment keeps one reference each way.
  CVRXColorSpaceList other;
  // The second assignment stores a container the wrapper already holds. Releasing the old
  // reference must not end the container that is being assigned.
  other = list;
  other = list.GetContainer();
  EXPECT_EQ(other.GetContainer(), list.GetContainer());
}

// Runs the same two colours through a record for each intent and compares the gray results with
// transicc. Relative intent is matched with black point compensation, absolute without it.
TEST_F(ColorExtTest, ConversionRecordsKeepTheirIntent) {
  const std::string rgb_file = Write("rgb.icc", Rgb1998Bytes());
  const std::string gray_file = Write("gray.icc", GrayBytes());
  const CVRXColorSpace cal_rgb(ProfileFromFile(rgb_file), false);
  const CVRXColorSpace cal_gray(ProfileFromFile(gray_file), false);
  struct Case {
    int32_t intent;
    std::vector<std::string> flags;
  } cases[] = {{kVRXIntentRelative, {"-t1", "-b"}}, {kVRXIntentAbsolute, {"-t3"}}};
  const float colours[] = {0.1f, 0.5f, 0.9f, 0.6f, 0.6f, 0.6f};
  for (const Case& c : cases) {
    const CVRXColorConvertInfo info(
        CVRXNewColorConvertInfo::NewColorConvertInfo(cal_rgb.GetContainer(),
                                                     cal_gray.GetContainer(), nullptr, c.intent),
        true);
    ASSERT_NE(info.GetContainer(), nullptr);
    const auto& p = *g_VRXColorConvertInfoTable.Get();
    // The destination is gray, so two colours of three floats each give two floats in all.
    float levels[2] = {};
    ASSERT_EQ(p.ConvertColors(info.GetContainer(), colours, 2, levels), nullptr);
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> args = c.flags;
      args.insert(args.end(), {"-i", rgb_file, "-o", gray_file});
      std::string input;
      // transicc reads components on a scale of 0 to 255, separated by spaces.
      for (int k = 0; k < 3; ++k) input += std::to_string(colours[3 * i + k] * 255) + " ";
      const auto theirs = Transicc(args, input);
      ASSERT_EQ(theirs.size(), 1u);
      EXPECT_NEAR(levels[i] * 255, theirs[0], 0.6) << c.intent << " " << i;
    }
    // The options pointer starts non-null, so finding null afterwards proves that the getter
    // reports the missing options. The intent starts at -1 for the same reason.
    KLUContainer source = nullptr, destination = nullptr, options = info.GetContainer();
    int32_t intent = -1;
    EXPECT_EQ(p.GetSrcColorSpace(info.GetContainer(), &source), nullptr);
    EXPECT_EQ(p.GetDstColorSpace(info.GetContainer(), &destination), nullptr);
    EXPECT_EQ(p.GetConvertData(info.GetContainer(), &options, &intent), nullptr);
    EXPECT_EQ(source, cal_rgb.GetContainer());
    EXPECT_EQ(destination, cal_gray.GetContainer());
    EXPECT_EQ(options, nullptr);
    EXPECT_EQ(intent, c.intent);
  }
  // The ICC rendering intents are numbered 0 to 3, so 4 is the first invalid one.
  EXPECT_THROW(CVRXNewColorConvertInfo::NewColorConvertInfo(rgb.GetContainer(), gray.GetContainer(),
                                                            nullptr, 4),
               CKLUError);
}

TEST_F(ColorExtTest, DamagedArgumentsGiveAStatus) {
  {
    // A profile is a real container of another class. It checks that the procedures look at what a
    // container is, not just at whether it exists.
    const CVRXColorProfile profile = ProfileFromFile(Write("rgb.icc", Rgb1998Bytes()));
    const uint8_t table[] = {0, 0, 0};
    const CVRXColorSpace indexed(rgb, table, 1, 3, 0);
    const float ink[4] = {1, 0, 0, 0};
    const auto& p = *rgb.Procs();
    const KLUContainer not_a_space = profile.GetContainer();
    // The calls are stored as functions so that each one runs inside its own EXPECT_THROW and the
    // table itself can be built without raising. Apart from the damaged argument, the values in a
    // case are ones that work elsewhere.
    struct Case {
      const char* why;
      std::function<void()> call;
    } cases[] = {
        {"indexed over indexed", [&] { CVRXColorSpace(indexed, table, 1, 1, 0); }},
        {"no entries", [&] { CVRXColorSpace(rgb, table, 0, 3, 0); }},
        {"entries smaller than the base", [&] { CVRXColorSpace(rgb, table, 1, 2, 0); }},
        {"no table", [&] { CVRXColorSpace(rgb, nullptr, 1, 3, 0); }},
        {"base that is not a space",
         [&] { CVRXColorSpace(CVRXColorSpace(not_a_space), table, 1, 3, 0); }},
        {"into an indexed space",
         [&] {
           Convert(rgb, {0, 0, 0}, indexed);
         }},
        {"separation without name",
         [&] { CVRXNewColorSpace::NewSeparationColorSpace("", cmyk, ink, true, false, 1); }},
        {"separation without full tint",
         [&] { CVRXNewColorSpace::NewSeparationColorSpace("Red", cmyk, nullptr, true, false, 1); }},
        {"separation with a NaN solidity",
         [&] {
           CVRXNewColorSpace::NewSeparationColorSpace("Red", cmyk, ink, true, false,
                                                      std::numeric_limits<float>::quiet_NaN());
         }},
        {"separation over an indexed space",
         [&] { CVRXNewColorSpace::NewSeparationColorSpace("Red", indexed, ink, true, false, 1); }},
        {"NChannel over a base space",
         [&] { CVRXNewColorSpace::NewNChannelColorSpace(cmyk, false); }},
        {"negative list capacity", [&] { CVRXNewColorSpaceList::NewColorSpaceList(-1); }},
    };
    for (const Case& c : cases) EXPECT_THROW(c.call(), CKLUError) << c.why;

    // Getters of the wrong kind, and of no space at all.
    KLUContainer out = nullptr;
    // One variable of each output type is enough, because the calls below are meant to fail before
    // they write a result.
    int32_t value = 0;
    float f = 0;
    const uint8_t* bytes = nullptr;
    const char* name = nullptr;
    // Covers a space of the wrong kind, a container that is no space, and null. The cast is needed
    // because a bare nullptr would keep the list from having one element type.
    for (KLUContainer space :
         {rgb.GetContainer(), not_a_space, static_cast<KLUContainer>(nullptr)}) {
      EXPECT_TRUE(Fails(p.GetIndexedNumEntries(space, &value)));
      EXPECT_TRUE(Fails(p.GetIndexedTable(space, &bytes)));
      EXPECT_TRUE(Fails(p.GetInkSolidity(space, &f)));
      EXPECT_TRUE(Fails(p.GetTintTransform(space, &out)));
      EXPECT_TRUE(Fails(p.GetUCR(space, &out)));
      EXPECT_TRUE(Fails(p.GetDeviceNColorant(space, 0, &name)));
      // This procedure returns its answer directly and has no way to report an error, so a wrong
      // container counts as no.
      EXPECT_EQ(p.GetSeparationIsSpotColor(space), 0);
    }
    EXPECT_EQ(p.GetBaseFamily(not_a_space), -1);
    // The output is a single float although CMYK needs four, so the null input has to be refused
    // before a value is written.
    EXPECT_TRUE(Fails(p.ConvertColors(rgb.GetContainer(), nullptr, 1, cmyk.GetContainer(), &f)));
    // A range takes a low and a high value per component, six floats for RGB, so room for one is
    // too little.
    EXPECT_TRUE(Fails(p.GetRange(rgb.GetContainer(), &f, 1)));
  }
  // Refusals give back what they took.
  ExpectBackToBaseline();
}

// Builds a chain in which each object holds earlier ones: separation, list, DeviceN, NChannel,
// single colorant, indexed space, conversion record. If one link kept a reference too many, the
// counts after the block would stay above the baseline.
TEST_F(ColorExtTest, NothingIsLeftAfterTheWrappersAreGone) {
  baseline = klu_test::Counts();
  {
    const float ink[4] = {0, 1, 0, 0};
    const CVRXColorSpace spot(
        CVRXNewColorSpace::NewSeparationColorSpace("Pink", cmyk, ink, true, false, 1), true);
    CVRXColorSpaceList list(CVRXNewColorSpaceList::NewColorSpaceList(1));
    ASSERT_EQ(list.Procs()->AddColorSpace(list.GetContainer(), spot.GetContainer()), nullptr);
    const char* const names[] = {"Pink", nullptr};
    const CVRXColorSpace devicen(
        CVRXNewColorSpace::NewDeviceNColorSpace(names, cmyk, nullptr, list, false), true);
    const CVRXColorSpace nchannel(CVRXNewColorSpace::NewNChannelColorSpace(devicen, false), true);
    const CVRXColorSpace alone(CVRXNewColorSpace::NewSeparation3ColorSpace(nchannel, 0, true),
                               true);
    const uint8_t table[] = {10};
    // The base has one component, so an entry is one byte. Byte 10 is a tint of 10/255, about
    // 0.039, and that much magenta lowers green to about 0.961 while red stays at 1.
    const CVRXColorSpace indexed(alone, table, 1, 1, 0);
    // The colour-space list is passed as the options container so that the record holds one more
    // reference to give back.
    const CVRXColorConvertInfo info(
        CVRXNewColorConvertInfo::NewColorConvertInfo(indexed.GetContainer(), rgb.GetContainer(),
                                                     list.GetContainer(), kVRXIntentPerceptual),
        true);
    float out[3];
    ASSERT_EQ(g_VRXColorConvertInfoTable.Get()->ConvertColors(
                  info.GetContainer(), std::array<float, 1>{0}.data(), 1, out),
              nullptr);
    EXPECT_NEAR(out[0], 1.f, 1e-6);
    EXPECT_NEAR(out[1], 1 - 10 / 255.f, 1e-6);
  }
  // This has to stand outside the block, because the wrappers release their containers at its
  // closing brace.
  ExpectBackToBaseline();
}

// Alpha, overprint mode, identity, kept profiles, NChannel definitions and
// colorant channels: what a space tells beyond its colours.
TEST_F(ColorExtTest, SpacesTellTheirAlphaOverprintIdentityAndChannels) {
  baseline = klu_test::Counts();
  {
    const VRXColorSpaceProcs& p = *rgb.Procs();
    KLUContainer made = nullptr;
    // The flag 1 makes a copy with alpha and 0 a copy without. The variable can be reused because
    // each wrapper adopts the container before the next call overwrites it.
    ASSERT_EQ(p.CloneAlpha(rgb.GetContainer(), 1, &made), nullptr);
    const CVRXColorSpace rgba(made, true);
    ASSERT_EQ(p.CloneAlpha(cmyk.GetContainer(), 1, &made), nullptr);
    const CVRXColorSpace cmyka(made, true);
    ASSERT_EQ(p.CloneAlpha(rgba.GetContainer(), 0, &made), nullptr);
    const CVRXColorSpace back(made, true);
    // The full count includes alpha, and the count of colour components leaves it out. Buffers
    // have to be sized by the full count.
    EXPECT_EQ(rgba.NumComponents(), 4);
    EXPECT_EQ(p.NumColorComponents(rgba.GetContainer()), 3);
    EXPECT_EQ(p.HasAlpha(rgba.GetContainer()), 1);
    EXPECT_EQ(p.HasAlpha(back.GetContainer()), 0);
    // Removing the alpha again gives a space equal to the first one, although it is a different
    // object.
    EXPECT_TRUE(p.ColorSpaceEqual(back.GetContainer(), rgb.GetContainer()));
    EXPECT_FALSE(p.ColorSpaceEqual(rgba.GetContainer(), rgb.GetContainer()));
    // Alpha passes between spaces with alpha; a destination with it and a
    // source without gets 1; a destination without drops it.
    EXPECT_THAT(Convert(rgba, {1, 0, 0, 0.25f}, cmyka),
                Pointwise(FloatNear(1e-6f), std::vector<float>{0, 1, 1, 0, 0.25f}));
    EXPECT_THAT(Convert(rgb, {1, 0, 0}, cmyka),
                Pointwise(FloatNear(1e-6f), std::vector<float>{0, 1, 1, 0, 1}));
    // Blue weighs 0.11 in the gray value. The alpha of 0.5 is dropped and not multiplied in, which
    // would give 0.055.
    EXPECT_THAT(Convert(rgba, {0, 0, 1, 0.5f}, gray),
                Pointwise(FloatNear(1e-6f), std::vector<float>{0.11f}));

    EXPECT_NE(p.GetUniqueID(rgb.GetContainer()), 0u);
    // Equal spaces still have different identities, so the ID must not stand in for the equality
    // check.
    EXPECT_NE(p.GetUniqueID(rgb.GetContainer()), p.GetUniqueID(back.GetContainer()));
    EXPECT_EQ(p.GetUniqueID(nullptr), 0u);

    const CVRXColorProfile cmyk_profile(
        CVRXNewColorProfile::NewCMYKProfile(nullptr, nullptr, false, 1), true);
    // Both spaces use the same profile and differ in the last argument alone, which is what the
    // don't-swap column below tells apart.
    const CVRXColorSpace cal_cmyk(cmyk_profile, false);
    const CVRXColorSpace kept_cmyk(cmyk_profile, true);
    const float orange_ink[4] = {0, 0.5f, 1, 0};
    const CVRXColorSpace orange(
        CVRXNewColorSpace::NewSeparationColorSpace("Orange", cmyk, orange_ink, true, false, 1),
        true);
    CVRXColorSpaceList colorants(CVRXNewColorSpaceList::NewColorSpaceList(3));
    for (const CVRXColorSpace* space : {&std::as_const(cmyk), &std::as_const(cmyk), &orange}) {
      ASSERT_EQ(colorants.Procs()->AddColorSpace(colorants.GetContainer(), space->GetContainer()),
                nullptr);
    }
    const char* const names[] = {"Cyan", "Black", "Orange", nullptr};
    const CVRXColorSpace devicen(
        CVRXNewColorSpace::NewDeviceNColorSpace(names, cmyk, nullptr, colorants, false), true);
    const CVRXColorSpace nchannel(CVRXNewColorSpace::NewNChannelColorSpace(devicen, false), true);

    // Overprint mode is 1 for the CMYK spaces, with or without alpha and calibrated or not. The
    // separation and the DeviceN answer 0 even though their alternate is CMYK.
    struct Case {
      const char* name;
      const CVRXColorSpace* space;
      int32_t opm, dont_swap;
    } cases[] = {{"gray", &gray, 0, 0},         {"rgb", &rgb, 0, 0},
                 {"cmyk", &cmyk, 1, 0},         {"cmyk with alpha", &cmyka, 1, 0},
                 {"cal cmyk", &cal_cmyk, 1, 0}, {"kept cal cmyk", &kept_cmyk, 1, 1},
                 {"orange", &orange, 0, 0},     {"devicen", &devicen, 0, 0}};
    for (const Case& c : cases) {
      // Starts at -1, a value no case expects, so a getter that writes nothing cannot pass as 0.
      int32_t opm = -1;
      ASSERT_EQ(p.GetOPM(c.space->GetContainer(), &opm), nullptr) << c.name;
      EXPECT_EQ(opm, c.opm) << c.name;
      EXPECT_EQ(p.GetDontSwapProfile(c.space->GetContainer()), c.dont_swap) << c.name;
    }

    KLUContainer def = nullptr;
    // An NChannel space names the DeviceN it was made from, a DeviceN names itself, and a space of
    // another kind is refused.
    ASSERT_EQ(p.GetNChannelDef(nchannel.GetContainer(), &def), nullptr);
    EXPECT_EQ(def, devicen.GetContainer());
    ASSERT_EQ(p.GetNChannelDef(devicen.GetContainer(), &def), nullptr);
    EXPECT_EQ(def, devicen.GetContainer());
    EXPECT_TRUE(Fails(p.GetNChannelDef(rgb.GetContainer(), &def)));

    // The answer has one place per component of the second space, telling which channel of the
    // first carries it, or -1 for none. CMYK inside the DeviceN gives (0, -1, -1, 1): cyan is
    // channel 0, black is channel 1, and magenta and yellow are absent. The other way round, black
    // is channel 3.
    struct Channels {
      const CVRXColorSpace *space, *sub;
      std::vector<int32_t> expected;
    } channels[] = {{&devicen, &orange, {2}},
                    {&devicen, &cmyk, {0, -1, -1, 1}},
                    {&cmyk, &devicen, {0, 3, -1}},
                    {&nchannel, &devicen, {0, 1, 2}},
                    {&rgb, &gray, {-1}}};
    for (const Channels& c : channels) {
      // Filled with 9, which is no expected channel, so a place left unwritten would show.
      std::vector<int32_t> got(c.expected.size(), 9);
      ASSERT_EQ(p.GetSubSpaceChannels(c.space->GetContainer(), c.sub->GetContainer(), got.data(),
                                      uint32_t(got.size())),
                nullptr);
      EXPECT_EQ(got, c.expected);
    }
    int32_t one = 0;
    EXPECT_TRUE(Fails(p.GetSubSpaceChannels(cmyk.GetContainer(), devicen.GetContainer(), &one, 1)))
        << "three colorants need three places";
  }
  ExpectBackToBaseline();
}

// Colours at their own places under a chosen intent, against transicc.
TEST_F(ColorExtTest, LocatedColoursConvertUnderTheirIntent) {
  const std::string rgb_file = Write("rgb.icc", Rgb1998Bytes());
  const std::string gray_file = Write("gray.icc", GrayBytes());
  const CVRXColorSpace cal_rgb(ProfileFromFile(rgb_file), false);
  const CVRXColorSpace cal_gray(ProfileFromFile(gray_file), false);
  const VRXColorSpaceProcs& p = *rgb.Procs();
  // Two colours five floats apart, each followed by two that are not read.
  const float in[10] = {0.1f, 0.5f, 0.9f, -7, -7, 0.6f, 0.3f, 0.2f, -7, -7};
  struct Case {
    int32_t intent;
    const char* flag;
  } cases[] = {{kVRXIntentPerceptual, "-t0"}, {kVRXIntentAbsolute, "-t3"}};
  for (const Case& c : cases) {
    // The output stride is 2, so results land in places 0 and 2. The -1 in between has to survive,
    // which shows that the procedure writes one float per gray result and leaves the gap.
    float out[4] = {-1, -1, -1, -1};
    ASSERT_EQ(p.ConvertLocColors(cal_rgb.GetContainer(), in, 5, 2, cal_gray.GetContainer(), out, 2,
                                 c.intent),
              nullptr);
    for (int i = 0; i < 2; ++i) {
      std::string input;
      // Steps by the input stride: the second colour starts at float 5. Had the -7 values been
      // read as colour, the result would no longer agree with transicc.
      for (int k = 0; k < 3; ++k) input += std::to_string(in[5 * i + k] * 255) + " ";
      const auto theirs = Transicc({c.flag, "-i", rgb_file, "-o", gray_file}, input);
      ASSERT_EQ(theirs.size(), 1u);
      EXPECT_NEAR(out[2 * i] * 255, theirs[0], 0.6) << c.flag << " " << i;
    }
    EXPECT_EQ(out[1], -1) << "the gap is left alone";
  }
  float out[3];
  // RGB needs three floats per colour, so with a stride of 2 the colours would overlap.
  EXPECT_TRUE(Fails(p.ConvertLocColors(rgb.GetContainer(), in, 2, 1, gray.GetContainer(), out, 1,
                                       kVRXIntentRelative)))
      << "stride below the components";
  // The strides are valid this time, so the refusal can come from the intent alone.
  EXPECT_TRUE(
      Fails(p.ConvertLocColors(rgb.GetContainer(), in, 3, 1, gray.GetContainer(), out, 1, 4)));
}

// The table holds one destination colour per sample, so its size is samples times destination
// components: 3 * 3 for the palette, 5 * 1 for gray and 2 * 3 for the separation.
TEST_F(ColorExtTest, ColourTablesSampleTheRangeOrThePalette) {
  const VRXColorSpaceProcs& p = *rgb.Procs();
  const uint8_t palette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  const CVRXColorSpace indexed(rgb, palette, 3, 3, 0);
  std::vector<float> table(9, -1);
  // With as many samples as entries, each palette colour appears once and in order.
  ASSERT_EQ(p.FillColorTab(indexed.GetContainer(), rgb.GetContainer(), 3, table.data()), nullptr);
  EXPECT_THAT(table, Pointwise(FloatNear(1e-6f), std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  std::vector<float> levels(5, -1);
  // Samples are spread evenly with both ends included: sample i of 5 is i / 4.
  ASSERT_EQ(p.FillColorTab(gray.GetContainer(), gray.GetContainer(), 5, levels.data()), nullptr);
  EXPECT_THAT(levels, Pointwise(FloatNear(1e-6f), std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
  const float red_ink[4] = {0, 1, 1, 0};
  const CVRXColorSpace red(
      CVRXNewColorSpace::NewSeparationColorSpace("Red", cmyk, red_ink, true, false, 1), true);
  std::vector<float> tints(6, -1);
  // Two samples are the two ends of the tint range: tint 0 is white and tint 1 is the full red.
  ASSERT_EQ(p.FillColorTab(red.GetContainer(), rgb.GetContainer(), 2, tints.data()), nullptr);
  EXPECT_THAT(tints, Pointwise(FloatNear(1e-6f), std::vector<float>{1, 1, 1, 1, 0, 0}));
  float one[3];
  // Sampling works along a single component, so a space with three is refused.
  EXPECT_TRUE(Fails(p.FillColorTab(lab.GetContainer(), rgb.GetContainer(), 1, one)))
      << "three components";
  // No samples and 70000 samples are both refused. The buffer has room for one colour, so the
  // large count has to be rejected before anything is written.
  EXPECT_TRUE(Fails(p.FillColorTab(gray.GetContainer(), rgb.GetContainer(), 0, one)));
  EXPECT_TRUE(Fails(p.FillColorTab(gray.GetContainer(), rgb.GetContainer(), 70000, one)));
}

}  // namespace
