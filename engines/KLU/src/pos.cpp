// The object store: numbers, strings, binary data, raw pointers, arrays and
// dictionaries as containers, with dictionary iterators.

#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"
#include "pos_value.h"

namespace klu {
namespace {

// Builds typed values and wraps each in a container whose class tells its kind. The New functions
// go through NewValue and Make, which ties a Value to the class for its kind and to DestroyValue
// as clean-up; readers come back through As, which yields null for another kind. Arrays and
// dictionaries own one reference to each item, so storing adds one and removal or destruction
// gives it up. RegisterPOS has to run before the rest, because it fills the class variables that
// creation and lookup rely on, and only then publishes the procedures.
struct Iterator {
  KLUContainer dict;  // owned reference
  size_t index = 0;
  KLUStringAtom key = nullptr;  // owned, the last CurKey
};

// Indexed by the numeric value of Kind and filled by RegisterPOS.
KLUClass g_classes[7] = {};
// Kept out of g_classes, so AnyValue does not accept an iterator, and one cannot be cloned or
// stored in an array or dictionary.
KLUClass g_iterator_class = nullptr;

KLUClass ClassFor(Kind kind) {
  return g_classes[static_cast<int>(kind)];
}

// Also cleans up an iterator whose container could not be made, so the dictionary reference is
// given back in both cases.
void DestroyIterator(void* data) {
  auto* iterator = static_cast<Iterator*>(data);
  ReleaseAtom(iterator->key);
  ContainerRelease(iterator->dict);
  delete iterator;
}

}  // namespace

// Gives up the one reference held on each item. That may destroy the item in turn, so nested
// structures unwind recursively.
void DestroyValue(void* data) {
  auto* value = static_cast<Value*>(data);
  for (KLUContainer item : value->items) ContainerRelease(item);
  for (auto& entry : value->entries) ContainerRelease(entry.second);
  if (value->release) value->release(value->pointer);
  delete value;
}

// The Value stays owned by its container, so the pointer must not be used after the container is
// gone.
Value* As(KLUContainer container, Kind kind) {
  return static_cast<Value*>(InstanceOf(container, ClassFor(kind)));
}

// Tries the seven value classes in turn. Null for a container of another class is how the setters
// and ObjectClone reject foreign objects.
Value* AnyValue(KLUContainer container) {
  for (KLUClass c : g_classes) {
    if (void* data = InstanceOf(container, c)) return static_cast<Value*>(data);
  }
  return nullptr;
}

// Takes ownership of the value in every case: the container holds it on success, and it is
// destroyed on failure. Null passes through, so the New functions can hand over a failed NewValue
// without a branch of their own.
KLUContainer Make(Value* value) {
  if (!value) return nullptr;
  KLUContainer out = nullptr;
  if (KLUError error = NewContainer(&out, ClassFor(value->kind), value, &DestroyValue)) {
    ReleaseError(error);
    DestroyValue(value);  // a built array or dictionary lets its items go
    return nullptr;
  }
  return out;
}

Value* NewValue(Kind kind) {
  if (!AllocationAllowed()) return nullptr;
  auto* value = new (std::nothrow) Value;
  if (value) value->kind = kind;
  return value;
}

namespace {

// --- POS object methods

KLUError ObjectClone(KLUContainer* out, KLUContainer object) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("POSObjectCloneProc: null out-parameter");
  *out = nullptr;
  const Value* source = AnyValue(object);
  if (!source) return NewError("not a POS object", "POS");
  Value* copy = NewValue(source->kind);
  if (!copy) return OutOfMemoryError();
  copy->number = source->number;
  copy->text = source->text;
  copy->unicode = source->unicode;
  copy->bytes = source->bytes;
  copy->pointer = source->pointer;  // the release procedure stays with the original
  // The copy is shallow: only the container pointers are copied, so clone and original share their
  // items. Cloning an array that holds one number takes that number's count from 1 to 2.
  copy->items = source->items;
  copy->entries = source->entries;
  // These references must be taken before Make, whose failure path releases every item and would
  // otherwise use up the original's references.
  for (KLUContainer item : copy->items) ContainerAddRef(item);
  for (auto& entry : copy->entries) ContainerAddRef(entry.second);
  *out = Make(copy);
  return *out ? nullptr : OutOfMemoryError();
}

bool Equal(KLUContainer a, KLUContainer b, int depth) {
  // The same container equals itself before any other test, even a number holding NaN, which would
  // fail the == below. Two null pointers are equal too.
  if (a == b) return true;
  const Value* x = AnyValue(a);
  const Value* y = AnyValue(b);
  // The depth limit ends the recursion for containers that hold themselves or nest very deeply.
  // Pairs at depth 0 to 64 are compared by content; at 65 two distinct containers count as
  // different.
  if (!x || !y || x->kind != y->kind || depth > 64) return false;
  switch (x->kind) {
    case Kind::kNumber:
      return x->number == y->number;
    case Kind::kString:
      return x->text == y->text;
    case Kind::kUnicodeString:
      return x->unicode == y->unicode;
    case Kind::kBinData:
      // text holds the type name here, so equal bytes under different type names are not equal.
      return x->text == y->text && x->bytes == y->bytes;
    case Kind::kRawPointer:
      return x->pointer == y->pointer;
    case Kind::kArray:
      if (x->items.size() != y->items.size()) return false;
      for (size_t i = 0; i < x->items.size(); ++i) {
        if (!Equal(x->items[i], y->items[i], depth + 1)) return false;
      }
      return true;
    case Kind::kDict:
      if (x->entries.size() != y->entries.size()) return false;
      for (size_t i = 0; i < x->entries.size(); ++i) {
        // Entries are compared position by position, key first, so the order of the entries
        // matters.
        if (x->entries[i].first != y->entries[i].first ||
            !Equal(x->entries[i].second, y->entries[i].second, depth + 1)) {
          return false;
        }
      }
      return true;
  }
  return false;
}

// Arguments that are not POS values cause no error: they compare unequal unless both pointers are
// the same.
KLUError ObjectIsEqual(int32_t* equal, KLUContainer a, KLUContainer b) {
  KLU_NOTE_CALL();
  if (!equal) return InvalidArgument("POSObjectIsEqualProc: null out-parameter");
  *equal = Equal(a, b, 0) ? 1 : 0;
  return nullptr;
}

// --- typed statics

KLUContainer NumberNew(double number) {
  Value* value = NewValue(Kind::kNumber);
  if (value) value->number = number;
  return Make(value);
}
int32_t NumberIs(KLUContainer object) {
  return As(object, Kind::kNumber) ? 1 : 0;
}
// Another kind of object also gives 0, so NumberIs is needed to tell that from a stored zero.
double NumberGet(KLUContainer object) {
  const Value* value = As(object, Kind::kNumber);
  return value ? value->number : 0;
}

KLUContainer StringNew(const char* text) {
  Value* value = NewValue(Kind::kString);
  if (value) value->text = text ? text : "";
  return Make(value);
}
int32_t StringIs(KLUContainer object) {
  return As(object, Kind::kString) ? 1 : 0;
}
// The pointer leads into the Value's own text, so the caller must not free it or keep it after the
// container is gone. Another kind gives null, while an empty string gives a valid pointer.
const char* StringGet(KLUContainer object) {
  const Value* value = As(object, Kind::kString);
  return value ? value->text.c_str() : nullptr;
}

KLUContainer UnicodeNew(const uint16_t* text, uint32_t length) {
  // Null text is accepted only with length 0, which makes an empty string.
  if (!text && length) return nullptr;
  Value* value = NewValue(Kind::kUnicodeString);
  // length counts 16-bit units, not characters, and no terminator is looked for. A character
  // outside the basic plane takes two units.
  if (value && length) value->unicode.assign(reinterpret_cast<const char16_t*>(text), length);
  return Make(value);
}
int32_t UnicodeIs(KLUContainer object) {
  return As(object, Kind::kUnicodeString) ? 1 : 0;
}
const uint16_t* UnicodeGet(KLUContainer object, uint32_t* length) {
  const Value* value = As(object, Kind::kUnicodeString);
  if (length) *length = value ? static_cast<uint32_t>(value->unicode.size()) : 0;
  // A zero unit follows the text, and length does not count it.
  return value ? reinterpret_cast<const uint16_t*>(value->unicode.c_str()) : nullptr;
}

KLUContainer BinDataNew(const char* type_name, const void* data, uint32_t size) {
  if (!data && size) return nullptr;
  Value* value = NewValue(Kind::kBinData);
  if (value) {
    value->text = type_name ? type_name : "";
    // The bytes are copied, so the caller keeps its own buffer. Null data with size 0 gives an
    // empty range.
    value->bytes.assign(static_cast<const uint8_t*>(data),
                        static_cast<const uint8_t*>(data) + size);
  }
  return Make(value);
}
int32_t BinDataIs(KLUContainer object) {
  return As(object, Kind::kBinData) ? 1 : 0;
}
const char* BinDataTypeName(KLUContainer object) {
  const Value* value = As(object, Kind::kBinData);
  return value ? value->text.c_str() : nullptr;
}
const void* BinDataGet(KLUContainer object) {
  const Value* value = As(object, Kind::kBinData);
  return value ? value->bytes.data() : nullptr;
}
uint32_t BinDataSize(KLUContainer object) {
  const Value* value = As(object, Kind::kBinData);
  return value ? static_cast<uint32_t>(value->bytes.size()) : 0;
}

KLUContainer RawPointerNew(void* pointer, POSRawPointerReleaseProc release) {
  Value* value = NewValue(Kind::kRawPointer);
  if (value) {
    value->pointer = pointer;
    value->release = release;
  }
  return Make(value);
}
int32_t RawPointerIs(KLUContainer object) {
  return As(object, Kind::kRawPointer) ? 1 : 0;
}
void* RawPointerGet(KLUContainer object) {
  const Value* value = As(object, Kind::kRawPointer);
  return value ? value->pointer : nullptr;
}
POSRawPointerReleaseProc RawPointerRelease(KLUContainer object) {
  const Value* value = As(object, Kind::kRawPointer);
  return value ? value->release : nullptr;
}

KLUContainer ArrayNew() {
  return Make(NewValue(Kind::kArray));
}
int32_t ArrayIs(KLUContainer object) {
  return As(object, Kind::kArray) ? 1 : 0;
}
// The item is borrowed: no reference is added, so a caller that keeps it beyond the array's hold
// must add one. An index at or past the count gives null.
KLUContainer ArrayGetAt(KLUContainer object, uint32_t index) {
  const Value* value = As(object, Kind::kArray);
  return value && index < value->items.size() ? value->items[index] : nullptr;
}
uint32_t ArrayCount(KLUContainer object) {
  const Value* value = As(object, Kind::kArray);
  return value ? static_cast<uint32_t>(value->items.size()) : 0;
}
KLUError ArraySetAt(KLUContainer object, uint32_t index, KLUContainer item) {
  KLU_NOTE_CALL();
  Value* value = As(object, Kind::kArray);
  if (!value) return NewError("not a POS array", "POS");
  if (index >= value->items.size()) return NewError("array index out of range", "POS");
  // The new reference is taken before the old item is released, so putting an item into the slot
  // it already occupies cannot drop its count to zero in between.
  if (!AnyValue(item) || !ContainerAddRef(item)) return NewError("not a POS object", "POS");
  // After the swap, item names the old occupant. The array already holds the new one when the
  // release below may destroy the old.
  std::swap(value->items[index], item);
  ContainerRelease(item);
  return nullptr;
}
KLUError ArrayAppend(KLUContainer object, KLUContainer item) {
  KLU_NOTE_CALL();
  Value* value = As(object, Kind::kArray);
  if (!value) return NewError("not a POS array", "POS");
  if (!AnyValue(item) || !ContainerAddRef(item)) return NewError("not a POS object", "POS");
  try {
    value->items.push_back(item);
  } catch (const std::bad_alloc&) {
    // A failed push_back leaves the array unchanged, so only the reference just taken has to be
    // undone.
    ContainerRelease(item);
    return OutOfMemoryError();
  }
  return nullptr;
}
KLUError ArrayRemove(KLUContainer object, uint32_t index) {
  KLU_NOTE_CALL();
  Value* value = As(object, Kind::kArray);
  if (!value) return NewError("not a POS array", "POS");
  if (index >= value->items.size()) return NewError("array index out of range", "POS");
  // The slot is erased before the release, so the array does not point at an item that may be
  // destroyed. Later items move down: removing index 1 of three puts the third at index 1.
  KLUContainer item = value->items[index];
  value->items.erase(value->items.begin() + index);
  ContainerRelease(item);
  return nullptr;
}

KLUContainer DictNew() {
  return Make(NewValue(Kind::kDict));
}
int32_t DictIs(KLUContainer object) {
  return As(object, Kind::kDict) ? 1 : 0;
}

// Linear search for the exact text, so the cost grows with the number of entries. The result is
// borrowed.
KLUContainer Find(const Value* dict, std::string_view key) {
  for (const auto& entry : dict->entries) {
    if (entry.first == key) return entry.second;
  }
  return nullptr;
}

// Null stands alike for a missing key, a null key and an object that is not a dictionary.
KLUContainer DictGet(KLUContainer object, KLUStringAtom key) {
  const Value* value = As(object, Kind::kDict);
  const char* text = AtomText(key);
  return value && text ? Find(value, text) : nullptr;
}

// Each step of the path names a dictionary key or an array index.
KLUContainer DictDeepGet(KLUContainer object, KLUStringAtom path) {
  const char* text = AtomText(path);
  if (!text) return nullptr;
  KLUContainer current = object;
  std::string_view rest(text);
  while (current) {
    // For "items/2/name" the steps are a lookup of "items", index 2 of the array found there and a
    // lookup of "name" in that element. At the last step slash is npos, and substr takes all that
    // is left.
    const size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    if (const Value* dict = As(current, Kind::kDict)) {
      // There is no escape for the separator, so a key that itself contains a slash cannot be
      // reached by a path.
      current = Find(dict, step);
    } else if (const Value* array = As(current, Kind::kArray)) {
      uint32_t index = 0;
      // The number must fill the whole step: "2" is an index, while "2x", "-1" and an empty step
      // give null.
      auto [end, ec] = std::from_chars(step.data(), step.data() + step.size(), index);
      current =
          (ec == std::errc() && end == step.data() + step.size() && index < array->items.size())
              ? array->items[index]
              : nullptr;
    } else {
      // Numbers, strings and other values without items cannot be stepped into.
      return nullptr;
    }
    if (slash == std::string_view::npos) return current;
    // A trailing slash leaves an empty last step, which matches only an empty dictionary key.
    rest.remove_prefix(slash + 1);
  }
  return nullptr;
}

KLUError DictPut(KLUContainer object, KLUStringAtom key, KLUContainer item) {
  KLU_NOTE_CALL();
  Value* value = As(object, Kind::kDict);
  const char* text = AtomText(key);
  if (!value) return NewError("not a POS dictionary", "POS");
  if (!text) return InvalidArgument("POSDictPutProc: null key");
  // Taken up front for both outcomes below, replacing a value or adding an entry.
  if (!AnyValue(item) || !ContainerAddRef(item)) return NewError("not a POS object", "POS");
  for (auto& entry : value->entries) {
    if (entry.first == text) {
      // An existing key keeps its position; just the value changes, and item then names the old
      // one to be released.
      std::swap(entry.second, item);
      ContainerRelease(item);
      return nullptr;
    }
  }
  try {
    // The key text is copied to a new entry at the end, so the dictionary does not depend on the
    // atom afterwards.
    value->entries.emplace_back(text, item);
  } catch (const std::bad_alloc&) {
    ContainerRelease(item);
    return OutOfMemoryError();
  }
  return nullptr;
}

KLUError DictRemove(KLUContainer object, KLUStringAtom key) {
  KLU_NOTE_CALL();
  Value* value = As(object, Kind::kDict);
  const char* text = AtomText(key);
  if (!value) return NewError("not a POS dictionary", "POS");
  if (!text) return InvalidArgument("POSDictRemoveProc: null key");
  for (auto it = value->entries.begin(); it != value->entries.end(); ++it) {
    if (it->first == text) {
      // Read out first, because erase invalidates the iterator. The release comes last, when the
      // dictionary no longer refers to the item.
      KLUContainer item = it->second;
      value->entries.erase(it);
      ContainerRelease(item);
      return nullptr;
    }
  }
  // A missing key is an error here, unlike in DictGet.
  return NewError("no such key", "POS");
}

Iterator* AsIterator(KLUContainer object) {
  return static_cast<Iterator*>(InstanceOf(object, g_iterator_class));
}

KLUContainer IteratorNew(KLUContainer dict) {
  if (!As(dict, Kind::kDict) || !AllocationAllowed()) return nullptr;
  auto* iterator = new (std::nothrow) Iterator{dict};
  if (!iterator) return nullptr;
  // Must precede NewContainer, because DestroyIterator gives this reference back on the failure
  // path too. It keeps the dictionary alive as long as the iterator.
  ContainerAddRef(dict);
  KLUContainer out = nullptr;
  if (KLUError error = NewContainer(&out, g_iterator_class, iterator, &DestroyIterator)) {
    ReleaseError(error);
    DestroyIterator(iterator);
    return nullptr;
  }
  return out;
}

// Accepting null lets the functions below pass on the result of AsIterator unchecked.
const Value* IteratedDict(const Iterator* iterator) {
  return iterator ? As(iterator->dict, Kind::kDict) : nullptr;
}

void IteratorBegin(KLUContainer object) {
  if (Iterator* iterator = AsIterator(object)) iterator->index = 0;
}
void IteratorNext(KLUContainer object) {
  Iterator* iterator = AsIterator(object);
  const Value* dict = IteratedDict(iterator);
  // The index stops at the number of entries, so extra calls stay at the end. It is a position,
  // not a key: removing entry 1 while standing on it brings the following entry to index 1.
  if (dict && iterator->index < dict->entries.size()) ++iterator->index;
}
// An object that is not an iterator counts as done, so a loop over it ends at once.
int32_t IteratorIsDone(KLUContainer object) {
  const Iterator* iterator = AsIterator(object);
  const Value* dict = IteratedDict(iterator);
  return !dict || iterator->index >= dict->entries.size() ? 1 : 0;
}
KLUStringAtom IteratorCurKey(KLUContainer object) {
  Iterator* iterator = AsIterator(object);
  const Value* dict = IteratedDict(iterator);
  if (!dict || iterator->index >= dict->entries.size()) return nullptr;
  // The new atom is obtained before the old one is released. If the key is unchanged, both are the
  // same atom, its count goes up and back down, and the pointer handed out earlier stays valid.
  KLUStringAtom key = NewAtom(dict->entries[iterator->index].first.c_str());
  ReleaseAtom(iterator->key);
  iterator->key = key;
  // The iterator owns this reference. A caller that keeps the key past the next IteratorCurKey
  // call or the iterator's end must add its own.
  return key;
}

}  // namespace

