#pragma once
// A big-endian window on bytes. A read that needs more bytes than remain
// yields 0 (or empty text), moves the position to the end and sets the
// overrun flag, which is never cleared: a run of reads needs one check.

#include <cstddef>
#include <cstdint>

#include "base/TCString.h"

namespace tagscribe {

class AmfByteStream {
 public:
  AmfByteStream(const std::uint8_t* data, std::int64_t size);
  virtual ~AmfByteStream() = default;

  std::uint8_t ReadU8();
  std::uint16_t ReadU16();
  std::uint32_t ReadU32();
  double ReadDouble();
  // The length is a u16 when short_length, else a u32.
  TCString ReadString(bool short_length);
  // Points into the window; length 0 after an overrun.
  const char* ReadStringInPlace(bool short_length, std::size_t* length);

  std::int64_t Position() const { return m_position; }
  std::int64_t Size() const { return m_size; }
  bool Overrun() const { return m_overrun; }
  bool AtEnd() const { return m_position >= m_size; }

 protected:
  // Stops every later read, as an overrun does.
  void StopReading();

 private:
  // The next count bytes, or null (and the overrun) when fewer remain.
  const std::uint8_t* Take(std::uint64_t count);

  const std::uint8_t* m_data;
  std::int64_t m_size;
  std::int64_t m_position = 0;
  bool m_overrun = false;
};

}  // namespace tagscribe
