// Colour profiles and colour spaces. A calibrated space converts through
// lcms2 transforms cached per (source, destination, intent); a device space
// without a profile converts by the plain device formulas, with sRGB
// standing in where one side is calibrated.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "colour_internal.h"
#include "internal.h"

namespace vrx::colour {
namespace {

// Wraps Profile and Space records in containers of two registered classes and converts colours
// between process spaces. Factories fill a record held by a unique_ptr and pass it to
// NewProfileContainer or NewSpaceContainer, which give it an id and hand it to the container;
// ProfileOf and SpaceOf lead back from container to record. ConvertProcess picks the route for a
// colour and reaches lcms2 through Convert and the shared transform cache, which g_cache_lock
// guards. RegisterColourClasses must run before any of this, and ReleaseColour undoes the cache
// and the built-in profiles.
KLUClass g_profile_class = nullptr;
KLUClass g_space_class = nullptr;

// One counter serves profiles and spaces. It starts at 1 so that no profile takes the sRGB id 0,
// and ids are not reused, so an old cache key cannot match a newer profile.
std::atomic<uint64_t> g_next_id{1};

// Transforms by (source id, destination id); id 0 is the sRGB stand-in, -1
// (all bits) the Lab profile.
constexpr uint64_t kSRGBId = 0;
constexpr uint64_t kLabId = ~uint64_t{0};
using CacheKey = std::tuple<uint64_t, uint64_t, int32_t>;
std::mutex g_cache_lock;
// The map is allocated once and not destroyed, so a profile that goes away during process exit
// still finds it in ForgetTransforms.
std::map<CacheKey, cmsHTRANSFORM>& Cache() {
  static auto* cache = new std::map<CacheKey, cmsHTRANSFORM>;
  return *cache;
}
cmsHPROFILE g_srgb = nullptr;
cmsHPROFILE g_lab = nullptr;
// 0 means no bound. The value is atomic because it is set and read without the cache lock.
std::atomic<uint32_t> g_cache_limit{0};

// Drops each transform that has the id on either side. Once the profile is gone no lookup can ask
// for that id again, so its entries would just fill the cache.
void ForgetTransforms(uint64_t id) {
  std::lock_guard lock(g_cache_lock);
  for (auto it = Cache().begin(); it != Cache().end();) {
    if (std::get<0>(it->first) == id || std::get<1>(it->first) == id) {
      cmsDeleteTransform(it->second);
      it = Cache().erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

// A profile in another space, such as XYZ, gives -1, which NewICCProfile turns into a refusal.
int32_t FamilyOf(cmsColorSpaceSignature space) {
  switch (space) {
    case cmsSigGrayData:
      return kGray;
    case cmsSigRgbData:
      return kRGB;
    case cmsSigCmykData:
      return kCMYK;
    case cmsSigLabData:
      return kLab;
    default:
      return -1;
  }
}

namespace {

// The family is used directly as an index, so the table must keep the order of the family
// constants and the argument must be one of these four. BYTES_SH(4) with the float bit means
// 32-bit floats: a CMYK colour is four of them.
cmsUInt32Number FloatFormat(int32_t family) {
  static const int kTypes[] = {PT_GRAY, PT_RGB, PT_CMYK, PT_Lab};
  return FLOAT_SH(1) | COLORSPACE_SH(kTypes[family]) | CHANNELS_SH(ComponentsOf(family)) |
         BYTES_SH(4);
}

// lcms2 wants CMYK as ink percentages in float formats, Lab in its units.
void ToLcms(int32_t family, const float* in, float* out) {
  for (int i = 0; i < ComponentsOf(family); ++i) out[i] = family == kCMYK ? in[i] * 100.f : in[i];
}
// Undoes ToLcms and limits the result to 0..1, so an ink of 105 percent comes back as 1. Lab is
// left alone, since its L reaches 100 and its a and b go below zero.
void FromLcms(int32_t family, const float* in, float* out) {
  for (int i = 0; i < ComponentsOf(family); ++i) {
    out[i] = family == kCMYK ? in[i] / 100.f : in[i];
    if (family != kLab) out[i] = std::clamp(out[i], 0.f, 1.f);
  }
}

cmsHTRANSFORM CachedTransform(uint64_t from_id, cmsHPROFILE from, int32_t from_family,
                              uint64_t to_id, cmsHPROFILE to, int32_t to_family, int32_t intent) {
  // The lock is held through lookup and creation, so two threads that miss on the same key do not
  // both add a transform.
  std::lock_guard lock(g_cache_lock);
  const CacheKey key{from_id, to_id, intent};
  auto it = Cache().find(key);
  if (it != Cache().end()) return it->second;
  // At its bound the cache starts afresh: transforms are cheap to remake.
  const uint32_t limit = g_cache_limit.load();
  // The bound is looked at on a miss and before the insertion. With a limit of 2 and two
  // transforms held, a third pair empties the map and leaves one entry.
  if (limit != 0 && Cache().size() >= limit) {
    for (auto& [unused, held] : Cache()) cmsDeleteTransform(held);
    Cache().clear();
  }
  // Black-point compensation does not apply to the absolute intent.
  cmsHTRANSFORM transform = cmsCreateTransform(
      from, FloatFormat(from_family), to, FloatFormat(to_family),
      static_cast<cmsUInt32Number>(intent),
      intent == INTENT_ABSOLUTE_COLORIMETRIC ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION);
  // A failed creation is not remembered, so the next call with the same key tries again.
  if (transform) Cache().emplace(key, transform);
  return transform;
}

bool Convert(uint64_t from_id, cmsHPROFILE from, int32_t from_family, const float* in,
             uint64_t to_id, cmsHPROFILE to, int32_t to_family, float* out,
             int32_t intent = INTENT_RELATIVE_COLORIMETRIC) {
  cmsHTRANSFORM transform =
      CachedTransform(from_id, from, from_family, to_id, to, to_family, intent);
  if (!transform) return false;
  // Four floats fit the widest family, CMYK. When there is no transform, `out` is left untouched
  // and the caller decides what that means.
  float a[4] = {}, b[4] = {};
  ToLcms(from_family, in, a);
  cmsDoTransform(transform, a, b, 1);
  FromLcms(to_family, b, out);
  return true;
}

// Device formulas through RGB.
void DeviceToRGB(int32_t family, const float* in, float* rgb) {
  switch (family) {
    case kGray:
      rgb[0] = rgb[1] = rgb[2] = std::clamp(in[0], 0.f, 1.f);
      break;
    case kRGB:
      for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(in[i], 0.f, 1.f);
      break;
    // Each ink darkens its own component and black darkens all three: cyan 0.2 with black 0.5
    // gives red 0.8 * 0.5 = 0.4.
    case kCMYK: {
      const float k = std::clamp(in[3], 0.f, 1.f);
      for (int i = 0; i < 3; ++i) rgb[i] = (1 - std::clamp(in[i], 0.f, 1.f)) * (1 - k);
      break;
    }
    default:
      Convert(kLabId, g_lab, kLab, in, kSRGBId, g_srgb, kRGB, rgb);
  }
}

void RGBToDevice(const float* rgb, int32_t family, float* out) {
  switch (family) {
    case kGray:
      // The weights add up to 1, so white stays 1 and a neutral grey keeps its value.
      out[0] = 0.3f * rgb[0] + 0.59f * rgb[1] + 0.11f * rgb[2];
      break;
    case kRGB:
      std::copy(rgb, rgb + 3, out);
      break;
    case kCMYK: {
      // Takes out as much black as the brightest component allows. For RGB (0.4, 0.2, 0.5), k is
      // 0.5 and the inks are (0.2, 0.6, 0); DeviceToRGB turns these back into the same RGB. Pure
      // black has k = 1 and would divide by zero, hence the test inside the loop.
      const float k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
      for (int i = 0; i < 3; ++i) out[i] = k >= 1 ? 0 : (1 - rgb[i] - k) / (1 - k);
      out[3] = k;
      break;
    }
    default:
      Convert(kSRGBId, g_srgb, kRGB, rgb, kLabId, g_lab, kLab, out);
  }
}

// The container calls this when it lets go of the record. The engine reference has to be dropped
// here because ~Profile does not do it; a plain delete would leak it.
void DestroyProfile(void* data) {
  auto* profile = static_cast<Profile*>(data);
  ForgetTransforms(profile->id);
  if (profile->zuo && Base().has_zuo) Base().zuo.UnReferenceProfile(profile->zuo);
  delete profile;
}

void DestroySpace(void* data) {
  delete static_cast<Space*>(data);
}

// Procedures.

KLUError NewICCProfile(KLUContainer* out, int32_t, ZUOProfile engine_profile, int32_t, int32_t) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  const Bound& base = Base();
  if (!base.has_zuo) return Error("the colour engine is not started");
  uint32_t size = 0;
  // A null handle, a refused query and an empty profile all end here, before anything is
  // allocated.
  if (!engine_profile || base.zuo.ProfileSize(engine_profile, &size) != kZUOOk || size == 0) {
    return Error("not a colour engine profile");
  }
  auto profile = std::make_unique<Profile>();
  profile->bytes.resize(size);
  if (base.zuo.ProfileData(engine_profile, profile->bytes.data(), size) != kZUOOk) {
    return Error("not a colour engine profile");
  }
  profile->handle = cmsOpenProfileFromMem(profile->bytes.data(), size);
  if (!profile->handle) return Error("damaged colour profile");
  profile->family = FamilyOf(cmsGetColorSpace(profile->handle));
  if (profile->family < 0) return Error("unsupported colour space of a colour profile");
  profile->components = ComponentsOf(profile->family);
  // The engine reference is taken last, so the refusals above have none to give back; there the
  // unique_ptr closes the lcms2 handle. From here on DestroyProfile is the way to free the record.
  if (base.zuo.ReferenceProfile(engine_profile) != kZUOOk)
    return Error("not a colour engine profile");
  profile->zuo = engine_profile;
  return NewProfileContainer(out, std::move(profile));
}

int32_t ProfileFamily(KLUContainer container) {
  const Profile* profile = ProfileOf(container);
  return profile ? profile->family : -1;
}

int32_t ProfileComponents(KLUContainer container) {
  const Profile* profile = ProfileOf(container);
  return profile ? profile->components : 0;
}

// The pointer leads into the record's own copy of the bytes, so it is good just as long as the
// container lives. Nothing is written on an error.
KLUError ProfileICCData(KLUContainer container, const void** data, uint32_t* size) {
  const Profile* profile = ProfileOf(container);
  if (!profile || !data || !size) return Error("not a colour profile");
  *data = profile->bytes.data();
  *size = static_cast<uint32_t>(profile->bytes.size());
  return nullptr;
}

// The engine handle, with a new reference for the caller.
KLUError ProfileICC(KLUContainer container, ZUOProfile* out) {
  const Profile* profile = ProfileOf(container);
  if (!profile || !out) return Error("not a colour profile");
  *out = nullptr;
  if (Base().zuo.ReferenceProfile(profile->zuo) != kZUOOk)
    return Error("the colour engine refused");
  *out = profile->zuo;
  return nullptr;
}

// The presence of a profile alone decides between a device and a calibrated space. If the
// reference cannot be taken, the unique_ptr frees the half-made record.
KLUError NewSpace(KLUContainer* out, int32_t family, KLUContainer profile, bool dont_swap) {
  auto space = std::make_unique<Space>();
  space->kind = profile ? Kind::kCalibrated : Kind::kBase;
  space->family = family;
  space->components = ComponentsOf(family);
  space->dont_swap = dont_swap;
  if (!Hold(profile, &space->profile)) return Error("invalid container");
  return NewSpaceContainer(out, std::move(space));
}

// options: 2 or 3 as the client's flag gives; both make the device space.
KLUError NewBaseColorSpace(KLUContainer* out, int32_t family, int32_t) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (family < kGray || family > kLab) return Error("unknown colour family");
  return NewSpace(out, family, nullptr, false);
}

KLUError NewCalColorSpace(KLUContainer* out, KLUContainer profile_container, int32_t dont_swap) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  // The family is read from the profile, so a calibrated space cannot disagree with it about the
  // number of components.
  const Profile* profile = ProfileOf(profile_container);
  if (!profile) return Error("not a colour profile");
  return NewSpace(out, profile->family, profile_container, dont_swap != 0);
}

int32_t SpaceFamily(KLUContainer container) {
  const Space* space = SpaceOf(container);
  return space ? space->family : -1;
}

// Answers Channels(), the width by which ConvertMany lays out colours; NumColorComponents answers
// the colour components alone.
int32_t SpaceComponents(KLUContainer container) {
  const Space* space = SpaceOf(container);
  return space ? space->Channels() : 0;
}

// The space's profile with a new reference, or null for a device space.
KLUError SpaceProfile(KLUContainer container, KLUContainer* out) {
  const Space* space = SpaceOf(container);
  if (!space || !out) return Error("not a colour space");
  *out = nullptr;
  // If the reference cannot be added, the caller gets null and no error, the same answer as for a
  // device space.
  if (space->profile && Base().containers.AddRef(space->profile)) *out = space->profile;
  return nullptr;
}

}  // namespace

// Every lookup of a record passes through here. Null and containers of another class both give
// null, which is how callers can ask "is this a space?" without handling an error.
void* InstanceOf(KLUContainer container, KLUClass cls) {
  void* data = nullptr;
  if (!container) return nullptr;
  // A container of another class answers an error: ours to give back.
  if (KLUError error = Base().containers.GetInstance(&data, container, cls)) {
    Base().errors.Release(error);
    return nullptr;
  }
  return data;
}

// The handle is null when a record is dropped before lcms2 has opened its data.
Profile::~Profile() {
  if (handle) cmsCloseProfile(handle);
  for (KLUContainer member : sequence) Base().containers.Release(member);
}

// Releases exactly the fields that were filled. Together with Hold, which sets a field after its
// reference is taken, this lets a factory give up halfway by just dropping the record.
Space::~Space() {
  for (KLUContainer held : {profile, base, tint, bg, list}) {
    if (held) Base().containers.Release(held);
  }
}

Profile* ProfileOf(KLUContainer container) {
  return static_cast<Profile*>(InstanceOf(container, g_profile_class));
}

Space* SpaceOf(KLUContainer container) {
  return static_cast<Space*>(InstanceOf(container, g_space_class));
}

// Composite families answer 0 here; their component count is stored in the space record instead.
int32_t ComponentsOf(int32_t family) {
  switch (family) {
    case kGray:
      return 1;
    case kRGB:
    case kLab:
      return 3;
    case kCMYK:
      return 4;
    default:
      return 0;
  }
}

// These are the kinds ConvertProcess can take directly. Other kinds must go through Reduce first
// and can be neither a destination nor an alternate space.
bool IsProcess(const Space& space) {
  return space.kind == Kind::kBase || space.kind == Kind::kCalibrated || space.kind == Kind::kUcrBg;
}

// A null container counts as success and leaves the field null, so optional parts need no test at
// the call. False means that the reference was refused and the field is unchanged.
bool Hold(KLUContainer container, KLUContainer* field) {
  if (!container) return true;
  if (!Base().containers.AddRef(container)) return false;
  *field = container;
  return true;
}

KLUError NewProfileContainer(KLUContainer* out, std::unique_ptr<Profile> profile) {
  // The id is set before the container is made, because the failure path below runs
  // DestroyProfile, which looks up transforms by it.
  profile->id = g_next_id.fetch_add(1);
  KLUContainer container = nullptr;
  if (KLUError error = Base().containers.NewFullContainer(&container, g_profile_class,
                                                          profile.get(), &DestroyProfile)) {
    DestroyProfile(profile.release());
    return error;
  }
  // The container owns the record from here on; keeping the unique_ptr armed would delete it
  // twice.
  profile.release();
  // Profiles and spaces are handed out owned: the caller's holder takes this
  // reference without adding one.
  Base().containers.AddRef(container);
  *out = container;
  return nullptr;
}

// Copied field by field because each held container needs a reference of its own. The id is left
// out, as NewSpaceContainer gives a new one. A field added to Space must be added here too, or a
// clone loses it.
std::unique_ptr<Space> CopySpace(const Space& from) {
  auto space = std::make_unique<Space>();
  space->kind = from.kind;
  space->family = from.family;
  space->components = from.components;
  space->options = from.options;
  space->colorants = from.colorants;
  space->full_tint = from.full_tint;
  space->spot = from.spot;
  space->no_same_family = from.no_same_family;
  space->solidity = from.solidity;
  space->table = from.table;
  space->entries = from.entries;
  space->entry_size = from.entry_size;
  space->encoding = from.encoding;
  space->alpha = from.alpha;
  space->dont_swap = from.dont_swap;
  // On a refused reference the references already taken are released as `space` goes out of scope.
  if (!Hold(from.profile, &space->profile) || !Hold(from.base, &space->base) ||
      !Hold(from.tint, &space->tint) || !Hold(from.bg, &space->bg) ||
      !Hold(from.list, &space->list)) {
    return nullptr;
  }
  return space;
}

KLUError NewSpaceContainer(KLUContainer* out, std::unique_ptr<Space> space) {
  space->id = g_next_id.fetch_add(1);
  KLUContainer container = nullptr;
  if (KLUError error = Base().containers.NewFullContainer(&container, g_space_class, space.get(),
                                                          &DestroySpace)) {
    return error;  // the record, and what it holds, goes with `space`
  }
  space.release();
  // Spaces are handed out owned: the caller's holder adopts this reference.
  Base().containers.AddRef(container);
  *out = container;
  return nullptr;
}

KLUError ConvertProcess(const Space& from, const float* in, const Space& to, float* out,
                        int32_t intent) {
  // A device space has no profile, so both lookups may give null. The pair of nulls picks the
  // route: unchanged, profile to profile, or through RGB.
  const Profile* from_profile = ProfileOf(from.profile);
  const Profile* to_profile = ProfileOf(to.profile);
  // The same device space keeps its colour: CMYK through RGB would lose
  // how the ink was split.
  if (!from_profile && !to_profile && from.family == to.family) {
    for (int i = 0; i < ComponentsOf(from.family); ++i) {
      // Lab values pass without a limit, since they do not lie in 0..1.
      out[i] = from.family == kLab ? in[i] : std::clamp(in[i], 0.f, 1.f);
    }
    return nullptr;
  }
  if (from_profile && to_profile) {
    if (!Convert(from_profile->id, from_profile->handle, from.family, in, to_profile->id,
                 to_profile->handle, to.family, out, intent)) {
      return Error("no transform between these colour profiles");
    }
    return nullptr;
  }
  // One side at least has no profile. The colour goes through RGB, read as sRGB wherever a profile
  // is on the other side: device CMYK to a calibrated space takes DeviceToRGB first and then an
  // sRGB-to-profile transform.
  float rgb[3] = {};
  if (from_profile) {
    if (!Convert(from_profile->id, from_profile->handle, from.family, in, kSRGBId, g_srgb, kRGB,
                 rgb, intent)) {
      return Error("no transform between these colour profiles");
    }
  } else {
    DeviceToRGB(from.family, in, rgb);
  }
  if (to_profile) {
    if (!Convert(kSRGBId, g_srgb, kRGB, rgb, to_profile->id, to_profile->handle, to.family, out,
                 intent)) {
      return Error("no transform between these colour profiles");
    }
    return nullptr;
  }
  RGBToDevice(rgb, to.family, out);
  return nullptr;
}

}  // namespace vrx::colour

namespace vrx {
using namespace colour;

// Both built-in profiles are needed by conversions that have a profile, or Lab, on one side only.
// A null error means a class was registered, and the chain stops at the first failure.
bool RegisterColourClasses() {
  g_srgb = cmsCreate_sRGBProfile();
  g_lab = cmsCreateLab4Profile(nullptr);
  if (!g_srgb || !g_lab) return false;
  const KLUClassDesc profile_desc{sizeof(KLUClassDesc), "VRX.ColorProfile", nullptr, 0, nullptr};
  const KLUClassDesc space_desc{sizeof(KLUClassDesc), "VRX.ColorSpace", nullptr, 0, nullptr};
  return !Base().containers.RegisterInterface(&g_profile_class, &profile_desc) &&
         !Base().containers.RegisterInterface(&g_space_class, &space_desc) &&
         RegisterListAndConvertClasses();
}

uint32_t CachedTransformCount() {
  std::lock_guard lock(g_cache_lock);
  return static_cast<uint32_t>(Cache().size());
}

// A lower limit does not trim the cache at once; it takes effect at the next miss in
// CachedTransform.
void SetTransformCacheLimit(uint32_t transforms) {
  g_cache_limit = transforms;
}

uint32_t TransformCacheLimit() {
  return g_cache_limit;
}

void FlushTransforms() {
  std::lock_guard lock(g_cache_lock);
  for (auto& [key, transform] : Cache()) cmsDeleteTransform(transform);
  Cache().clear();
}

// Beyond flushing, this closes the built-in profiles and lifts the limit. The handles are set to
// null so that a second call does not close them again, and RegisterColourClasses has to make them
// anew before further use.
void ReleaseColour() {
  std::lock_guard lock(g_cache_lock);
  for (auto& [key, transform] : Cache()) cmsDeleteTransform(transform);
  Cache().clear();
  if (g_srgb) cmsCloseProfile(g_srgb);
  if (g_lab) cmsCloseProfile(g_lab);
  g_srgb = g_lab = nullptr;
  g_cache_limit = 0;
}

VRXNewColorProfileProcs NewColorProfileProcedures() {
  VRXNewColorProfileProcs p{};
  p.NewICCProfileV2 =
      &Guard<NewICCProfile, KLUError, KLUContainer*, int32_t, ZUOProfile, int32_t, int32_t>;
  AddProfileFactories(p);
  return p;
}

VRXColorProfileProcs ColorProfileProcedures() {
  VRXColorProfileProcs p{};
  p.GetColorSpaceFamily = &ProfileFamily;
  p.GetNumComponents = &ProfileComponents;
  p.GetICCProfileData = &ProfileICCData;
  p.GetICCProfile = &ProfileICC;
  AddProfileQueries(p);
  return p;
}

VRXNewColorSpaceProcs NewColorSpaceProcedures() {
  VRXNewColorSpaceProcs p{};
  p.NewBaseColorSpace = &Guard<NewBaseColorSpace, KLUError, KLUContainer*, int32_t, int32_t>;
  p.NewCalColorSpace = &Guard<NewCalColorSpace, KLUError, KLUContainer*, KLUContainer, int32_t>;
  AddCompositeSpaceFactories(p);
  return p;
}

VRXColorSpaceProcs ColorSpaceProcedures() {
  VRXColorSpaceProcs p{};
  p.GetFamily = &SpaceFamily;
  p.NumComponents = &SpaceComponents;
  p.GetProfile = &SpaceProfile;
  AddCompositeSpaceProcedures(p);
  return p;
}

}  // namespace vrx
