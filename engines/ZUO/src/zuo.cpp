// The colour engine: registers "ZUOInterface2" complete while started. The
// procedures no caller relies on answer kZUONotImplemented, a status like any
// other of this interface, so a caller reading a 32-bit status never mistakes
// a stub for success.

#include "meetrix/engines/zuo.h"

#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/zuo/names.h"

namespace {

std::mutex g_mutex;
meetrix::engines::Registrar* g_registrar = nullptr;

int32_t NotImplemented() {
  return kZUONotImplemented;
}

std::array<KLUProcAddr, zuo_names::kInterface2.count> Slots() {
  static_assert(sizeof(ZUOInterface2Procs) == zuo_names::kInterface2.count * sizeof(KLUProcAddr));
  const ZUOInterface2Procs procs = zuo_engine::Procedures();
  std::array<KLUProcAddr, zuo_names::kInterface2.count> slots{};
  std::memcpy(slots.data(), &procs, sizeof procs);
  for (KLUProcAddr& slot : slots) {
    if (!slot) slot = reinterpret_cast<KLUProcAddr>(&NotImplemented);
  }
  return slots;
}

}  // namespace

extern "C" {

MEETRIX_ENGINE_ENTRY int32_t ZUOStart(KLULookupProc lookup, int32_t /*reserved*/) {
  std::lock_guard lock(g_mutex);
  if (g_registrar) return 0;  // already started
  auto* registrar = new meetrix::engines::Registrar;
  const auto slots = Slots();
  if (!registrar->Bind(lookup) || !registrar->RegisterSlots(zuo_names::kInterface2, slots.data())) {
    registrar->UnregisterAll();
    delete registrar;
    return 0;
  }
  g_registrar = registrar;
  return 1;
}

MEETRIX_ENGINE_ENTRY int32_t ZUOStop() {
  std::lock_guard lock(g_mutex);
  if (!g_registrar) return 0;
  g_registrar->UnregisterAll();
  delete g_registrar;
  g_registrar = nullptr;
  zuo_engine::ReleaseAll();
  return 1;
}

}  // extern "C"
