#pragma once
// A box identified by a 16-byte extended type; its body is kept raw.

#include <vector>

#include "boxes/Box.h"

namespace orvx::f4v::impl {

// BE7ACFCB-97A9-42E8-9C71-999491E3AFAC in file order.
extern const ExtendedType kXmpUuid;

class UuidBox : public Box {
 public:
  // Extended type: the XMP identifier.
  explicit UuidBox(const Callbacks& callbacks);
  UuidBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteHeader() override;
  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  const ExtendedType* Uuid() const { return Header().extended_type.get(); }
  const std::vector<std::uint8_t>& Data() const { return m_data; }

 protected:
  void SetData(const std::uint8_t* data, std::size_t size);

 private:
  std::vector<std::uint8_t> m_data;
};

}  // namespace orvx::f4v::impl
