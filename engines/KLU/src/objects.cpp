// Errors, string atoms, shared buffers and progresses.

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"

// Keeps four kinds of reference-counted records that callers hold as pointers: interned texts,
// errors built from two such texts, zero-filled memory buffers and progress callbacks. A
// successful New call hands the caller one reference, and the matching release frees the record
// when the last one goes. Errors, buffers and progresses are also listed in LiveSets, which decide
// whether a record may still be deleted and let the Free functions clear leftovers; atoms use a
// mutex and a hash table. MakeCoreErrors must run before a failed allocation can be reported,
// since it creates the error used for that.
struct KLUStringAtomRec {
  int32_t refs;
  std::string text;
};

struct KLUErrorRec {
  int32_t refs;
  // Both atoms are owned references, given back in ErrorRelease.
  KLUStringAtom message;
  KLUStringAtom component;
  int32_t id;
  // Stored and returned as given; releasing the error does not free it.
  void* info;
};

struct KLUSharedBuffRec {
  int32_t refs;
  // The size asked for, which is smaller than the block when a larger capacity was given.
  uint32_t size;
  void* data;  // a block of the library's memory
};

struct KLUProgressRec {
  int32_t refs;
  void* object;
  KLUClientProgressUpdateProc update;  // null for the null progress
  KLUClientReleaseProc release;
};

