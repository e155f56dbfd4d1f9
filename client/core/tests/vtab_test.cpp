// Per-object procedure tables and the terminate list.

#include "meetrix/client/vtab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/container_holder.h"
#include "meetrix/client/lazy_terminate.h"
#include "meetrix/client/streams.h"
#include "synthetic/synthetic.h"

namespace {

using namespace KLU_T_MT;
using klu_test::CaughtKLUError;
using klu_test::Counts;

// Initialized at compile time, so it is usable whatever the order of static constructors. Its
// entries have two slots, one for each method of the widget set.
constinit KLUVTabListGeneric g_widget_list{synth_names::kWidget.count};

class VTabCache : public klu_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // The engine needs the lookup that the base SetUp obtains, so it starts second.
    ASSERT_EQ(SynthStart(lookup), 1);
    synth = Synth();
  }
  void TearDown() override {
    // Deleting an entry releases its signature atom through the library, so the list is emptied
    // before the engine and the client stop.
    g_widget_list.DeleteAll();
    SynthStop();
    ClientTest::TearDown();
  }

  static SynthProcs Synth() {
    SynthProcs procs{};
    for (uint32_t i = 0; i < synth_names::kSynth.count; ++i) {
      KLUProcAddr p =
          KLUClientLookup()(synth_names::kSynth.interface_name, synth_names::kSynthPairs[i].method,
                            synth_names::kSynthPairs[i].procedure);
      // Procedures are stored by position, so the members of SynthProcs must keep the order of
      // kSynthPairs.
      std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof p, &p, sizeof p);
    }
    return procs;
  }

  TKLUContainerHolder NewWidget(int32_t kind) {
    KLUContainer out = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function has one to return. The holder takes care of the container's release.
    EXPECT_EQ(synth.NewWidget(&out, kind), nullptr);
    return TKLUContainerHolder(out);
  }

  // Answers null for a class that lacks a method, but raises when there is no signature or when
  // the library reports an error.
  KLUProcAddr* FindWidget(const TKLUContainerHolder& widget) {
    return FindProcTable(g_widget_list, widget.Get(), &KLUFillVTab<synth_names::kWidget>);
  }

  SynthProcs synth{};
};

TEST_F(VTabCache, ContainersOfOneClassShareOneEntryAndANewClassGoesToTheHead) {
  TKLUContainerHolder a = NewWidget(0);
  TKLUContainerHolder b = NewWidget(0);
  KLUProcAddr* procs = FindWidget(a);
  ASSERT_NE(procs, nullptr);
  // Entries are matched by the address of the signature, not by its text. Both widgets carry the
  // same signature pointer and so get the same slots.
  EXPECT_EQ(FindWidget(b), procs);
  EXPECT_EQ(g_widget_list.count, 1u);
  int32_t answer = 0;
  // Slot 1 is Pong, which answers 2; Ping in its place would answer 1.
  EXPECT_EQ(KLUSlotAs<decltype(SynthWidgetProcs::Pong)>(procs, 1)(a.Get(), &answer), nullptr);
  EXPECT_EQ(answer, 2);

  TKLUContainerHolder half = NewWidget(1);
  // The fill fails at Pong, yet the class gets an entry marked invalid. That is why the count
  // grows to 2 although null comes back.
  EXPECT_EQ(FindWidget(half), nullptr);
  EXPECT_EQ(g_widget_list.count, 2u);
  EXPECT_STREQ(g_widget_list.first->key, "Synth.HalfWidget");
}

TEST_F(VTabCache, AClassLackingAMethodStaysInvalidWithoutAskingAgain) {
  TKLUContainerHolder half = NewWidget(1);
  // This first call creates the invalid entry before it raises, and the lookup below then finds
  // it.
  auto [message, component] = CaughtKLUError(
      [&] { FindProcTableOrThrow(g_widget_list, half.Get(), &KLUFillVTab<synth_names::kWidget>); });
  EXPECT_EQ(message, "invalid container");
  EXPECT_EQ(component, "");
  // The entry's stamp still equals the unregister count, so the next find answers from the list
  // and never starts a fill.
  const uint64_t calls = Counts().calls;
  EXPECT_EQ(FindWidget(half), nullptr);
  EXPECT_EQ(Counts().calls, calls) << "a current entry is used without library calls";
}

TEST_F(VTabCache, AnUnregistrationRefillsTheSameEntryInPlace) {
  TKLUContainerHolder a = NewWidget(0);
  ASSERT_NE(FindWidget(a), nullptr);
  KLUVTabGeneric* entry = g_widget_list.first;
  const uint32_t stamp = entry->stamp;
  const uint64_t calls = Counts().calls;
  // The entry's stamp no longer matches. FindProcTable fills a temporary table and copies it into
  // the entry it already has, so pointers to the slots stay good.
  BumpUnregisterCount();
  ASSERT_NE(FindWidget(a), nullptr);
  EXPECT_EQ(g_widget_list.first, entry);
  EXPECT_EQ(g_widget_list.count, 1u);
  EXPECT_NE(entry->stamp, stamp);
  EXPECT_GT(Counts().calls, calls + 1) << "the refill asked GetMethod again";
}

