/*
 * Builds a full box with no body code of its own; one made from a stream gets both sizes set to
 * 12.
 */
#include "boxes/NmhdBox.h"

#include "boxes/box_types.h"

namespace orvx::f4v::impl {

NmhdBox::NmhdBox(const Callbacks& callbacks, OrvxF4VStream* stream)
    : FullBox(callbacks, stream, box_type::kNmhd, 0, 0) {}

NmhdBox::NmhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {
  SetSizes(12, 12);
}

}  // namespace orvx::f4v::impl
