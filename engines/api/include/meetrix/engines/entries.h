#pragma once
// Start and stop entries of the engine libraries. The product imported these
// by ordinal; here each is a named export of the library's replacement:
//
//   library      ordinal  entry
//   KLU          11       KLUStart
//   KLU           4       KLUStop
//   KLUUtils      3       KLUUtilsStart
//   KLUUtils      4       KLUUtilsStop
//   VRX           3       VRXStart
//   VRX           4       VRXStop
//   ORVX_VRXFL    3       ORVXVRXFLStart
//   ORVX_VRXFL    4       ORVXVRXFLStop
//   Fontivar      1       FontivarStart
//   Fontivar      3       FontivarStop
//   ZUO           3       ZUOStart
//   ZUO           4       ZUOStop
//
// Every other procedure is registered with KLU by (interface, method,
// procedure) name when a library starts, and reached through the lookup
// function KLUStart returns.

#include <cstdint>

#include "meetrix/klu/types.h"

#if defined(MEETRIX_ENGINE_BUILD)
#define MEETRIX_ENGINE_ENTRY __attribute__((visibility("default")))
#else
#define MEETRIX_ENGINE_ENTRY
#endif

extern "C" {

// Starts the base library. alloc and free may be null (the C heap is used);
// the four reserved slots must be null; report receives the texts passed to
// KLUReportError and may be null. generation is the caller's generation word
// plus one. Returns the lookup function, or null when KLU cannot start or is
// already running.
MEETRIX_ENGINE_ENTRY KLULookupProc KLUStart(KLUAllocCallback alloc, KLUFreeCallback free,
                                            void* reserved1, void* reserved2, void* reserved3,
                                            void* reserved4, KLUReportCallback report,
                                            uint32_t generation);
// Frees everything the library still holds; returns the new generation word.
MEETRIX_ENGINE_ENTRY uint32_t KLUStop();

// Non-zero on success.
MEETRIX_ENGINE_ENTRY int32_t KLUUtilsStart(KLULookupProc lookup);
MEETRIX_ENGINE_ENTRY int32_t KLUUtilsStop();

}  // extern "C"
