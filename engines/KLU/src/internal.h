#pragma once
// State and helpers shared by the parts of the base library.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "meetrix/klu/name_list.h"
#include "meetrix/klu/procs.h"

namespace klu {

// Live objects of one kind: lets a procedure tell a live handle from a stale
// one, and lets the stop free whatever callers left behind. Items are spread
// over shards by address so threads working on different objects seldom
// wait for one another's lock.
template <typename T>
class LiveSet {
 public:
  void Add(T* item) {
    Shard& shard = ShardOf(item);
    std::lock_guard lock(shard.mutex);
    shard.items.insert(item);
  }
  bool Remove(T* item) {
    Shard& shard = ShardOf(item);
    std::lock_guard lock(shard.mutex);
    return shard.items.erase(item) != 0;
  }
  bool Contains(T* item) {
    Shard& shard = ShardOf(item);
    std::lock_guard lock(shard.mutex);
    return shard.items.count(item) != 0;
  }
  // Runs fn under the item's lock when the item is live.
  template <typename Fn>
  bool WithLive(T* item, Fn&& fn) {
    Shard& shard = ShardOf(item);
    std::lock_guard lock(shard.mutex);
    if (!shard.items.count(item)) return false;
    fn();
    return true;
  }
  // Takes a live item out when `last` (run under the item's lock) says so.
  template <typename Fn>
  bool EraseIf(T* item, Fn&& last) {
    Shard& shard = ShardOf(item);
    std::lock_guard lock(shard.mutex);
    if (!shard.items.count(item) || !last()) return false;
    shard.items.erase(item);
    return true;
  }
  size_t Count() {
    size_t n = 0;
    for (Shard& shard : m_shards) {
      std::lock_guard lock(shard.mutex);
      n += shard.items.size();
    }
    return n;
  }
  std::vector<T*> Drain() {
    std::vector<T*> items;
    for (Shard& shard : m_shards) {
      std::lock_guard lock(shard.mutex);
      items.insert(items.end(), shard.items.begin(), shard.items.end());
      shard.items.clear();
    }
    return items;
  }