namespace klu {
namespace {

LiveSet<KLUErrorRec> g_errors;
LiveSet<KLUSharedBuffRec> g_buffers;
LiveSet<KLUProgressRec> g_progresses;
// Slot 0 is the unknown error, slot 1 the out-of-memory error. The array holds one reference to
// each, so balanced releases by callers do not bring them to zero.
KLUError g_core_errors[2] = {nullptr, nullptr};

// --- string atoms: interned, so equal texts share one atom and one text
// pointer (class signatures rely on this for identity).

std::mutex g_atoms_mutex;
// Each key is a view into the text of the atom it maps to, so that text must not change while the
// entry exists. The mutex guards the table and the atoms' plain refs counts.
std::unordered_map<std::string_view, KLUStringAtomRec*> g_atom_table;

KLUStringAtom AtomNew(const char* text) {
  KLU_NOTE_CALL();
  if (!text) text = "";
  std::lock_guard lock(g_atoms_mutex);
  // Searching before AllocationAllowed is asked lets an interned text succeed even when
  // allocations are refused: a second request just takes refs from 1 to 2. The lock is held
  // through the insertion, so two threads cannot create separate atoms for one text.
  auto it = g_atom_table.find(text);
  if (it != g_atom_table.end()) {
    ++it->second->refs;
    return it->second;
  }
  if (!AllocationAllowed()) return nullptr;
  auto* atom = new (std::nothrow) KLUStringAtomRec{1, text};
  if (!atom) return nullptr;
  // The key views atom->text, not the caller's buffer, which may be gone after this call.
  g_atom_table.emplace(atom->text, atom);
  return atom;
}

void AtomDelete(KLUStringAtom atom) {
  KLU_NOTE_CALL();
  if (!atom) return;
  std::lock_guard lock(g_atoms_mutex);
  auto it = g_atom_table.find(atom->text);
  if (it == g_atom_table.end() || it->second != atom) {
    ReportError("KLUDeleteStringAtomProc: not a live atom");
    return;
  }
  if (--atom->refs == 0) {
    // The entry goes first because its key points into the atom about to be deleted.
    g_atom_table.erase(it);
    delete atom;
  }
}

const char* AtomGetCString(KLUStringAtom atom) {
  // No lock is taken, as the text is not changed after creation. The pointer lasts as long as a
  // reference keeps the atom.
  return atom ? atom->text.c_str() : nullptr;
}

KLUStringAtom AtomAddRef(KLUStringAtom atom) {
  KLU_NOTE_CALL();
  if (!atom) return nullptr;
  std::lock_guard lock(g_atoms_mutex);
  ++atom->refs;
  return atom;
}

// --- errors

KLUError ErrorNew(const char* message, const char* component, int32_t id, int32_t severity,
                  void* info) {
  KLU_NOTE_CALL();
  (void)severity;
  // The shared out-of-memory error comes with an added reference, so callers release it like any
  // other error.
  if (!AllocationAllowed()) return OutOfMemoryError();
  KLUStringAtom message_atom = AtomNew(message);
  KLUStringAtom component_atom = AtomNew(component);
  auto* error = (message_atom && component_atom)
                    ? new (std::nothrow) KLUErrorRec{1, message_atom, component_atom, id, info}
                    : nullptr;
  // AtomDelete ignores null, so this gives back whichever of the two atoms was obtained.
  if (!error) {
    AtomDelete(message_atom);
    AtomDelete(component_atom);
    return OutOfMemoryError();
  }
  g_errors.Add(error);
  return error;
}

KLUError ErrorAddRef(KLUError error) {
  KLU_NOTE_CALL();
  if (error) AddRefCount(error->refs);
  return error;
}

void ErrorRelease(KLUError error) {
  KLU_NOTE_CALL();
  if (!error) return;
  // Reaching zero is not enough: the record must also still be listed as live before anything is
  // freed.
  if (DropRefCount(error->refs) == 0 && g_errors.Remove(error)) {
    AtomDelete(error->message);
    AtomDelete(error->component);
    delete error;
  }
}

// The caller gets its own reference and has to release it. Null comes back for an index other than
// 0 or 1, and while the slots are not filled.
KLUError ErrorGetCore(int32_t index) {
  KLU_NOTE_CALL();
  if (index < 0 || index > 1 || !g_core_errors[index]) return nullptr;
  return ErrorAddRef(g_core_errors[index]);
}

KLUStringAtom ErrorGetMessage(KLUError error) {
  return error ? error->message : nullptr;
}
KLUStringAtom ErrorGetComponent(KLUError error) {
  return error ? error->component : nullptr;
}
int32_t ErrorGetID(KLUError error) {
  return error ? error->id : 0;
}
void* ErrorGetInfo(KLUError error) {
  return error ? error->info : nullptr;
}

// --- shared buffers: born with one reference, which the wrapper adopts.

KLUSharedBuff BufferNew(uint32_t size, uint32_t capacity, void*, void*, void*) {
  KLU_NOTE_CALL();
  if (!AllocationAllowed()) return nullptr;
  // The block covers the larger number while the recorded size stays as asked: size 10 with
  // capacity 64 gives 64 zeroed bytes, and BufferGetSize returns 10. If both are zero, one byte is
  // requested, so an empty buffer still has a block.
  const size_t bytes = std::max(size, capacity);
  void* data = BlockAllocZeroed(bytes == 0 ? 1 : bytes);
  if (!data) return nullptr;
  auto* buffer = new (std::nothrow) KLUSharedBuffRec{1, size, data};
  if (!buffer) {
    BlockFree(data);
    return nullptr;
  }
  g_buffers.Add(buffer);
  return buffer;
}

void BufferDestroy(KLUSharedBuff buffer) {
  if (g_buffers.Remove(buffer)) {
    BlockFree(buffer->data);
    delete buffer;
  }
}

void BufferRelease(KLUSharedBuff buffer) {
  KLU_NOTE_CALL();
  if (buffer && DropRefCount(buffer->refs) == 0) BufferDestroy(buffer);
}

// Frees the buffer only when no reference is left. With refs at 1, as after BufferNew, the call
// does nothing; the count is read but not changed.
void BufferDeleteUnowned(KLUSharedBuff buffer) {
  KLU_NOTE_CALL();
  if (buffer && std::atomic_ref<int32_t>(buffer->refs).load() <= 0) BufferDestroy(buffer);
}

void BufferAddRef(KLUSharedBuff buffer) {
  KLU_NOTE_CALL();
  if (buffer) AddRefCount(buffer->refs);
}

void* BufferGet(KLUSharedBuff buffer) {
  return buffer ? buffer->data : nullptr;
}
uint32_t BufferGetSize(KLUSharedBuff buffer) {
  return buffer ? buffer->size : 0;
}

// --- progress: born with one reference, which CKLUProgress adopts.

KLUProgress ProgressMake(void* object, KLUClientProgressUpdateProc update,
                         KLUClientReleaseProc release) {
  if (!AllocationAllowed()) return nullptr;
  auto* progress = new (std::nothrow) KLUProgressRec{1, object, update, release};
  if (!progress) return nullptr;
  g_progresses.Add(progress);
  return progress;
}

KLUProgress ProgressNewNull() {
  KLU_NOTE_CALL();
  return ProgressMake(nullptr, nullptr, nullptr);
}

KLUProgress ProgressNewClient(void* object, KLUClientProgressUpdateProc update,
                              KLUClientReleaseProc release) {
  KLU_NOTE_CALL();
  // A null update marks the null progress, so a client progress without one is refused. Whenever
  // null is returned, release has not been called.
  if (!update) return nullptr;
  return ProgressMake(object, update, release);
}

void ProgressAddRef(KLUProgress progress) {
  KLU_NOTE_CALL();
  if (progress) AddRefCount(progress->refs);
}

// Callers take the record out of g_progresses beforehand, so the client's release runs when the
// progress no longer counts as live.
void ProgressDestroy(KLUProgress progress, bool run_release) {
  if (run_release && progress->release) progress->release(progress->object);
  delete progress;
}

void ProgressRelease(KLUProgress progress) {
  KLU_NOTE_CALL();
  if (progress && DropRefCount(progress->refs) == 0 && g_progresses.Remove(progress)) {
    ProgressDestroy(progress, true);
  }
}

int32_t ProgressUpdate(KLUProgress progress, int32_t a, int32_t b, int32_t c) {
  KLU_NOTE_CALL();
  // A null pointer or a progress from ProgressNewNull answers 1 without calling client code.
  if (!progress || !progress->update) return 1;
  return progress->update(progress->object, a, b, c);
}

}  // namespace

KLUError NewError(const char* message, const char* component, int32_t id) {
  return ErrorNew(message, component, id, 0, nullptr);
}

// Allocates nothing, so it works when memory is exhausted. It returns null before MakeCoreErrors
// and after FreeErrorsAndAtoms.
KLUError OutOfMemoryError() {
  return ErrorAddRef(g_core_errors[1]);
}

KLUError AddRefError(KLUError error) {
  return ErrorAddRef(error);
}

KLUError InvalidArgument(const char* what) {
  return NewError(what, "KLU");
}
void ReleaseError(KLUError error) {
  ErrorRelease(error);
}

KLUStringAtom NewAtom(const char* text) {
  return AtomNew(text);
}
void ReleaseAtom(KLUStringAtom atom) {
  AtomDelete(atom);
}
const char* AtomText(KLUStringAtom atom) {
  return AtomGetCString(atom);
}

bool MakeCoreErrors() {
  // Made before any allocation can be failed on purpose: the out-of-memory
  // error must exist to report exhausted memory.
  auto make = [](const char* message, const char* component, int32_t id) -> KLUError {
    // ErrorNew cannot be used here: on failure it returns g_core_errors[1], which is still null.
    KLUStringAtom m = AtomNew(message);
    KLUStringAtom c = AtomNew(component);
    auto* error = (m && c) ? new (std::nothrow) KLUErrorRec{1, m, c, id, nullptr} : nullptr;
    if (!error) {
      AtomDelete(m);
      AtomDelete(c);
      return nullptr;
    }
    g_errors.Add(error);
    return error;
  };
  g_core_errors[0] = make("unknown error", "KLU", 0);
  g_core_errors[1] = make("out of memory", kKLUOutOfMemoryComponent, kKLUOutOfMemoryID);
  return g_core_errors[0] && g_core_errors[1];
}

bool RegisterErrorsAndAtoms() {
  using meetrix::engines::SlotsWithStubs;
  // The initialisers are positional, so their order must follow the fields of the procedure
  // struct.
  const KLUStringProcs strings = {&AtomNew, &AtomDelete, &AtomGetCString, &AtomAddRef};
  const KLUErrorProcs errors = {&ErrorNew,        &ErrorGetCore,      &ErrorAddRef, &ErrorRelease,
                                &ErrorGetMessage, &ErrorGetComponent, &ErrorGetID,  &ErrorGetInfo};
  return RegisterTable(klu_names::kString, SlotsWithStubs<klu_names::kString>(strings).data()) &&
         RegisterTable(klu_names::kError, SlotsWithStubs<klu_names::kError>(errors).data());
}

bool RegisterBuffersAndProgress() {
  using meetrix::engines::SlotsWithStubs;
  const KLUSharedBuffProcs buffers = {&BufferNew,     &BufferDeleteUnowned, &BufferAddRef,
                                      &BufferRelease, &BufferGet,           &BufferGetSize};
  const KLUProgressProcs progress = {&ProgressNewNull, &ProgressNewClient, &ProgressAddRef,
                                     &ProgressRelease, &ProgressUpdate};
  return RegisterTable(klu_names::kSharedBuff,
                       SlotsWithStubs<klu_names::kSharedBuff>(buffers).data()) &&
         RegisterTable(klu_names::kProgress, SlotsWithStubs<klu_names::kProgress>(progress).data());
}

void FreeErrorsAndAtoms() {
  // Cleared before the records are deleted, so a later request for a core error gets null and not
  // a dead pointer.
  g_core_errors[0] = g_core_errors[1] = nullptr;
  // The errors' atom references are not given back singly, because the loop below deletes every
  // atom in the table whatever its count.
  for (KLUErrorRec* error : g_errors.Drain()) delete error;
  std::lock_guard lock(g_atoms_mutex);
  for (auto& [text, atom] : g_atom_table) delete atom;
  g_atom_table.clear();
}

// Reference counts are ignored, so a buffer or progress pointer kept past this call is dead.
void FreeBuffersAndProgress() {
  // Block memory of the buffers goes with the blocks.
  for (KLUSharedBuffRec* buffer : g_buffers.Drain()) delete buffer;
  // Client release procedures run: the program's objects behind them would
  // otherwise never be freed.
  for (KLUProgressRec* progress : g_progresses.Drain()) ProgressDestroy(progress, true);
}

// Counts distinct texts, not references: interning a new text twice adds 1.
size_t LiveAtomCount() {
  std::lock_guard lock(g_atoms_mutex);
  return g_atom_table.size();
}
size_t LiveErrorCount() {
  return g_errors.Count();
}
// The result stays null if WithLive does not run the lambda. The text belongs to the error's atom,
// so use or copy it before the error is released.
const char* LiveErrorMessage(KLUError error) {
  const char* text = nullptr;
  g_errors.WithLive(error, [&] { text = AtomText(error->message); });
  return text;
}
size_t LiveBufferCount() {
  return g_buffers.Count();
}
size_t LiveProgressCount() {
  return g_progresses.Count();
}

}  // namespace klu
