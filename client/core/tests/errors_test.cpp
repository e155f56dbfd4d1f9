// Error handles, exceptions and the callback barriers.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cfenv>
#include <new>
#include <stdexcept>

#include "client_fixture.h"
#include "meetrix/client/barrier.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/progress.h"
#include "meetrix/client/streams.h"
#include "synthetic/synthetic.h"

namespace {

using namespace KLU_T_MT;
using klu_test::CaughtKLUError;
using klu_test::Counts;

class Errors : public klu_test::ClientTest {
 protected:
  // The text is copied into a std::string, so it stays usable after the handle is released. The
  // caller keeps its reference to the error.
  std::string MessageOf(KLUError error) {
    return KLUStrings().GetCString(KLUErrors().GetErrorMessage(error));
  }
  std::string ComponentOf(KLUError error) {
    return KLUStrings().GetCString(KLUErrors().GetComponent(error));
  }
};

TEST_F(Errors, ProcedureErrorsMapToTheRightException) {
  struct Case {
    const char* component;
    int32_t id;
    bool out_of_memory;
  };
  // Only component WEH together with id 1 becomes std::bad_alloc. WEH with 2 and KLU with 1 show
  // that neither half is enough alone.
  for (const Case& c :
       {Case{"WEH", 1, true}, Case{"WEH", 2, false}, Case{"KLU", 1, false}, Case{"", 0, false}}) {
    SCOPED_TRACE(std::string(c.component) + "/" + std::to_string(c.id));
    KLUTestForceError("KLUNewPositionableMemoryStreamProc", "no stream today", c.component, c.id);
    if (c.out_of_memory) {
      EXPECT_THROW(CKLUStreamFactory::NewPositionableMemoryStream(), std::bad_alloc);
    } else {
      auto [message, component] =
          CaughtKLUError([] { CKLUStreamFactory::NewPositionableMemoryStream(); });
      EXPECT_EQ(message, "no stream today");
      EXPECT_EQ(component, c.component);
    }
    // The handle was released exactly once, whichever exception carried it.
    EXPECT_EQ(Counts().live_errors, baseline.live_errors);
  }
}

TEST_F(Errors, EmptyErrorAndCopiesShareOneHandle) {
  // Holds no library error, so the three accessors answer fixed values.
  const CKLUError empty;
  EXPECT_STREQ(empty.what(), "Invalid CKLUError");
  EXPECT_STREQ(empty.Component(), "");
  EXPECT_EQ(empty.ID(), 0);
  {
    // The optional lets the original go before its copies. One live error is then left for the two
    // remaining objects, which shows that they share a handle.
    std::optional<CKLUError> original(std::in_place, "shared", "TEST");
    CKLUError first(*original);
    CKLUError second = first;
    second = second;  // self-assignment keeps it
    original.reset();
    EXPECT_EQ(Counts().live_errors, baseline.live_errors + 1);
    EXPECT_STREQ(second.what(), "shared");
  }
  EXPECT_EQ(Counts().live_errors, baseline.live_errors);
}

// What a callback of each form answers for each kind of exception.
struct BarrierCase {
  // Used for the trace, and by the tests to pick out the rows whose expected result differs.
  const char* name;
  // A plain function pointer, so a row can be handed to a barrier directly or kept by
  // FailingStream.
  void (*raise)();
  const char* message;    // of the returned error / the report
  const char* component;  // of the returned error
};

// Shared by the error barrier, the report barrier and the test that goes through the library, so a
// new row has to hold for all three.
const BarrierCase kBarrierCases[] = {
    {"KLUError", [] { throw CKLUError("from the library", "VRX"); }, "from the library", "VRX"},
    {"BadAlloc", [] { ThrowBadAlloc(); }, "out of memory", "WEH"},
    {"RuntimeError", [] { throw std::runtime_error("abc"); }, "abc", "WEH"},
    {"WEHException", [] { throw WEHException("couldn't construct Thing"); },
     "couldn't construct Thing", "WEH"},
    {"NonStandard", [] { throw 42; }, "unknown error", "KLU"},
};

TEST_F(Errors, ErrorBarrierAnswersOneReferenceOfTheRightError) {
  for (const BarrierCase& c : kBarrierCases) {
    SCOPED_TRACE(c.name);
    KLUError error = KLUErrorBarrier(c.raise);
    ASSERT_NE(error, nullptr) << "a failure must never read as success";
    EXPECT_EQ(MessageOf(error), c.message);
    EXPECT_EQ(ComponentOf(error), c.component);
    // The barrier hands over one reference. This single release must bring the live errors back to
    // the baseline checked after the loop.
    KLUErrors().Release(error);
  }
  EXPECT_EQ(KLUErrorBarrier([] {}), nullptr);
  EXPECT_EQ(Counts().live_errors, baseline.live_errors);
}

TEST_F(Errors, ReportBarrierReportsAndAnswersTheFailureValue) {
  for (const BarrierCase& c : kBarrierCases) {
    SCOPED_TRACE(c.name);
    // The reports are kept in one static vector and compared whole, so those of the previous row
    // have to go first.
    klu_test::Reports().clear();
    EXPECT_EQ(KLUReportBarrier(-1,
                               [&]() -> int {
                                 c.raise();
                                 // Differs from the failure value, so an exception that got lost
                                 // would show.
                                 return 1;
                               }),
              -1);
    // The report's text differs from the error handle's in two rows: out of memory reads "bad
    // allocation", and a thrown int reads "unknown KLU error".
    const std::string expected = std::string(c.name) == "NonStandard" ? "unknown KLU error"
                                 : std::string(c.name) == "BadAlloc"  ? "bad allocation"
                                                                      : c.message;
    EXPECT_EQ(klu_test::Reports(), std::vector<std::string>{expected});
  }
  EXPECT_EQ(KLUReportBarrier(-1, [] { return 5; }), 5);
}

TEST_F(Errors, BarriersRestoreTheFloatingPointEnvironment) {
  const int entry_rounding = fegetround();
  // Differs from usual rounding to nearest and from both modes set in the callbacks. A barrier
  // that merely reset the mode to the default would fail here.
  ASSERT_EQ(fesetround(FE_TOWARDZERO), 0);
  KLUError error = KLUErrorBarrier([] {
    fesetround(FE_UPWARD);
    // Leaving by an exception checks the restore on the failure path, where the callback has no
    // chance to undo its change.
    throw 7;
  });
  EXPECT_EQ(fegetround(), FE_TOWARDZERO);
  KLUErrors().Release(error);
  KLUReportBarrierVoid([] {
    fesetround(FE_DOWNWARD);
    throw 7;
  });
  EXPECT_EQ(fegetround(), FE_TOWARDZERO);
  // Rounding belongs to the thread, so later tests would otherwise run with this one's mode.
  fesetround(entry_rounding);
}

TEST_F(Errors, BarriersLetThreadCancellationThrough) {
  // Static, so that the thread's lambda can reach it without a capture; pthread_create takes a
  // plain function pointer. It is cleared below because a repeated run finds the old value.
  static std::atomic<bool> passed_barrier;
  passed_barrier = false;
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void*) -> void* {
                  KLUError error = KLUErrorBarrier([] {
                    // The cancel only leaves a request, and pthread_testcancel acts on it. With
                    // glibc the thread then unwinds much like an exception, and a catch-all that
                    // swallowed this would abort the process.
                    pthread_cancel(pthread_self());
                    pthread_testcancel();
                  });
                  passed_barrier = true;  // not reached: the thread ends in the barrier
                  return error;
                },
                nullptr),
            0);
  void* result = nullptr;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  // A barrier that had turned the cancellation into an error would have made the thread return
  // that handle instead.
  EXPECT_EQ(result, PTHREAD_CANCELED);
  EXPECT_FALSE(passed_barrier);
}

