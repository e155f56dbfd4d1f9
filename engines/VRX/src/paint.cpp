// Paint servers. A constant paint keeps its colour space and values and,
// converted once when made, the device RGB a port fills with.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/paint_names.h"
#include "meetrix/vrx/paint_procs.h"

namespace vrx {
namespace {

KLUClass g_paint_class = nullptr;
KLUContainer g_device_rgb = nullptr;  // one reference while registered

struct Paint {
  Ref space;
  std::vector<float> values;
  float rgb[3] = {0, 0, 0};
  float alpha = 1;
};

Paint* PaintOf(KLUContainer container) {
  return InstanceOf<Paint>(container, g_paint_class);
}

Paint& CheckedPaint(KLUContainer container) {
  Paint* paint = PaintOf(container);
  if (!paint) throw Failure("not a paint");
  return *paint;
}

KLUContainer MakeConstant(KLUContainer space, const float* values) {
  const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
  if (!space || spaces.GetFamily(space) < 0) throw Failure("not a colour space");
  const int32_t count = spaces.NumComponents(space);
  if (count <= 0 || count > 32) throw Failure("unsupported colour space for a paint");
  if (!values) throw Failure("no colour values");
  auto paint = std::make_unique<Paint>();
  paint->space = Ref(space);
  paint->values.assign(values, values + count);
  for (float& v : paint->values) {
    if (!std::isfinite(v)) v = 0;
  }
  Check(spaces.ConvertOneColor(space, paint->values.data(), g_device_rgb, paint->rgb));
  for (float& c : paint->rgb) c = std::clamp(c, 0.f, 1.f);
  // The caller's wrapper adopts this reference.
  return NewInstance(g_paint_class, std::move(paint), true);
}

KLUError NewConstantServer(KLUContainer* out, KLUContainer space, const float* values) {
  if (!out) throw Failure("no out-parameter");
  *out = nullptr;
  *out = MakeConstant(space, values);
  return nullptr;
}

int32_t GetType(KLUContainer container) {
  return PaintOf(container) ? kVRXConstantPaint : PatternPaintType(container);
}

KLUError GetColorSpace(KLUContainer container, KLUContainer* out) {
  if (PatternPaintType(container) >= 0) return PatternColorSpace(container, out);
  Paint& paint = CheckedPaint(container);
  if (!out) throw Failure("no out-parameter");
  *out = paint.space.Share();
  return nullptr;
}

KLUError GetConstantValues(KLUContainer container, float* values, int32_t capacity,
                           int32_t* count) {
  Paint& paint = CheckedPaint(container);
  const auto n = static_cast<int32_t>(paint.values.size());
  if (count) *count = n;
  if (values) std::copy_n(paint.values.begin(), std::clamp(capacity, 0, n), values);
  return nullptr;
}

KLUError GetConstantColorValues(KLUContainer container, float* rgb) {
  Paint& paint = CheckedPaint(container);
  if (!rgb) throw Failure("no out-parameter");
  std::copy(paint.rgb, paint.rgb + 3, rgb);
  return nullptr;
}

KLUError GetConstantAlpha(KLUContainer container, float* alpha) {
  Paint& paint = CheckedPaint(container);
  if (!alpha) throw Failure("no out-parameter");
  *alpha = paint.alpha;
  return nullptr;
}

KLUError Clone(KLUContainer* out, KLUContainer container) {
  if (!out) throw Failure("no out-parameter");
  *out = nullptr;
  if (PatternPaintType(container) >= 0) {
    *out = ClonePattern(container);
    return nullptr;
  }
  Paint& paint = CheckedPaint(container);
  *out = MakeConstant(paint.space.Get(), paint.values.data());
  return nullptr;
}

KLUError Equal(KLUContainer container, KLUContainer other, int32_t* equal) {
  if (GetType(container) < 0 || GetType(other) < 0) throw Failure("not a paint");
  const Paint* a = PaintOf(container);
  const Paint* b = PaintOf(other);
  *OutParam(equal) = container == other ||
                     (a && b && a->values == b->values && a->alpha == b->alpha &&
                      ColorSpaceProcedures().ColorSpaceEqual(a->space.Get(), b->space.Get()) != 0);
  return nullptr;
}

KLUError IsGrayRGB(KLUContainer container, int32_t* gray) {
  if (GetType(container) < 0) throw Failure("not a paint");
  const Paint* paint = PaintOf(container);
  *OutParam(gray) = paint && paint->rgb[0] == paint->rgb[1] && paint->rgb[1] == paint->rgb[2];
  return nullptr;
}

// Paint lists.
KLUClass g_list_class = nullptr;

struct PaintList {
  std::vector<Ref> paints;
};

KLUError NewPaintList(KLUContainer* out, VRXPaintValue expected) {
  *OutParam(out) = nullptr;
  auto list = std::make_unique<PaintList>();
  // A hint only: a wild count must not cost memory.
  if (expected <= 4096) list->paints.reserve(expected);
  *out = NewInstance(g_list_class, std::move(list), true);
  return nullptr;
}

KLUError AddPaint(KLUContainer container, KLUContainer paint) {
  auto* list = InstanceOf<PaintList>(container, g_list_class);
  if (!list) throw Failure("not a paint list");
  if (GetType(paint) < 0) throw Failure("not a paint");
  list->paints.emplace_back(paint);
  return nullptr;
}

int32_t GetNumPaints(KLUContainer container) noexcept {
  const auto* list = InstanceOf<PaintList>(container, g_list_class);
  return list ? static_cast<int32_t>(list->paints.size()) : 0;
}

KLUContainer GetNthPaint(KLUContainer container, int32_t index) noexcept {
  const auto* list = InstanceOf<PaintList>(container, g_list_class);
  if (!list || index < 0 || static_cast<size_t>(index) >= list->paints.size()) return nullptr;
  return list->paints[static_cast<size_t>(index)].Get();
}

}  // namespace

bool PaintColour(KLUContainer container, float* rgb, float* alpha) {
  Paint* paint = PaintOf(container);
  if (!paint) return false;
  std::copy(paint->rgb, paint->rgb + 3, rgb);
  *alpha = paint->alpha;
  return true;
}

bool PaintColour(KLUContainer container, int32_t intent, float* rgb, float* alpha) {
  if (intent < kVRXIntentPerceptual || intent > kVRXIntentAbsolute ||
      intent == kVRXIntentRelative) {
    return PaintColour(container, rgb, alpha);
  }
  Paint* paint = PaintOf(container);
  if (!paint) return false;
  ConvertToRGB(paint->space.Get(), paint->values.data(), 1, intent, rgb);
  *alpha = paint->alpha;
  return true;
}

void ConvertToRGB(KLUContainer space, const float* values, uint32_t count, int32_t intent,
                  float* rgb) {
  if (intent < kVRXIntentPerceptual || intent > kVRXIntentAbsolute) intent = kVRXIntentRelative;
  if (intent == kVRXIntentRelative) {
    Check(ColorSpaceProcedures().ConvertColors(space, values, count, g_device_rgb, rgb));
  } else {
    KLUContainer info = nullptr;
    Check(NewColorConvertInfoProcedures().NewColorConvertInfo(&info, space, g_device_rgb, nullptr,
                                                              intent));
    const KLUError error = ColorConvertInfoProcedures().ConvertColors(info, values, count, rgb);
    Base().containers.Release(info);
    Check(error);
  }
  for (float* c = rgb; c < rgb + size_t(count) * 3; ++c) {
    *c = std::isfinite(*c) ? std::clamp(*c, 0.f, 1.f) : 0;
  }
}

KLUContainer PaintSpace(KLUContainer container) {
  if (Paint* paint = PaintOf(container)) return paint->space.Get();
  if (PatternPaintType(container) < 0) return nullptr;
  KLUContainer space = nullptr;
  Check(PatternColorSpace(container, &space));
  // The pattern keeps its own reference.
  if (space) Base().containers.Release(space);
  return space;
}

bool RegisterPaints(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc desc{sizeof(KLUClassDesc), "VRX.Paint", nullptr, 0, nullptr};
  const KLUClassDesc list_desc{sizeof(KLUClassDesc), "VRX.PaintList", nullptr, 0, nullptr};
  if (Base().containers.RegisterInterface(&g_paint_class, &desc) ||
      Base().containers.RegisterInterface(&g_list_class, &list_desc)) {
    return false;
  }
  if (KLUError error = NewColorSpaceProcedures().NewBaseColorSpace(&g_device_rgb, 1, 2)) {
    Base().errors.Release(error);
    return false;
  }
  VRXNewPaintProcs make{};
  if (!RegisterPatterns(g_device_rgb)) return false;
  make.NewConstantServer = kSafe<NewConstantServer>;
  make.NewPatternServer = kSafe<NewPatternServer>;
  make.NewSoftMaskServer = kSafe<NewSoftMaskServer>;
  VRXPaintProcs paint{};
  paint.GetType = &GetType;
  paint.GetColorSpace = kSafe<GetColorSpace>;
  paint.GetConstantValues = kSafe<GetConstantValues>;
  paint.GetConstantColorValues = kSafe<GetConstantColorValues>;
  paint.GetConstantAlpha = kSafe<GetConstantAlpha>;
  paint.Clone = kSafe<Clone>;
  paint.GetPatternParameters = kSafe<GetPatternParameters>;
  paint.GetPatternParameters2 = kSafe<GetPatternParameters2>;
  paint.Equal = kSafe<Equal>;
  paint.IsGrayRGB = kSafe<IsGrayRGB>;
  return registrar.Register<vrx_names::kMultiPlexPort>(VRXMultiPlexPortProcs{}) &&
         registrar.Register<vrx_names::kNewPaint>(make) &&
         registrar.Register<vrx_names::kPaint>(paint) &&
         registrar.Register<vrx_names::kNewPaintList>(VRXNewPaintListProcs{kSafe<NewPaintList>}) &&
         registrar.Register<vrx_names::kPaintList>(
             VRXPaintListProcs{kSafe<AddPaint>, &GetNumPaints, &GetNthPaint});
}

bool PaintValues(KLUContainer container, KLUContainer* space, std::vector<float>* values) {
  Paint* paint = PaintOf(container);
  if (!paint) return false;
  *space = paint->space.Get();
  *values = paint->values;
  return true;
}

KLUContainer NewDeviceRGBPaint(const float* rgb) {
  return MakeConstant(g_device_rgb, rgb);
}

KLUContainer DeviceRGBSpace() {
  return g_device_rgb;
}

void ReleasePaints() {
  if (g_device_rgb) Base().containers.Release(g_device_rgb);
  g_device_rgb = nullptr;
}

}  // namespace vrx
