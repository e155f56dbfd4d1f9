// The SWF back end: binds what it needs of the base library and registers
// every interface of the SWF port complete; the movies are written by the
// movie writer of formats/swf.

#include "meetrix/engines/orvx_vrxfl.h"

#include <cstring>
#include <mutex>

#include "internal.h"
#include "meetrix/klu/names.h"

namespace orvx {

// Starts and stops the SWF back end and holds what its other parts share. Starting fills one
// process-wide table with base library procedures, then makes the string atoms, registers the
// object classes and finally the interfaces; each step relies on the ones before it. Objects
// handed to programs are containers around an Object, made by Make and found again by Get or Find.
// An animation's children are kept in its Shared until the animation is destroyed. Stopping undoes
// the start and clears the started flag, after which destroyers release nothing more.
Bound& Base() {
  static Bound bound;
  return bound;
}

KLUError Error(const std::string& message) {
  return Base().errors.NewError(message.c_str(), "ORVX_VRXFL", 0, 0, nullptr);
}

void Shared::Keep(KLUContainer container) {
  if (closed || !container) return;
  // Grown before AddRef, so that push_back cannot fail with a reference already taken.
  kept.reserve(kept.size() + 1);
  Base().containers.AddRef(container);
  kept.push_back(container);
}

void Shared::ReleaseKept() {
  // Closing and swapping come first because a Release may destroy objects and lead back here. Keep
  // then refuses new entries, and the loop walks a local list that no one else can change.
  closed = true;
  std::vector<KLUContainer> dropping;
  dropping.swap(kept);
  // After the base library's stop there is nothing left to release.
  if (!Base().started) return;
  for (KLUContainer c : dropping) Base().containers.Release(c);
}

namespace {

// This table, kKindNames and g_classes are indexed by Object::Kind and must keep its order. kClip
// is 2, for instance, and so maps to SWFMovieClip and "a movie clip".
constexpr const char* kSignatures[] = {
    "ORVX_VRXFL.SWFAnimation", "ORVX_VRXFL.SWFFrame",  "ORVX_VRXFL.SWFMovieClip",
    "ORVX_VRXFL.SWFObject",    "ORVX_VRXFL.SWFButton", "ORVX_VRXFL.SWFEventSound",
    "ORVX_VRXFL.SWFSoundObject", "ORVX_VRXFL.SWFVideoStream",
};
constexpr const char* kKindNames[] = {"an animation", "a frame",        "a movie clip",
                                      "a display object", "a button",  "an event sound",
                                      "a sound object",   "a video stream"};
KLUClass g_classes[std::size(kSignatures)] = {};

void DestroyObject(void* data) {
  std::unique_ptr<Object> object(static_cast<Object*>(data));
  // Children share the same Shared, so the kind must be checked: destroying a frame must not empty
  // the animation's list. The movie itself lives until the last holder of Shared is gone.
  if (object->kind == Object::Kind::kAnimation) object->shared->ReleaseKept();
}

}  // namespace

KLUClass ClassOf(Object::Kind kind) {
  return g_classes[static_cast<size_t>(kind)];
}

bool RegisterClasses() {
  for (size_t i = 0; i < std::size(kSignatures); ++i) {
    const KLUClassDesc desc{sizeof(KLUClassDesc), kSignatures[i], nullptr, 0, nullptr};
    if (KLUError error = Base().containers.RegisterInterface(&g_classes[i], &desc)) {
      Base().errors.Release(error);
      return false;
    }
  }
  return true;
}

// Tries each class in turn and releases the error of each miss. A container of another library or
// an adaptor class ends in null, which Guard takes to mean that there is no movie to mark as
// failed.
Object* Find(KLUContainer container) {
  if (!container) return nullptr;
  for (KLUClass cls : g_classes) {
    void* data = nullptr;
    if (KLUError error = Base().containers.GetInstance(&data, container, cls)) {
      Base().errors.Release(error);
      continue;
    }
    if (data) return static_cast<Object*>(data);
  }
  return nullptr;
}

Object& Get(KLUContainer container, Object::Kind kind) {
  void* data = nullptr;
  if (container) {
    if (KLUError error = Base().containers.GetInstance(&data, container, ClassOf(kind))) {
      Base().errors.Release(error);
      data = nullptr;
    }
  }
  // The message names the kind that was asked for, such as "not a frame", and is the same for a
  // null handle and one of the wrong class.
  if (!data) throw Failure(std::string("not ") + kKindNames[static_cast<size_t>(kind)]);
  return *static_cast<Object*>(data);
}

KLUContainer Make(const std::shared_ptr<Shared>& shared, std::unique_ptr<Object> object) {
  object->shared = shared;
  KLUContainer container = nullptr;
  if (KLUError error = Base().containers.NewFullContainer(&container, ClassOf(object->kind),
                                                          object.get(), &DestroyObject)) {
    Base().errors.Release(error);
    throw std::bad_alloc();
  }
  // The animation keeps its children; nothing keeps the animation.
  if (object->kind != Object::Kind::kAnimation) shared->Keep(container);
  object.release();
  return container;
}

std::string Text(KLUStringAtom atom) {
  const char* text = atom ? Base().strings.GetCString(atom) : nullptr;
  if (!text || !*text) throw Failure("no name");
  return text;
}

meetrix::swf::Bytes Data(KLUSharedBuff buffer) {
  if (!buffer) throw Failure("no data");
  const auto* data = static_cast<const uint8_t*>(Base().buffers.GetBuffer(buffer));
  const uint32_t size = Base().buffers.GetSize(buffer);
  // A null pointer is accepted with size 0 and gives empty bytes; with any other size it fails
  // before the range is read.
  if (!data && size) throw Failure("no data");
  return meetrix::swf::Bytes(data, data + size);
}

}  // namespace orvx

