// Bootstrap, stop and static procedure tables.

#include <gtest/gtest.h>

#include <optional>

#include "client_fixture.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/container_holder.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/client/streams.h"
#include "meetrix/client/string.h"
#include "meetrix/engines/entries.h"

namespace {

using namespace KLU_T_MT;
using klu_test::CaughtKLUError;
using klu_test::Counts;

// Runs only the library's half of the start. KLUClientInit is left to each test, so that its
// answer can be checked on its own.
KLULookupProc StartRaw() {
  return KLUStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
}

// The client terminates while the library still runs, then the release stubs go in, and the
// library stops last. TearDown also comes here after a failed KLUClientInit, so this has to work
// for a client that never started.
void StopRaw() {
  KLUClientTerminate();
  KLUInstallReleaseStubs();
  KLUStop();
}

struct BootstrapCase {
  const char* name;
  const char* hidden;  // procedure the library lacks, or null
  // Passes null to the first KLUClientInit only; the retry uses the real lookup.
  bool null_lookup;
  uint32_t layout_version;
  int32_t expected;  // -1: raises "Missing Interface"
};

// Derives from the plain gtest fixture rather than ClientTest, whose SetUp would already have
// started the client.
class Bootstrap : public ::testing::TestWithParam<BootstrapCase> {
 protected:
  void TearDown() override {
    // The layout version outlives a test, so it is put back here too: the case that succeeds
    // returns early and never reaches the reset in the test body.
    KLUSetClientLayoutVersion(kKLUClientLayoutVersion);
    StopRaw();
    KLUTestReset();
  }
};

TEST_P(Bootstrap, FailsCleanlyAndCanBeRetried) {
  const BootstrapCase& c = GetParam();
  KLUTestReset();
  if (c.hidden) KLUTestHideProcedure(c.hidden);
  KLUSetClientLayoutVersion(c.layout_version);
  KLULookupProc lookup = StartRaw();
  // The library starts even with a procedure hidden or another layout set, so what fails
  // afterwards is the client's own binding.
  ASSERT_NE(lookup, nullptr);
  if (c.expected < 0) {
    // The lambda is needed because this case raises instead of answering 0; the exception's text
    // and component are then compared.
    auto [message, component] = CaughtKLUError([&] { KLUClientInit(lookup); });
    EXPECT_EQ(message, "Missing Interface");
    EXPECT_EQ(component, "KLU");
  } else {
    EXPECT_EQ(KLUClientInit(c.null_lookup ? nullptr : lookup), c.expected);
  }
  // A client that bound is left running here, and TearDown stops it.
  if (c.expected == 1) {
    EXPECT_TRUE(KLUClientIsStarted());
    return;
  }
  // Nothing stays kept: a retry with the library complete binds for real.
  EXPECT_FALSE(KLUClientIsStarted());
  // A null handle in the first core error shows that a bind that failed midway left nothing
  // behind.
  EXPECT_EQ(KLUCoreErrors[0].Handle(), nullptr);
  // The reset makes the hidden procedure visible again. The library is not restarted, so the
  // second init has to work with the same lookup.
  KLUTestReset();
  KLUSetClientLayoutVersion(kKLUClientLayoutVersion);
  EXPECT_EQ(KLUClientInit(lookup), 1);
  EXPECT_NE(KLUCoreErrors[0].Handle(), nullptr);
}

// Each row after the first spoils exactly one thing, which ties its answer to that one cause. The
// lambda turns the row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bootstrap,
    ::testing::Values(BootstrapCase{"Complete", nullptr, false, 13, 1},
                      BootstrapCase{"NullLookup", nullptr, true, 13, 0},
                      BootstrapCase{"NoIsMultiThreaded", "KLUIsMultiThreaded", false, 13, 0},
                      BootstrapCase{"NoUnregisterCount", "KLUGetUnregisterCountAddr", false, 13, 0},
                      BootstrapCase{"OtherLayout", nullptr, false, 12, 0},
                      BootstrapCase{"NoPrimaryOffset", "KLUGetOffsetToPrimaryInstProc", false, 13,
                                    0},
                      BootstrapCase{"NoCoreErrors", "KLUGetCoreErrorProc", false, 13, 0},
                      BootstrapCase{"NoStringTable", "KLUGetCStringProc", false, 13, 0},
                      BootstrapCase{"NoMemoryTable", "KLUMemFreeProc", false, 13, -1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(BootstrapOnce, SecondInitChangesNothingAndStopWithoutStartDoesNothing) {
  KLUTestReset();
  KLUClientTerminate();  // not started: nothing to do
  KLULookupProc lookup = StartRaw();
  ASSERT_EQ(KLUClientInit(lookup), 1);
  // This lookup finds nothing, so an init that really tried to bind through it could not answer 1.
  auto other = [](const char*, const char*, const char*) -> KLUProcAddr { return nullptr; };
  EXPECT_EQ(KLUClientInit(other), 1);
  EXPECT_EQ(KLUClientLookup(), lookup);
  StopRaw();
}

TEST(BootstrapOnce, GenerationWordFollowsTheLibrarysStop) {
  KLUTestReset();
  ASSERT_NE(KLUStartClient(nullptr, nullptr, nullptr), nullptr);
  const uint32_t started_with = KLUGenerationWord();
  KLUUnregisterInterfaceProc unregister = KLUClientUnregisterInterface();
  // The null answer means no error. This one unregistration accounts for the first step of the
  // word: if it was 5 after the start, it reads 6 after the stop and 7 after the next start.
  ASSERT_EQ(unregister("KLUCacheInterface"), nullptr);
  KLUStopClient();
  // The stop hands back the last unregister count, one past the start's.
  EXPECT_EQ(KLUGenerationWord(), started_with + 1);
  ASSERT_NE(KLUStartClient(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(KLUGenerationWord(), started_with + 2);
  KLUStopClient();
}

class StaticTables : public klu_test::ClientTest {};

TEST_F(StaticTables, ReloadExactlyOnceAfterAnUnregistration) {
  ASSERT_NE(g_KLUProgressTable.Get(), nullptr);
  // Taken after the first Get, so the lookups of the initial load are not counted.
  uint64_t lookups = Counts().lookups;
  ASSERT_NE(g_KLUProgressTable.Get(), nullptr);
  EXPECT_EQ(Counts().lookups, lookups) << "a current table needs no lookup";

  BumpUnregisterCount();
  ASSERT_NE(g_KLUProgressTable.Get(), nullptr);
  // The changed count makes the table stale, and the next Get looks up each slot once. The Get
  // after it finds the table current and adds nothing.
  EXPECT_EQ(Counts().lookups, lookups + klu_names::kProgress.count);
  ASSERT_NE(g_KLUProgressTable.Get(), nullptr);
  EXPECT_EQ(Counts().lookups, lookups + klu_names::kProgress.count);
}

TEST_F(StaticTables, MissingProcedureWithTheSwitchOffFailsTheLoadAfterItsLookup) {
  struct Case {
    const char* hidden;
    uint64_t lookups;  // the walk runs from the last slot down
  };
  // Hiding the last slot's procedure ends the walk after one lookup. Hiding the first slot's lets
  // it go through the whole table before it fails.
  for (const Case& c : {Case{"KLUProgressUpdateProc", 1},
                        Case{"KLUProgressNewNullProgressProc", klu_names::kProgress.count}}) {
    SCOPED_TRACE(c.hidden);
    // Without a new count the table would still be current, and Get would answer it without
    // noticing the hidden procedure.
    BumpUnregisterCount();
    // With the switch off a missing procedure makes Get answer null; with it on, Get raises.
    KLUSetThrowOnMissing(false);
    KLUTestHideProcedure(c.hidden);
    const uint64_t before = Counts().lookups;
    EXPECT_EQ(g_KLUProgressTable.Get(), nullptr);
    EXPECT_EQ(g_KLUProgressTable.TablePointer(), nullptr);
    EXPECT_EQ(Counts().lookups, before + c.lookups);
    // The stamp stayed, so the next use tries again and succeeds.
    KLUTestReset();
    EXPECT_NE(g_KLUProgressTable.Get(), nullptr);
    EXPECT_NE(g_KLUProgressTable.TablePointer(), nullptr);
    KLUSetThrowOnMissing(true);
  }
}

TEST_F(StaticTables, MissingProcedureWithTheSwitchOnRaisesAnEmptyKLUError) {
  BumpUnregisterCount();
  KLUTestHideProcedure("KLUProgressUpdateProc");
  auto [message, component] = CaughtKLUError([] { g_KLUProgressTable.Get(); });
  EXPECT_EQ(message, "");
  EXPECT_EQ(component, "KLU");
}

TEST_F(StaticTables, BaseUtilitiesRegisterCompleteAndLeaveAtTheirStop) {
  ASSERT_EQ(KLUUtilsStart(lookup), 1);
  const KLUUtilsDirProcs* dir = g_KLUUtilsDirTable.Get();
  ASSERT_NE(dir, nullptr);
  KLUStringAtom temp = nullptr;
  ASSERT_EQ(dir->GetTempDir(&temp), nullptr);
  // The string adopts the atom that GetTempDir handed out, so the atom is released with the
  // temporary.
  EXPECT_EQ(CKLUString(temp, kKLUAdopt).Text()[0], '/');
  // The procedure answers an error handle; ThrowKLUError turns it into an exception whose text can
  // be compared.
  auto [message, component] = CaughtKLUError([&] { ThrowKLUError(dir->Delete("")); });
  EXPECT_EQ(message, "KLUUtilsDirDelete: no path");
  EXPECT_EQ(component, "KLUUtils");
  ASSERT_EQ(KLUUtilsStop(), 1);
  // Get is expected to find the procedures gone, and must answer null for that instead of raising.
  KLUSetThrowOnMissing(false);
  EXPECT_EQ(g_KLUUtilsDirTable.Get(), nullptr);
}

TEST_F(StaticTables, AfterTheStopReleasesTouchNoLibrary) {
  // Each object sits in an optional so that its destructor can be run by hand after the stop
  // instead of at the end of the scope.
  std::optional<CKLUPositionableStream> stream(std::in_place, kKLUNewMemoryStream);
  std::optional<CKLUString> text(std::in_place, "kept past the stop");
  std::optional<CKLUError> error(std::in_place, "kept past the stop", "TEST");
  std::optional<CKLUSharedBuff> buffer(std::in_place, 16u);
  std::optional<TKLUContainerHolder> holder(std::in_place,
                                            CKLUStreamFactory::NewPositionableMemoryStream());
  KLUStopClient();
  // Read after the stop, so the calls made by stopping are not held against the releases.
  const uint64_t calls = Counts().calls;
  stream.reset();
  text.reset();
  error.reset();
  buffer.reset();
  holder.reset();
  EXPECT_EQ(Counts().calls, calls);
}

}  // namespace
