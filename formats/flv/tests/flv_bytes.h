/*
 * Assembles the file in memory through chained appends, then hands it over as bytes or saves it.
 * Parts land in call order and nothing checks that order or the values, so a test decides where
 * the layout breaks.
 */
#pragma once
// Builds FLV files byte by byte for tests, including broken ones.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "meetrix/flv/format.h"

namespace meetrix::flv::testing {

class FlvBytes {
 public:
  // Appends 13 bytes, the last four being PreviousTagSize0. A larger data_offset is only written
  // in the field, without padding, and flags other than audio and video are dropped by the
  // encoder.
  FlvBytes& Header(std::uint32_t data_offset = 9, std::uint8_t flags = 5) {
    FileHeader header{1, flags, data_offset};
    auto bytes = EncodeFileHeader(header);
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return U32(0);
  }
  // A tag with a correct PreviousTagSize unless `trailer` says otherwise.
  FlvBytes& Tag(std::uint8_t type_byte, std::int32_t time, const std::vector<std::uint8_t>& payload,
                std::int64_t trailer = -1) {
    TagHeader header{type_byte, static_cast<std::uint32_t>(payload.size()), time, 0};
    auto raw = EncodeTagHeader(header);
    m_bytes.insert(m_bytes.end(), raw.begin(), raw.end());
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    // A three-byte payload gives 11 + 3 = 14. The default is negative so that 0 can be asked for
    // as a wrong size.
    return U32(trailer < 0 ? static_cast<std::uint32_t>(11 + payload.size())
                           : static_cast<std::uint32_t>(trailer));
  }
  FlvBytes& U32(std::uint32_t v) {
    std::uint8_t b[4];
    WriteU32(b, v);
    m_bytes.insert(m_bytes.end(), b, b + 4);
    return *this;
  }
  FlvBytes& Raw(const std::vector<std::uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // The count must not exceed the bytes so far, or the subtraction wraps. Cutting 4 after a Tag
  // removes just its size field.
  FlvBytes& Cut(std::size_t count) {
    m_bytes.resize(m_bytes.size() - count);
    return *this;
  }
  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
  void Save(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m_bytes.data()),
              static_cast<std::streamsize>(m_bytes.size()));
  }

 private:
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace meetrix::flv::testing
