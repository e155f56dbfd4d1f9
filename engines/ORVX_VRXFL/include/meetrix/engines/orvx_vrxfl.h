#pragma once
// Start and stop entries of the SWF back end ORVX_VRXFL (ordinals 3 and 4).

#include <cstdint>

#include "meetrix/engines/entries.h"

extern "C" {

// Non-zero on success.
MEETRIX_ENGINE_ENTRY int32_t ORVXVRXFLStart(KLULookupProc lookup);
MEETRIX_ENGINE_ENTRY int32_t ORVXVRXFLStop();

}  // extern "C"
