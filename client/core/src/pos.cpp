// Object-store wrappers.

#include "meetrix/client/pos.h"

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"
#include "meetrix/klu/names.h"

namespace KLU_T_MT {

namespace {

using POSNumberTable = TKLUStaticTable<POSNumberProcs, klu_names::kPOSNumber>;
using POSStringTable = TKLUStaticTable<POSStringProcs, klu_names::kPOSString>;
using POSBinDataTable = TKLUStaticTable<POSBinDataProcs, klu_names::kPOSBinData>;
using POSRawPointerTable = TKLUStaticTable<POSRawPointerProcs, klu_names::kPOSRawPointer>;
using POSArrayTable = TKLUStaticTable<POSArrayProcs, klu_names::kPOSArray>;
using POSDictTable = TKLUStaticTable<POSDictProcs, klu_names::kPOSDict>;
using POSDictIteratorTable = TKLUStaticTable<POSDictIteratorProcs, klu_names::kPOSDictIterator>;

// constinit sets these tables up at compile time, so code running during the static initialisation
// of another source file can already call Get() on them. Get() may return null: creation and type
// tests below then carry on with null or 0, while calls on an existing container throw.
constinit POSNumberTable g_POSNumberTable;
constinit POSStringTable g_POSStringTable;
constinit POSBinDataTable g_POSBinDataTable;
constinit POSRawPointerTable g_POSRawPointerTable;
constinit POSArrayTable g_POSArrayTable;
constinit POSDictTable g_POSDictTable;
constinit POSDictIteratorTable g_POSDictIteratorTable;

}  // namespace

// Defined outside the unnamed namespace, so these four have external linkage and can be used from
// other source files.
constinit POSObjectStaticsTable g_POSObjectStaticsTable;
constinit POSUnicodeStringTable g_POSUnicodeStringTable;
constinit POSStreamerTable g_POSStreamerTable;
constinit POSStructValidatorTable g_POSStructValidatorTable;

namespace {

// Finds the procedure table for this particular container through g_POSObjectList, passing
// KLUFillVTab as the function that fills a table. Failure is an exception, so a CPOSObject built
// from a container never exists without having passed this lookup.
const KLUProcAddr* ObjectProcs(KLUContainer object) {
  return FindProcTableOrThrow(g_POSObjectList, object, &KLUFillVTab<klu_names::kPOSObject>);
}

// Zero means success. Any other code leaves as an exception, so the lines after a Raise can rely
// on the out-parameters of the call.
void Raise(KLUError error) {
  if (error) ThrowKLUError(error);
}

// Meant for calls on an existing container, where no fallback result would be meaningful. It
// returns a reference to the table itself, not a copy.
template <typename Table>
const auto& TableOrThrow(Table& table) {
  const auto* procs = table.Get();
  if (!procs) ThrowKLUErrorNamed("invalid container");
  return *procs;
}

// Type test and failure message of each downcast target.
template <typename X>
struct Downcast;
// The primary template has no definition, so a downcast to a type without a specialisation fails
// to compile. A new target needs Is and kMessage here, plus an instantiation line below.
template <>
struct Downcast<CPOSNumber> {
  static int32_t Is(KLUContainer c) {
    const POSNumberProcs* t = g_POSNumberTable.Get();
    return t ? t->IsPOSNumber(c) : 0;
  }
  static constexpr const char* kMessage = "downcast from CPOSObject to CPOSNumber failed";
};
template <>
struct Downcast<CPOSString> {
  static int32_t Is(KLUContainer c) {
    const POSStringProcs* t = g_POSStringTable.Get();
    // A missing table counts as "not this type", so the downcast takes its normal failure path
    // instead of calling through a null pointer.
    return t ? t->IsPOSString(c) : 0;
  }
  static constexpr const char* kMessage = "downcast from CPOSObject to CPOSString failed";
};
template <>
struct Downcast<CPOSBinData> {
  static int32_t Is(KLUContainer c) {
    const POSBinDataProcs* t = g_POSBinDataTable.Get();
    return t ? t->IsPOSBinData(c) : 0;
  }
  static constexpr const char* kMessage = "downcast from CPOSObject to CPOSBinData failed";
};
template <>
struct Downcast<CPOSRawPointer> {
  static int32_t Is(KLUContainer c) {
    const POSRawPointerProcs* t = g_POSRawPointerTable.Get();
    return t ? t->IsPOSRawPointer(c) : 0;
  }
  static constexpr const char* kMessage = "downcast from CPOSObject to CPOSRawPointer failed";
};
template <>
struct Downcast<CPOSArray> {
  static int32_t Is(KLUContainer c) {
    const POSArrayProcs* t = g_POSArrayTable.Get();
    return t ? t->IsPOSArray(c) : 0;
  }
  static constexpr const char* kMessage = "downcast from CPOSObject to CPOSArray failed";
};
template <>
struct Downcast<CPOSDict> {
  static int32_t Is(KLUContainer c) {
    const POSDictProcs* t = g_POSDictTable.Get();
    return t ? t->IsPOSDict(c) : 0;
  }
  static constexpr const char* kMessage = "downcast from CPOSObject to CPOSDict failed";
};

}  // namespace

// --- CPOSObject

CPOSObject::CPOSObject(KLUContainer object) : m_container(object), m_procs(ObjectProcs(object)) {}

// Slot 0 must stay the position of Clone in the filled table, since decltype supplies only the
// signature and does not check the index. The result goes through the container constructor and so
// gets its own table lookup.
CPOSObject CPOSObject::Clone() const {
  KLUContainer out = nullptr;
  Raise(KLUSlotAs<decltype(POSObjectProcs::Clone)>(m_procs, 0)(&out, m_container.Get()));
  return CPOSObject(out);
}

bool CPOSObject::IsEqual(const CPOSObject& other) const {
  int32_t equal = 0;
  // Slot 1 is IsEqual. The answer comes back through the out-parameter; the return value only
  // tells whether the comparison itself worked, so an error throws rather than reading as "not
  // equal".
  Raise(KLUSlotAs<decltype(POSObjectProcs::IsEqual)>(m_procs, 1)(&equal, m_container.Get(),
                                                                 other.m_container.Get()));
  return equal != 0;
}

template <typename X>
X POSDowncast(const CPOSObject& object, bool no_throw) {
  // The copy takes its own reference first ("invalid container" when that
  // fails on a non-empty object), so a failed test releases only the copy.
  X copy;
  static_cast<CPOSObject&>(copy) = object;
  // The test runs on the copy, which is already typed as X and can be returned as it is when the
  // test passes.
  if (Downcast<X>::Is(copy.Container())) return copy;
  // no_throw covers just the type test; an exception from taking the reference above still reaches
  // the caller. With no_throw set, failure is a default-constructed X.
  if (!no_throw) throw POSException(Downcast<X>::kMessage);
  return X();
}

// There is no type test of its own for this target: it accepts what passes as a CPOSRawPointer and
// is not empty.
template <>
CPOSKLUObjRef POSDowncast<CPOSKLUObjRef>(const CPOSObject& object, bool no_throw) {
  // Without no_throw, a failed type test already throws here with the CPOSRawPointer message, so
  // the throw below is reached only by a pointer that passed the test and is empty.
  CPOSRawPointer pointer = POSDowncast<CPOSRawPointer>(object, no_throw);
  if (pointer.IsEmpty()) {
    if (!no_throw) throw POSException("downcast from CPOSObject to CPOSKLUObjRef failed");
    return CPOSKLUObjRef();
  }
  CPOSKLUObjRef result;
  // Assigning through the base class moves the container over without another type test; the one
  // above is enough.
  static_cast<CPOSObject&>(result) = pointer;
  return result;
}

// The template body lives in this source file, so other files can link only against the targets
// instantiated here. CPOSKLUObjRef is missing from the list because its full specialisation is
// already a definition.
template CPOSNumber POSDowncast<CPOSNumber>(const CPOSObject&, bool);
template CPOSString POSDowncast<CPOSString>(const CPOSObject&, bool);
template CPOSBinData POSDowncast<CPOSBinData>(const CPOSObject&, bool);
template CPOSRawPointer POSDowncast<CPOSRawPointer>(const CPOSObject&, bool);
template CPOSArray POSDowncast<CPOSArray>(const CPOSObject&, bool);
template CPOSDict POSDowncast<CPOSDict>(const CPOSObject&, bool);

// --- typed values

CPOSNumber CPOSNumber::New(double value) {
  // Without the table the number is built around a null container instead of throwing. The New
  // functions of the string, array and dictionary do the same.
  const POSNumberProcs* table = g_POSNumberTable.Get();
  return CPOSNumber(table ? table->NewPOSNumber(value) : nullptr);
}
double CPOSNumber::Get() const {
  // The procedure returns the value directly, with no error code, so a missing table is the only
  // failure this line itself detects.
  return TableOrThrow(g_POSNumberTable).Get(Container());
}

CPOSString CPOSString::New(const char* text) {
  const POSStringProcs* table = g_POSStringTable.Get();
  return CPOSString(table ? table->NewPOSString(text) : nullptr);
}
const char* CPOSString::Get() const {
  return TableOrThrow(g_POSStringTable).Get(Container());
}

const void* CPOSBinData::Data() const {
  return TableOrThrow(g_POSBinDataTable).GetBinData(Container());
}
uint32_t CPOSBinData::Size() const {
  return TableOrThrow(g_POSBinDataTable).GetSize(Container());
}

void* CPOSRawPointer::Get() const {
  return TableOrThrow(g_POSRawPointerTable).GetRawPointer(Container());
}

CPOSArray CPOSArray::New() {
  const POSArrayProcs* table = g_POSArrayTable.Get();
  return CPOSArray(table ? table->NewPOSArray() : nullptr);
}
uint32_t CPOSArray::Count() const {
  return TableOrThrow(g_POSArrayTable).Count(Container());
}
CPOSObject CPOSArray::GetAt(uint32_t index) const {
  KLUContainer item = TableOrThrow(g_POSArrayTable).GetAt(Container(), index);
  // The procedure signals failure by a null item, which is turned into an exception here so that
  // callers never get an empty object for a bad subscript.
  if (!item) throw POSException("CPOSArray::GetAt subscript failed");
  return CPOSObject(item);
}
// const refers to the wrapper, whose container handle stays the same; the array behind it does
// change.
void CPOSArray::Append(const CPOSObject& value) const {
  Raise(TableOrThrow(g_POSArrayTable).Append(Container(), value.Container()));
}

CPOSDict CPOSDict::New() {
  const POSDictProcs* table = g_POSDictTable.Get();
  return CPOSDict(table ? table->NewPOSDict() : nullptr);
}

bool CPOSDict::Has(const CKLUString& key) const {
  // Presence is judged by a non-null item, the same test that Get uses.
  return TableOrThrow(g_POSDictTable).Get(Container(), key.Atom()) != nullptr;
}
bool CPOSDict::Has(const char* key) const {
  // The temporary CKLUString lives until the end of the full expression, so its atom stays valid
  // during the whole call. The other const char* overloads rely on this too.
  return Has(CKLUString(key));
}

CPOSObject CPOSDict::Get(const CKLUString& key, bool no_throw) const {
  KLUContainer item = TableOrThrow(g_POSDictTable).Get(Container(), key.Atom());
  if (item) return CPOSObject(item);
  // no_throw softens only the missing item; a missing table has already thrown above.
  if (!no_throw) throw POSException("CPOSDict::Get failed");
  return CPOSObject();
}
CPOSObject CPOSDict::Get(const char* key, bool no_throw) const {
  return Get(CKLUString(key), no_throw);
}

CPOSObject CPOSDict::DeepGet(const CKLUString& path, bool no_throw) const {
  // The whole path goes to the library in a single call; it is not split here.
  KLUContainer item = TableOrThrow(g_POSDictTable).DeepGet(Container(), path.Atom());
  if (item) return CPOSObject(item);
  if (!no_throw) throw POSException("CPOSArray::GetAt subscript failed");
  return CPOSObject();
}
CPOSObject CPOSDict::DeepGet(const char* path, bool no_throw) const {
  return DeepGet(CKLUString(path), no_throw);
}
bool CPOSDict::HasDeep(const char* path) const {
  return TableOrThrow(g_POSDictTable).DeepGet(Container(), CKLUString(path).Atom()) != nullptr;
}

// Unlike CPOSArray::Append, this returns the error code instead of throwing it, so the caller has
// to check it. A missing table still throws. Remove behaves the same way.
KLUError CPOSDict::Put(const CKLUString& key, const CPOSObject& value) const {
  return TableOrThrow(g_POSDictTable).Put(Container(), key.Atom(), value.Container());
}
KLUError CPOSDict::Put(const char* key, const CPOSObject& value) const {
  return Put(CKLUString(key), value);
}
KLUError CPOSDict::Remove(const CKLUString& key) const {
  return TableOrThrow(g_POSDictTable).Remove(Container(), key.Atom());
}
KLUError CPOSDict::Remove(const char* key) const {
  return Remove(CKLUString(key));
}

// Counts by walking the dictionary, so the cost grows with its size. With three entries IsDone is
// false three times and the result is 3; an empty dictionary gives 0.
uint32_t CPOSDict::Count() const {
  CPOSDictIterator iterator(*this);
  // The constructor only creates the iterator; Begin positions it before the first IsDone.
  iterator.Begin();
  uint32_t count = 0;
  while (!iterator.IsDone()) {
    iterator.Next();
    ++count;
  }
  return count;
}

CPOSDictIterator::CPOSDictIterator(const CPOSDict& dict)
    : m_container(TableOrThrow(g_POSDictIteratorTable).NewPOSDictIterator(dict.Container())) {}

void CPOSDictIterator::Begin() const {
  TableOrThrow(g_POSDictIteratorTable).Begin(m_container.Get());
}
void CPOSDictIterator::Next() const {
  TableOrThrow(g_POSDictIteratorTable).Next(m_container.Get());
}
bool CPOSDictIterator::IsDone() const {
  return TableOrThrow(g_POSDictIteratorTable).IsDone(m_container.Get()) != 0;
}
const char* CPOSDictIterator::CurKey() const {
  KLUStringAtom key = TableOrThrow(g_POSDictIteratorTable).CurKey(m_container.Get());
  // A null atom means there is no current key and is passed on as nullptr, so it never reaches
  // GetCString.
  return key ? KLUStrings().GetCString(key) : nullptr;
}

CPOSValidatorClient::CPOSValidatorClient(KLUContainer validator)
    : m_container(validator),
      m_procs(FindProcTableOrThrow(g_POSValidatorList, validator,
                                   &KLUFillVTab<klu_names::kPOSValidator>)) {}

bool CPOSValidatorClient::Validate(const CPOSObject& object) const {
  int32_t valid = 0;
  // Here the container comes first and the result last, the reverse of Clone and IsEqual. An
  // object that fails validation returns false, while a validation that could not be carried out
  // throws.
  Raise(KLUSlotAs<decltype(POSValidatorProcs::Validate)>(m_procs, 0)(m_container.Get(),
                                                                     object.Container(), &valid));
  return valid != 0;
}

}  // namespace KLU_T_MT
