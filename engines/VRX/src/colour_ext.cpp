// Composite colour spaces (UCR/BG, separations, DeviceN, NChannel, indexed),
// colour-space lists and colour-conversion records. A colour of a composite
// space is first reduced to a colour of a process space (device or
// calibrated), which then converts as those do.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "colour_internal.h"
#include "internal.h"

namespace vrx::colour {
namespace {

// Builds the composite spaces, lists and conversion records, answers queries about them and
// converts their colours. A factory checks its arguments, takes references with Hold and passes
// the record to a container, so later code relies on those checks. The conversion entries look up
// their spaces and lead to ConvertStrided, which calls ConvertOne per colour; there Reduce walks
// down the chain of base spaces to a process space and ConvertProcess does the rest. Nesting is
// bounded by kMaxDepth. The two classes here are registered at the end of RegisterColourClasses,
// and the Add functions fill in the procedure tables.
KLUClass g_list_class = nullptr;
KLUClass g_convert_class = nullptr;

// Tint transforms and DeviceN colorants are bounded like PDF's.
constexpr size_t kMaxColorants = 32;
// With the largest entry size of 64 bytes this bounds a table at 65536 * 64 = 4194304 bytes.
constexpr int32_t kMaxIndexedEntries = 65536;
constexpr int32_t kMaxEntrySize = 64;

// The list owns one reference to each space in it, taken by AddSpace. Copying is forbidden because
// two destructors would then release the same references.
struct List {
  List() = default;
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  ~List() {
    for (KLUContainer space : spaces) Base().containers.Release(space);
  }
  std::vector<KLUContainer> spaces;
};

// Owns up to three references, so it cannot be copied either. The fields start null and are tested
// on release, since options may be absent and a failed factory leaves later fields unset.
struct ConvertInfo {
  ConvertInfo() = default;
  ConvertInfo(const ConvertInfo&) = delete;
  ConvertInfo& operator=(const ConvertInfo&) = delete;
  ~ConvertInfo() {
    for (KLUContainer held : {source, destination, options}) {
      if (held) Base().containers.Release(held);
    }
  }
  KLUContainer source = nullptr, destination = nullptr, options = nullptr;
  int32_t intent = kVRXIntentRelative;
};

List* ListOf(KLUContainer container) {
  return static_cast<List*>(InstanceOf(container, g_list_class));
}

ConvertInfo* ConvertInfoOf(KLUContainer container) {
  return static_cast<ConvertInfo*>(InstanceOf(container, g_convert_class));
}

// Made once and kept for good, because Reduce hands its address out as the process space of a
// mixed DeviceN colour; a local record would be gone by then. It has no profile, so ConvertProcess
// treats it by the device formulas.
const Space& DeviceRGB() {
  static const Space* space = [] {
    auto* s = new Space;
    s->family = kRGB;
    s->components = 3;
    return s;
  }();
  return *space;
}

// The index is the channel in CMYK order, so "Yellow" gives 2. The match is exact: "yellow" is a
// spot colorant. Without a match `index` is not written.
bool IsProcessColorant(std::string_view name, int* index = nullptr) {
  static constexpr std::string_view kNames[] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) {
    if (name == kNames[i]) {
      if (index) *index = i;
      return true;
    }
  }
  return false;
}

// std::clamp lets NaN through, so it is caught first and counts as no ink. Infinities end up at 0
// or 1.
float Unit(float v) {
  return std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f);
}

// A tint transform is a function of the function family; it is evaluated
// through that family's procedure, which may be registered after us.
KLUError Apply(KLUContainer function, const float* in, float* out) {
  // The procedure is looked up at each call, not kept, so it may appear after the space was made.
  // Until then a conversion that needs it ends in an error.
  auto apply = Base().lookup
                   ? reinterpret_cast<VRXApplyFunctionProc>(Base().lookup(
                         "VRXFunctionInterface", "ApplyFunction", "VRXFunctionApplyFunctionProcV2"))
                   : nullptr;
  if (!apply) return Error("the tint transform cannot be evaluated: no function procedures");
  return apply(function, in, out);
}

// The alternate colour of a tint, by the full-tint colour: no ink is the
// alternate space's paper.
void FromFullTint(const Space& alternate, const std::vector<float>& full, float tint, float* out) {
  // Moves from paper to the full-tint colour in proportion to the tint. With an RGB alternate,
  // full tint (1, 0, 0) and tint 0.25, green is 1 + 0.25 * (0 - 1) = 0.75, giving (1, 0.75, 0.75).
  // CMYK paper is all zeros, and Lab paper is (100, 0, 0).
  for (size_t i = 0; i < full.size(); ++i) {
    float paper = 0;
    if (alternate.family == kGray || alternate.family == kRGB) paper = 1;
    if (alternate.family == kLab) paper = i == 0 ? 100.f : 0.f;
    out[i] = paper + tint * (full[i] - paper);
  }
}

// Declared ahead because MixDeviceN reduces each separation with it, while Reduce itself calls
// MixDeviceN.
KLUError Reduce(const Space& space, const float* in, const Space** process, float* out, int depth);

// DeviceN without a tint transform: process colorants as device CMYK, each
// spot colorant through its own separation, mixed as inks multiply.
KLUError MixDeviceN(const Space& space, const float* in, float* rgb, int depth) {
  // Process colorants gather in `cmyk` and spot colours in `mixed`; the two meet as RGB factors at
  // the end. Both start as bare paper, so a colour with no ink at all comes out as (1, 1, 1).
  float cmyk[4] = {};
  const List* list = ListOf(space.list);
  std::array<float, 3> mixed{1, 1, 1};
  for (size_t i = 0; i < space.colorants.size(); ++i) {
    int process = 0;
    if (space.colorants[i] == "None") continue;
    if (IsProcessColorant(space.colorants[i], &process)) {
      // A process colorant named twice counts once, with the larger tint.
      cmyk[process] = std::max(cmyk[process], Unit(in[i]));
      continue;
    }
    // List and colorants run in parallel. NewDeviceN checks that their lengths match and AddSpace
    // just appends, so index i stays within the list.
    const Space* separation = list ? SpaceOf(list->spaces[i]) : nullptr;
    if (!separation) return Error("a DeviceN colorant has neither tint transform nor separation");
    const float tint = Unit(in[i]);
    const Space* reduced = nullptr;
    float values[kMaxColorants] = {};
    if (KLUError error = Reduce(*separation, &tint, &reduced, values, depth + 1)) return error;
    float spot[3] = {};
    if (KLUError error = ConvertProcess(*reduced, values, DeviceRGB(), spot, kVRXIntentRelative)) {
      return error;
    }
    // Each ink filters what the others let through: spots of (1, 0.5, 0.5) and (0.5, 0.5, 1)
    // together give (0.5, 0.25, 0.5).
    for (int c = 0; c < 3; ++c) mixed[c] *= spot[c];
  }
  // A local record will do here, since just the converted RGB leaves this function and no pointer
  // to the space.
  Space device_cmyk;
  device_cmyk.family = kCMYK;
  device_cmyk.components = 4;
  if (KLUError error = ConvertProcess(device_cmyk, cmyk, DeviceRGB(), rgb, kVRXIntentRelative)) {
    return error;
  }
  for (int c = 0; c < 3; ++c) rgb[c] *= mixed[c];
  return nullptr;
}

