/*
 * Keeps a typed pointer to the "dref" box among its children, so other code can reach it without
 * searching. A box made for writing starts with one DrefBox; a parsed one starts as a container.
 */
#include "boxes/DinfBox.h"

#include "boxes/DrefBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"

namespace orvx::f4v::impl {
namespace {
constexpr std::uint32_t kEntryTypes[] = {box_type::kUrl, box_type::kDref, 0};
constexpr ChildRule kRules[] = {{0, ChildCount::kExactlyOneOf, kEntryTypes}};
}  // namespace

DinfBox::DinfBox(const Callbacks& callbacks, OrvxF4VStream* stream)
    : Box(callbacks, stream, box_type::kDinf) {
  AddChild(MakeWith<DrefBox>(Allocator(), stream));
}

DinfBox::DinfBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  StartAsContainer();
}

void DinfBox::AddChild(BoxPtr child) {
  // The raw pointer has to be taken before the move empties child; a later "dref" replaces an
  // earlier one here.
  if (child && child->Type() == box_type::kDref) m_dref = BoxAs<DrefBox>(child.get());
  Box::AddChild(std::move(child));
}

std::span<const ChildRule> DinfBox::GetChildRules() const {
  return kRules;
}

}  // namespace orvx::f4v::impl
