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
// The upper bound is inclusive, so 100 itself passes. The same bound holds for gammas taken from a
// caller and for gammas estimated from a profile's curves.
constexpr double kMaxGamma = 100;

// Owns one lcms2 profile handle, so an early return closes it. A null handle is allowed and means
// that lcms2 failed; the holder must check for it, or leave that to Finish.
struct LcmsProfile {
  explicit LcmsProfile(cmsHPROFILE h = nullptr) : handle(h) {}
  LcmsProfile(const LcmsProfile&) = delete;
  LcmsProfile& operator=(const LcmsProfile&) = delete;
  ~LcmsProfile() {
    if (handle) cmsCloseProfile(handle);
  }
  // Gives the handle up without closing it; the destructor then finds null and does nothing.
  cmsHPROFILE release() { return std::exchange(handle, nullptr); }
  cmsHPROFILE handle;
};

// Owns one gamma curve for the time a profile is being built. The curve is null when cmsBuildGamma
// fails, so callers check it before passing it on.
struct ToneCurve {
  explicit ToneCurve(double gamma) : curve(cmsBuildGamma(nullptr, gamma)) {}
  ToneCurve(const ToneCurve&) = delete;
  ToneCurve& operator=(const ToneCurve&) = delete;
  ~ToneCurve() {
    if (curve) cmsFreeToneCurve(curve);
  }
  cmsToneCurve* curve;
};

// Accepts the four ICC intents, 0 to 3. The further intents lcms2 defines from 10 upwards, which
// preserve black ink, are refused.
bool ValidIntent(int32_t intent) {
  return intent >= INTENT_PERCEPTUAL && intent <= INTENT_ABSOLUTE_COLORIMETRIC;
}

// NaN and infinity fail the first test; zero and negative gammas fail the second. GammaOf relies
// on this to turn away the negative answer of a failed estimate.
bool ValidGamma(double gamma) {
  return std::isfinite(gamma) && gamma > 0 && gamma <= kMaxGamma;
}

// The white as lcms2 wants it; false for a white that is no colour.
bool WhiteOf(const float* white_point, cmsCIExyY* white) {
  cmsCIEXYZ xyz = *cmsD50_XYZ();
  // A caller without a white point gets D50, so null is not an error here.
  if (white_point) xyz = {white_point[0], white_point[1], white_point[2]};
  // With X, Y and Z all finite and above zero, their sum is positive and the division into
  // chromaticities below is defined.
  if (!(std::isfinite(xyz.X) && std::isfinite(xyz.Y) && std::isfinite(xyz.Z)) || xyz.X <= 0 ||
      xyz.Y <= 0 || xyz.Z <= 0) {
    return false;
  }
  // Chromaticity is each value over the sum: D50 as (0.9642, 1, 0.8249) has the sum 2.7891 and
  // gives x = 0.3457, y = 0.3585.
  cmsXYZ2xyY(white, &xyz);
  return true;
}

// The saved form, the open handle, the family and the transform settings.
KLUError Finish(KLUContainer* out, LcmsProfile& built, int32_t bpc, int32_t intent,
                std::vector<KLUContainer> sequence = {}) {
  // The profile takes over the sequence's references before the first check that can fail, so from
  // here on they share its fate on every return.
  auto profile = std::make_unique<Profile>();
  profile->sequence = std::move(sequence);
  // Callers may pass the result of an lcms2 constructor unchecked; a null handle is answered here.
  if (!built.handle) return Error("the colour profile could not be built");
  cmsUInt32Number size = 0;
  // lcms2 saves in two passes: with no buffer it reports the size, then it fills a buffer of that
  // size. The bytes kept are thus lcms2's own writing of the profile, even for one opened from
  // caller data.
  if (!cmsSaveProfileToMem(built.handle, nullptr, &size) || size == 0) {
    return Error("the colour profile could not be saved");
  }
  profile->bytes.resize(size);
  if (!cmsSaveProfileToMem(built.handle, profile->bytes.data(), &size)) {
    return Error("the colour profile could not be saved");
  }
  profile->family = FamilyOf(cmsGetColorSpace(built.handle));
  // The family must be known before the component count is asked for. For a device link the colour
  // space is that of its input side, so family and components describe the colours going in.
  if (profile->family < 0) return Error("unsupported colour space of a colour profile");
  profile->components = ComponentsOf(profile->family);
  // The handle changes owner after the last check. Until this line the caller's LcmsProfile closes
  // it on failure; after it the handle belongs to the profile, and closing it in both places would
  // be a double close.
  profile->handle = built.release();
  profile->intent = intent;
  profile->bpc = bpc != 0;
  return NewProfileContainer(out, std::move(profile));
}

