/*
 * Carries the total duration of a fragmented movie, as 4 bytes in version 0 and 8 in later
 * versions when read, and as 8 bytes when written.
 */
#include "boxes/MehdBox.h"

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

MehdBox::MehdBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint64_t duration)
    : FullBox(callbacks, stream, box_type::kMehd, 1, 0), m_duration(duration) {
  SetSizes(20, 20);
}

MehdBox::MehdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {
  // The duration follows 12 header bytes, so the box takes 12 + 8 = 20 or 12 + 4 = 16.
  const std::uint64_t size = Version() != 0 ? 20 : 16;
  SetSizes(size, size);
}

void MehdBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  // A 32-bit value is widened, so callers need not know the version.
  m_duration = Version() != 0 ? r.U64() : r.U32();
}

void MehdBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt64BE(Out(), m_duration);
}

void MehdBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("fragment_duration", m_duration);
}

}  // namespace orvx::f4v::impl
