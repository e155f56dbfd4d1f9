#pragma once
// The shared AMF0 byte reader with tagscribe's strings: a read that needs
// more bytes than remain yields 0 (or empty text), moves the position to the
// end and sets the overrun flag, which is never cleared.

#include <cstddef>
#include <cstdint>

#include "base/TCString.h"
#include "meetrix/amf/byte_reader.h"

namespace tagscribe {

class AmfByteStream {
 public:
  AmfByteStream(const std::uint8_t* data, std::int64_t size);
  virtual ~AmfByteStream() = default;

  std::uint8_t ReadU8() { return m_reader.U8(); }
  std::uint16_t ReadU16() { return m_reader.U16(); }
  std::uint32_t ReadU32() { return m_reader.U32(); }
  double ReadDouble() { return m_reader.Double(); }
  // The length is a u16 when short_length, else a u32.
  TCString ReadString(bool short_length);
  // Points into the window; length 0 after an overrun.
  const char* ReadStringInPlace(bool short_length, std::size_t* length);

  std::int64_t Position() const { return static_cast<std::int64_t>(m_reader.Position()); }
  std::int64_t Size() const { return static_cast<std::int64_t>(m_reader.Size()); }
  bool Overrun() const { return m_reader.Overrun(); }
  bool AtEnd() const { return m_reader.AtEnd(); }

 protected:
  // Stops every later read, as an overrun does.
  void StopReading() { m_reader.Stop(); }

 private:
  meetrix::amf::ByteReader m_reader;
};

}  // namespace tagscribe
