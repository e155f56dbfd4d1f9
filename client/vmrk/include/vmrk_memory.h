#pragma once
// The memory procedures a program hands the PDF library in its init record:
// the runtime heap, with the library's client data ignored, and an
// available-memory answer that never limits it.

#include <cstdlib>

#include "meetrix/engines/vmrk.h"

namespace quorvel::pdf {

namespace heap_procs {
inline void* Allocate(void*, size_t size) {
  return std::malloc(size);
}
inline void* Reallocate(void*, void* block, size_t size) {
  return std::realloc(block, size);
}
inline void Free(void*, void* block) {
  std::free(block);
}
inline size_t Available() {
  return 0x7fffffff;
}
}  // namespace heap_procs

inline constexpr VMRKMemoryProcs kVMRKHeapProcs{&heap_procs::Allocate, &heap_procs::Reallocate,
                                                &heap_procs::Free, &heap_procs::Available};

}  // namespace quorvel::pdf
