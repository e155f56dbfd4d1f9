#pragma once
// Common ground of the sample tables: a full box whose written form reserves
// room for a fixed number of entries and appends them in place.

#include <cstdint>
#include <vector>

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class TableBox : public FullBox {
 public:
  using FullBox::FullBox;

  std::uint32_t EntryCount() const { return m_entry_count; }

 protected:
  // Writer side: own size `own`, total size own + entry_size * reserved.
  void Reserve(std::uint64_t own, std::uint64_t entry_size, std::uint64_t reserved);
  // Writes an entry at the box's next free position. Writing past the
  // reserved room would overwrite the next box, so it raises 17 instead.
  void Append(const std::uint8_t* entry, std::uint32_t size);
  void SetEntryCount(std::uint32_t n) { m_entry_count = n; }

 private:
  std::uint32_t m_entry_count = 0;
};

}  // namespace orvx::f4v::impl
