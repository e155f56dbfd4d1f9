/*
 * Fills its body with zeros on the first write only; after a shrink, a rewrite just puts the
 * header at the new start.
 */
#include "boxes/SkipBox.h"

#include "boxes/box_types.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

SkipBox::SkipBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint64_t size)
    : Box(callbacks, stream, box_type::kSkip) {
  SetSizes(size, size);
}

SkipBox::SkipBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {}

void SkipBox::WriteBody() {
  if (m_zero_filled) return;
  SeekToBody(kBoxFieldsAt);
  WriteZeros(Out(), GetSize() - 8);
  m_zero_filled = true;
}

void SkipBox::RewriteBody() {
  SeekTo(Start());
  WriteHeader();
}

void SkipBox::Shrink(std::uint64_t n) {
  // Start 1000, size 100 and n 12 give start 1012 and size 88, so the end stays at 1100.
  SetPosition(Start() + n);
  SetSizes(GetSize() - n, GetTotalSize() - n);
}

}  // namespace orvx::f4v::impl
