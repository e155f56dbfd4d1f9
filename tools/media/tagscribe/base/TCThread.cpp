/*
 * Starts and joins threads, and provides an auto-resetting event, a table of running threads by
 * group key and two cells per thread. TCStartThread launches a std::thread whose body,
 * StartRoutine, registers itself, makes its cells, runs the given function, then destroys the
 * cells and unregisters. The thread id comes back through a promise, the exit code through a
 * shared integer that TCJoinThread reads after the join. The registry and the table of started
 * threads are process-wide, each under its own lock.
 */
#include "base/TCThread.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <thread>

#include "base/TCException.h"

void TCEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A flag, not a count: two signals with no wait between them release one wait.
    m_signalled = true;
  }
  m_cv.notify_one();
}

int TCEvent::Wait(TCCriticalSection& held) {
  // The section is left before m_mutex is taken. A signal in that gap is not lost, because the
  // flag stays set and the predicate sees it at once.
  held.Leave();
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
  }
  // Entered only after m_mutex is released. Otherwise a thread that calls Signal while it holds
  // the section would deadlock with this one.
  held.Enter();
  return 1;
}

bool TCEvent::WaitFor(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate is checked once more at the timeout, so 0 milliseconds simply polls the flag.
  if (!m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_signalled; }))
    return false;
  m_signalled = false;
  return true;
}

ThreadRegistry& ThreadRegistry::Instance() {
  // Never destroyed, so a thread still ending after main can unregister.
  static ThreadRegistry* const registry = new ThreadRegistry();
  return *registry;
}

void ThreadRegistry::Register(const ThreadIdentity& identity, std::uint32_t group_key) {
  TCLockGuard guard(m_lock);
  m_by_identity[identity] = group_key;
  m_by_group[group_key].insert_or_assign(identity.thread_id, identity);
}

void ThreadRegistry::Unregister(const ThreadIdentity& identity) {
  TCLockGuard guard(m_lock);
  // Identities compare by thread_id alone. This entry supplies the group key, so it is erased
  // last.
  auto it = m_by_identity.find(identity);
  if (it == m_by_identity.end()) return;
  auto group = m_by_group.find(it->second);
  if (group != m_by_group.end()) {
    group->second.erase(identity.thread_id);
    // HasGroup tests only for the key, so an empty group must not stay behind.
    if (group->second.empty()) m_by_group.erase(group);
  }
  m_by_identity.erase(it);
}

// Returns a copy in ascending id order; a listed thread may end as soon as the lock is released.
std::vector<std::uint32_t> ThreadRegistry::ThreadsInGroup(std::uint32_t group_key) const {
  TCLockGuard guard(m_lock);
  std::vector<std::uint32_t> ids;
  auto group = m_by_group.find(group_key);
  if (group != m_by_group.end())
    for (const auto& [id, identity] : group->second) ids.push_back(id);
  return ids;
}

bool ThreadRegistry::HasGroup(std::uint32_t group_key) const {
  TCLockGuard guard(m_lock);
  return m_by_group.count(group_key) != 0;
}

namespace {

struct SlotCell {
  std::uintptr_t value = 0;
  ThreadSlots::Destroy destroy = nullptr;
  bool used = false;
};
struct SlotArray {
  SlotCell cells[2];
};
thread_local SlotArray* t_slots = nullptr;

void Clear(SlotCell& cell) {
  // The destroy function runs before the cell is reset, so it can still read its value through
  // Get.
  if (cell.used && cell.destroy != nullptr) cell.destroy(cell.value);
  cell = SlotCell{};
}

}  // namespace

bool ThreadSlots::Set(int slot, std::uintptr_t value, Destroy destroy) {
  if ((slot != 0 && slot != 1) || t_slots == nullptr) return false;
  SlotCell& cell = t_slots->cells[slot];
  Clear(cell);
  cell.value = value;
  cell.destroy = destroy;
  cell.used = true;
  return true;
}

