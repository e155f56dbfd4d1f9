// Start and stop, the procedure registry, memory over the start callbacks,
// and the hooks of the test build.

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "internal.h"
#include "meetrix/engines/entries.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"
#if defined(KLU_TEST_HOOKS)
#include "meetrix/klu/test_hooks.h"
#endif

namespace klu {
namespace {

// The start stores the caller's callbacks, seeds the unregister count, lets each part register its
// procedures and returns the lookup function through which clients reach them. Procedures live in
// a map keyed by interface, method and procedure name; a lookup takes the registry lock shared, a
// change takes it exclusively. Memory blocks carry a header and are tracked while live, so a bad
// free is caught and the stop can free leftovers. Start and stop run under one mutex, and a failed
// start goes through the same teardown as a stop. The test hooks can hide procedures, force errors
// and fail allocations.
struct Callbacks {
  KLUAllocCallback alloc = nullptr;
  KLUFreeCallback free = nullptr;
  KLUReportCallback report = nullptr;
};

// Held through the whole of a start or stop; guards g_running.
std::mutex g_start_mutex;
bool g_running = false;
// Set before the first registration and cleared after the teardown, which still needs the free
// callback.
Callbacks g_callbacks;
// Never 0 while the library runs; changes on every unregistration. Read by
// clients through KLUGetUnregisterCountAddr with atomic loads.
alignas(4) uint32_t g_unregister_count = 0;

// Guards both maps below, which must change together.
std::shared_mutex g_registry_mutex;
std::unordered_map<std::string, KLUProcAddr> g_procs;
// The full keys registered under each interface, so unregistering one need not scan g_procs.
std::map<std::string, std::vector<std::string>> g_interfaces;

// The separator keeps the parts apart: without it, "ab" with "c" and "a" with "bc" would give the
// same key.
std::string Key(const char* interface_name, const char* method, const char* procedure) {
  std::string key(interface_name);
  key.push_back('\x1f');
  key += method;
  key.push_back('\x1f');
  key += procedure;
  return key;
}

// Memory blocks carry their size in front; the header keeps the block
// aligned as malloc would.
struct alignas(16) BlockHeader {
  // Bytes the caller asked for, without the header.
  size_t size;
  // Set when the block is made and zeroed just before it is freed.
  uint64_t magic;
};
constexpr uint64_t kBlockMagic = 0x4b4c55424c4f434bULL;
// Holds header addresses, not the pointers callers get, which lie one header further on.
LiveSet<BlockHeader> g_blocks;

#if defined(KLU_TEST_HOOKS)
struct ForcedErrorSpec {
  std::string message;
  std::string component;
  int32_t id;
};
// Guards g_hidden and g_forced; the other hooks are atomics.
std::mutex g_hooks_mutex;
std::unordered_set<std::string> g_hidden;
std::unordered_map<std::string, ForcedErrorSpec> g_forced;
std::atomic<uint32_t> g_fail_countdown{0};
std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_lookups{0};
std::atomic<bool> g_poison{false};
#endif

// Null for a null or unknown name. Finding nothing is an ordinary answer and makes no error
// object.
KLUProcAddr Lookup(const char* interface_name, const char* method, const char* procedure) {
  if (!interface_name || !method || !procedure) return nullptr;
#if defined(KLU_TEST_HOOKS)
  g_lookups.fetch_add(1);
  {
    std::lock_guard lock(g_hooks_mutex);
    // Matches the procedure name alone, so it is hidden under every interface and method.
    if (g_hidden.count(procedure)) return nullptr;
  }
#endif
  std::shared_lock lock(g_registry_mutex);
  auto it = g_procs.find(Key(interface_name, method, procedure));
  return it == g_procs.end() ? nullptr : it->second;
}

KLUError RegisterProcAddress(const char* interface_name, const char* method, const char* procedure,
                             KLUProcAddr address) {
  KLU_NOTE_CALL();
  if (!interface_name || !method || !procedure || !address) {
    return InvalidArgument("KLURegisterProcAddress: null name or address");
  }
  std::unique_lock lock(g_registry_mutex);
  std::string key = Key(interface_name, method, procedure);
  // Registering a triple again replaces its address. Its key joins the interface's list only the
  // first time, which keeps that list free of duplicates.
  const bool inserted = g_procs.insert_or_assign(key, address).second;
  if (inserted) g_interfaces[interface_name].push_back(std::move(key));
  return nullptr;
}

KLUError UnregisterInterface(const char* interface_name) {
  KLU_NOTE_CALL();
  if (!interface_name) return InvalidArgument("KLUUnregisterInterface: null name");
  {
    std::unique_lock lock(g_registry_mutex);
    auto it = g_interfaces.find(interface_name);
    if (it == g_interfaces.end()) {
      // Released first, so the error is not made while the registry is locked.
      lock.unlock();
      return NewError((std::string("unknown interface: ") + interface_name).c_str(), "KLU");
    }
    for (const std::string& key : it->second) g_procs.erase(key);
    g_interfaces.erase(it);
  }
  // Comes after the erase, so a client that sees the new count and looks up again cannot get the
  // removed entries.
  BumpUnregisterCount();
  return nullptr;
}

// The address stays the same across stops and starts, and clients can poll the count without a
// call.
uint32_t* GetUnregisterCountAddr() {
  return &g_unregister_count;
}

void ReportErrorProc(const char* message) {
  KLU_NOTE_CALL();
  ReportError(message ? message : "");
}

int32_t IsMultiThreaded() {
  return 1;
}

void* MemAlloc(size_t size) {
  KLU_NOTE_CALL();
  return BlockAlloc(size);
}

void MemFree(void* block) {
  KLU_NOTE_CALL();
  BlockFree(block);
}

// Reads the header directly in front of the block, so the block must be a live one from this
// allocator. Null gives 0.
size_t MemGetBlockSize(const void* block) {
  if (!block) return 0;
  auto* header = static_cast<const BlockHeader*>(block) - 1;
  return header->size;
}

void* MemRealloc(void* block, size_t size) {
  KLU_NOTE_CALL();
  if (!block) return BlockAlloc(size);
  void* fresh = BlockAlloc(size);
  if (!fresh) return nullptr;  // the old block stays valid, as with realloc
  // Copies the smaller size: 40 bytes both when 100 shrinks to 40 and when 40 grows to 100. In the
  // second case the last 60 bytes are uninitialised.
  std::memcpy(fresh, block, std::min(size, MemGetBlockSize(block)));
  BlockFree(block);
  return fresh;
}

// Must run while g_callbacks is still set, so that each block returns to the heap it came from.
void FreeAllBlocks() {
  for (BlockHeader* header : g_blocks.Drain()) {
    header->magic = 0;
    if (g_callbacks.free) {
      g_callbacks.free(header);
    } else {
      std::free(header);
    }
  }
}

void ClearRegistry() {
  std::unique_lock lock(g_registry_mutex);
  g_procs.clear();
  g_interfaces.clear();
}

// Also runs after a failed start, when only some of the parts may have registered.
void Teardown() {
  FreeFilters();
  // The programs' cached data may hold containers of this library.
  FreeCache();
  // Containers first: their instances may still release the buffers and
  // progresses they hold.
  FreeContainers();
  FreeBuffersAndProgress();
  FreeErrorsAndAtoms();
  // Follows the parts above, because once the set is drained a BlockFree would report its block as
  // not live.
  FreeAllBlocks();
  ClearRegistry();
}

bool RegisterBootstrap() {
  const std::pair<const char*, KLUProcAddr> procs[] = {
      {klu_names::kRegisterProcAddress, reinterpret_cast<KLUProcAddr>(&RegisterProcAddress)},
      {klu_names::kReportError, reinterpret_cast<KLUProcAddr>(&ReportErrorProc)},
      {klu_names::kUnregisterInterface, reinterpret_cast<KLUProcAddr>(&UnregisterInterface)},
      {klu_names::kGetUnregisterCountAddr, reinterpret_cast<KLUProcAddr>(&GetUnregisterCountAddr)},
      {klu_names::kIsMultiThreaded, reinterpret_cast<KLUProcAddr>(&IsMultiThreaded)},
  };
  for (const auto& [name, address] : procs) {
    // Method and procedure share one name here. A non-null result is an error and fails the start.
    if (RegisterProc(klu_names::kBootstrapInterface, name, name, address)) return false;
  }
  return true;
}

}  // namespace

void BumpUnregisterCount() {
  // Skips 0, which clients read as "never loaded".
  std::atomic_ref<uint32_t> count(g_unregister_count);
  uint32_t current = count.load();
  uint32_t next;
  do {
    // 7 becomes 8, and 0xFFFFFFFF becomes 1. When another thread changes the count first, the
    // exchange reloads current and the step is worked out again, so no unregistration is lost.
    next = current + 1 == 0 ? 1 : current + 1;
  } while (!count.compare_exchange_weak(current, next, std::memory_order_acq_rel));
}

bool AllocationAllowed() {
#if defined(KLU_TEST_HOOKS)
  uint32_t left = g_fail_countdown.load();
  while (left != 0) {
    // With a countdown of 3, the steps 3 to 2 and 2 to 1 succeed and 1 to 0 fails. At 0 the hook
    // is off and allocations pass again.
    if (g_fail_countdown.compare_exchange_weak(left, left - 1)) return left != 1;
  }
#endif
  return true;
}

namespace {
void* NewBlock(size_t size, bool zeroed) {
  if (!AllocationAllowed()) return nullptr;
  // Without this check a huge size would wrap around once the header is added and yield a tiny
  // block.
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  const size_t total = size + sizeof(BlockHeader);
  void* raw = nullptr;
  if (g_callbacks.alloc) {
    raw = g_callbacks.alloc(total);
    // A callback need not return zeroed memory. The clearing covers the header too, so it has to
    // happen before the header is filled in.
    if (raw && zeroed) std::memset(raw, 0, total);
  } else {
    raw = zeroed ? std::calloc(1, total) : std::malloc(total);
  }
  if (!raw) return nullptr;
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  header->magic = kBlockMagic;
  g_blocks.Add(header);
  // Even size 0 gives a real pointer, because the header is still allocated.
  return header + 1;
}
}  // namespace

void* BlockAlloc(size_t size) {
  return NewBlock(size, false);
}

void* BlockAllocZeroed(size_t size) {
  return NewBlock(size, true);
}

// Removing the header from the set is both the test and the claim: if two threads free the same
// block, one succeeds and the other reports. The header's memory is not touched before that.
void BlockFree(void* block) {
  if (!block) return;
  auto* header = static_cast<BlockHeader*>(block) - 1;
  // A block this library did not hand out (or freed twice) is reported,
  // never passed to the allocator.
  if (!g_blocks.Remove(header)) {
    ReportError("KLUMemFree: not a live block");
    return;
  }
  header->magic = 0;
  if (g_callbacks.free) {
    g_callbacks.free(header);
  } else {
    std::free(header);
  }
}

void ReportError(const char* message) {
  // Without a report callback the message is dropped.
  if (g_callbacks.report) g_callbacks.report(message);
}

KLUError RegisterProc(const char* interface_name, const char* method, const char* procedure,
                      KLUProcAddr address) {
  return RegisterProcAddress(interface_name, method, procedure, address);
}

// slots runs parallel to names.pairs and needs at least names.count entries. After a failure the
// entries already made stay until the teardown.
bool RegisterTable(const KLUInterfaceNames& names, const KLUProcAddr* slots) {
  for (uint32_t i = 0; i < names.count; ++i) {
    if (KLUError error = RegisterProc(names.interface_name, names.pairs[i].method,
                                      names.pairs[i].procedure, slots[i])) {
      (void)error;  // freed with everything else when the failed start tears down
      return false;
    }
  }
  return true;
}

// A forced error fires once: it is copied out and removed under the lock, then made after the lock
// is released.
KLUError ForcedError(const char* procedure) {
#if defined(KLU_TEST_HOOKS)
  ForcedErrorSpec forced;
  {
    std::lock_guard lock(g_hooks_mutex);
    auto it = g_forced.find(procedure);
    if (it == g_forced.end()) return nullptr;
    forced = it->second;
    g_forced.erase(it);
  }
  return NewError(forced.message.c_str(), forced.component.c_str(), forced.id);
#else
  (void)procedure;
  return nullptr;
#endif
}

void NoteCall() {
#if defined(KLU_TEST_HOOKS)
  g_calls.fetch_add(1, std::memory_order_relaxed);
#endif
}

bool PoisonFreedContainers() {
#if defined(KLU_TEST_HOOKS)
  return g_poison.load();
#else
  return false;
#endif
}

size_t LiveBlockCount() {
  return g_blocks.Count();
}

}  // namespace klu