 private:
  static constexpr size_t kShards = 16;
  struct alignas(64) Shard {
    std::mutex mutex;
    std::unordered_set<T*> items;
  };
  Shard& ShardOf(const T* item) {
    const auto address = reinterpret_cast<uintptr_t>(item);
    return m_shards[((address >> 4) * 0x9E3779B97F4A7C15ull >> 32) % kShards];
  }
  Shard m_shards[kShards];
};

// Counts of one reference-counted record, reached atomically.
inline int32_t AddRefCount(int32_t& refs) {
  return std::atomic_ref<int32_t>(refs).fetch_add(1, std::memory_order_relaxed) + 1;
}
inline int32_t DropRefCount(int32_t& refs) {
  return std::atomic_ref<int32_t>(refs).fetch_sub(1, std::memory_order_acq_rel) - 1;
}

// Allocation: every object the library makes passes here first, so a test
// build can fail the Nth one.
bool AllocationAllowed();
void* BlockAlloc(size_t size);  // through the start callbacks; null on failure
// BlockAlloc with every byte 0; large blocks come zeroed from the system.
void* BlockAllocZeroed(size_t size);
void BlockFree(void* block);

// Errors and atoms for the library's own use.
KLUError NewError(const char* message, const char* component, int32_t id = 0);
KLUError OutOfMemoryError();  // core error 1, one reference
KLUError InvalidArgument(const char* what);
void ReleaseError(KLUError error);
KLUError AddRefError(KLUError error);  // the same error, one more reference
KLUStringAtom NewAtom(const char* text);
void ReleaseAtom(KLUStringAtom atom);
const char* AtomText(KLUStringAtom atom);
void ReportError(const char* message);

// Containers for the library's own classes.
KLUClass RegisterClass(const KLUClassDesc& desc);
KLUError NewContainer(KLUContainer* out, KLUClass cls, void* data, KLUInstanceDestroyProc destroy);
// Instance data of the primary instance when the container is live and of
// this class; null otherwise.
void* InstanceOf(KLUContainer container, KLUClass cls);
int32_t ContainerAddRef(KLUContainer container);
void ContainerRelease(KLUContainer container);

// The simple and rewindable methods of any stream container, the
// program's streams included.
KLUError WriteToStream(KLUContainer stream, const void* data, uint32_t size);
KLUError ReadFromStream(KLUContainer stream, void* buffer, uint32_t size, uint32_t* count);
KLUError RewindStream(KLUContainer stream);

// Writes through a filter and the filters after it.
KLUError WriteToFilter(KLUFilter filter, const void* data, uint32_t size);

// The library's own JPEG encoder behind a JPEG filter: interleaved 8-bit
// pixel rows in, JPEG bytes out to the target as they are made.
struct JPEGEncoder;
JPEGEncoder* NewJPEGEncoder();  // null when memory is exhausted
void DeleteJPEGEncoder(JPEGEncoder* encoder);
// Back to before any image: parameters and rows are forgotten.
void ResetJPEGEncoder(JPEGEncoder* encoder);
KLUError JPEGSetImage(JPEGEncoder* encoder, int32_t width, int32_t height, int32_t components);
KLUError JPEGSetQuality(JPEGEncoder* encoder, int32_t quality);
KLUError JPEGWrite(JPEGEncoder* encoder, KLUFilter target, const void* data, uint32_t size);
// Ends the image; refused unless every row came.
KLUError JPEGFinish(JPEGEncoder* encoder, KLUFilter target);

// Registration of every part's procedures, run by the start.
bool RegisterErrorsAndAtoms();
bool RegisterContainers();
bool RegisterBuffersAndProgress();
bool RegisterStreams();
bool RegisterPOS();
bool RegisterCache();

// Teardown of every part at the stop; nothing may be called afterwards.
void FreeErrorsAndAtoms();
void FreeContainers();
void FreeBuffersAndProgress();
void FreeFilters();
void FreeCache();
bool RegisterFilters();

// Changes the unregister count, so clients bind their procedures again.
void BumpUnregisterCount();

// Core errors, made at the start.
bool MakeCoreErrors();

// Registers a procedure under (interface, method, procedure) for the start.
KLUError RegisterProc(const char* interface_name, const char* method, const char* procedure,
                      KLUProcAddr address);
bool RegisterTable(const KLUInterfaceNames& names, const KLUProcAddr* slots);

// Counts for the test build.
size_t LiveContainerCount();
size_t LiveAtomCount();
size_t LiveErrorCount();
size_t LiveBlockCount();
size_t LiveBufferCount();
size_t LiveProgressCount();
size_t LiveFilterCount();
size_t LiveCacheItemCount();
bool PoisonFreedContainers();
// Test build: the message of a live error, null for anything else (never
// read through a pointer that is not one).
const char* LiveErrorMessage(KLUError error);
// Test build: every method of every registered class.
using ClassMethodVisitor = void (*)(void* user, const char* signature, const char* method,
                                    const char* procedure, KLUProcAddr address);
void ForEachClassMethod(ClassMethodVisitor visit, void* user);

// Test build: the hooks below are compiled in only with KLU_TEST_HOOKS.
KLUError ForcedError(const char* procedure);
void NoteCall();

}  // namespace klu

#if defined(KLU_TEST_HOOKS)
#define KLU_FORCED_ERROR(name)                                     \
  do {                                                             \
    if (KLUError forced_ = klu::ForcedError(name)) return forced_; \
  } while (0)
#define KLU_NOTE_CALL() klu::NoteCall()
#else
#define KLU_FORCED_ERROR(name) \
  do {                         \
  } while (0)
#define KLU_NOTE_CALL() \
  do {                  \
  } while (0)
#endif
