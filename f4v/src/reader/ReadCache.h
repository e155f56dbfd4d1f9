#pragma once
// One-block cache through which all sample data is read. Blocks are aligned
// on 4096-byte steps from the first media-data box, so a file's samples map
// onto few blocks; reads below that offset find nothing.

#include <cstdint>
#include <vector>

namespace orvx::f4v::impl {

class OrvxF4VStream;

class ReadCache {
 public:
  static constexpr std::uint32_t kBlockSize = 4096;

  explicit ReadCache(OrvxF4VStream& stream) : m_stream(stream) {}

  void SetLowerBound(std::uint64_t offset) { m_lower_bound = offset; }
  std::uint64_t LowerBound() const { return m_lower_bound; }
  // Copies up to `length` bytes at `offset`; fewer only when the stream ends
  // or the offset lies below the lower bound.
  std::uint32_t Read(void* destination, std::uint32_t length, std::uint64_t offset);

 private:
  std::uint32_t CopyFromBlock(std::uint8_t*& destination, std::uint32_t& length,
                              std::uint64_t& offset);

  OrvxF4VStream& m_stream;
  std::uint64_t m_lower_bound = 0;
  std::vector<std::uint8_t> m_block;  // allocated at the first load
  std::uint64_t m_block_offset = 0;
  std::uint32_t m_block_valid = 0;
};

}  // namespace orvx::f4v::impl