// Brings a colour of any space to a colour of a process space; `out` holds
// kMaxColorants values.
KLUError Reduce(const Space& space, const float* in, const Space** process, float* out, int depth) {
  // Each step down to a base, alternate or separation passes depth + 1, so a chain that is too
  // long ends in an error instead of exhausting the stack.
  if (depth > kMaxDepth) return Error("colour spaces nest too deeply");
  switch (space.kind) {
    case Kind::kBase:
    case Kind::kCalibrated:
    case Kind::kUcrBg:
      // The end of the walk: the colour is copied as it is and the space names itself as the one
      // the values belong to.
      std::copy(in, in + space.components, out);
      *process = &space;
      return nullptr;
    case Kind::kIndexed: {
      const Space* base = SpaceOf(space.base);
      if (!base) return Error("not a colour space");
      // The index is limited to the table and then rounded, halves going up: with 4 entries, 7.0
      // becomes 3 and 1.5 becomes 2. NaN reads entry 0. NewIndexed guarantees at least one entry,
      // without which the upper bound would be -1.
      const float at = std::isnan(in[0]) ? 0.f : std::clamp(in[0], 0.f, float(space.entries - 1));
      const uint8_t* entry =
          space.table.data() + size_t(std::lround(at)) * size_t(space.entry_size);
      float values[kMaxColorants] = {};
      // Reads as many bytes as the base has components. An entry may be longer, and what follows
      // in it is skipped.
      for (int i = 0; i < base->components; ++i) {
        values[i] = entry[i] / 255.f;
        if (base->kind != Kind::kIndexed && base->family == kLab && IsProcess(*base)) {
          // Lab bytes are spread over the Lab ranges: L byte 255 becomes 100, while a or b byte
          // 128 becomes 0 and byte 0 becomes -128. Other bases take byte / 255, so 51 becomes 0.2.
          values[i] = i == 0 ? entry[i] * 100.f / 255.f : float(entry[i]) - 128.f;
        }
      }
      return Reduce(*base, values, process, out, depth + 1);
    }
    case Kind::kSeparation: {
      const Space* alternate = SpaceOf(space.base);
      if (!alternate) return Error("not a colour space");
      // "None" never marks: it converts as no ink.
      const float tint = space.colorants[0] == "None" ? 0.f : Unit(in[0]);
      float values[kMaxColorants] = {};
      // The factories give a separation either a tint transform or a full-tint colour. The buffer
      // has room for kMaxColorants results, more than the alternate space needs.
      if (space.tint) {
        if (KLUError error = Apply(space.tint, &tint, values)) return error;
      } else {
        FromFullTint(*alternate, space.full_tint, tint, values);
      }
      return Reduce(*alternate, values, process, out, depth + 1);
    }
    case Kind::kDeviceN: {
      // A tint transform, when there is one, decides the colour for all colorants at once, and the
      // separations in the list are not consulted.
      if (space.tint) {
        const Space* alternate = SpaceOf(space.base);
        if (!alternate) return Error("not a colour space");
        float tints[kMaxColorants] = {};
        for (int i = 0; i < space.components; ++i) tints[i] = Unit(in[i]);
        float values[kMaxColorants] = {};
        if (KLUError error = Apply(space.tint, tints, values)) return error;
        return Reduce(*alternate, values, process, out, depth + 1);
      }
      // Without a transform the result is already device RGB, whatever the alternate space is, so
      // there is nothing left to reduce.
      if (KLUError error = MixDeviceN(space, in, out, depth)) return error;
      *process = &DeviceRGB();
      return nullptr;
    }
    case Kind::kNChannel: {
      const Space* devicen = SpaceOf(space.base);
      if (!devicen) return Error("not a colour space");
      // An NChannel space has the same colorants in the same order as its DeviceN, so the tints
      // pass on unchanged.
      return Reduce(*devicen, in, process, out, depth + 1);
    }
  }
  return Error("not a colour space");
}

KLUError ApplyOrIdentity(KLUContainer function, float in, float* out) {
  // A missing function means the value itself. The result buffer is larger than the single value
  // used, so that a function with more outputs does not write past it.
  if (!function) {
    *out = in;
    return nullptr;
  }
  float result[kMaxColorants] = {};
  if (KLUError error = Apply(function, &in, result)) return error;
  *out = result[0];
  return nullptr;
}

// RGB to the ink of a UCR/BG space: black generated from the grey part, the
// undercolour taken out of the three inks.
KLUError ToUcrBg(const Space& space, const float* rgb, float* out) {
  // Worked through for RGB (0.2, 0.4, 0.5): the inks are (0.8, 0.6, 0.5) and their common grey is
  // 0.5. With both options set and no functions, black and the amount removed are 0.5 each, which
  // gives (0.3, 0.1, 0, 0.5). With neither option, it stays (0.8, 0.6, 0.5, 0).
  float ink[3];
  for (int i = 0; i < 3; ++i) ink[i] = 1 - Unit(rgb[i]);
  const float grey = std::min({ink[0], ink[1], ink[2]});
  float black = 0, removed = 0;
  if (space.options & kVRXUcrBgGenerateBlack) {
    if (KLUError error = ApplyOrIdentity(space.bg, grey, &black)) return error;
  }
  if (space.options & kVRXUcrBgRemoveUndercolour) {
    // The undercolour function sits in the space's `tint` field, where NewUcrBg put it; a UCR/BG
    // space has no tint transform of its own.
    if (KLUError error = ApplyOrIdentity(space.tint, grey, &removed)) return error;
  }
  for (int i = 0; i < 3; ++i) out[i] = Unit(ink[i] - removed);
  out[3] = Unit(black);
  return nullptr;
}

