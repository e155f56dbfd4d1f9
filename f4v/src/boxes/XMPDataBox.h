#pragma once
// The uuid box that holds the document's XMP packet.

#include "boxes/UuidBox.h"

namespace orvx::f4v::impl {

class XMPDataBox : public UuidBox {
 public:
  XMPDataBox(const Callbacks& callbacks, const std::uint8_t* xmp, std::size_t length);
  XMPDataBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  // Copies the packet to `destination`, which holds Data().size() bytes.
  void CopyData(void* destination) const;
  void Describe(Inspector& inspector) const override;
};

}  // namespace orvx::f4v::impl
