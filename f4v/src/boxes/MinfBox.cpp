/*
 * Builds or reads the media information box: a media header chosen by handler type, the data
 * information and the sample table. AddChild notes typed pointers to the children on their way to
 * the base class, so that other boxes can reach the sample table through GetStbl.
 */
#include "boxes/MinfBox.h"

#include "boxes/DinfBox.h"
#include "boxes/HmhdBox.h"
#include "boxes/NmhdBox.h"
#include "boxes/SmhdBox.h"
#include "boxes/StblBox.h"
#include "boxes/VmhdBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"

namespace orvx::f4v::impl {
namespace {
// The media header has no rule here, as its box type varies with the handler.
constexpr ChildRule kRules[] = {{box_type::kDinf, ChildCount::kExactlyOne, nullptr},
                                {box_type::kStbl, ChildCount::kExactlyOne, nullptr}};
}  // namespace

MinfBox::MinfBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track,
                 const TrackReserve& reserve, std::uint32_t last_duration)
    : Box(callbacks, stream, box_type::kMinf) {
  BoxPtr header;
  // Any handler type other than hint, sound or video gets the generic nmhd.
  switch (track.info.handlerType) {
    case box_type::kHint:
      header = MakeWith<HmhdBox>(Allocator(), stream);
      break;
    case box_type::kSoun:
      header = MakeWith<SmhdBox>(Allocator(), stream);
      break;
    case box_type::kVide:
      header = MakeWith<VmhdBox>(Allocator(), stream);
      break;
    default:
      header = MakeWith<NmhdBox>(Allocator(), stream);
      break;
  }
  // AddChild recognises only nmhd as a media header, so the pointer is kept here for the other
  // kinds. It is taken before the move, which empties the local.
  m_media_header = header.get();
  AddChild(std::move(header));
  AddChild(MakeWith<DinfBox>(Allocator(), stream));
  AddChild(MakeWith<StblBox>(Allocator(), stream, track, reserve, last_duration));
}

MinfBox::MinfBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

void MinfBox::AddChild(BoxPtr child) {
  if (child) {
    switch (child->Type()) {
      case box_type::kDinf:
        m_dinf = BoxAs<DinfBox>(child.get());
        break;
      case box_type::kNmhd:
        m_media_header = child.get();
        break;
      case box_type::kStbl:
        m_stbl = BoxAs<StblBox>(child.get());
        break;
      default:
        break;
    }
  }
  Box::AddChild(std::move(child));
}

std::span<const ChildRule> MinfBox::GetChildRules() const {
  return kRules;
}

StblBox* MinfBox::GetStbl() {
  // Falls back to a search when AddChild has recorded no stbl, and keeps the result.
  if (m_stbl == nullptr) m_stbl = BoxAs<StblBox>(FindChild(box_type::kStbl));
  return m_stbl;
}

}  // namespace orvx::f4v::impl
