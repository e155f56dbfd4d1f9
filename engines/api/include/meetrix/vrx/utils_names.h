/*
 * Gives the utilities interface its name and the ordered list of its procedures, as constants with
 * no run-time state. Each pair holds a procedure's plain name, which is also its member name in
 * VRXUtilsProcs, and a second name that carries the interface prefix and in some cases a version.
 * The order of the pairs is the slot order, so this list and VRXUtilsProcs describe one table and
 * have to change together.
 */
#pragma once
// The one copy of the graphics library's utility names: monitors, gradients,
// image painting, uncalibrated profiles, the colour-transform cache, global
// palettes and caches, font tags, counters, memory statistics, graphics
// processors, bounding-box precision and the spot-colour policy.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// A pair put in the middle shifts the slots after it: one added before PaintImage moves it from
// index 8 to 9, while callers compiled against the old VRXUtilsProcs still call index 8. The
// second name can't be built from the first by rule: PaintImage ends in V2, WinInitImage in V3,
// and VRXMemStatsWrite loses its VRX.
inline constexpr KLUNamePair kUtilsPairs[] = {
    {"RegisterMonitorProc", "VRXUtilsRegisterMonitorProc"},
    {"UnregisterMonitorProc", "VRXUtilsUnregisterMonitorProc"},
    {"VRXGradientNew", "VRXUtilsVRXGradientNewV2"},
    {"VRXGradientSetColorStop", "VRXUtilsVRXGradientSetColorStop"},
    {"VRXGradientAddRef", "VRXUtilsVRXGradientAddRef"},
    {"VRXGradientRelease", "VRXUtilsVRXGradientRelease"},
    {"VRXGradientGetInfo", "VRXUtilsVRXGradientGetInfoV2"},
    {"VRXGradientGetColorStop", "VRXUtilsVRXGradientGetColorStopV2"},
    {"PaintImage", "VRXUtilsPaintImageV2"},
    {"WinInitImage", "VRXUtilsWinInitImageV3"},
    {"SetUncalProfile", "VRXUtilsSetUncalProfile"},
    {"SetUncalProfilePolicy", "VRXUtilsSetUncalProfilePolicyV3"},
    {"ResetDrawWindow", "VRXUtilsResetDrawWindowProc"},
    {"GetXFormCacheSizeMax", "VRXUtilsGetXFormCacheSizeMaxProc"},
    {"GetXFormCacheSizeUsed", "VRXUtilsGetXFormCacheSizeUsedProc"},
    {"SetXFormCacheSizeMax", "VRXUtilsSetXFormCacheSizeMaxProc"},
    {"FlushXFormCache", "VRXUtilsFlushXFormCacheProc"},
    {"FlushGlobalCaches", "VRXUtilsFlushGlobalCachesProc"},
    {"GetGlobalPalette", "VRXUtilsGetGlobalPaletteProc"},
    {"SetClientOptions", "VRXUtilsSetClientOptionsProc"},
    {"QFEnableTags", "VRXUtilsQFEnableTagsProc"},
    {"QFEnableWarningBroadcast", "VRXUtilsQFEnableWarningBroadcastProc"},
    {"QFPythonCallback", "VRXUtilsQFPythonCallbackProc"},
    {"GetVRXCounter", "VRXUtilsGetVRXCounterProc"},
    {"GetVRXCounterCount", "VRXUtilsGetVRXCounterCountProc"},
    {"GetVRXCounterAccumulator", "VRXUtilsGetVRXCounterAccumulatorProc"},
    {"GetVRXCounterNum", "VRXUtilsGetVRXCounterNumProc"},
    {"GetVRXCounterName", "VRXUtilsGetVRXCounterNameProc"},
    {"GetVRXMemStats", "VRXUtilsGetVRXMemStatsProc"},
    {"GetVRXMemStatsNumAllocs", "VRXUtilsGetVRXMemStatsNumAllocsProc"},
    {"GetVRXMemStatsCurAlloc", "VRXUtilsGetVRXMemStatsCurAllocProc"},
    {"GetVRXMemStatsNum", "VRXUtilsGetVRXMemStatsNumProc"},
    {"GetVRXMemStatsName", "VRXUtilsGetVRXMemStatsNameProc"},
    {"VRXMemStatsWrite", "VRXUtilsMemStatsWriteProc"},
    {"CheckGPUCompatibility", "VRXUtilsCheckGPUCompatibilityProc"},
    {"GetGPUInfo", "VRXUtilsGetGPUInfoProc"},
    {"GenerateGPUFailures", "VRXUtilsGenerateGPUFailuresProc"},
    {"GetBoundingBoxPrecision", "VRXUtilsGetBoundingBoxPrecisionProc"},
    {"SetBoundingBoxPrecision", "VRXUtilsSetBoundingBoxPrecisionProc"},
    {"GetKeltoSpotPolicy", "VRXUtilsGetKeltoSpotPolicyProc"},
    {"SetKeltoSpotPolicy", "VRXUtilsSetKeltoSpotPolicyProc"},
};
// The macro is given the array itself, so no separate count is kept here when a pair is added.
inline constexpr KLUInterfaceNames kUtils = KLU_INTERFACE_NAMES("VRXUtilsInterface", kUtilsPairs);

}  // namespace vrx_names
