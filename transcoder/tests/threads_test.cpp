/*
 * Checks how a thread's ending becomes its exit code, how a stop request breaks its waits, and how
 * the start barrier and the page queue coordinate several workers. A typical test wraps a lambda
 * in a small thread class, starts it, joins it and only then reads what the lambda recorded. The
 * start counter is shared by the whole process, so tests that use the barrier set it before a
 * barrier is constructed.
 */
#include "threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "meetrix/client/bootstrap.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

class FnThread : public MTPLineThread {
 public:
  explicit FnThread(std::function<void()> body) : m_body(std::move(body)) {}
  // m_body is destroyed before the base destructor runs, so the join there would come too late for
  // a thread still inside Run.
  ~FnThread() override { Join(); }

 protected:
  void Run() override { m_body(); }

 private:
  std::function<void()> m_body;
};

// Polls until `done` holds; the tests never wait on a fixed delay alone.
bool Eventually(const std::function<bool()>& done) {
  // Up to 500 tries with 10 ms between them: a condition that never holds gives false after about
  // five seconds instead of hanging the test.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(MTPLineThread, ExitCodeOfRunCancellationAndOtherErrors) {
  struct Case {
    const char* name;
    std::function<void()> body;
    int expected;
  } cases[] = {
      {"returns", [] {}, 0},
      {"cancelled", [] { throw CancelledException(); }, 0},
      {"fails", [] { throw std::runtime_error("boom"); }, -1},
      {"throws anything", [] { throw 42; }, -1},
  };
  for (const Case& c : cases) {
    FnThread thread(c.body);
    thread.Start();
    thread.Join();
    // The exit code is a plain int written on the other thread, so it is read only after Join.
    EXPECT_EQ(thread.ExitCode(), c.expected) << c.name;
  }
}

TEST(MTPLineThread, CurrentIsTheThreadObjectOnlyOnItsThread) {
  EXPECT_EQ(MTPLineThread::Current(), nullptr);
  MTPLineThread* seen = nullptr;
  FnThread thread([&] { seen = MTPLineThread::Current(); });
  thread.Start();
  thread.Join();
  EXPECT_EQ(seen, &thread);
}

TEST(MTPLineThread, StopOnItsOwnThreadRaisesAtOnce) {
  bool after = false;
  FnThread* self = nullptr;
  FnThread thread([&] {
    // Stop throws through the lambda into ThreadProc, which stores 0, so the assignment below is
    // never reached.
    self->Stop();
    after = true;
  });
  self = &thread;
  thread.Start();
  thread.Join();
  EXPECT_FALSE(after);
  EXPECT_EQ(thread.ExitCode(), 0);
}

TEST(MTPLineThread, DestroyingWaitsForTheThread) {
  std::atomic<bool> finished{false};
  {
    FnThread thread([&] {
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
    thread.Start();
  }
  // The block above ends while the body still sleeps; the flag is set only because the destructor
  // joins.
  EXPECT_TRUE(finished);
}

// Every kind of wait a worker or server thread makes wakes on its stop
// event and ends the thread quietly; a later wait raises again at once.
TEST(Cancellation, WakesEveryKindOfWait) {
  struct Case {
    const char* name;
    std::function<void()> wait;
  };
  MTQueue queue;
  MTCondition condition;
  const Case cases[] = {
      {"queue pop", [&] { queue.Pop(); }},
      {"start barrier",
       [&] {
         // The barrier's constructor takes the counter from 2 to 1, so the predicate stays false
         // and only the stop event can end the wait.
         SetStartCounter(2);  // the other worker never arrives
         mycondition barrier(GlobalCondition());
         barrier.Wait();
       }},
      {"predicate wait",
       [&] {
         struct Never : MTCondition::Lock {
           using MTCondition::Lock::Lock;
           bool Predicate() override { return false; }
         } lock(condition);
         lock.Wait();
       }},
  };
  for (const Case& c : cases) {
    std::atomic<bool> waiting{false};
    std::atomic<bool> secondWaitRaised{false};
    std::atomic<bool> returnedNormally{false};
    FnThread thread([&] {
      try {
        waiting = true;
        c.wait();
        returnedNormally = true;
      } catch (const CancelledException&) {
        try {
          // The queue is empty, yet this does not block: the stop request stays set and is tested
          // before waiting.
          queue.Pop();
        } catch (const CancelledException&) {
          secondWaitRaised = true;
        }
        throw;
      }
    });
    thread.Start();
    // The flag is set just before the wait begins. Should Stop still come first, the wait raises
    // on entry and the expectations hold all the same.
    ASSERT_TRUE(Eventually([&] { return waiting.load(); })) << c.name;
    std::this_thread::sleep_for(20ms);  // let it block
    thread.Stop();
    thread.Join();
    EXPECT_FALSE(returnedNormally) << c.name;
    EXPECT_TRUE(secondWaitRaised) << c.name;
    EXPECT_EQ(thread.ExitCode(), 0) << c.name;
  }
  // The barrier case leaves the counter at 1, since one of its two workers never arrived.
  SetStartCounter(0);
}

TEST(Cancellation, StopWinsOverAValueThatIsThere) {
  MTQueue queue;
  queue.Push(5);
  std::atomic<bool> raised{false};
  FnThread* self = nullptr;
  FnThread thread([&] {
    try {
      // The exception is swallowed here but the request remains, so the Pop below raises although
      // 5 is queued.
      self->Stop();
    } catch (const CancelledException&) {
    }
    try {
      queue.Pop();
    } catch (const CancelledException&) {
      raised = true;
    }
  });
  self = &thread;
  thread.Start();
  thread.Join();
  EXPECT_TRUE(raised);
  EXPECT_EQ(queue.Size(), 1u);  // the value stays for another worker
}

TEST(Cancellation, MainThreadWaitsAreNotCancellable) {
  // The main thread has no thread object: its pop simply waits for a push.
  MTQueue queue;
  std::thread pusher([&] {
    std::this_thread::sleep_for(20ms);
    queue.Push(-1);
  });
  // Pop hands back -1 like any other value; treating it as an end marker is up to the caller.
  EXPECT_EQ(queue.Pop(), -1);
  pusher.join();
}

TEST(StartBarrier, OneWorkerPassesAtOnce) {
  SetStartCounter(1);
  {
    mycondition barrier(GlobalCondition());
    barrier.Wait();
  }
  // StartCounter locks the mutex that the barrier holds for its lifetime, so the barrier must be
  // gone by now.
  EXPECT_EQ(StartCounter(), 0);
}

// Thread objects on the heap take their memory from the base library.
class HeapThreads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(KLU_T_MT::KLUStartClient(nullptr, nullptr, nullptr), nullptr); }
  // Runs after the test body's locals are destroyed, so the thread objects are freed before the
  // client stops.
  void TearDown() override { KLU_T_MT::KLUStopClient(); }
};

