/*
 * Checks the made profiles from outside, through lcms2 itself: each is described, written to bytes
 * and reopened, and the gray one is also run through a transform to XYZ to measure its dot gain.
 * Profile handles are held by a unique_ptr that closes them, also when an assertion leaves a test
 * early.
 */
#include "meetrix/icc/profiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace meetrix::icc {
namespace {

struct Closer {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, Closer>;

std::string Description(cmsHPROFILE profile, cmsInfoType info) {
  // Zeroed first, so a text that cannot be read compares as an empty string.
  char text[256] = {};
  cmsGetProfileInfoASCII(profile, info, "en", "US", text, sizeof text);
  return text;
}

// Each profile survives a write and a read with its colour space and texts.
TEST(IccProfiles, WrittenBytesReadBackWithTheirSpaceAndTexts) {
  const struct {
    const char* name;
    cmsHPROFILE (*make)();
    cmsColorSpaceSignature space;
  } cases[] = {
      {"dot gain 20", &MakeDotGain20Gray, cmsSigGrayData},
      {"rgb 1998", &MakeRgb1998, cmsSigRgbData},
      {"cmyk stand-in", &MakeCmykStandIn, cmsSigCmykData},
  };
  for (const auto& c : cases) {
    Profile made(c.make());
    ASSERT_TRUE(made) << c.name;
    ASSERT_TRUE(Describe(made.get(), c.name, "free")) << c.name;
    const std::vector<std::uint8_t> bytes = ProfileBytes(made.get());
    ASSERT_FALSE(bytes.empty()) << c.name;
    Profile read(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(cmsGetColorSpace(read.get()), c.space) << c.name;
    EXPECT_EQ(Description(read.get(), cmsInfoDescription), c.name);
    EXPECT_EQ(Description(read.get(), cmsInfoCopyright), "free") << c.name;
  }
}

// A 50% tint prints as 70% ink: device 0.5 leaves 30% of the light.
TEST(IccProfiles, DotGainTwentyPrintsAHalfTintAsSeventyPercent) {
  Profile gray(MakeDotGain20Gray());
  Profile xyz(cmsCreateXYZProfile());
  ASSERT_TRUE(gray && xyz);
  cmsHTRANSFORM transform = cmsCreateTransform(gray.get(), TYPE_GRAY_FLT, xyz.get(), TYPE_XYZ_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_NE(transform, nullptr);
  // The first pair fixes the types as float and double; device must stay float because
  // TYPE_GRAY_FLT reads it through a pointer. Device 0 is solid ink and 1 bare paper.
  for (const auto& [device, light] : {std::pair{0.0f, 0.0}, {0.5f, 0.3}, {1.0f, 1.0}}) {
    cmsCIEXYZ out{};
    cmsDoTransform(transform, &device, &out, 1);
    // Device 0.5 falls between two of the curve's 256 entries, so the result is near 0.3 and not
    // exact.
    EXPECT_NEAR(out.Y, light, 0.01) << device;
  }
  cmsDeleteTransform(transform);
}

}  // namespace
}  // namespace meetrix::icc
