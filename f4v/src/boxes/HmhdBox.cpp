#include "boxes/HmhdBox.h"

#include "boxes/box_types.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

HmhdBox::HmhdBox(const Callbacks& callbacks, OrvxF4VStream* stream)
    : FullBox(callbacks, stream, box_type::kHmhd, 0, 0) {
  SetSizes(28, 28);
}

void HmhdBox::WriteBody() {
  // PDU sizes and bit rates are all 0, then a reserved word.
  SeekToBody(kFullBoxFieldsAt);
  WriteZeros(Out(), 16);
}

}  // namespace orvx::f4v::impl
