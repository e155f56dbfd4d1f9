/*
 * Supplies do-nothing defaults for a stream's operations and free functions built on its virtual
 * calls. Multi-byte numbers are read byte by byte through ReadExact, so a number cut off by the
 * end of input raises instead of giving a partial value. GetSize leaves its result in
 * m_cached_size, which HasBytesLeft tries first to save seeks.
 */
#include "stream/OrvxF4VStream.h"

#include <algorithm>

#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {

OrvxF4VStream::OrvxF4VStream(const OrvxF4VWarningHandlerCallBacks* warnings) {
  m_warnings.userData = nullptr;
  if (warnings != nullptr) {
    m_warnings.userData = warnings->userData;
    m_warnings.HandleWarning = warnings->HandleWarning;
  }
}

std::uint32_t OrvxF4VStream::Write(const void*, std::uint32_t, int*) {
  return 0;
}

void OrvxF4VStream::ReadExact(void* buffer, std::uint32_t length) {
  if (Read(buffer, length) != length) ThrowF4VError(kOrvxF4VErrShortRead);
}

std::uint32_t OrvxF4VStream::Read(void*, std::uint32_t) {
  return 0;
}
void OrvxF4VStream::Seek(std::int64_t, int) {}
void OrvxF4VStream::Truncate(std::uint64_t) {}
std::uint64_t OrvxF4VStream::Tell() {
  return 0;
}

std::uint64_t OrvxF4VStream::GetSize() {
  const std::uint64_t here = Tell();
  Seek(0, kFromEnd);
  const std::uint64_t size = Tell();
  Seek(static_cast<std::int64_t>(here), kFromBeginning);
  m_cached_size = size;
  return size;
}

std::uint64_t OrvxF4VStream::GetCachedSize() {
  return m_cached_size;
}

std::uint64_t SeekedPosition(std::uint64_t position, std::uint64_t end, std::int64_t offset,
                             int mode) {
  const auto by = static_cast<std::uint64_t>(offset);
  switch (mode) {
    case OrvxF4VStream::kFromBeginning:
      return by;
    case OrvxF4VStream::kFromCurrent:
      // Unsigned wrapping makes negative offsets work: from position 10, an offset of -4 adds 2^64
      // - 4 and gives 6.
      return position + by;
    case OrvxF4VStream::kFromEnd:
      // The offset counts back from the end, so end 100 and offset 10 give 90.
      return end - by;
    default:
      return position;
  }
}

bool HasBytesLeft(OrvxF4VStream& stream, std::uint64_t n) {
  const auto want = static_cast<std::int64_t>(n);
  const auto here = static_cast<std::int64_t>(stream.Tell());
  // The cached size starts at 0 and may be out of date, so too small a value only leads to a fresh
  // measurement. Signed subtraction keeps a position past the end negative instead of huge.
  if (static_cast<std::int64_t>(stream.GetCachedSize()) - here >= want) return true;
  return static_cast<std::int64_t>(stream.GetSize()) - here >= want;
}

int RaiseWarning(OrvxF4VStream& stream, std::uint32_t code) {
  const OrvxF4VWarningHandlerCallBacks& w = stream.Warnings();
  if (w.HandleWarning == nullptr) return 0;
  const int answer = w.HandleWarning(w.userData, code);
  if (answer == 0) ThrowF4VError(kOrvxF4VErrStoppedByHandler);
  return answer;
}

std::uint8_t ReadUInt8(OrvxF4VStream& s) {
  std::uint8_t b;
  s.ReadExact(&b, 1);
  return b;
}

std::uint16_t ReadUInt16BE(OrvxF4VStream& s) {
  // The high byte is read in its own statement because the operands of | have no fixed order of
  // evaluation.
  const unsigned hi = ReadUInt8(s);
  return static_cast<std::uint16_t>(hi << 8 | ReadUInt8(s));
}

std::uint32_t ReadUInt32BE(OrvxF4VStream& s) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | ReadUInt8(s);
  return v;
}

std::uint64_t ReadUInt64BE(OrvxF4VStream& s) {
  const std::uint64_t hi = ReadUInt32BE(s);
  return hi << 32 | ReadUInt32BE(s);
}

std::uint32_t ReadUIntN(int bytes, OrvxF4VStream& s) {
  if (bytes < 1 || bytes > 4) ThrowF4VError(kOrvxF4VErrNullArgument);
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | ReadUInt8(s);
  return v;
}

namespace {
template <int N>
void WriteBE(OrvxF4VStream& s, std::uint64_t v) {
  std::uint8_t b[N];
  // With N = 2 and v = 0x1234 the shifts are 8 and 0, giving bytes 0x12 and 0x34.
  for (int i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * (N - 1 - i)));
  s.Write(b, N);
}
}  // namespace

void WriteUInt8(OrvxF4VStream& s, std::uint8_t v) {
  WriteBE<1>(s, v);
}
void WriteUInt16BE(OrvxF4VStream& s, std::uint16_t v) {
  WriteBE<2>(s, v);
}
void WriteUInt32BE(OrvxF4VStream& s, std::uint32_t v) {
  WriteBE<4>(s, v);
}
void WriteUInt64BE(OrvxF4VStream& s, std::uint64_t v) {
  WriteBE<8>(s, v);
}
void ReadBytes(OrvxF4VStream& s, void* buffer, std::uint32_t count) {
  s.ReadExact(buffer, count);
}
void WriteBytes(OrvxF4VStream& s, const void* data, std::uint32_t count) {
  s.Write(data, count);
}

void WriteZeros(OrvxF4VStream& s, std::uint64_t count) {
  static const std::uint8_t zeros[4096] = {};
  while (count > 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, sizeof zeros));
    s.Write(zeros, n);
    // Counts down by the size asked for, since a stream's Write may return 0, as the
    // memory-buffered one does; 10000 goes out as 4096, 4096 and 1808.
    count -= n;
  }
}

}  // namespace orvx::f4v::impl