// Calibration, when given, is 12 floats: three gammas for red, green and blue, then an XYZ triple
// for each primary in the same order. CalData writes the same layout. The out-parameter is cleared
// first, so a refused argument leaves null behind.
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
      // Rows begin after the three gammas: red at 3, green at 6, blue at 9.
      const float* row = calibration + 3 + 3 * i;
      const cmsCIEXYZ xyz{row[0], row[1], row[2]};
      const double sum = xyz.X + xyz.Y + xyz.Z;
      // A single negative component is let through, but the sum must be above zero because it is
      // the divisor of the chromaticities. The sum is also not finite when a component is not, so
      // one test covers all three.
      if (!ValidGamma(gammas[i]) || !std::isfinite(sum) || sum <= 0) {
        return Error("calibration of an RGB profile out of range");
      }
      // A row of (0.4124, 0.2126, 0.0193) sums to 0.6443 and gives x = 0.640, y = 0.330. lcms2
      // uses just the chromaticities of the primaries and scales them so that together they make
      // the white, so the row's overall brightness has no effect.
      cmsXYZ2xyY(rows[i], &xyz);
    }
  }
  // The curves need to live until the profile is created; lcms2 copies them into its tags, so they
  // can be freed on return.
  const ToneCurve r(gammas[0]), g(gammas[1]), b(gammas[2]);
  if (!r.curve || !g.curve || !b.curve) return Error("calibration of an RGB profile out of range");
  cmsToneCurve* curves[3] = {r.curve, g.curve, b.curve};
  LcmsProfile built(cmsCreateRGBProfile(&white, &primaries, curves));
  return Finish(out, built, bpc, intent);
}

// Calibration here is a single float, the gamma; without it the gray is linear.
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

// The calibration slot stays in the signature to match the other factories but is not read: Lab
// needs just its white.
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
  // Both transforms work on doubles: RGB from 0 to 1, and Lab in its natural units with L from 0
  // to 100. The two samplers below depend on those layouts.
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
  // Lab is written in the v4 16-bit encoding, which fits the 4.3 version set on the profile;
  // LabToInk reads the same encoding.
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

// The reverse of InkToLab with as much black as the colour allows. RGB (0.25, 0.5, 0.5) gives k =
// 1 - 0.5 = 0.5, cyan (1 - 0.25 - 0.5) / 0.5 = 0.5, and no magenta or yellow.
int LabToInk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double rgb[3];
  cmsDoTransform(static_cast<InkModel*>(cargo)->from_lab, &lab, rgb, 1);
  // Many Lab nodes lie outside sRGB and come back below 0 or above 1. Clamping first keeps k
  // within 0 to 1, which the division and the 16-bit casts below depend on.
  for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
  const double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
  for (int i = 0; i < 3; ++i) {
    // Pure black has k = 1 and would divide by zero; it is printed with black ink alone.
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
  // Eleven nodes per input: 11^4 = 14641 nodes from ink to Lab, 11^3 = 1331 from Lab to ink. lcms2
  // interpolates between them, so the model is exact just at the nodes.
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 11, inputs, outputs, nullptr);
  // The order of the chain matters: the sampler runs first, then the input curves go in, then the
  // grid. Null curves mean identity. They cannot be dropped, because lcms2 saves a v4 table only
  // in certain stage patterns, and curves, grid, curves is one of them.
  bool ok = grid && cmsStageSampleCLut16bit(grid, sampler, cargo, 0) &&
            cmsPipelineInsertStage(pipeline, cmsAT_END,
                                   cmsStageAllocToneCurves(nullptr, inputs, nullptr)) &&
            cmsPipelineInsertStage(pipeline, cmsAT_END, grid);
  // The grid's insertion is the last step above, so a failure so far means the pipeline does not
  // own it and it must be freed here. Once inserted it is freed with the pipeline, which is why
  // the output curves are handled in a separate step.
  if (!ok && grid) cmsStageFree(grid);
  ok = ok &&
       cmsPipelineInsertStage(pipeline, cmsAT_END,
                              cmsStageAllocToneCurves(nullptr, outputs, nullptr)) &&
       cmsWriteTag(profile, tag, pipeline);
  // cmsWriteTag keeps a copy of its own, so the pipeline is freed on success as well as on
  // failure.
  cmsPipelineFree(pipeline);
  return ok;
}