// A program stream whose Write fails in the given way, called by the
// synthetic library through the stream's own method.
class FailingStream : public CKLUClientStream {
 public:
  explicit FailingStream(void (*raise)()) : m_raise(raise) {}
  uint32_t Read(void*, uint32_t) override { return 0; }
  void Write(const void*, uint32_t) override { m_raise(); }

 private:
  void (*m_raise)();
};

TEST_F(Errors, ACallbackThatThrowsReachesTheCallerThroughTheLibrary) {
  ASSERT_EQ(SynthStart(lookup), 1);
  baseline = Counts();  // its classes stay registered until the library stops
  auto pump = reinterpret_cast<decltype(SynthProcs::Pump)>(
      lookup("SynthInterface", "Pump", "SynthPumpProc"));
  for (const BarrierCase& c : kBarrierCases) {
    SCOPED_TRACE(c.name);
    TKLUContainerHolder stream(NewClientSimpleStream(new FailingStream(c.raise)));
    // Pump asks the stream for its Write method and calls it. The exception raised there becomes
    // an error handle at the client's barrier, and Pump passes that handle back unchanged.
    KLUError error = pump(stream.Get(), "x", 1);
    ASSERT_NE(error, nullptr);
    if (std::string(c.name) == "BadAlloc") {
      EXPECT_THROW(ThrowKLUError(error), std::bad_alloc);
    } else {
      // ThrowKLUError takes over the handle, so there is no Release here; the baseline check at
      // the end would show one left over.
      auto [message, component] = CaughtKLUError([&] { ThrowKLUError(error); });
      EXPECT_EQ(message, c.message);
    }
  }
  SynthStop();
  ExpectBackToBaseline();
}

class ThrowingProgress : public CKLUClientProgress {
 public:
  bool Update(int32_t, int32_t, int32_t) override { throw std::runtime_error("progress broke"); }
};

TEST_F(Errors, AProgressCallbackThatThrowsStopsTheWorkAndIsReported) {
  KLUProgress progress = NewClientProgress(new ThrowingProgress);
  ASSERT_NE(progress, nullptr);
  const KLUProgressProcs* table = g_KLUProgressTable.Get();
  // Update answers a number and has no error handle to carry the cause. The caller sees 0, and the
  // text goes to the report callback.
  EXPECT_EQ(table->Update(progress, 1, 2, 3), 0);
  EXPECT_EQ(klu_test::Reports(), std::vector<std::string>{"progress broke"});
  table->Release(progress);
  ExpectBackToBaseline();
}

}  // namespace
