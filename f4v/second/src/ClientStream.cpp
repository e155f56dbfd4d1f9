/*
 * Adapts client stream, warning and allocator objects to the shared code's own interfaces. Reads,
 * seeks and writes come down from that code through InputStream or OutputStream and go to the
 * client object, with lengths widened to 64 bits on the way and checked on the way back. Warnings
 * and memory requests travel through plain callback records whose user pointer is the client
 * object. The adapters and records hold only references or raw pointers, so the client objects
 * must outlive them.
 */
#include "ClientStream.h"

#include <new>

#include "orvx/f4v/exception.h"

namespace orvx::f4v {

void* Allocator::Allocate(std::uint64_t size) {
  // Where size_t is 32 bits the cast below would drop the high half and hand back too small a
  // block.
  if (size > SIZE_MAX) throw std::bad_alloc();
  return ::operator new(static_cast<std::size_t>(size));
}

void Allocator::Free(void* block) {
  ::operator delete(block);
}

int WarningHandler::HandleWarning(std::uint32_t) {
  return 1;
}

}  // namespace orvx::f4v

namespace orvx::f4v::impl::client {
namespace {

int ForwardWarning(void* user, std::uint32_t code) {
  if (user == nullptr) return 1;
  return static_cast<WarningHandler*>(user)->HandleWarning(code);
}

// The stream copies the record it is given; the temporary outlives that.
const OrvxF4VWarningHandlerCallBacks& Lvalue(const OrvxF4VWarningHandlerCallBacks& record) {
  return record;
}

OrvxF4VWarningHandlerCallBacks WarningRecord(WarningHandler* handler) {
  OrvxF4VWarningHandlerCallBacks record;
  record.size = 24;
  record.userData = handler;
  record.HandleWarning = handler != nullptr ? ForwardWarning : nullptr;
  return record;
}

void* AllocateThrough(void* user, std::uint32_t bytes) {
  // No null check: AllocatorRecord installs this callback only when there is an allocator.
  return static_cast<Allocator*>(user)->Allocate(bytes);
}

void FreeThrough(void* user, void* block) {
  if (block != nullptr) static_cast<Allocator*>(user)->Free(block);
}

}  // namespace

InputStream::InputStream(OrvxIStream& client, WarningHandler* warnings)
    : OrvxF4VStream(&Lvalue(WarningRecord(warnings))), m_client(client) {}

void InputStream::CloseNoThrow() noexcept {
  try {
    m_client.Close();
  } catch (...) {
    // Called while a reader or writer is torn down: nothing can report.
  }
}

std::uint32_t InputStream::Read(void* buffer, std::uint32_t length) {
  const std::uint64_t got = m_client.Read(buffer, length);
  // A client answering more than it was asked for cannot be trusted.
  if (got > length) ThrowF4VError(kOrvxF4VErrShortRead);
  return static_cast<std::uint32_t>(got);
}

std::uint64_t InputStream::Tell() {
  const std::int64_t position = m_client.Tell();
  // A negative position such as -1 would turn into 18446744073709551615 in the unsigned result, so
  // it is reported as 0.
  return position < 0 ? 0 : static_cast<std::uint64_t>(position);
}

OutputStream::OutputStream(OrvxIOStream& client) : InputStream(client, nullptr), m_client(client) {}

std::uint32_t OutputStream::Write(const void* data, std::uint32_t length, int*) {
  const std::uint64_t written = m_client.Write(data, length);
  // The caller's flushed pointer is left untouched; failure is signalled by this throw alone.
  if (written != length) ThrowF4VError(kOrvxF4VErrShortWrite);
  return length;
}

OrvxF4VAllocatorCallBacks AllocatorRecord(Allocator* allocator) {
  OrvxF4VAllocatorCallBacks record;
  record.size = 16;
  record.userData = allocator;
  record.Allocate = allocator != nullptr ? AllocateThrough : nullptr;
  record.Free = allocator != nullptr ? FreeThrough : nullptr;
  return record;
}

}  // namespace orvx::f4v::impl::client
