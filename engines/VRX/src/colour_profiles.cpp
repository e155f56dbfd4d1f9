// The profile factories besides the colour engine's: calibrated RGB, gray
// and Lab from their parameters, CMYK of the plain ink model, an ICC profile
// from caller bytes, and device links through a sequence of profiles. Each
// profile is built with lcms2 and kept in its saved ICC form as well, which
// GetICCProfileData hands out.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "colour_internal.h"
#include "meetrix/klu/names.h"

namespace vrx::colour {
namespace {

// What a caller may hand us as profile bytes.
constexpr uint32_t kMaxProfileBytes = 64u << 20;
constexpr double kMaxGamma = 100;

struct LcmsProfile {
  explicit LcmsProfile(cmsHPROFILE h = nullptr) : handle(h) {}
  LcmsProfile(const LcmsProfile&) = delete;
  LcmsProfile& operator=(const LcmsProfile&) = delete;
  ~LcmsProfile() {
    if (handle) cmsCloseProfile(handle);
  }
  cmsHPROFILE release() { return std::exchange(handle, nullptr); }
  cmsHPROFILE handle;
};

struct ToneCurve {
  explicit ToneCurve(double gamma) : curve(cmsBuildGamma(nullptr, gamma)) {}
  ToneCurve(const ToneCurve&) = delete;
  ToneCurve& operator=(const ToneCurve&) = delete;
  ~ToneCurve() {
    if (curve) cmsFreeToneCurve(curve);
  }
  cmsToneCurve* curve;
};

bool ValidIntent(int32_t intent) {
  return intent >= INTENT_PERCEPTUAL && intent <= INTENT_ABSOLUTE_COLORIMETRIC;
}

bool ValidGamma(double gamma) {
  return std::isfinite(gamma) && gamma > 0 && gamma <= kMaxGamma;
}

// The white as lcms2 wants it; false for a white that is no colour.
bool WhiteOf(const float* white_point, cmsCIExyY* white) {
  cmsCIEXYZ xyz = *cmsD50_XYZ();
  if (white_point) xyz = {white_point[0], white_point[1], white_point[2]};
  if (!(std::isfinite(xyz.X) && std::isfinite(xyz.Y) && std::isfinite(xyz.Z)) || xyz.X <= 0 ||
      xyz.Y <= 0 || xyz.Z <= 0) {
    return false;
  }
  cmsXYZ2xyY(white, &xyz);
  return true;
}

// The saved form, the open handle, the family and the transform settings.
KLUError Finish(KLUContainer* out, LcmsProfile& built, int32_t bpc, int32_t intent,
                std::vector<KLUContainer> sequence = {}) {
  auto profile = std::make_unique<Profile>();
  profile->sequence = std::move(sequence);
  if (!built.handle) return Error("the colour profile could not be built");
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(built.handle, nullptr, &size) || size == 0) {
    return Error("the colour profile could not be saved");
  }
  profile->bytes.resize(size);
  if (!cmsSaveProfileToMem(built.handle, profile->bytes.data(), &size)) {
    return Error("the colour profile could not be saved");
  }
  profile->family = FamilyOf(cmsGetColorSpace(built.handle));
  if (profile->family < 0) return Error("unsupported colour space of a colour profile");
  profile->components = ComponentsOf(profile->family);
  profile->handle = built.release();
  profile->intent = intent;
  profile->bpc = bpc != 0;
  return NewProfileContainer(out, std::move(profile));
}

KLUError NewRGBProfile(KLUContainer* out, const float* white_point, const float* calibration,
                       int32_t bpc, int32_t intent) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!ValidIntent(intent)) return Error("unknown rendering intent");
  cmsCIExyY white;
  if (!WhiteOf(white_point, &white)) return Error("the white point is no colour");
  // Without calibration: sRGB's primaries, linear.
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  double gammas[3] = {1, 1, 1};
  if (calibration) {
    cmsCIExyY* rows[3] = {&primaries.Red, &primaries.Green, &primaries.Blue};
    for (int i = 0; i < 3; ++i) {
      gammas[i] = calibration[i];
      const float* row = calibration + 3 + 3 * i;
      const cmsCIEXYZ xyz{row[0], row[1], row[2]};
      const double sum = xyz.X + xyz.Y + xyz.Z;
      if (!ValidGamma(gammas[i]) || !std::isfinite(sum) || sum <= 0) {
        return Error("calibration of an RGB profile out of range");
      }
      cmsXYZ2xyY(rows[i], &xyz);
    }
  }
  const ToneCurve r(gammas[0]), g(gammas[1]), b(gammas[2]);
  if (!r.curve || !g.curve || !b.curve) return Error("calibration of an RGB profile out of range");
  cmsToneCurve* curves[3] = {r.curve, g.curve, b.curve};
  LcmsProfile built(cmsCreateRGBProfile(&white, &primaries, curves));
  return Finish(out, built, bpc, intent);
}

