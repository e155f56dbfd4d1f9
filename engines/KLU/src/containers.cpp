// Containers: reference-counted objects whose primary instance names their
// class by an interned signature text, and the class registry behind
// GetMethod.

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"

// Implements reference-counted containers and the registry of classes that supplies their methods.
// A container has a primary instance and possibly more, each joining a class with data and a
// destructor. It starts unowned with a count of 0, and the release that brings the count to 0 or
// below takes it out of the live set before its destructors run. Method lookup walks the classes
// in instance order and needs both the method and the procedure name to match. Class records stay
// at the same address until FreeContainers, even when their signature is registered again.
struct KLUClassRec {
  KLUStringAtom signature_atom;  // interned: its text pointer is the class's identity
  const char* signature;
  struct Method {
    std::string method;
    std::string procedure;
    KLUProcAddr proc;
  };
  // Replaced as a whole when the class is registered again, so a pointer into it is good only
  // while g_classes_mutex is held.
  std::vector<Method> methods;
  // Copies the instance data for CloneContainerProc; when null, containers of the class cannot be
  // cloned.
  KLUInstanceCloneProc clone;
};

namespace {

// Clients read the signature at a fixed place: the second pointer-sized word
// of the primary instance.
struct Instance {
  void* data;
  const char* signature;
  KLUClass cls;
  // Receives data when the container goes; null if there is nothing to free.
  KLUInstanceDestroyProc destroy;
};
// A field moved in Instance would make clients read the wrong word at run time, so the layout is
// pinned at compile time.
static_assert(offsetof(Instance, signature) == sizeof(void*));

constexpr uint64_t kLiveMagic = 0x4b4c55434f4e5431ULL;
constexpr uint64_t kDeadMagic = 0xdeaddeaddeaddeadULL;

}  // namespace

struct KLUContainerRec {
  uint64_t magic;
  int32_t refs;  // 0 while unowned
  Instance primary;
  std::vector<Instance>* more;  // further instances, or null
};

namespace klu {
namespace {

// Lookups share this lock; RegisterClass and FreeContainers take it exclusively.
std::shared_mutex g_classes_mutex;
// The map owns the records through pointers, so adding a class does not move the others. The
// transparent comparison lets find take a plain C string.
std::map<std::string, std::unique_ptr<KLUClassRec>, std::less<>> g_classes;
LiveSet<KLUContainerRec> g_containers;
std::mutex g_graveyard_mutex;
std::vector<KLUContainerRec*> g_graveyard;  // poisoned containers, freed at the stop

// The primary instance goes first, then the others in the order they were registered.
void DestroyInstances(KLUContainerRec* container) {
  if (container->primary.destroy) container->primary.destroy(container->primary.data);
  if (container->more) {
    for (Instance& instance : *container->more) {
      if (instance.destroy) instance.destroy(instance.data);
    }
    delete container->more;
    container->more = nullptr;
  }
}

// Deletes a container that has already left the live set.
void DeleteContainer(KLUContainerRec* container) {
  DestroyInstances(container);
  // Poisoning holds back only the record's memory; the instance data has been destroyed by now in
  // either case.
  if (PoisonFreedContainers()) {
    container->magic = kDeadMagic;
    container->refs = -1;
    // Whoever reads the signature word of this container now finds null instead of the text of a
    // class.
    container->primary = {nullptr, nullptr, nullptr, nullptr};
    std::lock_guard lock(g_graveyard_mutex);
    g_graveyard.push_back(container);
    return;
  }
  delete container;
}

// The first entry that matches both names wins. The result points into the class's vector, so the
// caller must hold g_classes_mutex until it is done with it.
const KLUClassRec::Method* FindMethod(KLUClass cls, const char* method, const char* procedure) {
  if (!cls) return nullptr;
  for (const auto& m : cls->methods) {
    if (m.method == method && m.procedure == procedure) return &m;
  }
  return nullptr;
}

KLUError NotLive(const char* procedure) {
  return NewError((std::string("invalid container passed to ") + procedure).c_str(), "KLU");
}

// --- procedures

KLUError NewFullContainerProc(KLUContainer* out, KLUClass cls, void* data,
                              KLUInstanceDestroyProc destroy) {
  KLU_NOTE_CALL();
  KLU_FORCED_ERROR("KLUNewFullContainerV5Proc");
  if (!out) return InvalidArgument("KLUNewFullContainerV5Proc: null out-parameter");
  *out = nullptr;
  if (!cls) return InvalidArgument("KLUNewFullContainerV5Proc: null class");
  return NewContainer(out, cls, data, destroy);
}

// Makes a container without a class; the first instance registered on it becomes its primary one.
KLUError NewContainerProc(KLUContainer* out) {
  KLU_NOTE_CALL();
  KLU_FORCED_ERROR("KLUNewContainerV2Proc");
  if (!out) return InvalidArgument("KLUNewContainerV2Proc: null out-parameter");
  return NewContainer(out, nullptr, nullptr, nullptr);
}

KLUError CloneContainerProc(KLUContainer* out, KLUContainer source) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("KLUCloneContainerProc: null out-parameter");
  *out = nullptr;
  Instance primary{};
  // The instance is copied out, so the class's clone procedure runs outside the WithLive call.
  if (!g_containers.WithLive(source, [&] { primary = source->primary; })) {
    return NotLive("KLUCloneContainerProc");
  }
  if (!primary.cls || !primary.cls->clone || (source->more && !source->more->empty())) {
    return NewError("container cannot be cloned", "KLU");
  }
  void* copy = primary.cls->clone(primary.data);
  if (!copy) return OutOfMemoryError();
  KLUError error = NewContainer(out, primary.cls, copy, primary.destroy);
  // No container took over the copy, so it would leak if it were not destroyed here.
  if (error && primary.destroy) primary.destroy(copy);
  return error;
}

int32_t AddRefProc(KLUContainer container) {
  KLU_NOTE_CALL();
  return ContainerAddRef(container);
}

void ReleaseProc(KLUContainer container) {
  KLU_NOTE_CALL();
  ContainerRelease(container);
}

void DecrementWithoutDeleteProc(KLUContainer container) {
  KLU_NOTE_CALL();
  g_containers.WithLive(container, [&] {
    // Stops at 0 and leaves the container live but unowned. It can then be given a new owner or be
    // removed through DeleteUnownedContainerProc.
    if (container->refs > 0) --container->refs;
  });
}

// Removes a container that nobody has taken a reference to. Null is ignored silently, while an
// owned or unknown container is reported and left alone.
void DeleteUnownedContainerProc(KLUContainer container) {
  KLU_NOTE_CALL();
  if (g_containers.EraseIf(container, [&] { return container->refs == 0; })) {
    DeleteContainer(container);
  } else if (container) {
    ReportError("KLUDeleteUnownedContainerProc: container is owned or not live");
  }
}

KLUError RegisterInterfaceProc(KLUClass* out, const KLUClassDesc* desc) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("KLURegisterInterfaceV2Proc: null out-parameter");
  *out = nullptr;
  // A description larger than this structure is accepted and its extra bytes are not read; a
  // smaller one lacks fields that are needed here.
  if (!desc || desc->size < sizeof(KLUClassDesc) || !desc->signature || !desc->signature[0] ||
      (desc->method_count && !desc->methods)) {
    return InvalidArgument("KLURegisterInterfaceV2Proc: incomplete class description");
  }
  *out = RegisterClass(*desc);
  return *out ? nullptr : OutOfMemoryError();
}

