/*
 * Small writes gather in m_buffer and reach the inner stream as one block. m_file_position is
 * where that block belongs, and each transfer seeks there first, so the inner stream may be moved
 * in between. Held bytes go out only when the buffer fills or on Flush or Seek, so one of those
 * must come before the object is dropped.
 */
#include "stream/OrvxF4VMemoryBufferedStream.h"

#include <cstring>

namespace orvx::f4v::impl {

OrvxF4VMemoryBufferedStream::OrvxF4VMemoryBufferedStream(OrvxF4VStream& inner,
                                                         std::uint32_t capacity)
    : OrvxF4VStream(nullptr), m_inner(inner), m_buffer(capacity > 0 ? capacity : 1) {
  m_file_position = inner.Tell();
}

void OrvxF4VMemoryBufferedStream::Flush() {
  if (m_fill == 0) return;
  m_inner.Seek(static_cast<std::int64_t>(m_file_position), kFromBeginning);
  m_file_position += m_inner.Write(m_buffer.data(), m_fill);
  m_fill = 0;
}

std::uint32_t OrvxF4VMemoryBufferedStream::Write(const void* data, std::uint32_t length,
                                                 int* flushed) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const auto capacity = static_cast<std::uint32_t>(m_buffer.size());
  bool did_flush = false;
  // With capacity 8, 6 bytes held and 5 given, 2 fill the buffer, which is flushed, and the other
  // 3 go straight to the inner stream.
  const std::uint32_t room = capacity - m_fill;
  const std::uint32_t first = length < room ? length : room;
  if (first > 0) std::memcpy(m_buffer.data() + m_fill, bytes, first);
  m_fill += first;
  if (m_fill == capacity) {
    Flush();
    did_flush = true;
  }
  if (first < length) {
    m_inner.Seek(static_cast<std::int64_t>(m_file_position), kFromBeginning);
    m_file_position += m_inner.Write(bytes + first, length - first);
  }
  if (flushed != nullptr) *flushed = did_flush ? 1 : 0;
  return 0;
}

void OrvxF4VMemoryBufferedStream::Seek(std::int64_t offset, int mode) {
  Flush();
  m_inner.Seek(offset, mode);
  m_file_position = m_inner.Tell();
}

}  // namespace orvx::f4v::impl
