#include "boxes/TableBox.h"

#include "core/BoundedReader.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

void TableBox::Reserve(std::uint64_t own, std::uint64_t entry_size, std::uint64_t reserved) {
  SetSizes(own, own + entry_size * reserved);
}

void TableBox::Append(const std::uint8_t* entry, std::uint32_t size) {
  if (GetSize() + size > GetTotalSize()) ThrowF4VError(kOrvxF4VErrSampleTableFull, {Type(), Start()});
  SeekTo(Start() + GetSize());
  WriteBytes(Out(), entry, size);
  SetOwnSize(GetSize() + size);
  ++m_entry_count;
}

std::vector<std::uint8_t> TableBox::LoadTable(BoundedReader& r, std::uint32_t count,
                                              std::uint32_t entry_size) {
  return r.Block(std::uint64_t(count) * entry_size);
}

}  // namespace orvx::f4v::impl
