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
