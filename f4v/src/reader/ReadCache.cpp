// Sample data reads through the one-block cache.
#include "reader/ReadCache.h"

#include <algorithm>
#include <cstring>

#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

// A stream may hand out less than asked before its end; only 0 ends it.
std::uint32_t ReadFully(OrvxF4VStream& stream, std::uint8_t* out, std::uint32_t length) {
  std::uint32_t total = 0;
  while (total < length) {
    const std::uint32_t n = stream.Read(out + total, length - total);
    if (n == 0) break;
    total += n;
  }
  return total;
}

}  // namespace

// Moves all three arguments past what it copied, so the caller can go on with the rest. Returns 0
// when the offset is outside the loaded block.
std::uint32_t ReadCache::CopyFromBlock(std::uint8_t*& destination, std::uint32_t& length,
                                       std::uint64_t& offset) {
  if (m_block_valid == 0 || offset < m_block_offset || offset - m_block_offset >= m_block_valid) {
    return 0;
  }
  const auto at = static_cast<std::uint32_t>(offset - m_block_offset);
  const std::uint32_t n = std::min(length, m_block_valid - at);
  std::memcpy(destination, m_block.data() + at, n);
  destination += n;
  length -= n;
  offset += n;
  return n;
}

std::uint32_t ReadCache::Read(void* destination, std::uint32_t length, std::uint64_t offset) {
  if (offset < m_lower_bound) return 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t total = 0;
  // Requests above one block skip the cache and leave its content alone.
  if (length <= kBlockSize) {
    total += CopyFromBlock(out, length, offset);
    if (length != 0) {
      if (m_block.empty()) m_block.resize(kBlockSize);
      // With a lower bound of 100, offset 5000 falls in the block at 100 + 4900 / 4096 * 4096 =
      // 4196.
      m_block_offset = m_lower_bound + (offset - m_lower_bound) / kBlockSize * kBlockSize;
      // Emptied before the stream is touched: if the seek or read throws, old bytes cannot be
      // taken for those of the new offset.
      m_block_valid = 0;
      m_stream.Seek(static_cast<std::int64_t>(m_block_offset), OrvxF4VStream::kFromBeginning);
      m_block_valid = ReadFully(m_stream, m_block.data(), kBlockSize);
      total += CopyFromBlock(out, length, offset);
    }
  }
  // A request may cross the block's end. In the block at 4196, 500 bytes from 8000 give 292 from
  // the cache, and the other 208 are read directly.
  if (length != 0) {
    m_stream.Seek(static_cast<std::int64_t>(offset), OrvxF4VStream::kFromBeginning);
    total += ReadFully(m_stream, out, length);
  }
  return total;
}

}  // namespace orvx::f4v::impl