std::uintptr_t ThreadSlots::Get(int slot) {
  if ((slot != 0 && slot != 1) || t_slots == nullptr) return 0;
  return t_slots->cells[slot].used ? t_slots->cells[slot].value : 0;
}

void ThreadSlots::MakeForThisThread() {
  if (t_slots == nullptr) t_slots = new SlotArray();
}

void ThreadSlots::DestroyForThisThread() {
  if (t_slots == nullptr) return;
  for (SlotCell& cell : t_slots->cells) Clear(cell);
  delete t_slots;
  t_slots = nullptr;
}

namespace {

struct Started {
  std::thread thread;
  // Shared with the running thread, which may still write its code after this entry was replaced
  // and its thread detached.
  std::shared_ptr<std::uint32_t> exit_code;
};

struct StartedThreads {
  std::mutex lock;
  std::map<std::uint32_t, Started> threads;
};

StartedThreads& Threads() {
  // Never destroyed: a joinable std::thread destroyed at exit would abort.
  static StartedThreads* const threads = new StartedThreads();
  return *threads;
}

std::uint32_t StartRoutine(TCThreadFunction function, std::uintptr_t argument) {
  ThreadIdentity identity;
  identity.thread_id = static_cast<std::uint32_t>(gettid());
  identity.process_id = static_cast<std::uint32_t>(getpid());
  // The group key is the argument cut to its low 32 bits.
  ThreadRegistry::Instance().Register(identity, static_cast<std::uint32_t>(argument));
  ThreadSlots::MakeForThisThread();
  std::uint32_t code = 0;
  // The TCThrowable handler stands first, since the std::exception handler would also match a
  // TCException and turn its quiet 0 into 1.
  try {
    code = function(argument);
  } catch (const TCThrowable&) {
    code = 0;
  } catch (const std::exception& e) {
    // Nothing above a thread can take an exception; it ends the thread.
    std::fprintf(stderr, "thread %u ended by an error: %s\n", identity.thread_id, e.what());
    code = 1;
  }
  // Cells go before the registration, so once a thread has left its group their destroy functions
  // have run.
  ThreadSlots::DestroyForThisThread();
  ThreadRegistry::Instance().Unregister(identity);
  return code;
}

}  // namespace

std::uint32_t TCStartThread(TCThreadFunction function, std::uintptr_t argument) {
  auto exit_code = std::make_shared<std::uint32_t>(0);
  std::promise<std::uint32_t> id_promise;
  std::future<std::uint32_t> id_future = id_promise.get_future();
  std::thread thread;
  try {
    thread = std::thread([function, argument, exit_code, p = std::move(id_promise)]() mutable {
      // Reported before the function runs, so the starter waits only for the id. Registration
      // comes later and may not have happened when TCStartThread returns.
      p.set_value(static_cast<std::uint32_t>(gettid()));
      *exit_code = StartRoutine(function, argument);
    });
  } catch (const std::system_error&) {
    return 0;
  }
  const std::uint32_t id = id_future.get();
  StartedThreads& started = Threads();
  std::lock_guard<std::mutex> lock(started.lock);
  auto& slot = started.threads[id];
  // A kernel id is reused once its thread has ended; the old, unjoined entry
  // belongs to a thread that is gone.
  if (slot.thread.joinable()) slot.thread.detach();
  // Assigning over a joinable std::thread would terminate the process, hence the detach before it.
  slot = Started{std::move(thread), std::move(exit_code)};
  return id;
}

bool TCJoinThread(std::uint32_t thread_id, std::uint32_t* exit_code) {
  Started entry;
  {
    StartedThreads& started = Threads();
    std::lock_guard<std::mutex> lock(started.lock);
    auto it = started.threads.find(thread_id);
    if (it == started.threads.end()) return false;
    // The entry is moved out under the lock and joined outside it, so other threads can start and
    // join meanwhile. A second join of the same id finds nothing.
    entry = std::move(it->second);
    started.threads.erase(it);
  }
  entry.thread.join();
  if (exit_code != nullptr) *exit_code = *entry.exit_code;
  return true;
}