KLUError RegisterInstanceProc(KLUContainer container, KLUClass cls, void* data,
                              KLUInstanceDestroyProc destroy) {
  KLU_NOTE_CALL();
  if (!cls) return InvalidArgument("KLURegisterInstanceV2Proc: null class");
  bool added = g_containers.WithLive(container, [&] {
    Instance instance{data, cls->signature, cls, destroy};
    // A container without a class takes its first instance as the primary one. Later instances go
    // to the end of the vector, which is also the order in which lookups visit them.
    if (!container->primary.cls) {
      container->primary = instance;
    } else {
      if (!container->more) container->more = new std::vector<Instance>;
      container->more->push_back(instance);
    }
  });
  // On failure the data was not stored and its destructor will not run, so it is still the
  // caller's.
  return added ? nullptr : NotLive("KLURegisterInstanceV2Proc");
}

// Looks the method up in the instances from `first` on.
KLUError FindMethodFrom(KLUProcAddr* out, KLUContainer container, KLUClass below,
                        KLUStringAtom method, KLUStringAtom procedure, int32_t required,
                        const char* caller) {
  if (!out) return InvalidArgument("GetMethod: null out-parameter");
  *out = nullptr;
  const char* method_text = AtomText(method);
  const char* procedure_text = AtomText(procedure);
  if (!method_text || !procedure_text) return InvalidArgument("GetMethod: null method name");
  std::vector<KLUClass> classes;
  // The classes are collected first, so g_classes_mutex is not taken inside the WithLive call. A
  // container without a class contributes a null, which FindMethod passes over.
  if (!g_containers.WithLive(container, [&] {
        classes.push_back(container->primary.cls);
        if (container->more) {
          for (const Instance& instance : *container->more) classes.push_back(instance.cls);
        }
      })) {
    return NotLive(caller);
  }
  // Without a class in below the search begins at the first instance. Otherwise it begins after
  // that class, which is skipped itself: with instances of A, B and C and below set to B, only C
  // is searched. If the container has no instance of below, nothing is searched.
  bool searching = below == nullptr;
  std::shared_lock lock(g_classes_mutex);
  for (KLUClass cls : classes) {
    if (!searching) {
      searching = cls == below;
      continue;
    }
    if (const auto* m = FindMethod(cls, method_text, procedure_text)) {
      *out = m->proc;
      return nullptr;
    }
  }
  lock.unlock();
  // A method that is not required may be missing: the call succeeds and the caller sees a null
  // procedure.
  if (!required) return nullptr;
  return NewError(
      (std::string("method not found: ") + method_text + " (" + procedure_text + ")").c_str(),
      "KLU");
}

