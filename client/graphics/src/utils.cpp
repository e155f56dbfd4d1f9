/*
 * Forwards drawing utility calls to the library through a single procedure table, which is fetched
 * anew for each call, so the wrappers keep no state of their own. When there is no table, queries
 * give a fixed answer and setters do nothing. Plain forwards go through three templates that
 * differ in what they do with the result: return it, turn it into a bool or drop it. Procedures
 * that return an error are called by hand, so that Check sees it before the outputs are used.
 */
#include "meetrix/client/utils.h"

#include "meetrix/client/color.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;

VRXUtilsTable g_VRXUtilsTable;

namespace {

// What SetUncalProfilePolicy answers without the library.
constexpr uint32_t kNoUncalProfilePolicy = 0x40000000;
// The status the graphics-processor queries report without the library.
constexpr int32_t kNoTableStatus = 1;

// The bool and pass-through wrappers: the procedure's answer, or `absent`
// without the table.
template <auto Slot, typename R, typename... A>
R Call(R absent, A... args) {
  // R is deduced from absent, so the fallback also fixes the return type: passing uint64_t{0}
  // makes the call return 64 bits. The pointer is tested and used from one fetch.
  const VRXUtilsProcs* procs = g_VRXUtilsTable.Get();
  if (!procs) return absent;
  return (procs->*Slot)(args...);
}

template <auto Slot, typename... A>
bool Flag(A... args) {
  // Any nonzero answer counts as true, so 1 and 2 give the same result. False can mean a refusal
  // by the library or a missing table, and the caller cannot tell which.
  return Call<Slot>(int32_t{0}, args...) != 0;
}

template <auto Slot, typename... A>
void Pass(A... args) {
  if (const VRXUtilsProcs* procs = g_VRXUtilsTable.Get()) (procs->*Slot)(args...);
}

}  // namespace

bool CVRXUtils::Init() {
  // Only tells whether the table can be had. The other methods fetch it themselves, so they do not
  // depend on an earlier call to this one.
  return g_VRXUtilsTable.Get() != nullptr;
}

bool CVRXUtils::RegisterMonitorProc(VRXMonitorProc monitor) {
  return Flag<&VRXUtilsProcs::RegisterMonitorProc>(monitor);
}

bool CVRXUtils::UnregisterMonitorProc(VRXMonitorProc monitor) {
  return Flag<&VRXUtilsProcs::UnregisterMonitorProc>(monitor);
}

VRXGradient CVRXUtils::VRXGradientNew(uint32_t stops) {
  // Without the table the caller gets a value-initialised gradient.
  return Call<&VRXUtilsProcs::VRXGradientNew>(VRXGradient{}, stops);
}

bool CVRXUtils::VRXGradientSetColorStop(VRXGradient gradient, uint32_t index, float position,
                                        float midpoint, const CVRXColorSpace& space,
                                        const float* colour) {
  return Flag<&VRXUtilsProcs::VRXGradientSetColorStop>(gradient, index, position, midpoint,
                                                       space.GetContainer(), colour);
}

bool CVRXUtils::VRXGradientAddRef(VRXGradient gradient) {
  return Flag<&VRXUtilsProcs::VRXGradientAddRef>(gradient);
}

bool CVRXUtils::VRXGradientRelease(VRXGradient gradient) {
  return Flag<&VRXUtilsProcs::VRXGradientRelease>(gradient);
}

bool CVRXUtils::VRXGradientGetInfo(VRXGradient gradient, uint32_t* stops, uint32_t* components,
                                   VRXUtilsValue reserved) {
  return Flag<&VRXUtilsProcs::VRXGradientGetInfo>(gradient, stops, components, reserved);
}

bool CVRXUtils::VRXGradientGetColorStop(VRXGradient gradient, uint32_t index, float* position,
                                        float* midpoint, CVRXColorSpace& space, float* colour) {
  // The word starts as the caller's own space and is overwritten by the library. It stays a local,
  // so a failed call leaves the space wrapper as it was.
  KLUContainer word = space.GetContainer();
  if (!Flag<&VRXUtilsProcs::VRXGradientGetColorStop>(gradient, index, position, midpoint, &word,
                                                     colour)) {
    return false;
  }
  // The library lends the stop's space: the wrapper takes its own reference.
  space = CVRXColorSpace(word);
  return true;
}

bool CVRXUtils::PaintImage(const CVRXPort& port, const CVRXImage& image, VRXUtilsValue a,
                           VRXUtilsValue b, VRXUtilsValue c, VRXUtilsValue d, VRXUtilsValue e,
                           VRXUtilsValue f, VRXUtilsValue g, VRXUtilsValue h) {
  return Flag<&VRXUtilsProcs::PaintImage>(port.GetContainer(), image.GetContainer(), a, b, c, d, e,
                                          f, g, h);
}