KLUError NewGrayProfile(KLUContainer* out, const float* white_point, const float* calibration,
                        int32_t bpc, int32_t intent) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!ValidIntent(intent)) return Error("unknown rendering intent");
  cmsCIExyY white;
  if (!WhiteOf(white_point, &white)) return Error("the white point is no colour");
  const double gamma = calibration ? calibration[0] : 1.0;
  if (!ValidGamma(gamma)) return Error("calibration of a gray profile out of range");
  const ToneCurve curve(gamma);
  if (!curve.curve) return Error("calibration of a gray profile out of range");
  LcmsProfile built(cmsCreateGrayProfile(&white, curve.curve));
  return Finish(out, built, bpc, intent);
}

KLUError NewLabProfile(KLUContainer* out, const float* white_point, const float*, int32_t bpc,
                       int32_t intent) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!ValidIntent(intent)) return Error("unknown rendering intent");
  cmsCIExyY white;
  if (!WhiteOf(white_point, &white)) return Error("the white point is no colour");
  LcmsProfile built(cmsCreateLab4Profile(&white));
  return Finish(out, built, bpc, intent);
}

// The plain ink model: ink to RGB by the device formulas, RGB taken as sRGB.
struct InkModel {
  cmsHTRANSFORM to_lab = nullptr;
  cmsHTRANSFORM from_lab = nullptr;
  ~InkModel() {
    if (to_lab) cmsDeleteTransform(to_lab);
    if (from_lab) cmsDeleteTransform(from_lab);
  }
};

int InkToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const double k = in[3] / 65535.0;
  double rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (1 - in[i] / 65535.0) * (1 - k);
  cmsCIELab lab;
  cmsDoTransform(static_cast<InkModel*>(cargo)->to_lab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

int LabToInk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double rgb[3];
  cmsDoTransform(static_cast<InkModel*>(cargo)->from_lab, &lab, rgb, 1);
  for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
  const double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
  for (int i = 0; i < 3; ++i) {
    const double ink = k >= 1 ? 0 : (1 - rgb[i] - k) / (1 - k);
    out[i] = static_cast<cmsUInt16Number>(std::lround(std::clamp(ink, 0.0, 1.0) * 65535));
  }
  out[3] = static_cast<cmsUInt16Number>(std::lround(k * 65535));
  return 1;
}

// A grid of the sampler between identity curves; false when lcms2 fails.
bool WriteGrid(cmsHPROFILE profile, cmsTagSignature tag, int inputs, int outputs,
               cmsSAMPLER16 sampler, void* cargo) {
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
  if (!pipeline) return false;
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 11, inputs, outputs, nullptr);
  bool ok = grid && cmsStageSampleCLut16bit(grid, sampler, cargo, 0) &&
            cmsPipelineInsertStage(pipeline, cmsAT_END,
                                   cmsStageAllocToneCurves(nullptr, inputs, nullptr)) &&
            cmsPipelineInsertStage(pipeline, cmsAT_END, grid);
  if (!ok && grid) cmsStageFree(grid);
  ok = ok &&
       cmsPipelineInsertStage(pipeline, cmsAT_END,
                              cmsStageAllocToneCurves(nullptr, outputs, nullptr)) &&
       cmsWriteTag(profile, tag, pipeline);
  cmsPipelineFree(pipeline);
  return ok;
}