KLUError GetMethodProc(KLUProcAddr* out, KLUContainer container, KLUStringAtom method,
                       KLUStringAtom procedure, int32_t required) {
  KLU_NOTE_CALL();
  KLU_FORCED_ERROR("KLUGetMethodV3Proc");
  return FindMethodFrom(out, container, nullptr, method, procedure, required, "KLUGetMethodV3Proc");
}

KLUError GetParentMethodProc(KLUProcAddr* out, KLUContainer container, KLUClass below,
                             KLUStringAtom method, KLUStringAtom procedure, int32_t required) {
  KLU_NOTE_CALL();
  if (!below) return InvalidArgument("KLUGetParentMethodV2Proc: null class");
  return FindMethodFrom(out, container, below, method, procedure, required,
                        "KLUGetParentMethodV2Proc");
}

KLUError GetInstanceProc(void** out, KLUContainer container, KLUClass cls) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("KLUGetInstanceProc: null out-parameter");
  *out = nullptr;
  // Tracked apart from the result, since an instance may well have null data.
  bool found = false;
  if (!g_containers.WithLive(container, [&] {
        if (container->primary.cls == cls) {
          *out = container->primary.data;
          found = true;
        } else if (container->more) {
          for (const Instance& instance : *container->more) {
            if (instance.cls == cls) {
              *out = instance.data;
              found = true;
              break;
            }
          }
        }
      })) {
    return NotLive("KLUGetInstanceProc");
  }
  return found ? nullptr : NewError("container has no instance of this class", "KLU");
}

KLUError NGetInstanceProc(void** out, KLUContainer container, uint32_t index) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("KLUNGetInstanceProc: null out-parameter");
  *out = nullptr;
  bool found = false;
  if (!g_containers.WithLive(container, [&] {
        // Index 0 is the primary instance and index 1 the first further one, so a container with
        // two further instances accepts 0 to 2.
        if (index == 0 && container->primary.cls) {
          *out = container->primary.data;
          found = true;
        } else if (index > 0 && container->more && index - 1 < container->more->size()) {
          *out = (*container->more)[index - 1].data;
          found = true;
        }
      })) {
    return NotLive("KLUNGetInstanceProc");
  }
  return found ? nullptr : NewError("instance index out of range", "KLU");
}

// Null stands both for a container that is not live and for one without a class.
const char* GetSignatureProc(KLUContainer container) {
  KLU_NOTE_CALL();
  const char* signature = nullptr;
  g_containers.WithLive(container, [&] { signature = container->primary.signature; });
  return signature;
}

// The address lies inside the container record, so it is of use only as long as that record
// exists.
int32_t* DebugGetRefCountAddrProc(KLUContainer container) {
  int32_t* address = nullptr;
  g_containers.WithLive(container, [&] { address = &container->refs; });
  return address;
}

size_t GetOffsetToPrimaryInstanceProc() {
  // Added to a container pointer this gives the primary instance, whose second word is the
  // signature. With 64-bit pointers, magic takes 8 bytes and refs 4 plus 4 of padding, so primary
  // is at 16 and its signature at 24.
  return offsetof(KLUContainerRec, primary);
}

}  // namespace

// A signature that is already known gives back its existing record with the new methods and clone
// procedure, so class pointers handed out earlier remain valid. Null means that the record or its
// atom could not be made.
KLUClass RegisterClass(const KLUClassDesc& desc) {
  auto fresh = std::unique_ptr<KLUClassRec>(new (std::nothrow) KLUClassRec{});
  if (!fresh) return nullptr;
  for (size_t i = 0; i < desc.method_count; ++i) {
    const KLUMethodDesc& m = desc.methods[i];
    // An entry lacking either name could not be found by a lookup, so it is left out.
    if (!m.method || !m.procedure) continue;
    fresh->methods.push_back({m.method, m.procedure, m.proc});
  }
  fresh->clone = desc.clone;
  std::unique_lock lock(g_classes_mutex);
  auto it = g_classes.find(desc.signature);
  if (it != g_classes.end()) {
    // Re-registration keeps the interned signature, so per-object caches keep
    // matching; the methods are replaced, and the count changes so that
    // cached procedures are bound again.
    it->second->methods = std::move(fresh->methods);
    it->second->clone = fresh->clone;
    KLUClassRec* cls = it->second.get();
    lock.unlock();
    BumpUnregisterCount();
    return cls;
  }
  fresh->signature_atom = NewAtom(desc.signature);
  if (!fresh->signature_atom) return nullptr;
  fresh->signature = AtomText(fresh->signature_atom);
  // Fetched before the move below, which leaves fresh empty.
  KLUClassRec* cls = fresh.get();
  g_classes.emplace(cls->signature, std::move(fresh));
  return cls;
}

