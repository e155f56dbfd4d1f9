/*
 * Implements colour profiles, profile lists, strings and transforms as reference-counted objects
 * behind opaque handles, with lcms2 doing the colour work. A maker builds its object privately and
 * publishes it in one registry; later calls look the handle up there, check its kind and hold a
 * reference while they work. Built-in profiles are serialised and parsed again, so they take the
 * same path as ICC data from a caller. The table of procedures wraps each one so that exceptions
 * become statuses. The registry lock and the database lock are never held together.
 */
#include "engine.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "meetrix/icc/profiles.h"

namespace zuo_engine {
namespace {

namespace icc = meetrix::icc;

// Stored in each object and compared at every lookup, so a string handle given to a profile
// procedure is refused before any cast.
enum class Kind { kProfile, kList, kString, kTransform };

// Common base of what the registry owns. The virtual destructor lets the registry delete by base
// pointer and still close the lcms2 handles of the derived type.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  // A copy would close the same lcms2 handle twice.
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  const Kind kind;
  // The initial count of 1 belongs to whoever receives the handle from the maker.
  uint32_t refs = 1;  // guarded by the registry lock
};

struct Profile final : Object {
  Profile() : Object(Kind::kProfile) {}
  // The handle is null when lcms2 refused the data, and such a half-built profile is destroyed
  // here too.
  ~Profile() override {
    if (handle) cmsCloseProfile(handle);
  }
  std::vector<uint8_t> bytes;  // the ICC data as given
  cmsHPROFILE handle = nullptr;
  uint32_t space = 0;  // ICC colour-space signature
  std::string description;
};

struct ListItem {
  uint32_t code;
  std::string description;
};

// A snapshot: it holds codes and descriptions but no profiles, so a caller opens an entry by
// passing its code to ProfileFromCode.
struct ProfileList final : Object {
  ProfileList() : Object(Kind::kList) {}
  std::vector<ListItem> items;
};

struct String final : Object {
  String() : Object(Kind::kString) {}
  std::string text;
};

// Holds the same conversion twice, once for 8-bit and once for float pixels, because an lcms2
// transform is created for fixed pixel formats.
struct Transform final : Object {
  Transform() : Object(Kind::kTransform) {}
  ~Transform() override {
    // Either one may be null when MakeColorTransform gives up halfway.
    if (bytes) cmsDeleteTransform(bytes);
    if (floats) cmsDeleteTransform(floats);
  }
  cmsHTRANSFORM bytes = nullptr;
  cmsHTRANSFORM floats = nullptr;
  uint32_t source_space = 0, destination_space = 0;
  uint32_t source_channels = 0, destination_channels = 0;
};

// Every live object, with its reference count under one lock.
std::mutex g_lock;
// The map is allocated once and never deleted, so it stays usable while other static objects are
// being destroyed. The key is the object's own address. Publish inserts it from the derived
// pointer and Drop erases it by the base pointer, which relies on Object being the first and only
// base.
std::unordered_map<const void*, Object*>& Live() {
  static auto* live = new std::unordered_map<const void*, Object*>;
  return *live;
}

// Hands ownership to the registry and returns the handle. Call it last, once the object is
// complete, because other threads can find it from then on.
template <typename T>
void* Publish(std::unique_ptr<T> object) {
  std::lock_guard lock(g_lock);
  void* handle = object.get();
  Live().emplace(handle, object.release());
  return handle;
}

// A new reference to a live object of the kind, or null.
template <typename T>
T* Acquire(const void* handle, Kind kind) {
  // Finding the object and raising its count happen under one lock, so no other thread can drop
  // the last reference in between. The handle serves only as a key until it is found.
  std::lock_guard lock(g_lock);
  auto it = Live().find(handle);
  if (it == Live().end() || it->second->kind != kind) return nullptr;
  ++it->second->refs;
  return static_cast<T*>(it->second);
}

void Drop(Object* object) {
  {
    std::lock_guard lock(g_lock);
    if (--object->refs != 0) return;
    // Erased under the lock, so no new reference can be taken. The delete follows outside it,
    // which keeps lcms2 clean-up from blocking other callers.
    Live().erase(object);
  }
  delete object;
}

// A reference held for the length of one call.
template <typename T>
class Held {
 public:
  // An unknown handle or wrong kind leaves this empty, so callers test it before using the arrow
  // operator.
  Held(const void* handle, Kind kind) : m_object(Acquire<T>(handle, kind)) {}
  ~Held() {
    if (m_object) Drop(m_object);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  T* get() const { return m_object; }

 private:
  T* m_object;
};

// Acquire's lookup for callers outside the library: the reference stays until a matching
// UnReference, where Held gives its own back when the call ends.
int32_t Reference(const void* handle, Kind kind) {
  std::lock_guard lock(g_lock);
  auto it = Live().find(handle);
  if (it == Live().end() || it->second->kind != kind) return kZUOBadArgument;
  ++it->second->refs;
  return kZUOOk;
}

// Example: a new handle has count 1 and Reference makes it 2; two UnReference calls bring it to 0
// and delete the object, and a third answers kZUOBadArgument. If another call still holds the
// object, the count stops at 1 and that call's Drop deletes it.
int32_t UnReference(const void* handle, Kind kind) {
  Object* object = nullptr;
  {
    std::lock_guard lock(g_lock);
    auto it = Live().find(handle);
    if (it == Live().end() || it->second->kind != kind) return kZUOBadArgument;
    object = it->second;
    if (--object->refs != 0) return kZUOOk;
    Live().erase(it);
  }
  delete object;
  return kZUOOk;
}

// Asks for the US English text and keeps at most 255 characters, as the buffer also holds the NUL.
// A profile without a description gives an empty string and is still accepted.
std::string ReadDescription(cmsHPROFILE handle) {
  char text[256] = {};
  if (cmsGetProfileInfoASCII(handle, cmsInfoDescription, "en", "US", text, sizeof text) == 0) {
    return {};
  }
  return text;
}

// Parses and keeps a copy of ICC data. Null for data lcms2 refuses or a
// colour space no transform can use.
std::unique_ptr<Profile> ProfileFromBytes(const void* data, uint32_t size) {
  auto profile = std::make_unique<Profile>();
  profile->bytes.assign(static_cast<const uint8_t*>(data),
                        static_cast<const uint8_t*>(data) + size);
  profile->handle = cmsOpenProfileFromMem(profile->bytes.data(), size);
  if (!profile->handle) return nullptr;
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile->handle);
  // The channel field of an lcms2 pixel format is four bits wide, so 15 is the most PixelFormat
  // can express; 16 would spill into the field next to it.
  if (cmsChannelsOf(space) == 0 || cmsChannelsOf(space) > 15) return nullptr;
  profile->space = space;
  profile->description = ReadDescription(profile->handle);
  return profile;
}

// Takes ownership of the handle and closes it whether or not the description could be set.
// Serialising and parsing again gives a built-in its ICC bytes, so ProfileData works on it as on
// any other.
std::unique_ptr<Profile> ProfileFromHandle(cmsHPROFILE handle, const char* description) {
  if (!handle) return nullptr;
  std::vector<uint8_t> bytes;
  if (icc::Describe(handle, description)) bytes = icc::ProfileBytes(handle);
  cmsCloseProfile(handle);
  if (bytes.empty()) return nullptr;
  return ProfileFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

struct BuiltIn {
  uint32_t code;
  const char* description;
  // Returns a newly opened handle, which ProfileFromHandle closes.
  cmsHPROFILE (*make)();
};

// The order here is also the order of entries in a profile list.
const BuiltIn kBuiltIns[] = {
    {ZUOCode("DG20"), "Dot Gain 20%", &icc::MakeDotGain20Gray},
    {ZUOCode("sRGB"), "sRGB IEC61966-2.1", [] { return cmsCreate_sRGBProfile(); }},
    {ZUOCode("Lab "), "Lab D50", [] { return cmsCreateLab4Profile(nullptr); }},
};

// The database BuildDatabase fills: the built-in profiles by code.
std::mutex g_database_lock;
// Only MakeProfileList looks at this. ProfileFromCode opens a built-in whether or not the database
// was built.
bool g_database_built = false;

// Builds a new profile at each call, so asking twice for one code gives two independent handles.
std::unique_ptr<Profile> MakeBuiltIn(uint32_t code) {
  for (const BuiltIn& built_in : kBuiltIns) {
    if (built_in.code == code) return ProfileFromHandle(built_in.make(), built_in.description);
  }
  return nullptr;
}

// Which profiles a list code selects, by ICC colour space.
uint32_t ListSpace(uint32_t code) {
  // The two codes of each pair select the same space. The result 0 marks an unknown code.
  switch (code) {
    case ZUOCode("cStd"):
    case ZUOCode("cOut"):
      return cmsSigCmykData;
    case ZUOCode("rStd"):
    case ZUOCode("rOut"):
      return cmsSigRgbData;
    case ZUOCode("gStd"):
    case ZUOCode("gOut"):
      return cmsSigGrayData;
    default:
      return 0;
  }
}

// Describes interleaved pixels for lcms2. An RGB space gives 3 channels of 1 byte, or 3 bytes a
// pixel; as floats the same pixel takes 3 channels of 4 bytes, or 12.
cmsUInt32Number PixelFormat(uint32_t space, bool floats) {
  const cmsUInt32Number channels = cmsChannelsOf(static_cast<cmsColorSpaceSignature>(space));
  const int type = _cmsLCMScolorSpace(static_cast<cmsColorSpaceSignature>(space));
  if (floats) return FLOAT_SH(1) | COLORSPACE_SH(type) | CHANNELS_SH(channels) | BYTES_SH(4);
  return COLORSPACE_SH(type) | CHANNELS_SH(channels) | BYTES_SH(1);
}

// Procedures.

int32_t BuildDatabase(void*, void*) {
  std::lock_guard lock(g_database_lock);
  g_database_built = true;
  return kZUOOk;
}

// An unknown code is kZUONotFound, but a known code with no match, or a database not yet built,
// succeeds with an empty list.
int32_t MakeProfileList(ZUOProfileList* out, uint32_t code) {
  if (!out) return kZUOBadArgument;
  *out = nullptr;
  const uint32_t space = ListSpace(code);
  if (!space) return kZUONotFound;
  auto list = std::make_unique<ProfileList>();
  {
    std::lock_guard lock(g_database_lock);
    if (g_database_built) {
      for (const BuiltIn& built_in : kBuiltIns) {
        // The profile is made only to learn its colour space and is thrown away at the end of each
        // round.
        std::unique_ptr<Profile> profile = MakeBuiltIn(built_in.code);
        if (profile && profile->space == space) {
          list->items.push_back({built_in.code, built_in.description});
        }
      }
    }
  }
  *out = static_cast<ZUOProfileList>(Publish(std::move(list)));
  return kZUOOk;
}

int32_t ReferenceProfileList(ZUOProfileList list) {
  return Reference(list, Kind::kList);
}
int32_t UnReferenceProfileList(ZUOProfileList list) {
  return UnReference(list, Kind::kList);
}

int32_t ProfileListCount(ZUOProfileList list, uint32_t* count) {
  Held<ProfileList> held(list, Kind::kList);
  if (!held || !count) return kZUOBadArgument;
  *count = static_cast<uint32_t>(held->items.size());
  return kZUOOk;
}

// Expects out to have been checked by the caller. Each call publishes a separate string, whose
// reference the receiver must give back with UnReferenceString.
int32_t NewString(ZUOString* out, std::string text) {
  auto string = std::make_unique<String>();
  string->text = std::move(text);
  *out = static_cast<ZUOString>(Publish(std::move(string)));
  return kZUOOk;
}

int32_t ProfileListItemDescription(ZUOProfileList list, uint32_t index, ZUOString* out) {
  Held<ProfileList> held(list, Kind::kList);
  // The index test also covers an empty list, where even index 0 is refused.
  if (!held || !out || index >= held->items.size()) return kZUOBadArgument;
  return NewString(out, held->items[index].description);
}

int32_t ProfileListItemCode(ZUOProfileList list, uint32_t index, uint32_t* code) {
  Held<ProfileList> held(list, Kind::kList);
  if (!held || !code || index >= held->items.size()) return kZUOBadArgument;
  *code = held->items[index].code;
  return kZUOOk;
}

// The output is nulled before the search, so a caller that ignores the status holds a null handle
// and not an old one.
int32_t ProfileFromCode(ZUOProfile* out, uint32_t code) {
  if (!out) return kZUOBadArgument;
  *out = nullptr;
  std::unique_ptr<Profile> profile = MakeBuiltIn(code);
  if (!profile) return kZUONotFound;
  *out = static_cast<ZUOProfile>(Publish(std::move(profile)));
  return kZUOOk;
}

// The data is copied, so the caller may free its buffer as soon as this returns.
int32_t MakeBufferProfile(ZUOProfile* out, const void* data, uint32_t size) {
  if (!out) return kZUOBadArgument;
  *out = nullptr;
  // An ICC header alone is 128 bytes.
  if (!data || size < 128) return kZUOBadProfile;
  std::unique_ptr<Profile> profile = ProfileFromBytes(data, size);
  if (!profile) return kZUOBadProfile;
  *out = static_cast<ZUOProfile>(Publish(std::move(profile)));
  return kZUOOk;
}

int32_t ReferenceProfile(ZUOProfile profile) {
  return Reference(profile, Kind::kProfile);
}
int32_t UnReferenceProfile(ZUOProfile profile) {
  return UnReference(profile, Kind::kProfile);
}

// Gives the buffer size that ProfileData needs.
int32_t ProfileSize(ZUOProfile profile, uint32_t* size) {
  Held<Profile> held(profile, Kind::kProfile);
  if (!held || !size) return kZUOBadArgument;
  *size = static_cast<uint32_t>(held->bytes.size());
  return kZUOOk;
}

int32_t ProfileData(ZUOProfile profile, void* buffer, uint32_t size) {
  Held<Profile> held(profile, Kind::kProfile);
  if (!held || !buffer) return kZUOBadArgument;
  // Nothing is written when the buffer is too small. A larger one is accepted and its tail is left
  // untouched.
  if (size < held->bytes.size()) return kZUOBufferTooSmall;
  std::memcpy(buffer, held->bytes.data(), held->bytes.size());
  return kZUOOk;
}

int32_t ProfileColorSpace(ZUOProfile profile, uint32_t* space) {
  Held<Profile> held(profile, Kind::kProfile);
  if (!held || !space) return kZUOBadArgument;
  *space = held->space;
  return kZUOOk;
}

int32_t ProfileDescription(ZUOProfile profile, ZUOString* out) {
  Held<Profile> held(profile, Kind::kProfile);
  if (!held || !out) return kZUOBadArgument;
  return NewString(out, held->description);
}

int32_t MakeString(ZUOString* out, const char* text) {
  if (!out || !text) return kZUOBadArgument;
  return NewString(out, text);
}

int32_t ReferenceString(ZUOString string) {
  return Reference(string, Kind::kString);
}
int32_t UnReferenceString(ZUOString string) {
  return UnReference(string, Kind::kString);
}

// Copies as much of the text as fits with its NUL; length is what was copied.
int32_t StringASCII(ZUOString string, char* buffer, uint32_t* length, uint32_t size) {
  Held<String> held(string, Kind::kString);
  // A size of 0 must be refused here, since size - 1 below would wrap round to a huge count.
  if (!held || !buffer || size == 0) return kZUOBadArgument;
  // For "sRGB IEC61966-2.1", 17 characters, and a size of 8, seven characters are copied, the NUL
  // goes to index 7 and length becomes 7.
  const size_t copied = std::min<size_t>(held->text.size(), size - 1);
  std::memcpy(buffer, held->text.data(), copied);
  buffer[copied] = '\0';
  if (length) *length = static_cast<uint32_t>(copied);
  return kZUOOk;
}

// Chains the profiles in the order given. The first sets the source pixel layout and the last the
// destination layout; those between affect only the colours.
int32_t MakeColorTransform(ZUOTransform* out, const ZUOProfile* profiles, uint32_t count,
                           uint32_t intent, uint32_t flags) {
  if (!out) return kZUOBadArgument;
  *out = nullptr;
  // A transform needs two ends, and lcms2 accepts at most 255 profiles in a chain.
  if (!profiles || count < 2 || count > 255 || intent > kZUOIntentAbsolute) {
    return kZUOBadArgument;
  }
  // Keeps every profile alive until both transforms exist, even if another thread releases one
  // meanwhile. Held can be neither copied nor moved, hence the pointers. An early return gives
  // back the references already taken.
  std::vector<std::unique_ptr<Held<Profile>>> held;
  std::vector<cmsHPROFILE> handles;
  for (uint32_t i = 0; i < count; ++i) {
    held.push_back(std::make_unique<Held<Profile>>(profiles[i], Kind::kProfile));
    if (!*held.back()) return kZUOBadArgument;
    handles.push_back((*held.back())->handle);
  }
  auto transform = std::make_unique<Transform>();
  transform->source_space = held.front()->get()->space;
  transform->destination_space = held.back()->get()->space;
  transform->source_channels =
      cmsChannelsOf(static_cast<cmsColorSpaceSignature>(transform->source_space));
  transform->destination_channels =
      cmsChannelsOf(static_cast<cmsColorSpaceSignature>(transform->destination_space));
  // Turns off the lcms2 cache of the last pixel, so threads applying one transform at the same
  // time do not share it.
  cmsUInt32Number lcms_flags = cmsFLAGS_NOCACHE;
  if (flags & kZUOBlackPointCompensation) lcms_flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
  transform->bytes = cmsCreateMultiprofileTransform(
      handles.data(), count, PixelFormat(transform->source_space, false),
      PixelFormat(transform->destination_space, false), intent, lcms_flags);
  transform->floats = cmsCreateMultiprofileTransform(
      handles.data(), count, PixelFormat(transform->source_space, true),
      PixelFormat(transform->destination_space, true), intent, lcms_flags);
  // Both forms must exist before the handle is published, so the apply procedures need no null
  // check. If one failed, the destructor frees the other.
  if (!transform->bytes || !transform->floats) return kZUOBadProfile;
  *out = static_cast<ZUOTransform>(Publish(std::move(transform)));
  return kZUOOk;
}

int32_t ReferenceTransform(ZUOTransform transform) {
  return Reference(transform, Kind::kTransform);
}
int32_t UnReferenceTransform(ZUOTransform transform) {
  return UnReference(transform, Kind::kTransform);
}

// Either output may be null when the caller wants only one of the two.
int32_t TransformColorSpaces(ZUOTransform transform, uint32_t* source, uint32_t* destination) {
  Held<Transform> held(transform, Kind::kTransform);
  if (!held) return kZUOBadArgument;
  if (source) *source = held->source_space;
  if (destination) *destination = held->destination_space;
  return kZUOOk;
}

// Gives the samples per pixel at each end, from which a caller works out its buffer sizes.
int32_t TransformComponents(ZUOTransform transform, uint32_t* source, uint32_t* destination) {
  Held<Transform> held(transform, Kind::kTransform);
  if (!held) return kZUOBadArgument;
  if (source) *source = held->source_channels;
  if (destination) *destination = held->destination_channels;
  return kZUOOk;
}

// 8-bit interleaved pixels, channels as the end profiles' colour spaces have
// them.
int32_t ApplyTransform(ZUOTransform transform, const uint8_t* source, uint8_t* destination,
                       uint32_t pixels) {
  Held<Transform> held(transform, Kind::kTransform);
  if (!held || ((!source || !destination) && pixels)) return kZUOBadArgument;
  // The count is in pixels, not bytes: 100 pixels from RGB to CMYK read 300 bytes and write 400.
  // With 0 pixels, null buffers are allowed and nothing is done.
  if (pixels) cmsDoTransform(held->bytes, source, destination, pixels);
  return kZUOOk;
}

// Floating-point pixels: 0..1 per device channel, L* 0..100 and a*, b*
// -128..127 for Lab.
int32_t ApplyGeneral(ZUOTransform transform, const float* source, float* destination,
                     uint32_t pixels) {
  Held<Transform> held(transform, Kind::kTransform);
  if (!held || ((!source || !destination) && pixels)) return kZUOBadArgument;
  // The same count in pixels applies, with 4 bytes to each sample.
  if (pixels) cmsDoTransform(held->floats, source, destination, pixels);
  return kZUOOk;
}

// A failed allocation inside a procedure becomes a status, never an
// exception across the library's edge.
template <auto Fn, typename... A>
int32_t Guarded(A... args) noexcept {
  // The wrapper is noexcept, so anything that escaped these handlers would end the process.
  try {
    return Fn(args...);
  } catch (const std::bad_alloc&) {
    return kZUOOutOfMemory;
  } catch (...) {
    return kZUOBadArgument;
  }
}

}  // namespace

// Slots not assigned here stay null from the value initialisation, and Slots in the start code
// fills them with the stub. A new procedure needs its Guarded wrapper here with the exact
// parameter types of its slot.
ZUOInterface2Procs Procedures() {
  ZUOInterface2Procs p{};
  p.BuildDatabase = &Guarded<BuildDatabase, void*, void*>;
  p.MakeProfileList = &Guarded<MakeProfileList, ZUOProfileList*, uint32_t>;
  p.ReferenceProfileList = &Guarded<ReferenceProfileList, ZUOProfileList>;
  p.UnReferenceProfileList = &Guarded<UnReferenceProfileList, ZUOProfileList>;
  p.ProfileListCount = &Guarded<ProfileListCount, ZUOProfileList, uint32_t*>;
  p.ProfileListItemDescription =
      &Guarded<ProfileListItemDescription, ZUOProfileList, uint32_t, ZUOString*>;
  p.ProfileListItemCode = &Guarded<ProfileListItemCode, ZUOProfileList, uint32_t, uint32_t*>;
  p.ProfileFromCode = &Guarded<ProfileFromCode, ZUOProfile*, uint32_t>;
  p.MakeBufferProfile = &Guarded<MakeBufferProfile, ZUOProfile*, const void*, uint32_t>;
  p.ReferenceProfile = &Guarded<ReferenceProfile, ZUOProfile>;
  p.UnReferenceProfile = &Guarded<UnReferenceProfile, ZUOProfile>;
  p.ProfileSize = &Guarded<ProfileSize, ZUOProfile, uint32_t*>;
  p.ProfileData = &Guarded<ProfileData, ZUOProfile, void*, uint32_t>;
  p.ProfileColorSpace = &Guarded<ProfileColorSpace, ZUOProfile, uint32_t*>;
  p.ProfileDescription = &Guarded<ProfileDescription, ZUOProfile, ZUOString*>;
  p.MakeString = &Guarded<MakeString, ZUOString*, const char*>;
  p.ReferenceString = &Guarded<ReferenceString, ZUOString>;
  p.UnReferenceString = &Guarded<UnReferenceString, ZUOString>;
  p.StringASCII = &Guarded<StringASCII, ZUOString, char*, uint32_t*, uint32_t>;
  p.MakeColorTransform =
      &Guarded<MakeColorTransform, ZUOTransform*, const ZUOProfile*, uint32_t, uint32_t, uint32_t>;
  p.ReferenceTransform = &Guarded<ReferenceTransform, ZUOTransform>;
  p.UnReferenceTransform = &Guarded<UnReferenceTransform, ZUOTransform>;
  p.TransformColorSpaces = &Guarded<TransformColorSpaces, ZUOTransform, uint32_t*, uint32_t*>;
  p.TransformComponents = &Guarded<TransformComponents, ZUOTransform, uint32_t*, uint32_t*>;
  p.ApplyTransform = &Guarded<ApplyTransform, ZUOTransform, const uint8_t*, uint8_t*, uint32_t>;
  p.ApplyGeneral = &Guarded<ApplyGeneral, ZUOTransform, const float*, float*, uint32_t>;
  return p;
}

// Deletes objects whatever their count. The map is swapped out under the lock and emptied outside
// it, so the destructors run unlocked, and handles that callers kept are unknown from then on.
void ReleaseAll() {
  std::unordered_map<const void*, Object*> left;
  {
    std::lock_guard lock(g_lock);
    left.swap(Live());
  }
  for (auto& [handle, object] : left) delete object;
  std::lock_guard lock(g_database_lock);
  // After a restart, lists stay empty until BuildDatabase is called again.
  g_database_built = false;
}

}  // namespace zuo_engine
