// The per-thread table fetch against a fake core table: which versions are
// asked in which order, what is kept, and the debugger text on failure.

#include "hft_import.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::pdf {
namespace {

// The state behind the fake procedures: what the library has, what it was asked, and the tables it
// hands out. A table is known by the address of its vector's data, so the vectors must not be
// resized once a test has started.
struct FakeLibrary {
  std::map<std::string, std::set<uint32_t>> offered;  // versions the library has
  std::map<std::string, int32_t> reported;            // "ScrvSupport" 103; default -1
  std::vector<std::pair<std::string, uint32_t>> requests;
  // The empty first entry keeps index 0 out of use, so the atoms given out start at 1.
  std::vector<std::string> atoms{""};
  std::map<std::string, std::vector<VMRKProc>> tables;
  std::string debug;
};
// The procedures in the tables are plain functions without a client argument, so they reach the
// running test's library through this pointer.
FakeLibrary* g_fake = nullptr;

// The same text gets the same atom each time, and the atom is simply its index in the list.
VMRKAtom FakeAtom(const char* text) {
  auto& atoms = g_fake->atoms;
  for (size_t i = 1; i < atoms.size(); ++i) {
    if (atoms[i] == text) return static_cast<VMRKAtom>(i);
  }
  atoms.emplace_back(text);
  return static_cast<VMRKAtom>(atoms.size() - 1);
}

VMRKTable TableOf(const std::string& name) {
  return g_fake->tables[name].data();
}

VMRKTable FakeGetTable(VMRKAtom atom, uint32_t version) {
  const std::string name = g_fake->atoms.at(atom);
  // Logged before the answer is decided, so refused requests are part of the order the tests
  // compare.
  g_fake->requests.emplace_back(name, version);
  // A library's table serves any version up to its own.
  const auto& offered = g_fake->offered[name];
  // The highest offered version decides. With 0x60000 offered, a request for 0x50001 is served and
  // one for 0x80000 is refused.
  return !offered.empty() && version <= *offered.rbegin() ? TableOf(name) : nullptr;
}

// Finds the name from the table's address; without a reported version for it the answer is -1,
// which the fetch takes as unknown.
int32_t FakeTableVersion(VMRKTable table) {
  for (auto& [name, slots] : g_fake->tables) {
    if (slots.data() == table) {
      auto it = g_fake->reported.find(name);
      return it == g_fake->reported.end() ? -1 : it->second;
    }
  }
  return -1;
}

pthread_key_t g_key;
// One block is enough, as these tests import on a single thread, and being global it can be
// inspected directly.
VMRKThreadBlock g_block;

// Answers 0 for failure and 1 for success, as the import expects. The block is cleared each time,
// so a repeated import cannot pass on entries left by the one before.
int32_t FakeInitThreadLocalData(uint32_t* index, uint32_t size) {
  if (size < sizeof(VMRKThreadBlock)) return 0;
  g_block = VMRKThreadBlock{};
  pthread_setspecific(g_key, &g_block);
  *index = static_cast<uint32_t>(g_key);
  return 1;
}

VMRKTable FakeGetCore() {
  return TableOf("Core");
}

// The order is that of the block's indexes: the thirteen public tables at 0 to 12, then the two
// private ones. It is not the order of fetching, where PDFEditWrite comes before PDFEditRead.
const char* const kAllTables[] = {"Core",           "ScrvSupport", "VMRKCore",      "Cos",
                                  "PDModel",        "PDFEditRead", "PDFEditWrite",  "PDSysFont",
                                  "PagePDEContent", "PDSWrite",    "PDSRead",       "ASExtra",
                                  "PDMetadata",     "VMRKPriv",    "PDFEditPrivate"};

class HftImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &m_fake;
    // 128 slots leave room for the highest one used, 103. Slots not set below stay null.
    for (const char* name : kAllTables) m_fake.tables[name].assign(128, nullptr);
    // The three slots filled here are those the import and the fetch call: 5 and 10 of Core, and
    // 103 of ScrvSupport.
    m_fake.tables["Core"][5] = reinterpret_cast<VMRKProc>(&FakeAtom);
    m_fake.tables["Core"][10] = reinterpret_cast<VMRKProc>(&FakeGetTable);
    m_fake.tables["ScrvSupport"][103] = reinterpret_cast<VMRKProc>(&FakeTableVersion);
    ASSERT_EQ(pthread_key_create(&g_key, nullptr), 0);
    SetDebugOutputSink([](const char* text) { g_fake->debug += text; });
  }
  void TearDown() override {
    // The sink goes first, because the test's sink writes through g_fake, which is cleared at the
    // end.
    SetDebugOutputSink(nullptr);
    pthread_setspecific(g_key, nullptr);
    pthread_key_delete(g_key);
    g_fake = nullptr;
  }
  // A block as after the import's probe, with "ScrvSupport" at `version`.
  void UseBlock(uint32_t scrv_version) {
    uint32_t index = 0;
    FakeInitThreadLocalData(&index, sizeof(VMRKThreadBlock));
    g_vmrkTlsIndex = index;
    g_block.pairs[kVMRKCore] = {TableOf("Core"), 0x20000};
    // This version alone decides whether the fetch makes a direct request or starts with the
    // fall-back list.
    g_block.pairs[kVMRKScrvSupport] = {TableOf("ScrvSupport"), scrv_version};
  }
  void OfferEverything(uint32_t version) {
    for (const char* name : kAllTables) {
      // Adds to what is offered but replaces the version reported.
      m_fake.offered[name].insert(version);
      m_fake.reported[name] = static_cast<int32_t>(version);
    }
  }
  // The friends step may stay null for the import, which does not use it; VMRKInitHFTs answers 1
  // without one.
  VMRKHostRecord Host(int32_t (*friends)(void*) = nullptr) {
    return VMRKHostRecord{friends, &FakeGetCore, &FakeInitThreadLocalData};
  }

  FakeLibrary m_fake;
};

