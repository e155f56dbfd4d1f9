// The base utilities library: its directory interface is registered complete
// while the library runs; no caller relies on its procedures yet, so each
// answers "not implemented".

#include <mutex>

#include "meetrix/engines/entries.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"

namespace {
std::mutex g_mutex;
meetrix::engines::Registrar* g_registrar = nullptr;
}  // namespace

extern "C" {

MEETRIX_ENGINE_ENTRY int32_t KLUUtilsStart(KLULookupProc lookup) {
  std::lock_guard lock(g_mutex);
  if (g_registrar) return 0;  // already started
  auto* registrar = new meetrix::engines::Registrar;
  if (!registrar->Bind(lookup) || !registrar->Register<klu_names::kUtilsDir>(KLUUtilsDirProcs{})) {
    registrar->UnregisterAll();
    delete registrar;
    return 0;
  }
  g_registrar = registrar;
  return 1;
}

MEETRIX_ENGINE_ENTRY int32_t KLUUtilsStop() {
  std::lock_guard lock(g_mutex);
  if (!g_registrar) return 0;
  g_registrar->UnregisterAll();
  delete g_registrar;
  g_registrar = nullptr;
  return 1;
}

}  // extern "C"
