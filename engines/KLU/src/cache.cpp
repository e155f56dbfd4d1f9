// The cache: costed items holding the program's data, found by key, purged
// least recently used first, and the programs' own purge callbacks.

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"

// Keeps reference-counted items that carry the program's data, each charging its cost to a cache
// ID. An item is added empty, gets data and a key when attached, and is then found by cache ID and
// key, which adds a reference. A purge takes its data, key and counted cost away but leaves the
// record to its holders until the last release. Items, sets, purges, the index and the sizes share
// one lock; the purge callbacks have another. Handles are looked up in these tables before they
// are read, and one not found there is refused or ignored.
struct KLUCacheItemRec {
  int32_t refs;
  uint32_t cache_id;
  uint32_t cost;
  uint32_t keeps;  // MarkNoPurge calls not yet undone
  // Clock value at the last add, attach or search; it means something only as a distance back from
  // the current clock.
  uint32_t last_use;
  // Once set it is never cleared: a purged item cannot be attached to again.
  bool purged;
  bool filled;  // data was attached: a purge may take it
  // Tells whether key is in the index; a flag of its own, because 0 is a usable key.
  bool keyed;
  uint32_t key;
  void* data;
  KLUClientReleaseProc release;
};

// A set without IDs matches no cache, whereas a null set pointer stands for every cache.
struct KLUCacheSetRec {
  int32_t refs;
  std::vector<uint32_t> ids;  // sorted
};

struct KLUCachePurgeRec {
  KLUCacheSet set;  // owned reference, or null for every cache
  // The purge is finished once the total cost of its caches is at or below this.
  uint64_t target;
};

namespace klu {
namespace {

// One lock for the whole cache: its operations are short, and the program's
// release procedures run after it is let go, since they may call back in.
std::mutex g_mutex;
std::unordered_set<KLUCacheItemRec*> g_items;
std::unordered_set<KLUCacheSetRec*> g_sets;
std::unordered_set<KLUCachePurgeRec*> g_purges;
// Holds no references, so an item has to be taken out with Unkey before it is deleted.
std::map<std::pair<uint32_t, uint32_t>, KLUCacheItemRec*> g_index;
// Total cost of the unpurged items by cache ID. Adding, changing a cost and purging each have to
// keep it in step.
std::unordered_map<uint32_t, uint64_t> g_sizes;
// Counts touches rather than time, and wraps after 32 bits.
uint32_t g_clock = 0;

std::mutex g_purge_mutex;
std::set<KLUPurgeProc> g_purge_procs;
std::atomic<uint32_t> g_next_cache_id{1};

// Data let go under the lock, released once the lock is gone.
class Releases {
 public:
  Releases() = default;
  Releases(const Releases&) = delete;
  Releases& operator=(const Releases&) = delete;
  // Users declare this object before their lock guard. Locals are destroyed in reverse order, so
  // the lock is let go first and the procedures run afterwards; the other way round, one that
  // calls back into the cache would block on a mutex its own thread holds.
  ~Releases() {
    for (const auto& [release, data] : m_pending) release(data);
  }
  void Take(KLUCacheItemRec* item) {
    // Data without a release procedure is just forgotten. Clearing both fields keeps a later Take
    // from releasing the same data twice.
    if (item->release) m_pending.emplace_back(item->release, item->data);
    item->data = nullptr;
    item->release = nullptr;
  }

