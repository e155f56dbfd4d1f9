#pragma once
// A read-only stream record over bytes in memory, for the harnesses.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v::fuzz {

struct MemoryStream {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t position = 0;

  OrvxF4VIStreamCallBacks Record() {
    OrvxF4VIStreamCallBacks r;
    r.userData = this;
    r.AddRef = [](void*) { return kOrvxF4VOk; };
    r.Release = [](void*) { return kOrvxF4VOk; };
    r.Open = [](void* u) {
      static_cast<MemoryStream*>(u)->position = 0;
      return kOrvxF4VOk;
    };
    r.Close = [](void*) { return kOrvxF4VOk; };
    r.Read = [](void* u, void* buffer, std::uint32_t length, std::uint32_t* count) {
      auto* s = static_cast<MemoryStream*>(u);
      const std::uint64_t left = s->position < s->size ? s->size - s->position : 0;
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, left));
      if (n != 0) std::memcpy(buffer, s->data + s->position, n);
      s->position += n;
      *count = n;
      return kOrvxF4VOk;
    };
    // Offsets wrap as unsigned sums, as a file position would not: a seek
    // far out only makes the next read come back empty.
    r.Seek = [](void* u, std::uint64_t offset, std::uint32_t mode) {
      auto* s = static_cast<MemoryStream*>(u);
      if (mode > 2) return kOrvxF4VErrUnknown;
      const std::uint64_t base = mode == 0 ? 0 : mode == 1 ? s->position : s->size;
      s->position = base + offset;
      return kOrvxF4VOk;
    };
    r.Tell = [](void* u, std::uint64_t* position) {
      *position = static_cast<MemoryStream*>(u)->position;
      return kOrvxF4VOk;
    };
    return r;
  }
};

}  // namespace orvx::f4v::fuzz
