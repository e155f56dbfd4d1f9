#pragma once
// Video media header: graphics mode and opcolor (always written as 0).

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class VmhdBox : public FullBox {
 public:
  VmhdBox(const Callbacks& callbacks, OrvxF4VStream* stream);
  VmhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  std::uint16_t GraphicsMode() const { return m_mode; }

 private:
  std::uint16_t m_mode = 0;
  std::uint16_t m_opcolor[3] = {0, 0, 0};
};

}  // namespace orvx::f4v::impl
