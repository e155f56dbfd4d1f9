/*
 * Reads and writes a movie fragment's sequence number, the single 32-bit field after the version
 * and flags.
 */
#include "boxes/MfhdBox.h"

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

MfhdBox::MfhdBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t sequence)
    : FullBox(callbacks, stream, box_type::kMfhd, 0, 0), m_sequence(sequence) {
  SetSizes(16, 16);
}

MfhdBox::MfhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {
  // The size is the same whether the box is read or written: 12 bytes up to the fields plus 4 for
  // the number.
  SetSizes(16, 16);
}

void MfhdBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  m_sequence = r.U32();
}

void MfhdBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), m_sequence);
}

void MfhdBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("sequence_number", m_sequence);
}

}  // namespace orvx::f4v::impl
