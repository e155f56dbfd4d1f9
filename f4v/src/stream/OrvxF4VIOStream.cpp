/*
 * Each stream operation goes to one entry of the caller's callback record, with the user pointer
 * as first argument. Need raises for a missing entry before the call, and Check raises any answer
 * other than kOrvxF4VOk after it. Release and CloseNoThrow use neither, so a missing entry is
 * passed over there.
 */
#include "stream/OrvxF4VIOStream.h"

#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {
namespace {
void Check(OrvxF4VError result) {
  if (result != kOrvxF4VOk) ThrowF4VError(result);
}
template <class F>
F Need(F callback) {
  if (callback == nullptr) ThrowF4VError(kOrvxF4VErrNullArgument);
  return callback;
}
}  // namespace

OrvxF4VIOStream::OrvxF4VIOStream(void* user, const OrvxF4VIOStreamCallBacks& callbacks)
    : OrvxF4VStream(nullptr), m_user(user) {
  m_callbacks = callbacks;
}

void OrvxF4VIOStream::AddRef() {
  Check(Need(m_callbacks.AddRef)(m_user));
}
void OrvxF4VIOStream::Release() {
  if (m_callbacks.Release != nullptr) m_callbacks.Release(m_user);
}
void OrvxF4VIOStream::Open() {
  Check(Need(m_callbacks.Open)(m_user));
}

std::uint32_t OrvxF4VIOStream::Write(const void* data, std::uint32_t length, int*) {
  std::uint32_t count = 0;
  Check(Need(m_callbacks.Write)(m_user, data, length, &count));
  if (count != length) ThrowF4VError(kOrvxF4VErrShortWrite);
  return count;
}

std::uint32_t OrvxF4VIOStream::Read(void* buffer, std::uint32_t length) {
  std::uint32_t count = 0;
  Check(Need(m_callbacks.Read)(m_user, buffer, length, &count));
  // A count above length becomes 0, so ReadExact raises a short read instead of trusting more
  // bytes than the buffer holds.
  return count <= length ? count : 0;
}

void OrvxF4VIOStream::Seek(std::int64_t offset, int mode) {
  // A negative offset crosses as its unsigned two's complement, -1 as 2^64 - 1, and the callback
  // has to read it back as signed.
  Check(Need(m_callbacks.Seek)(m_user, static_cast<std::uint64_t>(offset),
                               static_cast<std::uint32_t>(mode)));
}

void OrvxF4VIOStream::Truncate(std::uint64_t offset) {
  Check(Need(m_callbacks.Truncate)(m_user, offset));
}

std::uint64_t OrvxF4VIOStream::Tell() {
  std::uint64_t position = 0;
  Check(Need(m_callbacks.Tell)(m_user, &position));
  return position;
}

void OrvxF4VIOStream::Close() {
  Check(Need(m_callbacks.Close)(m_user));
}
void OrvxF4VIOStream::CloseNoThrow() noexcept {
  if (m_callbacks.Close != nullptr) m_callbacks.Close(m_user);
}

}  // namespace orvx::f4v::impl
