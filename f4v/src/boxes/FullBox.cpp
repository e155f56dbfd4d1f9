/*
 * Adds one 32-bit word after the plain box header, holding the version in the top byte and the
 * flags in the lower three. Parsing happens in the constructor, so derived constructors can
 * already use the version.
 */
#include "boxes/FullBox.h"

#include "core/Inspector.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

FullBox::FullBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t type,
                 std::uint8_t version, std::uint32_t flags)
    : Box(callbacks, stream, type) {
  SetSizes(12, 12);
  SetVersionAndFlags(version, flags);
}

FullBox::FullBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)) {
  ParseFullHeader();
}

void FullBox::WriteHeader() {
  Box::WriteHeader();
  // Version 1 with flags 7 gives 0x01000007. The flags were masked to 24 bits when set, so they
  // can't spill into the version.
  WriteUInt32BE(Out(), std::uint32_t(m_version) << 24 | m_flags);
}

void FullBox::ParseFullHeader() {
  OrvxF4VStream& s = *Stream();
  const std::uint64_t here = s.Tell();
  // The first test guards the unsigned subtraction, which would wrap if the stream stood past the
  // end.
  if (here > End() || End() - here < 4) {
    ThrowF4VError(kOrvxF4VErrNoFullHeader, ErrorSite{Type(), here});
  }
  const std::uint32_t word = ReadUInt32BE(s);
  SetVersionAndFlags(static_cast<std::uint8_t>(word >> 24), word & 0xFFFFFF);
}

void FullBox::Describe(Inspector& inspector) const {
  inspector.Field("version", m_version);
  inspector.Field("flags", m_flags);
}

}  // namespace orvx::f4v::impl
