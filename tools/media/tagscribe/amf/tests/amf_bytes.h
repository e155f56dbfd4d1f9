/*
 * Assembles AMF0 input by appending to one byte vector through calls that chain. The value methods
 * put a marker byte in front and build on the raw writers, which emit numbers high byte first.
 * Counts and lengths are written as given, so a test can also state wrong ones or stop in the
 * middle of a value.
 */
#pragma once
// Builds AMF0 byte sequences for tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tagscribe::testing {

class AmfBytes {
 public:
  AmfBytes& U8(std::uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  // High byte first: 0xFFC4 is appended as FF C4.
  AmfBytes& U16(std::uint16_t v) {
    return U8(static_cast<std::uint8_t>(v >> 8)).U8(static_cast<std::uint8_t>(v));
  }
  AmfBytes& U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v >> 16)).U16(static_cast<std::uint16_t>(v));
  }
  // Copies the bit pattern of the double, then writes its upper half before its lower half.
  AmfBytes& Double(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return U32(static_cast<std::uint32_t>(bits >> 32)).U32(static_cast<std::uint32_t>(bits));
  }
  AmfBytes& Raw(const std::string& s) {
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    return *this;
  }
  // A u16-length text with no marker: a key or a class name.
  AmfBytes& Key(const std::string& s) { return U16(static_cast<std::uint16_t>(s.size())).Raw(s); }
  AmfBytes& Number(double d) { return U8(0).Double(d); }
  AmfBytes& Boolean(std::uint8_t b) { return U8(1).U8(b); }
  AmfBytes& String(const std::string& s) { return U8(2).Key(s); }
  AmfBytes& LongString(const std::string& s) {
    return U8(12).U32(static_cast<std::uint32_t>(s.size())).Raw(s);
  }
  AmfBytes& Null() { return U8(5); }
  AmfBytes& Undefined() { return U8(6); }
  AmfBytes& Reference(std::uint16_t index) { return U8(7).U16(index); }
  AmfBytes& Date(double ms, std::uint16_t zone) { return U8(11).Double(ms).U16(zone); }
  AmfBytes& ObjectStart() { return U8(3); }
  AmfBytes& EcmaStart(std::uint32_t count) { return U8(8).U32(count); }
  AmfBytes& StrictStart(std::uint32_t count) { return U8(10).U32(count); }
  AmfBytes& TypedStart(const std::string& class_name) { return U8(16).Key(class_name); }
  // An empty key followed by marker 9.
  AmfBytes& End() { return U16(0).U8(9); }

  const std::vector<std::uint8_t>& Get() const { return m_bytes; }
  // Moves the bytes out, so the result outlives a temporary builder; a reference from Get would
  // dangle once that temporary is gone.
  std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace tagscribe::testing