// The new container has a count of 0, so the caller has to take a reference to own it. On failure
// data is not destroyed; CloneContainerProc relies on this when it disposes of its copy.
KLUError NewContainer(KLUContainer* out, KLUClass cls, void* data, KLUInstanceDestroyProc destroy) {
  *out = nullptr;
  if (!AllocationAllowed()) return OutOfMemoryError();
  auto* container = new (std::nothrow)
      KLUContainerRec{kLiveMagic, 0, {data, cls ? cls->signature : nullptr, cls, destroy}, nullptr};
  if (!container) return OutOfMemoryError();
  g_containers.Add(container);
  *out = container;
  return nullptr;
}

// Looks at the primary instance only, unlike GetInstanceProc, and gives null for another class as
// well as for a container that is not live.
void* InstanceOf(KLUContainer container, KLUClass cls) {
  void* data = nullptr;
  g_containers.WithLive(container, [&] {
    if (container->primary.cls == cls) data = container->primary.data;
  });
  return data;
}

// The result is 1 for a live container and 0 for any other, not the new count.
int32_t ContainerAddRef(KLUContainer container) {
  int32_t result = 0;
  g_containers.WithLive(container, [&] {
    ++container->refs;
    result = 1;
  });
  return result;
}

// Releasing an unowned container deletes it too, since its count goes from 0 to -1. It leaves the
// live set before DeleteContainer runs, so a destructor that releases the same container again has
// no effect.
void ContainerRelease(KLUContainer container) {
  if (!container) return;
  // Instance destructors may release further containers: run them unlocked.
  if (g_containers.EraseIf(container, [&] { return --container->refs <= 0; })) {
    DeleteContainer(container);
  }
}

bool RegisterContainers() {
  using meetrix::engines::SlotsWithStubs;
  // Filled by position, so the order has to follow the members of KLUContainerProcs. ReleaseProc,
  // DecrementWithoutDeleteProc and DeleteUnownedContainerProc share a signature, and mixing them
  // up would still compile.
  const KLUContainerProcs procs = {&NewFullContainerProc,
                                   &NewContainerProc,
                                   &CloneContainerProc,
                                   &AddRefProc,
                                   &ReleaseProc,
                                   &DecrementWithoutDeleteProc,
                                   &DeleteUnownedContainerProc,
                                   &RegisterInterfaceProc,
                                   &RegisterInstanceProc,
                                   &GetMethodProc,
                                   &GetParentMethodProc,
                                   &GetInstanceProc,
                                   &NGetInstanceProc,
                                   &GetSignatureProc,
                                   &DebugGetRefCountAddrProc,
                                   &GetOffsetToPrimaryInstanceProc};
  return RegisterTable(klu_names::kContainer, SlotsWithStubs<klu_names::kContainer>(procs).data());
}

void FreeContainers() {
  // Whatever callers left behind goes now. Instance destructors may release
  // containers of this same batch: those are no longer live, so the release
  // is refused instead of freeing twice.
  std::vector<KLUContainerRec*> left = g_containers.Drain();
  // Two passes are needed: a destructor may still point to other containers of the batch, so no
  // record is freed until the destructors have all run.
  for (KLUContainerRec* container : left) DestroyInstances(container);
  for (KLUContainerRec* container : left) delete container;
  std::vector<KLUContainerRec*> graveyard;
  {
    std::lock_guard lock(g_graveyard_mutex);
    graveyard.swap(g_graveyard);
  }
  // The instances of these were destroyed when they were poisoned, so only the memory is left to
  // free.
  for (KLUContainerRec* container : graveyard) delete container;
  // The signature atoms go with the other atoms.
  std::unique_lock lock(g_classes_mutex);
  g_classes.clear();
}

size_t LiveContainerCount() {
  return g_containers.Count();
}

void ForEachClassMethod(ClassMethodVisitor visit, void* user) {
  // Held throughout the visits, so a visitor that registers a class would wait for the exclusive
  // lock without end.
  std::shared_lock lock(g_classes_mutex);
  for (const auto& [signature, cls] : g_classes) {
    for (const KLUClassRec::Method& m : cls->methods) {
      visit(user, cls->signature, m.method.c_str(), m.procedure.c_str(), m.proc);
    }
  }
}

}  // namespace klu
