/*
 * Reads and moves reach the caller's input callbacks in one pattern: Need refuses a null entry,
 * the callback fills a local result, and Check raises a failing answer before that result is used.
 * Write and Truncate are not overridden, so the base class versions run, which do nothing.
 */
#include "stream/OrvxF4VIStream.h"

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

// The warning handler is kept by the base class, where RaiseWarning looks it up.
OrvxF4VIStream::OrvxF4VIStream(const OrvxF4VWarningHandlerCallBacks* warnings, void* user,
                               const OrvxF4VIStreamCallBacks& callbacks)
    : OrvxF4VStream(warnings), m_user(user) {
  m_callbacks = callbacks;
}

void OrvxF4VIStream::AddRef() {
  Check(Need(m_callbacks.AddRef)(m_user));
}
void OrvxF4VIStream::Release() {
  if (m_callbacks.Release != nullptr) m_callbacks.Release(m_user);
}
void OrvxF4VIStream::Open() {
  Check(Need(m_callbacks.Open)(m_user));
}

std::uint32_t OrvxF4VIStream::Read(void* buffer, std::uint32_t length) {
  std::uint32_t count = 0;
  Check(Need(m_callbacks.Read)(m_user, buffer, length, &count));
  // A callback claiming more than it was given is treated as a short read.
  return count <= length ? count : 0;
}

void OrvxF4VIStream::Seek(std::int64_t offset, int mode) {
  Check(Need(m_callbacks.Seek)(m_user, static_cast<std::uint64_t>(offset),
                               static_cast<std::uint32_t>(mode)));
}

std::uint64_t OrvxF4VIStream::Tell() {
  std::uint64_t position = 0;
  Check(Need(m_callbacks.Tell)(m_user, &position));
  return position;
}

void OrvxF4VIStream::Close() {
  Check(Need(m_callbacks.Close)(m_user));
}
// A missing callback is skipped and an answer is dropped, so this can run while another error is
// being passed on.
void OrvxF4VIStream::CloseNoThrow() noexcept {
  if (m_callbacks.Close != nullptr) m_callbacks.Close(m_user);
}

}  // namespace orvx::f4v::impl
