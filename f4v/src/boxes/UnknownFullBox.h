#pragma once
// A full box of any type whose body is a caller's block, released exactly
// once, when the box goes.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class UnknownFullBox : public FullBox {
 public:
  UnknownFullBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint8_t version,
                 std::uint32_t type, std::uint32_t length, std::uint32_t flags,
                 const OrvxF4VDataBuffer& block);
  ~UnknownFullBox() override;

  void WriteBody() override;

 private:
  OrvxF4VDataBuffer m_block;
  std::uint32_t m_length;
};

}  // namespace orvx::f4v::impl