TEST_F(HeapThreads, NoWorkerGoesOnBeforeAllHaveArrivedWithSlowStarts) {
  constexpr int kWorkers = 3;
  SetStartCounter(kWorkers);
  std::atomic<int> started{0};
  std::atomic<int> passedEarly{0};
  std::vector<std::unique_ptr<FnThread>> threads;
  for (int i = 0; i < kWorkers; ++i) {
    threads.push_back(std::make_unique<FnThread>([&, i] {
      mycondition barrier(GlobalCondition());
      // A slow per-thread start, made under the mutex as the workers do.
      std::this_thread::sleep_for(std::chrono::milliseconds(30 * (i + 1)));
      // The mutex is held from the barrier's construction until Wait releases it. A waiter that
      // sees the counter at 0 therefore also sees the last worker's increment, and started is 3.
      ++started;
      barrier.Wait();
      if (started != kWorkers) ++passedEarly;
    }));
  }
  for (auto& thread : threads) thread->Start();
  for (auto& thread : threads) thread->Join();
  EXPECT_EQ(started, kWorkers);
  EXPECT_EQ(passedEarly, 0);
  EXPECT_EQ(StartCounter(), 0);
}

TEST_F(HeapThreads, QueueIsFirstInFirstOutWithOneEndMarkerPerWorker) {
  MTQueue queue;
  constexpr int kWorkers = 3;
  constexpr int kPages = 200;
  std::mutex mutex;
  // A multiset keeps duplicates, so a page handed out twice would show in the size and in the
  // sequence check at the end.
  std::multiset<int32_t> taken;
  std::atomic<int> endMarkers{0};
  std::vector<std::unique_ptr<FnThread>> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.push_back(std::make_unique<FnThread>([&] {
      int32_t last = -1;
      for (;;) {
        const int32_t value = queue.Pop();
        if (value == MTQueue::kEndMarker) {
          ++endMarkers;
          return;
        }
        EXPECT_GT(value, last);  // each worker sees ascending indices
        last = value;
        std::lock_guard lock(mutex);
        taken.insert(value);
      }
    }));
  }
  for (auto& worker : workers) worker->Start();  // pops block on the empty queue
  for (int32_t i = 0; i < kPages; ++i) queue.Push(i);
  // The markers follow the 200 pages, so no worker stops while pages remain. Each worker returns
  // on its first marker, so three markers end three workers and leave the queue empty.
  for (int i = 0; i < kWorkers; ++i) queue.Push(MTQueue::kEndMarker);
  for (auto& worker : workers) worker->Join();
  EXPECT_EQ(endMarkers, kWorkers);
  ASSERT_EQ(taken.size(), static_cast<size_t>(kPages));
  int32_t expected = 0;
  for (int32_t value : taken) EXPECT_EQ(value, expected++);
  EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
}  // namespace quorvel
