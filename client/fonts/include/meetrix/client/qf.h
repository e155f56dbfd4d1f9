#pragma once
// The font library's client: its static procedure tables and the
// reference-counted holders of QF objects.

#include <array>
#include <utility>

#include "meetrix/client/static_table.h"
#include "meetrix/qf/names.h"
#include "meetrix/qf/procs.h"

namespace KLU_T_MT {

// A QF interface's table: its slots in order, typed where a caller uses them.
template <const KLUInterfaceNames& Names>
struct QFProcs {
  std::array<KLUProcAddr, Names.count> slots;
};

template <const KLUInterfaceNames& Names>
using TQFStaticTable = TKLUStaticTable<QFProcs<Names>, Names>;

// The table of one QF interface, loaded on first use and after an
// unregister; null when it cannot be bound.
template <const KLUInterfaceNames& Names>
const QFProcs<Names>* QFTable() {
  static TQFStaticTable<Names> table;
  return table.Get();
}

// Holds one reference of a QF object; Release when it goes.
class CQFBase {
 public:
  CQFBase() noexcept = default;
  // Adopts the handle: it already carries the caller's reference.
  CQFBase(QFHandle handle, bool referenced);
  CQFBase(const CQFBase& other);
  CQFBase(CQFBase&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
  CQFBase& operator=(CQFBase other) noexcept {
    std::swap(m_handle, other.m_handle);
    return *this;
  }
  ~CQFBase();

  QFHandle Get() const noexcept { return m_handle; }
  // Not null, and AddRef succeeded (the reference it adds stays with the
  // holder).
  bool IsValid();

 protected:
  QFHandle m_handle = nullptr;
};

class CQFFontSet : public CQFBase {
 public:
  using CQFBase::CQFBase;
  // A new font set of the given kind with the holder's reference: NewProc,
  // then AddRef; empty when NewProc gave none or AddRef failed. Raises the
  // library's error.
  static CQFFontSet New(int32_t kind);
};

class CQFFontDict : public CQFBase {
 public:
  using CQFBase::CQFBase;
};

}  // namespace KLU_T_MT