bool CVRXUtils::WinInitImage(VRXUtilsValue a, VRXUtilsValue b, VRXUtilsValue c) {
  return Flag<&VRXUtilsProcs::WinInitImage>(a, b, c);
}

bool CVRXUtils::SetUncalProfile(VRXUtilsValue family, const CVRXColorProfile& profile) {
  return Flag<&VRXUtilsProcs::SetUncalProfile>(family, profile.GetContainer());
}

uint32_t CVRXUtils::SetUncalProfilePolicy(uint32_t policy) {
  return Call<&VRXUtilsProcs::SetUncalProfilePolicy>(kNoUncalProfilePolicy, policy);
}

int32_t CVRXUtils::ResetDrawWindow(const CVRXPort& port, VRXUtilsValue a) {
  // The answer 0 is also what the caller gets when the table is missing.
  return Call<&VRXUtilsProcs::ResetDrawWindow>(int32_t{0}, port.GetContainer(), a);
}

uint32_t CVRXUtils::GetXFormCacheSizeMax() {
  return Call<&VRXUtilsProcs::GetXFormCacheSizeMax>(uint32_t{0});
}

uint32_t CVRXUtils::GetXFormCacheSizeUsed() {
  return Call<&VRXUtilsProcs::GetXFormCacheSizeUsed>(uint32_t{0});
}

void CVRXUtils::SetXFormCacheSizeMax(uint32_t transforms) {
  Pass<&VRXUtilsProcs::SetXFormCacheSizeMax>(transforms);
}

void CVRXUtils::FlushXFormCache() {
  Pass<&VRXUtilsProcs::FlushXFormCache>();
}

void CVRXUtils::FlushGlobalCaches() {
  Pass<&VRXUtilsProcs::FlushGlobalCaches>();
}

bool CVRXUtils::GetGlobalPalette(VRXUtilsValue* palette, VRXUtilsValue which) {
  const VRXUtilsProcs* procs = g_VRXUtilsTable.Get();
  if (!procs) return false;
  // The library writes to a local, so the caller may pass null just to learn whether a palette
  // exists. The caller's value is set only after Check, and not at all without the table.
  VRXUtilsValue out = 0;
  Check(procs->GetGlobalPalette(&out, which));
  if (palette) *palette = out;
  return out != 0;
}

void CVRXUtils::SetClientOptions(uint32_t options) {
  Pass<&VRXUtilsProcs::SetClientOptions>(options);
}

bool CVRXUtils::QFEnableTags(bool enable) {
  // The bool is turned into a byte of exactly 0 or 1 before it crosses to the library.
  return Flag<&VRXUtilsProcs::QFEnableTags>(static_cast<uint8_t>(enable ? 1 : 0));
}

bool CVRXUtils::QFEnableWarningBroadcast(VRXUtilsValue enable) {
  return Flag<&VRXUtilsProcs::QFEnableWarningBroadcast>(enable);
}

bool CVRXUtils::QFPythonCallback(VRXUtilsValue callback) {
  return Flag<&VRXUtilsProcs::QFPythonCallback>(callback);
}

uint64_t CVRXUtils::GetVRXCounter(uint32_t index) {
  return Call<&VRXUtilsProcs::GetVRXCounter>(uint64_t{0}, index);
}

uint64_t CVRXUtils::GetVRXCounterCount(uint32_t index) {
  return Call<&VRXUtilsProcs::GetVRXCounterCount>(uint64_t{0}, index);
}

uint64_t CVRXUtils::GetVRXCounterAccumulator(uint32_t index) {
  return Call<&VRXUtilsProcs::GetVRXCounterAccumulator>(uint64_t{0}, index);
}

uint32_t CVRXUtils::GetVRXCounterNum() {
  // Without the table the count is 0, so a loop from 0 up to this count does not run and asks for
  // no values or names.
  return Call<&VRXUtilsProcs::GetVRXCounterNum>(uint32_t{0});
}

const char* CVRXUtils::GetVRXCounterName(uint32_t index) {
  // The null needs the cast because R comes from this argument; a bare nullptr would make R the
  // type of nullptr itself. Callers must expect null when the table is missing.
  return Call<&VRXUtilsProcs::GetVRXCounterName>(static_cast<const char*>(nullptr), index);
}

uint64_t CVRXUtils::GetVRXMemStats(uint32_t index) {
  return Call<&VRXUtilsProcs::GetVRXMemStats>(uint64_t{0}, index);
}

