/*
 * Wraps an edit list box and keeps a typed pointer to it, whether the list is created here for
 * writing or added later as a child.
 */
#include "boxes/EdtsBox.h"

#include "boxes/ElstBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"

namespace orvx::f4v::impl {

EdtsBox::EdtsBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t n)
    : Box(callbacks, stream, box_type::kEdts) {
  AddChild(MakeWith<ElstBox>(Allocator(), stream, n));
}

EdtsBox::EdtsBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

void EdtsBox::AddChild(BoxPtr child) {
  // Read from child while it still holds the box; the move below empties it.
  if (child && child->Type() == box_type::kElst) m_elst = BoxAs<ElstBox>(child.get());
  Box::AddChild(std::move(child));
}

}  // namespace orvx::f4v::impl