KLUError ConvertOne(const Space& from, const float* in, const Space& to, float* out,
                    int32_t intent) {
  // There is no way here to split a colour back into spot tints or table indices, so the
  // destination must be a process space.
  if (!IsProcess(to)) return Error("colours cannot be converted into this colour space");
  const Space* process = nullptr;
  float values[kMaxColorants] = {};
  if (KLUError error = Reduce(from, in, &process, values, 0)) return error;
  // ConvertProcess would treat this space as plain device CMYK and ignore its black generation and
  // undercolour removal, so the colour goes to RGB first and ToUcrBg makes the inks.
  if (to.kind == Kind::kUcrBg) {
    float rgb[3] = {};
    if (KLUError error = ConvertProcess(*process, values, DeviceRGB(), rgb, intent)) return error;
    return ToUcrBg(to, rgb, out);
  }
  return ConvertProcess(*process, values, to, out, intent);
}

// Whether `from` holds `target`, directly or through what it holds; keeps
// lists and spaces from holding themselves.
bool Reaches(KLUContainer from, KLUContainer target, int depth) {
  // The walk follows base spaces, colorant lists and the members of lists, which are the links
  // through which a space or list could lead back to itself.
  if (from == target) return true;
  // Too deep to tell counts as reached, so that AddSpace refuses when in doubt and the walk itself
  // always ends.
  if (depth > kMaxDepth) return true;
  if (const Space* space = SpaceOf(from)) {
    for (KLUContainer held : {space->base, space->list}) {
      if (held && Reaches(held, target, depth + 1)) return true;
    }
  } else if (const List* list = ListOf(from)) {
    for (KLUContainer held : list->spaces) {
      if (Reaches(held, target, depth + 1)) return true;
    }
  }
  return false;
}

// Factories.

KLUError NewUcrBg(KLUContainer* out, int32_t family, KLUContainer ucr, KLUContainer bg,
                  int32_t options) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  // ToUcrBg makes four inks and nothing else, so another family could not be served.
  if (family != kCMYK) return Error("a UCR/BG colour space makes CMYK ink");
  auto space = std::make_unique<Space>();
  space->kind = Kind::kUcrBg;
  space->family = kCMYK;
  space->components = 4;
  // Unknown option bits are dropped, so they cannot make Equal tell apart two spaces that convert
  // alike.
  space->options = options & (kVRXUcrBgRemoveUndercolour | kVRXUcrBgGenerateBlack);
  // Both functions may be null; ApplyOrIdentity then uses the grey value as it is.
  if (!Hold(ucr, &space->tint) || !Hold(bg, &space->bg)) return Error("invalid container");
  return NewSpaceContainer(out, std::move(space));
}

// The alternate of a separation or DeviceN space is a process space.
KLUError Alternate(KLUContainer container, const Space** alternate) {
  *alternate = SpaceOf(container);
  // The pointer is written before the tests, so it is meaningful to the caller just when no error
  // comes back. Allowing process spaces alone means a tint is at most one step from its final
  // space.
  if (!*alternate) return Error("the alternate space is not a colour space");
  if (!IsProcess(**alternate))
    return Error("the alternate space must be a device or calibrated space");
  return nullptr;
}

// Shared by the three separation factories, which have already checked `out` and cleared it where
// they begin. They pass either full_tint or tint and leave the other null.
KLUError NewSeparationSpace(KLUContainer* out, const char* colorant,
                            KLUContainer alternate_container, const float* full_tint,
                            KLUContainer tint, int32_t spot, int32_t no_same_family,
                            float solidity) {
  if (!colorant || !*colorant) return Error("a separation needs a colorant name");
  if (!std::isfinite(solidity)) return Error("ink solidity is not a number");
  const Space* alternate = nullptr;
  if (KLUError error = Alternate(alternate_container, &alternate)) return error;
  auto space = std::make_unique<Space>();
  space->kind = Kind::kSeparation;
  space->family = kVRXFamilySeparation;
  space->components = 1;
  space->colorants = {colorant};
  space->spot = spot != 0;
  space->no_same_family = no_same_family != 0;
  space->solidity = solidity;
  // Reads as many floats as the alternate has components, so a caller with a CMYK alternate must
  // supply four. The values are copied and the caller's array is not needed afterwards.
  if (full_tint) space->full_tint.assign(full_tint, full_tint + alternate->components);
  if (!Hold(alternate_container, &space->base) || !Hold(tint, &space->tint)) {
    return Error("invalid container");
  }
  return NewSpaceContainer(out, std::move(space));
}

KLUError NewSeparation(KLUContainer* out, const char* colorant, KLUContainer alternate,
                       const float* full_tint, int32_t spot, int32_t no_same_family,
                       float solidity) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  // Without the colour the record would have neither a transform nor a full tint, and FromFullTint
  // would have nothing to work from.
  if (!full_tint) return Error("a separation needs its full-tint colour");
  return NewSeparationSpace(out, colorant, alternate, full_tint, nullptr, spot, no_same_family,
                            solidity);
}

KLUError NewSeparation2(KLUContainer* out, const char* colorant, KLUContainer alternate,
                        KLUContainer tint, int32_t spot, int32_t no_same_family, float solidity) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!tint) return Error("a separation needs its tint transform");
  return NewSeparationSpace(out, colorant, alternate, nullptr, tint, spot, no_same_family,
                            solidity);
}

KLUError NewSeparation3(KLUContainer* out, KLUContainer devicen_container, int32_t index,
                        int32_t spot) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  // Takes one colorant out of a DeviceN space as a separation. Its own separation in the list
  // comes first; failing that, a process colorant is built from device CMYK; any other colorant is
  // refused.
  const Space* devicen = SpaceOf(devicen_container);
  if (devicen && devicen->kind == Kind::kNChannel) devicen = SpaceOf(devicen->base);
  if (!devicen || devicen->kind != Kind::kDeviceN) return Error("not a DeviceN colour space");
  if (index < 0 || size_t(index) >= devicen->colorants.size()) {
    return Error("colorant index out of range");
  }
  const std::string& name = devicen->colorants[size_t(index)];
  const List* list = ListOf(devicen->list);
  if (const Space* own = list ? SpaceOf(list->spaces[size_t(index)]) : nullptr;
      own && own->kind == Kind::kSeparation) {
    // Everything but the name and the spot flag is taken over from the listed separation. Its full
    // tint is passed as null when empty, because the other case is that it has a tint transform.
    return NewSeparationSpace(out, name.c_str(), own->base,
                              own->full_tint.empty() ? nullptr : own->full_tint.data(), own->tint,
                              spot, own->no_same_family, own->solidity);
  }
  int process = 0;
  if (!IsProcessColorant(name, &process)) {
    return Error("the colorant has no separation of its own");
  }
  // A process colorant is its own ink of device CMYK.
  KLUContainer cmyk = nullptr;
  auto device = std::make_unique<Space>();
  device->family = kCMYK;
  device->components = 4;
  if (KLUError error = NewSpaceContainer(&cmyk, std::move(device))) return error;
  // Full tint is the colorant's own channel alone: "Magenta" has index 1 and gives (0, 1, 0, 0).
  float full[4] = {};
  full[process] = 1;
  KLUError error = NewSeparationSpace(out, name.c_str(), cmyk, full, nullptr, spot, 0, 1.f);
  // The new separation has taken its own reference to the CMYK space, so the one from
  // NewSpaceContainer is given back here, whether or not the separation was made.
  Base().containers.Release(cmyk);
  return error;
}

