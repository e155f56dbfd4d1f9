#pragma once
// Builds FLV files byte by byte for tests, including broken ones. Written
// by hand, apart from the FLV library, so its tests do not check it against
// itself.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace meetrix::testing {

class FlvBytes {
 public:
  // `flags` as it stands: audio (4), video (1), data (8) or any other bits.
  FlvBytes& Header(std::uint32_t data_offset = 9, std::uint8_t flags = 5,
                   std::uint32_t previous_tag_size0 = 0) {
    Raw({'F', 'L', 'V', 1, flags});
    return U32(data_offset).U32(previous_tag_size0);
  }
  // A tag with a correct PreviousTagSize unless `trailer` says otherwise.
  // The time's bits 24-31 go in the extension byte after bits 0-23.
  FlvBytes& Tag(std::uint8_t type_byte, std::int32_t time, const std::vector<std::uint8_t>& payload,
                std::int64_t trailer = -1) {
    const auto bits = static_cast<std::uint32_t>(time);
    m_bytes.push_back(type_byte);
    U24(static_cast<std::uint32_t>(payload.size()) & 0xFFFFFF);
    U24(bits & 0xFFFFFF);
    m_bytes.push_back(static_cast<std::uint8_t>(bits >> 24));
    U24(0);
    Raw(payload);
    return U32(trailer < 0 ? static_cast<std::uint32_t>(11 + payload.size())
                           : static_cast<std::uint32_t>(trailer));
  }
  FlvBytes& U32(std::uint32_t v) {
    m_bytes.push_back(static_cast<std::uint8_t>(v >> 24));
    return U24(v & 0xFFFFFF);
  }
  FlvBytes& Raw(const std::vector<std::uint8_t>& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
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
  FlvBytes& U24(std::uint32_t v) {
    m_bytes.push_back(static_cast<std::uint8_t>(v >> 16));
    m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    m_bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }

  std::vector<std::uint8_t> m_bytes;
};

}  // namespace meetrix::testing
