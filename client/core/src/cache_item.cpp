/*
 * Gives access to the cache table, raising when it is missing, and keeps cache items in place
 * through holders. A holder takes a reference and a no-purge mark together and gives both back in
 * its destructor; each copy takes its own pair.
 */
#include "meetrix/client/cache_item.h"

#include <utility>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"

namespace KLU_T_MT {

const KLUCacheProcs& KLUCachesOrThrow() {
  const KLUCacheProcs* cache = g_KLUCacheTable.Get();
  if (!cache) ThrowMissingInterface();
  return *cache;
}

uint32_t KLUNewCacheID() {
  const uint32_t id = KLUCachesOrThrow().NewCacheID();
  // An ID of 0 means failure, so callers never receive it.
  if (id == 0) ThrowKLUErrorNamed("couldn't create cacheID");
  return id;
}

void CKLUCacheItemHolder::Take(KLUCacheItem item) {
  if (!item) return;
  const KLUCacheProcs& cache = KLUCachesOrThrow();
  cache.AddRef(item);
  uint32_t previous = 0;
  cache.MarkNoPurge(item, &previous, 1);
}

CKLUCacheItemHolder::CKLUCacheItemHolder(KLUCacheItem item, uintptr_t companion)
    : m_companion(companion) {
  Take(item);
  m_item = item;
}

CKLUCacheItemHolder::CKLUCacheItemHolder(const CKLUCacheItemHolder& other)
    : CKLUCacheItemHolder(other.m_item, other.m_companion) {}

CKLUCacheItemHolder& CKLUCacheItemHolder::operator=(const CKLUCacheItemHolder& other) {
  // The copy is made first: if it raises, this holder is unchanged. After the swaps its destructor
  // gives back the old item.
  CKLUCacheItemHolder copy(other);
  std::swap(m_item, copy.m_item);
  std::swap(m_companion, copy.m_companion);
  return *this;
}

// The keep goes with the reference: a holder's item may be purged once the
// last holder is gone.
CKLUCacheItemHolder::~CKLUCacheItemHolder() {
  if (!m_item) return;
  if (const KLUCacheProcs* cache = g_KLUCacheTable.TablePointer()) {
    cache->MarkPurge(m_item);
    cache->Release(m_item);
  }
}

}  // namespace KLU_T_MT
