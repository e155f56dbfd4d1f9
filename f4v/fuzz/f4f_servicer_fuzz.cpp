// libFuzzer harness: F4F data of arbitrary bytes given to the fragment
// parser (from a buffer and from a stream, then every length, copy and a
// base offset) and to the fragment query servicer, walking the file or
// through an "afra" index, asked for a few fragments.
//
// Input: a flags byte (bit 0: an index stream is given; bit 1: blocks come
// from an allocator record rather than the heap), four requests of a
// fragment and a segment byte each (255 stands for the largest number), the
// index's length (u32 little-endian), the index, then the fragments stream.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "memory_stream.h"
#include "orvx/f4v/OrvxF4VApi.h"

namespace {

using orvx::f4v::fuzz::MemoryStream;

constexpr std::size_t kHeader = 1 + 8 + 4;

// Blocks handed out through the record must all come back through it.
struct Blocks {
  std::set<void*> live;

  OrvxF4VAllocatorCallBacks Record() {
    OrvxF4VAllocatorCallBacks r;
    r.userData = this;
    r.Allocate = [](void* u, std::uint32_t bytes) {
      void* block = std::malloc(bytes == 0 ? 1 : bytes);
      if (block != nullptr) static_cast<Blocks*>(u)->live.insert(block);
      return block;
    };
    r.Free = [](void* u, void* block) {
      if (static_cast<Blocks*>(u)->live.erase(block) != 1) std::abort();
      std::free(block);
    };
    return r;
  }
};

std::uint32_t Number(std::uint8_t byte) {
  return byte == 255 ? UINT32_MAX : byte;
}

// Every length a fragment reports is what its copy writes: a destination
// one byte longer shows an overrun as a changed last byte.
void Copy(OrvxF4FFragment* fragment, OrvxF4VError (*length_of)(OrvxF4FFragment*, std::uint32_t*),
          OrvxF4VError (*copy)(OrvxF4FFragment*, void*), std::size_t input_size) {
  std::uint32_t length = 0;
  if (length_of(fragment, &length) != kOrvxF4VOk) return;
  // A fragment holds its boxes' bytes, so it cannot be much larger than its
  // input; 16 bytes per box header made up for a size field of 0.
  if (length > input_size + 64) std::abort();
  std::vector<std::uint8_t> out(std::size_t{length} + 1, 0xA5);
  if (copy(fragment, out.data()) == kOrvxF4VOk && out.back() != 0xA5) std::abort();
}

void Fragment(OrvxF4FFragment* fragment, std::size_t input_size) {
  Copy(fragment, OrvxF4FFragmentGetLength, OrvxF4FFragmentCopyFragment, input_size);
  Copy(fragment, OrvxF4FFragmentGetAbstLength, OrvxF4FFragmentCopyAbst, input_size);
  Copy(fragment, OrvxF4FFragmentGetMdatLength, OrvxF4FFragmentCopyMdat, input_size);
  if (OrvxF4FFragmentSetBaseOffset(fragment, UINT64_MAX - 100) == kOrvxF4VOk)
    Copy(fragment, OrvxF4FFragmentGetLength, OrvxF4FFragmentCopyFragment, input_size);
  OrvxF4FReleaseFragment(fragment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const std::uint8_t flags = data[0];
  const std::uint8_t* requests = data + 1;
  const std::uint32_t index_length = std::uint32_t(data[9]) | std::uint32_t(data[10]) << 8 |
                                     std::uint32_t(data[11]) << 16 | std::uint32_t(data[12]) << 24;
  const std::size_t rest = size - kHeader;
  const std::size_t index_size = index_length < rest ? index_length : rest;
  MemoryStream index{data + kHeader, index_size, 0};
  MemoryStream fragments{data + kHeader + index_size, rest - index_size, 0};
  const auto fragments_size = static_cast<std::uint32_t>(fragments.size);

  Blocks blocks;
  OrvxF4VAllocatorCallBacks heap;
  heap.userData = nullptr;
  const OrvxF4VAllocatorCallBacks allocator = (flags & 2) ? blocks.Record() : heap;

  OrvxF4FFragment* fragment = nullptr;
  if (OrvxF4VConstructFragmentFromBuffer(&fragment, fragments.data, fragments_size, &allocator) ==
      kOrvxF4VOk) {
    Fragment(fragment, fragments.size);
  }
  OrvxF4VIStreamCallBacks fragments_record = fragments.Record();
  fragment = nullptr;
  if (OrvxF4VConstructFragmentFromStream(&fragment, &fragments_record, &allocator) == kOrvxF4VOk) {
    Fragment(fragment, fragments.size);
  }

  OrvxF4VIStreamCallBacks index_record = index.Record();
  OrvxF4FQueryServicer* servicer = nullptr;
  if (OrvxF4FQueryServicerCreate(&fragments_record, (flags & 1) ? &index_record : nullptr,
                                 &allocator, &servicer) == kOrvxF4VOk) {
    for (int i = 0; i < 4; ++i) {
      std::uint32_t length = 0;
      void* buffer = nullptr;
      const OrvxF4VError code = OrvxF4FQueryServicerGetFragment(
          servicer, Number(requests[2 * i]), Number(requests[2 * i + 1]), &length, &buffer);
      // A fragment served is a slice of the stream; a failure hands out
      // nothing.
      if (code != kOrvxF4VOk && (buffer != nullptr || length != 0)) std::abort();
      if (length > fragments.size || (length != 0) != (buffer != nullptr)) std::abort();
      if (buffer == nullptr) continue;
      if ((flags & 2) != 0) {
        allocator.Free(allocator.userData, buffer);
      } else {
        std::free(buffer);
      }
    }
    OrvxF4FCloseQueryServicer(servicer);
  }
  if (!blocks.live.empty()) std::abort();
  return 0;
}
