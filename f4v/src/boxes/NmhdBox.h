#pragma once
// Null media header, for tracks that are neither video, sound nor hint.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class NmhdBox : public FullBox {
 public:
  NmhdBox(const Callbacks& callbacks, OrvxF4VStream* stream);
  NmhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);
};

}  // namespace orvx::f4v::impl
