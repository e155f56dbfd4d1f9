#pragma once
// Fragment random access of an F4F file: one {time, offset} per fragment.

#include <vector>

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class AfraBox : public FullBox {
 public:
  struct Entry {
    std::uint64_t time;
    std::uint64_t offset;
  };

  AfraBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t timescale);
  // Nothing of a parsed body is read here; the fragment servicer reads it.
  AfraBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void RewriteBody() override;

  void AddEntry(std::uint64_t time, std::uint64_t offset);
  void AddToOffsets(std::uint64_t value);
  const auto& Entries() const { return m_entries; }

 private:
  std::uint32_t m_timescale = 0;
  std::vector<Entry, CallbackAllocator<Entry>> m_entries;
};

}  // namespace orvx::f4v::impl
