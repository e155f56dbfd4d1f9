/*
 * Wraps reference-counted font library handles in C++ objects and reaches the library through
 * tables of procedure addresses that QFTable looks up by interface. A typical call passes the
 * stored handle and pointers to local results through Invoke, which picks a slot, calls it and
 * turns a returned error into an exception. Results then go into owning objects, so their
 * references are released by destructors. Taking and dropping references works differently: a
 * missing table there leaves the handle empty or unreleased instead of throwing.
 */
#include "meetrix/client/qf.h"

#include "meetrix/client/errors.h"

namespace KLU_T_MT {

namespace {

// AddRef through the table; 0 when it cannot be reached or refuses.
int32_t AddRef(QFHandle handle) {
  const auto* table = QFTable<qf_names::kBase>();
  if (!table || !handle) return 0;
  // Slot 0 of the base interface adds a reference and slot 1, used by the destructor, drops one.
  // The procedure type has to match the slot, since the number alone says nothing about the
  // signature.
  return KLUSlotAs<QFBaseAddRefProc>(table->slots.data(), 0)(handle);
}

}  // namespace

// With referenced true the object takes over a reference the caller already holds, as the results
// of NewFont and FindFont do. With false it takes its own, and ends up empty if that is refused.
CQFBase::CQFBase(QFHandle handle, bool referenced) : m_handle(handle) {
  if (!referenced && m_handle && AddRef(m_handle) == 0) m_handle = nullptr;
}

// Both objects will release the handle, so the copy needs a reference of its own. If it gets none
// it becomes empty, because keeping the handle would release a reference it never took.
CQFBase::CQFBase(const CQFBase& other) : m_handle(other.m_handle) {
  if (m_handle && AddRef(m_handle) == 0) m_handle = nullptr;
}

CQFBase::~CQFBase() {
  if (!m_handle) return;
  // A destructor must not throw, so the table is tested here rather than fetched with
  // TableOrThrow.
  if (const auto* table = QFTable<qf_names::kBase>()) {
    KLUSlotAs<QFBaseReleaseProc>(table->slots.data(), 1)(m_handle);
  }
}

bool CQFBase::IsValid() {
  return m_handle && AddRef(m_handle) != 0;
}

TDelVTabList<QFTextProcs> g_QFTextList{KLUStaticOrder::kQFText};
TDelVTabList<QFTextListProcs> g_QFTextListList{KLUStaticOrder::kQFTextList};
TDelVTabList<QFTextWithCTMListProcs> g_QFTextWithCTMListList{KLUStaticOrder::kQFTextWithCTMList};
TDelVTabList<QFPSEmitterProcs> g_QFPSEmitterList{KLUStaticOrder::kQFPSEmitter};

namespace {

template <const KLUInterfaceNames& Names>
const KLUProcAddr* TableOrThrow() {
  const auto* table = QFTable<Names>();
  // ThrowMissingInterface must not return, as the next statement dereferences table.
  if (!table) ThrowMissingInterface();
  return table->slots.data();
}

// Calls slot `Slot` of the interface and raises a returned error.
template <const KLUInterfaceNames& Names, size_t Slot, typename Fn, typename... A>
void Invoke(A... args) {
  // Arguments travel by value, so results come back only through pointers such as &font. Fn has to
  // describe the chosen slot exactly.
  if (KLUError error = KLUSlotAs<Fn>(TableOrThrow<Names>(), Slot)(args...)) ThrowKLUError(error);
}

template <size_t Slot>
CKLUString NameOf(QFHandle font) {
  KLUStringAtom atom = nullptr;
  // An error leaves by exception here, before the atom is adopted. On success the string takes
  // over the reference the call handed out, without adding another.
  Invoke<qf_names::kFontDict, Slot, QFFontDictGetNameProc>(font, &atom);
  return CKLUString(atom, kKLUAdopt);
}

}  // namespace

CQFFontDict CQFFontDict::NewFont(const char* path, int32_t index) {
  QFHandle font = nullptr;
  // The slot number is a template argument, so the method name is resolved to an index at compile
  // time.
  Invoke<qf_names::kFontDict, QFSlot(qf_names::kFontDict, "NewFont"), QFFontDictNewFontProc>(
      &font, path, index);
  return CQFFontDict(font, true);
}

CKLUString CQFFontDict::GetFamilyName() const {
  return NameOf<QFSlot(qf_names::kFontDict, "GetFamilyName")>(m_handle);
}
CKLUString CQFFontDict::GetStyleName() const {
  return NameOf<QFSlot(qf_names::kFontDict, "GetStyleName")>(m_handle);
}
CKLUString CQFFontDict::GetFullName() const {
  return NameOf<QFSlot(qf_names::kFontDict, "GetFullName")>(m_handle);
}
CKLUString CQFFontDict::GetVersionString() const {
  return NameOf<QFSlot(qf_names::kFontDict, "GetVersionString")>(m_handle);
}
CKLUString CQFFontDict::GetVendorID() const {
  return NameOf<QFSlot(qf_names::kFontDict, "GetVendorID")>(m_handle);
}

CKLUString CQFFontDict::GetWinMenuName() const {
  return NameOf<QFSlot(qf_names::kFontDict, "GetWinMenuName")>(m_handle);
}
CKLUString CQFFontDict::GetPlatformMenuName() const {
  return NameOf<QFSlot(qf_names::kFontDict, "GetPlatformMenuName")>(m_handle);
}
CKLUString CQFFontDict::GetNthZKMVName(int32_t n) const {
  return qf_call::Name<qf_names::kFontDict, QFSlot(qf_names::kFontDict, "GetNthZKMVName")>(m_handle,
                                                                                           n);
}
CKLUString CQFFontDict::GetNthZKMVVersionString(int32_t n) const {
  return qf_call::Name<qf_names::kFontDict, QFSlot(qf_names::kFontDict, "GetNthZKMVVersionString")>(
      m_handle, n);
}
CKLUString CQFFontDict::GetNthInstalledMMInstanceName(int32_t n) const {
  return qf_call::Name<qf_names::kFontDict,
                       QFSlot(qf_names::kFontDict, "GetNthInstalledMMInstanceName")>(m_handle, n);
}
int32_t CQFFontDict::GetZKMVMajor() const {
  return qf_call::Int<qf_names::kFontDict, QFSlot(qf_names::kFontDict, "GetZKMVMajor")>(m_handle);
}
int32_t CQFFontDict::GetZKMVMinor() const {
  return qf_call::Int<qf_names::kFontDict, QFSlot(qf_names::kFontDict, "GetZKMVMinor")>(m_handle);
}
int32_t CQFFontDict::GetNumZKMVComponents() const {
  return qf_call::Int<qf_names::kFontDict, QFSlot(qf_names::kFontDict, "GetNumZKMVComponents")>(
      m_handle);
}
int32_t CQFFontDict::GetNthZKMVType(int32_t n) const {
  return qf_call::Int<qf_names::kFontDict, QFSlot(qf_names::kFontDict, "GetNthZKMVType")>(m_handle,
                                                                                          n);
}

CQFFontDict CQFFamily::GetNthFont(int32_t n) const {
  return qf_call::Ask<CQFFontDict, qf_names::kFamily, QFSlot(qf_names::kFamily, "GetNthFont")>(
      m_handle, n);
}

int32_t CQFFontSet::GetNumAvailableCMaps() const {
  return qf_call::Int<qf_names::kFontSet, QFSlot(qf_names::kFontSet, "GetNumAvailableCMaps")>(
      m_handle);
}
CKLUString CQFFontSet::GetNthAvailableCMap(int32_t n) const {
  return qf_call::Name<qf_names::kFontSet, QFSlot(qf_names::kFontSet, "GetNthAvailableCMap")>(
      m_handle, n);
}

// Finding nothing need not be an error: a null font comes back as an empty CQFFontDict, so callers
// test Get(). The string in found is replaced on success and left as it was when the call throws.
CQFFontDict CQFFontSet::FindFontSimple(const char* name, CKLUString& found) const {
  QFHandle font = nullptr;
  KLUStringAtom atom = nullptr;
  Invoke<qf_names::kFontSet, QFSlot(qf_names::kFontSet, "FindFontSimple"),
         QFFontSetFindFontSimpleProc>(m_handle, name, &font, &atom);
  found = CKLUString(atom, kKLUAdopt);
  return CQFFontDict(font, true);
}

CQFFontDict CQFFontSet::FindFont(const char* family, const char* style) const {
  QFHandle font = nullptr;
  Invoke<qf_names::kFontSet, QFSlot(qf_names::kFontSet, "FindFont"), QFFontSetFindFontProc>(
      m_handle, family, style, &font);
  return CQFFontDict(font, true);
}

CQFFontDict CQFFontSet::AddFont(const char* path) const {
  QFHandle font = nullptr;
  Invoke<qf_names::kFontSet, QFSlot(qf_names::kFontSet, "AddFont"), QFFontSetAddFontProc>(
      m_handle, path, &font);
  return CQFFontDict(font, true);
}

// False means the library reported that nothing was removed, while a failed call throws. The font
// is only lent for the call, so the caller's reference stays with the caller.
bool CQFFontSet::RemoveFont(const CQFFontDict& font) const {
  int32_t removed = 0;
  Invoke<qf_names::kFontSet, QFSlot(qf_names::kFontSet, "RemoveFont"), QFFontSetRemoveFontProc>(
      m_handle, font.Get(), &removed);
  return removed != 0;
}

bool CQFFontSet::MemberTest(const CQFFontDict& font) const {
  int32_t member = 0;
  Invoke<qf_names::kFontSet, QFSlot(qf_names::kFontSet, "MemberTest"), QFFontSetMemberTestProc>(
      m_handle, font.Get(), &member);
  return member != 0;
}

CQFFontSet CQFFontSet::New(int32_t kind) {
  const auto* table = QFTable<qf_names::kFontSet>();
  if (!table) ThrowMissingInterface();
  QFHandle handle = nullptr;
  if (KLUError error = KLUSlotAs<QFFontSetNewProc>(table->slots.data(), 0)(&handle, kind)) {
    ThrowKLUError(error);
  }
  return CQFFontSet(handle, false);
}

}  // namespace KLU_T_MT
