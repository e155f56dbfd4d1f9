#pragma once
// Static procedure tables: one per library interface, bound by name from the
// lookup function and bound again after the base library has unregistered an
// interface.

#include <atomic>
#include <cstring>
#include <mutex>

#include "meetrix/klu/name_list.h"
#include "meetrix/klu/procs.h"

namespace KLU_T_MT {

// Walks the pairs from the last to the first and binds each slot. False when
// a procedure is missing (or the client is not started); with throw-on-missing
// on, a missing procedure raises CKLUError (empty message, component "KLU").
bool KLULoadProcTable(const char* interface_name, KLUProcAddr* slots, uint32_t count,
                      const KLUNamePair* pairs);

// The base library's unregister count, read atomically; 0 before the start.
uint32_t KLUCurrentUnregisterCount();

template <typename Fn>
Fn KLUSlotAs(const KLUProcAddr* slots, size_t index) {
  Fn fn;
  std::memcpy(&fn, &slots[index], sizeof fn);
  return fn;
}

template <typename Procs, const KLUInterfaceNames& Names>
class TKLUStaticTable {
 public:
  static_assert(sizeof(Procs) == Names.count * sizeof(KLUProcAddr),
                "procedure table and name list differ in length");

  constexpr TKLUStaticTable() = default;
  constexpr explicit TKLUStaticTable(const Procs& initial) : m_procs(initial) {}

  // The table when it is usable, else null. A table whose stamp matches the
  // unregister count is used as it stands; otherwise it is loaded into a
  // temporary and published, under the table's lock, only when every slot
  // was bound. A failed load leaves the published slots and the stamp as they
  // were, so the next use tries again. May raise CKLUError (throw-on-missing).
  const Procs* Get() {
    const uint32_t count = KLUCurrentUnregisterCount();
    if (count != 0 && m_stamp.load(std::memory_order_acquire) == count) return &m_procs;
    std::lock_guard lock(m_mutex);
    if (count != 0 && m_stamp.load(std::memory_order_relaxed) == count) return &m_procs;
    Procs loaded = m_procs;
    if (!KLULoadProcTable(Names.interface_name, Slots(loaded), Names.count, Names.pairs)) {
      m_table.store(nullptr, std::memory_order_release);
      return nullptr;
    }
    Publish(loaded);
    m_stamp.store(count, std::memory_order_release);
    m_table.store(&m_procs, std::memory_order_release);
    return &m_procs;
  }

  // The table pointer that wrapper code reads: null after a failed load.
  const Procs* TablePointer() const { return m_table.load(std::memory_order_acquire); }

  // The slots as they stand, without a stamp test: for the base tables,
  // which the bootstrap loads and every wrapper then calls directly.
  const Procs& Procedures() const { return m_procs; }

  // Points slots at no-op stubs outside the started period. The stamp goes
  // back to "never loaded", so a later start loads the real procedures again.
  template <typename Fn>
  void InstallStub(Fn Procs::*slot, Fn stub) {
    std::lock_guard lock(m_mutex);
    m_procs.*slot = stub;
    m_stamp.store(0, std::memory_order_release);
  }

  uint32_t Stamp() const { return m_stamp.load(std::memory_order_acquire); }

 private:
  static KLUProcAddr* Slots(Procs& procs) { return reinterpret_cast<KLUProcAddr*>(&procs); }

  // Writes only the slots that changed: a thread calling through an
  // unchanged slot never sees it written.
  void Publish(const Procs& loaded) {
    auto* to = reinterpret_cast<unsigned char*>(&m_procs);
    auto* from = reinterpret_cast<const unsigned char*>(&loaded);
    for (uint32_t i = 0; i < Names.count; ++i) {
      const size_t at = i * sizeof(KLUProcAddr);
      if (std::memcmp(to + at, from + at, sizeof(KLUProcAddr)) != 0) {
        std::memcpy(to + at, from + at, sizeof(KLUProcAddr));
      }
    }
  }

  Procs m_procs{};
  std::atomic<uint32_t> m_stamp{0};
  std::atomic<const Procs*> m_table{nullptr};
  std::mutex m_mutex;
};

}  // namespace KLU_T_MT