TEST_F(VTabCache, SignatureFailuresNeverTakeTheLock) {
  TKLUContainerHolder empty(TKLUContainerHolder::NewEmptyContainer());
  // The null container has no signature to read, and the empty one holds a null signature. Both
  // raise before FindProcTable reaches its first lock.
  for (KLUContainer container : {KLUContainer{nullptr}, empty.Get()}) {
    auto [message, component] = CaughtKLUError(
        [&] { FindProcTable(g_widget_list, container, &KLUFillVTab<synth_names::kWidget>); });
    EXPECT_EQ(message, "couldn't get signature");
    EXPECT_EQ(g_widget_list.spin.load(), 0u);
  }
}

TEST_F(VTabCache, AnErrorFromGetMethodPropagatesWithTheLockFree) {
  TKLUContainerHolder a = NewWidget(0);
  // Serves a single call. The error is raised during the fill, when the lock is not held, and the
  // unused entry's memory and atom are freed on the way out.
  KLUTestForceError("KLUGetMethodV3Proc", "method table damaged", "TEST", 9);
  auto [message, component] = CaughtKLUError([&] { FindWidget(a); });
  EXPECT_EQ(message, "method table damaged");
  EXPECT_EQ(component, "TEST");
  EXPECT_EQ(g_widget_list.spin.load(), 0u);
  // No entry was added by the failed attempt, so this call starts from nothing and succeeds.
  EXPECT_NE(FindWidget(a), nullptr);
}

TEST_F(VTabCache, DeleteAllFreesEveryEntryAndForgetFreesNone) {
  // A list of its own, so the counts start at zero and no other wrapper adds to them.
  KLUVTabListGeneric list{klu_names::kSimpleStream.count};
  const std::string path = ::testing::TempDir() + "vtab_file_stream";
  TKLUContainerHolder streams[] = {
      TKLUContainerHolder(CKLUStreamFactory::NewPositionableMemoryStream()),
      TKLUContainerHolder(CKLUStreamFactory::NewPositionableBufferStream("abc", 3)),
      TKLUContainerHolder(CKLUStreamFactory::NewPositionableFileStream(path.c_str(), "wb+"))};
  // Taken once the streams exist, so that only the blocks of the table entries are counted.
  const uint64_t blocks = Counts().live_blocks;
  for (const auto& stream : streams) {
    ASSERT_NE(FindProcTable(list, stream.Get(), &KLUFillVTab<klu_names::kSimpleStream>), nullptr);
  }
  EXPECT_EQ(list.count, 3u);
  // An entry and its slots share one allocation, so three classes add three blocks.
  EXPECT_EQ(Counts().live_blocks, blocks + 3);
  list.DeleteAll();
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(Counts().live_blocks, blocks);

  // An emptied list can be used again: the same class simply gets a new entry.
  ASSERT_NE(FindProcTable(list, streams[0].Get(), &KLUFillVTab<klu_names::kSimpleStream>), nullptr);
  KLUVTabGeneric* kept = list.first;
  list.Forget();
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(Counts().live_blocks, blocks + 1);
  delete kept;  // unlinks from a list that no longer names it
}

// Eight threads making wrappers of one class while the unregister count
// keeps changing: one entry per list, and (under ThreadSanitizer) no race.
TEST_F(VTabCache, EightThreadsShareOneEntryWhileRefillsHappen) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done.load()) {
      // Registering and unregistering a throwaway interface keeps changing the count, so entries
      // turn stale while the workers use them. A non-null answer from either call is an error.
      if (register_proc("ChurnInterface", "Nothing", "ChurnNothingProc",
                        reinterpret_cast<KLUProcAddr>(&Counts)) ||
          KLUClientUnregisterInterface()("ChurnInterface")) {
        failures.fetch_add(1);
      }
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      try {
        for (int i = 0; i < kRounds; ++i) {
          // Each wrapper binds three tables, so every round goes through all three stream lists
          // checked at the end.
          CKLUPositionableStream stream(kKLUNewMemoryStream);
          stream.Write("0123456789abcdef", 16);
          stream.Seek(0, 2);
          // After a seek to the end, the position equals the 16 bytes written. A call through a
          // wrong slot would hardly give that.
          if (stream.Mark() != 16) failures.fetch_add(1);
        }
      } catch (const std::exception&) {
        // An exception that left the thread's function would end the whole process, so it is
        // counted instead.
        failures.fetch_add(1);
      }
    });
  }
  // The workers finish first, so the count keeps changing for as long as they run.
  for (auto& worker : workers) worker.join();
  done.store(true);
  churn.join();
  EXPECT_EQ(failures.load(), 0);
  // Threads may fill the same class at once, but each looks for the entry again under the lock
  // before adding one, so no duplicate appears.
  EXPECT_EQ(g_KLUSimpleStreamList.count, 1u);
  EXPECT_EQ(g_KLURewindableStreamList.count, 1u);
  EXPECT_EQ(g_KLUPositionableStreamList.count, 1u);
}

