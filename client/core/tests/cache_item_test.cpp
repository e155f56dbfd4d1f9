// Cache IDs and the holders of cache items.

#include "meetrix/client/cache_item.h"

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"

namespace {

using namespace KLU_T_MT;
using klu_test::CaughtKLUError;

uint32_t NoCacheID() {
  return 0;
}

class CacheItems : public klu_test::ClientTest {
 protected:
  // How many holders keep the item from being purged.
  static uint32_t Keeps(KLUCacheItem item) {
    uint32_t previous = 0;
    KLUCachesOrThrow().MarkNoPurge(item, &previous, 1);
    KLUCachesOrThrow().MarkPurge(item);
    return previous;
  }
};

TEST_F(CacheItems, HoldersKeepTheirItemWhileTheyLive) {
  const uint32_t id = KLUNewCacheID();
  EXPECT_NE(id, 0u);
  EXPECT_NE(KLUNewCacheID(), id);
  KLUCacheItem item = nullptr;
  ASSERT_EQ(KLUCachesOrThrow().Add(&item, id, 10), nullptr);
  {
    CKLUCacheItemHolder first(item, 7);
    EXPECT_EQ(first.Companion(), 7u);
    EXPECT_EQ(Keeps(item), 1u);
    {
      CKLUCacheItemHolder copy(first);
      CKLUCacheItemHolder assigned;
      assigned = copy;
      const CKLUCacheItemHolder& same = assigned;
      assigned = same;  // the new keep is taken before the old one goes
      EXPECT_EQ(assigned.Item(), item);
      EXPECT_EQ(assigned.Companion(), 7u);
      EXPECT_EQ(Keeps(item), 3u);
    }
    EXPECT_EQ(Keeps(item), 1u);
    // The factory's reference is the caller's: the holders took their own.
    KLUCachesOrThrow().Release(item);
    EXPECT_EQ(klu_test::Counts().live_cache_items, baseline.live_cache_items + 1);
  }
  CKLUCacheItemHolder empty(nullptr, 3);  // nothing taken, nothing released
  ExpectBackToBaseline();
}

TEST_F(CacheItems, CacheIDFailures) {
  // The library answers 0.
  ASSERT_EQ(register_proc("KLUCacheInterface", "NewCacheID", "KLUCacheNewCacheIDProc",
                          reinterpret_cast<KLUProcAddr>(&NoCacheID)),
            nullptr);
  BumpUnregisterCount();
  auto [message, component] = CaughtKLUError([] { KLUNewCacheID(); });
  EXPECT_EQ(message, "couldn't create cacheID");
  EXPECT_EQ(component, "");
  // The table cannot be bound.
  KLUTestHideProcedure("KLUCacheNewCacheIDProc");
  BumpUnregisterCount();
  KLUSetThrowOnMissing(false);
  std::tie(message, component) = CaughtKLUError([] { KLUNewCacheID(); });
  KLUSetThrowOnMissing(true);
  EXPECT_EQ(message, "Missing Interface");
  EXPECT_EQ(component, "KLU");
  ExpectBackToBaseline();
}

}  // namespace
