#pragma once
// The barrier every callback handed to a closed library runs its body in:
// no exception passes back into the library.

#include <cxxabi.h>
#include <fenv.h>

#include <exception>
#include <utility>

#include "meetrix/client/errors.h"

namespace KLU_T_MT {

// The handle a failed callback answers with; never null while the base
// library runs, so a failure is never reported as success.
KLUError KLUBarrierErrorFor(const std::exception& caught);
KLUError KLUBarrierUnknownError();
// Passes the text to KLUReportError when it is bound.
void KLUBarrierReport(const char* message);

// For callbacks that return an error handle: null when the body returns, a
// handle with one reference for the library when it throws. Thread
// cancellation is let through; the floating-point environment of the entry
// is restored after a failure.
// The unwinder's forced-unwind exception has no object; binding the catch
// reference to it is what the language asks for, so the null check of the
// undefined-behaviour sanitizer is off here.
#define KLU_BARRIER_ATTRIBUTES __attribute__((no_sanitize("null")))

template <typename Body>
KLU_BARRIER_ATTRIBUTES KLUError KLUErrorBarrier(Body&& body) {
  fenv_t entry_env;
  fegetenv(&entry_env);
  try {
    std::forward<Body>(body)();
    return nullptr;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& caught) {
    fesetenv(&entry_env);
    return KLUBarrierErrorFor(caught);
  } catch (...) {
    fesetenv(&entry_env);
    return KLUBarrierUnknownError();
  }
}

// For callbacks without an error result: the failure is reported to the
// base library and `failure` returned.
template <typename Result, typename Body>
KLU_BARRIER_ATTRIBUTES Result KLUReportBarrier(Result failure, Body&& body) {
  fenv_t entry_env;
  fegetenv(&entry_env);
  try {
    return std::forward<Body>(body)();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& caught) {
    fesetenv(&entry_env);
    KLUBarrierReport(caught.what());
  } catch (...) {
    fesetenv(&entry_env);
    KLUBarrierReport("unknown KLU error");
  }
  return failure;
}

template <typename Body>
void KLUReportBarrierVoid(Body&& body) {
  KLUReportBarrier(0, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

}  // namespace KLU_T_MT
