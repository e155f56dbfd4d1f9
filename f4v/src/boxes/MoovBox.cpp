/*
 * Collects the movie header and the tracks while children are added, whether they come from a
 * parsed file or a writer. The track list then serves requests that concern every track.
 */
#include "boxes/MoovBox.h"

#include "boxes/MvhdBox.h"
#include "boxes/TrakBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"

namespace orvx::f4v::impl {
namespace {
// A movie needs one header and at least one track to meet these rules.
constexpr ChildRule kRules[] = {{box_type::kMvhd, ChildCount::kExactlyOne, nullptr},
                                {box_type::kTrak, ChildCount::kAtLeastOne, nullptr}};
}  // namespace

MoovBox::MoovBox(const Callbacks& callbacks, OrvxF4VStream* stream)
    : Box(callbacks, stream, box_type::kMoov) {}

MoovBox::MoovBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

void MoovBox::AddChild(BoxPtr child) {
  if (child) {
    if (child->Type() == box_type::kMvhd) m_mvhd = BoxAs<MvhdBox>(child.get());
    if (child->Type() == box_type::kTrak) {
      // Only a child that really is a TrakBox is listed, so the loop below needs no null check.
      if (TrakBox* trak = BoxAs<TrakBox>(child.get())) m_tracks.push_back(trak);
    }
  }
  Box::AddChild(std::move(child));
}

std::span<const ChildRule> MoovBox::GetChildRules() const {
  return kRules;
}

void MoovBox::PrepareSampleDescriptions() {
  for (TrakBox* trak : m_tracks) trak->PrepareSampleDescriptions();
}

}  // namespace orvx::f4v::impl
