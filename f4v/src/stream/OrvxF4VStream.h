#pragma once
// The one interface every byte of the library passes through. The library
// opens no files: concrete streams forward to caller callbacks or memory.

#include <cstdint>

#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v::impl {

class OrvxF4VStream {
 public:
  enum SeekMode : int { kFromBeginning = 0, kFromCurrent = 1, kFromEnd = 2 };

  explicit OrvxF4VStream(const OrvxF4VWarningHandlerCallBacks* warnings = nullptr);
  virtual ~OrvxF4VStream() = default;
  OrvxF4VStream(const OrvxF4VStream&) = delete;
  OrvxF4VStream& operator=(const OrvxF4VStream&) = delete;

  virtual void AddRef() {}
  virtual void Release() {}
  virtual void Open() {}
  // `flushed`, when given, is set only by buffering streams.
  virtual std::uint32_t Write(const void* data, std::uint32_t length, int* flushed = nullptr);
  // Raises 5 when fewer bytes than asked arrive.
  virtual void ReadExact(void* buffer, std::uint32_t length);
  virtual std::uint32_t Read(void* buffer, std::uint32_t length);
  virtual void Seek(std::int64_t offset, int mode);
  virtual void Truncate(std::uint64_t offset);
  virtual std::uint64_t Tell();
  // Measures by seeking to the end and back; the position is kept.
  virtual std::uint64_t GetSize();
  virtual std::uint64_t GetCachedSize();
  virtual void Close() {}
  virtual void CloseNoThrow() noexcept {}

  const OrvxF4VWarningHandlerCallBacks& Warnings() const { return m_warnings; }

 private:
  OrvxF4VWarningHandlerCallBacks m_warnings;
  std::uint64_t m_cached_size = 0;
};

// Where a seek of a stream that keeps its own position lands: from the
// start, the position or `end` (wrapping as unsigned arithmetic does); an
// unknown mode keeps the position.
std::uint64_t SeekedPosition(std::uint64_t position, std::uint64_t end, std::int64_t offset,
                             int mode);

// True when at least n bytes follow the position.
bool HasBytesLeft(OrvxF4VStream& stream, std::uint64_t n);

// Hands a warning to the stream's handler: no handler or a non-zero answer
// goes on (the answer is returned, 0 without a handler); zero raises 1028.
int RaiseWarning(OrvxF4VStream& stream, std::uint32_t code);

std::uint8_t ReadUInt8(OrvxF4VStream& s);
std::uint16_t ReadUInt16BE(OrvxF4VStream& s);
std::uint32_t ReadUInt32BE(OrvxF4VStream& s);
std::uint64_t ReadUInt64BE(OrvxF4VStream& s);
// 1 to 4 bytes, big-endian; another width raises 20 before reading.
std::uint32_t ReadUIntN(int bytes, OrvxF4VStream& s);
void WriteUInt8(OrvxF4VStream& s, std::uint8_t v);
void WriteUInt16BE(OrvxF4VStream& s, std::uint16_t v);
void WriteUInt32BE(OrvxF4VStream& s, std::uint32_t v);
void WriteUInt64BE(OrvxF4VStream& s, std::uint64_t v);
void ReadBytes(OrvxF4VStream& s, void* buffer, std::uint32_t count);
void WriteBytes(OrvxF4VStream& s, const void* data, std::uint32_t count);
// Writes count zero bytes in blocks.
void WriteZeros(OrvxF4VStream& s, std::uint64_t count);

}  // namespace orvx::f4v::impl
