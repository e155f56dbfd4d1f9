/*
 * Runs real threads through the registry, the per-thread cells and the event, then checks
 * exception texts and time formatting. Worker functions are plain functions, so they reach the
 * test's state through globals such as g_gate and g_destroyed. Thread results come back as exit
 * codes through TCJoinThread, which also ensures a worker has finished before its effects are
 * checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/TCException.h"
#include "base/TCThread.h"
#include "base/TCTime.h"

namespace {

struct Gate {
  TCCriticalSection lock;
  TCEvent go;
};
Gate* g_gate = nullptr;
std::atomic<int> g_destroyed{0};

std::uint32_t WaitForGo(std::uintptr_t) {
  // The guard enters the section once, as Wait requires. Wait leaves it again, so both workers can
  // be waiting at the same time.
  TCLockGuard guard(g_gate->lock);
  g_gate->go.Wait(g_gate->lock);
  return 7;
}

TEST(ThreadRegistry, GroupLivesWhileAnyOfItsThreadsRuns) {
  constexpr std::uintptr_t kGroup = 4242;
  Gate gate;
  // The gate lives on this test's stack, so both workers must be joined before the test returns.
  g_gate = &gate;
  const std::uint32_t first = TCStartThread(WaitForGo, kGroup);
  const std::uint32_t second = TCStartThread(WaitForGo, kGroup);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  // Registration happens on the new thread; give it a moment.
  for (int i = 0; i < 500 && ThreadRegistry::Instance().ThreadsInGroup(kGroup).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(ThreadRegistry::Instance().ThreadsInGroup(kGroup).size(), 2u);
  gate.go.Signal();  // releases one waiter
  std::uint32_t exit_code = 0;
  // Either worker may have woken, so only the count is watched, for about a second at most (500
  // times 2 ms).
  for (int i = 0; i < 500 && ThreadRegistry::Instance().ThreadsInGroup(kGroup).size() != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(ThreadRegistry::Instance().ThreadsInGroup(kGroup).size(), 1u);
  // Sent only after the first worker has gone. Two signals in a row could merge into one and leave
  // a worker waiting.
  gate.go.Signal();
  EXPECT_TRUE(TCJoinThread(first, &exit_code));
  EXPECT_EQ(exit_code, 7u);
  EXPECT_TRUE(TCJoinThread(second));
  // A worker unregisters before it ends, so after both joins the group is gone.
  EXPECT_FALSE(ThreadRegistry::Instance().HasGroup(kGroup));
  EXPECT_FALSE(TCJoinThread(first));
}

std::uint32_t UseSlotsThenThrow(std::uintptr_t) {
  auto destroy = [](std::uintptr_t value) { g_destroyed += static_cast<int>(value); };
  // The return values 97 to 99 tell which step failed; the expected way out is the exception.
  if (!ThreadSlots::Set(0, 1, destroy) || !ThreadSlots::Set(1, 10, destroy)) return 99;
  if (ThreadSlots::Set(2, 1, destroy)) return 98;
  if (ThreadSlots::Get(1) != 10) return 97;
  ThreadSlots::Set(0, 100, destroy);  // replaces, destroying 1
  throw TCException("ends the thread quietly");
}

TEST(ThreadSlots, CellsAreDestroyedWithTheirThread) {
  g_destroyed = 0;
  EXPECT_EQ(ThreadSlots::Get(0), 0u);  // the main thread has no slot array
  EXPECT_FALSE(ThreadSlots::Set(0, 1, nullptr));
  // Starts at 1, so the 0 checked below must come from the thread.
  std::uint32_t exit_code = 1;
  ASSERT_TRUE(TCJoinThread(TCStartThread(UseSlotsThenThrow, 0), &exit_code));
  EXPECT_EQ(exit_code, 0u);  // a TCThrowable ends the thread with 0
  // 1 from the replaced value, then 100 and 10 from the cells cleared at thread end, although the
  // function threw.
  EXPECT_EQ(g_destroyed.load(), 111);
}

// One that escapes the code expecting it reaches the program's handler of
// standard exceptions with a text to print.
TEST(TCThrowable, IsAStandardExceptionWithAText) {
  const auto text_of = [](auto thrower) -> std::string {
    try {
      thrower();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<not a standard exception>";
  };
  EXPECT_EQ(text_of([] { throw TCException("bad marker"); }), "bad marker");
  EXPECT_EQ(text_of([] { throw TCBreakConnection(); }), "tagscribe base library error");
  EXPECT_EQ(text_of([] { throw TCOutOfMemory(); }), "tagscribe base library error");
}

TEST(TCEvent, SignalBeforeWaitIsKept) {
  TCCriticalSection lock;
  TCEvent event;
  event.Signal();
  TCLockGuard guard(lock);
  // Wait returns with the section entered again, which the guard needs when it leaves it.
  EXPECT_EQ(event.Wait(lock), 1);
  EXPECT_FALSE(event.WaitFor(1));  // auto-reset: consumed
}

TEST(TCFormatTime, StepsOfFourYears) {
  // Worked cases of the four-year steps: -1 moves up one step to 1973-12-31 23:59:59 and gets 4
  // years taken off. 4e9 moves down 15 steps to 2036 and gets 60 years back, which gives 2096.
  // Fractions are cut only after the move, so three steps and half a second below zero needs a
  // fourth step.
  const struct {
    double seconds;
    const char* format;
    const char* expected;
  } cases[] = {
      {0, "%H:%M:%S", "00:00:00"},
      {2147483648.0, "%Y-%m-%d %H:%M:%S", "2038-01-19 03:14:08"},
      {-1, "%Y-%m-%d %H:%M:%S", "1969-12-31 23:59:59"},
      {-126230400.0 * 3 - 0.5, "%Y-%m-%d %H:%M:%S", "1957-12-31 23:59:59"},
      {86399.9, "%H:%M:%S", "23:59:59"},
      {4e9, "%Y-%m-%d %H:%M:%S", "2096-10-02 07:06:40"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TCFormatTime(c.seconds, c.format, true), c.expected) << c.seconds;
  EXPECT_FALSE(TCFormatTime(0, nullptr, true).IsEmpty());  // "%c"
  EXPECT_TRUE(TCFormatTime(0, "", true).IsEmpty());        // strftime gives nothing
}

TEST(TCFormatTime, NonFiniteAndHugeDatesFinishWithEmptyText) {
  const double cases[] = {std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          1e300,
                          -1e300,
                          std::numeric_limits<double>::max()};
  // The finite values, such as 1e300, are turned away by the limit on the step count before any
  // stepping loop runs.
  for (double seconds : cases)
    EXPECT_TRUE(TCFormatTime(seconds, "%H:%M:%S", true).IsEmpty()) << seconds;
}

TEST(TCFormatTime, LocalTimeFollowsTheZone) {
  const char* old = std::getenv("TZ");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old == nullptr ? "" : old;
  // POSIX zone offsets count westward, so "UTC-2" is two hours ahead of UTC and midnight reads
  // 02:00.
  setenv("TZ", "UTC-2", 1);
  tzset();
  EXPECT_EQ(TCFormatTime(0, "%H:%M", false), "02:00");
  if (old == nullptr)
    unsetenv("TZ");
  else
    setenv("TZ", saved.c_str(), 1);
  // Makes the C library read the restored zone, so later tests do not run in this one.
  tzset();
}

}  // namespace
