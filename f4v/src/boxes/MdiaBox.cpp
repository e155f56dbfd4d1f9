/*
 * Builds or reads a track's media box and keeps typed pointers to its three main children as they
 * pass through AddChild. Reading takes two passes: the base class parses the children, then the
 * sample descriptions are parsed again with the handler type filled in.
 */
#include "boxes/MdiaBox.h"

#include "boxes/HdlrBox.h"
#include "boxes/MdhdBox.h"
#include "boxes/MinfBox.h"
#include "boxes/StblBox.h"
#include "boxes/StsdBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"

namespace orvx::f4v::impl {
namespace {
constexpr ChildRule kRules[] = {{box_type::kMdhd, ChildCount::kExactlyOne, nullptr},
                                {box_type::kHdlr, ChildCount::kExactlyOne, nullptr},
                                {box_type::kMinf, ChildCount::kExactlyOne, nullptr}};
}  // namespace

MdiaBox::MdiaBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track,
                 const TrackReserve& reserve, std::uint32_t last_duration)
    : Box(callbacks, stream, box_type::kMdia) {
  AddChild(MakeWith<MdhdBox>(Allocator(), stream, track));
  AddChild(MakeWith<HdlrBox>(Allocator(), stream, track));
  AddChild(MakeWith<MinfBox>(Allocator(), stream, track, reserve, last_duration));
}

MdiaBox::MdiaBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

// The pointers are taken before the child is moved on to the base class, because the argument can
// no longer be used afterwards. A null child is passed on without touching them.
void MdiaBox::AddChild(BoxPtr child) {
  if (child) {
    switch (child->Type()) {
      case box_type::kMdhd:
        m_mdhd = BoxAs<MdhdBox>(child.get());
        break;
      case box_type::kHdlr:
        m_hdlr = BoxAs<HdlrBox>(child.get());
        break;
      case box_type::kMinf:
        m_minf = BoxAs<MinfBox>(child.get());
        break;
      default:
        break;
    }
  }
  Box::AddChild(std::move(child));
}

std::span<const ChildRule> MdiaBox::GetChildRules() const {
  return kRules;
}

MinfBox* MdiaBox::GetMinf() {
  // Searches the children only while AddChild has recorded no minf, and keeps what it finds for
  // later calls.
  if (m_minf == nullptr) m_minf = BoxAs<MinfBox>(FindChild(box_type::kMinf));
  return m_minf;
}

void MdiaBox::ParseChildren(RootBox* context, bool validate) {
  Box::ParseChildren(context, validate);
  MinfBox* minf = GetMinf();
  // If the handler or a box on the way down to the stsd is absent, the second pass is skipped
  // without raising anything here.
  if (m_hdlr == nullptr || minf == nullptr) return;
  StblBox* stbl = minf->GetStbl();
  if (stbl == nullptr || stbl->Stsd() == nullptr) return;
  StsdBox* stsd = stbl->Stsd();
  // Must come before ParseChild, since the entries are read according to this type.
  stsd->SetHandlerType(m_hdlr->HandlerType());
  ParseChild(*stsd, nullptr, validate);
}

}  // namespace orvx::f4v::impl