KLUError NewDeviceN(KLUContainer* out, const char* const* colorants,
                    KLUContainer alternate_container, KLUContainer tint,
                    KLUContainer list_container, int32_t no_same_family) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  // The names form an array ended by a null pointer, so an empty array is refused before the loop.
  if (!colorants || !colorants[0]) return Error("a DeviceN space needs colorants");
  auto space = std::make_unique<Space>();
  for (size_t i = 0; colorants[i]; ++i) {
    // Index 32 is reached when a 33rd name follows. The limit matters beyond this check: the fixed
    // buffers in Reduce hold kMaxColorants values.
    if (i == kMaxColorants) return Error("a DeviceN space has at most 32 colorants");
    if (!*colorants[i]) return Error("a DeviceN colorant needs a name");
    space->colorants.emplace_back(colorants[i]);
  }
  const Space* alternate = nullptr;
  if (KLUError error = Alternate(alternate_container, &alternate)) return error;
  const List* list = nullptr;
  if (list_container) {
    list = ListOf(list_container);
    if (!list) return Error("the colorant spaces are not a colour-space list");
    // The list is optional, but when given it must have one space per colorant, as later code
    // reads entry i for colorant i. For that reason even "None" needs a place in it.
    if (list->spaces.size() != space->colorants.size()) {
      return Error("the colorant spaces do not match the colorants");
    }
  }
  if (!tint) {
    // Without a tint transform every spot colorant needs its separation.
    for (size_t i = 0; i < space->colorants.size(); ++i) {
      const std::string& name = space->colorants[i];
      // These are the colorants MixDeviceN handles without a separation. Checking the others now
      // makes the factory fail instead of the first conversion.
      if (name == "None" || IsProcessColorant(name)) continue;
      const Space* own = list ? SpaceOf(list->spaces[i]) : nullptr;
      if (!own || own->kind != Kind::kSeparation) {
        return Error("a DeviceN colorant has neither tint transform nor separation");
      }
    }
  }
  space->kind = Kind::kDeviceN;
  space->family = kVRXFamilyDeviceN;
  space->components = int32_t(space->colorants.size());
  space->no_same_family = no_same_family != 0;
  if (!Hold(alternate_container, &space->base) || !Hold(tint, &space->tint) ||
      !Hold(list_container, &space->list)) {
    return Error("invalid container");
  }
  return NewSpaceContainer(out, std::move(space));
}

KLUError NewNChannel(KLUContainer* out, KLUContainer devicen_container, int32_t flag) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  const Space* devicen = SpaceOf(devicen_container);
  if (!devicen || devicen->kind != Kind::kDeviceN) return Error("not a DeviceN colour space");
  // The colorants and the component count are copied so that queries can answer from this record.
  // The tint transform and the list stay with the DeviceN space, and TintTransform and DeviceNOf
  // go to the base for them.
  auto space = std::make_unique<Space>();
  space->kind = Kind::kNChannel;
  space->family = kVRXFamilyNChannel;
  space->components = devicen->components;
  space->colorants = devicen->colorants;
  space->no_same_family = flag != 0;
  if (!Hold(devicen_container, &space->base)) return Error("invalid container");
  return NewSpaceContainer(out, std::move(space));
}

KLUError NewIndexed(KLUContainer* out, KLUContainer base_container, const uint8_t* table,
                    int32_t entries, int32_t entry_size, int32_t encoding) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  const Space* base = SpaceOf(base_container);
  if (!base) return Error("the base of an indexed space is not a colour space");
  // An index into another index table is ruled out here, so Reduce finds real colour components in
  // each entry.
  if (base->kind == Kind::kIndexed) return Error("an indexed space cannot be based on another");
  if (!table) return Error("an indexed space needs its table");
  if (entries < 1 || entries > kMaxIndexedEntries) return Error("bad number of indexed entries");
  // An entry must hold at least one byte per base component, or Reduce would read into the next
  // entry and, at the last one, past the table. Longer entries are allowed up to 64 bytes.
  if (entry_size < base->components || entry_size > kMaxEntrySize) {
    return Error("indexed entries are smaller than the base's colours");
  }
  auto space = std::make_unique<Space>();
  space->kind = Kind::kIndexed;
  space->family = kVRXFamilyIndexed;
  space->components = 1;
  space->entries = entries;
  space->entry_size = entry_size;
  space->encoding = encoding;
  // The caller's table is copied, entries * entry_size bytes: 256 entries of 3 bytes take 768. The
  // product is formed in size_t.
  space->table.assign(table, table + size_t(entries) * size_t(entry_size));
  if (!Hold(base_container, &space->base)) return Error("invalid container");
  return NewSpaceContainer(out, std::move(space));
}

// Space procedures.

// Alpha passes as it is: kept between spaces with alpha, 1 where only the
// destination has it.
KLUError ConvertStrided(const Space& from, const float* in, size_t in_stride, uint32_t count,
                        const Space& to, float* out, size_t out_stride, int32_t intent) {
  // Null pointers are accepted when there is nothing to convert.
  if (count && (!in || !out)) return Error("no colours");
  // Strides count floats, not bytes, and may be larger than a colour to skip over other data
  // between colours.
  if (in_stride < size_t(from.Channels()) || out_stride < size_t(to.Channels())) {
    return Error("colours overlap: stride below the components");
  }
  for (uint32_t i = 0; i < count; ++i) {
    const float* colour = in + size_t(i) * in_stride;
    float* result = out + size_t(i) * out_stride;
    // The first failure ends the run; results already written before it stay in the output.
    if (KLUError error = ConvertOne(from, colour, to, result, intent)) return error;
    // Alpha sits right after the colour components, so for an RGB space with alpha it is the float
    // at index 3.
    if (to.alpha) result[to.components] = from.alpha ? colour[from.components] : 1.f;
  }
  return nullptr;
}

