#pragma once
// Threads, locks and events of the TC base library, over the C++ runtime.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class TCCriticalSection {
 public:
  TCCriticalSection() = default;
  TCCriticalSection(const TCCriticalSection&) = delete;
  TCCriticalSection& operator=(const TCCriticalSection&) = delete;
  virtual ~TCCriticalSection() = default;

  void Enter() { m_mutex.lock(); }
  void Leave() { m_mutex.unlock(); }
  // Kept for callers that tune it; the runtime mutex spins on its own.
  void SetSpinCount(std::uint32_t count) { m_spin_count = count; }

 private:
  std::recursive_mutex m_mutex;  // re-entrant, like the critical sections callers expect
  std::uint32_t m_spin_count = 0;
};

// Leaves the section when the scope ends, also when an exception passes.
class TCLockGuard {
 public:
  explicit TCLockGuard(TCCriticalSection& section) : m_section(section) { m_section.Enter(); }
  TCLockGuard(const TCLockGuard&) = delete;
  TCLockGuard& operator=(const TCLockGuard&) = delete;
  ~TCLockGuard() { m_section.Leave(); }

 private:
  TCCriticalSection& m_section;
};

// Auto-resetting event: one signal releases one wait, and a signal given
// before anyone waits stays pending until the next wait.
class TCEvent {
 public:
  TCEvent() = default;
  TCEvent(const TCEvent&) = delete;
  TCEvent& operator=(const TCEvent&) = delete;
  virtual ~TCEvent() = default;

  void Signal();
  // Leaves held (entered once by the caller) for the wait and enters it again;
  // 1 when the event was signalled.
  int Wait(TCCriticalSection& held);
  // Waits at most milliseconds; true when the event was signalled.
  bool WaitFor(std::uint32_t milliseconds);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_signalled = false;
};

struct ThreadIdentity {
  std::uint32_t thread_id = 0;
  std::uint32_t process_id = 0;
  virtual ~ThreadIdentity() = default;
  bool operator<(const ThreadIdentity& other) const { return thread_id < other.thread_id; }
};

// Which started threads are alive, under which group key (the argument each
// was started with).
class ThreadRegistry {
 public:
  static ThreadRegistry& Instance();
  void Register(const ThreadIdentity& identity, std::uint32_t group_key);
  void Unregister(const ThreadIdentity& identity);
  std::vector<std::uint32_t> ThreadsInGroup(std::uint32_t group_key) const;
  bool HasGroup(std::uint32_t group_key) const;

 private:
  ThreadRegistry() = default;
  mutable TCCriticalSection m_lock;
  std::map<ThreadIdentity, std::uint32_t> m_by_identity;
  std::map<std::uint32_t, std::map<std::uint32_t, ThreadIdentity>> m_by_group;
};

// Two per-thread cells, each a value with the function that destroys it.
// Only threads started by TCStartThread have them.
class ThreadSlots {
 public:
  using Destroy = void (*)(std::uintptr_t value);
  static bool Set(int slot, std::uintptr_t value, Destroy destroy);
  static std::uintptr_t Get(int slot);

  // Called by the start routine around the thread function.
  static void MakeForThisThread();
  static void DestroyForThisThread();
};

using TCThreadFunction = std::uint32_t (*)(std::uintptr_t argument);

// Starts a thread; returns its kernel thread id, or 0 when it could not be
// started. The thread is registered under argument while it runs.
std::uint32_t TCStartThread(TCThreadFunction function, std::uintptr_t argument);

// Waits for a thread started by TCStartThread to end. False when the id is
// unknown or already joined. A thread that is never joined is left to run.
bool TCJoinThread(std::uint32_t thread_id, std::uint32_t* exit_code = nullptr);
