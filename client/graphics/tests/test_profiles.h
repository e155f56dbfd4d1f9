#pragma once
// Colour profiles made with lcms2 at test time, so the tests depend on no
// shipped file.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "meetrix/client/color.h"
#include "meetrix/client/zuo.h"
#include "meetrix/testing/run_program.h"

// The profile's ICC bytes; closes the profile.
inline std::vector<uint8_t> SavedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
  std::vector<uint8_t> bytes(size);
  EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
  cmsCloseProfile(profile);
  return bytes;
}

// RGB with the 1998 primaries and gamma.
inline std::vector<uint8_t> Rgb1998Bytes() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return SavedProfile(profile);
}

// An RGB input profile whose intents disagree: its colorimetric table is
// sRGB's, its perceptual one sRGB's with red and blue swapped.
inline std::vector<uint8_t> TwoIntentProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  struct Cargo {
    cmsHTRANSFORM to_lab;
    bool swap;
  };
  Cargo cargo{
      cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
      false};
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* data) {
    const auto* c = static_cast<const Cargo*>(data);
    double rgb[3] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0};
    if (c->swap) std::swap(rgb[0], rgb[2]);
    cmsCIELab value;
    cmsDoTransform(c->to_lab, rgb, &value, 1);
    cmsFloat2LabEncoded(out, &value);
    return cmsInt32Number(TRUE);
  };
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigInputClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, cmsSigLabData);
  for (const auto& [tag, swap] : {std::pair{cmsSigAToB0Tag, true}, {cmsSigAToB1Tag, false}}) {
    cargo.swap = swap;
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    EXPECT_TRUE(cmsStageSampleCLut16bit(grid, sample, &cargo, 0));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, grid);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    EXPECT_TRUE(cmsWriteTag(profile, tag, lut));
    cmsPipelineFree(lut);
  }
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsDeleteTransform(cargo.to_lab);
  return SavedProfile(profile);
}

// A graphics-library profile of an ICC file, loaded as the conversion loads
// its default profiles: the whole file into a buffer, an engine profile made
// of it, and the engine handle released at once. The buffer is wiped first,
// so a profile that kept pointing into it would read zeros.
inline KLU_T_MT::CVRXColorProfile ProfileFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  ZUOProfile engine = nullptr;
  EXPECT_EQ(KLU_T_MT::CZUO::MakeBufferProfile(&engine, bytes.data(), uint32_t(bytes.size())),
            kZUOOk);
  bytes.assign(bytes.size(), 0);
  KLU_T_MT::CVRXColorProfile profile(engine);
  EXPECT_EQ(KLU_T_MT::CZUO::UnReferenceProfile(engine), kZUOOk);
  return profile;
}

// transicc's output for one colour, as numbers.
inline std::vector<double> Transicc(const std::vector<std::string>& args,
                                    const std::string& input) {
  std::vector<std::string> argv = {"transicc", "-n"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto result = meetrix::testing::RunProgram(argv, {}, input + "\n");
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream in(
      result.out.substr(result.out.find_last_of('\n', result.out.size() - 2) + 1));
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}
