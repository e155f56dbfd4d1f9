#pragma once
// Big-endian reads over a window of bytes, as AMF0 lays them out. A read
// that needs more bytes than remain yields nothing, moves the position to
// the end and sets the overrun flag, which is never cleared: a run of reads
// needs one check.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace meetrix::amf {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data, std::size_t position = 0)
      : m_data(data), m_position(std::min(position, data.size())) {}

  // The next `count` bytes, or null (and the overrun) when fewer remain.
  const std::uint8_t* Take(std::uint64_t count) {
    if (m_overrun || count > Remaining()) {
      // Clamped, not advanced by the count: a 4 GB length must not wrap the
      // position back into the window.
      Stop();
      return nullptr;
    }
    const std::uint8_t* p = m_data.data() + m_position;
    m_position += static_cast<std::size_t>(count);
    return p;
  }

  // Up to `count` bytes, fewer at the end of the window; never an overrun.
  std::span<const std::uint8_t> TakeUpTo(std::uint64_t count) {
    if (m_overrun) return {};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, Remaining()));
    const auto taken = m_data.subspan(m_position, n);
    m_position += n;
    return taken;
  }

  std::uint8_t U8() {
    const std::uint8_t* p = Take(1);
    return p ? p[0] : 0;
  }
  std::uint16_t U16() {
    const std::uint8_t* p = Take(2);
    return p ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : 0;
  }
  std::uint32_t U32() {
    const std::uint8_t* p = Take(4);
    return p ? Be32(p) : 0;
  }
  double Double() {
    const std::uint8_t* p = Take(8);
    return p ? std::bit_cast<double>((std::uint64_t{Be32(p)} << 32) | Be32(p + 4)) : 0.0;
  }

  // Stops every later read, as an overrun does.
  void Stop() {
    m_position = m_data.size();
    m_overrun = true;
  }

  std::size_t Position() const { return m_position; }
  std::size_t Size() const { return m_data.size(); }
  std::size_t Remaining() const { return m_data.size() - m_position; }
  bool AtEnd() const { return m_position >= m_data.size(); }
  bool Overrun() const { return m_overrun; }

 private:
  static std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
  }

  std::span<const std::uint8_t> m_data;
  std::size_t m_position;
  bool m_overrun = false;
};

}  // namespace meetrix::amf
