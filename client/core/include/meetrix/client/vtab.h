#pragma once
// Per-object procedure tables: for method sets whose procedures depend on
// the object's class, one cached table per class signature.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "meetrix/client/client_base.h"
#include "meetrix/client/lazy_terminate.h"
#include "meetrix/klu/name_list.h"
#include "meetrix/klu/procs.h"

namespace KLU_T_MT {

// A lock without a kernel object: polls, and yields the processor only after
// 32 polls.
class KLUSpinLock {
 public:
  explicit KLUSpinLock(std::atomic<uint32_t>& word);
  ~KLUSpinLock() { m_word.store(0, std::memory_order_release); }
  KLUSpinLock(const KLUSpinLock&) = delete;
  KLUSpinLock& operator=(const KLUSpinLock&) = delete;

 private:
  std::atomic<uint32_t>& m_word;
};

using KLUVTabFillProc = int32_t (*)(KLUContainer container, int32_t optional,
                                    KLUProcAddr* procedures);

struct KLUVTabListGeneric;

// One cached table, allocated through the base library's memory. The N
// procedure slots follow the object.
class KLUVTabGeneric : public CKLUClientBasePMT {
 public:
  virtual ~KLUVTabGeneric();
  KLUProcAddr* Procedures() { return reinterpret_cast<KLUProcAddr*>(this + 1); }

  KLUVTabGeneric* next = nullptr;
  KLUVTabGeneric* prev = nullptr;
  KLUVTabListGeneric* list = nullptr;
  KLUStringAtom signature_atom = nullptr;
  const char* key = nullptr;
  uint32_t stamp = 0;
  uint8_t valid = 0;
};

// The entries of one method set, newest first. Entries are never removed
// while the client runs, so a procedure array handed out stays valid until
// the stop.
struct KLUVTabListGeneric {
  constexpr explicit KLUVTabListGeneric(uint32_t procedures_per_entry) : n(procedures_per_entry) {}

  // Deletes every entry (at the stop, while the base library still runs).
  void DeleteAll();
  // Forgets the entries without freeing them.
  void Forget() { first = nullptr; }

  KLUVTabGeneric* first = nullptr;
  uint32_t count = 0;
  std::atomic<uint32_t> spin{0};
  uint32_t n;
};

// The procedure array of the container's class for this list, filled on
// first use and refilled after the unregister count changed; null when the
// class lacks a method of the set. Raises "couldn't get signature" for a
// null container or one without signature. The list's lock is never held
// across a call into the library.
KLUProcAddr* FindProcTable(KLUVTabListGeneric& list, KLUContainer container, KLUVTabFillProc fill);
// The same, raising CKLUError "invalid container" instead of yielding null.
KLUProcAddr* FindProcTableOrThrow(KLUVTabListGeneric& list, KLUContainer container,
                                  KLUVTabFillProc fill);
// Binds the N methods of the pairs through GetMethod; true when all were
// bound. An error from the library is raised.
bool KLULoadObjectVTab(const KLUNamePair* pairs, uint32_t count, KLUContainer container,
                       int32_t optional, KLUProcAddr* procedures);

// The signature text of a container's class, or null.
const char* KLUContainerSignature(KLUContainer container);

template <const KLUMethodSetNames& Names>
int32_t KLUFillVTab(KLUContainer container, int32_t optional, KLUProcAddr* procedures) {
  return KLULoadObjectVTab(Names.pairs, Names.count, container, optional, procedures) ? 1 : 0;
}

// A list with its own terminate-list element.
class DelVTabListGeneric : public LazyTerminate, public KLUVTabListGeneric {
 public:
  explicit DelVTabListGeneric(uint32_t procedures_per_entry,
                              KLUStaticOrder order = KLUStaticOrder::kUnranked)
      : LazyTerminate(order), KLUVTabListGeneric(procedures_per_entry) {}
  void Terminate() override { DeleteAll(); }
  void Reset() override { Forget(); }
};

// Which name list binds a procedure-table type; specialised per set.
template <typename ProcTable>
struct KLUVTabNames;

template <typename ProcTable>
class TDelVTabList : public DelVTabListGeneric {
 public:
  static constexpr const KLUMethodSetNames& kNames = KLUVTabNames<ProcTable>::kNames;
  static_assert(sizeof(ProcTable) == sizeof(KLUProcAddr) * kNames.count);

  explicit TDelVTabList(KLUStaticOrder order = KLUStaticOrder::kUnranked)
      : DelVTabListGeneric(kNames.count, order) {}
  const KLUProcAddr* Find(KLUContainer container) {
    return FindProcTableOrThrow(*this, container, &KLUFillVTab<kNames>);
  }
};

// The cleaning singleton of a plain list.
class KLUVTabListTerminate : public LazyTerminate {
 public:
  KLUVTabListTerminate(KLUVTabListGeneric& list, bool reset_forgets,
                       KLUStaticOrder order = KLUStaticOrder::kUnranked)
      : LazyTerminate(order), m_list(list), m_reset_forgets(reset_forgets) {}
  void Terminate() override { m_list.DeleteAll(); }
  void Reset() override {
    if (m_reset_forgets) m_list.Forget();
  }

 private:
  KLUVTabListGeneric& m_list;
  bool m_reset_forgets;
};

// Scoped lock of an operating-system critical section (recursive).
using KLUCriticalSection = std::recursive_mutex;
class KLUCriticalSectionLock {
 public:
  explicit KLUCriticalSectionLock(KLUCriticalSection* section) : m_section(section) {
    m_section->lock();
  }
  ~KLUCriticalSectionLock() { m_section->unlock(); }
  KLUCriticalSectionLock(const KLUCriticalSectionLock&) = delete;
  KLUCriticalSectionLock& operator=(const KLUCriticalSectionLock&) = delete;

 private:
  KLUCriticalSection* m_section;
};

}  // namespace KLU_T_MT
