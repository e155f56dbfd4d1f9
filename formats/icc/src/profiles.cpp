/*
 * Builds gray, RGB and CMYK profiles in memory with lcms2 and turns them into ICC bytes. Gray and
 * RGB come straight from curves and primaries. For CMYK, two transforms between sRGB and Lab
 * travel in a CmykContext to the sampler callbacks, which GridPipeline runs over each grid node;
 * the filled grids become the profile's two lookup tags. Text tags must be added before the bytes
 * are taken. Helper objects are freed here, and only the profile passes to the caller.
 */
#include "meetrix/icc/profiles.h"

#include <cmath>

namespace meetrix::icc {
namespace {

// cmsWriteTag stores its own copy, so the text object is freed whether or not the write succeeds.
bool WriteText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  if (!mlu) return false;
  const bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
  cmsMLUfree(mlu);
  return ok;
}

// The CMYK stand-in goes through sRGB: ink to RGB by the plain subtractive
// model, RGB to ink with full grey replacement.
struct CmykContext {
  // The samplers pass float[3] for RGB and a cmsCIELab for Lab, so the formats given when the
  // transforms are made must match those buffers.
  cmsHTRANSFORM rgbToLab;
  cmsHTRANSFORM labToRgb;
};

// Called once per grid node. Cyan 0.5 with black 0.5 gives red 0.5 * 0.5 = 0.25 and green and blue
// 0.5. Returning 0 would stop the sampling.
int CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  auto* context = static_cast<CmykContext*>(cargo);
  const float k = in[3] / 65535.0f;
  float rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (1 - in[i] / 65535.0f) * (1 - k);
  cmsCIELab lab;
  cmsDoTransform(context->rgbToLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

// RGB 0.8, 0.4, 0.2 gives black 1 - 0.8 = 0.2, then cyan 0, magenta (0.6 - 0.2) / 0.8 = 0.5 and
// yellow 0.75. The brightest channel sets black, so its own ink is 0.
int LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  auto* context = static_cast<CmykContext*>(cargo);
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  float rgb[3];
  cmsDoTransform(context->labToRgb, &lab, rgb, 1);
  // Lab reaches colours outside sRGB; unclamped, they could give inks outside 0 to 1 that do not
  // fit 16 bits.
  for (float& v : rgb) v = std::fmin(1.0f, std::fmax(0.0f, v));
  const float k = 1 - std::fmax(rgb[0], std::fmax(rgb[1], rgb[2]));
  for (int i = 0; i < 3; ++i) {
    // Pure black has k = 1, which would divide by zero; black ink alone prints it.
    const float ink = k >= 1 ? 0 : (1 - rgb[i] - k) / (1 - k);
    out[i] = static_cast<cmsUInt16Number>(std::lround(ink * 65535.0f));
  }
  out[3] = static_cast<cmsUInt16Number>(std::lround(k * 65535.0f));
  return 1;
}

// A pipeline the profile format can hold: identity curves, the grid, identity
// curves.
cmsPipeline* GridPipeline(int inputs, int outputs, int points, cmsSAMPLER16 sampler, void* cargo) {
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
  if (!pipeline) return nullptr;
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, points, inputs, outputs, nullptr);
  const bool ok = grid && cmsStageSampleCLut16bit(grid, sampler, cargo, 0) &&
                  cmsPipelineInsertStage(pipeline, cmsAT_END,
                                         cmsStageAllocToneCurves(nullptr, inputs, nullptr)) &&
                  cmsPipelineInsertStage(pipeline, cmsAT_END, grid) &&
                  cmsPipelineInsertStage(pipeline, cmsAT_END,
                                         cmsStageAllocToneCurves(nullptr, outputs, nullptr));
  if (!ok) {
    // The pipeline owns the grid once it is inserted as the second stage. With fewer than two
    // stages the grid is still ours, and freeing it in the other case would free it twice.
    if (grid && cmsPipelineStageCount(pipeline) < 2) cmsStageFree(grid);
    cmsPipelineFree(pipeline);
    return nullptr;
  }
  return pipeline;
}

}  // namespace

// Coverage c grows to c + 0.8 c (1 - c).
cmsHPROFILE MakeDotGain20Gray() {
  constexpr int kPoints = 256;
  float table[kPoints];
  for (int i = 0; i < kPoints; ++i) {
    // Device 0 is full ink, so coverage runs against the index. Coverage 0.5 prints as 0.5 + 0.8 *
    // 0.25 = 0.7 and leaves light 0.3; the ends stay at 0 and 1.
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

cmsHPROFILE MakeRgb1998() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};  // D65
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  if (!gamma) return nullptr;
  // One curve serves all three channels, so it is freed once.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return profile;
}

cmsHPROFILE MakeCmykStandIn() {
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
    // Set before the first tag, since cmsWriteTag chooses a tag's stored type by the profile
    // version.
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    ok = cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  }
  // 9 points over four inks make 6561 nodes; 17 over three Lab axes make 4913.
  cmsPipeline* toLab = ok ? GridPipeline(4, 3, 9, CmykToLab, &context) : nullptr;
  cmsPipeline* toCmyk = ok ? GridPipeline(3, 4, 17, LabToCmyk, &context) : nullptr;
  ok = toLab && toCmyk && cmsWriteTag(profile, cmsSigAToB0Tag, toLab) &&
       cmsWriteTag(profile, cmsSigBToA0Tag, toCmyk);
  if (toLab) cmsPipelineFree(toLab);
  if (toCmyk) cmsPipelineFree(toCmyk);
  if (context.rgbToLab) cmsDeleteTransform(context.rgbToLab);
  if (context.labToRgb) cmsDeleteTransform(context.labToRgb);
  // A profile lacking either table is closed and never returned.
  if (!ok && profile) {
    cmsCloseProfile(profile);
    profile = nullptr;
  }
  return profile;
}

bool Describe(cmsHPROFILE profile, const char* description, const char* copyright) {
  return WriteText(profile, cmsSigProfileDescriptionTag, description) &&
         (!copyright || WriteText(profile, cmsSigCopyrightTag, copyright));
}

std::vector<std::uint8_t> ProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // With a null buffer lcms2 only reports the size needed; the second call writes.
  if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
  std::vector<std::uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace meetrix::icc
