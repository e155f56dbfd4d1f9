/*
 * Keeps the brands of a file type box and its size in step with them. A box made for writing
 * starts with no compatible brands and grows with each one added; a parsed box fills its list from
 * whatever follows the two fixed fields.
 */
#include "boxes/FtypBox.h"

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

FtypBox::FtypBox(const Callbacks& callbacks)
    : Box(callbacks, nullptr, box_type::kFtyp),
      m_major(FourCC("f4v ")),
      m_minor(1),
      m_brands(CallbackAllocator<std::uint32_t>(Allocator())) {
  SetSizes(16, 16);
}

FtypBox::FtypBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)),
      m_brands(CallbackAllocator<std::uint32_t>(Allocator())) {}

void FtypBox::AddCompatibleBrand(std::uint32_t brand) {
  m_brands.push_back(brand);
  // Each brand takes 4 bytes in WriteBody, so two brands bring the initial 16 to 24.
  SetSizes(GetSize() + 4, GetTotalSize() + 4);
}

void FtypBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(8);
  m_major = r.U32();
  m_minor = r.U32();
  const std::int64_t rest = r.Left();
  // Checked before reserve, so an oversized box can't ask for more than 100 million brands.
  if (rest > 400000000) r.Fail(27);
  // The major brand and minor version are kept, but no compatible brand is read.
  if (rest % 4 != 0) {
    RaiseWarning(*Stream(), kOrvxF4VWarnPartialHeader);
    return;
  }
  m_brands.reserve(static_cast<std::size_t>(rest / 4));
  for (std::int64_t i = 0; i < rest / 4; ++i) m_brands.push_back(r.U32());
}

void FtypBox::WriteBody() {
  SeekToBody(kBoxFieldsAt);
  WriteUInt32BE(Out(), m_major);
  WriteUInt32BE(Out(), m_minor);
  for (std::uint32_t brand : m_brands) WriteUInt32BE(Out(), brand);
}

void FtypBox::Describe(Inspector& inspector) const {
  inspector.TypeField("major_brand", m_major);
  inspector.Field("minor_version", m_minor);
  for (std::size_t i = 0; i < m_brands.size(); ++i)
    inspector.TypeField("compatible_brand", m_brands[i]);
}

}  // namespace orvx::f4v::impl
