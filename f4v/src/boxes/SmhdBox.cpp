/*
 * Writes a fixed 16-byte sound header whose last four bytes are a 16-bit balance and 16 zero bits.
 * The balance stays at its initial 0 for read boxes too.
 */
#include "boxes/SmhdBox.h"

#include "boxes/box_types.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

SmhdBox::SmhdBox(const Callbacks& callbacks, OrvxF4VStream* stream)
    : FullBox(callbacks, stream, box_type::kSmhd, 0, 0) {
  SetSizes(16, 16);
}

SmhdBox::SmhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {
  SetSizes(16, 16);
}

void SmhdBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt16BE(Out(), m_balance);
  WriteUInt16BE(Out(), 0);
}

}  // namespace orvx::f4v::impl