// White point and calibration are not read: the ink model is fixed and its media white is D50.
KLUError NewCMYKProfile(KLUContainer* out, const float*, const float*, int32_t bpc,
                        int32_t intent) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!ValidIntent(intent)) return Error("unknown rendering intent");
  // The model is used while the grids are sampled and must outlive both WriteGrid calls. The
  // finished profile holds the sampled tables and no pointer to it.
  InkModel model;
  {
    LcmsProfile srgb(cmsCreate_sRGBProfile());
    LcmsProfile lab(cmsCreateLab4Profile(nullptr));
    if (!srgb.handle || !lab.handle) return Error("the colour profile could not be built");
    // The two profiles close at the end of this block; lcms2 transforms do not need their profiles
    // once created.
    model.to_lab = cmsCreateTransform(srgb.handle, TYPE_RGB_DBL, lab.handle, TYPE_Lab_DBL,
                                      INTENT_RELATIVE_COLORIMETRIC, 0);
    model.from_lab = cmsCreateTransform(lab.handle, TYPE_Lab_DBL, srgb.handle, TYPE_RGB_DBL,
                                        INTENT_RELATIVE_COLORIMETRIC, 0);
  }
  if (!model.to_lab || !model.from_lab) return Error("the colour profile could not be built");
  LcmsProfile built(cmsCreateProfilePlaceholder(nullptr));
  if (!built.handle) return Error("the colour profile could not be built");
  // The version decides how the tables are saved and how Lab is encoded, so it has to be set
  // before the tags are written.
  cmsSetProfileVersion(built.handle, 4.3);
  cmsSetDeviceClass(built.handle, cmsSigOutputClass);
  cmsSetColorSpace(built.handle, cmsSigCmykData);
  cmsSetPCS(built.handle, cmsSigLabData);
  // One table per direction is enough: where a profile has no table for an intent, lcms2 falls
  // back to the A2B0 or B2A0 one.
  if (!cmsWriteTag(built.handle, cmsSigMediaWhitePointTag, cmsD50_XYZ()) ||
      !WriteGrid(built.handle, cmsSigAToB0Tag, 4, 3, &InkToLab, &model) ||
      !WriteGrid(built.handle, cmsSigBToA0Tag, 3, 4, &LabToInk, &model)) {
    return Error("the colour profile could not be built");
  }
  return Finish(out, built, bpc, intent);
}