 private:
  std::vector<std::pair<KLUClientReleaseProc, void*>> m_pending;
};

// Compares the pointer without reading through it, so any value may be passed. Call it with
// g_mutex held, as with Unkey, Purge, Touch and SizeOf.
bool Live(KLUCacheItem item) {
  return item && g_items.count(item);
}

void Unkey(KLUCacheItemRec* item) {
  if (!item->keyed) return;
  auto it = g_index.find({item->cache_id, item->key});
  if (it != g_index.end() && it->second == item) g_index.erase(it);
  item->keyed = false;
}

// Takes an item out of the cache: its data goes, its cost stops counting.
void Purge(KLUCacheItemRec* item, Releases& releases) {
  // Neither refs nor g_items changes in here, so holders keep a valid handle and a caller may
  // purge while it iterates over g_items.
  if (item->purged) return;
  item->purged = true;
  Unkey(item);
  g_sizes[item->cache_id] -= item->cost;
  releases.Take(item);
}

void Touch(KLUCacheItemRec* item) {
  item->last_use = ++g_clock;
}

uint32_t CacheNewID() {
  uint32_t id = g_next_cache_id.fetch_add(1);
  // A wrapped counter yields 0, which means every cache in other calls, so the next number is
  // taken instead.
  return id == 0 ? g_next_cache_id.fetch_add(1) : id;
}

// The caller gets the item with one reference. Its cost counts at once, but it has no key or data
// yet, so searches cannot find it and purges pass over it until CacheAttach fills it.
KLUError CacheAdd(KLUCacheItem* out, uint32_t cache_id, uint32_t cost) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("KLUCacheAddProc: no out-parameter");
  *out = nullptr;
  if (cache_id == 0) return InvalidArgument("KLUCacheAddProc: cache ID 0");
  if (!AllocationAllowed()) return OutOfMemoryError();
  auto* item = new (std::nothrow)
      KLUCacheItemRec{1, cache_id, cost, 0, 0, false, false, false, 0, nullptr, nullptr};
  if (!item) return OutOfMemoryError();
  try {
    std::lock_guard lock(g_mutex);
    g_items.insert(item);
    g_sizes[cache_id] += cost;
    Touch(item);
  } catch (const std::bad_alloc&) {
    delete item;
    return OutOfMemoryError();
  }
  *out = item;
  return nullptr;
}

void CacheAddRef(KLUCacheItem item) {
  KLU_NOTE_CALL();
  std::lock_guard lock(g_mutex);
  if (Live(item)) ++item->refs;
}

void CacheRelease(KLUCacheItem item) {
  KLU_NOTE_CALL();
  Releases releases;
  std::lock_guard lock(g_mutex);
  // The index holds no reference, so the last release removes an item even while its key could
  // still be searched for.
  if (!Live(item) || --item->refs > 0) return;
  Purge(item, releases);
  g_items.erase(item);
  delete item;
}

// Gives the item a key and data, replacing earlier ones. The data passes to the cache only on
// success; after an error the release procedure has not been recorded, and the data is still the
// caller's.
KLUError CacheAttach(KLUCacheItem item, uint32_t key, void* data, KLUClientReleaseProc release) {
  KLU_NOTE_CALL();
  Releases releases;
  std::lock_guard lock(g_mutex);
  if (!Live(item)) return NewError("not a cache item", "KLU");
  if (item->purged) return NewError("the cache item was purged", "KLU");
  // The item's own key goes first, so an entry found below belongs to another item. Otherwise
  // attaching again under the same key would purge the very item being filled.
  Unkey(item);
  auto it = g_index.find({item->cache_id, key});
  if (it != g_index.end()) Purge(it->second, releases);  // a key names one item at a time
  try {
    g_index[{item->cache_id, key}] = item;
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();  // the item stays without a key
  }
  item->keyed = true;
  item->filled = true;
  item->key = key;
  // The old data has to be taken before the fields are overwritten, or its release procedure would
  // be lost.
  releases.Take(item);
  item->data = data;
  item->release = release;
  Touch(item);
  return nullptr;
}

KLUError CacheUpdateCost(KLUCacheItem item, uint32_t cost) {
  KLU_NOTE_CALL();
  std::lock_guard lock(g_mutex);
  if (!Live(item)) return NewError("not a cache item", "KLU");
  // The difference may be negative and is added modulo 2^64: going from 100 to 40 adds 2^64 - 60,
  // which lowers the total by 60. A purged item has already left the total, so only its own field
  // changes.
  if (!item->purged) g_sizes[item->cache_id] += uint64_t{cost} - item->cost;
  item->cost = cost;
  return nullptr;
}

KLUError CacheReturnCost(KLUCacheItem item, uint32_t* cost) {
  KLU_NOTE_CALL();
  if (!cost) return InvalidArgument("KLUCacheReturnCostProc: no out-parameter");
  *cost = 0;
  std::lock_guard lock(g_mutex);
  if (!Live(item)) return NewError("not a cache item", "KLU");
  *cost = item->purged ? 0 : item->cost;
  return nullptr;
}

void CacheMarkNoPurge(KLUCacheItem item, uint32_t* previous, int32_t keep) {
  KLU_NOTE_CALL();
  std::lock_guard lock(g_mutex);
  if (!Live(item)) return;
  // The count is reported as it was before this call. Marks nest: an item kept twice needs two
  // calls with keep 0 before a purge may take it, and further ones leave the count at 0.
  if (previous) *previous = item->keeps;
  if (keep) {
    ++item->keeps;
  } else if (item->keeps) {
    --item->keeps;
  }
}

void CacheMarkPurge(KLUCacheItem item) {
  CacheMarkNoPurge(item, nullptr, 0);
}

uint32_t CacheGetTime() {
  std::lock_guard lock(g_mutex);
  return g_clock;
}

uint64_t SizeOf(const KLUCacheSetRec* set) {
  if (!set) {
    uint64_t total = 0;
    for (const auto& [id, size] : g_sizes) total += size;
    return total;
  }
  uint64_t total = 0;
  for (uint32_t id : set->ids) {
    auto it = g_sizes.find(id);
    if (it != g_sizes.end()) total += it->second;
  }
  return total;
}

uint64_t CacheCurrentSize(uint32_t cache_id) {
  std::lock_guard lock(g_mutex);
  if (cache_id == 0) return SizeOf(nullptr);
  auto it = g_sizes.find(cache_id);
  return it == g_sizes.end() ? 0 : it->second;
}

bool InSet(const KLUCacheSetRec* set, uint32_t cache_id) {
  return !set || std::binary_search(set->ids.begin(), set->ids.end(), cache_id);
}

KLUError CacheNewSet(KLUCacheSet* out, const uint32_t* ids, uint32_t count) {
  KLU_NOTE_CALL();
  if (!out || (!ids && count)) return InvalidArgument("KLUCacheNewCacheSetProc: null argument");
  *out = nullptr;
  if (!AllocationAllowed()) return OutOfMemoryError();
  try {
    auto* set = new KLUCacheSetRec{1, std::vector<uint32_t>(ids, ids + count)};
    // InSet needs the order for its binary search, and SizeOf would count a repeated cache twice:
    // 7, 3, 7 becomes 3, 7.
    std::sort(set->ids.begin(), set->ids.end());
    set->ids.erase(std::unique(set->ids.begin(), set->ids.end()), set->ids.end());
    std::lock_guard lock(g_mutex);
    try {
      g_sets.insert(set);
    } catch (const std::bad_alloc&) {
      delete set;
      throw;
    }
    *out = set;
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  }
  return nullptr;
}

void CacheAddRefSet(KLUCacheSet set) {
  KLU_NOTE_CALL();
  std::lock_guard lock(g_mutex);
  if (g_sets.count(set)) ++set->refs;
}

void DropSet(KLUCacheSet set) {
  if (!set || !g_sets.count(set) || --set->refs > 0) return;
  g_sets.erase(set);
  delete set;
}

void CacheDeleteSet(KLUCacheSet set) {
  KLU_NOTE_CALL();
  std::lock_guard lock(g_mutex);
  DropSet(set);
}

KLUError CacheNewPurge(KLUCachePurge* out, KLUCacheSet set, uint64_t target) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("KLUCacheNewCachePurgeProc: no out-parameter");
  *out = nullptr;
  if (!AllocationAllowed()) return OutOfMemoryError();
  std::lock_guard lock(g_mutex);
  if (set && !g_sets.count(set)) return NewError("not a cache set", "KLU");
  try {
    auto* purge = new KLUCachePurgeRec{set, target};
    try {
      g_purges.insert(purge);
    } catch (const std::bad_alloc&) {
      delete purge;
      throw;
    }
    // The purge holds its own reference to the set, so the caller may drop the set first;
    // CacheDeletePurge gives this one back.
    if (set) ++set->refs;
    *out = purge;
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  }
  return nullptr;
}

