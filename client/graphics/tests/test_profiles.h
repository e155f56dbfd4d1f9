#pragma once
// Colour profiles made with lcms2 at test time, so the tests depend on no
// shipped file.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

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
