#pragma once
// Wrappers of the object store POS: typed, reference-counted values.

#include <cstdint>

#include "meetrix/client/container_holder.h"
#include "meetrix/client/static_table.h"
#include "meetrix/client/string.h"
#include "meetrix/client/vtab.h"
#include "meetrix/klu/names.h"

namespace KLU_T_MT {

extern KLUVTabListGeneric g_POSObjectList;
extern KLUVTabListGeneric g_POSValidatorList;

// The object store's tables that no wrapper here calls, bound for callers
// that use them directly.
using POSObjectStaticsTable = TKLUStaticTable<POSObjectStaticsProcs, klu_names::kPOSObjectStatics>;
using POSUnicodeStringTable = TKLUStaticTable<POSUnicodeStringProcs, klu_names::kPOSUnicodeString>;
using POSStreamerTable = TKLUStaticTable<POSStreamerProcs, klu_names::kPOSStreamer>;
using POSStructValidatorTable =
    TKLUStaticTable<POSStructValidatorProcs, klu_names::kPOSStructValidator>;
extern POSObjectStaticsTable g_POSObjectStaticsTable;
extern POSUnicodeStringTable g_POSUnicodeStringTable;
extern POSStreamerTable g_POSStreamerTable;
extern POSStructValidatorTable g_POSStructValidatorTable;

class CPOSObject {
 public:
  CPOSObject() noexcept = default;
  // Takes a reference and binds the POS object procedures ("invalid
  // container" when either fails).
  explicit CPOSObject(KLUContainer object);

  KLUContainer Container() const noexcept { return m_container.Get(); }
  bool IsEmpty() const noexcept { return !m_container.IsSet(); }
  CPOSObject Clone() const;
  bool IsEqual(const CPOSObject& other) const;

 protected:
  TKLUContainerHolder m_container;
  const KLUProcAddr* m_procs = nullptr;
};

class CPOSNumber : public CPOSObject {
 public:
  using CPOSObject::CPOSObject;
  static CPOSNumber New(double value);
  double Get() const;
};

class CPOSString : public CPOSObject {
 public:
  using CPOSObject::CPOSObject;
  static CPOSString New(const char* text);
  const char* Get() const;
};

class CPOSBinData : public CPOSObject {
 public:
  using CPOSObject::CPOSObject;
  const void* Data() const;
  uint32_t Size() const;
};

class CPOSRawPointer : public CPOSObject {
 public:
  using CPOSObject::CPOSObject;
  void* Get() const;
};

// A raw pointer that refers to an object of the base library.
class CPOSKLUObjRef : public CPOSRawPointer {
 public:
  using CPOSRawPointer::CPOSRawPointer;
};

class CPOSArray : public CPOSObject {
 public:
  using CPOSObject::CPOSObject;
  // A new empty array; "invalid container" when the table cannot be loaded.
  static CPOSArray New();
  uint32_t Count() const;
  CPOSObject GetAt(uint32_t index) const;
  void Append(const CPOSObject& value) const;
};

class CPOSDict : public CPOSObject {
 public:
  using CPOSObject::CPOSObject;
  static CPOSDict New();

  bool Has(const CKLUString& key) const;
  bool Has(const char* key) const;
  // Raises POSException "CPOSDict::Get failed" for a missing key, or yields an
  // empty object with `no_throw`.
  CPOSObject Get(const CKLUString& key, bool no_throw = false) const;
  CPOSObject Get(const char* key, bool no_throw = false) const;
  template <typename X>
  X GetAs(const char* key, bool no_throw = false) const;
  // A path of keys and array indices separated by "/"; raises POSException
  // "CPOSArray::GetAt subscript failed" when it leads nowhere.
  CPOSObject DeepGet(const CKLUString& path, bool no_throw = false) const;
  CPOSObject DeepGet(const char* path, bool no_throw = false) const;
  bool HasDeep(const char* path) const;
  KLUError Put(const CKLUString& key, const CPOSObject& value) const;
  KLUError Put(const char* key, const CPOSObject& value) const;
  KLUError Remove(const CKLUString& key) const;
  KLUError Remove(const char* key) const;
  uint32_t Count() const;
};

class CPOSDictIterator {
 public:
  explicit CPOSDictIterator(const CPOSDict& dict);
  void Begin() const;
  void Next() const;
  bool IsDone() const;
  const char* CurKey() const;

 private:
  TKLUContainerHolder m_container;
};

class CPOSValidatorClient {
 public:
  explicit CPOSValidatorClient(KLUContainer validator);
  bool Validate(const CPOSObject& object) const;

 private:
  TKLUContainerHolder m_container;
  const KLUProcAddr* m_procs;
};

// Downcasts: a copy of the object when it has type X. Otherwise POSException
// "downcast from CPOSObject to X failed", or an empty object with `no_throw`.
template <typename X>
X POSDowncast(const CPOSObject& object, bool no_throw = false);

template <typename X>
X CPOSDict::GetAs(const char* key, bool no_throw) const {
  return POSDowncast<X>(Get(key, no_throw), no_throw);
}

}  // namespace KLU_T_MT