// Takes at most one item per call; the caller repeats until done is 1. That also happens when
// nothing more can be taken, so it does not prove that the target was reached.
KLUError CachePurgeNextBlock(KLUCachePurge purge, int32_t* done) {
  KLU_NOTE_CALL();
  if (!done) return InvalidArgument("KLUCachePurgeNextBlockProc: no out-parameter");
  *done = 1;
  Releases releases;
  std::lock_guard lock(g_mutex);
  if (!g_purges.count(purge)) return NewError("not a cache purge", "KLU");
  if (SizeOf(purge->set) <= purge->target) return nullptr;
  KLUCacheItemRec* oldest = nullptr;
  // Finds the item with the greatest age. With the clock at 5 after a wrap, an item last used at
  // 4294967290 has age 11 and one used at 3 has age 2, so the first is taken.
  for (KLUCacheItemRec* item : g_items) {
    // Unfilled and kept items are passed over although SizeOf counts their cost, so the target may
    // stay out of reach.
    if (item->purged || !item->filled || item->keeps || !InSet(purge->set, item->cache_id)) {
      continue;
    }
    // The clock wraps: age is measured back from now.
    if (!oldest || g_clock - item->last_use > g_clock - oldest->last_use) oldest = item;
  }
  if (!oldest) return nullptr;
  Purge(oldest, releases);
  *done = SizeOf(purge->set) <= purge->target ? 1 : 0;
  return nullptr;
}

