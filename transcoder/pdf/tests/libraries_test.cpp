/*
 * Runs InitLibraries and TermLibraries over a table of recording entries and checks the start
 * order, the unwinding after a failed start, the font paths and the memory table handed to
 * Wavelix. Each entry appends its name to g_calls and, unless g_failing names it, goes on to the
 * real library, so the tests share these globals and SetUp clears both. The PDF engine is a fake
 * with its own counters, so it never appears in g_calls. The PageDeadline test at the end stands
 * apart and starts no library.
 */
#include "pdf/libraries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakes.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/platform/shared_library.h"
#include "pdf/page_deadline.h"

namespace quorvel {
namespace {

using testing::FakePdfEngine;

// Each fake entry records its call and then calls the real one, so that a
// scope over them starts and stops the real libraries.
std::vector<std::string> g_calls;
// Names the one step to fail, and empty fails none. "ZUO" fails only the start, because its stop
// is recorded as "-ZUO". "pdf" matches no entry here; the failure test turns it into the fake
// engine's failInit.
std::string g_failing;
uint32_t g_generation = 0;
// Empty when Fontivar was last started with a null path record, which differs from a record
// holding empty strings.
std::optional<std::vector<std::string>> g_fontPaths;

// A start that is made to fail does not reach the real library.
template <typename Real>
int32_t Step(const char* name, Real real) {
  // Recorded before the failure check, so a start that is made to fail is still listed in g_calls.
  g_calls.push_back(name);
  return g_failing == name ? 0 : real();
}

// The lambdas capture nothing from this function and record into the globals above, so the
// returned table stays valid after it returns.
LibraryEntries RecordingEntries() {
  LibraryEntries e;
  // Written out instead of using Step because this start returns a lookup procedure, and its
  // failure is a null pointer rather than 0.
  e.kluStart = [](KLUAllocCallback a, KLUFreeCallback f, void* r1, void* r2, void* r3, void* r4,
                  KLUReportCallback report, uint32_t generation) -> KLULookupProc {
    g_calls.push_back("KLU");
    g_generation = generation;
    if (g_failing == "KLU") return nullptr;
    return KLUStart(a, f, r1, r2, r3, r4, report, generation);
  };
  e.kluStop = [] {
    g_calls.push_back("-KLU");
    return KLUStop();
  };
  e.zuoStart = [](KLULookupProc l, int32_t r) {
    return Step("ZUO", [&] { return ZUOStart(l, r); });
  };
  e.zuoStop = [] { return Step("-ZUO", [&] { return ZUOStop(); }); };
  e.vrxStart = [](KLULookupProc l, uint32_t flags, int32_t r1, int32_t r2) {
    // Checked inside the entry, so a changed flag word shows up in each test whose start gets as
    // far as VRX.
    EXPECT_EQ(flags, 0x41e14u);
    return Step("VRX", [&] { return VRXStart(l, flags, r1, r2); });
  };
  e.vrxStop = [] { return Step("-VRX", [&] { return VRXStop(); }); };
  e.fontivarStart = [](KLULookupProc l, uint32_t flags, int32_t r, const FontivarPathRecord* p) {
    EXPECT_EQ(flags, 0x12u);
    // Cleared first, so that a start without a record cannot leave the paths of an earlier start
    // to be compared.
    g_fontPaths.reset();
    if (p) {
      EXPECT_EQ(p->version, 1);
      // Copied into strings so that tests can compare them after the start has returned. The order
      // is the one the font path test lists.
      g_fontPaths = std::vector<std::string>{
          p->resource_root,     p->resource_root2, p->font_directory, p->font_name_database,
          p->unicode_directory, p->resource_root3, p->cmap_directory, p->resource_root4};
    }
    return Step("Fontivar", [&] { return FontivarStart(l, flags, r, p); });
  };
  e.fontivarStop = [] { return Step("-Fontivar", [&] { return FontivarStop(); }); };
  e.utilsStart = [](KLULookupProc l) { return Step("KLUUtils", [&] { return KLUUtilsStart(l); }); };
  e.utilsStop = [] { return Step("-KLUUtils", [&] { return KLUUtilsStop(); }); };
  e.wavelixInit = [](const WavelixMemoryTable* t) {
    return Step("Wavelix", [&] { return WavelixInitEx(t); });
  };
  // This shutdown returns nothing, so it cannot pass through Step, which needs an int32_t result.
  e.wavelixShutDown = [] {
    g_calls.push_back("-Wavelix");
    WavelixShutDown();
  };
  e.swfStart = [](KLULookupProc l) { return Step("SWFPort", [&] { return ORVXVRXFLStart(l); }); };
  e.swfStop = [] { return Step("-SWFPort", [&] { return ORVXVRXFLStop(); }); };
  return e;
}

class Libraries : public ::testing::Test {
 protected:
  // The environment variable is removed too, since a value set on the build machine would
  // otherwise choose the common files folder.
  void SetUp() override {
    g_calls.clear();
    g_failing.clear();
    ::unsetenv("QUORVEL_COMMON_FILES_DIR");
  }
  // Belongs to the fixture, so it outlives the scopes that are local variables of a test body.
  FakePdfEngine pdf;
};

TEST_F(Libraries, StartAndStopInOrder) {
  auto scope = InitLibraries(std::nullopt, RecordingEntries(), pdf);
  EXPECT_TRUE(scope->HoldsPdfInstance());
  EXPECT_NE(KeptLookup(), nullptr);
  EXPECT_EQ(pdf.inits.load(), 1);
  // Stops the libraries while the scope object still exists, which lets the reset below try a
  // second stop.
  TermLibraries(*scope);
  EXPECT_EQ(pdf.ends.load(), 1);
  EXPECT_EQ(KeptLookup(), nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"KLU", "ZUO", "VRX", "Fontivar", "KLUUtils",
                                               "Wavelix", "SWFPort", "-SWFPort", "-Wavelix",
                                               "-KLUUtils", "-Fontivar", "-VRX", "-ZUO", "-KLU"}));
  scope.reset();  // a second stop does nothing
  // Seven starts and seven stops make 14; a repeated stop would add to that.
  EXPECT_EQ(g_calls.size(), 14u);
}

