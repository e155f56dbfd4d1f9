/*
 * Runs a thread that writes dots until Stop sets the done flag, wakes it and joins it. A
 * process-wide flag records whether dots stand on the current line.
 */
#include "app/Progress.h"

#include <unistd.h>

namespace tagscribe {

namespace {
std::atomic<bool> g_dots_on_line{false};
}

ProgressDots::~ProgressDots() {
  Stop();
}

void ProgressDots::Start() {
  if (m_thread == 0)
    m_thread = TCStartThread(&ProgressDots::Run, reinterpret_cast<std::uintptr_t>(this));
}

void ProgressDots::Stop() {
  if (m_thread == 0) return;
  {
    TCLockGuard guard(m_done_lock);
    m_done = true;
    m_wake.Signal();
    m_finished.Wait(m_done_lock);
  }
  TCJoinThread(m_thread);
  m_thread = 0;
  BreakLine();
}

void ProgressDots::BreakLine() {
  // The exchange reads and clears the flag in one step, so two callers cannot both end the same
  // line.
  if (g_dots_on_line.exchange(false)) (void)!write(STDERR_FILENO, "\n", 1);
}

std::uint32_t ProgressDots::Run(std::uintptr_t self_address) {
  auto* self = reinterpret_cast<ProgressDots*>(self_address);
  while (!self->m_done) {
    (void)!write(STDERR_FILENO, ".", 1);
    g_dots_on_line = true;
    self->m_wake.WaitFor(500);
  }
  self->m_finished.Signal();
  return 0;
}

}  // namespace tagscribe
