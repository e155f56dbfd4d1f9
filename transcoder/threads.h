#pragma once
// The transcoder's threading kit: a thread base with a stop event, waits that
// also wake on that event, the process-wide condition with its start barrier,
// and the page queue that hands page indices to the workers.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>

#include "meetrix/client/client_base.h"

namespace quorvel {

// Raised by a wait that woke because its thread was asked to stop; it ends
// the thread quietly.
class CancelledException : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// A thread object whose memory comes from the base library. Subclasses that
// hold state Run uses must Join in their own destructor, before that state
// goes.
class MTPLineThread : public KLU_T_MT::CKLUClientBase {
 public:
  MTPLineThread() = default;
  MTPLineThread(const MTPLineThread&) = delete;
  MTPLineThread& operator=(const MTPLineThread&) = delete;
  virtual ~MTPLineThread();

  // Starts the thread; raises std::system_error when the system cannot.
  void Start();
  // Waits for the thread to end, when one was started.
  void Join();
  // Sets the stop event: every cancellable wait of the thread, present or
  // later, raises CancelledException. Called on the thread itself, it
  // raises at once.
  void Stop();

  bool StopRequested() const { return m_stop.stop_requested(); }
  std::stop_token StopToken() const { return m_stop.get_token(); }
  // What the thread procedure returned: 0 after Run or a cancellation, -1
  // after any other exception.
  int ExitCode() const { return m_exitCode; }

  // The thread object of the calling thread; null on threads this class did
  // not start (the main thread among them).
  static MTPLineThread* Current();

 protected:
  virtual void Run() = 0;
  // Wakes waits that are no condition variable (a socket, say).
  virtual void OnStop() {}

 private:
  static void ThreadProc(MTPLineThread* self);

  std::thread m_thread;
  std::stop_source m_stop;
  int m_exitCode = 0;
};

// Waits on `cv` until `ready` holds. On a thread of MTPLineThread the wait
// also wakes on the thread's stop event and then raises CancelledException;
// the stop event wins when both hold.
template <typename Predicate>
void CancellableWait(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                     Predicate ready) {
  MTPLineThread* self = MTPLineThread::Current();
  if (!self) {
    cv.wait(lock, ready);
    return;
  }
  std::stop_token token = self->StopToken();
  if (token.stop_requested()) throw CancelledException();
  cv.wait(lock, token, ready);
  if (token.stop_requested()) throw CancelledException();
}

// The process-wide condition: a mutex and a broadcast event.
class MTCondition : public KLU_T_MT::CKLUClientBase {
 public:
  class Lock;

  std::mutex& Mutex() { return m_mutex; }
  std::condition_variable_any& Event() { return m_event; }

 private:
  std::mutex m_mutex;
  std::condition_variable_any m_event;
};

// Holds the condition's mutex for its lifetime; taking it is not
// cancellable. Wait waits until the predicate holds.
class MTCondition::Lock {
 public:
  explicit Lock(MTCondition& condition);
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  virtual ~Lock();

  virtual bool Predicate() { return true; }
  // Releases the mutex while waiting; wakes on the thread's stop event too.
  void Wait();

 protected:
  MTCondition& m_condition;
  std::unique_lock<std::mutex> m_lock;
};

// The one process-wide condition.
MTCondition& GlobalCondition();

// Sets the start counter to the number of workers about to start.
void SetStartCounter(int32_t workers);
int32_t StartCounter();

// The start barrier: constructing one is a worker's arrival (the counter is
// decremented and the waiters woken); Wait returns once every worker has
// arrived. The mutex stays held until the object goes.
class mycondition : public MTCondition::Lock {
 public:
  explicit mycondition(MTCondition& condition);
  bool Predicate() override;
};

// Waits, without arriving and without being cancelled, until every worker
// has arrived at the start barrier and so has run the library's start,
// which must not run beside other calls into the library.
void WaitForWorkerStarts();

// The blocking page queue: 0-based page indices, -1 is the end marker that
// stops one worker. Push never waits.
class MTQueue {
 public:
  static constexpr int32_t kEndMarker = -1;

  void Push(int32_t value);
  // Waits for a value (a cancellable wait).
  int32_t Pop();
  size_t Size();

 private:
  std::mutex m_mutex;
  std::condition_variable_any m_items;
  std::deque<int32_t> m_values;
};

}  // namespace quorvel
