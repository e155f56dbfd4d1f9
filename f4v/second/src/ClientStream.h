#pragma once
// The library's stream interface over a client stream object, and the
// allocator and warning records over the client's objects.

#include <memory>

#include "orvx/f4v/ClientInterfaces.h"
#include "orvx/f4v/OrvxF4V.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl::client {

// Forwards to the client's input stream; writing is refused by the base.
class InputStream : public OrvxF4VStream {
 public:
  InputStream(OrvxIStream& client, WarningHandler* warnings);

  void Open() override { m_client.Open(); }
  void Close() override { m_client.Close(); }
  void CloseNoThrow() noexcept override;
  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  void Seek(std::int64_t offset, int mode) override { m_client.Seek(offset, mode); }
  std::uint64_t Tell() override;

 private:
  OrvxIStream& m_client;
};

// Forwards to the client's input/output stream. Every warning goes on. A
// short write raises 47: an output must never look complete when it is not.
class OutputStream : public InputStream {
 public:
  explicit OutputStream(OrvxIOStream& client);

  std::uint32_t Write(const void* data, std::uint32_t length, int* flushed) override;
  void Truncate(std::uint64_t length) override { m_client.Truncate(length); }

 private:
  OrvxIOStream& m_client;
};

// A callbacks record that allocates through `allocator`, or the global heap
// when it is null.
OrvxF4VAllocatorCallBacks AllocatorRecord(Allocator* allocator);

}  // namespace orvx::f4v::impl::client
