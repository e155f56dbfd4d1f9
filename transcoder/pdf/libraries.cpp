#include "pdf/libraries.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "meetrix/client/bootstrap.h"
#include "meetrix/client/color.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/zuo.h"
#include "meetrix/platform/shared_library.h"

namespace quorvel {
namespace {

KLULookupProc g_lookup = nullptr;
uint32_t g_startCounter = 0;

enum Stage : int {
  kNothing = 0,
  kBase,
  kColour,
  kGraphics,
  kFonts,
  kUtilities,
  kPdf,
  kJpeg2000,
  kSwf,
};

void OnKLUReport(const char*) {}

[[noreturn]] void Fail(LibraryScope& scope, const char* message) {
  TermLibraries(scope);
  throw std::runtime_error(message);
}

}  // namespace

void* PoolMalloc(size_t size) {
  return std::malloc(size);
}
void PoolFree(void* block) {
  std::free(block);
}

KLULookupProc KeptLookup() {
  return g_lookup;
}
uint32_t LibraryStartCounter() {
  return g_startCounter;
}

std::string ReadCommonFilesDir() {
  if (const char* dir = std::getenv("QUORVEL_COMMON_FILES_DIR"); dir && *dir) return dir;
  const std::string exeDir = meetrix::platform::ExecutableDirectory();
  if (exeDir.empty()) return {};
  return exeDir + "CommonFiles";
}

FontPaths::FontPaths(const std::string& dir)
    : m_root(dir + "/Orvex"),
      m_fonts(dir + "/Orvex/VMRK/8.0/Fonts"),
      m_names(dir + "/Orvex/TypeSupport/FntNames.db"),
      m_unicode(dir + "/Orvex/TypeSupport/Unicode"),
      m_cmaps(dir + "/Orvex/TypeSupport/CMaps") {
  m_record = {1,
              m_root.c_str(),
              m_root.c_str(),
              m_fonts.c_str(),
              m_names.c_str(),
              m_unicode.c_str(),
              m_root.c_str(),
              m_cmaps.c_str(),
              m_root.c_str()};
}

std::unique_ptr<LibraryScope> InitLibraries(const std::optional<std::string>& resourceDir,
                                            const LibraryEntries& entries, PdfEngine& pdf) {
  auto scope = std::make_unique<LibraryScope>(entries, pdf);
  LibraryScope& s = *scope;

  ++g_startCounter;
  KLULookupProc lookup = entries.kluStart(&PoolMalloc, &PoolFree, nullptr, nullptr, nullptr,
                                          nullptr, &OnKLUReport, g_startCounter);
  if (!lookup) throw std::runtime_error("couldn't initialize");
  s.m_started = kBase;
  bool bound = false;
  try {
    bound = KLU_T_MT::KLUClientInit(lookup) != 0;
  } catch (const std::exception&) {
    bound = false;
  }
  if (!bound) Fail(s, "couldn't initialize");
  g_lookup = lookup;

  if (!entries.zuoStart(lookup, 0)) Fail(s, "couldn't initialize ZUO");
  s.m_started = kColour;
  if (!entries.vrxStart(lookup, 0x41e14, 0, 0)) Fail(s, "couldn't initialize VRX");
  s.m_started = kGraphics;

  const std::string fontDir = resourceDir ? *resourceDir : ReadCommonFilesDir();
  std::optional<FontPaths> fontPaths;
  if (!fontDir.empty()) fontPaths.emplace(fontDir);
  if (!entries.fontivarStart(lookup, 0x12, 0, fontPaths ? &fontPaths->Record() : nullptr)) {
    Fail(s, "couldn't initialize Fontivar");
  }
  s.m_started = kFonts;
  if (!entries.utilsStart(lookup)) Fail(s, "couldn't initialize KLUUtils");
  s.m_started = kUtilities;

  // The PDF library gets "-c" only: without it, it looks below the current
  // directory.
  if (!pdf.InitThread(resourceDir, lookup)) Fail(s, "couldn't initialize pfd library");
  s.m_pdfContext = std::make_unique<PdfEngineContext>(pdf);
  s.m_started = kPdf;

  wavelix_memory::Start();
  entries.wavelixInit(&wavelix_memory::Table());
  s.m_started = kJpeg2000;

  if (!entries.swfStart(lookup)) Fail(s, "couldn't initialize SWFPort");
  s.m_started = kSwf;
  return scope;
}

void TermLibraries(LibraryScope& scope) {
  const LibraryEntries& e = scope.m_entries;
  const int started = scope.m_started;
  scope.m_started = kNothing;
  if (started >= kSwf) e.swfStop();
  scope.m_pdfContext.reset();
  if (started >= kJpeg2000) {
    e.wavelixShutDown();
    wavelix_memory::Stop();
  }
  if (started >= kUtilities) e.utilsStop();
  if (started >= kFonts) e.fontivarStop();
  if (started >= kGraphics) e.vrxStop();
  if (started >= kColour) e.zuoStop();
  if (started >= kBase) {
    KLU_T_MT::KLUClientTerminate();
    KLU_T_MT::KLUInstallReleaseStubs();
    g_lookup = nullptr;
    g_startCounter = e.kluStop();
  }
}

LibraryScope::~LibraryScope() {
  if (m_started != kNothing) TermLibraries(*this);
}

namespace wavelix_memory {
namespace {

struct TrackedEntry {
  int32_t key = 0;
  uint32_t size = 0;
  KLU_T_MT::CKLUSharedBuff buffer;  // empty until the first lock
};

std::mutex g_lock;
// Null while the library is not started: every handle procedure then
// answers 0. A map node's address is stable, so the entry's address is the
// handle.
std::map<int32_t, TrackedEntry>* g_tree = nullptr;
// The handles handed out and not freed, to refuse any other address.
std::unordered_set<const void*> g_handles;
int32_t g_lastKey = 0;

// The entry a handle names, or null for a handle that is not ours.
TrackedEntry* Find(WavelixHandle handle) {
  if (!g_tree || !handle || !g_handles.contains(handle)) return nullptr;
  return static_cast<TrackedEntry*>(handle);
}

WavelixHandle AllocHandle(size_t size) {
  std::lock_guard lock(g_lock);
  if (!g_tree || size > UINT32_MAX) return nullptr;
  try {
    const int32_t key = ++g_lastKey;
    TrackedEntry& entry = (*g_tree)[key];
    entry = TrackedEntry{key, static_cast<uint32_t>(size), {}};
    g_handles.insert(&entry);
    return &entry;
  } catch (...) {
    return nullptr;
  }
}

void* LockHandle(WavelixHandle handle) {
  std::lock_guard lock(g_lock);
  TrackedEntry* entry = Find(handle);
  if (!entry) return nullptr;
  if (!entry->buffer.Handle()) {
    // A callback of a library: an exception must not cross it.
    try {
      entry->buffer = KLU_T_MT::CKLUSharedBuff(entry->size);
    } catch (...) {
      return nullptr;
    }
  }
  return entry->buffer.Data();
}

int32_t UnlockHandle(WavelixHandle) {
  return 0;
}

int32_t FreeHandle(WavelixHandle handle) {
  std::lock_guard lock(g_lock);
  if (TrackedEntry* entry = Find(handle)) {
    g_handles.erase(handle);
    g_tree->erase(entry->key);
  }
  return 0;
}

void* Alloc(size_t size) {
  try {
    return KLU_T_MT::CKLUClientBase::Alloc(size);
  } catch (...) {
    return nullptr;
  }
}

void Free(void* block) {
  KLU_T_MT::CKLUClientBase::Free(block);
}

void* Copy(void* destination, const void* source, size_t count) {
  if (count) std::memmove(destination, source, count);
  return destination;
}

void* Fill(void* destination, int value, size_t count) {
  if (count) std::memset(destination, value, count);
  return destination;
}

const WavelixMemoryTable kTable = {&AllocHandle, &LockHandle, &UnlockHandle, &FreeHandle,
                                   &Alloc,       &Free,       &Copy,         &Fill};

}  // namespace

void Start() {
  std::lock_guard lock(g_lock);
  delete g_tree;
  g_handles.clear();
  g_tree = new (std::nothrow) std::map<int32_t, TrackedEntry>;
  g_lastKey = 0;
}

void Stop() {
  std::lock_guard lock(g_lock);
  delete g_tree;
  g_tree = nullptr;
  g_handles.clear();
}

const WavelixMemoryTable& Table() {
  return kTable;
}

size_t LiveHandles() {
  std::lock_guard lock(g_lock);
  return g_tree ? g_tree->size() : 0;
}

int32_t KeyOf(WavelixHandle handle) {
  std::lock_guard lock(g_lock);
  const TrackedEntry* entry = Find(handle);
  return entry ? entry->key : 0;
}

}  // namespace wavelix_memory

ConversionContext::ConversionContext(ProgressCallBack* progress,
                                     std::optional<std::string> resourceDir,
                                     const std::function<void()>& startColorEngine)
    : m_dict(KLU_T_MT::CPOSDict::New()),
      m_progress(progress),
      m_resourceDir(std::move(resourceDir)) {
  if (startColorEngine) startColorEngine();
}

bool LoadColorProfile(std::FILE* file, ZUOProfile* profile) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file, &std::fclose);
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(file);
  // Profiles are small; a file that does not fit 32 bits is no profile.
  if (size <= 0 || size > 0x7fffffff) return false;
  std::rewind(file);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  KLU_T_MT::CZUO::Init();
  // The engine keeps its own copy of the bytes.
  return KLU_T_MT::CZUO::MakeBufferProfile(profile, bytes.data(), static_cast<uint32_t>(read)) == 0;
}