// The packed case: the stride is the width of a colour, alpha included, so colours follow each
// other without gaps.
KLUError ConvertMany(const Space& from, const float* in, uint32_t count, const Space& to,
                     float* out, int32_t intent) {
  return ConvertStrided(from, in, size_t(from.Channels()), count, to, out, size_t(to.Channels()),
                        intent);
}

KLUError ConvertOneColor(KLUContainer from_container, const float* in, KLUContainer to_container,
                         float* out) {
  const Space* from = SpaceOf(from_container);
  const Space* to = SpaceOf(to_container);
  if (!from || !to) return Error("not a colour space");
  // Tested here although ConvertStrided does so too, to give the message for a single colour.
  if (!in || !out) return Error("no colour");
  return ConvertMany(*from, in, 1, *to, out, kVRXIntentRelative);
}

KLUError ConvertColors(KLUContainer from_container, const float* in, uint32_t count,
                       KLUContainer to_container, float* out) {
  const Space* from = SpaceOf(from_container);
  const Space* to = SpaceOf(to_container);
  if (!from || !to) return Error("not a colour space");
  return ConvertMany(*from, in, count, *to, out, kVRXIntentRelative);
}

int32_t NumColorComponents(KLUContainer container) {
  const Space* space = SpaceOf(container);
  return space ? space->components : 0;
}

int32_t HasAlpha(KLUContainer container) {
  const Space* space = SpaceOf(container);
  return space && space->alpha ? 1 : 0;
}

int32_t BaseFamily(KLUContainer container) {
  const Space* space = SpaceOf(container);
  // Follows the bases down to a process space: an indexed space over a DeviceN with a CMYK
  // alternate answers kCMYK. A container that is not a space gives -1.
  for (int depth = 0; space && depth <= kMaxDepth; ++depth) {
    if (IsProcess(*space)) return space->family;
    space = SpaceOf(space->base);
  }
  return -1;
}

KLUError Range(KLUContainer container, float* min_max, uint32_t count) {
  const Space* space = SpaceOf(container);
  if (!space) return Error("not a colour space");
  // `count` is the size of the buffer in floats, and each component takes two, so CMYK needs 8.
  // Alpha gets no pair.
  if (!min_max || count < 2 * uint32_t(space->components)) return Error("buffer too small");
  for (int i = 0; i < space->components; ++i) {
    float low = 0, high = 1;
    // An indexed space ranges over its entry numbers, so a table of 256 gives 0 to 255. These
    // bounds are what FillColorTab starts from.
    if (space->kind == Kind::kIndexed) high = float(space->entries - 1);
    if (IsProcess(*space) && space->family == kLab) {
      low = i == 0 ? 0.f : -128.f;
      high = i == 0 ? 100.f : 127.f;
    }
    min_max[2 * i] = low;
    min_max[2 * i + 1] = high;
  }
  return nullptr;
}

// The member pointer picks the field and `kinds` names the spaces for which it has that meaning,
// since `tint` serves both as tint transform and as undercolour function. The container is handed
// out without a new reference, unlike in SpaceProfile, and may be null.
KLUError HeldField(KLUContainer container, KLUContainer* out, KLUContainer Space::*field,
                   std::initializer_list<Kind> kinds, const char* refusal) {
  const Space* space = SpaceOf(container);
  if (!space || !out) return Error("not a colour space");
  *out = nullptr;
  if (std::find(kinds.begin(), kinds.end(), space->kind) == kinds.end()) return Error(refusal);
  *out = space->*field;
  return nullptr;
}

KLUError BaseCs(KLUContainer container, KLUContainer* out) {
  const Space* space = SpaceOf(container);
  if (!space || !out) return Error("not a colour space");
  *out = space->base;  // null for a process space
  return nullptr;
}

KLUError UCR(KLUContainer container, KLUContainer* out) {
  return HeldField(container, out, &Space::tint, {Kind::kUcrBg}, "not a UCR/BG colour space");
}

KLUError BG(KLUContainer container, KLUContainer* out) {
  return HeldField(container, out, &Space::bg, {Kind::kUcrBg}, "not a UCR/BG colour space");
}

KLUError TintTransform(KLUContainer container, KLUContainer* out) {
  const Space* space = SpaceOf(container);
  // An NChannel record has no transform of its own, so the question passes to its DeviceN space.
  if (space && space->kind == Kind::kNChannel) container = space->base;
  return HeldField(container, out, &Space::tint, {Kind::kSeparation, Kind::kDeviceN},
                   "not a separation or DeviceN colour space");
}

int32_t NoSameFamilyConversion(KLUContainer container) {
  const Space* space = SpaceOf(container);
  return space && space->no_same_family ? 1 : 0;
}

const Space* Indexed(KLUContainer container) {
  const Space* space = SpaceOf(container);
  return space && space->kind == Kind::kIndexed ? space : nullptr;
}

KLUError IndexedTable(KLUContainer container, const uint8_t** table) {
  const Space* space = Indexed(container);
  // The table is lent, not copied: the pointer holds while the container does, and its length is
  // entries * entry_size bytes.
  if (!space || !table) return Error("not an indexed colour space");
  *table = space->table.data();
  return nullptr;
}

// The field is a template argument so that each instance has the plain signature the procedure
// table needs. The table uses it for entries, entry_size and encoding; entry_size may exceed the
// component count of the base.
template <int32_t Space::*Field>
KLUError IndexedValue(KLUContainer container, int32_t* out) {
  const Space* space = Indexed(container);
  if (!space || !out) return Error("not an indexed colour space");
  *out = space->*Field;
  return nullptr;
}

const Space* Separation(KLUContainer container) {
  const Space* space = SpaceOf(container);
  return space && space->kind == Kind::kSeparation ? space : nullptr;
}

// Separations made from a tint transform have no stored colour and are refused. `count` is in
// floats and must cover the alternate's components, four for CMYK.
KLUError AltColors(KLUContainer container, float* out, uint32_t count) {
  const Space* space = Separation(container);
  if (!space || !out) return Error("not a separation colour space");
  if (space->full_tint.empty())
    return Error("the separation has a tint transform, no full-tint colour");
  if (count < space->full_tint.size()) return Error("buffer too small");
  std::copy(space->full_tint.begin(), space->full_tint.end(), out);
  return nullptr;
}

KLUError InkSolidity(KLUContainer container, float* out) {
  const Space* space = Separation(container);
  if (!space || !out) return Error("not a separation colour space");
  *out = space->solidity;
  return nullptr;
}