// Elements made here join the head of the terminate list, ahead of the
// client's own.
class Element : public LazyTerminate {
 public:
  Element(bool ok, std::vector<std::string>& log, const char* name,
          KLUStaticOrder order = KLUStaticOrder::kUnranked)
      : LazyTerminate(order), m_ok(ok), m_log(log), m_name(name) {}
  bool Initialize() override {
    m_log.push_back(std::string("init ") + m_name);
    return m_ok;
  }
  void Terminate() override { m_log.push_back(std::string("term ") + m_name); }

 private:
  bool m_ok;
  // A reference, so the log has to be declared before the elements and outlive them.
  std::vector<std::string>& m_log;
  const char* m_name;
};

TEST(LazyTerminateList, AFailingElementTerminatesExactlyTheOnesBeforeIt) {
  std::vector<std::string> log;
  // The client's own elements are already in the list, so the test compares against this count.
  const uint32_t count = LazyTerminate::List().count;
  {
    // Each unranked element joins at the head, so making c, b, a gives the walk a, b, c. b fails,
    // c is never reached, and only a is terminated; b itself is not.
    Element c(true, log, "c");
    Element b(false, log, "b");
    Element a(true, log, "a");
    EXPECT_EQ(LazyTerminate::List().count, count + 3);
    EXPECT_FALSE(LazyTerminate::InitializeAll());
    EXPECT_EQ(log, (std::vector<std::string>{"init a", "init b", "term a"}));
  }
  // Destroying an element takes it off the list.
  EXPECT_EQ(LazyTerminate::List().count, count);
}

TEST(LazyTerminateList, ClientElementsRunInTheirDeclaredOrder) {
  // Newest first: the object-store singletons were declared after the
  // stream ones, the data-store lists before them.
  std::vector<const LazyTerminate*> order;
  for (const LazyTerminate* e = LazyTerminate::List().first; e; e = e->Next()) order.push_back(e);
  ASSERT_GE(order.size(), 8u);
  auto index_of = [&](const LazyTerminate* e) {
    return std::find(order.begin(), order.end(), e) - order.begin();
  };
  EXPECT_LT(index_of(&g_KLUDataBlockStreamList), index_of(&g_KLUDataStoreList));
}

// Whatever order elements are made in, the list runs from the last in the
// layer's order to the first, and an unranked element stays at the head.
TEST(LazyTerminateList, ElementsTakeTheirPlaceByTheLayersOrder) {
  std::vector<std::string> log;
  const uint32_t count = LazyTerminate::List().count;
  {
    // Made in a deliberately mixed order, so the order of construction cannot produce the expected
    // walk: unranked, emitter, fonts, keys, port.
    Element fonts(true, log, "fonts", KLUStaticOrder::kQFText);
    Element port(true, log, "port", KLUStaticOrder::kVRXPort);
    Element unranked(true, log, "unranked");
    Element keys(true, log, "keys", KLUStaticOrder::kVRXCCOKeys);
    Element emitter(true, log, "emitter", KLUStaticOrder::kQFPSEmitter);
    std::vector<const LazyTerminate*> walk;
    for (const LazyTerminate* e = LazyTerminate::List().first; e; e = e->Next()) {
      walk.push_back(e);
      if (e->Next()) {
        // Neighbours may be equal, since several elements can share a rank, but a rank never rises
        // along the walk.
        EXPECT_GE(e->Order(), e->Next()->Order());
      }
    }
    auto index_of = [&](const LazyTerminate& e) {
      return std::find(walk.begin(), walk.end(), &e) - walk.begin();
    };
    EXPECT_EQ(index_of(unranked), 0);
    EXPECT_LT(index_of(emitter), index_of(fonts));
    EXPECT_LT(index_of(fonts), index_of(keys));
    EXPECT_LT(index_of(keys), index_of(port));
    EXPECT_LT(index_of(g_KLUDataStoreList), index_of(keys)) << "data stores come after the keys";
    LazyTerminate::TerminateAll();
    // The stop walks the same order; the client's own lists are empty here.
    EXPECT_EQ(log, (std::vector<std::string>{"term unranked", "term emitter", "term fonts",
                                             "term keys", "term port"}));
  }
  // The elements sat at different places among the client's own, so this also checks removal from
  // the middle of the list.
  EXPECT_EQ(LazyTerminate::List().count, count);
}

}  // namespace
