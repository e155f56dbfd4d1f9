#pragma once
// Start and stop entries of the font library Fontivar (ordinals 1 and 3).

#include <cstdint>

#include "meetrix/engines/entries.h"

extern "C" {

// Where the font library finds its resources. The word fields are
// pointer-sized so that the record keeps one layout on 64-bit builds.
struct FontivarPathRecord {
  intptr_t version;                // 1
  const char* resource_root;       // D/Orvex
  const char* resource_root2;      // D/Orvex
  const char* font_directory;      // D/Orvex/VMRK/8.0/Fonts
  const char* font_name_database;  // D/Orvex/TypeSupport/FntNames.db
  const char* unicode_directory;   // D/Orvex/TypeSupport/Unicode
  const char* resource_root3;      // D/Orvex
  const char* cmap_directory;      // D/Orvex/TypeSupport/CMaps
  const char* resource_root4;      // D/Orvex
};

// flags (0x12) and reserved (0) are passed through unchanged; paths may be
// null, then the library starts without resource files. Non-zero on success.
MEETRIX_ENGINE_ENTRY int32_t FontivarStart(KLULookupProc lookup, uint32_t flags, int32_t reserved,
                                           const FontivarPathRecord* paths);
MEETRIX_ENGINE_ENTRY int32_t FontivarStop();

}  // extern "C"