// A negative family accepts a profile of any supported family; otherwise the profile's own colour
// space must match.
KLUError NewICCProfileFromData(KLUContainer* out, int32_t family, KLUSharedBuff data, int32_t bpc,
                               int32_t intent) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!ValidIntent(intent)) return Error("unknown rendering intent");
  if (!data) return Error("no profile data");
  // The shared buffer's own procedures, bound when first needed.
  const KLUNamePair* pairs = klu_names::kSharedBuff.pairs;
  const char* name = klu_names::kSharedBuff.interface_name;
  // The casts hide a mismatch from the compiler: entries 4 and 5 of the name table must remain the
  // procedures that give the buffer's address and its size.
  auto get_buffer = reinterpret_cast<void* (*)(KLUSharedBuff)>(
      Base().lookup(name, pairs[4].method, pairs[4].procedure));
  auto get_size = reinterpret_cast<uint32_t (*)(KLUSharedBuff)>(
      Base().lookup(name, pairs[5].method, pairs[5].procedure));
  if (!get_buffer || !get_size) return Error("shared buffers are not available");
  const uint32_t size = get_size(data);
  const void* bytes = get_buffer(data);
  if (!bytes || size == 0) return Error("no profile data");
  // Checked before lcms2 sees the data; exactly 64 MiB, 67108864 bytes, is still accepted.
  if (size > kMaxProfileBytes) return Error("profile data too large");
  LcmsProfile built(cmsOpenProfileFromMem(bytes, size));
  if (!built.handle) return Error("damaged colour profile");
  if (family >= 0 && FamilyOf(cmsGetColorSpace(built.handle)) != family) {
    return Error("the colour profile is of another colour family");
  }
  // lcms2 copies the block when it opens a profile for reading from memory, so the new profile
  // does not depend on the shared buffer staying alive.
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
  // A sequence is replaced by its members, so a sequence of (A, B) joined with C becomes A, B, C.
  // That keeps the sequences built here flat. On false, what was already added stays in the list
  // and the destructor releases it.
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
    // The handle is borrowed from the profile and stays open because of the reference taken just
    // above; the two lists run in step.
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
  // Each successful Add leaves at least one entry, so the chain below has two or more and its
  // front and back exist.
  if (!members.Add(first) || !members.Add(second)) return Error("not a colour profile");
  if (members.handles.size() > 255) return Error("too many profiles in a sequence");
  // lcms2 alternates device-to-PCS and PCS-to-device along a chain, so each
  // profile between the ends comes twice: once as an output, once as an
  // input, and colours pass through its device space.
  std::vector<cmsHPROFILE> chain;
  for (size_t i = 0; i < members.handles.size(); ++i) {
    chain.push_back(members.handles[i]);
    // Three profiles A, B, C give the chain A, B, B, C; two give A, B with nothing repeated.
    if (i != 0 && i + 1 != members.handles.size()) chain.push_back(members.handles[i]);
  }
  cmsHPROFILE in = chain.front(), last = chain.back();
  // Both ends use 16-bit samples, laid out for the colour spaces of the first and last profiles.
  cmsHTRANSFORM transform = cmsCreateMultiprofileTransform(
      chain.data(), static_cast<cmsUInt32Number>(chain.size()),
      cmsFormatterForColorspaceOfProfile(in, 2, FALSE),
      cmsFormatterForColorspaceOfProfile(last, 2, FALSE), static_cast<cmsUInt32Number>(intent),
      bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
  if (!transform) return Error("no transform through these colour profiles");
  // The transform is baked into one link profile, so it can be deleted at once. A failure here
  // leaves a null handle, which Finish answers.
  LcmsProfile link(cmsTransform2DeviceLink(transform, 4.3, 0));
  cmsDeleteTransform(transform);
  // The references pass to the new profile. With the list empty, ~Members releases nothing and
  // each reference has one owner.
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

// For a container that is no profile the answer is 0, the same number as the perceptual intent, so
// it does not show whether the container was valid.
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

// What a profile tells of itself.

// The white a profile was made under: a v4 profile keeps D50 as its media
// white and the adaptation from its own white in a tag.
cmsCIEXYZ OwnWhite(cmsHPROFILE handle) {
  cmsCIEXYZ white = *cmsD50_XYZ();
  if (const auto* media =
          static_cast<const cmsCIEXYZ*>(cmsReadTag(handle, cmsSigMediaWhitePointTag))) {
    white = *media;
  }
  // The tag holds a row-major 3x3 matrix that takes colours from the profile's own white to D50.
  // lcms2 owns the memory, so it is not freed here.
  const auto* chad = static_cast<const double*>(cmsReadTag(handle, cmsSigChromaticAdaptationTag));
  const cmsCIEXYZ& d50 = *cmsD50_XYZ();
  const bool is_d50 = std::abs(white.X - d50.X) < 1e-3 && std::abs(white.Y - d50.Y) < 1e-3 &&
                      std::abs(white.Z - d50.Z) < 1e-3;
  // A media white other than D50 is taken as the profile's own and returned as it stands; undoing
  // an adaptation makes sense only from D50.
  if (!chad || !is_d50) return white;
  // The adaptation's inverse (by cofactors) taken to D50.
  const double* m = chad;
  // These nine values are the adjugate, already transposed, so dividing by the determinant gives
  // the inverse. For a diagonal matrix (1.25, 1, 0.5) the determinant is 0.625 and the first entry
  // 0.5, so X becomes 0.9642 * 0.5 / 0.625 = 0.7714, which is 0.9642 / 1.25.
  const double c[9] = {
      m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
      m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
      m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  const double det = m[0] * c[0] + m[1] * c[3] + m[2] * c[6];
  // A matrix that is singular or nearly so has no usable inverse; the media white is the answer
  // then.
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return white;
  const double v[3] = {d50.X, d50.Y, d50.Z};
  double r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = (c[3 * i] * v[0] + c[3 * i + 1] * v[1] + c[3 * i + 2] * v[2]) / det;
  return {r[0], r[1], r[2]};
}

// A curve's gamma, when one gamma describes it.
bool GammaOf(cmsHPROFILE handle, cmsTagSignature tag, float* out) {
  const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(handle, tag));
  if (!curve) return false;
  // The 0.1 is how far the curve may stray from a pure power. Beyond it lcms2 answers -1, which
  // ValidGamma refuses.
  const double gamma = cmsEstimateGamma(curve, 0.1);
  if (!ValidGamma(gamma)) return false;
  *out = static_cast<float>(gamma);
  return true;
}

// Gives back what the RGB and gray factories took, in the same layout. Either output may be null.
// The white is written before the calibration is looked at, so it can be filled in even when an
// error follows.
KLUError CalData(KLUContainer container, float* white_point, float* calibration, uint32_t count) {
  const Profile* profile = ProfileOf(container);
  if (!profile) return Error("not a colour profile");
  const cmsCIEXYZ white = OwnWhite(profile->handle);
  if (white_point) {
    white_point[0] = float(white.X);
    white_point[1] = float(white.Y);
    white_point[2] = float(white.Z);
  }
  // Counted in floats. Families other than RGB and gray have no calibration, and asking for one
  // succeeds with just the white written.
  const uint32_t needed = profile->family == kRGB ? 12 : profile->family == kGray ? 1 : 0;
  if (!calibration || needed == 0) return nullptr;
  if (count < needed) return Error("buffer too small");
  static const cmsTagSignature kCurves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  static const cmsTagSignature kColorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                cmsSigBlueColorantTag};
  if (profile->family == kGray) {
    if (!GammaOf(profile->handle, cmsSigGrayTRCTag, calibration)) {
      return Error("the colour profile keeps no calibration");
    }
    return nullptr;
  }
  for (int i = 0; i < 3; ++i) {
    const auto* colorant =
        static_cast<const cmsCIEXYZ*>(cmsReadTag(profile->handle, kColorants[i]));
    cmsCIEXYZ own{};
    // Colorants are stored adapted to D50, so they are taken back to the profile's own white to
    // match the rows a caller would have supplied. Entries written before a failure stay in the
    // buffer.
    if (!GammaOf(profile->handle, kCurves[i], calibration + i) || !colorant ||
        !cmsAdaptToIlluminant(&own, cmsD50_XYZ(), &white, colorant)) {
      return Error("the colour profile keeps no calibration");
    }
    calibration[3 + 3 * i] = float(own.X);
    calibration[4 + 3 * i] = float(own.Y);
    calibration[5 + 3 * i] = float(own.Z);
  }
  return nullptr;
}

