#pragma once
// The page-run state of one conversion: what the workers record per page,
// the counts the progress server reports and the abort flag.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace quorvel {

struct PageOutcome {
  bool written = false;
  bool timedOut = false;
  int64_t size = 0;
};

class PageRunState {
 public:
  // Starts a run: forgets every page of an earlier run in this process.
  void Reset(int32_t failureLimit, uint32_t totalPages);

  // Page results, under the page-status lock.
  void RecordWritten(int32_t index, int64_t size);
  void RecordFailed(int32_t index);
  // A page past its time limit; sets the abort flag once more pages timed
  // out than the failure limit allows (when it is above 0).
  void RecordTimedOut(int32_t index);

  // Counts one page done and answers whether the run was aborted.
  bool CountDone();
  void RequestAbort();

  bool Aborted() const { return m_abort.load(); }
  uint32_t TotalPages() const { return m_totalPages.load(); }
  int32_t DonePages() const { return m_done.load(); }
  int32_t FailedPages();
  int32_t FailureLimit() const { return m_failureLimit; }

  // Read by the driver after every worker has been joined.
  std::map<int32_t, PageOutcome> Pages();
  std::map<int32_t, int64_t> OutputSizes();

 private:
  std::mutex m_statusLock;
  std::mutex m_counterLock;
  int32_t m_failureLimit = -1;
  std::atomic<uint32_t> m_totalPages{0};
  int32_t m_failed = 0;
  std::map<int32_t, int64_t> m_sizes;
  std::map<int32_t, bool> m_results;
  std::map<int32_t, bool> m_timeouts;
  std::atomic<int32_t> m_done{0};
  std::atomic<bool> m_abort{false};
};

// The process's one page-run state, shared by the driver, the workers and
// the progress server.
PageRunState& PageRun();

}  // namespace quorvel
