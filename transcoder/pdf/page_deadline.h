#pragma once
// The time limit of one page's drawing ("-d"). It runs on the monotonic wall
// clock: the process CPU clock would count every worker's time, so with
// several workers a page would time out early.

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel {

class PageDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // No limit for 0 seconds or less.
  explicit PageDeadline(int32_t seconds, Clock::time_point start = Clock::now()) {
    if (seconds > 0) m_deadline = start + std::chrono::seconds(seconds);
  }

  bool Limited() const { return m_deadline.has_value(); }
  // Whether drawing must stop now.
  bool Passed(Clock::time_point now = Clock::now()) const {
    return m_deadline && now > *m_deadline;
  }
  // A drawing that ends exactly at the deadline is late.
  bool InTime(Clock::time_point now = Clock::now()) const {
    return !m_deadline || now < *m_deadline;
  }

  // The library's cancel procedure: 1 (stop) once the deadline has passed.
  static int32_t CancelAfterDeadline(void* deadline) {
    return static_cast<const PageDeadline*>(deadline)->Passed() ? 1 : 0;
  }

 private:
  std::optional<Clock::time_point> m_deadline;
};

}  // namespace quorvel
