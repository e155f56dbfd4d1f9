// The JPEG 2000 library: keeps the caller's memory table between its start
// and its shut-down. Decoding comes with the work that needs it.

#include "meetrix/engines/wavelix.h"

#include <mutex>

namespace {
std::mutex g_mutex;
const WavelixMemoryTable* g_memory = nullptr;
}  // namespace

extern "C" {

MEETRIX_ENGINE_ENTRY int32_t WavelixInitEx(const WavelixMemoryTable* memory) {
  std::lock_guard lock(g_mutex);
  if (g_memory || !memory) return 0;
  // Every slot is needed: the library never falls back to its own heap.
  if (!memory->alloc_handle || !memory->lock_handle || !memory->unlock_handle ||
      !memory->free_handle || !memory->alloc || !memory->free || !memory->copy || !memory->fill) {
    return 0;
  }
  g_memory = memory;
  return 1;
}

MEETRIX_ENGINE_ENTRY void WavelixShutDown() {
  std::lock_guard lock(g_mutex);
  g_memory = nullptr;
}

}  // extern "C"
