/*
 * Adds XMP access to the raw uuid box: the packet goes in through SetData or parsing and comes out
 * through CopyData.
 */
#include "boxes/XMPDataBox.h"

#include <cstring>
#include <string_view>

#include "core/Inspector.h"

namespace orvx::f4v::impl {

XMPDataBox::XMPDataBox(const Callbacks& callbacks, const std::uint8_t* xmp, std::size_t length)
    : UuidBox(callbacks) {
  // Without a packet the box keeps the empty 24-byte form set by the base.
  if (xmp != nullptr) SetData(xmp, length);
}

XMPDataBox::XMPDataBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : UuidBox(callbacks, stream, std::move(header)) {}

void XMPDataBox::CopyData(void* destination) const {
  // An empty vector may return a null data pointer, which memcpy must not be given.
  if (!Data().empty()) std::memcpy(destination, Data().data(), Data().size());
}

void XMPDataBox::Describe(Inspector& in) const {
  UuidBox::Describe(in);
  const auto& d = Data();
  // A 200-byte packet shows its first 80 bytes; the explicit length matters because the packet
  // need not end in a zero.
  const std::size_t shown = d.size() < 80 ? d.size() : 80;
  in.TextField("xmp_start", std::string_view(reinterpret_cast<const char*>(d.data()), shown));
}

}  // namespace orvx::f4v::impl
