#pragma once
// Movie fragment random access offset: the size of the whole mfra.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class MfroBox : public FullBox {
 public:
  MfroBox(const Callbacks& callbacks, OrvxF4VStream* stream);

  void WriteBody() override;
  void SetMfraSize(std::uint32_t size) { m_size = size; }
  std::uint32_t MfraSize() const { return m_size; }

 private:
  std::uint32_t m_size = 0;
};

}  // namespace orvx::f4v::impl
