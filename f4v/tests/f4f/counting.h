#pragma once
// An allocator record that counts its blocks and can be told to fail.

#include <cstdint>
#include <cstdlib>
#include <set>

#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v::test {

struct CountingAllocator {
  std::set<void*> live;
  int allocations = 0;
  int fail_from = -1;  // the allocation (from 0) that first answers null

  OrvxF4VAllocatorCallBacks Record() {
    OrvxF4VAllocatorCallBacks r;
    r.userData = this;
    r.Allocate = [](void* user, std::uint32_t bytes) -> void* {
      auto* self = static_cast<CountingAllocator*>(user);
      if (self->fail_from >= 0 && self->allocations >= self->fail_from) return nullptr;
      ++self->allocations;
      void* block = std::malloc(bytes == 0 ? 1 : bytes);
      self->live.insert(block);
      return block;
    };
    r.Free = [](void* user, void* block) {
      auto* self = static_cast<CountingAllocator*>(user);
      // A block freed twice or never handed out would corrupt the heap.
      if (self->live.erase(block) != 1) std::abort();
      std::free(block);
    };
    return r;
  }
};

}  // namespace orvx::f4v::test
