/*
 * Converts GUIDs to and from text and bytes, and tracks how deeply the calling thread has
 * initialised its apartment. Parsing checks length and punctuation, then reads each field through
 * ReadHex into a local GUID that is copied out only once everything has succeeded. The apartment
 * functions share one thread-local counter, so both calls of a pair must come from the same
 * thread.
 */
#include "meetrix/platform/com.h"

#include <cstdio>

namespace meetrix::platform::com {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false on any other character.
bool ReadHex(std::string_view text, size_t pos, int digits, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexValue(text[pos + static_cast<size_t>(i)]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(v);
  }
  return true;
}

thread_local long t_apartment_depth = 0;

}  // namespace

HRESULT GuidFromString(std::string_view text, Guid& out) {
  // The length test comes first because front(), back() and the fixed indices are valid only on a
  // text of 38 characters.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-') {
    return CO_E_CLASSSTRING;
  }
  Guid guid;
  std::uint32_t v = 0;
  if (!ReadHex(text, 1, 8, guid.data1)) return CO_E_CLASSSTRING;
  if (!ReadHex(text, 10, 4, v)) return CO_E_CLASSSTRING;
  guid.data2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(text, 15, 4, v)) return CO_E_CLASSSTRING;
  guid.data3 = static_cast<std::uint16_t>(v);
  // Where each byte of data4 starts; the step from 22 to 25 skips the dash at 24.
  static constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kByteAt[i], 2, v)) return CO_E_CLASSSTRING;
    guid.data4[i] = static_cast<std::uint8_t>(v);
  }
  out = guid;
  return S_OK;
}

std::string GuidToString(const Guid& guid) {
  // Room for 38 characters and the terminating zero.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2],
                guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
  return buffer;
}

std::string GuidBytes(const Guid& guid) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<char>(guid.data1 >> shift));
  for (int shift = 0; shift < 16; shift += 8)
    bytes.push_back(static_cast<char>(guid.data2 >> shift));
  for (int shift = 0; shift < 16; shift += 8)
    bytes.push_back(static_cast<char>(guid.data3 >> shift));
  for (std::uint8_t b : guid.data4) bytes.push_back(static_cast<char>(b));
  return bytes;
}

HRESULT InitializeApartment() {
  return t_apartment_depth++ == 0 ? S_OK : S_FALSE;
}

void UninitializeApartment() {
  // Going to -1 would make the thread's next first initialisation answer S_FALSE.
  if (t_apartment_depth > 0) --t_apartment_depth;
}

long ApartmentDepth() {
  return t_apartment_depth;
}

}  // namespace meetrix::platform::com