void CacheDeletePurge(KLUCachePurge purge) {
  KLU_NOTE_CALL();
  std::lock_guard lock(g_mutex);
  if (!g_purges.erase(purge)) return;
  DropSet(purge->set);
  delete purge;
}

// Works as a toggle: an unknown callback is added and a registered one removed, so two calls with
// the same callback cancel out. The second parameter is ignored.
KLUError CacheAddRemoveClientPurge(KLUPurgeProc purge, int32_t) {
  KLU_NOTE_CALL();
  if (!purge) return InvalidArgument("KLUCacheAddRemoveClientPurgeProcV2: null callback");
  std::lock_guard lock(g_purge_mutex);
  if (!g_purge_procs.erase(purge)) g_purge_procs.insert(purge);
  return nullptr;
}

KLUError CachePurgeStatic() {
  KLU_NOTE_CALL();
  std::set<KLUPurgeProc> procs;
  {
    std::lock_guard lock(g_purge_mutex);
    // The callbacks run from a copy with the lock released, so they may add or remove callbacks
    // themselves.
    procs = g_purge_procs;
  }
  for (KLUPurgeProc purge : procs) purge();
  return nullptr;
}

// Purges the filled items of one cache (0: every cache) no holder keeps;
// counts the kept ones.
uint32_t PurgeUnkept(uint32_t cache_id) {
  Releases releases;
  std::lock_guard lock(g_mutex);
  uint32_t kept = 0;
  for (KLUCacheItemRec* item : g_items) {
    if (item->purged || !item->filled || (cache_id && item->cache_id != cache_id)) continue;
    if (item->keeps) {
      ++kept;
    } else {
      Purge(item, releases);
    }
  }
  return kept;
}

KLUError CachePurgeAll() {
  KLU_NOTE_CALL();
  PurgeUnkept(0);
  return CachePurgeStatic();
}

