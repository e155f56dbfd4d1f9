#include "meetrix/client/lazy_terminate.h"

namespace KLU_T_MT {
namespace {
constinit KLUDLLEParent g_terminate_list{nullptr, 0};
}

LazyTerminate::LazyTerminate(KLUStaticOrder order) : m_order(order), m_list(&g_terminate_list) {
  // Before the first element that comes earlier in the order; an element of
  // the same order joins ahead of those already there, as the newest.
  LazyTerminate* before = nullptr;
  LazyTerminate* at = g_terminate_list.first;
  while (at && at->m_order > order) {
    before = at;
    at = at->m_next;
  }
  m_next = at;
  m_prev = before;
  if (at) at->m_prev = this;
  if (before)
    before->m_next = this;
  else
    g_terminate_list.first = this;
  ++g_terminate_list.count;
}

LazyTerminate::~LazyTerminate() {
  if (m_prev)
    m_prev->m_next = m_next;
  else
    m_list->first = m_next;
  if (m_next) m_next->m_prev = m_prev;
  --m_list->count;
}

const KLUDLLEParent& LazyTerminate::List() {
  return g_terminate_list;
}

bool LazyTerminate::InitializeAll() {
  LazyTerminate* failed = nullptr;
  for (LazyTerminate* element = g_terminate_list.first; element; element = element->m_next) {
    bool ok = false;
    try {
      ok = element->Initialize();
    } catch (...) {
      // A throwing element counts as a failed one: the start reports it.
      ok = false;
    }
    if (!ok) {
      failed = element;
      break;
    }
  }
  if (!failed) return true;
  for (LazyTerminate* element = g_terminate_list.first; element != failed;
       element = element->m_next) {
    element->Terminate();
  }
  return false;
}

void LazyTerminate::TerminateAll() {
  for (LazyTerminate* element = g_terminate_list.first; element; element = element->m_next) {
    element->Terminate();
  }
}

void LazyTerminate::ResetAll() {
  for (LazyTerminate* element = g_terminate_list.first; element; element = element->m_next) {
    element->Reset();
  }
}

}  // namespace KLU_T_MT
