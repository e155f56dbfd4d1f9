// Paint servers. A constant paint keeps its colour space and values and,
// converted once when made, the device RGB a port fills with.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/paint_names.h"
#include "meetrix/vrx/paint_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// Tells constant paints from patterns: a container that is not of this class is passed on to the
// Pattern functions or refused.
KLUClass g_paint_class = nullptr;
KLUContainer g_device_rgb = nullptr;  // one reference while registered

// The values stay in the paint's own colour space for cloning, comparing and converting again,
// while rgb is the ready result for the common case. MakeConstant fills both, so they describe the
// same colour.
struct Paint {
  Ref space;
  std::vector<float> values;
  float rgb[3] = {0, 0, 0};
  float alpha = 1;
  // Runs for every new Paint, so a clone gets a number of its own.
  uint32_t id = NextPaintID();
};

// Starts at 1, so 0 is not given out until the 32-bit counter wraps.
std::atomic<uint32_t> g_next_id{1};

// Null for anything that is not a constant paint, which lets callers branch between constant and
// pattern; CheckedPaint is the variant that throws instead.
Paint* PaintOf(KLUContainer container) {
  return InstanceOf<Paint>(container, g_paint_class);
}

Paint& CheckedPaint(KLUContainer container) {
  Paint* paint = PaintOf(container);
  if (!paint) throw Failure("not a paint");
  return *paint;
}

// Every constant paint is made here, including clones and converted ones. The space is checked
// first because its component count says how many floats are read from the caller: four for a
// four-component space. The caller's array is copied and need not outlive the call.
KLUContainer MakeConstant(KLUContainer space, const float* values) {
  const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
  if (!space || spaces.GetFamily(space) < 0) throw Failure("not a colour space");
  const int32_t count = spaces.NumComponents(space);
  // Bounds both the read from the caller's array and the size of the copy.
  if (count <= 0 || count > 32) throw Failure("unsupported colour space for a paint");
  if (!values) throw Failure("no colour values");
  auto paint = std::make_unique<Paint>();
  paint->space = Ref(space);
  paint->values.assign(values, values + count);
  // Cleaned before the conversion, so neither the stored values nor the converter sees a NaN or an
  // infinity. Finite values keep their size even outside 0 to 1; the clamp further down touches
  // the RGB result alone.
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

// Also the general test for a paint: a negative answer means neither constant nor pattern, and
// Equal, IsGrayRGB and AddPaint refuse on it.
int32_t GetType(KLUContainer container) {
  return PaintOf(container) ? kVRXConstantPaint : PatternPaintType(container);
}

// Hands out a reference of its own through Share, unlike PaintSpace, whose answer is borrowed. The
// caller releases it.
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
  // The count is the full number of values, whatever the capacity. A caller can pass null values
  // first to learn the size, then call again.
  if (count) *count = n;
  // The clamp keeps the copy within both arrays: capacity 2 for a four-value paint copies 2, and a
  // negative capacity copies nothing.
  if (values) std::copy_n(paint.values.begin(), std::clamp(capacity, 0, n), values);
  return nullptr;
}

// Writes the three clamped device RGB values computed when the paint was made; no conversion
// happens here.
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
  // Patterns are tried first, because CheckedPaint throws for them. A constant paint is made anew
  // from its space and values, which repeats the conversion and gives the copy its own number.
  if (PatternPaintType(container) >= 0) {
    *out = ClonePattern(container);
    return nullptr;
  }
  Paint& paint = CheckedPaint(container);
  *out = MakeConstant(paint.space.Get(), paint.values.data());
  return nullptr;
}

// Two distinct containers are equal when both are constant paints with the same values, alpha and
// colour space; their ids play no part. A pattern equals nothing but itself. The cheap comparisons
// come before the call that compares the spaces.
KLUError Equal(KLUContainer container, KLUContainer other, int32_t* equal) {
  if (GetType(container) < 0 || GetType(other) < 0) throw Failure("not a paint");
  const Paint* a = PaintOf(container);
  const Paint* b = PaintOf(other);
  *OutParam(equal) = container == other ||
                     (a && b && a->values == b->values && a->alpha == b->alpha &&
                      ColorSpaceProcedures().ColorSpaceEqual(a->space.Get(), b->space.Get()) != 0);
  return nullptr;
}

// Judges the clamped RGB with exact comparison, so a colour from any space counts as gray once its
// three results match. Patterns answer 0.
KLUError IsGrayRGB(KLUContainer container, int32_t* gray) {
  if (GetType(container) < 0) throw Failure("not a paint");
  const Paint* paint = PaintOf(container);
  *OutParam(gray) = paint && paint->rgb[0] == paint->rgb[1] && paint->rgb[1] == paint->rgb[2];
  return nullptr;
}

uint32_t GetFlagsOf(KLUContainer container) {
  return PaintOf(container) ? kVRXPaintFlagConstant : PatternFlags(container);
}

KLUError GetFlags(KLUContainer container, uint32_t* flags) {
  *OutParam(flags) = GetFlagsOf(container);
  return nullptr;
}

