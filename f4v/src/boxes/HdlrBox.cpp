/*
 * Stores a track's handler type and name. The name is kept as raw bytes: writing emits them as
 * they are, parsing makes sure they end in a zero, and Describe drops trailing zeros for display.
 */
#include "boxes/HdlrBox.h"

#include <string>

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

HdlrBox::HdlrBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track)
    : FullBox(callbacks, stream, box_type::kHdlr, 0, 0),
      m_handler_type(track.info.handlerType),
      m_name(CallbackAllocator<std::uint8_t>(Allocator())) {
  if (track.handler_name != nullptr) {
    m_name.assign(track.handler_name, track.handler_name + track.info.handlerNameLength);
  }
  // The fixed part is the 12-byte full header plus 20 bytes of fields; a 13-byte name gives 45.
  // Without a name it stays 32.
  const std::uint64_t size = 32 + m_name.size();
  SetSizes(size, size);
}

HdlrBox::HdlrBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)),
      m_name(CallbackAllocator<std::uint8_t>(Allocator())) {}

void HdlrBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Need(20);
  r.U32();
  m_handler_type = r.U32();
  r.Skip(12);
  const std::int64_t length = r.Left();
  // Has to precede the casts below, where a negative length would turn into a huge unsigned one.
  if (length < 0) r.Fail(kOrvxF4VErrCountTooLarge);
  r.CheckTableCount(static_cast<std::uint64_t>(length), TableLimit::kCount);
  m_name.clear();
  // An empty name is left without a terminator; returning here also keeps back() from being called
  // on an empty vector.
  if (length == 0) return;
  m_name.resize(static_cast<std::size_t>(length));
  r.Bytes(m_name.data(), static_cast<std::uint64_t>(length));
  // An unterminated "abc" becomes 4 bytes in memory, one more than the box held.
  if (m_name.back() != 0) m_name.push_back(0);
}

void HdlrBox::WriteBody() {
  OrvxF4VStream& s = Out();
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(s, 0);
  WriteUInt32BE(s, m_handler_type);
  WriteZeros(s, 12);
  if (!m_name.empty()) WriteBytes(s, m_name.data(), static_cast<std::uint32_t>(m_name.size()));
}

void HdlrBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.TypeField("handler_type", m_handler_type);
  std::string name(m_name.begin(), m_name.end());
  while (!name.empty() && name.back() == '\0') name.pop_back();
  in.TextField("name", name);
}

}  // namespace orvx::f4v::impl
