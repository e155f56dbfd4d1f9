#pragma once
// Reads big-endian values from a loaded table. A byte at or beyond the end
// reads as 0 and does not move the position.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvx::f4v::impl {

class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* data, std::size_t size) : m_pos(data), m_end(data + size) {}

  std::size_t Left() const { return static_cast<std::size_t>(m_end - m_pos); }
  std::uint8_t ReadUInt8() { return m_pos < m_end ? *m_pos++ : 0; }
  std::uint16_t ReadUInt16BE() {
    const unsigned hi = ReadUInt8();
    return static_cast<std::uint16_t>(hi << 8 | ReadUInt8());
  }
  std::uint32_t ReadUInt32BE() {
    const std::uint32_t hi = ReadUInt16BE();
    return hi << 16 | ReadUInt16BE();
  }
  std::uint64_t ReadUInt64BE() {
    const std::uint64_t hi = ReadUInt32BE();
    return hi << 32 | ReadUInt32BE();
  }
  // Moves past up to n bytes, stopping at the end.
  void Skip(std::size_t n) { m_pos += n < Left() ? n : Left(); }
  const std::uint8_t* Position() const { return m_pos; }

 private:
  const std::uint8_t* m_pos;
  const std::uint8_t* m_end;
};

// Stores a 32-bit value big-endian and moves past it.
inline std::uint8_t* PutUInt32BE(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
  return p + 4;
}

}  // namespace orvx::f4v::impl
