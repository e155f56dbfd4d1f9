/*
 * Keeps the outcome of each page of a run, with the counters and the abort flag that the
 * conversion loops ask for. Reset must come before a run's first record, since it empties the maps
 * and clears the flag. PageRun gives all callers the same state.
 */
#include "run_state.h"

namespace quorvel {

void PageRunState::Reset(int32_t failureLimit, uint32_t totalPages) {
  {
    // The two locks are taken one after the other, not nested, so no lock order is needed.
    std::lock_guard lock(m_statusLock);
    m_failureLimit = failureLimit;
    m_failed = 0;
    m_sizes.clear();
    m_results.clear();
    m_timeouts.clear();
  }
  std::lock_guard lock(m_counterLock);
  m_totalPages = totalPages;
  m_done = 0;
  m_abort = false;
}

void PageRunState::RecordWritten(int32_t index, int64_t size) {
  std::lock_guard lock(m_statusLock);
  m_sizes[index] = size;
  m_results[index] = true;
}

void PageRunState::RecordFailed(int32_t index) {
  std::lock_guard lock(m_statusLock);
  m_results[index] = false;
}

void PageRunState::RecordTimedOut(int32_t index) {
  std::lock_guard lock(m_statusLock);
  m_timeouts[index] = true;
  m_results[index] = false;
  ++m_failed;
  // With a limit of 2 the third timeout aborts; zero or less means no limit.
  if (m_failureLimit > 0 && m_failed > m_failureLimit) m_abort = true;
}

bool PageRunState::CountDone() {
  std::lock_guard lock(m_counterLock);
  ++m_done;
  return m_abort;
}

void PageRunState::RequestAbort() {
  std::lock_guard lock(m_counterLock);
  m_abort = true;
}

int32_t PageRunState::FailedPages() {
  std::lock_guard lock(m_statusLock);
  return m_failed;
}

std::map<int32_t, PageOutcome> PageRunState::Pages() {
  std::lock_guard lock(m_statusLock);
  std::map<int32_t, PageOutcome> pages;
  // Indexing creates a missing page, so one found in any of the maps appears in the result.
  for (const auto& [index, written] : m_results) pages[index].written = written;
  for (const auto& [index, timedOut] : m_timeouts) pages[index].timedOut = timedOut;
  for (const auto& [index, size] : m_sizes) pages[index].size = size;
  return pages;
}

std::map<int32_t, int64_t> PageRunState::OutputSizes() {
  std::lock_guard lock(m_statusLock);
  return m_sizes;
}

PageRunState& PageRun() {
  static PageRunState state;
  return state;
}

}  // namespace quorvel
