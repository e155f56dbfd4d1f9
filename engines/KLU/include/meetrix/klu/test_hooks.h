#pragma once
// Hooks of the test build of the base library (libKLU_hooks.so): the same
// library with faults that tests can switch on and counts they can read.

#include <cstdint>

#include "meetrix/engines/entries.h"

struct KLUTestCounts {
  uint64_t live_containers;
  uint64_t live_atoms;
  uint64_t live_errors;
  uint64_t live_blocks;
  uint64_t live_buffers;
  uint64_t live_progresses;
  uint64_t live_filters;
  uint64_t live_cache_items;
  uint64_t calls;    // procedure calls since the library was loaded
  uint64_t lookups;  // lookups since the library was loaded
};

// Named (interface, method, procedure); for a class, the interface is its
// signature.
using KLUTestProcedureVisitor = void (*)(void* user, const char* interface_name, const char* method,
                                         const char* procedure, KLUProcAddr address);

extern "C" {
// Lookups of this procedure name yield null until KLUTestReset.
MEETRIX_ENGINE_ENTRY void KLUTestHideProcedure(const char* procedure);
// The nth allocation from now (1 = the next) fails; 0 switches this off.
MEETRIX_ENGINE_ENTRY void KLUTestFailAllocation(uint32_t nth);
// The next call of the procedure returns this error instead of working.
MEETRIX_ENGINE_ENTRY void KLUTestForceError(const char* procedure, const char* message,
                                            const char* component, int32_t id);
// Freed containers are kept poisoned (no class, no signature) until the stop,
// so a use after the last release is refused instead of reading freed memory.
MEETRIX_ENGINE_ENTRY void KLUTestPoisonFreedContainers(int32_t on);
MEETRIX_ENGINE_ENTRY void KLUTestReset();
MEETRIX_ENGINE_ENTRY void KLUTestGetCounts(KLUTestCounts* counts);
// Every procedure registered by name, and every method of every class, with
// the registry held: the visitor must not call the library.
MEETRIX_ENGINE_ENTRY void KLUTestForEachProcedure(KLUTestProcedureVisitor visit, void* user);
MEETRIX_ENGINE_ENTRY void KLUTestForEachClassMethod(KLUTestProcedureVisitor visit, void* user);
// The message of a live error; null for anything that is not one.
MEETRIX_ENGINE_ENTRY const char* KLUTestErrorMessage(KLUError error);
}
