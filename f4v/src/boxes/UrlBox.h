#pragma once
// Data entry "url "; the writer's one says the media data is in this file.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class UrlBox : public FullBox {
 public:
  UrlBox(const Callbacks& callbacks, OrvxF4VStream* stream);
  UrlBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);
};

}  // namespace orvx::f4v::impl
