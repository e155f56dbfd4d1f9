#include "meetrix/client/qf.h"

#include "meetrix/client/errors.h"

namespace KLU_T_MT {

namespace {

// AddRef through the table; 0 when it cannot be reached or refuses.
int32_t AddRef(QFHandle handle) {
  const auto* table = QFTable<qf_names::kBase>();
  if (!table || !handle) return 0;
  return KLUSlotAs<QFBaseAddRefProc>(table->slots.data(), 0)(handle);
}

}  // namespace

CQFBase::CQFBase(QFHandle handle, bool referenced) : m_handle(handle) {
  if (!referenced && m_handle && AddRef(m_handle) == 0) m_handle = nullptr;
}

CQFBase::CQFBase(const CQFBase& other) : m_handle(other.m_handle) {
  if (m_handle && AddRef(m_handle) == 0) m_handle = nullptr;
}

CQFBase::~CQFBase() {
  if (!m_handle) return;
  if (const auto* table = QFTable<qf_names::kBase>()) {
    KLUSlotAs<QFBaseReleaseProc>(table->slots.data(), 1)(m_handle);
  }
}

bool CQFBase::IsValid() {
  return m_handle && AddRef(m_handle) != 0;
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
