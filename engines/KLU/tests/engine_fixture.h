/*
 * Runs a fresh library around each test and turns name lists into tables of typed function
 * pointers. SetUp resets the test hooks, starts the library as generation 7 and binds four common
 * tables; tests bind others through the same lookup. Message takes over an error, while Counts
 * reads the live object totals, also after a stop.
 */
#pragma once
// The base library started on its own for a test, its tables bound through
// its lookup as an engine binds them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "meetrix/engines/entries.h"
#include "meetrix/klu/names.h"
#include "meetrix/klu/procs.h"
#include "meetrix/klu/test_hooks.h"

namespace klu_test {

// Slot i is copied to byte offset i times the pointer size, so the members of Procs must stand in
// the order of the name pairs. The size check catches a wrong count, not a wrong order.
template <typename Procs>
Procs Bind(KLULookupProc lookup, const KLUInterfaceNames& names) {
  Procs procs{};
  EXPECT_EQ(sizeof(Procs), names.count * sizeof(KLUProcAddr));
  for (uint32_t i = 0; i < names.count; ++i) {
    KLUProcAddr p = lookup(names.interface_name, names.pairs[i].method, names.pairs[i].procedure);
    EXPECT_NE(p, nullptr) << names.pairs[i].procedure;
    std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof(KLUProcAddr), &p, sizeof p);
  }
  return procs;
}

class KLUEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    KLUTestReset();
    lookup = KLUStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 7);
    ASSERT_NE(lookup, nullptr);
    errors = Bind<KLUErrorProcs>(lookup, klu_names::kError);
    strings = Bind<KLUStringProcs>(lookup, klu_names::kString);
    containers = Bind<KLUContainerProcs>(lookup, klu_names::kContainer);
    streams = Bind<KLUStreamFactoryProcs>(lookup, klu_names::kStreamFactory);
  }
  void TearDown() override {
    KLUStop();
    KLUTestReset();
  }

  // The error's message ("" for none); the error is released.
  std::string Message(KLUError error) {
    if (!error) return "";
    // Copied before the release, so the result does not depend on the error's lifetime.
    std::string text = strings.GetCString(errors.GetErrorMessage(error));
    errors.Release(error);
    return text;
  }

  // Fills the table from one container's methods instead of the lookup, by the same slot order.
  // The final 1 makes a missing method an error.
  template <typename Procs>
  Procs Method(KLUContainer c, const KLUMethodSetNames& names) {
    Procs procs{};
    for (uint32_t i = 0; i < names.count; ++i) {
      KLUStringAtom m = strings.NewStringAtom(names.pairs[i].method);
      KLUStringAtom p = strings.NewStringAtom(names.pairs[i].procedure);
      KLUProcAddr out = nullptr;
      EXPECT_EQ(containers.GetMethod(&out, c, m, p, 1), nullptr);
      std::memcpy(reinterpret_cast<char*>(&procs) + i * sizeof(KLUProcAddr), &out, sizeof out);
      strings.DeleteStringAtom(m);
      strings.DeleteStringAtom(p);
    }
    return procs;
  }

  KLULookupProc lookup = nullptr;
  KLUErrorProcs errors{};
  KLUStringProcs strings{};
  KLUContainerProcs containers{};
  KLUStreamFactoryProcs streams{};
};

inline KLUTestCounts Counts() {
  KLUTestCounts counts{};
  KLUTestGetCounts(&counts);
  return counts;
}

}  // namespace klu_test
