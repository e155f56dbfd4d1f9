#pragma once
// Start and stop of the client layer over the base library KLU.

#include <cstdint>

#include "meetrix/klu/procs.h"

namespace KLU_T_MT {

// The layout version the bootstrap checks before binding containers.
inline constexpr uint32_t kKLUClientLayoutVersion = 13;

// An object the base library's cache may ask to purge.
class KLUPurgeClient {
 public:
  virtual ~KLUPurgeClient();
  virtual void Purge() = 0;
  virtual void PurgeReset() = 0;

  // Joins or leaves the process-wide purge-client list; only while the
  // client is not started.
  void Register();
  void Unregister();
  KLUPurgeClient* Next() const { return m_next; }

 private:
  KLUPurgeClient* m_next = nullptr;
  KLUPurgeClient* m_prev = nullptr;
  bool m_listed = false;
};

// Binds the client: keeps the lookup function, binds the base library's own
// procedures and its base tables, initialises the terminate list and
// registers the purge callback. 1 when bound (also when it already was), 0 on
// failure; may raise CKLUError "Missing Interface". After a failure nothing
// stays kept, so a retry starts afresh.
int32_t KLUClientInit(KLULookupProc lookup);

// Terminates every lazily terminated singleton, releases the kept core
// errors and forgets the lookup function. The caller then installs the stubs
// and stops the base library.
void KLUClientTerminate();

// Points every release slot of the base tables at no-op stubs, so releases
// after the stop (or before the start) touch no library.
void KLUInstallReleaseStubs();

// Start the base library and bind the client; the lookup function, or null
// when either failed (the base library is stopped again then).
KLULookupProc KLUStartClient(KLUAllocCallback alloc, KLUFreeCallback free,
                             KLUReportCallback report);
KLULookupProc KLUStartClientA(KLUAllocCallback alloc, KLUFreeCallback free, void* reserved1,
                              void* reserved2, void* reserved3, void* reserved4,
                              KLUReportCallback report);
KLULookupProc KLUStartClientB(void* reserved1, void* reserved2, void* reserved3, void* reserved4,
                              KLUReportCallback report);
// KLUClientTerminate, the stubs, the base library's stop; the stop's result
// becomes the generation word.
void KLUStopClient();
// Forgets the cached per-object tables without freeing them.
void KLUClientReset();

// The release stubs.
void KLUErrorRefStub(KLUError error);
KLUError KLUErrorAddRefStub(KLUError error);
void KLUContainerReleaseStub(KLUContainer container);
void KLUDeleteStringAtomStub(KLUStringAtom atom);
void KLUFreeStub(void* block);
void KLUFreeStub(KLUSharedBuff buffer);

// Client state the other parts read.
bool KLUClientIsStarted();
KLULookupProc KLUClientLookup();
size_t KLUPrimaryInstanceOffset();
KLUReportErrorProc KLUClientReportError();
KLUUnregisterInterfaceProc KLUClientUnregisterInterface();
uint32_t KLUGenerationWord();
void KLUSetThrowOnMissing(bool on);
bool KLUThrowOnMissing();
// For tests of the layout check.
void KLUSetClientLayoutVersion(uint32_t version);

}  // namespace KLU_T_MT