void StartColorEngine() {
  if (KLU_T_MT::CZUO::Init()) KLU_T_MT::CZUO::BuildDatabase();
}

namespace {

// A graphics-library profile over an engine profile; the engine's
// reference is dropped once the library holds its own.
KLU_T_MT::CVRXColorProfile LibraryProfile(ZUOProfile engine, const std::string& what) {
  KLU_T_MT::CVRXColorProfile profile(engine);
  KLU_T_MT::CZUO::UnReferenceProfile(engine);
  if (!profile.GetContainer()) throw std::runtime_error("cannot use the colour profile " + what);
  return profile;
}

KLU_T_MT::CVRXColorProfile ProfileFromFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("Cannot open " + path + " for read");
  ZUOProfile engine = nullptr;
  if (!LoadColorProfile(file, &engine) || !engine) {
    throw std::runtime_error("not a colour profile: " + path);
  }
  return LibraryProfile(engine, path);
}

}  // namespace

KLU_T_MT::CVRXDictionary BuildColorOptions(const std::string& rgbPath,
                                           const std::string& cmykPath) {
  const KLU_T_MT::CVRXColorProfile rgb = ProfileFromFile(rgbPath);
  ZUOProfile engineGray = nullptr;
  if (KLU_T_MT::CZUO::ProfileFromCode(&engineGray) != 0 || !engineGray) {
    throw std::runtime_error("the colour engine has no built-in gray profile");
  }
  const KLU_T_MT::CVRXColorProfile gray = LibraryProfile(engineGray, "DG20");
  const KLU_T_MT::CVRXColorProfile cmyk = ProfileFromFile(cmykPath);
  return KLU_T_MT::BuildColorOptions(rgb, gray, cmyk);
}

}  // namespace quorvel
