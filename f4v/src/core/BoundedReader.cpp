/*
 * Reads big-endian fields from a stream while counting its own position against the box's end. The
 * position is taken from the stream once, at construction, so nothing else may move the stream
 * between reads. The typed reads, Block and Table all pass through Need before touching the
 * stream, and failures carry the box type and the position reached.
 */
#include "core/BoundedReader.h"

#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {

BoundedReader::BoundedReader(OrvxF4VStream& stream, std::uint64_t end, std::uint32_t box_type)
    : m_stream(stream), m_position(stream.Tell()), m_end(end), m_type(box_type) {}

std::int64_t BoundedReader::Left() const {
  return static_cast<std::int64_t>(m_end) - static_cast<std::int64_t>(m_position);
}

void BoundedReader::Fail(std::int32_t code) const {
  ThrowF4VError(code, ErrorSite{m_type, m_position});
}

void BoundedReader::Need(std::uint64_t n, std::int32_t code) const {
  const std::int64_t left = Left();
  // The sign is tested first, since a negative remainder cast to unsigned would look like a huge
  // amount of room.
  if (left < 0 || static_cast<std::uint64_t>(left) < n) Fail(code);
}

std::uint8_t BoundedReader::U8() {
  Need(1);
  m_position += 1;
  return ReadUInt8(m_stream);
}

std::uint16_t BoundedReader::U16() {
  Need(2);
  std::uint8_t b[2];
  m_stream.ReadExact(b, 2);
  m_position += 2;
  return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

std::uint32_t BoundedReader::U32() {
  Need(4);
  std::uint8_t b[4];
  m_stream.ReadExact(b, 4);
  m_position += 4;
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

std::uint64_t BoundedReader::U64() {
  // Read in its own statement so that the high half surely comes first. Each half is checked
  // separately, so with 4 to 7 bytes left the first is consumed before the second fails.
  const std::uint64_t hi = U32();
  return hi << 32 | U32();
}

void BoundedReader::Bytes(void* buffer, std::uint64_t n) {
  Need(n);
  // ReadExact takes a 32-bit length, so a larger n would be cut short by the cast below.
  if (n > UINT32_MAX) Fail(kOrvxF4VErrCountTooLarge);
  if (n > 0) m_stream.ReadExact(buffer, static_cast<std::uint32_t>(n));
  m_position += n;
}

void BoundedReader::Skip(std::uint64_t n) {
  Need(n);
  m_position += n;
  m_stream.Seek(static_cast<std::int64_t>(m_position), OrvxF4VStream::kFromBeginning);
}

std::vector<std::uint8_t> BoundedReader::Block(std::uint64_t n) {
  // Must precede the allocation: n may come from the file, and this limits it to what the box
  // still claims to hold.
  Need(n);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(n));
  Bytes(block.data(), n);
  return block;
}

std::uint32_t BoundedReader::TableCount(TableLimit limit) {
  const std::uint32_t count = U32();
  CheckTableCount(count, limit);
  return count;
}

void BoundedReader::CheckTableCount(std::uint64_t count, TableLimit limit) const {
  // The enumerator's value is itself the error code to raise.
  if (count > kMaxTableEntries) Fail(static_cast<std::int32_t>(limit));
}

std::vector<std::uint8_t> BoundedReader::Table(std::uint32_t count, std::uint32_t entry_size) {
  std::uint64_t bytes;
  if (__builtin_mul_overflow(std::uint64_t{count}, entry_size, &bytes))
    Fail(kOrvxF4VErrBoxTooShort);
  return Block(bytes);
}

}  // namespace orvx::f4v::impl
