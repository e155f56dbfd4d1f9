/*
 * Runs thread bodies, turns their endings into exit codes and lets a stop request end their waits.
 * ThreadProc publishes the thread object in a thread-local pointer, through which queue pops and
 * barrier waits find the stop token to watch. The start counter is one per process, so it must be
 * set before the workers construct their barriers.
 */
#include "threads.h"

namespace quorvel {
namespace {
thread_local MTPLineThread* t_current = nullptr;

// Guarded by the global condition's mutex.
int32_t g_startCounter = 0;
}  // namespace

MTPLineThread::~MTPLineThread() {
  Join();
}

void MTPLineThread::Start() {
  m_thread = std::thread(&MTPLineThread::ThreadProc, this);
}

void MTPLineThread::Join() {
  if (m_thread.joinable()) m_thread.join();
}

void MTPLineThread::Stop() {
  // The request is recorded before OnStop runs, so a wait that OnStop wakes already finds it set.
  m_stop.request_stop();
  OnStop();
  if (t_current == this) throw CancelledException();
}

MTPLineThread* MTPLineThread::Current() {
  return t_current;
}

void MTPLineThread::ThreadProc(MTPLineThread* self) {
  t_current = self;
  try {
    self->Run();
    self->m_exitCode = 0;
  } catch (const CancelledException&) {
    self->m_exitCode = 0;
  } catch (...) {
    self->m_exitCode = -1;
  }
  t_current = nullptr;
}

MTCondition::Lock::Lock(MTCondition& condition)
    : m_condition(condition), m_lock(condition.Mutex()) {}

MTCondition::Lock::~Lock() = default;

void MTCondition::Lock::Wait() {
  CancellableWait(m_lock, m_condition.Event(), [this] { return Predicate(); });
}

MTCondition& GlobalCondition() {
  static MTCondition condition;
  return condition;
}

void SetStartCounter(int32_t workers) {
  std::lock_guard lock(GlobalCondition().Mutex());
  g_startCounter = workers;
}

int32_t StartCounter() {
  std::lock_guard lock(GlobalCondition().Mutex());
  return g_startCounter;
}

mycondition::mycondition(MTCondition& condition) : MTCondition::Lock(condition) {
  // The base constructor has already locked the mutex. Waiters woken below can test the counter
  // only once this thread waits or destroys the barrier.
  --g_startCounter;
  m_condition.Event().notify_all();
}

bool mycondition::Predicate() {
  return g_startCounter == 0;
}

void WaitForWorkerStarts() {
  MTCondition& condition = GlobalCondition();
  std::unique_lock lock(condition.Mutex());
  // Returns at once when the counter is 0, as it is before any SetStartCounter.
  condition.Event().wait(lock, [] { return g_startCounter <= 0; });
}

void MTQueue::Push(int32_t value) {
  {
    std::lock_guard lock(m_mutex);
    m_values.push_back(value);
  }
  // Every waiter re-tests: one that is being cancelled must not swallow the
  // wake-up another one needs.
  m_items.notify_all();
}

int32_t MTQueue::Pop() {
  std::unique_lock lock(m_mutex);
  CancellableWait(lock, m_items, [this] { return !m_values.empty(); });
  const int32_t value = m_values.front();
  m_values.pop_front();
  return value;
}

size_t MTQueue::Size() {
  std::lock_guard lock(m_mutex);
  return m_values.size();
}

}  // namespace quorvel