KLUError NewCMYKProfile(KLUContainer* out, const float*, const float*, int32_t bpc,
                        int32_t intent) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!ValidIntent(intent)) return Error("unknown rendering intent");
  InkModel model;
  {
    LcmsProfile srgb(cmsCreate_sRGBProfile());
    LcmsProfile lab(cmsCreateLab4Profile(nullptr));
    if (!srgb.handle || !lab.handle) return Error("the colour profile could not be built");
    model.to_lab = cmsCreateTransform(srgb.handle, TYPE_RGB_DBL, lab.handle, TYPE_Lab_DBL,
                                      INTENT_RELATIVE_COLORIMETRIC, 0);
    model.from_lab = cmsCreateTransform(lab.handle, TYPE_Lab_DBL, srgb.handle, TYPE_RGB_DBL,
                                        INTENT_RELATIVE_COLORIMETRIC, 0);
  }
  if (!model.to_lab || !model.from_lab) return Error("the colour profile could not be built");
  LcmsProfile built(cmsCreateProfilePlaceholder(nullptr));
  if (!built.handle) return Error("the colour profile could not be built");
  cmsSetProfileVersion(built.handle, 4.3);
  cmsSetDeviceClass(built.handle, cmsSigOutputClass);
  cmsSetColorSpace(built.handle, cmsSigCmykData);
  cmsSetPCS(built.handle, cmsSigLabData);
  if (!cmsWriteTag(built.handle, cmsSigMediaWhitePointTag, cmsD50_XYZ()) ||
      !WriteGrid(built.handle, cmsSigAToB0Tag, 4, 3, &InkToLab, &model) ||
      !WriteGrid(built.handle, cmsSigBToA0Tag, 3, 4, &LabToInk, &model)) {
    return Error("the colour profile could not be built");
  }
  return Finish(out, built, bpc, intent);
}

KLUError NewICCProfileFromData(KLUContainer* out, int32_t family, KLUSharedBuff data, int32_t bpc,
                               int32_t intent) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!ValidIntent(intent)) return Error("unknown rendering intent");
  if (!data) return Error("no profile data");
  // The shared buffer's own procedures, bound when first needed.
  const KLUNamePair* pairs = klu_names::kSharedBuff.pairs;
  const char* name = klu_names::kSharedBuff.interface_name;
  auto get_buffer = reinterpret_cast<void* (*)(KLUSharedBuff)>(
      Base().lookup(name, pairs[4].method, pairs[4].procedure));
  auto get_size = reinterpret_cast<uint32_t (*)(KLUSharedBuff)>(
      Base().lookup(name, pairs[5].method, pairs[5].procedure));
  if (!get_buffer || !get_size) return Error("shared buffers are not available");
  const uint32_t size = get_size(data);
  const void* bytes = get_buffer(data);
  if (!bytes || size == 0) return Error("no profile data");
  if (size > kMaxProfileBytes) return Error("profile data too large");
  LcmsProfile built(cmsOpenProfileFromMem(bytes, size));
  if (!built.handle) return Error("damaged colour profile");
  if (family >= 0 && FamilyOf(cmsGetColorSpace(built.handle)) != family) {
    return Error("the colour profile is of another colour family");
  }
  return Finish(out, built, bpc, intent);
}

