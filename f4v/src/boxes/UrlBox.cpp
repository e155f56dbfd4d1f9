/*
 * Builds the entry as a full box with version 0 and flags 1, or takes over a parsed header, adding
 * no fields of its own.
 */
#include "boxes/UrlBox.h"

#include "boxes/box_types.h"

namespace orvx::f4v::impl {

UrlBox::UrlBox(const Callbacks& callbacks, OrvxF4VStream* stream)
    : FullBox(callbacks, stream, box_type::kUrl, 0, 1) {}

UrlBox::UrlBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {}

}  // namespace orvx::f4v::impl
