#pragma once
// Reads a box body without running past the box's end: a field that would
// cross the end raises 27 (or the code the caller names) instead of reading
// the next box's bytes.

#include <cstdint>
#include <vector>

#include "core/table_limit.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

class BoundedReader {
 public:
  // Starts at the stream's current position.
  BoundedReader(OrvxF4VStream& stream, std::uint64_t end, std::uint32_t box_type);

  // Bytes between the position and the end; negative once past it.
  std::int64_t Left() const;
  // Raises `code` unless n bytes remain.
  void Need(std::uint64_t n, std::int32_t code = 27) const;
  [[noreturn]] void Fail(std::int32_t code) const;

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  void Bytes(void* buffer, std::uint64_t n);
  void Skip(std::uint64_t n);
  // Reads n whole bytes into a fresh block, after checking they are there.
  std::vector<std::uint8_t> Block(std::uint64_t n);
  // Reads a table's 32-bit entry count; a count above the table limit
  // raises `limit`'s code.
  std::uint32_t TableCount(TableLimit limit);
  // Checks a count read otherwise against the table limit.
  void CheckTableCount(std::uint64_t count, TableLimit limit) const;
  // Reads `count` entries of `entry_size` bytes whole, after checking that
  // the box holds them (27 otherwise).
  std::vector<std::uint8_t> Table(std::uint32_t count, std::uint32_t entry_size);
  std::uint64_t Position() const { return m_position; }
  OrvxF4VStream& Stream() { return m_stream; }

 private:
  OrvxF4VStream& m_stream;
  std::uint64_t m_position;
  std::uint64_t m_end;
  std::uint32_t m_type;
};

}  // namespace orvx::f4v::impl