KLUError EngineRange(KLUContainer container, float* min_max, uint32_t count) {
  const Profile* profile = ProfileOf(container);
  if (!profile) return Error("not a colour profile");
  // The buffer takes a minimum and a maximum per component, so three components need a count of at
  // least 6.
  if (!min_max || count < 2 * uint32_t(profile->components)) return Error("buffer too small");
  for (int i = 0; i < profile->components; ++i) {
    const bool lab = profile->family == kLab;
    // Lab yields 0, 100, -128, 127, -128, 127; the other families yield 0, 1 for each component.
    min_max[2 * i] = lab && i > 0 ? -128.f : 0.f;
    min_max[2 * i + 1] = !lab ? 1.f : i == 0 ? 100.f : 127.f;
  }
  return nullptr;
}

// Walks a sequence: null asks for the first member, a member asks for the one behind it, and a
// null answer marks the end. A single profile is walked as a list of itself. No reference is added
// to what is handed out.
KLUError NextProfile(KLUContainer container, KLUContainer after, KLUContainer* out) {
  const Profile* profile = ProfileOf(container);
  if (!profile || !out) return Error("not a colour profile");
  *out = nullptr;
  const std::vector<KLUContainer> own{container};
  const std::vector<KLUContainer>& members = profile->sequence.empty() ? own : profile->sequence;
  if (!after) {
    *out = members.front();
    return nullptr;
  }
  const auto at = std::find(members.begin(), members.end(), after);
  if (at == members.end()) return Error("not a profile of the sequence");
  if (at + 1 != members.end()) *out = *(at + 1);
  return nullptr;
}

