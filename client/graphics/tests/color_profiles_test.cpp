// The graphics library's profile factories: calibrated RGB, gray and Lab,
// the plain ink model, profiles from caller bytes and device links through
// a sequence, each saved profile read back by lcms2's transicc.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/color.h"
#include "meetrix/client/image.h"
#include "meetrix/client/paint.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "test_profiles.h"

namespace {

using namespace KLU_T_MT;

// Builds colour profiles through the library's factories, has transicc convert colours through
// their saved bytes, and compares the results with closed formulas, with a second transicc run or
// with pixels filled by the library's own raster port. Calibration data, profile sequences, stored
// bundles and refused arguments are checked on the library's objects directly. The white and
// calibration constants below go both into the factories and into the expected values, so a change
// to them moves both sides together. Two tests also build their objects in an inner scope, so that
// these are gone before the object counts are compared with the baseline.
constexpr float kD50[3] = {0.9642f, 1.0f, 0.8249f};
// sRGB's primaries adapted to D50: the X, Y, Z of full R, G and B.
constexpr float kSRGBD50[12] = {2.2f,       2.2f,       2.2f,       0.4360747f,
                                0.2225045f, 0.0139322f, 0.3850649f, 0.7168786f,
                                0.0971045f, 0.1430804f, 0.0606169f, 0.7141733f};

// CIE Lab of an XYZ colour under D50, by the textbook formulas.
std::vector<double> LabOf(double x, double y, double z) {
  // The two branches meet at 216/24389: the cube root gives 6/29, about 0.2069, and the line gives
  // (8 + 16) / 116, the same number. Near black the line replaces the cube root's unbounded slope,
  // and zero gives 16/116, which makes L exactly 0.
  auto f = [](double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  };
  // Dividing by the white first makes D50 itself (1, 1, 1), so white comes out as L 100 with a and
  // b 0, and any multiple of the white stays neutral.
  const double fx = f(x / kD50[0]), fy = f(y / kD50[1]), fz = f(z / kD50[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// sRGB's ICC bytes in a shared buffer of the base library.
CKLUSharedBuff SRGBBuffer() {
  const std::vector<uint8_t> bytes = SavedProfile(cmsCreate_sRGBProfile());
  CKLUSharedBuff buffer(static_cast<uint32_t>(bytes.size()));
  // The vector is gone when the function returns, so the buffer needs its own copy of the bytes.
  std::memcpy(buffer.Data(), bytes.data(), bytes.size());
  return buffer;
}

std::string Numbers(const std::vector<double>& values) {
  std::string text;
  for (double v : values) text += std::to_string(v) + " ";
  return text;
}

class ColorProfilesTest : public klu_test::EnginesFilesTest {
 protected:
  // The profile's saved bytes in a file of the test's folder.
  std::string Saved(const CVRXColorProfile& profile, const std::string& name) {
    const void* data = nullptr;
    uint32_t size = 0;
    profile.GetICCProfileData(&data, &size);
    // An ICC header alone takes 128 bytes, so anything not larger holds no tags. The check doesn't
    // stop the test: the file is still written and its path returned.
    EXPECT_GT(size, 128u) << name;
    // The explicit size matters because ICC data contains zero bytes, at which a plain C string
    // would end.
    return Write(name, std::string_view(static_cast<const char*>(data), size));
  }
};

TEST_F(ColorProfilesTest, CalibratedProfilesConvertAsTheirFormulasSay) {
  // One exponent serves as the gray profile's whole calibration and again in the expected values
  // below.
  const float gray_gamma = 1.8f;
  const CVRXColorProfile rgb(CVRXNewColorProfile::NewRGBProfile(kD50, kSRGBD50, false, 1), true);
  const CVRXColorProfile gray(CVRXNewColorProfile::NewGrayProfile(kD50, &gray_gamma, true, 1),
                              true);
  ASSERT_NE(rgb.GetContainer(), nullptr);
  ASSERT_NE(gray.GetContainer(), nullptr);
  // The families are plain numbers throughout these tests: 0 for gray, 1 for RGB, 2 for CMYK and 3
  // for Lab.
  EXPECT_EQ(rgb.GetColorSpaceFamily(), 1);
  EXPECT_EQ(gray.GetColorSpaceFamily(), 0);
  // The last two factory arguments are black-point compensation and intent. The two profiles
  // differ in the first, so a getter with a fixed answer would fail one of these checks.
  EXPECT_TRUE(gray.GetBPC());
  EXPECT_FALSE(rgb.GetBPC());
  EXPECT_EQ(rgb.GetIntent(), 1);
  EXPECT_EQ(rgb.GetSequenceLength(), 1);
  const std::string rgb_file = Saved(rgb, "rgb.icc");
  const std::string gray_file = Saved(gray, "gray.icc");

  struct Case {
    const char* name;
    const std::string* file;
    std::vector<double> device;  // 0..1
  } cases[] = {{"rgb mid", &rgb_file, {0.25, 0.5, 0.75}},
               {"rgb red", &rgb_file, {1, 0, 0}},
               {"rgb white", &rgb_file, {1, 1, 1}},
               {"gray quarter", &gray_file, {0.25}},
               {"gray black", &gray_file, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double xyz[3] = {};
    // The number of device values picks the formula: one value means gray, three mean RGB.
    if (c.device.size() == 1) {
      // Gray scales the white by value to the power gamma: 0.25 to the power 1.8 is about 0.082,
      // so the expected colour is neutral with L near 34.5.
      for (int i = 0; i < 3; ++i) xyz[i] = kD50[i] * std::pow(c.device[0], gray_gamma);
    } else {
      for (int component = 0; component < 3; ++component) {
        // The first three calibration entries are the exponents of R, G and B. The primaries
        // follow as X, Y, Z triples, so component 1 reads entries 6 to 8. Full red has linear
        // values 1, 0, 0, leaving just the first triple and L near 54.3.
        const double linear = std::pow(c.device[size_t(component)], kSRGBD50[component]);
        for (int i = 0; i < 3; ++i) xyz[i] += linear * kSRGBD50[3 + 3 * component + i];
      }
    }
    const std::vector<double> expected = LabOf(xyz[0], xyz[1], xyz[2]);
    std::vector<double> scaled;
    // transicc takes RGB and gray on a scale of 0 to 255, so 0.25 is passed as 63.75.
    for (double v : c.device) scaled.push_back(v * 255);
    // Relative colorimetric, -t1, maps the profile's white to L 100, which is what LabOf gives for
    // D50.
    const auto theirs = Transicc({"-t1", "-i", *c.file, "-o", "*Lab"}, Numbers(scaled));
    // The loop below indexes three values, so a run that printed anything else must end the test
    // here.
    ASSERT_EQ(theirs.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(theirs[size_t(i)], expected[size_t(i)], 0.5) << i;
  }
}

TEST_F(ColorProfilesTest, InkModelAndLabProfilesReadBack) {
  const CVRXColorProfile cmyk(CVRXNewColorProfile::NewCMYKProfile(nullptr, nullptr, false, 1),
                              true);
  const CVRXColorProfile lab(CVRXNewColorProfile::NewLabProfile(nullptr, nullptr, false, 1), true);
  EXPECT_EQ(cmyk.GetColorSpaceFamily(), 2);
  EXPECT_EQ(cmyk.GetNumComponents(), 4);
  EXPECT_EQ(lab.GetColorSpaceFamily(), 3);
  const std::string cmyk_file = Saved(cmyk, "cmyk.icc");
  const std::string lab_file = Saved(lab, "lab.icc");
  // Ink through sRGB by the device formulas.
  for (const std::vector<double>& ink :
       {std::vector<double>{0, 0, 0, 0}, {0.2, 0.4, 0.1, 0.1}, {1, 0, 0, 0}, {0, 0, 0, 1}}) {
    std::vector<double> percent;
    // transicc takes ink as percentages, not on the 0 to 255 scale used for RGB.
    for (double v : ink) percent.push_back(v * 100);
    const auto rgb = Transicc({"-t1", "-i", cmyk_file, "-o", "*sRGB"}, Numbers(percent));
    ASSERT_EQ(rgb.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      // Each of C, M and Y dims one channel and K dims all three. For ink 0.2, 0.4, 0.1, 0.1 the
      // expected red is 0.8 * 0.9 * 255 = 183.6 and the green 0.6 * 0.9 * 255 = 137.7.
      EXPECT_NEAR(rgb[size_t(i)], (1 - ink[size_t(i)]) * (1 - ink[3]) * 255, 2.5)
          << Numbers(ink) << i;
    }
  }
  // Lab to Lab must change nothing, so the input itself is the expected result. The negative b
  // also shows that the sign survives.
  const auto same = Transicc({"-t1", "-i", lab_file, "-o", "*Lab"}, "60 20 -30");
  ASSERT_EQ(same.size(), 3u);
  EXPECT_NEAR(same[0], 60, 0.05);
  EXPECT_NEAR(same[1], 20, 0.05);
  EXPECT_NEAR(same[2], -30, 0.05);
}

TEST_F(ColorProfilesTest, SequencesBecomeDeviceLinks) {
  const CVRXColorProfile rgb(CVRXNewColorProfile::NewRGBProfile(kD50, kSRGBD50, false, 1), true);
  const CVRXColorProfile cmyk(CVRXNewColorProfile::NewCMYKProfile(nullptr, nullptr, false, 1),
                              true);
  const CVRXColorProfile gray(CVRXNewColorProfile::NewGrayProfile(nullptr, nullptr, false, 1),
                              true);
  const CVRXColorProfile link(CVRXNewColorProfile::NewProfileSequence(rgb, cmyk, false), true);
  ASSERT_NE(link.GetContainer(), nullptr);
  EXPECT_EQ(link.GetSequenceLength(), 2);
  // A sequence reports the family of its first profile, RGB here, although its output is CMYK.
  EXPECT_EQ(link.GetColorSpaceFamily(), 1);
  const std::string link_file = Saved(link, "link.icc");
  const std::string rgb_file = Saved(rgb, "rgb.icc");
  const std::string cmyk_file = Saved(cmyk, "cmyk.icc");
  for (const char* input : {"64 128 192", "255 0 0", "10 10 10"}) {
    // With -l the file is the whole transform from input to output, so no output profile is named
    // and four ink percentages come back.
    const auto through_link = Transicc({"-t1", "-l", link_file}, input);
    // The reference chains the two member profiles from their own files under the same intent,
    // without using the library's link.
    const auto direct = Transicc({"-t1", "-i", rgb_file, "-o", cmyk_file}, input);
    ASSERT_EQ(through_link.size(), 4u) << input;
    ASSERT_EQ(direct.size(), 4u) << input;
    // The link samples the chain on a grid: within 2% ink.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(through_link[size_t(i)], direct[size_t(i)], 2.0);
  }
  // A sequence of a sequence lists every profile once; the transform form
  // keeps the intent it was given.
  const CVRXColorProfile longer(CVRXNewColorProfile::NewProfileSequenceTransform(link, gray, 0),
                                true);
  // The link brings its two members and gray adds one. Nesting is flattened; counting the link as
  // one profile would give 2.
  EXPECT_EQ(longer.GetSequenceLength(), 3);
  // The members were made with intent 1, so the 0 can come only from the argument.
  EXPECT_EQ(longer.GetIntent(), 0);
  EXPECT_FALSE(longer.GetBPC());
}

TEST_F(ColorProfilesTest, ProfilesFromCallerBytes) {
  const CKLUSharedBuff bytes = SRGBBuffer();

  // Family -1 accepts whatever the data holds, and the profile then reports the family found in
  // it. A specific number must match the data, or the factory refuses it.
  const CVRXColorProfile any(CVRXNewColorProfile::NewICCProfileFromData(-1, bytes, false, 0), true);
  EXPECT_EQ(any.GetColorSpaceFamily(), 1);
  const CVRXColorProfile rgb(CVRXNewColorProfile::NewICCProfileFromData(1, bytes, true, 3), true);
  EXPECT_EQ(rgb.GetIntent(), 3);
  // The library keeps a copy: the caller's buffer may change afterwards.
  const std::string file = Saved(rgb, "from_data.icc");
  std::memset(bytes.Data(), 0, 128);
  const auto lab = Transicc({"-t1", "-i", file, "-o", "*Lab"}, "255 255 255");
  ASSERT_EQ(lab.size(), 3u);
  // Full RGB is the profile's white, which the relative intent puts at L 100.
  EXPECT_NEAR(lab[0], 100, 0.1);
}

// A port converts constant paints with the intent set on it, as lcms2's
// transicc does with that intent (and black-point compensation, which the
// library's conversions ask for below the absolute intent); the colour in
// force follows a later change.
TEST_F(ColorProfilesTest, ARenderIntentSetOnAPortChoosesTheConversion) {
  const std::vector<uint8_t> bytes = TwoIntentProfile();
  const std::string file = Write("two_intents.icc", bytes);
  {
    CKLUSharedBuff data(static_cast<uint32_t>(bytes.size()));
    std::memcpy(data.Data(), bytes.data(), bytes.size());
    const CVRXColorProfile profile(CVRXNewColorProfile::NewICCProfileFromData(1, data, false, 1),
                                   true);
    const CVRXColorSpace space(profile, false);
    // The same colour goes to transicc below as "204 76.5 25.5", these values times 255.
    const float values[3] = {0.8f, 0.3f, 0.1f};
    const CVRXPaint paint(space, values);
    // The colour a 2 x 2 port fills with, the intent set before or after
    // the paint.
    const auto filled = [&](int32_t intent, bool intent_first) {
      // Four bytes for each of the 2 x 2 pixels.
      CKLUSharedBuff pixels(16);
      {
        const int32_t bounds[4] = {0, 0, 2, 2};
        const CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
        // The port and image live in this inner scope, so both are destroyed before the pixels are
        // read.
        CVRXRasterPort port(image);
        const auto set = [&] {
          // The call goes through the port's procedure table, which reports failure by returning
          // an error instead of throwing; null means success.
          EXPECT_EQ(port.PortProcs()->SetRenderIntent(port.GetContainer(), intent), nullptr);
        };
        if (intent_first) set();
        port.SetColorServer(paint);
        // Setting the intent after the paint checks that the colour already in force is converted
        // again, not kept from the earlier intent.
        if (!intent_first) set();
        port.NewPath();
        port.Rect(VRXRect{0, 0, 2, 2});
        port.Fill();
      }
      // Only the first pixel is read. Its bytes 1 to 3 are compared with transicc's red, green and
      // blue; byte 0 is left out.
      return std::vector<double>{double(pixels.Data()[1]), double(pixels.Data()[2]),
                                 double(pixels.Data()[3])};
    };
    std::vector<std::vector<double>> expected;
    for (int32_t intent = 0; intent < 4; ++intent) {
      // Intents 0 to 2 run with black-point compensation, -b. Intent 3, the absolute one, runs
      // without it, to match what the port asks for.
      const auto theirs = Transicc(
          {"-t" + std::to_string(intent), intent < 3 ? "-b" : "-n", "-i", file, "-o", "*sRGB"},
          "204 76.5 25.5");
      ASSERT_EQ(theirs.size(), 3u) << intent;
      expected.push_back(theirs);
      for (bool first : {true, false}) {
        const auto ours = filled(intent, first);
        for (int c = 0; c < 3; ++c) {
          // The port stores whole bytes while transicc prints fractions, so rounding alone can
          // part them by half a step.
          EXPECT_NEAR(ours[size_t(c)], theirs[size_t(c)], 1.5) << intent << first << c;
        }
      }
    }
    // Without a wide gap between intents 0 and 1, a port that ignored the setting could pass the
    // comparisons above.
    EXPECT_GT(std::fabs(expected[0][0] - expected[1][0]), 50) << "the intents must disagree";
    // Not an intent: relative colorimetric.
    EXPECT_EQ(filled(9, true), filled(1, true));
  }
  ExpectBackToBaseline();
}

TEST_F(ColorProfilesTest, RefusedArgumentsLeaveNothingBehind) {
  const CKLUSharedBuff good = SRGBBuffer();
  CKLUSharedBuff damaged(200);
  // The buffer is longer than an ICC header, but one repeated byte can't form the signature that a
  // header must carry.
  std::memset(damaged.Data(), 0x41, 200);
  const CVRXColorProfile gray(CVRXNewColorProfile::NewGrayProfile(nullptr, nullptr, false, 1),
                              true);
  // Counted after the buffers and the gray profile exist, so these belong to the baseline and only
  // something left by a refused call would change the counts.
  baseline = klu_test::Counts();
  const float black_white[3] = {0, 0, 0};
  // Laid out like kSRGBD50; the negative first exponent is the value out of range.
  const float bad_gamma[12] = {-1, 1, 1, 0.4f, 0.2f, 0.01f, 0.4f, 0.7f, 0.1f, 0.1f, 0.1f, 0.7f};
  // NaN makes every ordered comparison false, so a range check written only as "reject if below
  // the limit" would let it through.
  const float nan_gamma = std::nanf("");
  struct Case {
    const char* name;
    std::function<KLUContainer()> make;
    const char* message;
  } cases[] = {
      {"intent 7", [] { return CVRXNewColorProfile::NewLabProfile(nullptr, nullptr, false, 7); },
       "unknown rendering intent"},
      {"black white",
       [&] { return CVRXNewColorProfile::NewGrayProfile(black_white, nullptr, 0, 1); },
       "the white point is no colour"},
      {"negative gamma",
       [&] { return CVRXNewColorProfile::NewRGBProfile(nullptr, bad_gamma, false, 1); },
       "calibration of an RGB profile out of range"},
      {"nan gamma", [&] { return CVRXNewColorProfile::NewGrayProfile(nullptr, &nan_gamma, 0, 1); },
       "calibration of a gray profile out of range"},
      {"damaged bytes",
       [&] { return CVRXNewColorProfile::NewICCProfileFromData(-1, damaged, false, 1); },
       "damaged colour profile"},
      {"other family",
       [&] { return CVRXNewColorProfile::NewICCProfileFromData(2, good, false, 1); },
       "the colour profile is of another colour family"},
      {"empty buffer",
       [&] { return CVRXNewColorProfile::NewICCProfileFromData(-1, CKLUSharedBuff(), false, 1); },
       "no profile data"},
      {"sequence of nothing",
       [&] { return CVRXNewColorProfile::NewProfileSequence(gray, CVRXColorProfile(), false); },
       "not a colour profile"},
  };
  for (const Case& c : cases) {
    // The factories refuse by throwing, unlike the procedure tables. They are also stricter about
    // intents than the port: 7 is an error here, while the port takes 9 as relative colorimetric.
    const auto [message, component] = klu_test::CaughtKLUError([&] { c.make(); });
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(component, "VRX") << c.name;
  }
  ExpectBackToBaseline();
}

// What a profile tells of itself: its calibration (sRGB's against the
// standard's white and primaries), ranges, members and bundles.
TEST_F(ColorProfilesTest, ProfilesTellTheirCalibrationMembersAndBundles) {
  // Counted before anything is made, so every object of the inner scope must be gone again at the
  // final check.
  baseline = klu_test::Counts();
  {
    const CVRXColorProfile made(CVRXNewColorProfile::NewRGBProfile(kD50, kSRGBD50, false, 1), true);
    const CVRXColorProfile srgb(CVRXNewColorProfile::NewICCProfileFromData(1, SRGBBuffer(), 0, 1),
                                true);
    const float gamma = 1.8f;
    const CVRXColorProfile gray(CVRXNewColorProfile::NewGrayProfile(nullptr, &gamma, false, 1),
                                true);
    const CVRXColorProfile cmyk(CVRXNewColorProfile::NewCMYKProfile(nullptr, nullptr, false, 1),
                                true);
    const CVRXColorProfile lab(CVRXNewColorProfile::NewLabProfile(nullptr, nullptr, false, 1),
                               true);
    // The table comes from one profile, but its procedures take the container to work on, so it
    // serves all the profiles below.
    const VRXColorProfileProcs& p = *made.Procs();

    // sRGB: white D65 and the primaries of IEC 61966-2-1, gamma near 2.2.
    const std::vector<float> kSRGB = {2.2f,    2.2f,    2.2f,    0.4124f, 0.2126f, 0.0193f,
                                      0.3576f, 0.7152f, 0.1192f, 0.1805f, 0.0722f, 0.9505f};
    // The length of the expected calibration decides how many entries are compared: twelve for
    // RGB, one for gray and none for CMYK, where only the white is checked. sRGB gets the wider
    // gamma tolerance because its curve is not a pure power.
    struct Case {
      const char* name;
      const CVRXColorProfile* profile;
      std::vector<float> white, calibration;
      float tolerance, gamma_tolerance;
    } cases[] = {
        {"made",
         &made,
         {kD50[0], kD50[1], kD50[2]},
         {std::begin(kSRGBD50), std::end(kSRGBD50)},
         2e-3f,
         1e-3f},
        {"srgb", &srgb, {0.9505f, 1.0f, 1.089f}, kSRGB, 3e-3f, 0.1f},
        {"gray", &gray, {kD50[0], kD50[1], kD50[2]}, {1.8f}, 2e-3f, 1e-3f},
        {"cmyk", &cmyk, {kD50[0], kD50[1], kD50[2]}, {}, 2e-3f, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      float white[3] = {}, calibration[12] = {};
      ASSERT_EQ(p.GetCalData(c.profile->GetContainer(), white, calibration, 12), nullptr);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(white[i], c.white[size_t(i)], c.tolerance) << i;
      for (size_t i = 0; i < c.calibration.size(); ++i) {
        // Entries 0 to 2 are exponents and the rest are primaries, each kind with its own
        // tolerance. Gray's single entry falls under the first.
        const bool is_gamma = i < 3;
        EXPECT_NEAR(calibration[i], c.calibration[i], is_gamma ? c.gamma_tolerance : c.tolerance)
            << i;
      }
    }
    float few[3] = {};
    EXPECT_EQ(klu_test::CaughtKLUError([&] {
                // An RGB calibration needs twelve floats, so room for three is refused. The
                // returned error is thrown on so that CaughtKLUError can read its message.
                if (KLUError e = p.GetCalData(made.GetContainer(), nullptr, few, 3)) {
                  ThrowKLUError(e);
                }
              }).first,
              "buffer too small");

    float range[6] = {};
    ASSERT_EQ(p.GetZUORange(lab.GetContainer(), range, 6), nullptr);
    // One minimum and maximum pair for each component, in the order L, a, b.
    EXPECT_THAT(range, ::testing::ElementsAre(0.f, 100.f, -128.f, 127.f, -128.f, 127.f));

    // A link's members in order; a single profile is its own only member.
    const CVRXColorProfile link(CVRXNewColorProfile::NewProfileSequence(made, cmyk, false), true);
    const KLUContainer l = link.GetContainer();
    KLUContainer member = nullptr;
    // A null previous member asks for the first one. Each result is passed back in to get the
    // next, and the end of the list is a null member with no error.
    ASSERT_EQ(p.GetNextProfile(l, nullptr, &member), nullptr);
    EXPECT_EQ(member, made.GetContainer());
    ASSERT_EQ(p.GetNextProfile(l, member, &member), nullptr);
    EXPECT_EQ(member, cmyk.GetContainer());
    ASSERT_EQ(p.GetNextProfile(l, member, &member), nullptr);
    EXPECT_EQ(member, nullptr);
    ASSERT_EQ(p.GetLastProfile(l, &member), nullptr);
    EXPECT_EQ(member, cmyk.GetContainer());
    ASSERT_EQ(p.GetNextProfile(gray.GetContainer(), nullptr, &member), nullptr);
    EXPECT_EQ(member, gray.GetContainer());
    ASSERT_EQ(p.GetLastProfile(gray.GetContainer(), &member), nullptr);
    EXPECT_EQ(member, gray.GetContainer());
    // Tells whether a call failed and releases the error it returned, so that expected failures
    // leave no error object behind.
    auto fails = [](KLUError error) {
      if (error) KLUErrors().Release(error);
      return error != nullptr;
    };
    EXPECT_TRUE(fails(p.GetNextProfile(l, gray.GetContainer(), &member))) << "not a member";
    // Four inks need eight floats, two for each, and the array has six.
    EXPECT_TRUE(fails(p.GetZUORange(cmyk.GetContainer(), range, 6))) << "too small for CMYK";
    EXPECT_EQ(p.GetFirstProfileFamily(l), 1);
    EXPECT_EQ(p.GetFirstProfileNumComps(l), 3);
    EXPECT_EQ(p.GetFirstProfileNumComps(cmyk.GetContainer()), 4);
    // A real profile's identifier is not zero, which leaves 0 as the answer for a null container.
    EXPECT_NE(p.GetUniqueID(l), 0u);
    EXPECT_NE(p.GetUniqueID(l), p.GetUniqueID(made.GetContainer()));
    EXPECT_EQ(p.GetUniqueID(nullptr), 0u);

    // A bundle kept with the profile converts as the link it copies.
    ASSERT_EQ(p.AppendTransformBundle(made.GetContainer(), l), nullptr);
    EXPECT_EQ(p.GetNumTransformBundles(made.GetContainer()), 1);
    KLUContainer handed = nullptr;
    ASSERT_EQ(p.GetTransformBundle(made.GetContainer(), 0, &handed), nullptr);
    const CVRXColorProfile bundle(handed, true);
    const std::string link_file = Saved(link, "link.icc");
    const std::string bundle_file = Saved(bundle, "bundle.icc");
    for (const char* input : {"64 128 192", "255 0 0"}) {
      // Equality is exact here, unlike the 2% allowed between link and direct chain, because the
      // bundle must give the link's own results.
      EXPECT_EQ(Transicc({"-t1", "-l", bundle_file}, input),
                Transicc({"-t1", "-l", link_file}, input))
          << input;
    }
    const CVRXColorProfile from_cmyk(CVRXNewColorProfile::NewProfileSequence(cmyk, made, false),
                                     true);
    // Neither fits as a bundle of the RGB profile: the first is a single profile, not a link, and
    // the second is a link that starts from CMYK.
    for (const KLUContainer refused : {cmyk.GetContainer(), from_cmyk.GetContainer()}) {
      EXPECT_TRUE(fails(p.AppendTransformBundle(made.GetContainer(), refused)));
    }
    // The only bundle has index 0, so index 1 is past the end; the refused appends must not have
    // added one.
    EXPECT_TRUE(fails(p.GetTransformBundle(made.GetContainer(), 1, &handed)));
  }
  ExpectBackToBaseline();
}

}  // namespace
