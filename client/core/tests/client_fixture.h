#pragma once
// A started client over the test build of the base library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/klu/test_hooks.h"

namespace klu_test {

inline std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

inline void CaptureReport(const char* message) {
  Reports().emplace_back(message);
}

inline KLUTestCounts Counts() {
  KLUTestCounts counts{};
  KLUTestGetCounts(&counts);
  return counts;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KLUTestReset();
    Reports().clear();
    lookup = KLU_T_MT::KLUStartClient(nullptr, nullptr, &CaptureReport);
    ASSERT_NE(lookup, nullptr);
    register_proc = reinterpret_cast<KLURegisterProcAddressProc>(
        lookup("KLU", "KLURegisterProcAddress", "KLURegisterProcAddress"));
    baseline = Counts();
  }
  void TearDown() override {
    KLU_T_MT::KLUStopClient();
    KLUTestReset();
  }

  // Live objects are those of a fresh start again. Memory blocks are compared
  // only on request: per-object table entries stay until the client's stop.
  void ExpectBackToBaseline(bool blocks_too = false) {
    const KLUTestCounts now = Counts();
    EXPECT_EQ(now.live_containers, baseline.live_containers);
    EXPECT_EQ(now.live_atoms, baseline.live_atoms);
    EXPECT_EQ(now.live_errors, baseline.live_errors);
    if (blocks_too) {
      EXPECT_EQ(now.live_blocks, baseline.live_blocks);
    }
    EXPECT_EQ(now.live_buffers, baseline.live_buffers);
    EXPECT_EQ(now.live_progresses, baseline.live_progresses);
    EXPECT_EQ(now.live_filters, baseline.live_filters);
    EXPECT_EQ(now.live_cache_items, baseline.live_cache_items);
  }

  // Changes the unregister count, as any unregistration does, so tables and
  // per-object entries are bound again on their next use.
  void BumpUnregisterCount() {
    ASSERT_EQ(
        register_proc("BumpInterface", "Bump", "BumpProc", reinterpret_cast<KLUProcAddr>(&Counts)),
        nullptr);
    ASSERT_EQ(KLU_T_MT::KLUClientUnregisterInterface()("BumpInterface"), nullptr);
  }

  KLULookupProc lookup = nullptr;
  KLURegisterProcAddressProc register_proc = nullptr;
  KLUTestCounts baseline{};
};

// Runs fn and returns the CKLUError's message and component it raised.
template <typename Fn>
std::pair<std::string, std::string> CaughtKLUError(Fn&& fn) {
  try {
    fn();
  } catch (const KLU_T_MT::CKLUError& error) {
    return {error.what(), error.Component()};
  }
  ADD_FAILURE() << "no CKLUError raised";
  return {};
}

}  // namespace klu_test