KLUError LastProfile(KLUContainer container, KLUContainer* out) {
  const Profile* profile = ProfileOf(container);
  if (!profile || !out) return Error("not a colour profile");
  *out = profile->sequence.empty() ? container : profile->sequence.back();
  return nullptr;
}

// For a sequence this reads the first member instead of the link built from it; the sequence's own
// reference keeps that member alive.
const Profile* FirstMember(KLUContainer container) {
  const Profile* profile = ProfileOf(container);
  if (profile && !profile->sequence.empty()) return ProfileOf(profile->sequence.front());
  return profile;
}

int32_t FirstFamily(KLUContainer container) {
  const Profile* first = FirstMember(container);
  // Gray is family 0, so -1 is what tells a container that is no profile apart.
  return first ? first->family : -1;
}

int32_t FirstComponents(KLUContainer container) {
  const Profile* first = FirstMember(container);
  return first ? first->components : 0;
}

uint64_t ProfileID(KLUContainer container) {
  const Profile* profile = ProfileOf(container);
  return profile ? profile->id : 0;
}

// Bundles a caller may keep with one profile.
constexpr size_t kMaxBundles = 64;

KLUError AppendBundle(KLUContainer container, KLUContainer bundle_container) {
  Profile* profile = ProfileOf(container);
  if (!profile) return Error("not a colour profile");
  const Profile* bundle = ProfileOf(bundle_container);
  // The device class is read from the open profile itself, so a link counts whether it came from
  // caller bytes or was built as a sequence.
  if (!bundle || cmsGetDeviceClass(bundle->handle) != cmsSigLinkClass) {
    return Error("a transform bundle is a device link");
  }
  // A link's family is that of its input side, so this ensures that the link can take the
  // profile's colours.
  if (bundle->family != profile->family) {
    return Error("the device link takes colours of another family");
  }
  if (profile->bundles.size() == kMaxBundles) return Error("too many transform bundles");
  // The saved bytes are copied and no reference is taken, so the bundle's container may go away
  // afterwards.
  profile->bundles.push_back(bundle->bytes);
  return nullptr;
}

int32_t NumBundles(KLUContainer container) {
  const Profile* profile = ProfileOf(container);
  return profile ? int32_t(profile->bundles.size()) : 0;
}

// Each call opens the saved bytes again and hands out a new container. Black-point compensation
// and intent come from the profile that keeps the bundle, not from the link that was appended.
KLUError Bundle(KLUContainer container, int32_t index, KLUContainer* out) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  const Profile* profile = ProfileOf(container);
  if (!profile) return Error("not a colour profile");
  if (index < 0 || size_t(index) >= profile->bundles.size()) return Error("index out of range");
  const std::vector<uint8_t>& bytes = profile->bundles[size_t(index)];
  LcmsProfile link(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
  return Finish(out, link, profile->bpc, profile->intent);
}

}  // namespace

void AddProfileFactories(VRXNewColorProfileProcs& procs) {
  // Guarded takes its signature from the function, so the function must match the table's slot
  // exactly. Running out of memory inside a factory comes back as an error, not as an exception
  // crossing the table.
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
  procs.GetCalData = &Guarded<CalData>::Call;
  procs.GetZUORange = &EngineRange;
  procs.GetNextProfile = &NextProfile;
  procs.GetLastProfile = &LastProfile;
  procs.GetFirstProfileFamily = &FirstFamily;
  procs.GetFirstProfileNumComps = &FirstComponents;
  procs.GetUniqueID = &ProfileID;
  procs.AppendTransformBundle = &Guarded<AppendBundle>::Call;
  procs.GetNumTransformBundles = &NumBundles;
  procs.GetTransformBundle = &Guarded<Bundle>::Call;
}

}  // namespace vrx::colour