// Each case expects the stops in reverse order of the starts, without a stop for the failed step
// itself. The "pdf" case begins with "-KLUUtils", which places the PDF engine after KLUUtils and
// before Wavelix.
TEST_F(Libraries, EachFailingStartRaisesItsTextAndStopsWhatStarted) {
  struct Case {
    const char* failing;
    const char* message;
    std::vector<std::string> stops;
  } cases[] = {
      {"KLU", "couldn't initialize", {}},
      {"ZUO", "couldn't initialize ZUO", {"-KLU"}},
      {"VRX", "couldn't initialize VRX", {"-ZUO", "-KLU"}},
      {"Fontivar", "couldn't initialize Fontivar", {"-VRX", "-ZUO", "-KLU"}},
      {"KLUUtils", "couldn't initialize KLUUtils", {"-Fontivar", "-VRX", "-ZUO", "-KLU"}},
      {"pdf",
       "couldn't initialize pfd library",
       {"-KLUUtils", "-Fontivar", "-VRX", "-ZUO", "-KLU"}},
      {"SWFPort",
       "couldn't initialize SWFPort",
       {"-Wavelix", "-KLUUtils", "-Fontivar", "-VRX", "-ZUO", "-KLU"}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_failing = c.failing;
    // A new engine for each case, so its counts of inits and ends are not mixed with those of
    // earlier cases.
    FakePdfEngine engine;
    engine.failInit = g_failing == "pdf";
    try {
      InitLibraries(std::nullopt, RecordingEntries(), engine);
      ADD_FAILURE() << c.failing << " did not fail";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    std::vector<std::string> stops;
    for (const std::string& call : g_calls) {
      // Starts are recorded as well, the failed one included; only names with a leading minus are
      // stops.
      if (call[0] == '-') stops.push_back(call);
    }
    EXPECT_EQ(stops, c.stops) << c.failing;
    // The PDF library's main-thread instance is ended again.
    EXPECT_EQ(engine.inits.load(), engine.ends.load()) << c.failing;
    EXPECT_EQ(KeptLookup(), nullptr) << c.failing;
  }
  // Everything stopped: the next start works.
  g_failing.clear();
  // The returned scope is a temporary, so the libraries stop again at the end of the statement.
  EXPECT_NO_THROW(InitLibraries(std::nullopt, RecordingEntries(), pdf));
}

TEST_F(Libraries, GenerationWordFollowsTheBaseLibrarysStop) {
  auto first = InitLibraries(std::nullopt, RecordingEntries(), pdf);
  EXPECT_EQ(g_generation, LibraryStartCounter());
  first.reset();
  const uint32_t afterStop = LibraryStartCounter();
  auto second = InitLibraries(std::nullopt, RecordingEntries(), pdf);
  // If the counter reads n after the first stop, the second start must pass n + 1.
  EXPECT_EQ(g_generation, afterStop + 1);
}

TEST_F(Libraries, FontPathsComeFromTheResourceFolder) {
  // In the order of the record's fields as the Fontivar entry copies them; the Orvex folder itself
  // fills the first, second, sixth and eighth places.
  const std::vector<std::string> expected = {"/res/Orvex",
                                             "/res/Orvex",
                                             "/res/Orvex/VMRK/8.0/Fonts",
                                             "/res/Orvex/TypeSupport/FntNames.db",
                                             "/res/Orvex/TypeSupport/Unicode",
                                             "/res/Orvex",
                                             "/res/Orvex/TypeSupport/CMaps",
                                             "/res/Orvex"};
  // The unnamed scope ends with this statement, so the start below is a new one. The recorded
  // paths are copies and remain.
  InitLibraries(std::string("/res"), RecordingEntries(), pdf);
  EXPECT_EQ(g_fontPaths, expected);

  ::setenv("QUORVEL_COMMON_FILES_DIR", "/res", 1);
  // Without an argument the folder is taken from the environment variable, and the paths must come
  // out the same.
  InitLibraries(std::nullopt, RecordingEntries(), pdf);
  EXPECT_EQ(g_fontPaths, expected);
  ::unsetenv("QUORVEL_COMMON_FILES_DIR");

  // By default the common files sit next to the program.
  EXPECT_EQ(ReadCommonFilesDir(), meetrix::platform::ExecutableDirectory() + "CommonFiles");
}

TEST_F(Libraries, Jpeg2000HandlesAreTrackedAndReleased) {
  auto scope = InitLibraries(std::nullopt, RecordingEntries(), pdf);
  const WavelixMemoryTable& memory = wavelix_memory::Table();
  std::vector<WavelixHandle> handles;
  // Sizes 100 to 103, so the last handle stands for 103 bytes.
  for (int i = 0; i < 4; ++i) handles.push_back(memory.alloc_handle(100 + i));
  // Keys count from 1, so the fourth handle has key 4.
  EXPECT_EQ(wavelix_memory::KeyOf(handles[3]), 4);
  EXPECT_EQ(wavelix_memory::LiveHandles(), 4u);

  void* first = memory.lock_handle(handles[3]);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0xAB, 103);  // the whole size is usable
  EXPECT_EQ(memory.unlock_handle(handles[3]), 0);
  EXPECT_EQ(memory.lock_handle(handles[3]), first);  // only the first lock allocates

  // Null, a pointer the table never gave out and a handle already freed all return 0 from the
  // free, and only a real release lowers the live count: 4 becomes 3.
  EXPECT_EQ(memory.free_handle(nullptr), 0);
  int notOurs = 0;
  EXPECT_EQ(memory.free_handle(&notOurs), 0);
  EXPECT_EQ(memory.lock_handle(&notOurs), nullptr);
  EXPECT_EQ(memory.free_handle(handles[0]), 0);
  EXPECT_EQ(memory.free_handle(handles[0]), 0);  // a second free is ignored
  EXPECT_EQ(wavelix_memory::LiveHandles(), 3u);

  void* block = memory.alloc(64);
  ASSERT_NE(block, nullptr);
  char source[8] = "abcdefg";
  EXPECT_EQ(memory.copy(block, source, 8), block);
  EXPECT_EQ(std::memcmp(block, source, 8), 0);
  EXPECT_EQ(memory.fill(block, 7, 64), block);
  // The last of the 64 filled bytes, which shows that the fill covers the whole block.
  EXPECT_EQ(static_cast<unsigned char*>(block)[63], 7);
  memory.free(block);

  // The rest are released by the stop (the sanitizer build checks no leak);
  // afterwards the handle procedures do nothing.
  TermLibraries(*scope);
  EXPECT_EQ(wavelix_memory::LiveHandles(), 0u);
  EXPECT_EQ(memory.alloc_handle(10), nullptr);
  // This handle was never freed by the test; after the stop it gives null, not its former memory.
  EXPECT_EQ(memory.lock_handle(handles[1]), nullptr);
}

TEST_F(Libraries, KeysStartAgainWithEveryStart) {
  {
    // The inner block ends this scope, and with it the handle allocated below, before the second
    // start.
    auto scope = InitLibraries(std::nullopt, RecordingEntries(), pdf);
    wavelix_memory::Table().alloc_handle(1);
  }
  auto scope = InitLibraries(std::nullopt, RecordingEntries(), pdf);
  EXPECT_EQ(wavelix_memory::KeyOf(wavelix_memory::Table().alloc_handle(1)), 1);
}

TEST_F(Libraries, ConversionContextStartsTheColourEngine) {
  auto scope = InitLibraries(std::string("/res"), RecordingEntries(), pdf);
  MyProgressCallBack progress;
  int colourStarts = 0;
  {
    // Held in an inner block so that the context is destroyed while the libraries are still
    // running.
    auto context = std::make_unique<ConversionContext>(&progress, std::string("/res"),
                                                       [&] { ++colourStarts; });
    EXPECT_EQ(colourStarts, 1);
    EXPECT_EQ(context->ResourceDir(), std::string("/res"));
    EXPECT_EQ(context->Progress(), &progress);
    EXPECT_FALSE(context->Dict().IsEmpty());
  }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST(PageDeadline, LimitsOnTheMonotonicClock) {
  using Clock = PageDeadline::Clock;
  // A fixed time point, passed in with each question, keeps these checks independent of how fast
  // the test runs.
  const Clock::time_point start{};
  // Zero and negative seconds both mean no limit, so even an hour later is in time.
  for (int32_t seconds : {0, -1}) {
    const PageDeadline none(seconds, start);
    EXPECT_FALSE(none.Limited());
    EXPECT_FALSE(none.Passed(start + std::chrono::hours(1)));
    EXPECT_TRUE(none.InTime(start + std::chrono::hours(1)));
  }
  const PageDeadline two(2, start);
  EXPECT_TRUE(two.Limited());
  // At exactly two seconds both answers are false: Passed needs a later time and InTime an earlier
  // one, so neither is the negation of the other.
  EXPECT_FALSE(two.Passed(start + std::chrono::seconds(2)));
  EXPECT_FALSE(two.InTime(start + std::chrono::seconds(2)));  // exactly at the deadline is late
  EXPECT_TRUE(two.InTime(start + std::chrono::milliseconds(1999)));
  EXPECT_TRUE(two.Passed(start + std::chrono::milliseconds(2001)));

  PageDeadline now(60);
  EXPECT_EQ(PageDeadline::CancelAfterDeadline(&now), 0);
  // Started five seconds ago with a limit of one, so it ran out about four seconds ago and the
  // callback returns 1 to cancel.
  PageDeadline gone(1, Clock::now() - std::chrono::seconds(5));
  EXPECT_EQ(PageDeadline::CancelAfterDeadline(&gone), 1);
}

}  // namespace
}  // namespace quorvel
