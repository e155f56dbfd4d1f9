/*
 * Turns stream writes into calls to the caller's Write callback, giving it the current position as
 * target, and passes the moov size on through SetMoovSize. An error code from a callback is raised
 * as an exception.
 */
#include "stream/MoovStream.h"

#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {

MoovStream::MoovStream(const OrvxF4VMoovBufferCallBacks& callbacks) : OrvxF4VStream(nullptr) {
  m_callbacks = callbacks;
}

std::uint32_t MoovStream::Write(const void* data, std::uint32_t length, int*) {
  if (m_callbacks.Write == nullptr) ThrowF4VError(kOrvxF4VErrNullArgument);
  std::uint32_t count = 0;
  const OrvxF4VError result = m_callbacks.Write(
      m_callbacks.userData, static_cast<std::uint32_t>(m_position), data, length, &count);
  if (result != kOrvxF4VOk) ThrowF4VError(result);
  // Follows the count the callback reported, so after a partial write the position stands behind
  // the bytes taken.
  m_position += count;
  return count;
}

void MoovStream::SetMoovSize(std::uint32_t bytes) {
  if (m_callbacks.SetMoovSize == nullptr) ThrowF4VError(kOrvxF4VErrNullArgument);
  const OrvxF4VError result = m_callbacks.SetMoovSize(m_callbacks.userData, bytes);
  if (result != kOrvxF4VOk) ThrowF4VError(result);
}

void MoovStream::Seek(std::int64_t offset, int mode) {
  m_position = SeekedPosition(m_position, m_end, offset, mode);
}

}  // namespace orvx::f4v::impl
