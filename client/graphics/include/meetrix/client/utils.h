#pragma once
// The graphics library's utilities, one static wrapper per procedure. Each
// binds the table first (again after the base library unregistered an
// interface); without it a wrapper answers its default and calls nothing.

#include <cstdint>

#include "meetrix/client/static_table.h"
#include "meetrix/vrx/utils_names.h"
#include "meetrix/vrx/utils_procs.h"

namespace KLU_T_MT {

class CVRXColorSpace;
class CVRXPort;
class CVRXImage;
class CVRXColorProfile;

using VRXUtilsTable = TKLUStaticTable<VRXUtilsProcs, vrx_names::kUtils>;
extern VRXUtilsTable g_VRXUtilsTable;

class CVRXUtils {
 public:
  // Binds the table without calling anything.
  static bool Init();

  static bool RegisterMonitorProc(VRXMonitorProc monitor);
  static bool UnregisterMonitorProc(VRXMonitorProc monitor);
  static VRXGradient VRXGradientNew(uint32_t stops);
  static bool VRXGradientSetColorStop(VRXGradient gradient, uint32_t index, float position,
                                      float midpoint, const CVRXColorSpace& space,
                                      const float* colour);
  static bool VRXGradientAddRef(VRXGradient gradient);
  static bool VRXGradientRelease(VRXGradient gradient);
  static bool VRXGradientGetInfo(VRXGradient gradient, uint32_t* stops, uint32_t* components,
                                 VRXUtilsValue reserved);
  // On success `space` holds the stop's space (a reference of its own); on
  // failure it is left as it was.
  static bool VRXGradientGetColorStop(VRXGradient gradient, uint32_t index, float* position,
                                      float* midpoint, CVRXColorSpace& space, float* colour);
  static bool PaintImage(const CVRXPort& port, const CVRXImage& image, VRXUtilsValue a,
                         VRXUtilsValue b, VRXUtilsValue c, VRXUtilsValue d, VRXUtilsValue e,
                         VRXUtilsValue f, VRXUtilsValue g, VRXUtilsValue h);
  static bool WinInitImage(VRXUtilsValue a, VRXUtilsValue b, VRXUtilsValue c);
  static bool SetUncalProfile(VRXUtilsValue family, const CVRXColorProfile& profile);
  // 0x40000000 without the table.
  static uint32_t SetUncalProfilePolicy(uint32_t policy);
  static int32_t ResetDrawWindow(const CVRXPort& port, VRXUtilsValue a);
  static uint32_t GetXFormCacheSizeMax();
  static uint32_t GetXFormCacheSizeUsed();
  static void SetXFormCacheSizeMax(uint32_t transforms);
  static void FlushXFormCache();
  static void FlushGlobalCaches();
  // True when the library answers a palette.
  static bool GetGlobalPalette(VRXUtilsValue* palette, VRXUtilsValue which);
  static void SetClientOptions(uint32_t options);
  static bool QFEnableTags(bool enable);
  static bool QFEnableWarningBroadcast(VRXUtilsValue enable);
  static bool QFPythonCallback(VRXUtilsValue callback);
  static uint64_t GetVRXCounter(uint32_t index);
  static uint64_t GetVRXCounterCount(uint32_t index);
  static uint64_t GetVRXCounterAccumulator(uint32_t index);
  static uint32_t GetVRXCounterNum();
  static const char* GetVRXCounterName(uint32_t index);
  static uint64_t GetVRXMemStats(uint32_t index);
  static uint64_t GetVRXMemStatsNumAllocs(uint32_t index);
  static uint64_t GetVRXMemStatsCurAlloc(uint32_t index);
  static uint32_t GetVRXMemStatsNum();
  static const char* GetVRXMemStatsName(uint32_t index);
  static int32_t VRXMemStatsWrite(const char* path);
  // `level` is written only when the library answers; `status`, when given,
  // is 1 without the table.
  static int32_t CheckGPUCompatibility(VRXUtilsValue a, VRXUtilsValue b, int32_t* level,
                                       VRXUtilsValue c, VRXUtilsValue d, VRXUtilsValue e,
                                       int32_t* status = nullptr);
  // True exactly when the library's status is 0.
  static bool GetGPUInfo(VRXUtilsValue a, VRXUtilsValue b, int32_t* level, VRXUtilsValue c,
                         VRXUtilsValue d, int32_t* status = nullptr);
  static void GenerateGPUFailures(VRXUtilsValue a, VRXUtilsValue b, VRXUtilsValue c,
                                  VRXUtilsValue d, VRXUtilsValue e);
  static uint32_t GetBoundingBoxPrecision();
  static void SetBoundingBoxPrecision(uint32_t precision);
  static bool GetKeltoSpotPolicy();
  static void SetKeltoSpotPolicy(bool policy);
};

}  // namespace KLU_T_MT
