// libOrvexVMRK.so, the PDF library: per-thread blocks, function tables by
// name and version, the error frames, and the table procedures over the
// shared engine. A procedure that fails raises: every C++ object of the
// failing call is destroyed before the raise jumps to the caller's frame.

#include <pthread.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engine/pdf_writing.h"
#include "meetrix/engines/vmrk.h"

namespace vmrk {

// Error frames ------------------------------------------------------------

constexpr int kMaxFrames = 64;
// An open error frame is kept as the caller's opaque pointer plus the procedure that jumps back to
// it. Raise hands the first to the second and never looks inside the frame.
struct FrameEntry {
  void* frame;
  VMRKRestoreProc restore;
};
// The frames form a stack of its own for each thread, with t_frames[t_depth - 1] as the innermost.
// A raise can therefore land only in a frame opened on the same thread.
thread_local FrameEntry t_frames[kMaxFrames];
thread_local int t_depth = 0;
thread_local int32_t t_error = 0;
// The text of the last raise when the engine gave one.
thread_local int32_t t_noted_code = 0;
thread_local char t_noted_text[256] = "";
// Set by NoteError and cleared by the next Raise. It tells a text written for the raise now under
// way from one left over by an earlier raise.
thread_local bool t_noted_fresh = false;

[[noreturn]] void Fatal(const char* what) {
  std::fprintf(stderr, "PDF library: %s\n", what);
  std::abort();
}

// The frame is not popped here: it still counts in t_depth when its restore procedure runs, so the
// code that lands there must call PopFrame itself. The jump runs no destructors, so call this only
// when no local object still needs one.
[[noreturn]] void Raise(int32_t code) {
  t_error = code;
  // Without a fresh note the old text is dropped. Otherwise a second raise with the same code
  // would pass the comparison in NotedError and show the earlier failure's message.
  if (!t_noted_fresh) t_noted_text[0] = '\0';
  t_noted_fresh = false;
  t_noted_code = code;
  if (t_depth == 0) Fatal("error raised with no error frame open");
  const FrameEntry entry = t_frames[t_depth - 1];
  entry.restore(entry.frame);
  Fatal("an error frame's restore procedure returned");
}

// Call this before the raise it describes. The text is cut to 255 bytes plus the terminator, and a
// null detail counts as no text.
void NoteError(int32_t code, const char* detail) noexcept {
  t_noted_code = code;
  t_noted_fresh = true;
  std::snprintf(t_noted_text, sizeof t_noted_text, "%s", detail ? detail : "");
}

// Gives the text only when the code asked about is the one last noted or raised, so an older code
// gets null and the caller falls back to something general.
const char* NotedError(int32_t code) noexcept {
  return code == t_noted_code && t_noted_text[0] ? t_noted_text : nullptr;
}

const char* ErrorMessage() {
  const char* noted = NotedError(t_error);
  return noted ? noted : "";
}

// The depth is checked before the write, so 64 frames may be open at once and the 65th ends the
// process. It cannot be raised as an error, since it is the error frames themselves that have run
// out.
void PushFrame(void* frame, VMRKRestoreProc restore) {
  if (t_depth == kMaxFrames) Fatal("too many nested error frames");
  t_frames[t_depth++] = FrameEntry{frame, restore};
}

void PopFrame() {
  if (t_depth > 0) --t_depth;
}

int32_t ErrorCode() {
  return t_error;
}

void NotImplementedSlot() {
  Raise(kVMRKErrNotImplemented);
}

// Atoms -------------------------------------------------------------------

std::mutex g_atom_mutex;
// Maps a text to its number, which is also its index in g_atom_texts. Both containers change under
// g_atom_mutex so that they stay in step.
std::unordered_map<std::string, VMRKAtom> g_atoms;
// A deque keeps each text where it is, so atom texts stay valid.
std::deque<std::string> g_atom_texts{std::string()};

// The number is the size of g_atom_texts before the new text is appended. That list starts with
// one placeholder, so the first text gets 1 and lands at index 1, the next gets 2, and a text seen
// before gets its old number back. No text ever gets 0.
VMRKAtom Atom(const std::string& text) {
  std::lock_guard lock(g_atom_mutex);
  auto [it, added] = g_atoms.try_emplace(text, static_cast<VMRKAtom>(g_atom_texts.size()));
  if (added) g_atom_texts.push_back(text);
  return it->second;
}

// The pointer is used after the lock is gone, which works because entries are neither changed nor
// removed. Atom 0 is refused although index 0 exists. The failure is a C++ exception, so code
// reached from a table must call this inside Call.
const char* AtomText(VMRKAtom atom) {
  std::lock_guard lock(g_atom_mutex);
  if (atom == 0 || atom >= g_atom_texts.size()) {
    throw engine::EngineError(engine::kBadParameter, "unknown atom");
  }
  return g_atom_texts[atom].c_str();
}

// Tables ------------------------------------------------------------------

// Every table of this build answers requests up to this version.
constexpr uint32_t kTableVersion = 0x80000;

// Each slot starts as NotImplementedSlot, so calling a slot that nobody filled raises an error the
// caller can handle instead of jumping through a null pointer.
Table::Table(size_t count) : m_slots(count, &NotImplementedSlot) {}

const Tables& AllTables();

// There are two kinds of failure: an atom that was never made raises, while an unknown table name
// or too new a version returns null. Version 0x80000 and anything lower is answered, 0x80001 is
// not.
VMRKTable GetTable(VMRKAtom name, uint32_t version) {
  return Call([&]() -> VMRKTable {
    const auto& tables = AllTables();
    auto it = tables.by_name.find(AtomText(name));
    if (it == tables.by_name.end() || version > kTableVersion) return nullptr;
    return it->second.Address();
  });
}

// The table's address is the key, so this knows just the addresses recorded at the end of
// MakeTables; for another pointer it returns -1 without reading through it.
int32_t TableVersion(VMRKTable table) {
  const auto& versions = AllTables().versions;
  auto it = versions.find(table);
  return it == versions.end() ? -1 : static_cast<int32_t>(it->second);
}

// Texts, path names, file system ------------------------------------------

VMRKFileSystemRec* const kDefaultFileSystem = reinterpret_cast<VMRKFileSystemRec*>(0x1);

// The caller owns the new text and gives it back through DestroyText.
VMRKText NewText() {
  return Call([] { return reinterpret_cast<VMRKText>(new Text); });
}

VMRKText TextFromString(const char* text, int32_t /*kind*/) {
  return Call([&] {
    if (!text) throw engine::EngineError(engine::kBadParameter, "no text");
    return reinterpret_cast<VMRKText>(new Text{text});
  });
}

void DestroyText(VMRKText text) {
  delete reinterpret_cast<Text*>(text);
}

// The pointer leads into the text object itself. It is good until the text is destroyed or
// overwritten, as PageLabel does with its output text.
const char* TextGetString(VMRKText text) {
  return Call([&] {
    if (!text) throw engine::EngineError(engine::kBadParameter, "no text");
    return reinterpret_cast<Text*>(text)->utf8.c_str();
  });
}

// The value is a marker and not the address of a record. PathNameFromText compares it and nothing
// here may read through it.
VMRKFileSystem DefaultFileSystem() {
  return kDefaultFileSystem;
}

VMRKPathName PathNameFromText(VMRKFileSystem fs, VMRKAtom kind, VMRKText text, void*) {
  return Call([&] {
    // The kind is compared by its text because atom numbers depend on the order in which texts
    // were first used.
    if (fs != kDefaultFileSystem || !text || std::strcmp(AtomText(kind), "DIPathWithASText") != 0) {
      throw engine::EngineError(engine::kBadParameter, "unsupported path name");
    }
    return reinterpret_cast<VMRKPathName>(new PathName{reinterpret_cast<Text*>(text)->utf8});
  });
}

void ReleasePathName(VMRKFileSystem, VMRKPathName path) {
  delete reinterpret_cast<PathName*>(path);
}

// Documents and pages -----------------------------------------------------

void RestoreInternal(void* frame) {
  std::longjmp(static_cast<InternalFrame*>(frame)->jump, 1);
}

// Calls the authorisation callback under a frame of the library's own, so a
// raise inside it comes back here instead of jumping over the open. Returns
// the raised code, or 0.

int32_t CallAuthorisation(VMRKAuthProc auth, VMRKDocument doc, void* client_data) {
  // The frame lives on this function's stack, so it has to be popped on both ways out: after a
  // normal return of the callback, and after a raise, which arrives as a second return from setjmp
  // with the value 1.
  InternalFrame frame;
  PushFrame(&frame, RestoreInternal);
  if (setjmp(frame.jump) == 0) {
    auth(doc, client_data);
    PopFrame();
    return 0;
  }
  PopFrame();
  // A callback may raise code 0. That would read as success in OpenDoc, so it is turned into the
  // general error.
  return t_error != 0 ? t_error : kVMRKErrGeneral;
}

// The result depends on who unlocks the document. One that needs no password skips the callback.
// Otherwise a raise in the callback is passed on with its code, and a missing callback, or one
// that returns without having unlocked the document, gives kVMRKErrNeedsPassword.
VMRKDocument OpenDoc(VMRKPathName path, VMRKFileSystem, VMRKAuthProc auth, void* client_data,
                     int32_t /*repair: always*/) {
  int32_t code = 0;
  VMRKDocument opened = Call([&] {
    if (!path) throw engine::EngineError(engine::kBadParameter, "no path name");
    return reinterpret_cast<VMRKDocument>(
        engine::OpenDocument(reinterpret_cast<PathName*>(path)->path));
  });
  // Document state is read with nothrow calls only: a raise must not jump
  // over the open document.
  if (!engine::Authenticated(Doc(opened))) {
    code = auth ? CallAuthorisation(auth, opened, client_data) : 0;
    if (code == 0 && !engine::Authenticated(Doc(opened))) code = kVMRKErrNeedsPassword;
  }
  if (code != 0) {
    // The document must be closed before Raise, which does not return; the caller never gets the
    // handle and could not close it.
    engine::CloseDocument(Doc(opened));
    Raise(code);
  }
  return opened;
}

void CloseDoc(VMRKDocument doc) {
  engine::CloseDocument(Doc(doc));
}

// A refusal is an ordinary return value here, not a raise; 0 means granted. For kVMRKPermModify
// the password is not looked at, and every other operation is treated as an attempt to
// authenticate with it.
int32_t PermRequest(VMRKDocument doc, int32_t, int32_t operation, const char* password) {
  return Call([&] {
    if (operation == kVMRKPermModify) {
      return engine::MayModify(Doc(doc)) ? 0 : kVMRKErrPermissionDenied;
    }
    return engine::Authenticate(Doc(doc), password) ? 0 : kVMRKErrBadPassword;
  });
}

int32_t PageCount(VMRKDocument doc) {
  return Call([&] { return engine::PageCount(Doc(doc)); });
}

// Each page acquired is to be given back through ReleasePage.
VMRKPage AcquirePage(VMRKDocument doc, int32_t index) {
  return Call([&] { return reinterpret_cast<VMRKPage>(engine::LoadPage(Doc(doc), index)); });
}

void ReleasePage(VMRKPage page) {
  engine::DropPage(PageOf(page));
}

int32_t PageRotation(VMRKPage page) {
  return Call([&] { return engine::PageRotation(PageOf(page)); });
}

// Makes a 16.16 fixed number: 1.5 becomes 98304 and -0.5 becomes -32768, with any finer fraction
// cut toward zero. The limit keeps the product inside int32_t, since 32768 * 65536 is 2^31. The
// test is written as a negation so that NaN, which fails both comparisons, is refused too.
int32_t ToFixed(float value) {
  if (!(value > -32768.0f && value < 32768.0f)) {
    throw engine::EngineError(engine::kOutOfRange, "rectangle out of range");
  }
  return static_cast<int32_t>(value * 65536.0f);
}

VMRKFixedRect ToFixedRect(const engine::Box& box) {
  return VMRKFixedRect{ToFixed(box.left), ToFixed(box.top), ToFixed(box.right),
                       ToFixed(box.bottom)};
}

// The box is read and converted before anything is stored, so a coordinate out of range raises and
// leaves the caller's rectangle as it was.
void PageBox(VMRKPage page, VMRKAtom name, VMRKFixedRect* out) {
  Call([&] {
    if (!out) throw engine::EngineError(engine::kBadParameter, "no box");
    const engine::Box box = engine::PageBox(PageOf(page), AtomText(name));
    *out = ToFixedRect(box);
  });
}

int32_t PageHasTransparency(VMRKPage page, int32_t) {
  return Call([&] { return engine::PageHasTransparency(PageOf(page)) ? 1 : 0; });
}

int32_t PageLabel(VMRKDocument doc, int32_t index, VMRKText out) {
  return Call([&] {
    if (!out) throw engine::EngineError(engine::kBadParameter, "no text");
    auto label = engine::PageLabel(Doc(doc), index);
    // The output is overwritten even when the page has no label, so an old text cannot be taken
    // for one. The return value tells a missing label (0) from an empty one (1).
    reinterpret_cast<Text*>(out)->utf8 = label.value_or(std::string());
    return label ? 1 : 0;
  });
}

// Both handle types stand for the same engine document, so the result needs no release of its own
// and ends with the document.
VMRKCosDoc DocCosDoc(VMRKDocument doc) {
  return doc;
}

VMRKCosObj PageCosObj(VMRKPage page) {
  return Call([&] { return ToVMRK(engine::PageObject(PageOf(page))); });
}

VMRKCosObj PageResources(VMRKPage page) {
  return Call([&] { return ToVMRK(engine::PageResources(PageOf(page))); });
}

// Cos ---------------------------------------------------------------------

int32_t CosGetType(VMRKCosObj obj) {
  return Call([&] { return static_cast<int32_t>(engine::CosGetType(FromVMRK(obj))); });
}

VMRKAtom CosNameValue(VMRKCosObj obj) {
  return Call([&] { return Atom(engine::CosNameValue(FromVMRK(obj))); });
}

VMRKCosObj CosDictGet(VMRKCosObj dict, VMRKAtom key) {
  return Call([&] { return ToVMRK(engine::CosDictGet(FromVMRK(dict), AtomText(key))); });
}

VMRKCosObj CosDictGetString(VMRKCosObj dict, const char* key) {
  return Call([&] {
    if (!key) throw engine::EngineError(engine::kBadParameter, "no key");
    return ToVMRK(engine::CosDictGet(FromVMRK(dict), key));
  });
}

VMRKBool16 CosDictKnownString(VMRKCosObj dict, const char* key) {
  return Call([&]() -> VMRKBool16 {
    if (!key) throw engine::EngineError(engine::kBadParameter, "no key");
    return engine::CosDictKnown(FromVMRK(dict), key) ? 1 : 0;
  });
}

// Carries the caller's visitor through the engine's single data pointer and brings back the code
// of a raise inside it; 0 means that none happened.
struct EnumState {
  VMRKCosVisitProc visit;
  void* data;
  int32_t raised = 0;
};

// Calls a visitor under a frame of the library's own, like the
// authorisation callback: a raise in it ends the walk and is raised again
// once the walk's objects are gone.
int32_t CallVisitor(EnumState* state, VMRKAtom key, VMRKCosObj value) {
  InternalFrame frame;
  PushFrame(&frame, RestoreInternal);
  if (setjmp(frame.jump) == 0) {
    int32_t go_on = 0;
    try {
      go_on = state->visit(key, value, state->data);
    } catch (...) {
      // A callback must not throw through the library; treat it as a raise.
      PopFrame();
      state->raised = kVMRKErrGeneral;
      // Returning 0 is how the visitor asks to stop, so a failure ends the walk by the normal
      // route and the engine unwinds as usual. Only state->raised tells the two apart.
      return 0;
    }
    PopFrame();
    return go_on;
  }
  PopFrame();
  state->raised = t_error != 0 ? t_error : kVMRKErrGeneral;
  return 0;
}

// Returns 1 when the walk reached its end and 0 when the visitor stopped it by returning 0. A null
// visitor raises.
int32_t CosEnum(VMRKCosObj obj, VMRKCosVisitProc visit, void* data) {
  EnumState state{visit, data};
  const int32_t finished = Call([&] {
    if (!visit) throw engine::EngineError(engine::kBadParameter, "no visitor");
    return engine::CosEnum(
               FromVMRK(obj),
               [](const std::string& key, engine::CosObj value, void* raw) {
                 auto* s = static_cast<EnumState*>(raw);
                 // An entry with an empty key is reported with atom 0. AtomText refuses that
                 // number, so a visitor must test for it before asking for the key's text.
                 return CallVisitor(s, key.empty() ? 0 : Atom(key), ToVMRK(value)) != 0;
               },
               &state)
               ? 1
               : 0;
  });
  // This has to stay outside Call: by now the walk has returned and its objects are destroyed, so
  // the jump skips nothing.
  if (state.raised != 0) Raise(state.raised);
  return finished;
}

VMRKCosObj CosDocRoot(VMRKCosDoc doc) {
  return Call([&] { return ToVMRK(engine::DocumentRoot(Doc(doc))); });
}

void CosStringBytes(VMRKCosObj obj, char* buffer, uint32_t size, uint32_t* length) {
  Call([&] {
    if (!buffer || !length) throw engine::EngineError(engine::kBadParameter, "no buffer");
    const std::string bytes = engine::CosStringBytes(FromVMRK(obj));
    // At most size bytes are copied and no terminator is added. A string of 10 bytes with a size
    // of 4 gives 4 bytes and a length of 4, so a length equal to size may mean that the string was
    // cut.
    const size_t n = std::min<size_t>(bytes.size(), size);
    std::memcpy(buffer, bytes.data(), n);
    *length = static_cast<uint32_t>(n);
  });
}

int32_t CosArrayLength(VMRKCosObj array) {
  return Call([&] { return engine::CosArrayLength(FromVMRK(array)); });
}

VMRKCosObj CosArrayGet(VMRKCosObj array, int32_t index) {
  return Call([&] { return ToVMRK(engine::CosArrayGet(FromVMRK(array), index)); });
}

// Drawing and instances ---------------------------------------------------

void DrawPage(VMRKPage page, KLUContainer port, int32_t, int32_t, int32_t, int32_t,
              VMRKCancelProc cancel, void* client_data) {
  Call([&] { engine::DrawPage(PageOf(page), port, cancel, client_data); });
}

// The calling thread's library instance: its block and its font set.
struct Instance {
  void* block = nullptr;
  engine::FontSet* font_set = nullptr;
  KLULookupProc lookup = nullptr;
};
// Filled by VMRKInitFriends and VMRKInitThreadLocalData and emptied by EndInstance, each acting on
// the calling thread alone.
thread_local Instance t_instance;

KLULookupProc InstanceLookup() {
  return t_instance.lookup;
}

// One key serves the whole process while each thread stores its own block under it. g_key_made
// keeps the outcome, because call_once does not run again after a failed pthread_key_create.
std::once_flag g_key_once;
pthread_key_t g_key;
bool g_key_made = false;

void EndInstance() {
  if (t_instance.block) {
    // The key is cleared before the block is freed, so that a later lookup on this thread finds
    // null and not freed memory. A non-null block implies that the key was made.
    pthread_setspecific(g_key, nullptr);
    std::free(t_instance.block);
  }
  engine::FontSetRelease(t_instance.font_set);
  // Resetting the record lets the thread start again later and keeps a second call from freeing
  // the same block twice.
  t_instance = Instance{};
  engine::EndThread();
}

// The table list ----------------------------------------------------------

Tables MakeTables() {
  Tables tables;
  // Returns a reference into by_name. The references are used after further tables are added, core
  // for instance near the end, so the container must not move its elements as it grows.
  auto add = [&](const char* name, size_t count) -> Table& {
    return tables.by_name.emplace(name, Table(count)).first->second;
  };
  Table& core = add("Core", 16);
  core.Set(1, &Raise);
  core.Set(2, &PushFrame);
  core.Set(3, &PopFrame);
  core.Set(4, &ErrorCode);
  // Not a slot of the library this one stands in for: the message of the
  // last error, so that a user reads why rather than a number.
  core.Set(15, &ErrorMessage);
  // The unary plus turns the lambda into a plain function pointer. Atom and AtomText throw C++
  // exceptions, so their slots wrap them in Call instead of pointing at them directly.
  core.Set(
      5, +[](const char* text) {
        return Call([&] {
          if (!text) throw engine::EngineError(engine::kBadParameter, "no atom text");
          return Atom(text);
        });
      });
  core.Set(
      7, +[](VMRKAtom atom) { return Call([&] { return AtomText(atom); }); });
  core.Set(10, &GetTable);

  Table& support = add("ScrvSupport", 112);
  support.Set(21, &DefaultFileSystem);
  support.Set(25, &ReleasePathName);
  support.Set(52, &PathNameFromText);
  support.Set(103, &TableVersion);

  Table& extra = add("ASExtra", 32);
  extra.Set(3, &NewText);
  extra.Set(4, &TextFromString);
  extra.Set(12, &DestroyText);
  extra.Set(25, &TextGetString);

  Table& model = add("PDModel", 616);
  model.Set(71, &CloseDoc);
  model.Set(78, &DocCosDoc);
  model.Set(83, &PageCount);
  model.Set(84, &AcquirePage);
  model.Set(138, &ReleasePage);
  model.Set(140, &PageCosObj);
  model.Set(142, &PageRotation);
  model.Set(158, &PageResources);
  model.Set(291, &OpenDoc);
  model.Set(361, &PermRequest);
  model.Set(362, &PageBox);
  model.Set(377, &PageHasTransparency);
  model.Set(514, &PageLabel);

  Table& cos = add("Cos", 96);
  cos.Set(2, &CosGetType);
  cos.Set(4, &CosEnum);
  cos.Set(19, &CosNameValue);
  cos.Set(21, &CosDictGet);
  cos.Set(25, &CosArrayGet);
  cos.Set(29, &CosArrayLength);
  cos.Set(34, &CosDocRoot);
  cos.Set(58, &CosStringBytes);
  cos.Set(85, &CosDictGetString);
  cos.Set(86, &CosDictKnownString);

  Table& priv = add("VMRKPriv", 48);
  priv.Set(13, &DrawPage);
  priv.Set(22, &EndInstance);

  // These tables are registered so that a request by name finds them; a slot that is not filled
  // later raises when it is called.
  for (const char* name : {"VMRKCore", "PDFEditRead", "PDFEditWrite", "PDSysFont", "PagePDEContent",
                           "PDSWrite", "PDSRead", "PDMetadata", "PDFEditPrivate"}) {
    add(name, 64);
  }
  core.Set(12, &EndInstance);
  // Both calls need the tables above to exist already, since slots are set in tables looked up by
  // name.
  AddObjectSlots(tables);
  AddWritingSlots(tables);
  // Done last, so that every table in the list by then has its address recorded for TableVersion.
  for (const auto& [name, table] : tables.by_name) tables.versions[table.Address()] = kTableVersion;
  return tables;
}

// The list is built on the first call, and the language makes other threads wait until it is
// complete. It is constant afterwards, so lookups need no lock.
const Tables& AllTables() {
  static const Tables tables = MakeTables();
  return tables;
}

int32_t Start(const VMRKInitRecord* record) {
  // A record larger than the one known here is accepted; a smaller one is refused because its
  // fields could not all be read.
  if (!record || record->size < sizeof(VMRKInitRecord)) return kVMRKErrGeneral;
  // Building the tables now lets a failure come back as the result of starting.
  AllTables();
  return engine::StartThread() ? 0 : engine::kNoMemory;
}

}  // namespace vmrk

