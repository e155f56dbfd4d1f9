// The graphics library's utilities. What has a meaning over this library is
// done: monitor registrations, gradients, the colour-transform cache, the
// bounding-box precision and the spot-colour policy. There is no window
// system, graphics processor, font tagging or counter here, so those answer
// "none" (0, false, a status of 1); the global palette and the failure
// generator answer "not implemented".

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "colour_internal.h"
#include "graphics.h"
#include "meetrix/vrx/utils_names.h"
#include "meetrix/vrx/utils_procs.h"

// A shared gradient with a fixed number of stops, set one by one. It starts with one reference,
// the creator's, and is deleted when the last is released. Only the count is atomic: the stops
// have no lock, so threads that change and read them must arrange their own order.
struct VRXGradientRec {
  struct Stop {
    float position = 0;
    float midpoint = 0.5f;
    // Empty until the stop is first set, which is how the getter tells an unset stop from a set
    // one.
    vrx::Ref space;
    std::vector<float> colour;
  };
  std::atomic<int32_t> references{1};
  std::vector<Stop> stops;
};

namespace vrx {
namespace {

constexpr uint32_t kMaxStops = 256;
constexpr uint32_t kMaxComponents = 32;
// A status of the graphics-processor queries: none is present.
constexpr int32_t kNoGraphicsProcessor = 1;

// Guards the monitor list. The settings below are separate atomics and are read and written
// without it.
std::mutex g_lock;
// The list is allocated once and never destroyed, so it does not depend on the order in which
// statics are torn down at exit. Callers hold the lock while they use it.
std::vector<VRXMonitorProc>& Monitors() {
  static auto* monitors = new std::vector<VRXMonitorProc>;
  return *monitors;
}
std::atomic<uint32_t> g_uncal_policy{0};
std::atomic<uint32_t> g_client_options{0};
std::atomic<uint32_t> g_bounding_box_precision{0};
std::atomic<uint32_t> g_spot_policy{0};

// Answers 1 when the monitor is added, and 0 for null or one already listed. A monitor is thus
// held once, and a single removal is enough.
int32_t RegisterMonitor(VRXMonitorProc monitor) {
  if (!monitor) return 0;
  std::lock_guard lock(g_lock);
  if (std::find(Monitors().begin(), Monitors().end(), monitor) != Monitors().end()) return 0;
  Monitors().push_back(monitor);
  return 1;
}

// Answers 0 when the monitor is not listed, which covers null too, since null is never added.
int32_t UnregisterMonitor(VRXMonitorProc monitor) {
  std::lock_guard lock(g_lock);
  auto it = std::find(Monitors().begin(), Monitors().end(), monitor);
  if (it == Monitors().end()) return 0;
  Monitors().erase(it);
  return 1;
}

// Takes 1 to 256 stops and gives null outside that range. The stops exist at once but stay unset
// until each is given a colour.
VRXGradient GradientNew(uint32_t stops) {
  if (stops == 0 || stops > kMaxStops) return nullptr;
  auto* gradient = new VRXGradientRec;
  gradient->stops.resize(stops);
  return gradient;
}

// All arguments are checked before the stop is touched, so a refused call leaves the old colour in
// place. Setting a stop again replaces it.
int32_t GradientSetColorStop(VRXGradient gradient, uint32_t index, float position, float midpoint,
                             KLUContainer space, const float* colour) {
  if (!gradient || index >= gradient->stops.size() || !colour) return 0;
  // Written as a negated range test so that a value that is not a number is refused too, as all
  // its comparisons are false.
  if (!(position >= 0 && position <= 1 && midpoint >= 0 && midpoint <= 1)) return 0;
  // The colour array carries no length, so the space decides how many floats are read from it.
  // Something that is not a colour space counts as 0 and is refused.
  const int32_t components = colour::SpaceOf(space) ? colour::SpaceOf(space)->components : 0;
  if (components <= 0 || components > int32_t(kMaxComponents)) return 0;
  VRXGradientRec::Stop& stop = gradient->stops[index];
  stop.space = Ref(space);
  stop.colour.assign(colour, colour + components);
  stop.position = position;
  stop.midpoint = midpoint;
  return 1;
}

int32_t GradientAddRef(VRXGradient gradient) {
  if (!gradient) return 0;
  gradient->references.fetch_add(1);
  return 1;
}

int32_t GradientRelease(VRXGradient gradient) {
  if (!gradient) return 0;
  // The subtraction returns the count from before it, so 1 means this was the last reference.
  // Going from 2 to 1 deletes nothing, and of several threads releasing at once just one sees the
  // 1.
  if (gradient->references.fetch_sub(1) == 1) delete gradient;
  return 1;
}

int32_t GradientGetInfo(VRXGradient gradient, uint32_t* stops, uint32_t* components,
                        VRXUtilsValue) {
  if (!gradient || !stops || !components) return 0;
  *stops = static_cast<uint32_t>(gradient->stops.size());
  *components = 0;
  // Stops may use different spaces, so the largest count is reported: stops of three and four
  // components give 4. A caller can size one buffer by it for any stop. Unset stops count as 0.
  for (const auto& stop : gradient->stops)
    *components = std::max(*components, static_cast<uint32_t>(stop.colour.size()));
  return 1;
}

// Every output is required here, and nothing is written unless the call succeeds.
int32_t GradientGetColorStop(VRXGradient gradient, uint32_t index, float* position, float* midpoint,
                             KLUContainer* space, float* colour) {
  if (!gradient || index >= gradient->stops.size() || !position || !midpoint || !space || !colour) {
    return 0;
  }
  const VRXGradientRec::Stop& stop = gradient->stops[index];
  if (!stop.space.Get()) return 0;  // a stop never set
  *position = stop.position;
  *midpoint = stop.midpoint;
  *space = stop.space.Get();
  // Copies as many floats as this stop has, with no length passed in, so the buffer must be large
  // enough for its space.
  std::copy(stop.colour.begin(), stop.colour.end(), colour);
  return 1;
}

int32_t NoImage(KLUContainer, KLUContainer, VRXUtilsValue, VRXUtilsValue, VRXUtilsValue,
                VRXUtilsValue, VRXUtilsValue, VRXUtilsValue, VRXUtilsValue, VRXUtilsValue) {
  return 0;
}
int32_t NoWindow(VRXUtilsValue, VRXUtilsValue, VRXUtilsValue) {
  return 0;
}
int32_t NoUncalProfile(VRXUtilsValue, KLUContainer) {
  return 0;
}
uint32_t SetUncalProfilePolicy(uint32_t policy) {
  // Stores the new policy and returns the old one in a single step, so two callers cannot both
  // receive the same old value.
  return g_uncal_policy.exchange(policy);
}
int32_t NoDrawWindow(KLUContainer, VRXUtilsValue) {
  return 0;
}
uint32_t TransformCacheUsed() {
  return CachedTransformCount();
}
void FlushGlobalCaches() {
  FlushTransforms();
}
void SetClientOptions(uint32_t options) {
  g_client_options = options;
}
int32_t NoTags(uint8_t) {
  return 0;
}
int32_t NoValue(VRXUtilsValue) {
  return 0;
}
uint64_t NoCounter(uint32_t) {
  return 0;
}
uint32_t NoCounters() {
  return 0;
}
const char* NoName(uint32_t) {
  return nullptr;
}
int32_t NoStatsWritten(const char*) {
  return 0;
}

// All three outputs are checked before the first is written, so an error leaves them untouched.
// The call itself succeeds; the absence of a processor is told by the status.
KLUError CheckGPUCompatibility(int32_t* result, VRXUtilsValue, VRXUtilsValue, int32_t* level,
                               VRXUtilsValue, VRXUtilsValue, VRXUtilsValue, int32_t* status) {
  if (!result || !level || !status) return Error("no out-parameter");
  *result = 0;
  *level = 0;
  *status = kNoGraphicsProcessor;
  return nullptr;
}

KLUError GetGPUInfo(VRXUtilsValue, VRXUtilsValue, int32_t* level, VRXUtilsValue, VRXUtilsValue,
                    int32_t* status) {
  if (!level || !status) return Error("no out-parameter");
  *level = 0;
  *status = kNoGraphicsProcessor;
  return nullptr;
}

KLUError GetBoundingBoxPrecision(uint32_t* out) {
  if (!out) return Error("no out-parameter");
  *out = g_bounding_box_precision;
  return nullptr;
}

KLUError SetBoundingBoxPrecision(uint32_t precision) {
  g_bounding_box_precision = precision;
  return nullptr;
}

KLUError GetSpotPolicy(uint32_t* out) {
  if (!out) return Error("no out-parameter");
  *out = g_spot_policy;
  return nullptr;
}

KLUError SetSpotPolicy(uint32_t policy) {
  // A refused value leaves the current policy as it is.
  if (policy > 1) return Error("the spot-colour policy is 0 or 1");
  g_spot_policy = policy;
  return nullptr;
}

}  // namespace

bool RegisterUtilities(meetrix::engines::Registrar& registrar) {
  // The table starts zeroed, so an entry not assigned below is a null pointer. Entries that share
  // an answer share one function, and the cache entries lead to the library's real transform
  // cache.
  VRXUtilsProcs p{};
  p.RegisterMonitorProc = &RegisterMonitor;
  p.UnregisterMonitorProc = &UnregisterMonitor;
  p.VRXGradientNew = kSafe<GradientNew>;
  p.VRXGradientSetColorStop = kSafe<GradientSetColorStop>;
  p.VRXGradientAddRef = &GradientAddRef;
  p.VRXGradientRelease = &GradientRelease;
  p.VRXGradientGetInfo = &GradientGetInfo;
  p.VRXGradientGetColorStop = &GradientGetColorStop;
  p.PaintImage = &NoImage;
  p.WinInitImage = &NoWindow;
  p.SetUncalProfile = &NoUncalProfile;
  p.SetUncalProfilePolicy = &SetUncalProfilePolicy;
  p.ResetDrawWindow = &NoDrawWindow;
  p.GetXFormCacheSizeMax = &TransformCacheLimit;
  p.GetXFormCacheSizeUsed = &TransformCacheUsed;
  p.SetXFormCacheSizeMax = &SetTransformCacheLimit;
  p.FlushXFormCache = &FlushTransforms;
  p.FlushGlobalCaches = &FlushGlobalCaches;
  p.SetClientOptions = &SetClientOptions;
  p.QFEnableTags = &NoTags;
  p.QFEnableWarningBroadcast = &NoValue;
  p.QFPythonCallback = &NoValue;
  p.GetVRXCounter = &NoCounter;
  p.GetVRXCounterCount = &NoCounter;
  p.GetVRXCounterAccumulator = &NoCounter;
  p.GetVRXCounterNum = &NoCounters;
  p.GetVRXCounterName = &NoName;
  p.GetVRXMemStats = &NoCounter;
  p.GetVRXMemStatsNumAllocs = &NoCounter;
  p.GetVRXMemStatsCurAlloc = &NoCounter;
  p.GetVRXMemStatsNum = &NoCounters;
  p.GetVRXMemStatsName = &NoName;
  p.VRXMemStatsWrite = &NoStatsWritten;
  p.CheckGPUCompatibility = &CheckGPUCompatibility;
  p.GetGPUInfo = &GetGPUInfo;
  p.GetBoundingBoxPrecision = &GetBoundingBoxPrecision;
  p.SetBoundingBoxPrecision = &SetBoundingBoxPrecision;
  p.GetKeltoSpotPolicy = &GetSpotPolicy;
  p.SetKeltoSpotPolicy = &SetSpotPolicy;
  return registrar.Register<vrx_names::kUtils>(p);
}

// Empties the monitor list and puts the four settings back to 0, the values they start with.
// Gradients are left alone, since they belong to whoever holds their references.
void ReleaseUtilities() {
  std::lock_guard lock(g_lock);
  Monitors().clear();
  g_uncal_policy = 0;
  g_client_options = 0;
  g_bounding_box_precision = 0;
  g_spot_policy = 0;
}

}  // namespace vrx