uint64_t CVRXUtils::GetVRXMemStatsNumAllocs(uint32_t index) {
  return Call<&VRXUtilsProcs::GetVRXMemStatsNumAllocs>(uint64_t{0}, index);
}

uint64_t CVRXUtils::GetVRXMemStatsCurAlloc(uint32_t index) {
  return Call<&VRXUtilsProcs::GetVRXMemStatsCurAlloc>(uint64_t{0}, index);
}

uint32_t CVRXUtils::GetVRXMemStatsNum() {
  // Falls back to 0 like the counter query above, which keeps loops over the memory statistics
  // empty.
  return Call<&VRXUtilsProcs::GetVRXMemStatsNum>(uint32_t{0});
}

const char* CVRXUtils::GetVRXMemStatsName(uint32_t index) {
  return Call<&VRXUtilsProcs::GetVRXMemStatsName>(static_cast<const char*>(nullptr), index);
}

int32_t CVRXUtils::VRXMemStatsWrite(const char* path) {
  // The library's number is passed on as it is, and 0 also stands for a missing table, so it does
  // not prove that anything was written.
  return Call<&VRXUtilsProcs::VRXMemStatsWrite>(int32_t{0}, path);
}

int32_t CVRXUtils::CheckGPUCompatibility(VRXUtilsValue a, VRXUtilsValue b, int32_t* level,
                                         VRXUtilsValue c, VRXUtilsValue d, VRXUtilsValue e,
                                         int32_t* status) {
  const VRXUtilsProcs* procs = g_VRXUtilsTable.Get();
  if (!procs) {
    // Only status is set on this path; level keeps the caller's value.
    if (status) *status = kNoTableStatus;
    return 0;
  }
  // Locals take the outputs so that level and status may be null. Their starting values reach the
  // caller if the library leaves them alone: 3 for the level and 0xFF for the status.
  int32_t result = 0, local_level = 3, local_status = 0xFF;
  Check(procs->CheckGPUCompatibility(&result, a, b, &local_level, c, d, e, &local_status));
  // Both outputs are copied only after Check has seen the error, so they are not filled from a
  // call that failed.
  if (status) *status = local_status;
  if (level) *level = local_level;
  return result;
}

bool CVRXUtils::GetGPUInfo(VRXUtilsValue a, VRXUtilsValue b, int32_t* level, VRXUtilsValue c,
                           VRXUtilsValue d, int32_t* status) {
  const VRXUtilsProcs* procs = g_VRXUtilsTable.Get();
  if (!procs) {
    if (status) *status = kNoTableStatus;
    return false;
  }
  int32_t local_level = 3, local_status = 0xFF;
  Check(procs->GetGPUInfo(a, b, &local_level, c, d, &local_status));
  if (status) *status = local_status;
  if (level) *level = local_level;
  // Success is judged by the status alone: 0 gives true, while an untouched 0xFF gives false. The
  // local is used because the caller's pointer may be null.
  return local_status == 0;
}

void CVRXUtils::GenerateGPUFailures(VRXUtilsValue a, VRXUtilsValue b, VRXUtilsValue c,
                                    VRXUtilsValue d, VRXUtilsValue e) {
  if (const VRXUtilsProcs* procs = g_VRXUtilsTable.Get())
    Check(procs->GenerateGPUFailures(a, b, c, d, e));
}

uint32_t CVRXUtils::GetBoundingBoxPrecision() {
  const VRXUtilsProcs* procs = g_VRXUtilsTable.Get();
  // A missing table and a library precision of 0 look the same to the caller.
  if (!procs) return 0;
  uint32_t out = 0;
  Check(procs->GetBoundingBoxPrecision(&out));
  return out;
}

void CVRXUtils::SetBoundingBoxPrecision(uint32_t precision) {
  if (const VRXUtilsProcs* procs = g_VRXUtilsTable.Get())
    Check(procs->SetBoundingBoxPrecision(precision));
}

bool CVRXUtils::GetKeltoSpotPolicy() {
  const VRXUtilsProcs* procs = g_VRXUtilsTable.Get();
  if (!procs) return false;
  uint32_t out = 0;
  Check(procs->GetKeltoSpotPolicy(&out));
  // The library keeps the policy as a number, and any nonzero value reads as true; the setter
  // below sends only 0 or 1.
  return out != 0;
}

void CVRXUtils::SetKeltoSpotPolicy(bool policy) {
  if (const VRXUtilsProcs* procs = g_VRXUtilsTable.Get())
    Check(procs->SetKeltoSpotPolicy(policy ? 1 : 0));
}

}  // namespace KLU_T_MT
