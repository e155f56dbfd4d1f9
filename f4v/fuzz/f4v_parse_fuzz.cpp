// libFuzzer harness: open a document from arbitrary bytes and parse every
// top-level box with its subtree, as a reader does, then report every field.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "boxes/RootBox.h"
#include "core/Inspector.h"
#include "orvx/f4v/exception.h"
#include "stream/BuffStream.h"

namespace {

using orvx::f4v::impl::Box;

class NullInspector : public orvx::f4v::impl::Inspector {
 public:
  void Field(std::string_view, std::uint64_t) override {}
  void SignedField(std::string_view, std::int64_t) override {}
  void FloatField(std::string_view, double) override {}
  void TextField(std::string_view, std::string_view) override {}
  void TypeField(std::string_view, std::uint32_t) override {}
  void BytesField(std::string_view, const std::uint8_t*, std::size_t) override {}
  std::size_t EntryLimit() const override { return 4; }
  void Entry(std::size_t, std::string_view) override {}
};

void Walk(Box& box, NullInspector& inspector) {
  box.Describe(inspector);
  for (std::size_t i = 0; i < box.ChildCount(); ++i) Walk(*box.Box::GetChild(i), inspector);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  // The first byte picks whether warnings let reading go on.
  const bool go_on = size == 0 || (data[0] & 1) == 0;
  OrvxF4VWarningHandlerCallBacks warnings;
  warnings.userData = nullptr;
  warnings.HandleWarning =
      go_on ? [](void*, std::uint32_t) { return 1; } : [](void*, std::uint32_t) { return 0; };
  orvx::f4v::impl::BuffStream stream(copy.data(), copy.size(), &warnings);
  const OrvxF4VAllocatorCallBacks heap;
  NullInspector inspector;
  try {
    orvx::f4v::impl::RootBox root(heap, stream);
    root.GetXMPBox();
    for (std::size_t i = 0; Box* top = root.GetChild(i); ++i) Walk(*top, inspector);
  } catch (const orvx::f4v::exception_t&) {
    // Malformed input is expected to fail with a library code.
  }
  return 0;
}
