#pragma once
// Colour profiles and colour spaces as the graphics library keeps them,
// shared by the base and calibrated spaces and the composite ones (UCR/BG,
// separations, DeviceN, NChannel, indexed) built over them.

#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "internal.h"

namespace vrx::colour {

constexpr int32_t kGray = 0, kRGB = 1, kCMYK = 2, kLab = 3;
// Composite spaces nest; deeper chains are refused as damaged.
constexpr int kMaxDepth = 8;

struct Profile {
  Profile() = default;
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  ~Profile();

  uint64_t id = 0;
  ZUOProfile zuo = nullptr;  // the colour engine's reference, kept while we live
  std::vector<uint8_t> bytes;
  cmsHPROFILE handle = nullptr;
  int32_t family = 0;
  int32_t components = 0;
  int32_t intent = 0;
  bool bpc = false;
  // A device link's profiles, first to last, each holding one reference.
  std::vector<KLUContainer> sequence;
  // Saved forms of the device links kept ready with the profile.
  std::vector<std::vector<uint8_t>> bundles;
};

enum class Kind { kBase, kCalibrated, kUcrBg, kSeparation, kDeviceN, kNChannel, kIndexed };

// Every container field holds one reference of its own.
struct Space {
  Space() = default;
  Space(const Space&) = delete;
  Space& operator=(const Space&) = delete;
  ~Space();

  Kind kind = Kind::kBase;
  int32_t family = 0;  // what GetFamily answers
  int32_t components = 0;
  KLUContainer profile = nullptr;  // calibrated spaces
  // Indexed: the base; separations and DeviceN: the alternate; NChannel: its
  // DeviceN space.
  KLUContainer base = nullptr;
  KLUContainer tint = nullptr;  // tint transform; UCR/BG: the UCR function
  KLUContainer bg = nullptr;    // UCR/BG: the black-generation function
  KLUContainer list = nullptr;  // DeviceN: one separation per colorant
  int32_t options = 0;          // UCR/BG options
  std::vector<std::string> colorants;
  std::vector<float> full_tint;  // a separation's alternate colour at tint 1
  bool spot = false;
  bool no_same_family = false;
  float solidity = 0;
  std::vector<uint8_t> table;  // indexed entries
  int32_t entries = 0, entry_size = 0, encoding = 0;
  uint64_t id = 0;  // never reused while the process runs
  // An alpha component follows the colour components.
  bool alpha = false;
  // Calibrated: the profile is kept even where the options name another.
  bool dont_swap = false;

  int32_t Channels() const { return components + (alpha ? 1 : 0); }
};

// A copy with references of its own to what the space holds; null when a
// held container is no longer live.
std::unique_ptr<Space> CopySpace(const Space& space);

// Instance data of a live container of the class, or null.
void* InstanceOf(KLUContainer container, KLUClass cls);
Profile* ProfileOf(KLUContainer container);
Space* SpaceOf(KLUContainer container);
int32_t ComponentsOf(int32_t family);
bool IsProcess(const Space& space);

// A container of the profile (its `handle` open, `bytes` its saved form),
// handed out with the reference its holder adopts.
KLUError NewProfileContainer(KLUContainer* out, std::unique_ptr<Profile> profile);
int32_t FamilyOf(cmsColorSpaceSignature space);

// Takes a reference for a field; false when the container is not live.
bool Hold(KLUContainer container, KLUContainer* field);

// A container of the space, handed out with the reference its holder adopts.
KLUError NewSpaceContainer(KLUContainer* out, std::unique_ptr<Space> space);

// One colour between two process spaces (base, calibrated, UCR/BG used as
// a source), with lcms2 where a profile is involved.
KLUError ConvertProcess(const Space& from, const float* in, const Space& to, float* out,
                        int32_t intent);

// Runs a procedure so that no exception reaches the caller: running out of
// memory answers the base library's out-of-memory error.
template <auto Fn, typename R, typename... A>
R Guard(A... args) noexcept {
  try {
    return Fn(args...);
  } catch (const std::bad_alloc&) {
    if constexpr (std::is_same_v<R, KLUError>) return OutOfMemory();
    return R{};
  }
}
template <auto Fn>
struct Guarded;
template <typename R, typename... A, R (*Fn)(A...)>
struct Guarded<Fn> {
  static R Call(A... args) noexcept { return Guard<Fn, R, A...>(args...); }
};

// The calibrated, ink-model, data and sequence profile factories
// (colour_profiles.cpp).
void AddProfileFactories(VRXNewColorProfileProcs& procs);
void AddProfileQueries(VRXColorProfileProcs& procs);

// The composite spaces, lists and conversion records (colour_ext.cpp).
void AddCompositeSpaceFactories(VRXNewColorSpaceProcs& procs);
void AddCompositeSpaceProcedures(VRXColorSpaceProcs& procs);
bool RegisterListAndConvertClasses();

}  // namespace vrx::colour