using namespace vmrk;

extern "C" {

// Failures are returned as codes because the caller may have no error frame open yet, and a raise
// without one ends the process.
MEETRIX_ENGINE_ENTRY int32_t VMRKInit(const VMRKInitRecord* record) {
  try {
    return Start(record);
  } catch (...) {
    return kVMRKErrGeneral;
  }
}

MEETRIX_ENGINE_ENTRY int32_t VMRKInitFriends(const VMRKInitRecord* record,
                                             const VMRKFriendRecord* friends) {
  const int32_t result = VMRKInit(record);
  if (result != 0 || !friends) return result;
  auto* set = static_cast<engine::FontSet*>(friends->font_set);
  // The new reference is taken before the old one is released, so passing the set already held
  // cannot drop its last reference in between.
  if (set && engine::FontSetAddRef(set) != 0) {
    engine::FontSetRelease(t_instance.font_set);
    t_instance.font_set = set;
  }
  t_instance.lookup = friends->lookup;
  return 0;
}

// This is the way in to all the other tables: slot 10 of the core table is GetTable.
MEETRIX_ENGINE_ENTRY VMRKTable VMRKGetCoreHFT() {
  try {
    return AllTables().by_name.at("Core").Address();
  } catch (...) {
    return nullptr;
  }
}

// Returns 1 on success and 0 on failure. Calling it again on the same thread resizes the block,
// which may move it, and clears its contents.
MEETRIX_ENGINE_ENTRY int32_t VMRKInitThreadLocalData(uint32_t* tls_index, uint32_t block_size) {
  if (!tls_index || block_size < sizeof(VMRKThreadBlock)) return 0;
  std::call_once(g_key_once, [] { g_key_made = pthread_key_create(&g_key, nullptr) == 0; });
  if (!g_key_made) return 0;
  if (!engine::StartThread()) return 0;
  void* block =
      t_instance.block ? std::realloc(t_instance.block, block_size) : std::malloc(block_size);
  // When realloc fails the old block is still valid and still held by t_instance, so EndInstance
  // can free it.
  if (!block) return 0;
  std::memset(block, 0, block_size);
  // Recorded before pthread_setspecific, so the block has an owner even if that call fails.
  t_instance.block = block;
  if (pthread_setspecific(g_key, block) != 0) return 0;
  // Every thread's import passes the same word, which other threads read
  // meanwhile: store it atomically.
  std::atomic_ref<uint32_t>(*tls_index)
      .store(static_cast<uint32_t>(g_key), std::memory_order_release);
  return 1;
}

}  // extern "C"
