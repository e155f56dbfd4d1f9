/*
 * Closes the random access box with an mfro that records the size of the whole mfra. The mfro is
 * created in WriteBody, when the other children are in place.
 */
#include "boxes/MfraBox.h"

#include "boxes/MfroBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"

namespace orvx::f4v::impl {
namespace {
constexpr ChildRule kRules[] = {{box_type::kMfro, ChildCount::kExactlyOne, nullptr}};
}  // namespace

MfraBox::MfraBox(const Callbacks& callbacks, OrvxF4VStream* stream)
    : Box(callbacks, stream, box_type::kMfra) {}

void MfraBox::AddChild(BoxPtr child) {
  if (child && child->Type() == box_type::kMfro) m_mfro = BoxAs<MfroBox>(child.get());
  Box::AddChild(std::move(child));
}

std::span<const ChildRule> MfraBox::GetChildRules() const {
  return kRules;
}

void MfraBox::WriteBody() {
  auto mfro = MakeWith<MfroBox>(Allocator(), Stream());
  MfroBox* raw = mfro.get();
  // The mfro must be added before the total is taken, because the recorded size includes its own
  // 16 bytes.
  AddChild(std::move(mfro));
  // The size patch after the children brings the header up to date.
  raw->SetMfraSize(static_cast<std::uint32_t>(GetTotalSize()));
}

}  // namespace orvx::f4v::impl
