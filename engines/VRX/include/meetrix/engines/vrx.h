#pragma once
// Start and stop entries of the graphics library VRX (ordinals 3 and 4).

#include <cstdint>

#include "meetrix/engines/entries.h"

extern "C" {

// flags and the two reserved words are passed through unchanged by the
// transcoder (0x41e14, 0, 0). Non-zero on success.
MEETRIX_ENGINE_ENTRY int32_t VRXStart(KLULookupProc lookup, uint32_t flags, int32_t reserved1,
                                      int32_t reserved2);
MEETRIX_ENGINE_ENTRY int32_t VRXStop();

}  // extern "C"
