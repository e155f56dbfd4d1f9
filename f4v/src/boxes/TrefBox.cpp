/*
 * Holds a track's references and remembers its hint child, which AddChild picks out for both the
 * built and the parsed form.
 */
#include "boxes/TrefBox.h"

#include "boxes/HintBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"

namespace orvx::f4v::impl {

TrefBox::TrefBox(const Callbacks& callbacks, OrvxF4VStream* stream, const std::uint32_t* ids,
                 std::uint32_t count)
    : Box(callbacks, stream, box_type::kTref) {
  AddChild(MakeWith<HintBox>(Allocator(), stream, count, ids));
}

TrefBox::TrefBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

void TrefBox::AddChild(BoxPtr child) {
  // Noted before the move empties child; if several hint lists arrive, the last one is kept.
  if (child && child->Type() == box_type::kHint) m_hint = BoxAs<HintBox>(child.get());
  Box::AddChild(std::move(child));
}

}  // namespace orvx::f4v::impl
