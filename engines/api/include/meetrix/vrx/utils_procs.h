#pragma once
// Procedure shapes of the graphics library's utilities, in slot order
// (meetrix/vrx/utils_names.h). Plain values the client passes through are
// uintptr_t; only the procedures that can fail return an error handle.

#include "meetrix/klu/procs.h"

using VRXUtilsValue = uintptr_t;
// A colour gradient: reference-counted, owned by whoever holds a reference.
struct VRXGradientRec;
using VRXGradient = VRXGradientRec*;
// A monitor the program registers; the library keeps the registrations.
using VRXMonitorProc = void (*)(VRXUtilsValue data);

struct VRXUtilsProcs {
  int32_t (*RegisterMonitorProc)(VRXMonitorProc monitor);
  int32_t (*UnregisterMonitorProc)(VRXMonitorProc monitor);
  // A gradient of `stops` colour stops (at most 256), each at position 0.
  VRXGradient (*VRXGradientNew)(uint32_t stops);
  // Stop `index` at `position` (0 to 1) with `midpoint`, the colour of
  // `space` given by one value per component.
  int32_t (*VRXGradientSetColorStop)(VRXGradient gradient, uint32_t index, float position,
                                     float midpoint, KLUContainer space, const float* colour);
  int32_t (*VRXGradientAddRef)(VRXGradient gradient);
  int32_t (*VRXGradientRelease)(VRXGradient gradient);
  // The count of stops and of components of the widest stop colour.
  int32_t (*VRXGradientGetInfo)(VRXGradient gradient, uint32_t* stops, uint32_t* components,
                                VRXUtilsValue reserved);
  // Stop `index`: its position and midpoint, its space in `*space` (the
  // caller's space goes in, the stop's comes out, with no reference added)
  // and its colour into `colour` (room for 32 components).
  int32_t (*VRXGradientGetColorStop)(VRXGradient gradient, uint32_t index, float* position,
                                     float* midpoint, KLUContainer* space, float* colour);
  int32_t (*PaintImage)(KLUContainer port, KLUContainer image, VRXUtilsValue a, VRXUtilsValue b,
                        VRXUtilsValue c, VRXUtilsValue d, VRXUtilsValue e, VRXUtilsValue f,
                        VRXUtilsValue g, VRXUtilsValue h);
  int32_t (*WinInitImage)(VRXUtilsValue a, VRXUtilsValue b, VRXUtilsValue c);
  int32_t (*SetUncalProfile)(VRXUtilsValue family, KLUContainer profile);
  uint32_t (*SetUncalProfilePolicy)(uint32_t policy);
  int32_t (*ResetDrawWindow)(KLUContainer port, VRXUtilsValue a);
  uint32_t (*GetXFormCacheSizeMax)();
  uint32_t (*GetXFormCacheSizeUsed)();
  void (*SetXFormCacheSizeMax)(uint32_t transforms);
  void (*FlushXFormCache)();
  void (*FlushGlobalCaches)();
  KLUError (*GetGlobalPalette)(VRXUtilsValue* out, VRXUtilsValue which);
  void (*SetClientOptions)(uint32_t options);
  int32_t (*QFEnableTags)(uint8_t enable);
  int32_t (*QFEnableWarningBroadcast)(VRXUtilsValue enable);
  int32_t (*QFPythonCallback)(VRXUtilsValue callback);
  uint64_t (*GetVRXCounter)(uint32_t index);
  uint64_t (*GetVRXCounterCount)(uint32_t index);
  uint64_t (*GetVRXCounterAccumulator)(uint32_t index);
  uint32_t (*GetVRXCounterNum)();
  const char* (*GetVRXCounterName)(uint32_t index);
  uint64_t (*GetVRXMemStats)(uint32_t index);
  uint64_t (*GetVRXMemStatsNumAllocs)(uint32_t index);
  uint64_t (*GetVRXMemStatsCurAlloc)(uint32_t index);
  uint32_t (*GetVRXMemStatsNum)();
  const char* (*GetVRXMemStatsName)(uint32_t index);
  int32_t (*VRXMemStatsWrite)(const char* path);
  KLUError (*CheckGPUCompatibility)(int32_t* result, VRXUtilsValue a, VRXUtilsValue b,
                                    int32_t* level, VRXUtilsValue c, VRXUtilsValue d,
                                    VRXUtilsValue e, int32_t* status);
  KLUError (*GetGPUInfo)(VRXUtilsValue a, VRXUtilsValue b, int32_t* level, VRXUtilsValue c,
                         VRXUtilsValue d, int32_t* status);
  KLUError (*GenerateGPUFailures)(VRXUtilsValue a, VRXUtilsValue b, VRXUtilsValue c,
                                  VRXUtilsValue d, VRXUtilsValue e);
  KLUError (*GetBoundingBoxPrecision)(uint32_t* out);
  KLUError (*SetBoundingBoxPrecision)(uint32_t precision);
  KLUError (*GetKeltoSpotPolicy)(uint32_t* out);
  KLUError (*SetKeltoSpotPolicy)(uint32_t policy);
};
