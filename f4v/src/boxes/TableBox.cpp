/*
 * Uses a table's own size as the write position inside its reserved total size, so entries go to
 * the file one by one while the next box stays put.
 */
#include "boxes/TableBox.h"

#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

void TableBox::Reserve(std::uint64_t own, std::uint64_t entry_size, std::uint64_t reserved) {
  SetSizes(own, own + entry_size * reserved);
}

void TableBox::Append(const std::uint8_t* entry, std::uint32_t size) {
  // An entry that ends exactly at the reserved end still fits.
  if (GetSize() + size > GetTotalSize())
    ThrowF4VError(kOrvxF4VErrSampleTableFull, {Type(), Start()});
  SeekTo(Start() + GetSize());
  WriteBytes(Out(), entry, size);
  SetOwnSize(GetSize() + size);
  ++m_entry_count;
}

}  // namespace orvx::f4v::impl
