// The base library's cache: keyed items, costs, least-recently-used purges
// over sets of caches, and the program's data released exactly once.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace {

using klu_test::Bind;
using klu_test::Counts;

// Release order as the callbacks saw it. The callbacks receive nothing but the data pointer, so
// their results go to globals, which SetUp clears because they outlive a test.
std::vector<std::string> g_released;
int g_client_purges = 0;

// The data must be null-terminated text. It is copied into the log, so a later comparison does not
// depend on the pointer.
void ReleaseData(void* data) {
  g_released.emplace_back(static_cast<const char*>(data));
}
void ClientPurge() {
  ++g_client_purges;
}

// Binds the cache table anew for each test, since the base fixture restarts the library. Item
// leaves its caller holding one reference, which the test drops with Release, while Found gives
// back the reference it gains.
class Cache : public klu_test::KLUEngine {
 protected:
  void SetUp() override {
    // The base must run first: it sets the lookup that Bind uses.
    KLUEngine::SetUp();
    cache = Bind<KLUCacheProcs>(lookup, klu_names::kCache);
    g_released.clear();
    g_client_purges = 0;
  }
  // A new item of the cache under the key, holding the text as its data.
  KLUCacheItem Item(uint32_t id, uint32_t key, uint32_t cost, const char* data) {
    KLUCacheItem item = nullptr;
    EXPECT_EQ(cache.Add(&item, id, cost), nullptr);
    EXPECT_EQ(cache.Attach(item, key, const_cast<char*>(data), &ReleaseData), nullptr);
    return item;
  }
  // Returns "" on a miss. A hit also refreshes the item's place in the purge order, so calling
  // this between steps changes what a later purge takes.
  std::string Found(uint32_t id, uint32_t key) {
    KLUCacheItem item = nullptr;
    void* data = nullptr;
    EXPECT_EQ(cache.SearchForID(&item, &data, id, key), nullptr);
    if (!item) return "";
    // The search handed out a reference. The text can still be read after this because the tests
    // attach string literals through Item.
    cache.Release(item);
    return static_cast<const char*>(data);
  }
  uint32_t Cost(KLUCacheItem item) {
    // Starts at 99 so that a call which leaves the output alone cannot pass for a cost of 0.
    uint32_t cost = 99;
    EXPECT_EQ(cache.ReturnCost(item, &cost), nullptr);
    return cost;
  }

  KLUCacheProcs cache{};
};