extern "C" {

// Returns null when the library already runs, when the arguments are refused or when a
// registration fails. A failed start leaves g_running false, so it can be tried again.
MEETRIX_ENGINE_ENTRY KLULookupProc KLUStart(KLUAllocCallback alloc, KLUFreeCallback free,
                                            void* reserved1, void* reserved2, void* reserved3,
                                            void* reserved4, KLUReportCallback report,
                                            uint32_t generation) {
  using namespace klu;
  std::lock_guard lock(g_start_mutex);
  if (g_running) return nullptr;
  // The reserved slots carry nothing this library understands; a caller that
  // fills them expects behaviour it would not get.
  if (reserved1 || reserved2 || reserved3 || reserved4) return nullptr;
  // An allocator without its matching free (or the reverse) would mix heaps.
  if ((alloc == nullptr) != (free == nullptr)) return nullptr;
  // Must precede the registrations, since blocks they allocate have to come from the caller's
  // heap.
  g_callbacks = {alloc, free, report};
  // Seeding from the generation word keeps the counts of one run apart from
  // the stamps a client kept from the run before: the stop hands back the
  // last count and the next start gets it plus one.
  std::atomic_ref<uint32_t>(g_unregister_count).store(generation == 0 ? 1 : generation);

  // Sends errors made through the shared engine helpers to NewError; the fourth argument and the
  // user pointer are ignored.
  meetrix::engines::detail::SetErrorMaker(
      [](const char* message, const char* component, int32_t id, int32_t, void*) {
        return klu::NewError(message, component, id);
      });
  // Stops at the first part that fails; the later ones are not run.
  const bool ok = RegisterBootstrap() && MakeCoreErrors() && RegisterErrorsAndAtoms() &&
                  RegisterContainers() && RegisterBuffersAndProgress() && RegisterStreams() &&
                  RegisterFilters() && RegisterPOS() && RegisterCache();
  if (!ok) {
    Teardown();
    g_callbacks = {};
    return nullptr;
  }
  // The order must match the pairs in klu_names::kMemory, because RegisterTable joins them by
  // index.
  const KLUProcAddr memory[] = {
      reinterpret_cast<KLUProcAddr>(&MemAlloc), reinterpret_cast<KLUProcAddr>(&MemRealloc),
      reinterpret_cast<KLUProcAddr>(&MemFree), reinterpret_cast<KLUProcAddr>(&MemGetBlockSize)};
  if (!RegisterTable(klu_names::kMemory, memory)) {
    Teardown();
    g_callbacks = {};
    return nullptr;
  }
  g_running = true;
  return &Lookup;
}

MEETRIX_ENGINE_ENTRY uint32_t KLUStop() {
  using namespace klu;
  std::lock_guard lock(g_start_mutex);
  // A start seeded with 5 and one unregistration give 6 here. A stop without a running library
  // returns the stored count and changes nothing else.
  const uint32_t last = std::atomic_ref<uint32_t>(g_unregister_count).load();
  if (!g_running) return last;
  Teardown();
  g_running = false;
  g_callbacks = {};
  return last;
}

#if defined(KLU_TEST_HOOKS)
MEETRIX_ENGINE_ENTRY void KLUTestHideProcedure(const char* procedure) {
  std::lock_guard lock(klu::g_hooks_mutex);
  klu::g_hidden.insert(procedure);
}

// 1 fails the next allocation, and 0 turns the hook off.
MEETRIX_ENGINE_ENTRY void KLUTestFailAllocation(uint32_t nth) {
  klu::g_fail_countdown.store(nth);
}

// Waits for the procedure's next check; a second call for the same procedure replaces the first.
MEETRIX_ENGINE_ENTRY void KLUTestForceError(const char* procedure, const char* message,
                                            const char* component, int32_t id) {
  std::lock_guard lock(klu::g_hooks_mutex);
  klu::g_forced[procedure] = {message, component, id};
}

MEETRIX_ENGINE_ENTRY void KLUTestPoisonFreedContainers(int32_t on) {
  klu::g_poison.store(on != 0);
}

// The call and lookup totals keep counting; only the settings are cleared.
MEETRIX_ENGINE_ENTRY void KLUTestReset() {
  std::lock_guard lock(klu::g_hooks_mutex);
  klu::g_hidden.clear();
  klu::g_forced.clear();
  klu::g_fail_countdown.store(0);
  klu::g_poison.store(false);
}

MEETRIX_ENGINE_ENTRY void KLUTestForEachProcedure(KLUTestProcedureVisitor visit, void* user) {
  // Held while visit runs, so the visitor must not register or unregister anything, which would
  // wait for this same lock.
  std::shared_lock lock(klu::g_registry_mutex);
  for (const auto& [interface_name, keys] : klu::g_interfaces) {
    for (const std::string& key : keys) {
      const size_t first = key.find('\x1f');
      const size_t second = key.find('\x1f', first + 1);
      // For "I", "M" and "P" joined by separators at 1 and 3, the method is one character from
      // index 2 and the procedure starts at index 4. The method text lives only until visit
      // returns.
      const std::string method = key.substr(first + 1, second - first - 1);
      visit(user, interface_name.c_str(), method.c_str(), key.c_str() + second + 1,
            klu::g_procs.at(key));
    }
  }
}

MEETRIX_ENGINE_ENTRY void KLUTestForEachClassMethod(KLUTestProcedureVisitor visit, void* user) {
  klu::ForEachClassMethod(visit, user);
}

MEETRIX_ENGINE_ENTRY const char* KLUTestErrorMessage(KLUError error) {
  return klu::LiveErrorMessage(error);
}

// The counts are read one after another, so they form a consistent picture only while no other
// thread uses the library.
MEETRIX_ENGINE_ENTRY void KLUTestGetCounts(KLUTestCounts* counts) {
  using namespace klu;
  *counts = {LiveContainerCount(), LiveAtomCount(),     LiveErrorCount(),  LiveBlockCount(),
             LiveBufferCount(),    LiveProgressCount(), LiveFilterCount(), LiveCacheItemCount(),
             g_calls.load(),       g_lookups.load()};
}
#endif

}  // extern "C"
