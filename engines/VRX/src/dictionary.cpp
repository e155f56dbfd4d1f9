// Option dictionaries: values keyed by string atoms. A value given with
// reference procedures is referenced while the dictionary holds it.

#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "internal.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/vrx/names.h"

namespace vrx {
namespace {

// Holds a map from atom to value behind a mutex. Set takes a reference to the value and, for a new
// key, to the atom; DestroyDictionary gives both back through DropEntry. The value procedures are
// called outside the lock in Set, and CopyEntries and Clone go through Set so that each copied
// value is referenced in its new home. Guard wraps the published procedures so that running out of
// memory comes back as an error value.
KLUClass g_dictionary_class = nullptr;

// Either procedure may be null: the value is then a plain number to the dictionary.
struct Entry {
  uintptr_t value = 0;
  DQEValueProc add_ref = nullptr;
  DQEValueProc release = nullptr;
};

struct Dictionary {
  std::mutex lock;
  std::map<KLUStringAtom, Entry> entries;  // each key atom holds one reference
};

void DropEntry(KLUStringAtom key, const Entry& entry) {
  if (entry.release) entry.release(entry.value);
  Base().strings.DeleteStringAtom(key);
}

void DestroyDictionary(void* data) {
  auto* dictionary = static_cast<Dictionary*>(data);
  for (auto& [key, entry] : dictionary->entries) DropEntry(key, entry);
  delete dictionary;
}

Dictionary* DictionaryOf(KLUContainer container) {
  void* data = nullptr;
  if (!container) return nullptr;
  // A container of another class answers an error: ours to give back.
  if (KLUError error = Base().containers.GetInstance(&data, container, g_dictionary_class)) {
    Base().errors.Release(error);
    return nullptr;
  }
  return static_cast<Dictionary*>(data);
}

// A fresh dictionary comes out unowned: the holder's first reference owns it.
KLUError NewDictionary(KLUContainer* out) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  auto dictionary = std::make_unique<Dictionary>();
  KLUContainer container = nullptr;
  if (KLUError error = Base().containers.NewFullContainer(&container, g_dictionary_class,
                                                          dictionary.get(), &DestroyDictionary)) {
    return error;
  }
  // Given up only once the container has taken it. Before that the unique_ptr frees it on failure;
  // after that DestroyDictionary does, and both would delete it twice.
  dictionary.release();
  *out = container;
  return nullptr;
}

KLUError Get(uintptr_t* value, KLUContainer container, KLUStringAtom key) {
  Dictionary* dictionary = DictionaryOf(container);
  if (!dictionary || !value) return Error("not a dictionary");
  std::lock_guard lock(dictionary->lock);
  // A missing key reads as 0, the same as a stored 0, and is no error. The value is lent without
  // calling add_ref.
  auto it = dictionary->entries.find(key);
  *value = it == dictionary->entries.end() ? 0 : it->second.value;
  return nullptr;
}

KLUError Set(KLUContainer container, KLUStringAtom key, uintptr_t value, DQEValueProc add_ref,
             DQEValueProc release) {
  Dictionary* dictionary = DictionaryOf(container);
  if (!dictionary) return Error("not a dictionary");
  if (!key) return Error("no key");
  // Before the old entry is released: setting the same value again goes from 1 reference to 2 and
  // back to 1, never through 0.
  if (add_ref) add_ref(value);
  Entry old;
  bool had = false;
  {
    std::lock_guard lock(dictionary->lock);
    // An existing entry is left as it is by try_emplace, so its old value can still be saved for
    // release. The atom is referenced once per key, not per Set.
    auto [it, inserted] = dictionary->entries.try_emplace(key, Entry{value, add_ref, release});
    if (inserted) {
      Base().strings.AddRef(key);
    } else {
      old = it->second;
      had = true;
      it->second = Entry{value, add_ref, release};
    }
  }
  // Outside the lock because the procedure is the caller's: if it used this dictionary again it
  // would wait for a mutex its own thread holds.
  if (had && old.release) old.release(old.value);
  return nullptr;
}

KLUError CopyEntries(KLUContainer to, KLUContainer from) {
  Dictionary* target = DictionaryOf(to);
  Dictionary* source = DictionaryOf(from);
  if (!target || !source) return Error("not a dictionary");
  if (target == source) return nullptr;
  std::map<KLUStringAtom, Entry> copy;
  {
    // A snapshot, so the two locks are never held together; copies running in opposite directions
    // could otherwise block each other.
    std::lock_guard lock(source->lock);
    copy = source->entries;
  }
  for (auto& [key, entry] : copy) {
    if (KLUError error = Set(to, key, entry.value, entry.add_ref, entry.release)) return error;
  }
  return nullptr;
}

KLUError Clone(KLUContainer* out, KLUContainer from) {
  if (!out) return Error("no out-parameter");
  *out = nullptr;
  if (!DictionaryOf(from)) return Error("not a dictionary");
  KLUContainer container = nullptr;
  if (KLUError error = NewDictionary(&container)) return error;
  if (KLUError error = CopyEntries(container, from)) {
    // Nobody has referenced the new container yet, so there is no reference to release; it is
    // deleted as unowned.
    Base().containers.DeleteUnownedContainer(container);
    return error;
  }
  *out = container;
  return nullptr;
}

template <auto Fn, typename... A>
KLUError Guard(A... args) noexcept {
  try {
    return Fn(args...);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

}  // namespace

bool RegisterDictionaryClass() {
  const DQEConstDictionaryProcs const_procs{&Guard<Clone, KLUContainer*, KLUContainer>,
                                            &Guard<CopyEntries, KLUContainer, KLUContainer>,
                                            &Guard<Get, uintptr_t*, KLUContainer, KLUStringAtom>};
  const DQEDictionaryProcs procs{
      &Guard<Set, KLUContainer, KLUStringAtom, uintptr_t, DQEValueProc, DQEValueProc>};
  std::vector<KLUMethodDesc> methods;
  meetrix::engines::AppendMethods(methods, vrx_names::kConstDictionary, const_procs);
  meetrix::engines::AppendMethods(methods, vrx_names::kDictionary, procs);
  const KLUClassDesc desc{sizeof(KLUClassDesc), "VRX.Dictionary", methods.data(), methods.size(),
                          nullptr};
  return !Base().containers.RegisterInterface(&g_dictionary_class, &desc);
}

VRXNewDictionaryProcs NewDictionaryProcedures() {
  VRXNewDictionaryProcs p{};
  p.NewDictionary = &Guard<NewDictionary, KLUContainer*>;
  return p;
}

}  // namespace vrx