TEST_F(Cache, PurgesTakeTheLeastRecentlyUsedItemsNoHolderKeeps) {
  const uint32_t id = cache.NewCacheID();
  KLUCacheItem a = Item(id, 1, 10, "a");
  KLUCacheItem b = Item(id, 2, 20, "b");
  KLUCacheItem c = Item(id, 3, 30, "c");
  EXPECT_EQ(cache.CurrentCacheSize(id), 60u);
  const uint32_t before = cache.GetCacheTime();
  EXPECT_EQ(Found(id, 1), "a") << "a search counts as a use";
  EXPECT_GT(cache.GetCacheTime(), before);
  EXPECT_EQ(Found(id, 9), "");
  // Without this hold c would go right after b, because the search for key 1 made a the most
  // recent of the three.
  cache.MarkNoPurge(c, nullptr, 1);

  KLUCachePurge purge = nullptr;
  // The purge aims at a total of 30. From 60, taking b (20) leaves 40, so it is not done; c is
  // passed over, and taking a (10) leaves 30, so it is.
  ASSERT_EQ(cache.NewCachePurge(&purge, nullptr, 30), nullptr);
  int32_t done = -1;
  ASSERT_EQ(cache.PurgeNextBlock(purge, &done), nullptr);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(g_released, (std::vector<std::string>{"b"}));
  ASSERT_EQ(cache.PurgeNextBlock(purge, &done), nullptr);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(g_released, (std::vector<std::string>{"b", "a"})) << "c is kept";
  ASSERT_EQ(cache.PurgeNextBlock(purge, &done), nullptr);
  EXPECT_EQ(done, 1);
  cache.DeleteCachePurge(purge);
  EXPECT_EQ(cache.CurrentCacheSize(id), 30u);
  // A purged item loses its data and cost but its handle stays valid while the test holds a
  // reference, so this call succeeds where Attach on b reports the purge.
  EXPECT_EQ(Cost(a), 0u);
  EXPECT_EQ(Cost(c), 30u);
  EXPECT_EQ(Found(id, 2), "");
  EXPECT_EQ(Message(cache.Attach(b, 2, nullptr, nullptr)), "the cache item was purged");

  // A purge that can take nothing more stops at once.
  ASSERT_EQ(cache.NewCachePurge(&purge, nullptr, 0), nullptr);
  ASSERT_EQ(cache.PurgeNextBlock(purge, &done), nullptr);
  EXPECT_EQ(done, 1);
  cache.DeleteCachePurge(purge);
  EXPECT_EQ(Found(id, 3), "c");

  // The last reference frees the item and releases its data once.
  cache.MarkPurge(c);
  // The data of a and b went with the purge, so these releases add just "c" to the log.
  for (KLUCacheItem item : {a, b, c}) cache.Release(item);
  EXPECT_EQ(g_released, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(cache.CurrentCacheSize(id), 0u);
  EXPECT_EQ(Counts().live_cache_items, 0u);
}

TEST_F(Cache, SetsKeysAndRemovalsKeepToTheirCaches) {
  const uint32_t one = cache.NewCacheID();
  const uint32_t two = cache.NewCacheID();
  KLUCacheItem a = Item(one, 1, 10, "one/1");
  KLUCacheItem b = Item(two, 1, 10, "two/1");
  KLUCacheItem c = Item(two, 2, 5, "two/2");
  EXPECT_EQ(Found(one, 1), "one/1");
  EXPECT_EQ(Found(two, 1), "two/1") << "keys belong to their cache";
  // A new cost does not count as a use: c is still purged before b below, although b was searched
  // before this call.
  ASSERT_EQ(cache.UpdateCost(c, 15), nullptr);
  EXPECT_EQ(cache.CurrentCacheSize(two), 25u);
  // ID 0 asks for the total of all caches: 10 in the first and 10 + 15 in the second.
  EXPECT_EQ(cache.CurrentCacheSize(0), 35u);

  // A purge over a set touches only the set's caches.
  KLUCacheSet set = nullptr;
  // The same ID twice is accepted.
  const uint32_t ids[] = {two, two};
  ASSERT_EQ(cache.NewCacheSet(&set, ids, 2), nullptr);
  KLUCachePurge purge = nullptr;
  ASSERT_EQ(cache.NewCachePurge(&purge, set, 0), nullptr);
  cache.DeleteCacheSet(set);  // the purge holds its own reference
  int32_t done = 0;
  while (!done) ASSERT_EQ(cache.PurgeNextBlock(purge, &done), nullptr);
  cache.DeleteCachePurge(purge);
  EXPECT_EQ(cache.CurrentCacheSize(two), 0u);
  EXPECT_EQ(Found(one, 1), "one/1");

  // Attaching other data releases the old; a key taken by another item
  // purges the item that had it.
  ASSERT_EQ(cache.Attach(a, 1, const_cast<char*>("one/1 again"), &ReleaseData), nullptr);
  // Taking key 1 from a releases the text attached just above, while a's handle stays good for the
  // cost check.
  KLUCacheItem d = Item(one, 1, 7, "one/1 new");
  EXPECT_EQ(Found(one, 1), "one/1 new");
  EXPECT_EQ(Cost(a), 0u);

  // A kept item is not removed; the others are.
  KLUCacheItem e = Item(one, 2, 1, "one/2");
  cache.MarkNoPurge(d, nullptr, 1);
  EXPECT_EQ(Message(cache.RemoveID(one, 1)), "the cache item is kept by a holder");
  EXPECT_EQ(Message(cache.RemoveID(one, 5)), "no cache item under the key");
  // RemoveIDs skips the kept d, counts it here and still succeeds, whereas RemoveID on the same
  // item returns an error.
  uint32_t kept = 0;
  ASSERT_EQ(cache.RemoveIDs(one, &kept), nullptr);
  EXPECT_EQ(kept, 1u);
  EXPECT_EQ(Found(one, 2), "");
  EXPECT_EQ(Found(one, 1), "one/1 new");
  EXPECT_EQ(g_released,
            (std::vector<std::string>{"two/2", "two/1", "one/1", "one/1 again", "one/2"}))
      << "in a set, the least recently used goes first";
  // Lifts the hold, so that the last release below can free d.
  cache.MarkPurge(d);
  for (KLUCacheItem item : {a, b, c, d, e}) cache.Release(item);
  EXPECT_EQ(g_released.back(), "one/1 new");
  EXPECT_EQ(Counts().live_cache_items, 0u);
}

TEST_F(Cache, PurgeAllTakesEverythingUnkeptAndTheStopReleasesTheRest) {
  const uint32_t id = cache.NewCacheID();
  KLUCacheItem kept = Item(id, 1, 1, "kept");
  KLUCacheItem loose = Item(id, 2, 1, "loose");
  cache.MarkNoPurge(kept, nullptr, 1);
  ASSERT_EQ(cache.AddClientPurge(&ClientPurge, 1), nullptr);
  // The client's purge function runs for this call and again for PurgeAll, but the cache made
  // through NewCacheID is emptied by PurgeAll alone.
  ASSERT_EQ(cache.PurgeAllStaticCaches(), nullptr);
  EXPECT_EQ(g_client_purges, 1);
  EXPECT_TRUE(g_released.empty()) << "only the programs' caches";
  ASSERT_EQ(cache.PurgeAll(), nullptr);
  EXPECT_EQ(g_client_purges, 2);
  EXPECT_EQ(g_released, (std::vector<std::string>{"loose"}));
  ASSERT_EQ(cache.RemoveClientPurge(&ClientPurge, 1), nullptr);
  (void)loose;
  KLUStop();  // items left alive: their data is still released
  EXPECT_EQ(g_released, (std::vector<std::string>{"loose", "kept"}));
  EXPECT_EQ(Counts().live_cache_items, 0u);
}

// The program's release may call the cache again (its data may hold other
// items), and threads share the cache: releases run after the lock is gone.
KLUCacheProcs g_reentrant{};
// Atomic because releases run on several threads at once.
std::atomic<int> g_reentered{0};
// The data is no address but a cache ID stored in the pointer's value, so there is nothing to
// free. The search may hit or miss; a hit brings a reference that must be given back.
void ReleaseAndLookAgain(void* data) {
  KLUCacheItem found = nullptr;
  void* found_data = nullptr;
  const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
  if (!g_reentrant.SearchForID(&found, &found_data, id, 1) && found) g_reentrant.Release(found);
  ++g_reentered;
}

TEST_F(Cache, ReleasesMayCallTheCacheFromManyThreads) {
  // The callback cannot reach the fixture, so it gets its own copy of the table before the threads
  // start.
  g_reentrant = cache;
  g_reentered = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // Each thread fills a cache of its own, but PurgeAll reaches across caches, so one thread
      // may release the data of another's item.
      const uint32_t id = cache.NewCacheID();
      for (uint32_t key = 0; key < 200; ++key) {
        KLUCacheItem item = nullptr;
        // A failed ASSERT returns from this lambda only, ending the one thread.
        ASSERT_EQ(cache.Add(&item, id, 1), nullptr);
        ASSERT_EQ(cache.Attach(item, key % 4, reinterpret_cast<void*>(uintptr_t{id}),
                               &ReleaseAndLookAgain),
                  nullptr);
        if (key % 3 == 0) cache.PurgeAll();
        // Whichever comes first, a purge or this last reference, releases the data; the total of
        // 1600 shows that the two do not both do it.
        cache.Release(item);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(g_reentered, 8 * 200) << "every item's data released once";
  EXPECT_EQ(Counts().live_cache_items, 0u);
  EXPECT_EQ(cache.CurrentCacheSize(0), 0u);
}

TEST_F(Cache, DeadHandlesAndBadArgumentsAreRefused) {
  const uint32_t id = cache.NewCacheID();
  KLUCacheItem item = Item(id, 1, 1, "x");
  // This was the only reference, so the handle is dead from here on and the calls below must
  // recognise that.
  cache.Release(item);
  EXPECT_EQ(Message(cache.Attach(item, 1, nullptr, nullptr)), "not a cache item");
  EXPECT_EQ(Message(cache.UpdateCost(item, 3)), "not a cache item");
  uint32_t cost = 0;
  EXPECT_EQ(Message(cache.ReturnCost(item, &cost)), "not a cache item");
  int32_t done = 0;
  EXPECT_EQ(Message(cache.PurgeNextBlock(nullptr, &done)), "not a cache purge");
  KLUCachePurge purge = nullptr;
  // The address of a local stands in for a set the library did not make.
  EXPECT_EQ(Message(cache.NewCachePurge(&purge, reinterpret_cast<KLUCacheSet>(&cost), 0)),
            "not a cache set");
  KLUCacheSet set = nullptr;
  // A count of 3 with no array must give an error; the test does not fix its text.
  EXPECT_NE(Message(cache.NewCacheSet(&set, nullptr, 3)), "");
  EXPECT_NE(Message(cache.RemoveIDs(0, nullptr)), "");
  cache.DeleteCachePurge(nullptr);
  cache.DeleteCacheSet(nullptr);
  EXPECT_EQ(g_released, (std::vector<std::string>{"x"}));
}

}  // namespace
