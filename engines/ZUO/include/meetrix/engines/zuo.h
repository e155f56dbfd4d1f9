#pragma once
// Start and stop entries of the colour engine ZUO (ordinals 3 and 4).

#include <cstdint>

#include "meetrix/engines/entries.h"

extern "C" {

// reserved is 0. Non-zero on success.
MEETRIX_ENGINE_ENTRY int32_t ZUOStart(KLULookupProc lookup, int32_t reserved);
MEETRIX_ENGINE_ENTRY int32_t ZUOStop();

}  // extern "C"
