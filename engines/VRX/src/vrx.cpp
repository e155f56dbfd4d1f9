// The graphics library: binds what it needs of the base library and the
// colour engine, registers its container classes and its colour interfaces
// complete; the procedures no caller relies on answer "not implemented".

#include "meetrix/engines/vrx.h"

#include <cstring>
#include <mutex>

#include "graphics.h"
#include "image_ext.h"
#include "internal.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"
#include "meetrix/vrx/names.h"
#include "meetrix/zuo/names.h"

namespace vrx {

// The function-local static is built on first use and shared by every caller. Start resets it and
// fills its tables.
Bound& Base() {
  static Bound bound;
  return bound;
}

// Calls through the errors table, so it can be used only after Start has bound kError.
KLUError Error(const char* message) {
  return Base().errors.NewError(message, "VRX", 0, 0, nullptr);
}

// Takes the base library's ready-made error number 1 in place of building a new one with a
// message.
KLUError OutOfMemory() {
  return Base().errors.GetCoreError(1);
}

}  // namespace vrx

namespace {

// Serialises start and stop, and guards g_registrar.
std::mutex g_mutex;
// Non-null exactly while the library is started. A failed start leaves it null, so a later start
// can try again.
meetrix::engines::Registrar* g_registrar = nullptr;

// Treats the table as a flat array of procedure addresses: slot i receives the address looked up
// for pairs[i]. The members of Procs must therefore stand in the order of the name list.
template <typename Procs>
bool Bind(KLULookupProc lookup, const KLUInterfaceNames& names, Procs& procs) {
  static_assert(sizeof(Procs) % sizeof(KLUProcAddr) == 0);
  // A table and list of different lengths are refused before anything is written. The eight names
  // of kError, for example, need a table of exactly eight addresses.
  if (sizeof(Procs) != names.count * sizeof(KLUProcAddr)) return false;
  for (uint32_t i = 0; i < names.count; ++i) {
    KLUProcAddr p = lookup(names.interface_name, names.pairs[i].method, names.pairs[i].procedure);
    if (!p) return false;
    // The members have different function-pointer types, so the address is copied as bytes.
    std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof p, &p, sizeof p);
  }
  return true;
}

// Containers, strings and errors are required, while the colour engine is optional. On false, what
// was bound or registered so far stays in place for VRXStart to undo.
bool Start(meetrix::engines::Registrar& registrar, KLULookupProc lookup) {
  vrx::Bound& base = vrx::Base();
  // Clears addresses left from an earlier run, which may no longer be valid.
  base = vrx::Bound{};
  if (!registrar.Bind(lookup) || !Bind(lookup, klu_names::kContainer, base.containers) ||
      !Bind(lookup, klu_names::kString, base.strings) ||
      !Bind(lookup, klu_names::kError, base.errors)) {
    return false;
  }
  // The colour engine starts first; without it, profiles from its handles
  // are refused with an error.
  base.has_zuo = Bind(lookup, zuo_names::kInterface2, base.zuo);
  base.lookup = lookup;
  using vrx_names::kColorConvertInfo, vrx_names::kColorProfile, vrx_names::kColorSpace,
      vrx_names::kColorSpaceList, vrx_names::kNewColorConvertInfo, vrx_names::kNewColorProfile,
      vrx_names::kNewColorSpace, vrx_names::kNewColorSpaceList, vrx_names::kNewDictionary;
  // The chain stops at the first registration that fails.
  return vrx::RegisterColourClasses() && vrx::RegisterDictionaryClass() &&
         registrar.Register<kNewColorProfile>(vrx::NewColorProfileProcedures()) &&
         registrar.Register<kColorProfile>(vrx::ColorProfileProcedures()) &&
         registrar.Register<kNewColorSpace>(vrx::NewColorSpaceProcedures()) &&
         registrar.Register<kColorSpace>(vrx::ColorSpaceProcedures()) &&
         registrar.Register<kNewColorSpaceList>(vrx::NewColorSpaceListProcedures()) &&
         registrar.Register<kColorSpaceList>(vrx::ColorSpaceListProcedures()) &&
         registrar.Register<kNewColorConvertInfo>(vrx::NewColorConvertInfoProcedures()) &&
         registrar.Register<kColorConvertInfo>(vrx::ColorConvertInfoProcedures()) &&
         registrar.Register<kNewDictionary>(vrx::NewDictionaryProcedures()) &&
         vrx::RegisterImages(registrar, lookup) && vrx::RegisterImageExtras(registrar) &&
         vrx::RegisterPaints(registrar) && vrx::RegisterPorts(registrar) &&
         vrx::RegisterFlattening(registrar) && vrx::RegisterPipeline(registrar) &&
         vrx::RegisterUtilities(registrar) && vrx::RegisterPrinting(registrar) &&
         vrx::RegisterFunctions(registrar) && vrx::RegisterPaths(registrar) &&
         vrx::RegisterDisplayGraph(registrar);
}

// Runs after a failed start as well as at the stop, so it must cope with a start that ended early.
void ReleaseAll() {
  vrx::ReleaseUtilities();
  vrx::ReleasePorts();
  vrx::ReleasePaints();
  vrx::ReleaseColour();
}

}  // namespace

extern "C" {

MEETRIX_ENGINE_ENTRY int32_t VRXStart(KLULookupProc lookup, uint32_t /*flags*/,
                                      int32_t /*reserved1*/, int32_t /*reserved2*/) {
  std::lock_guard lock(g_mutex);
  if (g_registrar) return 0;  // already started
  auto* registrar = new meetrix::engines::Registrar;
  if (!Start(*registrar, lookup)) {
    // Withdraws the registrations that did succeed while the registrar still exists to do it.
    registrar->UnregisterAll();
    delete registrar;
    ReleaseAll();
    return 0;
  }
  g_registrar = registrar;
  return 1;
}

MEETRIX_ENGINE_ENTRY int32_t VRXStop() {
  std::lock_guard lock(g_mutex);
  if (!g_registrar) return 0;
  // The interfaces are withdrawn first, so new lookups cannot reach the state that ReleaseAll then
  // frees.
  g_registrar->UnregisterAll();
  delete g_registrar;
  g_registrar = nullptr;
  ReleaseAll();
  return 1;
}

}  // extern "C"
