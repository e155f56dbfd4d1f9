// The SWF back end: started and stopped in the transcoder's order. It registers
// no procedures yet; the interfaces come with the work that needs them.

#include "meetrix/engines/orvx_vrxfl.h"

#include <mutex>

namespace {
std::mutex g_mutex;
bool g_started = false;

int32_t StartOnce(bool usable) {
  std::lock_guard lock(g_mutex);
  if (g_started || !usable) return 0;
  g_started = true;
  return 1;
}
}  // namespace

extern "C" {

MEETRIX_ENGINE_ENTRY int32_t ORVXVRXFLStart(KLULookupProc lookup) {
  return StartOnce(lookup != nullptr);
}

MEETRIX_ENGINE_ENTRY int32_t ORVXVRXFLStop() {
  std::lock_guard lock(g_mutex);
  if (!g_started) return 0;
  g_started = false;
  return 1;
}

}  // extern "C"
