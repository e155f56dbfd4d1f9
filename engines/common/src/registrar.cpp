/*
 * Binds to the base library's registration and error procedures, registers interface tables slot
 * by slot, and takes them back at stop. A Registrar has to be bound before it can register, since
 * binding supplies the procedures the later steps call. The error maker is the one piece kept
 * outside the object, because the stubs in the tables are plain functions with no Registrar to
 * ask.
 */
#include "meetrix/engines/registrar.h"

#include <atomic>

#include "meetrix/klu/names.h"

namespace meetrix::engines {

namespace detail {
namespace {
// Shared by all Registrars in this library: the latest bind replaces it for every stub. Atomic, so
// a stub can load it while another thread binds.
std::atomic<decltype(KLUErrorProcs::NewError)> g_new_error{nullptr};
}

void SetErrorMaker(decltype(KLUErrorProcs::NewError) new_error) {
  g_new_error.store(new_error);
}

KLUError NotImplementedError(const char* procedure) {
  auto new_error = g_new_error.load();
  if (!new_error) return nullptr;  // cannot happen once started: Bind fails without it
  const std::string message = std::string("not implemented: ") + procedure;
  return new_error(message.c_str(), "KLU", 0, 0, nullptr);
}
}  // namespace detail

bool Registrar::Bind(KLULookupProc lookup) {
  if (!lookup) return false;
  auto reg = reinterpret_cast<KLURegisterProcAddressProc>(lookup(klu_names::kBootstrapInterface,
                                                                 klu_names::kRegisterProcAddress,
                                                                 klu_names::kRegisterProcAddress));
  auto unreg = reinterpret_cast<KLUUnregisterInterfaceProc>(
      lookup(klu_names::kBootstrapInterface, klu_names::kUnregisterInterface,
             klu_names::kUnregisterInterface));
  // Found by position: entry 0 must stay NewError and entry 3 Release, or the casts give the wrong
  // signature.
  const KLUNamePair& new_error_names = klu_names::kErrorPairs[0];
  auto new_error = reinterpret_cast<decltype(KLUErrorProcs::NewError)>(
      lookup(klu_names::kError.interface_name, new_error_names.method, new_error_names.procedure));
  const KLUNamePair& release_names = klu_names::kErrorPairs[3];
  auto release_error = reinterpret_cast<decltype(KLUErrorProcs::Release)>(
      lookup(klu_names::kError.interface_name, release_names.method, release_names.procedure));
  // Nothing is stored before this check, so a failed Bind leaves an earlier binding as it was.
  if (!reg || !unreg || !new_error || !release_error) return false;
  BindDirect(reg, unreg, new_error, release_error);
  return true;
}

void Registrar::BindDirect(KLURegisterProcAddressProc register_proc,
                           KLUUnregisterInterfaceProc unregister_proc,
                           decltype(KLUErrorProcs::NewError) new_error,
                           decltype(KLUErrorProcs::Release) release_error) {
  m_register = register_proc;
  m_release_error = release_error;
  m_unregister = unregister_proc;
  detail::SetErrorMaker(new_error);
}

bool Registrar::RegisterSlots(const KLUInterfaceNames& names, const KLUProcAddr* slots) {
  if (!m_register) return false;
  for (uint32_t i = 0; i < names.count; ++i) {
    KLUError error =
        m_register(names.interface_name, names.pairs[i].method, names.pairs[i].procedure, slots[i]);
    if (error) {
      m_release_error(error);
      // Undo works on the whole interface: if slot 2 fails, this one call takes back slots 0 and
      // 1.
      KLUError undo = m_unregister(names.interface_name);
      if (undo) m_release_error(undo);
      return false;
    }
  }
  // Recorded only after every slot succeeded, so UnregisterAll never repeats the undo above.
  m_registered.emplace_back(names.interface_name);
  return true;
}

void Registrar::UnregisterAll() {
  if (!m_unregister) return;
  for (auto it = m_registered.rbegin(); it != m_registered.rend(); ++it) {
    // Only an unknown name fails, and these were registered here.
    if (KLUError error = m_unregister(it->c_str())) m_release_error(error);
  }
  // Makes a second call do nothing; the bound procedures stay, so registering again works.
  m_registered.clear();
}

}  // namespace meetrix::engines
