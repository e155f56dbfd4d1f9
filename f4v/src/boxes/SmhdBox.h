#pragma once
// Sound media header: balance (not read from files).

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class SmhdBox : public FullBox {
 public:
  SmhdBox(const Callbacks& callbacks, OrvxF4VStream* stream);
  SmhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;

 private:
  std::uint16_t m_balance = 0;
};

}  // namespace orvx::f4v::impl
