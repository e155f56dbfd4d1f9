/*
 * Writes the 32-bit mfra size, which MfraBox sets after adding this box.
 */
#include "boxes/MfroBox.h"

#include "boxes/box_types.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

MfroBox::MfroBox(const Callbacks& callbacks, OrvxF4VStream* stream)
    : FullBox(callbacks, stream, box_type::kMfro, 0, 0) {
  SetSizes(16, 16);
}

void MfroBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), m_size);
}

}  // namespace orvx::f4v::impl