int32_t IsSpotColor(KLUContainer container) {
  const Space* space = Separation(container);
  return space && space->spot ? 1 : 0;
}

KLUError Colorant(KLUContainer container, int32_t index, const char** name) {
  const Space* space = SpaceOf(container);
  // The test is for colorant names, not for the kind, so a separation answers too, with its single
  // name at index 0. The name points into the record and lasts as long as the container.
  if (!space || !name || space->colorants.empty()) return Error("not a DeviceN colour space");
  if (index < 0 || size_t(index) >= space->colorants.size()) {
    return Error("colorant index out of range");
  }
  *name = space->colorants[size_t(index)].c_str();
  return nullptr;
}

// The DeviceN record behind a DeviceN or NChannel space.
const Space* DeviceNOf(KLUContainer container) {
  const Space* space = SpaceOf(container);
  if (space && space->kind == Kind::kNChannel) space = SpaceOf(space->base);
  return space && space->kind == Kind::kDeviceN ? space : nullptr;
}

KLUContainer CsList(KLUContainer container) {
  const Space* space = DeviceNOf(container);
  // Null stands both for a space without a list and for a container that is no DeviceN or NChannel
  // space. No reference is added.
  return space ? space->list : nullptr;
}

KLUError NChannelCsList(KLUContainer container, KLUContainer* out) {
  const Space* space = SpaceOf(container);
  if (!space || !out) return Error("not a colour space");
  *out = space->kind == Kind::kNChannel ? CsList(container) : nullptr;
  return nullptr;
}

int32_t CountColorants(KLUContainer container, bool process) {
  const Space* space = SpaceOf(container);
  if (!space) return 0;
  // A device or calibrated space has no colorant names, so its components count as process
  // colorants, except in Lab, which has no inks.
  if (IsProcess(*space)) return process && space->family != kLab ? space->components : 0;
  if (space->kind == Kind::kIndexed) return 0;
  int32_t count = 0;
  for (const std::string& name : space->colorants) {
    // "None" and "All" name no single ink and are left out of both counts: Cyan, None and Orange
    // make one process and one spot colorant.
    if (name == "None" || name == "All") continue;
    count += IsProcessColorant(name) == process ? 1 : 0;
  }
  return count;
}

int32_t NumProcess(KLUContainer container) {
  return CountColorants(container, true);
}

int32_t NumSpot(KLUContainer container) {
  return CountColorants(container, false);
}

int32_t FullProcessSet(KLUContainer container) {
  const Space* space = SpaceOf(container);
  if (!space) return 0;
  if (IsProcess(*space)) return space->family == kCMYK ? 1 : 0;
  // The four names may come in any order and among spot colorants; a single missing one gives 0.
  bool seen[4] = {};
  for (const std::string& name : space->colorants) {
    if (int i = 0; IsProcessColorant(name, &i)) seen[i] = true;
  }
  return space->kind != Kind::kSeparation && seen[0] && seen[1] && seen[2] && seen[3] ? 1 : 0;
}

int32_t BehavesAsNChannel(KLUContainer container) {
  const Space* space = SpaceOf(container);
  if (!space) return 0;
  // A DeviceN space counts as well once it has a list of colorant spaces.
  return space->kind == Kind::kNChannel || (space->kind == Kind::kDeviceN && space->list) ? 1 : 0;
}

bool Equal(KLUContainer a, KLUContainer b, int depth) {
  if (a == b) return true;
  const Space* x = SpaceOf(a);
  const Space* y = SpaceOf(b);
  if (!x || !y || depth > kMaxDepth) return false;
  // Tint transforms, functions and lists are compared as containers, not by content, so two lists
  // with the same members still make the spaces differ. Solidity, the spot flag and the encoding
  // do not take part.
  if (x->kind != y->kind || x->family != y->family || x->components != y->components ||
      x->alpha != y->alpha || x->colorants != y->colorants || x->full_tint != y->full_tint ||
      x->table != y->table || x->entry_size != y->entry_size || x->options != y->options ||
      x->tint != y->tint || x->bg != y->bg || x->list != y->list) {
    return false;
  }
  const Profile* p = ProfileOf(x->profile);
  const Profile* q = ProfileOf(y->profile);
  // Profiles are compared by their bytes, so the same profile loaded twice is equal. A device
  // space is not equal to a calibrated one.
  if ((p == nullptr) != (q == nullptr) || (p && p->bytes != q->bytes)) return false;
  // Bases are compared by content in turn. If just one side has a base, the null side fails the
  // lookup there and the answer is false.
  return (!x->base && !y->base) || Equal(x->base, y->base, depth + 1);
}

int32_t SpacesEqual(KLUContainer a, KLUContainer b) {
  return Equal(a, b, 0) ? 1 : 0;
}

// Lists.

void DestroyList(void* data) {
  delete static_cast<List*>(data);
}

KLUError NewList(KLUContainer* out, int32_t capacity) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (capacity < 0) return Error("negative capacity");
  auto list = std::make_unique<List>();
  // The capacity is a hint. At most 64 places are set aside in advance, so a huge value costs
  // nothing, and the list grows past it as needed.
  list->spaces.reserve(size_t(std::min(capacity, 64)));
  KLUContainer container = nullptr;
  if (KLUError error =
          Base().containers.NewFullContainer(&container, g_list_class, list.get(), &DestroyList)) {
    return error;
  }
  list.release();
  // Unowned: a list's holder always adds its own reference.
  *out = container;
  return nullptr;
}

KLUError AddSpace(KLUContainer list_container, KLUContainer space) {
  List* list = ListOf(list_container);
  if (!list) return Error("not a colour-space list");
  if (!SpaceOf(space)) return Error("not a colour space");
  // A DeviceN space holds its colorant list, so adding that space to the same list would close a
  // circle of references that could not be released.
  if (Reaches(space, list_container, 0)) return Error("a colour-space list cannot hold itself");
  // Room is made before the reference is taken, so push_back has nothing to allocate and cannot
  // throw with a reference in hand.
  list->spaces.reserve(list->spaces.size() + 1);
  if (!Base().containers.AddRef(space)) return Error("invalid container");
  list->spaces.push_back(space);
  return nullptr;
}

int32_t NumSpaces(KLUContainer container) {
  const List* list = ListOf(container);
  return list ? int32_t(list->spaces.size()) : 0;
}

KLUError NthSpace(KLUContainer container, int32_t index, KLUContainer* out) {
  const List* list = ListOf(container);
  if (!list || !out) return Error("not a colour-space list");
  *out = nullptr;
  if (index < 0 || size_t(index) >= list->spaces.size()) return Error("index out of range");
  *out = list->spaces[size_t(index)];
  return nullptr;
}

