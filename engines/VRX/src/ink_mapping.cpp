// The ink-manager utilities' mapping of spot colours: colours, images,
// constant paints and shadings of separation, DeviceN and NChannel spaces become colours
// of the utilities' process space, converted through the space's alternate
// and tint transform as the colour family converts them.

#include "ink_mapping.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "graphics.h"
#include "image_analysis.h"
#include "meetrix/vrx/image_names.h"
#include "meetrix/vrx/image_procs.h"
#include "meetrix/vrx/paint_names.h"
#include "meetrix/vrx/paint_procs.h"

namespace vrx {
namespace {

// Turns colours, images, constant paints and shadings given in spot spaces into equivalents in the
// process space held by the ink-manager utilities. The four mappings share one pattern: the
// process space is fetched, IsSpot decides, input in another space comes back as itself with a new
// reference, and spot input is converted through the colour-space procedures. ValidateNChannel
// converts nothing and only judges the colorants of a space. AddInkMapping enters all five into
// the utilities' procedure table.
constexpr int kMaxNesting = 8;

bool IsSpot(KLUContainer space, int depth = 0) {
  const VRXColorSpaceProcs& spaces = ColorSpaceProcedures();
  switch (spaces.GetFamily(space)) {
    case kVRXFamilySeparation:
    case kVRXFamilyDeviceN:
    case kVRXFamilyNChannel:
      return true;
    case kVRXFamilyIndexed: {
      KLUContainer base = nullptr;
      Check(spaces.GetBaseCs(space, &base));
      // An Indexed space counts as spot when its base does. Depth starts at 0, so eight Indexed
      // spaces stacked over a Separation are still followed to a true answer, while a ninth ends
      // the search with false; the limit also bounds the recursion.
      return depth < kMaxNesting && IsSpot(base, depth + 1);
    }
    default:
      return false;
  }
}

// Raises rather than returning null, so callers can use the result unchecked. The space is
// borrowed from the utilities; whoever hands it out must take a reference first.
KLUContainer ProcessSpace(KLUContainer ink) {
  const KLUContainer process = InkProcessSpace(ink);
  if (!process) throw Failure("the ink-manager utilities have no process space");
  return process;
}

KLUError MapColorSpaceAndValue(KLUContainer ink, KLUContainer space, const float* values,
                               KLUContainer* out_space, float* out_values, uint32_t count) {
  *OutParam(out_space) = nullptr;
  const VRXColorSpaceProcs& spaces = ColorSpaceProcedures();
  if (spaces.GetFamily(space) < 0) throw Failure("not a colour space");
  if (!values || !out_values) throw Failure("no colour");
  const KLUContainer process = ProcessSpace(ink);
  const KLUContainer target = IsSpot(space) ? process : space;
  const int32_t n = spaces.NumComponents(target);
  // The capacity is measured against the space of the result, not of the input: one tint value
  // mapped to a four-component process space needs a count of at least 4. Checking before any
  // write keeps the caller's buffer from being overrun.
  if (count < uint32_t(n)) throw Failure("buffer too small");
  if (target == space) {
    std::copy(values, values + n, out_values);
  } else {
    Check(spaces.ConvertOneColor(space, values, target, out_values));
  }
  *out_space = Ref(target).Share();
  return nullptr;
}

KLUError MapImage(KLUContainer ink, KLUContainer image, KLUContainer* out) {
  *OutParam(out) = nullptr;
  const auto images = Published<VRXImageProcs>(vrx_names::kImage);
  if (!images.GetColorSpace) throw Failure("images are not available");
  KLUContainer handed = nullptr;
  Check(images.GetColorSpace(image, &handed));
  const Ref space(handed);
  // Ref holds its own reference by now, so the one handed over by GetColorSpace is dropped here;
  // without this each mapped image would leave its space with a reference too many.
  if (handed) Base().containers.Release(handed);
  const KLUContainer process = ProcessSpace(ink);
  *out = space.Get() && IsSpot(space.Get()) ? ImageInSpace(image, process) : Ref(image).Share();
  return nullptr;
}

KLUError MapPaint(KLUContainer ink, KLUContainer paint, KLUContainer* out) {
  *OutParam(out) = nullptr;
  KLUContainer space = nullptr;
  std::vector<float> values;
  if (!PaintValues(paint, &space, &values)) throw Failure("not a constant paint");
  // Fetched before the spot test, so utilities without a process space fail even for a paint that
  // needs no conversion.
  const KLUContainer process = ProcessSpace(ink);
  if (!space || !IsSpot(space)) {
    *out = Ref(paint).Share();
    return nullptr;
  }
  const VRXColorSpaceProcs& spaces = ColorSpaceProcedures();
  // Sized by the process space, since the number of components usually changes: one Separation
  // tint may become four process values.
  std::vector<float> mapped(size_t(spaces.NumComponents(process)));
  Check(spaces.ConvertOneColor(space, values.data(), process, mapped.data()));
  const auto paints = Published<VRXNewPaintProcs>(vrx_names::kNewPaint);
  if (!paints.NewConstantServer) throw Failure("paints are not available");
  Check(paints.NewConstantServer(out, process, mapped.data()));
  return nullptr;
}

KLUError MapShadingPaint(KLUContainer ink, KLUContainer paint, KLUContainer* out) {
  *OutParam(out) = nullptr;
  if (!IsShadingPaint(paint)) throw Failure("not a shading");
  const KLUContainer space = ShadingParametersOf(paint).space;
  const KLUContainer process = ProcessSpace(ink);
  if (!IsSpot(space)) {
    *out = Ref(paint).Share();
    return nullptr;
  }
  const Ref mapped = ShadingInSpace(
      paint, process, [&](const float* in, int32_t, float* colours, int32_t, uint32_t count) {
        // The callback converts a whole run of count colours at once, from the shading's own
        // space. A failed conversion leaves through Check as an exception, so true is returned
        // only for converted colours.
        Check(ColorSpaceProcedures().ConvertColors(space, in, count, process, colours));
        return true;
      });
  *out = mapped.Share();
  return nullptr;
}

// Family 2 accepts all four names and family 0 only Black; with other families no name counts. The
// match is exact and case-sensitive.
bool IsProcessColorant(std::string_view name, int32_t process_family) {
  static constexpr std::string_view kInks[] = {"Cyan", "Magenta", "Yellow", "Black"};
  if (process_family == 2)
    return std::find(std::begin(kInks), std::end(kInks), name) != std::end(kInks);
  return process_family == 0 && name == "Black";
}

KLUError ValidateNChannel(KLUContainer ink, KLUContainer space, int32_t* valid) {
  *OutParam(valid) = 0;
  const VRXColorSpaceProcs& spaces = ColorSpaceProcedures();
  const int32_t family = spaces.GetFamily(space);
  if (family != kVRXFamilyDeviceN && family != kVRXFamilyNChannel) {
    throw Failure("not a DeviceN or NChannel colour space");
  }
  const int32_t process_family = spaces.GetFamily(ProcessSpace(ink));
  KLUContainer tint = nullptr;
  Check(spaces.GetTintTransform(space, &tint));
  const KLUContainer list = spaces.GetCsList(space);
  const int32_t count = spaces.NumComponents(space);
  for (int32_t i = 0; i < count; ++i) {
    const char* name = nullptr;
    Check(spaces.GetDeviceNColorant(space, i, &name));
    // A tint transform on the space settles every colorant at once. Without one, in family 2, the
    // colorants None, Black and Orange pass over the first two, and only Orange needs a space of
    // its own.
    if (std::string_view(name) == "None" || IsProcessColorant(name, process_family) || tint) {
      continue;
    }
    KLUContainer own = nullptr;
    if (!list) return nullptr;
    // The list is indexed by component position with skipped colorants counted: Orange as third
    // colorant is looked up at index 2, and its entry must be a Separation.
    Check(ColorSpaceListProcedures().GetNthColorSpace(list, i, &own));
    if (spaces.GetFamily(own) != kVRXFamilySeparation) return nullptr;
  }
  *valid = 1;
  return nullptr;
}

}  // namespace

void AddInkMapping(GPInkMgrUtilsProcs& procs) {
  // The mapping functions raise Failure instead of returning errors, so they are entered through
  // kSafe and not directly.
  procs.MapColorSpaceAndValue = kSafe<MapColorSpaceAndValue>;
  procs.MapImage = kSafe<MapImage>;
  procs.MapPaint = kSafe<MapPaint>;
  procs.MapShadingPaint = kSafe<MapShadingPaint>;
  procs.ValidateNChannelColorSpace = kSafe<ValidateNChannel>;
}

}  // namespace vrx
