#include "meetrix/client/vtab.h"

#include <sched.h>

#include <cstring>
#include <new>
#include <vector>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/string.h"

namespace KLU_T_MT {

KLUSpinLock::KLUSpinLock(std::atomic<uint32_t>& word) : m_word(word) {
  if (m_word.exchange(1, std::memory_order_acquire) == 0) return;
  for (;;) {
    uint32_t pauses = 0;
    while (m_word.load(std::memory_order_relaxed) != 0) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if (++pauses > 32) sched_yield();
    }
    if (m_word.exchange(1, std::memory_order_acquire) == 0) return;
  }
}

KLUVTabGeneric::~KLUVTabGeneric() {
  KLUStrings().DeleteStringAtom(signature_atom);
  if (list) {
    if (prev)
      prev->next = next;
    else
      list->first = next;
    if (next) next->prev = prev;
    --list->count;
  }
}

void KLUVTabListGeneric::DeleteAll() {
  while (first) delete first;
}

const char* KLUContainerSignature(KLUContainer container) {
  if (!container) return nullptr;
  const char* signature = nullptr;
  std::memcpy(&signature,
              reinterpret_cast<const char*>(container) + KLUPrimaryInstanceOffset() + sizeof(void*),
              sizeof signature);
  return signature;
}

namespace {

[[noreturn]] void ThrowNoSignature() {
  ThrowKLUErrorNamed("couldn't get signature");
}

KLUVTabGeneric* FindEntry(KLUVTabListGeneric& list, const char* signature) {
  for (KLUVTabGeneric* entry = list.first; entry; entry = entry->next) {
    if (entry->key == signature) return entry;
  }
  return nullptr;
}

// Memory for an entry with n slots; the size is computed in 64 bits.
void* AllocEntry(uint32_t n) {
  const uint64_t size = sizeof(KLUVTabGeneric) + uint64_t{n} * sizeof(KLUProcAddr);
  if (size > UINT32_MAX) throw WEHException("Math overflow exception");
  return CKLUClientBase::Alloc(static_cast<size_t>(size));
}

// Frees a made-but-unused entry's memory and atom on every way out.
struct Pending {
  void* memory = nullptr;
  KLUStringAtom atom = nullptr;
  ~Pending() {
    if (atom) KLUStrings().DeleteStringAtom(atom);
    if (memory) CKLUClientBase::Free(memory);
  }
};

}  // namespace

KLUProcAddr* FindProcTable(KLUVTabListGeneric& list, KLUContainer container, KLUVTabFillProc fill) {
  const char* signature = KLUContainerSignature(container);
  if (!signature) ThrowNoSignature();
  const uint32_t count = KLUCurrentUnregisterCount();
  bool exists = false;
  {
    KLUSpinLock lock(list.spin);
    if (KLUVTabGeneric* entry = FindEntry(list, signature)) {
      if (entry->stamp == count) return entry->valid ? entry->Procedures() : nullptr;
      exists = true;
    }
  }

  // Filled outside the lock: the fill calls into the library, which may
  // block or call back into the client.
  Pending pending;
  if (!exists) pending.memory = AllocEntry(list.n);
  pending.atom = KLUStrings().NewStringAtom(signature);
  if (!pending.atom) ThrowBadAlloc();
  const char* key = KLUStrings().GetCString(pending.atom);
  if (key != signature) ThrowNoSignature();  // the class was replaced meanwhile
  std::vector<KLUProcAddr> procedures(list.n, nullptr);
  const bool valid = fill(container, 1, procedures.data()) != 0;

  KLUSpinLock lock(list.spin);
  KLUVTabGeneric* entry = FindEntry(list, signature);
  if (entry && entry->stamp == count) {
    // Another thread filled it meanwhile.
    return entry->valid ? entry->Procedures() : nullptr;
  }
  if (!entry) {
    // Entries go only at the stop; one that went meanwhile means the client
    // was stopped under this thread.
    if (!pending.memory) return nullptr;
    entry = ::new (pending.memory) KLUVTabGeneric;
    pending.memory = nullptr;
    std::memset(entry->Procedures(), 0, sizeof(KLUProcAddr) * list.n);
    entry->list = &list;
    entry->next = list.first;
    if (list.first) list.first->prev = entry;
    list.first = entry;
    ++list.count;
  }
  if (entry->signature_atom != pending.atom) {
    std::swap(entry->signature_atom, pending.atom);  // the old atom goes with `pending`
  }
  entry->key = key;
  entry->stamp = count;
  entry->valid = valid ? 1 : 0;
  // Only changed slots are written: a thread calling through a slot that
  // stays the same never sees it written.
  KLUProcAddr* slots = entry->Procedures();
  for (uint32_t i = 0; i < list.n; ++i) {
    if (slots[i] != procedures[i]) slots[i] = procedures[i];
  }
  return valid ? slots : nullptr;
}

KLUProcAddr* FindProcTableOrThrow(KLUVTabListGeneric& list, KLUContainer container,
                                  KLUVTabFillProc fill) {
  KLUProcAddr* procedures = FindProcTable(list, container, fill);
  if (!procedures) ThrowKLUErrorNamed("invalid container");
  return procedures;
}

bool KLULoadObjectVTab(const KLUNamePair* pairs, uint32_t count, KLUContainer container,
                       int32_t optional, KLUProcAddr* procedures) {
  for (uint32_t i = 0; i < count; ++i) {
    CKLUString procedure(pairs[i].procedure);
    CKLUString method(pairs[i].method);
    KLUProcAddr out = nullptr;
    if (KLUError error = KLUContainers().GetMethod(&out, container, method.Atom(), procedure.Atom(),
                                                   optional ? 0 : 1)) {
      ThrowKLUError(error);
    }
    procedures[i] = out;
    if (optional && !out) return false;
  }
  return true;
}

}  // namespace KLU_T_MT