// Conversion records.

void DestroyConvertInfo(void* data) {
  delete static_cast<ConvertInfo*>(data);
}

KLUError NewConvertInfo(KLUContainer* out, KLUContainer source, KLUContainer destination,
                        KLUContainer options, int32_t intent) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  // These checks are made once here, and InfoConvert relies on them: both containers are spaces
  // and the destination is a process space.
  const Space* to = SpaceOf(destination);
  if (!SpaceOf(source) || !to) return Error("not a colour space");
  if (!IsProcess(*to)) return Error("colours cannot be converted into this colour space");
  if (intent < kVRXIntentPerceptual || intent > kVRXIntentAbsolute) {
    return Error("unknown rendering intent");
  }
  auto info = std::make_unique<ConvertInfo>();
  info->intent = intent;
  // The options container may be null and is not checked for any class; it is just kept and given
  // back by InfoData.
  if (!Hold(source, &info->source) || !Hold(destination, &info->destination) ||
      !Hold(options, &info->options)) {
    return Error("invalid container");
  }
  KLUContainer container = nullptr;
  if (KLUError error = Base().containers.NewFullContainer(&container, g_convert_class, info.get(),
                                                          &DestroyConvertInfo)) {
    return error;
  }
  info.release();
  // Handed out with a reference for the caller, unlike a new list.
  Base().containers.AddRef(container);
  *out = container;
  return nullptr;
}

KLUError InfoConvert(KLUContainer container, const float* in, uint32_t count, float* out) {
  const ConvertInfo* info = ConvertInfoOf(container);
  if (!info) return Error("not a colour-conversion record");
  // The spaces are dereferenced without a test because the record holds references to both, and
  // NewConvertInfo let nothing but spaces in.
  return ConvertMany(*SpaceOf(info->source), in, count, *SpaceOf(info->destination), out,
                     info->intent);
}

KLUError InfoData(KLUContainer container, KLUContainer* options, int32_t* intent) {
  const ConvertInfo* info = ConvertInfoOf(container);
  if (!info) return Error("not a colour-conversion record");
  // Either out-parameter may be null when the caller does not want that value. The options come
  // without a new reference.
  if (options) *options = info->options;
  if (intent) *intent = info->intent;
  return nullptr;
}

// One body serves the source and the destination query, with the field chosen at compile time.
template <KLUContainer ConvertInfo::*Field>
KLUError InfoSpace(KLUContainer container, KLUContainer* out) {
  const ConvertInfo* info = ConvertInfoOf(container);
  if (!info || !out) return Error("not a colour-conversion record");
  *out = info->*Field;
  return nullptr;
}

// What the colour family learns of a space beyond its colours.

KLUError CloneAlpha(KLUContainer container, int32_t with_alpha, KLUContainer* out) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  const Space* space = SpaceOf(container);
  if (!space) return Error("not a colour space");
  // The alpha flag is changed on a copy, so others who hold the original see no difference. The
  // copy shares the held profile, base and functions, and gets an id of its own.
  std::unique_ptr<Space> copy = CopySpace(*space);
  if (!copy) return Error("invalid container");
  copy->alpha = with_alpha != 0;
  return NewSpaceContainer(out, std::move(copy));
}

KLUError OverprintMode(KLUContainer container, int32_t* out) {
  const Space* space = SpaceOf(container);
  if (!space || !out) return Error("not a colour space");
  *out = IsProcess(*space) && space->family == kCMYK ? 1 : 0;
  return nullptr;
}

KLUError ConvertLocColors(KLUContainer from_container, const float* in, uint32_t in_stride,
                          uint32_t count, KLUContainer to_container, float* out,
                          uint32_t out_stride, int32_t intent) {
  const Space* from = SpaceOf(from_container);
  const Space* to = SpaceOf(to_container);
  if (!from || !to) return Error("not a colour space");
  // The intent comes straight from the caller here, so it is checked before it can reach lcms2 as
  // a number.
  if (intent < kVRXIntentPerceptual || intent > kVRXIntentAbsolute) {
    return Error("unknown rendering intent");
  }
  return ConvertStrided(*from, in, in_stride, count, *to, out, out_stride, intent);
}

int32_t DontSwapProfile(KLUContainer container) {
  const Space* space = SpaceOf(container);
  return space && space->dont_swap ? 1 : 0;
}

KLUError NChannelDef(KLUContainer container, KLUContainer* out) {
  const Space* space = SpaceOf(container);
  if (!space || !out) return Error("not a colour space");
  *out = nullptr;
  if (space->kind == Kind::kNChannel) {
    *out = space->base;
  } else if (space->kind == Kind::kDeviceN) {
    *out = container;
  } else {
    return Error("not an NChannel or DeviceN colour space");
  }
  return nullptr;
}

uint64_t UniqueID(KLUContainer container) {
  const Space* space = SpaceOf(container);
  // Ids start at 1, so 0 can stand for "not a space".
  return space ? space->id : 0;
}

constexpr uint32_t kMaxColorTab = 65536;

KLUError FillColorTab(KLUContainer container, KLUContainer to_container, uint32_t entries,
                      float* table) {
  const Space* space = SpaceOf(container);
  const Space* to = SpaceOf(to_container);
  if (!space || !to) return Error("not a colour space");
  // The table is filled by running one component through its range, which has no meaning for wider
  // colours. It also means that two floats are enough for the range below.
  if (space->Channels() != 1) return Error("a colour table needs a space of one component");
  if (entries == 0 || entries > kMaxColorTab) return Error("a colour table has 1 to 65536 entries");
  if (!table) return Error("no colour table");
  float range[2] = {};
  if (KLUError error = Range(container, range, 2)) return error;
  std::vector<float> samples(entries);
  for (uint32_t i = 0; i < entries; ++i) {
    // An indexed space is sampled at the entry numbers themselves, and numbers past its table
    // repeat the last entry. Other spaces are sampled evenly from end to end: with 256 entries,
    // sample 51 of a grey space is 51 / 255 = 0.2. A single entry takes the low end, which also
    // avoids dividing by zero.
    samples[i] = space->kind == Kind::kIndexed || entries == 1
                     ? range[0] + float(i)
                     : range[0] + (range[1] - range[0]) * float(i) / float(entries - 1);
  }
  // `table` must have room for entries times the channels of the destination, as no size is passed
  // to check against.
  return ConvertMany(*space, samples.data(), entries, *to, table, kVRXIntentRelative);
}

