/*
 * Holds the movie-wide fragment duration and looks up a track's fragment defaults. A new box
 * starts with just its mehd; the trex boxes are added as further children.
 */
#include "boxes/MvexBox.h"

#include "boxes/MehdBox.h"
#include "boxes/TrexBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {

MvexBox::MvexBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint64_t fragment_duration)
    : Box(callbacks, stream, box_type::kMvex) {
  AddChild(MakeWith<MehdBox>(Allocator(), stream, fragment_duration));
}

MvexBox::MvexBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

void MvexBox::AddChild(BoxPtr child) {
  if (child && child->Type() == box_type::kMehd) m_mehd = BoxAs<MehdBox>(child.get());
  Box::AddChild(std::move(child));
}

TrexBox& MvexBox::FindTrex(std::uint32_t track_id) const {
  for (std::size_t i = 0; i < ChildCount(); ++i) {
    // The cast is there only to call GetChild from a const method. Children of other kinds, such
    // as the mehd, come back null and are passed over.
    auto* trex = BoxAs<TrexBox>(const_cast<MvexBox*>(this)->GetChild(i));
    if (trex != nullptr && trex->TrackId() == track_id) return *trex;
  }
  // Throwing here means callers get a valid reference and need no null check.
  ThrowF4VError(kOrvxF4VErrNoTrackExtends, {Type(), Start()});
}

}  // namespace orvx::f4v::impl
