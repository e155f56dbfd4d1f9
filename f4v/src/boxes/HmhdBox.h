#pragma once
// Hint media header, written only: a read file's hmhd stays a plain box.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class HmhdBox : public FullBox {
 public:
  HmhdBox(const Callbacks& callbacks, OrvxF4VStream* stream);

  void WriteBody() override;
};

}  // namespace orvx::f4v::impl