// The profiles of a sequence, first to last, each with a reference of its own.
struct Members {
  Members() = default;
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;
  ~Members() {
    for (KLUContainer c : held) Base().containers.Release(c);
  }
  bool Add(KLUContainer container) {
    const Profile* profile = ProfileOf(container);
    if (!profile) return false;
    if (!profile->sequence.empty()) {
      for (KLUContainer member : profile->sequence)
        if (!Add(member)) return false;
      return true;
    }
    if (!Base().containers.AddRef(container)) return false;
    held.push_back(container);
    handles.push_back(profile->handle);
    return true;
  }
  std::vector<KLUContainer> held;
  std::vector<cmsHPROFILE> handles;
};

KLUError NewSequence(KLUContainer* out, KLUContainer first, KLUContainer second, bool bpc,
                     int32_t intent) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!ValidIntent(intent)) return Error("unknown rendering intent");
  Members members;
  if (!members.Add(first) || !members.Add(second)) return Error("not a colour profile");
  if (members.handles.size() > 255) return Error("too many profiles in a sequence");
  // lcms2 alternates device-to-PCS and PCS-to-device along a chain, so each
  // profile between the ends comes twice: once as an output, once as an
  // input, and colours pass through its device space.
  std::vector<cmsHPROFILE> chain;
  for (size_t i = 0; i < members.handles.size(); ++i) {
    chain.push_back(members.handles[i]);
    if (i != 0 && i + 1 != members.handles.size()) chain.push_back(members.handles[i]);
  }
  cmsHPROFILE in = chain.front(), last = chain.back();
  cmsHTRANSFORM transform = cmsCreateMultiprofileTransform(
      chain.data(), static_cast<cmsUInt32Number>(chain.size()),
      cmsFormatterForColorspaceOfProfile(in, 2, FALSE),
      cmsFormatterForColorspaceOfProfile(last, 2, FALSE), static_cast<cmsUInt32Number>(intent),
      bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
  if (!transform) return Error("no transform through these colour profiles");
  LcmsProfile link(cmsTransform2DeviceLink(transform, 4.3, 0));
  cmsDeleteTransform(transform);
  std::vector<KLUContainer> held = std::move(members.held);
  members.held.clear();
  return Finish(out, link, bpc, intent, std::move(held));
}

KLUError NewProfileSequence(KLUContainer* out, KLUContainer first, KLUContainer second,
                            int32_t bpc) {
  return NewSequence(out, first, second, bpc != 0, INTENT_RELATIVE_COLORIMETRIC);
}

KLUError NewProfileSequenceTransform(KLUContainer* out, KLUContainer first, KLUContainer second,
                                     int32_t intent) {
  return NewSequence(out, first, second, false, intent);
}

int32_t ProfileIntent(KLUContainer container) {
  const Profile* profile = ProfileOf(container);
  return profile ? profile->intent : 0;
}

int32_t ProfileBPC(KLUContainer container) {
  const Profile* profile = ProfileOf(container);
  return profile && profile->bpc ? 1 : 0;
}

// A single profile counts as a sequence of one.
int32_t ProfileSequenceLength(KLUContainer container) {
  const Profile* profile = ProfileOf(container);
  if (!profile) return 0;
  return profile->sequence.empty() ? 1 : static_cast<int32_t>(profile->sequence.size());
}

}  // namespace

void AddProfileFactories(VRXNewColorProfileProcs& procs) {
  procs.NewRGBProfile = &Guarded<NewRGBProfile>::Call;
  procs.NewGrayProfile = &Guarded<NewGrayProfile>::Call;
  procs.NewCMYKProfile = &Guarded<NewCMYKProfile>::Call;
  procs.NewLabProfile = &Guarded<NewLabProfile>::Call;
  procs.NewICCProfileFromData = &Guarded<NewICCProfileFromData>::Call;
  procs.NewProfileSequence = &Guarded<NewProfileSequence>::Call;
  procs.NewProfileSequenceTransform = &Guarded<NewProfileSequenceTransform>::Call;
}

void AddProfileQueries(VRXColorProfileProcs& procs) {
  procs.GetIntent = &ProfileIntent;
  procs.GetBPC = &ProfileBPC;
  procs.GetSequenceLength = &ProfileSequenceLength;
}

}  // namespace vrx::colour
