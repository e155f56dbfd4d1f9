// Writes the program's default colour profiles: a gray profile with a 20%
// dot-gain curve, an RGB profile with the 1998 primaries and gamma, and a
// CMYK stand-in built from a plain ink model. Run at build time.

#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

bool SetDescription(cmsHPROFILE profile, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  if (!mlu) return false;
  const bool ok = cmsMLUsetASCII(mlu, "en", "US", text) &&
                  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu) &&
                  cmsMLUsetASCII(mlu, "en", "US", "No copyright, use freely") &&
                  cmsWriteTag(profile, cmsSigCopyrightTag, mlu);
  cmsMLUfree(mlu);
  return ok;
}

bool Save(cmsHPROFILE profile, const char* description, const std::string& path) {
  if (!profile) return false;
  const bool ok =
      SetDescription(profile, description) && cmsSaveProfileToFile(profile, path.c_str());
  cmsCloseProfile(profile);
  return ok;
}

// Gray: device value 0 is black. A 50% tint prints as 70% ink: coverage c
// grows to c + 0.8 c (1 - c).
cmsHPROFILE DotGain20() {
  constexpr int kPoints = 256;
  float table[kPoints];
  for (int i = 0; i < kPoints; ++i) {
    const double coverage = 1.0 - i / double(kPoints - 1);
    const double printed = coverage + 0.8 * coverage * (1.0 - coverage);
    table[i] = static_cast<float>(1.0 - printed);
  }
  cmsToneCurve* curve = cmsBuildTabulatedToneCurveFloat(nullptr, kPoints, table);
  if (!curve) return nullptr;
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return profile;
}

cmsHPROFILE Rgb1998() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};  // D65
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  if (!gamma) return nullptr;
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return profile;
}

// The CMYK stand-in goes through sRGB: ink to RGB by the plain subtractive
// model, RGB to ink with full grey replacement.
struct CmykContext {
  cmsHTRANSFORM rgbToLab;
  cmsHTRANSFORM labToRgb;
};

int CmykToLab(const cmsFloat32Number in[], cmsFloat32Number out[], void* cargo) {
  auto* context = static_cast<CmykContext*>(cargo);
  const float k = in[3];
  const float rgb[3] = {(1 - in[0]) * (1 - k), (1 - in[1]) * (1 - k), (1 - in[2]) * (1 - k)};
  cmsCIELab lab;
  cmsDoTransform(context->rgbToLab, rgb, &lab, 1);
  // Float Lab stages carry L/100 and (a + 128)/255.
  out[0] = static_cast<float>(lab.L / 100.0);
  out[1] = static_cast<float>((lab.a + 128.0) / 255.0);
  out[2] = static_cast<float>((lab.b + 128.0) / 255.0);
  return 1;
}

int LabToCmyk(const cmsFloat32Number in[], cmsFloat32Number out[], void* cargo) {
  auto* context = static_cast<CmykContext*>(cargo);
  const cmsCIELab lab = {in[0] * 100.0, in[1] * 255.0 - 128.0, in[2] * 255.0 - 128.0};
  float rgb[3];
  cmsDoTransform(context->labToRgb, &lab, rgb, 1);
  for (float& v : rgb) v = std::fmin(1.0f, std::fmax(0.0f, v));
  const float k = 1 - std::fmax(rgb[0], std::fmax(rgb[1], rgb[2]));
  for (int i = 0; i < 3; ++i) out[i] = k >= 1 ? 0 : (1 - rgb[i] - k) / (1 - k);
  out[3] = k;
  return 1;
}

cmsHPROFILE CmykStandIn() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  CmykContext context{
      cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
      cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0)};
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  cmsHPROFILE profile = nullptr;
  if (context.rgbToLab && context.labToRgb) profile = cmsCreateProfilePlaceholder(nullptr);
  bool ok = profile != nullptr;
  if (ok) {
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    ok = cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  }
  cmsPipeline* toLab = ok ? cmsPipelineAlloc(nullptr, 4, 3) : nullptr;
  cmsPipeline* toCmyk = ok ? cmsPipelineAlloc(nullptr, 3, 4) : nullptr;
  if (toLab && toCmyk) {
    cmsStage* forward = cmsStageAllocCLutFloat(nullptr, 9, 4, 3, nullptr);
    cmsStage* backward = cmsStageAllocCLutFloat(nullptr, 17, 3, 4, nullptr);
    ok = forward && backward && cmsStageSampleCLutFloat(forward, CmykToLab, &context, 0) &&
         cmsStageSampleCLutFloat(backward, LabToCmyk, &context, 0) &&
         cmsPipelineInsertStage(toLab, cmsAT_END, forward) &&
         cmsPipelineInsertStage(toCmyk, cmsAT_END, backward) &&
         cmsWriteTag(profile, cmsSigAToB0Tag, toLab) &&
         cmsWriteTag(profile, cmsSigBToA0Tag, toCmyk);
  } else {
    ok = false;
  }
  if (toLab) cmsPipelineFree(toLab);
  if (toCmyk) cmsPipelineFree(toCmyk);
  if (context.rgbToLab) cmsDeleteTransform(context.rgbToLab);
  if (context.labToRgb) cmsDeleteTransform(context.labToRgb);
  if (!ok && profile) {
    cmsCloseProfile(profile);
    profile = nullptr;
  }
  return profile;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = Save(DotGain20(), "Dot Gain 20%", dir + "/ZUO_Profile_DotGain20.icc") &&
                  Save(Rgb1998(), "RGB (1998 primaries)", dir + "/OrvexRGB1998.icc") &&
                  Save(CmykStandIn(), "CMYK stand-in", dir + "/USWebCoatedSWOP.icc");
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write the colour profiles to %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
