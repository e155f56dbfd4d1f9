#include "stream/BuffStream.h"

#include <algorithm>
#include <cstring>

#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {

BuffStream::BuffStream(void* block, std::uint64_t size,
                       const OrvxF4VWarningHandlerCallBacks* warnings)
    : OrvxF4VStream(warnings), m_block(static_cast<std::uint8_t*>(block)), m_size(size) {}

std::uint32_t BuffStream::Write(const void* data, std::uint32_t length, int*) {
  // A block sized too small is a caller's fault: nothing is written past it,
  // and nothing half-written is left looking complete.
  if (length > Room()) ThrowF4VError(kOrvxF4VErrShortWrite);
  if (length > 0) std::memcpy(m_block + m_position, data, length);
  m_position += length;
  return length;
}

std::uint32_t BuffStream::Read(void* buffer, std::uint32_t length) {
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, Room()));
  if (n > 0) std::memcpy(buffer, m_block + m_position, n);
  m_position += n;
  return n;
}

void BuffStream::Seek(std::int64_t offset, int mode) {
  m_position = SeekedPosition(m_position, m_size, offset, mode);
}

}  // namespace orvx::f4v::impl