using Requests = std::vector<std::pair<std::string, uint32_t>>;

TEST_F(HftImportTest, VersionFallBack) {
  struct Case {
    const char* what;
    const char* name;
    uint32_t request;
    uint32_t scrv_version;
    std::set<uint32_t> offered;
    // Left empty, the library reports -1 for the table.
    std::optional<int32_t> reported;
    uint32_t want_version;  // 0: the fetch fails
    Requests want_requests;
    const char* want_debug;
  };
  // Each row gives the exact requests, so an extra one fails as surely as a missing one. In the
  // third row 0x50000 is asked twice, first directly and then from the list after 0x50001; 0x40005
  // is lower and is never asked, though it is offered. In the row with the unknown version one
  // request is enough, and 0x50001 is recorded without being asked for.
  const Case cases[] = {
      {"no ScrvSupport at 0x80000",
       "ScrvSupport",
       0x80000,
       0x60000,
       {0x60000},
       0x60000,
       0,
       {{"ScrvSupport", 0x80000}},
       "failed on ScrvSupport version 80000\n"},
      {"beta request",
       "Cos",
       0x80060000,
       0x80000,
       {},
       {},
       0,
       {{"Cos", 0x80060000}},
       "failed on Cos version (beta)60000\n"},
      {"0x50000 refused above stops before 0x40005",
       "Core",
       0x50000,
       0x80000,
       {0x40005},
       {},
       0,
       {{"Core", 0x50000}, {"Core", 0x50001}, {"Core", 0x50000}},
       "failed on Core version 50000\n"},
      {"version unknown to the library",
       "PDModel",
       0x60000,
       0x80000,
       {0x60000},
       {},
       0x50001,
       {{"PDModel", 0x60000}},
       ""},
      {"version reported",
       "Cos",
       0x60000,
       0x80000,
       {0x60000},
       0x60002,
       0x60002,
       {{"Cos", 0x60000}},
       ""},
      {"old ScrvSupport skips the direct request",
       "PDSysFont",
       0x40000,
       0x50000,
       {0x40005},
       {},
       0x40005,
       {{"PDSysFont", 0x50001}, {"PDSysFont", 0x50000}, {"PDSysFont", 0x40005}},
       ""},
      {"fall-back to the first acceptable entry",
       "VMRKPriv",
       0x50000,
       0x50000,
       {0x50000},
       {},
       0x50000,
       {{"VMRKPriv", 0x50001}, {"VMRKPriv", 0x50000}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_fake.offered.clear();
    m_fake.reported.clear();
    m_fake.requests.clear();
    m_fake.debug.clear();
    // Set for the one name under test; the other tables have nothing to offer.
    m_fake.offered[c.name] = c.offered;
    if (c.reported) m_fake.reported[c.name] = *c.reported;
    UseBlock(c.scrv_version);
    // Both outputs start with values no case expects, so a failing fetch that left them unwritten
    // would be caught.
    uint32_t version = 0xdead;
    VMRKTable table = reinterpret_cast<VMRKTable>(&version);
    EXPECT_EQ(VMRKGetHFTVersioned(c.name, c.request, &version, &table), c.want_version != 0);
    EXPECT_EQ(version, c.want_version);
    EXPECT_EQ(table, c.want_version ? TableOf(c.name) : nullptr);
    EXPECT_EQ(m_fake.requests, c.want_requests);
    EXPECT_EQ(m_fake.debug, c.want_debug);
  }
}

TEST_F(HftImportTest, ImportFillsTheBlockInOrder) {
  OfferEverything(0x80000);
  ASSERT_EQ(VMRKImportHFTs(Host()), 0);
  EXPECT_EQ(g_block.pairs[kVMRKCore].table, TableOf("Core"));
  for (uint32_t index : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u}) {
    EXPECT_EQ(g_block.pairs[index].table, TableOf(kAllTables[index])) << kAllTables[index];
    // The version kept is the one reported, not the one asked: Core is asked at 0x50000 and
    // recorded as 0x80000.
    EXPECT_EQ(g_block.pairs[index].version, 0x80000u) << kAllTables[index];
  }
  // The two private tables are fetched by VMRKInitHFTs, not by the import, so their entries are
  // still empty.
  EXPECT_EQ(g_block.pairs[13].table, nullptr);
  EXPECT_EQ(g_block.pairs[14].table, nullptr);
  // The probe, then the fetches in the import's order.
  const Requests want = {
      {"ScrvSupport", 0x60000},    {"ScrvSupport", 0x80000}, {"Core", 0x50000},
      {"VMRKCore", 0x60000},       {"Cos", 0x60000},         {"PDModel", 0x60000},
      {"PDFEditWrite", 0x60000},   {"PDFEditRead", 0x60000}, {"PDSysFont", 0x40000},
      {"PagePDEContent", 0x60000}, {"PDSWrite", 0x60000},    {"PDSRead", 0x60000},
      {"ASExtra", 0x60000},        {"PDMetadata", 0x60000}};
  // Fourteen requests: the probe, ScrvSupport at the version asked, and the twelve named tables.
  // Each is served at the first try, so no fall-back appears.
  EXPECT_EQ(m_fake.requests, want);
  EXPECT_EQ(m_fake.debug, "");
}

TEST_F(HftImportTest, ImportFailsWithoutScrvSupportAtTheVersionAsked) {
  // The probe at 0x60000 succeeds, but the direct request for 0x80000 is refused, and the first
  // fall-back entry, 0x50001, is already too low. A single message shows that the import stopped
  // there.
  OfferEverything(0x60000);
  EXPECT_EQ(VMRKImportHFTs(Host()), 1);
  EXPECT_EQ(m_fake.debug, "failed on ScrvSupport version 80000\n");
  // pdftracker asks 0x60000 and gets on, after its start succeeded.
  m_fake.debug.clear();
  EXPECT_EQ(VMRKImportHFTs([](const VMRKInitRecord*) { return 0; }, nullptr, &FakeGetCore,
                           &FakeInitThreadLocalData, 0x60000),
            0);
  EXPECT_EQ(m_fake.debug, "");
  // A failing start is returned at once.
  m_fake.requests.clear();
  EXPECT_EQ(VMRKImportHFTs([](const VMRKInitRecord*) { return 7; }, nullptr, &FakeGetCore,
                           &FakeInitThreadLocalData, 0x60000),
            7);
  // No request was logged, so the start ran before anything was fetched.
  EXPECT_TRUE(m_fake.requests.empty());
}

TEST_F(HftImportTest, PerThreadEntryResults) {
  OfferEverything(0x80000);
  EXPECT_EQ(VMRKInitHFTs(Host([](void*) { return 5; }), nullptr, nullptr), 5);
  EXPECT_EQ(VMRKInitHFTs(Host([](void*) { return 0; }), nullptr, nullptr), 0);
  EXPECT_EQ(g_block.pairs[kVMRKVMRKPriv].table, TableOf("VMRKPriv"));
  EXPECT_EQ(g_block.pairs[kVMRKPDFEditPrivate].table, TableOf("PDFEditPrivate"));

  // Takes away the last table fetched, so the public ones and VMRKPriv still succeed and the
  // special code comes from this one.
  m_fake.offered["PDFEditPrivate"].clear();
  EXPECT_EQ(VMRKInitHFTs(Host([](void*) { return 0; }), nullptr, nullptr), kPrivateTableMissing);
  // PDFEditPrivate is still missing, but the import fails on Cos before the private tables are
  // reached, so the result is 1.
  m_fake.offered["Cos"].clear();
  EXPECT_EQ(VMRKInitHFTs(Host([](void*) { return 0; }), nullptr, nullptr), 1);
}

}  // namespace
}  // namespace quorvel::pdf
