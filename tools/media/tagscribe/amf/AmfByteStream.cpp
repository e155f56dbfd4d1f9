/*
 * Reads length-prefixed strings from a bounded window, leaving position and overrun to the shared
 * reader.
 */
#include "amf/AmfByteStream.h"

namespace tagscribe {

// A negative size becomes an empty window; cast directly it would turn into a huge length.
AmfByteStream::AmfByteStream(const std::uint8_t* data, std::int64_t size)
    : m_reader({data, size < 0 ? 0 : static_cast<std::size_t>(size)}) {}

const char* AmfByteStream::ReadStringInPlace(bool short_length, std::size_t* length) {
  const std::uint32_t n = short_length ? ReadU16() : ReadU32();
  const std::uint8_t* p = m_reader.Take(n);
  *length = p == nullptr ? 0 : n;
  return p == nullptr ? "" : reinterpret_cast<const char*>(p);
}

TCString AmfByteStream::ReadString(bool short_length) {
  std::size_t length = 0;
  const char* chars = ReadStringInPlace(short_length, &length);
  return TCString(chars, length);
}

}  // namespace tagscribe
