#pragma once
// Holders of items of the base library's cache: while a holder lives, the
// cache keeps its item.

#include <cstdint>

#include "meetrix/klu/types.h"

namespace KLU_T_MT {

// A new cache ID; raises CKLUError "couldn't create cacheID" when the
// library answers 0 and "Missing Interface" without the Cache table.
uint32_t KLUNewCacheID();

// An item and a value that goes with it. Taking an item adds a reference
// and marks it kept; copies do the same, and each holder releases its own.
class CKLUCacheItemHolder {
 public:
  CKLUCacheItemHolder() noexcept = default;
  CKLUCacheItemHolder(KLUCacheItem item, uintptr_t companion);
  CKLUCacheItemHolder(const CKLUCacheItemHolder& other);
  CKLUCacheItemHolder& operator=(const CKLUCacheItemHolder& other);
  ~CKLUCacheItemHolder();

  KLUCacheItem Item() const noexcept { return m_item; }
  uintptr_t Companion() const noexcept { return m_companion; }

 private:
  static void Take(KLUCacheItem item);

  KLUCacheItem m_item = nullptr;
  uintptr_t m_companion = 0;
};

}  // namespace KLU_T_MT