// A miss is no error: the call succeeds and the item is null. A hit gives the caller a reference
// to release and makes the item the most recently used.
KLUError CacheSearch(KLUCacheItem* out, void** data, uint32_t cache_id, uint32_t key) {
  KLU_NOTE_CALL();
  if (!out) return InvalidArgument("KLUCacheSearchForIDProc: no out-parameter");
  *out = nullptr;
  if (data) *data = nullptr;
  std::lock_guard lock(g_mutex);
  auto it = g_index.find({cache_id, key});
  if (it == g_index.end()) return nullptr;
  KLUCacheItemRec* item = it->second;
  ++item->refs;
  Touch(item);
  *out = item;
  if (data) *data = item->data;
  return nullptr;
}

KLUError CacheRemoveID(uint32_t cache_id, uint32_t key) {
  KLU_NOTE_CALL();
  Releases releases;
  std::lock_guard lock(g_mutex);
  auto it = g_index.find({cache_id, key});
  if (it == g_index.end()) return NewError("no cache item under the key", "KLU");
  if (it->second->keeps) return NewError("the cache item is kept by a holder", "KLU");
  Purge(it->second, releases);
  return nullptr;
}

KLUError CacheRemoveIDs(uint32_t cache_id, uint32_t* kept) {
  KLU_NOTE_CALL();
  // PurgeUnkept reads 0 as every cache, so it must not get that far.
  if (cache_id == 0) return InvalidArgument("KLUCacheRemoveIDsProc: cache ID 0");
  const uint32_t left = PurgeUnkept(cache_id);
  if (kept) *kept = left;
  return nullptr;
}

}  // namespace

bool RegisterCache() {
  using meetrix::engines::SlotsWithStubs;
  // Filled by position, so the order has to follow the members of KLUCacheProcs. CacheAddRef and
  // CacheRelease have the same signature, and swapping them would still compile.
  const KLUCacheProcs cache = {&CacheNewID,
                               &CacheAddRef,
                               &CacheRelease,
                               &CacheAttach,
                               &CacheAdd,
                               &CacheUpdateCost,
                               &CacheReturnCost,
                               &CacheMarkNoPurge,
                               &CacheMarkPurge,
                               &CacheGetTime,
                               &CacheCurrentSize,
                               &CacheNewPurge,
                               &CachePurgeNextBlock,
                               &CacheDeletePurge,
                               &CachePurgeAll,
                               &CachePurgeStatic,
                               &CacheAddRemoveClientPurge,
                               &CacheAddRemoveClientPurge,
                               &CacheNewSet,
                               &CacheAddRefSet,
                               &CacheDeleteSet,
                               &CacheSearch,
                               &CacheRemoveID,
                               &CacheRemoveIDs};
  return RegisterTable(klu_names::kCache, SlotsWithStubs<klu_names::kCache>(cache).data());
}

void FreeCache() {
  {
    // The programs' data is released: their objects would otherwise never
    // be freed.
    Releases releases;
    // The tables are emptied before any release procedure runs, so an old handle that such a
    // procedure passes back is no longer found.
    std::lock_guard lock(g_mutex);
    for (KLUCacheItemRec* item : g_items) {
      // An item purged earlier adds nothing here, since its release procedure was cleared at that
      // time.
      releases.Take(item);
      delete item;
    }
    for (KLUCacheSetRec* set : g_sets) delete set;
    for (KLUCachePurgeRec* purge : g_purges) delete purge;
    g_items.clear();
    g_sets.clear();
    g_purges.clear();
    g_index.clear();
    g_sizes.clear();
    g_clock = 0;
  }
  std::lock_guard lock(g_purge_mutex);
  g_purge_procs.clear();
}

size_t LiveCacheItemCount() {
  std::lock_guard lock(g_mutex);
  return g_items.size();
}

}  // namespace klu
