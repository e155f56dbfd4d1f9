/*
 * Appends big-endian integers, type codes and raw bytes to one growing vector, returning the
 * object so calls chain. Boxes nest from the inside out: a body is finished first, because its
 * size goes into the header ahead of it.
 */
#pragma once
// Builds box bytes in memory for the tests.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace orvx::f4v::test {

class Bytes {
 public:
  Bytes() = default;
  Bytes& U8(std::uint8_t v) {
    m_data.push_back(v);
    return *this;
  }
  // High byte first on any host: 0x0102 is stored as 01 02, and U32 and U64 split down to this.
  Bytes& U16(std::uint16_t v) { return U8(v >> 8).U8(v & 0xFF); }
  Bytes& U32(std::uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
  Bytes& U64(std::uint64_t v) { return U32(v >> 32).U32(v & 0xFFFFFFFF); }
  // Length is not checked; the header sizes 8 and 12 below count on exactly four characters.
  Bytes& Type(std::string_view four) {
    for (char c : four) U8(static_cast<std::uint8_t>(c));
    return *this;
  }
  Bytes& Zeros(std::size_t n) {
    m_data.insert(m_data.end(), n, 0);
    return *this;
  }
  Bytes& Raw(const std::vector<std::uint8_t>& more) {
    m_data.insert(m_data.end(), more.begin(), more.end());
    return *this;
  }
  Bytes& Raw(std::initializer_list<std::uint8_t> more) {
    m_data.insert(m_data.end(), more.begin(), more.end());
    return *this;
  }
  // A whole box: 32-bit size, type, body.
  Bytes& Box(std::string_view type, const Bytes& body) {
    return U32(static_cast<std::uint32_t>(8 + body.size())).Type(type).Raw(body.m_data);
  }
  // A full box: size, type, version and flags, body.
  Bytes& Full(std::string_view type, std::uint8_t version, std::uint32_t flags, const Bytes& body) {
    // Flags must fit 24 bits or they spill into the version: version 1 with flags 3 gives
    // 0x01000003.
    return U32(static_cast<std::uint32_t>(12 + body.size()))
        .Type(type)
        .U32(std::uint32_t(version) << 24 | flags)
        .Raw(body.m_data);
  }
  std::size_t size() const { return m_data.size(); }
  std::vector<std::uint8_t>& data() { return m_data; }
  const std::vector<std::uint8_t>& data() const { return m_data; }

 private:
  std::vector<std::uint8_t> m_data;
};

}  // namespace orvx::f4v::test
