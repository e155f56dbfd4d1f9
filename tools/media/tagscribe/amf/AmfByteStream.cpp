#include "amf/AmfByteStream.h"

#include <cstring>

namespace tagscribe {

AmfByteStream::AmfByteStream(const std::uint8_t* data, std::int64_t size)
    : m_data(data), m_size(size < 0 ? 0 : size) {}

const std::uint8_t* AmfByteStream::Take(std::uint64_t count) {
  const auto left = static_cast<std::uint64_t>(m_size - m_position);
  if (m_overrun || count > left) {
    // Clamped, not advanced by the count: a 4 GB length must not wrap the
    // position back into the window.
    m_position = m_size;
    m_overrun = true;
    return nullptr;
  }
  const std::uint8_t* p = m_data + m_position;
  m_position += static_cast<std::int64_t>(count);
  return p;
}

void AmfByteStream::StopReading() {
  m_position = m_size;
  m_overrun = true;
}

std::uint8_t AmfByteStream::ReadU8() {
  const std::uint8_t* p = Take(1);
  return p == nullptr ? 0 : p[0];
}

std::uint16_t AmfByteStream::ReadU16() {
  const std::uint8_t* p = Take(2);
  return p == nullptr ? 0 : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t AmfByteStream::ReadU32() {
  const std::uint8_t* p = Take(4);
  if (p == nullptr) return 0;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

double AmfByteStream::ReadDouble() {
  const std::uint8_t* p = Take(8);
  if (p == nullptr) return 0.0;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

const char* AmfByteStream::ReadStringInPlace(bool short_length, std::size_t* length) {
  const std::uint32_t n = short_length ? ReadU16() : ReadU32();
  const std::uint8_t* p = Take(n);
  *length = p == nullptr ? 0 : n;
  return p == nullptr ? "" : reinterpret_cast<const char*>(p);
}

TCString AmfByteStream::ReadString(bool short_length) {
  std::size_t length = 0;
  const char* chars = ReadStringInPlace(short_length, &length);
  return TCString(chars, length);
}

}  // namespace tagscribe
