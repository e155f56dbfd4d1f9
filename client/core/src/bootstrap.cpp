/*
 * Binds the client to a started base library and undoes the binding at the stop. KLUStartClientA
 * starts the library and hands its lookup procedure to KLUClientInit, which resolves the bootstrap
 * procedures, loads four base tables, makes the kept core errors and then initialises the
 * terminate list. g_lookup doubles as the started flag, and KLULoadProcTable binds method tables
 * through it. The stop runs in the order purge clients, terminate list, binding, release stubs,
 * library.
 */
#include "meetrix/client/bootstrap.h"

#include <atomic>
#include <cstring>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/lazy_terminate.h"
#include "meetrix/engines/entries.h"

namespace KLU_T_MT {
namespace {

// Written only by the bootstrap and the stop, on the main thread; read from
// every thread, hence atomic.
std::atomic<KLULookupProc> g_lookup{nullptr};
// Points at the library's live counter, not a copy; while it is null, KLUCurrentUnregisterCount
// answers 0.
std::atomic<uint32_t*> g_unregister_count{nullptr};
// Decides what KLULoadProcTable does about a missing procedure: off, it returns false; on, it
// raises. The bootstrap switches it on once the base tables are bound.
std::atomic<bool> g_throw_on_missing{false};
std::atomic<KLUReportErrorProc> g_report_error{nullptr};
KLURegisterProcAddressProc g_register_proc_address = nullptr;
std::atomic<KLUUnregisterInterfaceProc> g_unregister_interface{nullptr};
KLUIsMultiThreadedProc g_is_multi_threaded = nullptr;
uint32_t g_layout_version = kKLUClientLayoutVersion;
size_t g_primary_offset = 0;
bool g_purge_registered = false;
// KLUStart receives this value plus one; KLUStop's answer replaces it.
uint32_t g_generation = 0;

// An intrusive list, newest first: the links live in the clients, and the list owns none of them.
struct PurgeList {
  KLUPurgeClient* first = nullptr;
  uint32_t count = 0;
};
PurgeList g_purge_clients;

template <typename Fn>
Fn LookupBootstrap(KLULookupProc lookup, const char* name) {
  return reinterpret_cast<Fn>(lookup(klu_names::kBootstrapInterface, name, name));
}

void KLUPurgeClients() {
  // The next link is read after Purge returns, so a client must not destroy itself inside its own
  // Purge.
  for (KLUPurgeClient* client = g_purge_clients.first; client; client = client->Next()) {
    client->Purge();
  }
}

// Forgets everything a failed or finished bootstrap kept.
void ForgetBinding() {
  // The kept errors go first, while their release still reaches a running library; callers stop it
  // only afterwards.
  KLUCoreErrors[0] = CKLUError();
  KLUCoreErrors[1] = CKLUError();
  g_lookup.store(nullptr);
  g_unregister_count.store(nullptr);
  g_report_error.store(nullptr);
  g_register_proc_address = nullptr;
  g_unregister_interface.store(nullptr);
  g_is_multi_threaded = nullptr;
  g_throw_on_missing.store(false);
}

int32_t Bootstrap(KLULookupProc lookup) {
  // Stored before the tables are touched, because KLULoadProcTable reads it and fails on null. A
  // later failure leaves it set here; KLUClientInit clears it.
  g_lookup.store(lookup);
  auto report = LookupBootstrap<KLUReportErrorProc>(lookup, klu_names::kReportError);
  g_register_proc_address =
      LookupBootstrap<KLURegisterProcAddressProc>(lookup, klu_names::kRegisterProcAddress);
  auto unregister =
      LookupBootstrap<KLUUnregisterInterfaceProc>(lookup, klu_names::kUnregisterInterface);
  auto count_addr =
      LookupBootstrap<KLUGetUnregisterCountAddrProc>(lookup, klu_names::kGetUnregisterCountAddr);
  g_is_multi_threaded =
      LookupBootstrap<KLUIsMultiThreadedProc>(lookup, klu_names::kIsMultiThreaded);
  g_report_error.store(report);
  g_unregister_interface.store(unregister);
  if (!g_register_proc_address || !report || !unregister || !count_addr || !g_is_multi_threaded) {
    return 0;
  }
  uint32_t* count = count_addr();
  if (!count) return 0;
  g_unregister_count.store(count);
  g_throw_on_missing.store(false);

  if (g_layout_version != kKLUClientLayoutVersion) return 0;
  const KLUContainerProcs* containers = g_KLUContainerTable.Get();
  if (!containers) return 0;
  g_primary_offset = containers->GetOffsetToPrimaryInstance();

  const KLUErrorProcs* errors = g_KLUErrorTable.Get();
  if (!errors) return 0;
  // These constructors call GetCoreError through the error table, so they have to follow its
  // loading. CoreErrorFallback hands the two out when no better error can be made.
  KLUCoreErrors[0] = CKLUError(KLUCoreErrorIndex::kUnknown);
  KLUCoreErrors[1] = CKLUError(KLUCoreErrorIndex::kOutOfMemory);
  if (!KLUCoreErrors[0].Handle()) return 0;

  if (!g_KLUStringTable.Get()) return 0;
  // Unlike the checks above, this one raises instead of returning 0; the error table it needs is
  // bound by now. KLUClientInit unbinds and rethrows.
  if (!g_KLUMemoryTable.Get()) ThrowMissingInterface();
  g_throw_on_missing.store(true);

  if (!LazyTerminate::InitializeAll()) return 0;

  // One callback serves the whole list, so the library is told once, however many clients are
  // listed.
  if (g_purge_clients.count != 0) KLUCachesOrThrow().AddClientPurge(&KLUPurgeClients, 1);
  g_purge_registered = true;
  return 1;
}

}  // namespace

KLUPurgeClient::~KLUPurgeClient() {
  Unregister();
}

void KLUPurgeClient::Register() {
  // Listing is idempotent. Without this test, a second call on the head would set its next link to
  // itself and the purge walk would never end.
  if (m_listed) return;
  m_next = g_purge_clients.first;
  if (m_next) m_next->m_prev = this;
  m_prev = nullptr;
  g_purge_clients.first = this;
  ++g_purge_clients.count;
  m_listed = true;
}

void KLUPurgeClient::Unregister() {
  if (!m_listed) return;
  // No predecessor means this client is the head, so the list's first pointer moves instead of a
  // neighbour's link.
  if (m_prev)
    m_prev->m_next = m_next;
  else
    g_purge_clients.first = m_next;
  if (m_next) m_next->m_prev = m_prev;
  --g_purge_clients.count;
  m_listed = false;
}

int32_t KLUClientInit(KLULookupProc lookup) {
  // An existing binding answers 1 and stays as it is; the lookup passed in is then not looked at.
  if (g_lookup.load()) return 1;
  if (!lookup) return 0;
  int32_t result = 0;
  try {
    result = Bootstrap(lookup);
  } catch (...) {
    ForgetBinding();
    throw;
  }
  if (!result) ForgetBinding();
  return result;
}

void KLUClientTerminate() {
  if (!g_lookup.load()) return;
  g_purge_registered = false;
  // The callback is withdrawn and the clients purged while the tables are still bound; the binding
  // goes last because the terminate list may still need it.
  if (g_purge_clients.count != 0) KLUCachesOrThrow().RemoveClientPurge(&KLUPurgeClients, 1);
  KLUPurgeClients();
  LazyTerminate::TerminateAll();
  ForgetBinding();
}

void KLUErrorRefStub(KLUError) {}
// Returns its argument because KLUErrorFromException passes on AddRef's result as the handle; a
// null answer would lose the error.
KLUError KLUErrorAddRefStub(KLUError error) {
  return error;
}
void KLUContainerReleaseStub(KLUContainer) {}
void KLUDeleteStringAtomStub(KLUStringAtom) {}
void KLUFreeStub(void*) {}
void KLUFreeStub(KLUSharedBuff) {}

// Lets client objects outlive the library: their destructors call through these slots, which after
// the stop must no longer lead into it.
void KLUInstallReleaseStubs() {
  g_KLUErrorTable.InstallStub(&KLUErrorProcs::AddRef, &KLUErrorAddRefStub);
  g_KLUErrorTable.InstallStub(&KLUErrorProcs::Release, &KLUErrorRefStub);
  g_KLUContainerTable.InstallStub(&KLUContainerProcs::Release, &KLUContainerReleaseStub);
  g_KLUStringTable.InstallStub(&KLUStringProcs::DeleteStringAtom, &KLUDeleteStringAtomStub);
  // The explicit template argument picks the KLUFreeStub overload for shared buffers; the memory
  // table takes the void* one.
  g_KLUSharedBuffTable.InstallStub<void (*)(KLUSharedBuff)>(&KLUSharedBuffProcs::Release,
                                                            &KLUFreeStub);
  g_KLUMemoryTable.InstallStub<void (*)(void*)>(&KLUMemoryProcs::Free, &KLUFreeStub);
}

KLULookupProc KLUStartClientA(KLUAllocCallback alloc, KLUFreeCallback free, void* reserved1,
                              void* reserved2, void* reserved3, void* reserved4,
                              KLUReportCallback report) {
  const uint32_t generation = g_generation + 1;
  KLULookupProc lookup =
      KLUStart(alloc, free, reserved1, reserved2, reserved3, reserved4, report, generation);
  if (!lookup) return nullptr;
  // Kept only after a successful start. From 4, KLUStart is offered 5; if it returns null the
  // value stays 4 and the next try offers 5 again.
  g_generation = generation;
  bool bound = false;
  try {
    bound = KLUClientInit(lookup) != 0;
  } catch (...) {
    // The exception in flight may own an error handle. With the stubs in place, its destructor
    // does not call into the stopped library.
    KLUInstallReleaseStubs();
    g_generation = KLUStop();
    throw;
  }
  if (!bound) {
    KLUInstallReleaseStubs();
    g_generation = KLUStop();
    return nullptr;
  }
  return lookup;
}

KLULookupProc KLUStartClient(KLUAllocCallback alloc, KLUFreeCallback free,
                             KLUReportCallback report) {
  return KLUStartClientA(alloc, free, nullptr, nullptr, nullptr, nullptr, report);
}

KLULookupProc KLUStartClientB(void* reserved1, void* reserved2, void* reserved3, void* reserved4,
                              KLUReportCallback report) {
  return KLUStartClientA(nullptr, nullptr, reserved1, reserved2, reserved3, reserved4, report);
}

void KLUStopClient() {
  KLUClientTerminate();
  KLUInstallReleaseStubs();
  g_generation = KLUStop();
}

// Does not unbind or stop: g_lookup and the generation stay, so KLUClientIsStarted keeps its
// answer.
void KLUClientReset() {
  for (KLUPurgeClient* client = g_purge_clients.first; client; client = client->Next()) {
    client->PurgeReset();
  }
  LazyTerminate::ResetAll();
  KLUInstallReleaseStubs();
}

bool KLUClientIsStarted() {
  return g_lookup.load() != nullptr;
}
KLULookupProc KLUClientLookup() {
  return g_lookup.load(std::memory_order_acquire);
}
size_t KLUPrimaryInstanceOffset() {
  return g_primary_offset;
}
KLUReportErrorProc KLUClientReportError() {
  return g_report_error.load();
}
KLUUnregisterInterfaceProc KLUClientUnregisterInterface() {
  return g_unregister_interface.load();
}
uint32_t KLUGenerationWord() {
  return g_generation;
}
void KLUSetThrowOnMissing(bool on) {
  g_throw_on_missing.store(on);
}
bool KLUThrowOnMissing() {
  return g_throw_on_missing.load();
}
void KLUSetClientLayoutVersion(uint32_t version) {
  g_layout_version = version;
}

uint32_t KLUCurrentUnregisterCount() {
  uint32_t* count = g_unregister_count.load(std::memory_order_acquire);
  return count ? std::atomic_ref<uint32_t>(*count).load(std::memory_order_acquire) : 0;
}

bool KLULoadProcTable(const char* interface_name, KLUProcAddr* slots, uint32_t count,
                      const KLUNamePair* pairs) {
  // Runs from the last slot down, so slot 0 is written only once the others are bound. With four
  // slots and no procedure for slot 2, slot 3 is bound, slot 2 becomes null, and slots 1 and 0
  // keep their old contents. A count of 0 returns true.
  for (uint32_t i = count; i-- > 0;) {
    KLULookupProc lookup = g_lookup.load(std::memory_order_acquire);
    if (!lookup) {
      std::memset(&slots[i], 0, sizeof(KLUProcAddr));
      return false;
    }
    KLUProcAddr p = lookup(interface_name, pairs[i].method, pairs[i].procedure);
    if (!p && g_throw_on_missing.load()) throw CKLUError("", "KLU");
    std::memcpy(&slots[i], &p, sizeof p);
    if (!p) return false;
  }
  return true;
}

}  // namespace KLU_T_MT