bool RegisterPOS() {
  using meetrix::engines::AppendMethods;
  using meetrix::engines::SlotsWithStubs;
  std::vector<KLUMethodDesc> methods;
  // One method list serves all seven classes, since both methods find out the kind through
  // AnyValue.
  AppendMethods(methods, klu_names::kPOSObject, POSObjectProcs{&ObjectClone, &ObjectIsEqual});
  // The order must match the numeric values of Kind, because ClassFor uses them as indexes into
  // g_classes.
  const char* signatures[] = {"POS.Number",     "POS.String", "POS.UnicodeString", "POS.BinData",
                              "POS.RawPointer", "POS.Array",  "POS.Dict"};
  for (int i = 0; i < 7; ++i) {
    g_classes[i] = RegisterClass(
        {sizeof(KLUClassDesc), signatures[i], methods.data(), methods.size(), nullptr});
    // Stopping here means no procedure table is published while a class is missing.
    if (!g_classes[i]) return false;
  }
  g_iterator_class = RegisterClass({sizeof(KLUClassDesc), "POS.DictIterator", nullptr, 0, nullptr});
  if (!g_iterator_class) return false;

  const POSNumberProcs numbers = {&NumberNew, &NumberIs, &NumberGet};
  const POSStringProcs strings = {&StringNew, &StringIs, &StringGet};
  const POSUnicodeStringProcs unicode = {&UnicodeNew, &UnicodeIs, &UnicodeGet};
  const POSBinDataProcs bindata = {&BinDataNew, &BinDataIs, &BinDataTypeName, &BinDataGet,
                                   &BinDataSize};
  const POSRawPointerProcs pointers = {&RawPointerNew, &RawPointerIs, &RawPointerGet,
                                       &RawPointerRelease};
  const POSArrayProcs arrays = {&ArrayNew,   &ArrayIs,     &ArrayGetAt, &ArrayCount,
                                &ArraySetAt, &ArrayAppend, &ArrayRemove};
  const POSDictProcs dicts = {&DictNew, &DictIs, &DictGet, &DictDeepGet, &DictPut, &DictRemove};
  const POSDictIteratorProcs iterators = {&IteratorNew, &IteratorBegin, &IteratorNext,
                                          &IteratorIsDone, &IteratorCurKey};
  // The chain stops at the first failure, leaving the later tables and the streamer unregistered.
  return RegisterTable(klu_names::kPOSNumber,
                       SlotsWithStubs<klu_names::kPOSNumber>(numbers).data()) &&
         RegisterTable(klu_names::kPOSString,
                       SlotsWithStubs<klu_names::kPOSString>(strings).data()) &&
         RegisterTable(klu_names::kPOSUnicodeString,
                       SlotsWithStubs<klu_names::kPOSUnicodeString>(unicode).data()) &&
         RegisterTable(klu_names::kPOSBinData,
                       SlotsWithStubs<klu_names::kPOSBinData>(bindata).data()) &&
         RegisterTable(klu_names::kPOSRawPointer,
                       SlotsWithStubs<klu_names::kPOSRawPointer>(pointers).data()) &&
         RegisterTable(klu_names::kPOSArray, SlotsWithStubs<klu_names::kPOSArray>(arrays).data()) &&
         RegisterTable(klu_names::kPOSDict, SlotsWithStubs<klu_names::kPOSDict>(dicts).data()) &&
         RegisterTable(klu_names::kPOSDictIterator,
                       SlotsWithStubs<klu_names::kPOSDictIterator>(iterators).data()) &&
         RegisterPOSStreamer();
}

}  // namespace klu