namespace {

// Held through the whole of a start or stop, so the two cannot overlap. A non-null g_registrar is
// what marks the library as started.
std::mutex g_mutex;
meetrix::engines::Registrar* g_registrar = nullptr;

template <typename Procs>
bool Bind(KLULookupProc lookup, const KLUInterfaceNames& names, Procs& procs) {
  static_assert(sizeof(Procs) % sizeof(KLUProcAddr) == 0);
  // Procs is filled as a plain array of pointers, so its members must stand in the order of the
  // names table. With 8-byte pointers, three names need a 24-byte struct and the third pointer
  // lands at byte 16. A size mismatch or one missing procedure fails the bind.
  if (sizeof(Procs) != names.count * sizeof(KLUProcAddr)) return false;
  for (uint32_t i = 0; i < names.count; ++i) {
    KLUProcAddr p = lookup(names.interface_name, names.pairs[i].method, names.pairs[i].procedure);
    if (!p) return false;
    std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof p, &p, sizeof p);
  }
  return true;
}

void DropAtoms() {
  orvx::Bound& base = orvx::Base();
  for (KLUStringAtom* atom : {&base.write_method, &base.write_procedure, &base.error_id_key}) {
    if (*atom) base.strings.DeleteStringAtom(*atom);
    *atom = nullptr;
  }
}

bool Start(meetrix::engines::Registrar& registrar, KLULookupProc lookup) {
  orvx::Bound& base = orvx::Base();
  // Wipes what an earlier run or a failed start left in the table.
  base = orvx::Bound{};
  if (!lookup || !registrar.Bind(lookup) || !Bind(lookup, klu_names::kContainer, base.containers) ||
      !Bind(lookup, klu_names::kString, base.strings) ||
      !Bind(lookup, klu_names::kError, base.errors) ||
      !Bind(lookup, klu_names::kSharedBuff, base.buffers) ||
      !Bind(lookup, klu_names::kPOSNumber, base.numbers) ||
      !Bind(lookup, klu_names::kPOSArray, base.arrays) ||
      !Bind(lookup, klu_names::kPOSDict, base.dicts)) {
    return false;
  }
  base.lookup = lookup;
  base.write_method = base.strings.NewStringAtom(klu_names::kSimpleStreamPairs[1].method);
  base.write_procedure = base.strings.NewStringAtom(klu_names::kSimpleStreamPairs[1].procedure);
  base.error_id_key = base.strings.NewStringAtom("ErrorID");
  // Set before the atoms are checked, so that a failure from here on makes the caller drop those
  // that were made.
  base.started = true;
  return base.write_method && base.write_procedure && base.error_id_key &&
         orvx::RegisterClasses() && orvx::RegisterMovieInterfaces(registrar) &&
         orvx::RegisterPortInterfaces(registrar) && orvx::RegisterErrorInterfaces(registrar);
}

}  // namespace

extern "C" {

// Answers 1 just for the call that starts the library; a repeated start and a failed one both give
// 0.
MEETRIX_ENGINE_ENTRY int32_t ORVXVRXFLStart(KLULookupProc lookup) {
  std::lock_guard lock(g_mutex);
  if (g_registrar) return 0;  // already started
  auto* registrar = new meetrix::engines::Registrar;
  if (!Start(*registrar, lookup)) {
    registrar->UnregisterAll();
    delete registrar;
    // DropAtoms needs the string procedures, which are known to be bound once started is true.
    // After an earlier failure there are no atoms to drop.
    if (orvx::Base().started) DropAtoms();
    orvx::Base().started = false;
    return 0;
  }
  g_registrar = registrar;
  return 1;
}

MEETRIX_ENGINE_ENTRY int32_t ORVXVRXFLStop() {
  std::lock_guard lock(g_mutex);
  if (!g_registrar) return 0;
  // Interfaces go first, while the table and atoms that their procedures use are still in place.
  // DropAtoms clears each atom as it deletes it.
  g_registrar->UnregisterAll();
  delete g_registrar;
  g_registrar = nullptr;
  DropAtoms();
  orvx::Base().started = false;
  return 1;
}

}  // extern "C"
