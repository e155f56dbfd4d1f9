#pragma once
// The process-wide terminate list: singletons initialised at the client's
// start and terminated at its stop.

#include <cstdint>

#include "meetrix/client/static_order.h"

namespace KLU_T_MT {

class LazyTerminate;

struct KLUDLLEParent {
  LazyTerminate* first;
  uint32_t count;
};

// Joins the terminate list when constructed, at the place its order gives
// (the list runs from the last in that order to the first), and leaves it
// when destroyed. The list is walked only by the start and the stop, on the
// main thread, so it has no lock.
class LazyTerminate {
 public:
  explicit LazyTerminate(KLUStaticOrder order = KLUStaticOrder::kUnranked);
  LazyTerminate(const LazyTerminate&) = delete;
  LazyTerminate& operator=(const LazyTerminate&) = delete;
  virtual ~LazyTerminate();

  virtual bool Initialize() { return true; }
  virtual void Terminate() {}
  virtual void Reset() {}

  // Initialize on each element from the first; at the first that fails (or
  // throws), the elements before it are terminated and false is returned.
  static bool InitializeAll();
  static void TerminateAll();
  static void ResetAll();

  LazyTerminate* Next() const { return m_next; }
  KLUStaticOrder Order() const { return m_order; }
  static const KLUDLLEParent& List();

 private:
  KLUStaticOrder m_order;
  LazyTerminate* m_next = nullptr;
  LazyTerminate* m_prev = nullptr;
  KLUDLLEParent* m_list = nullptr;
};

}  // namespace KLU_T_MT
