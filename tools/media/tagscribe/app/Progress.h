#pragma once
// The progress thread: a dot on standard error at once and then every 500 ms
// until the conversion is done.

#include <atomic>
#include <cstdint>

#include "base/TCThread.h"

namespace tagscribe {

class ProgressDots {
 public:
  ProgressDots() = default;
  ProgressDots(const ProgressDots&) = delete;
  ProgressDots& operator=(const ProgressDots&) = delete;
  // Stops the thread if it still runs: every way out of main joins it.
  ~ProgressDots();

  void Start();
  // Wakes the thread at once, waits for its last signal and joins it.
  void Stop();

  // Ends the current line of dots so a message starts on its own line.
  static void BreakLine();

 private:
  static std::uint32_t Run(std::uintptr_t self);

  std::atomic<bool> m_done{false};
  TCCriticalSection m_done_lock;
  TCEvent m_wake;      // cuts the 500 ms wait short
  TCEvent m_finished;  // the thread's last act
  std::uint32_t m_thread = 0;
};

}  // namespace tagscribe