std::vector<std::string_view> ColorantNames(const Space& space) {
  // The views point into the space's own names, so the result must not outlive the space.
  if (!IsProcess(space)) return {space.colorants.begin(), space.colorants.end()};
  switch (space.family) {
    case kGray:
      return {"Gray"};
    case kRGB:
      return {"Red", "Green", "Blue"};
    case kCMYK:
      // Spelled as in IsProcessColorant, so that the ink of a "Black" separation is found as
      // channel 3 of a CMYK space.
      return {"Cyan", "Magenta", "Yellow", "Black"};
    default:
      return {"L", "a", "b"};
  }
}

KLUError SubSpaceChannels(KLUContainer container, KLUContainer sub_container, int32_t* channels,
                          uint32_t count) {
  const Space* space = SpaceOf(container);
  const Space* sub = SpaceOf(sub_container);
  if (!space || !sub) return Error("not a colour space");
  const std::vector<std::string_view> names = ColorantNames(*space);
  const std::vector<std::string_view> wanted = ColorantNames(*sub);
  if (!channels || count < wanted.size()) return Error("buffer too small");
  for (size_t i = 0; i < wanted.size(); ++i) {
    // Channels are matched by name, not by position. For Cyan, Orange, Black and a sub-space of
    // Black, Magenta the answer is 2, -1: the first is the third channel, the second is not there.
    const auto at = std::find(names.begin(), names.end(), wanted[i]);
    channels[i] = at == names.end() ? -1 : int32_t(at - names.begin());
  }
  return nullptr;
}

}  // namespace

// Adds to the table that NewColorSpaceProcedures has begun; the device and calibrated factories
// are already set there.
void AddCompositeSpaceFactories(VRXNewColorSpaceProcs& p) {
  p.NewUcrBgColorSpace = &Guarded<&NewUcrBg>::Call;
  p.NewSeparationColorSpace = &Guarded<&NewSeparation>::Call;
  p.NewSeparation2ColorSpace = &Guarded<&NewSeparation2>::Call;
  p.NewSeparation3ColorSpace = &Guarded<&NewSeparation3>::Call;
  p.NewDeviceNColorSpace = &Guarded<&NewDeviceN>::Call;
  p.NewNChannelColorSpace = &Guarded<&NewNChannel>::Call;
  p.NewIndexedColorSpace = &Guarded<&NewIndexed>::Call;
}

// Procedures that convert colours or allocate go through Guarded, while plain lookups are set
// directly.
void AddCompositeSpaceProcedures(VRXColorSpaceProcs& p) {
  p.NumColorComponents = &NumColorComponents;
  p.HasAlpha = &HasAlpha;
  p.GetBaseFamily = &BaseFamily;
  p.GetRange = &Range;
  p.GetBaseCs = &BaseCs;
  p.GetUCR = &UCR;
  p.GetBG = &BG;
  p.ConvertOneColor = &Guarded<&ConvertOneColor>::Call;
  p.ConvertColors = &Guarded<&ConvertColors>::Call;
  p.GetNoSameFamilyConversion = &NoSameFamilyConversion;
  p.GetIndexedTable = &IndexedTable;
  p.GetIndexedNumEntries = &IndexedValue<&Space::entries>;
  p.GetIndexedNumComps = &IndexedValue<&Space::entry_size>;
  p.GetIndexedEncoding = &IndexedValue<&Space::encoding>;
  p.GetAltColors = &AltColors;
  p.GetInkSolidity = &InkSolidity;
  p.GetSeparationIsSpotColor = &IsSpotColor;
  p.GetTintTransform = &TintTransform;
  p.GetDeviceNColorant = &Colorant;
  p.GetCsList = &CsList;
  p.GetNChannelCsList = &NChannelCsList;
  p.NumProcessComponents = &NumProcess;
  p.NumSpotComponents = &NumSpot;
  p.HasFullSetOfProcessComponents = &FullProcessSet;
  p.WillBehaveAsNChannel = &BehavesAsNChannel;
  p.ColorSpaceEqual = &SpacesEqual;
  p.CloneAlpha = &Guarded<&CloneAlpha>::Call;
  p.GetOPM = &OverprintMode;
  p.ConvertLocColors = &Guarded<&ConvertLocColors>::Call;
  p.GetDontSwapProfile = &DontSwapProfile;
  p.GetNChannelDef = &NChannelDef;
  p.GetUniqueID = &UniqueID;
  p.FillColorTab = &Guarded<&FillColorTab>::Call;
  p.GetSubSpaceChannels = &Guarded<&SubSpaceChannels>::Call;
}

bool RegisterListAndConvertClasses() {
  const KLUClassDesc list_desc{sizeof(KLUClassDesc), "VRX.ColorSpaceList", nullptr, 0, nullptr};
  const KLUClassDesc convert_desc{sizeof(KLUClassDesc), "VRX.ColorConvertInfo", nullptr, 0,
                                  nullptr};
  // A null error means success, and the second class is not tried once the first has failed. The
  // result is passed on by RegisterColourClasses.
  return !Base().containers.RegisterInterface(&g_list_class, &list_desc) &&
         !Base().containers.RegisterInterface(&g_convert_class, &convert_desc);
}

}  // namespace vrx::colour

namespace vrx {
using namespace colour;

VRXNewColorSpaceListProcs NewColorSpaceListProcedures() {
  VRXNewColorSpaceListProcs p{};
  p.NewColorSpaceList = &Guarded<&NewList>::Call;
  return p;
}

VRXColorSpaceListProcs ColorSpaceListProcedures() {
  VRXColorSpaceListProcs p{};
  p.AddColorSpace = &Guarded<&AddSpace>::Call;
  p.GetNumColorSpaces = &NumSpaces;
  p.GetNthColorSpace = &NthSpace;
  return p;
}

VRXNewColorConvertInfoProcs NewColorConvertInfoProcedures() {
  VRXNewColorConvertInfoProcs p{};
  p.NewColorConvertInfo = &Guarded<&NewConvertInfo>::Call;
  return p;
}

VRXColorConvertInfoProcs ColorConvertInfoProcedures() {
  VRXColorConvertInfoProcs p{};
  p.ConvertColors = &Guarded<&InfoConvert>::Call;
  p.GetConvertData = &InfoData;
  // Both entries are instances of the same template and differ just in the field they read.
  p.GetSrcColorSpace = &InfoSpace<&ConvertInfo::source>;
  p.GetDstColorSpace = &InfoSpace<&ConvertInfo::destination>;
  return p;
}

}  // namespace vrx