KLUError GetBoundingBox(KLUContainer container, VRXRect* box) {
  // A constant paint has no edge, so its box is infinite in all directions; callers must expect
  // infinities here.
  const engine::Box b = PaintOf(container) ? engine::Box{-INFINITY, -INFINITY, INFINITY, INFINITY}
                                           : PatternBounds(container);
  *OutParam(box) = {b.left, b.bottom, b.right, b.top};
  return nullptr;
}

KLUError GetUniqueID(KLUContainer container, uint32_t* id) {
  const Paint* paint = PaintOf(container);
  *OutParam(id) = paint ? paint->id : PatternID(container);
  return nullptr;
}

// The answer is the tiling flag, so a constant paint gives 0.
KLUError PatternHasGraphics(KLUContainer container, int32_t* has) {
  *OutParam(has) = (GetFlagsOf(container) & kVRXPaintFlagTiling) != 0;
  return nullptr;
}

// Colour values other than fully on or off, or alpha other than opaque or
// clear: constant paints by their values; shadings and images paint
// opaquely; what tiling patterns and soft masks hold may be anything; a
// composite as its paints.
bool Emits(KLUContainer container, bool alpha) {
  auto binary = [](float v) { return v == 0 || v == 1; };
  if (const Paint* paint = PaintOf(container)) {
    // One value between 0 and 1 is enough: {0, 1, 0, 1} gives false, {0, 0.5, 0, 0} gives true.
    // The test uses the paint's own values, not its RGB.
    return alpha ? !binary(paint->alpha)
                 : !std::all_of(paint->values.begin(), paint->values.end(), binary);
  }
  const uint32_t flags = PatternFlags(container);
  // Goes down into the parts, nested composites included, and stops at the first that emits. An
  // empty composite gives false.
  if (flags & kVRXPaintFlagComposite) {
    int32_t count = 0;
    Check(NumCompositePaintServers(container, &count));
    for (int32_t i = 0; i < count; ++i) {
      KLUContainer component = nullptr;
      Check(GetPaintServerFromComposite(container, i, &component));
      if (Emits(component, alpha)) return true;
    }
    return false;
  }
  // Shadings and images give false when alpha is asked and true when colour is; the remaining
  // patterns give true for both.
  return !(alpha && (flags & (kVRXPaintFlagShading | kVRXPaintFlagImage)));
}

KLUError EmitsNonBinaryColor(KLUContainer container, int32_t* emits) {
  *OutParam(emits) = Emits(container, false);
  return nullptr;
}

KLUError EmitsNonBinaryAlpha(KLUContainer container, int32_t* emits) {
  *OutParam(emits) = Emits(container, true);
  return nullptr;
}

// A constant paint's colour in another space, converted as the port
// converts it (relative colorimetric).
KLUError CloneToNewCs(KLUContainer* out, KLUContainer container, KLUContainer space) {
  *OutParam(out) = nullptr;
  const Paint* paint = PaintOf(container);
  if (!paint) {
    if (GetType(container) < 0) throw Failure("not a paint");
    throw Failure("only constant paints change colour space");
  }
  const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
  if (!space || spaces.GetFamily(space) < 0) throw Failure("not a colour space");
  const int32_t n = spaces.NumComponents(space);
  if (n <= 0 || n > 32) throw Failure("unsupported colour space for a paint");
  std::vector<float> values(size_t(n), 0.f);
  // Starts from the paint's own values rather than its stored RGB, which has been clamped to 0 to
  // 1 and may have lost colour. MakeConstant then computes the RGB of the new paint from the
  // converted values.
  Check(spaces.ConvertOneColor(paint->space.Get(), paint->values.data(), space, values.data()));
  *out = MakeConstant(space, values.data());
  return nullptr;
}

// Paint lists.
KLUClass g_list_class = nullptr;

// Holds its paints through Ref, so an entry stays usable after the caller drops its own reference.
// The same paint may appear more than once.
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
  // Checked on entry, so that what GetNthPaint hands out was a paint when it was added.
  if (GetType(paint) < 0) throw Failure("not a paint");
  list->paints.emplace_back(paint);
  return nullptr;
}

// Answers 0 for something that is not a list, since the return value has no room for an error.
int32_t GetNumPaints(KLUContainer container) noexcept {
  const auto* list = InstanceOf<PaintList>(container, g_list_class);
  return list ? static_cast<int32_t>(list->paints.size()) : 0;
}

// The paint is borrowed from the list: no reference is added, so a caller that keeps it longer
// than the list must take one. A wrong container or index gives null.
KLUContainer GetNthPaint(KLUContainer container, int32_t index) noexcept {
  const auto* list = InstanceOf<PaintList>(container, g_list_class);
  if (!list || index < 0 || static_cast<size_t>(index) >= list->paints.size()) return nullptr;
  return list->paints[static_cast<size_t>(index)].Get();
}

}  // namespace

