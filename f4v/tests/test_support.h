#pragma once
// Streams and handlers shared by the box-model tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "boxes/Box.h"
#include "boxes/BoxFactory.h"
#include "byte_builder.h"
#include "orvx/f4v/exception.h"
#include "stream/BuffStream.h"

namespace orvx::f4v::test {

// Records every warning and answers with `answer`.
struct WarningLog {
  std::vector<std::uint32_t> codes;
  int answer = 1;
  OrvxF4VWarningHandlerCallBacks Record() {
    OrvxF4VWarningHandlerCallBacks r;
    r.userData = this;
    r.HandleWarning = [](void* user, std::uint32_t code) {
      auto* self = static_cast<WarningLog*>(user);
      self->codes.push_back(code);
      return self->answer;
    };
    return r;
  }
};

// A memory file with a stream over it that reports warnings to a log.
struct MemoryFile {
  explicit MemoryFile(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {
    record = log.Record();
    stream = std::make_unique<impl::BuffStream>(data.data(), data.size(), &record);
  }
  std::vector<std::uint8_t> data;
  WarningLog log;
  OrvxF4VWarningHandlerCallBacks record;
  std::unique_ptr<impl::BuffStream> stream;
};

inline OrvxF4VAllocatorCallBacks Heap() {
  return OrvxF4VAllocatorCallBacks();
}

// Reads the first box of the stream with its subtree and parses it.
inline std::unique_ptr<impl::Box> ParseFirst(impl::OrvxF4VStream& stream, bool validate = false,
                                             impl::RootBox* context = nullptr) {
  static const OrvxF4VAllocatorCallBacks heap;
  impl::BoxReader reader(stream, heap);
  std::unique_ptr<impl::Box> box = reader.ReadNextBox();
  if (!box) return nullptr;
  reader.ReadChildren(*box);
  impl::ParseChild(*box, context, validate);
  return box;
}

// The code of the library exception `f` raises, or 0.
template <class F>
std::int32_t CodeOf(F&& f) {
  try {
    f();
  } catch (const exception_t& e) {
    return e.code();
  }
  return 0;
}

}  // namespace orvx::f4v::test
