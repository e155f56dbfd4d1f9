// Writes the program's default colour profiles: a gray profile with a 20%
// dot-gain curve, an RGB profile with the 1998 primaries and gamma, and a
// CMYK stand-in built from a plain ink model. Run at build time.

#include <cstdio>
#include <string>

#include "meetrix/icc/profiles.h"

namespace {

bool Save(cmsHPROFILE profile, const char* description, const std::string& path) {
  if (!profile) return false;
  const bool ok = meetrix::icc::Describe(profile, description, "No copyright, use freely") &&
                  cmsSaveProfileToFile(profile, path.c_str());
  cmsCloseProfile(profile);
  return ok;
}

}  // namespace

void ReportError(cmsContext, cmsUInt32Number, const char* text) {
  std::fprintf(stderr, "lcms2: %s\n", text);
}

int main(int argc, char** argv) {
  cmsSetLogErrorHandler(ReportError);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  using namespace meetrix::icc;
  const bool ok = Save(MakeDotGain20Gray(), "Dot Gain 20%", dir + "/ZUO_Profile_DotGain20.icc") &&
                  Save(MakeRgb1998(), "RGB (1998 primaries)", dir + "/OrvexRGB1998.icc") &&
                  Save(MakeCmykStandIn(), "CMYK stand-in", dir + "/USWebCoatedSWOP.icc");
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write the colour profiles to %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
