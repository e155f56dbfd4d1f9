#pragma once
// Shared state of the graphics library while started: the base library's
// and the colour engine's procedures it calls, and its container classes.

#include "meetrix/klu/procs.h"
#include "meetrix/vrx/procs.h"
#include "meetrix/zuo/procs.h"

namespace vrx {

struct Bound {
  KLUContainerProcs containers{};
  KLUStringProcs strings{};
  KLUErrorProcs errors{};
  ZUOInterface2Procs zuo{};
  bool has_zuo = false;
  KLULookupProc lookup = nullptr;  // for procedures of families bound late
};
Bound& Base();

// An error handle with the message, component "VRX".
KLUError Error(const char* message);
// The base library's out-of-memory error.
KLUError OutOfMemory();

// Colour: registers the classes and fills the tables.
bool RegisterColourClasses();
VRXNewColorProfileProcs NewColorProfileProcedures();
VRXColorProfileProcs ColorProfileProcedures();
VRXNewColorSpaceProcs NewColorSpaceProcedures();
VRXColorSpaceProcs ColorSpaceProcedures();
VRXNewColorSpaceListProcs NewColorSpaceListProcedures();
VRXColorSpaceListProcs ColorSpaceListProcedures();
VRXNewColorConvertInfoProcs NewColorConvertInfoProcedures();
VRXColorConvertInfoProcs ColorConvertInfoProcedures();
// Frees the transform cache at the stop.
void ReleaseColour();
// The transform cache: its size, a bound on it (0: none) and emptying it.
uint32_t CachedTransformCount();
void SetTransformCacheLimit(uint32_t transforms);
uint32_t TransformCacheLimit();
void FlushTransforms();

// Dictionaries.
bool RegisterDictionaryClass();
VRXNewDictionaryProcs NewDictionaryProcedures();

}  // namespace vrx