// Returns false for anything but a constant paint and then leaves rgb and alpha untouched, so the
// caller must have another way to paint patterns.
bool PaintColour(KLUContainer container, float* rgb, float* alpha) {
  Paint* paint = PaintOf(container);
  if (!paint) return false;
  std::copy(paint->rgb, paint->rgb + 3, rgb);
  *alpha = paint->alpha;
  return true;
}

bool PaintColour(KLUContainer container, int32_t intent, float* rgb, float* alpha) {
  // The stored RGB answers for the relative intent, and an unknown intent counts as relative.
  // Other intents are converted from the paint's values on every call.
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

// Converts count colours in one call; rgb must have room for three floats per colour, 300 for 100
// colours. Relative intent goes through the colour space's own procedures, the others through a
// conversion object made for this call.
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
    // Released before the error is checked, because Check leaves by an exception and the
    // conversion object would stay behind.
    Base().containers.Release(info);
    Check(error);
  }
  // The finite test is needed beside the clamp, which would let a NaN through. The widening to
  // size_t keeps three times the count from wrapping in 32 bits.
  for (float* c = rgb; c < rgb + size_t(count) * 3; ++c) {
    *c = std::isfinite(*c) ? std::clamp(*c, 0.f, 1.f) : 0;
  }
}

// The space is borrowed from the paint and lasts no longer than it does. Null means the container
// is no paint, or a pattern that has no space.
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
  // Must come before RegisterPatterns, which is given this space, and before any paint is made,
  // since MakeConstant converts into it. The error object is released because failure is reported
  // as plain false.
  if (KLUError error = NewColorSpaceProcedures().NewBaseColorSpace(&g_device_rgb, 1, 2)) {
    Base().errors.Release(error);
    return false;
  }
  VRXNewPaintProcs make{};
  if (!RegisterPatterns(g_device_rgb)) return false;
  make.NewConstantServer = kSafe<NewConstantServer>;
  make.NewPatternServer = kSafe<NewPatternServer>;
  make.NewSoftMaskServer = kSafe<NewSoftMaskServer>;
  make.NewPatternGroupServer = kSafe<NewPatternGroupServer>;
  make.NewSoftMaskGroupServer = kSafe<NewSoftMaskGroupServer>;
  make.NewCompositeServer = kSafe<NewCompositeServer>;
  make.NewCompositeServer2 = kSafe<NewCompositeServer2>;
  make.NewImageServer = kSafe<NewImageServer>;
  VRXPaintProcs paint{};
  ShadingProcedures(make, paint);
  paint.GetFlags = kSafe<GetFlags>;
  paint.GetBoundingBox = kSafe<GetBoundingBox>;
  paint.GetUniqueID = kSafe<GetUniqueID>;
  paint.NumCompositePaintServers = kSafe<NumCompositePaintServers>;
  paint.GetPaintServerFromComposite = kSafe<GetPaintServerFromComposite>;
  paint.ConvertCompositeToProcess = kSafe<ConvertCompositeToProcess>;
  paint.PatternHasGraphics = kSafe<PatternHasGraphics>;
  paint.GetImageParameters = kSafe<GetImageParameters>;
  paint.EmitsNonBinaryColor = kSafe<EmitsNonBinaryColor>;
  paint.EmitsNonBinaryAlpha = kSafe<EmitsNonBinaryAlpha>;
  paint.CloneToNewCs = kSafe<CloneToNewCs>;
  // Returns its answer directly instead of a KLUError, so it goes into the table as a plain
  // function pointer without kSafe; the two list readers below do the same.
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
  // Multiplex ports are registered with the ports.
  return registrar.Register<vrx_names::kNewPaint>(make) &&
         registrar.Register<vrx_names::kPaint>(paint) &&
         registrar.Register<vrx_names::kNewPaintList>(VRXNewPaintListProcs{kSafe<NewPaintList>}) &&
         registrar.Register<vrx_names::kPaintList>(
             VRXPaintListProcs{kSafe<AddPaint>, &GetNumPaints, &GetNthPaint});
}

// Copies the values but lends the space, which stays the paint's. A false result leaves both
// outputs untouched.
bool PaintValues(KLUContainer container, KLUContainer* space, std::vector<float>* values) {
  Paint* paint = PaintOf(container);
  if (!paint) return false;
  *space = paint->space.Get();
  *values = paint->values;
  return true;
}

// Needs RegisterPaints to have run: without the device space MakeConstant refuses with "not a
// colour space".
KLUContainer NewDeviceRGBPaint(const float* rgb) {
  return MakeConstant(g_device_rgb, rgb);
}

uint32_t NextPaintID() {
  // Relaxed order is enough, since callers need distinct numbers and nothing else is passed
  // between threads through the counter.
  return g_next_id.fetch_add(1, std::memory_order_relaxed);
}

// Borrowed, and null before registration and after ReleasePaints.
KLUContainer DeviceRGBSpace() {
  return g_device_rgb;
}

void ReleasePaints() {
  if (g_device_rgb) Base().containers.Release(g_device_rgb);
  // Cleared so that a second call releases nothing and later users see null instead of a space
  // that was given back.
  g_device_rgb = nullptr;
}

}  // namespace vrx
