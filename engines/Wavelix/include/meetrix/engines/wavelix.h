#pragma once
// Start and stop of the JPEG 2000 library Wavelix, which takes all its memory
// from the caller's table.

#include <cstddef>
#include <cstdint>

#include "meetrix/engines/entries.h"

extern "C" {

using WavelixHandle = void*;

// The caller's memory services. Handles are movable blocks: memory is only
// guaranteed between Lock and the handle's Free. No procedure may throw.
struct WavelixMemoryTable {
  WavelixHandle (*alloc_handle)(size_t size);
  void* (*lock_handle)(WavelixHandle handle);
  int32_t (*unlock_handle)(WavelixHandle handle);
  int32_t (*free_handle)(WavelixHandle handle);
  void* (*alloc)(size_t size);
  void (*free)(void* block);
  void* (*copy)(void* destination, const void* source, size_t count);
  void* (*fill)(void* destination, int value, size_t count);
};

// The table must stay valid until WavelixShutDown. Non-zero on success.
MEETRIX_ENGINE_ENTRY int32_t WavelixInitEx(const WavelixMemoryTable* memory);
MEETRIX_ENGINE_ENTRY void WavelixShutDown();

}  // extern "C"
