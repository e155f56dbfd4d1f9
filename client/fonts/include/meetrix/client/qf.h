#pragma once
// The font library's client: its static procedure tables and the
// reference-counted holders of QF objects.

#include <array>
#include <string_view>
#include <utility>

#include "meetrix/client/container_holder.h"
#include "meetrix/client/static_table.h"
#include "meetrix/client/string.h"
#include "meetrix/client/vtab.h"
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

// The slot of a method in an interface's name list, found at compile time.
consteval size_t QFSlot(const KLUInterfaceNames& names, std::string_view method) {
  for (size_t i = 0; i < names.count; ++i) {
    if (std::string_view(names.pairs[i].method) == method) return i;
  }
  throw "no such method";
}

class CQFFontDict : public CQFBase {
 public:
  using CQFBase::CQFBase;
  // The font in a file (a face of a collection by index), with the holder's
  // reference. Raises the library's error.
  static CQFFontDict NewFont(const char* path, int32_t index);

  CKLUString GetFamilyName() const;
  CKLUString GetStyleName() const;
  CKLUString GetFullName() const;
  CKLUString GetVersionString() const;
  CKLUString GetVendorID() const;
};

class CQFFontSet : public CQFBase {
 public:
  using CQFBase::CQFBase;
  // A new font set of the given kind with the holder's reference: NewProc,
  // then AddRef; empty when NewProc gave none or AddRef failed. Raises the
  // library's error.
  static CQFFontSet New(int32_t kind);

  // The font of that PostScript name, empty when the set has none; `found`
  // takes the name the font gives itself.
  CQFFontDict FindFontSimple(const char* name, CKLUString& found) const;
  // The first font of the family with the style; empty when none.
  CQFFontDict FindFont(const char* family, const char* style) const;
  CQFFontDict AddFont(const char* path) const;
  // False when the font was not one of the set's own.
  bool RemoveFont(const CQFFontDict& font) const;
  bool MemberTest(const CQFFontDict& font) const;
};

// The per-object method sets: one cached table per class signature.
template <const KLUMethodSetNames& Names>
struct QFObjectProcs {
  KLUProcAddr slots[Names.count];
};
using QFTextProcs = QFObjectProcs<qf_names::kObjText>;
using QFTextListProcs = QFObjectProcs<qf_names::kObjTextList>;
using QFTextWithCTMListProcs = QFObjectProcs<qf_names::kObjTextWithCTMList>;
using QFPSEmitterProcs = QFObjectProcs<qf_names::kObjPSEmitter>;

template <>
struct KLUVTabNames<QFTextProcs> {
  static constexpr const KLUMethodSetNames& kNames = qf_names::kObjText;
};
template <>
struct KLUVTabNames<QFTextListProcs> {
  static constexpr const KLUMethodSetNames& kNames = qf_names::kObjTextList;
};
template <>
struct KLUVTabNames<QFTextWithCTMListProcs> {
  static constexpr const KLUMethodSetNames& kNames = qf_names::kObjTextWithCTMList;
};
template <>
struct KLUVTabNames<QFPSEmitterProcs> {
  static constexpr const KLUMethodSetNames& kNames = qf_names::kObjPSEmitter;
};

// Made at static initialisation and joined to the terminate list.
extern TDelVTabList<QFTextProcs> g_QFTextList;
extern TDelVTabList<QFTextListProcs> g_QFTextListList;
extern TDelVTabList<QFTextWithCTMListProcs> g_QFTextWithCTMListList;
extern TDelVTabList<QFPSEmitterProcs> g_QFPSEmitterList;

// A per-object QF wrapper: the object's container and its class's table.
template <typename Procs, TDelVTabList<Procs>& List>
class TQFObject {
 public:
  TQFObject() = default;
  // Adds a reference, then finds the class's table; raises "invalid
  // container" when either fails.
  explicit TQFObject(KLUContainer container)
      : m_container(container), m_procs(List.Find(m_container.Get())) {}

  KLUContainer Container() const noexcept { return m_container.Get(); }
  const KLUProcAddr* Procedures() const noexcept { return m_procs; }

 protected:
  TKLUContainerHolder m_container;
  const KLUProcAddr* m_procs = nullptr;
};

using CQFText = TQFObject<QFTextProcs, g_QFTextList>;
using CQFTextList = TQFObject<QFTextListProcs, g_QFTextListList>;
using CQFTextWithCTMList = TQFObject<QFTextWithCTMListProcs, g_QFTextWithCTMListList>;
using CQFPSEmitter = TQFObject<QFPSEmitterProcs, g_QFPSEmitterList>;

}  // namespace KLU_T_MT
