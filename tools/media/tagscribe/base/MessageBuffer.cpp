/*
 * Keeps a tag header and its payload in step. The payload size lives in header bytes 1 to 3, high
 * byte first, and not in a field of its own. Append goes through SetSize, which calls Grow before
 * it touches the header, so a failed allocation leaves the old block and size in place.
 */
#include "base/MessageBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

MessageBuffer::MessageBuffer(std::uint32_t capacity) {
  if (!Grow(capacity)) throw std::bad_alloc();
}

MessageBuffer::~MessageBuffer() {
  std::free(m_data);
}

bool MessageBuffer::Grow(std::uint32_t capacity) {
  auto* block = static_cast<std::uint8_t*>(std::malloc(std::size_t{capacity} + 4));
  if (block == nullptr) return false;
  std::memset(block + capacity, 0, 4);
  if (m_data != nullptr) std::memcpy(block, m_data, std::min(m_capacity, capacity));
  std::free(m_data);
  m_data = block;
  m_capacity = capacity;
  return true;
}

// The low 24 bits go to bytes 4 to 6 and the top 8 bits to byte 7: 0x01020304 is stored as 02 03
// 04 01.
void MessageBuffer::SetTime(std::uint32_t time) {
  m_header[4] = static_cast<std::uint8_t>(time >> 16);
  m_header[5] = static_cast<std::uint8_t>(time >> 8);
  m_header[6] = static_cast<std::uint8_t>(time);
  m_header[7] = static_cast<std::uint8_t>(time >> 24);
}

std::uint32_t MessageBuffer::Time() const {
  return (std::uint32_t{m_header[7]} << 24) | (std::uint32_t{m_header[4]} << 16) |
         (std::uint32_t{m_header[5]} << 8) | m_header[6];
}

std::uint32_t MessageBuffer::Size() const {
  return (std::uint32_t{m_header[1]} << 16) | (std::uint32_t{m_header[2]} << 8) | m_header[3];
}

bool MessageBuffer::SetSize(std::uint32_t size) {
  if (size > kMaxSize) return false;
  if (m_capacity < size && !Grow(size)) return false;
  m_header[1] = static_cast<std::uint8_t>(size >> 16);
  m_header[2] = static_cast<std::uint8_t>(size >> 8);
  m_header[3] = static_cast<std::uint8_t>(size);
  return true;
}

// bytes must lie outside this buffer, since growing frees the old block before the copy.
bool MessageBuffer::Append(const void* bytes, std::size_t count) {
  const std::uint32_t old_size = Size();
  if (count > kMaxSize - old_size) return false;
  if (!SetSize(old_size + static_cast<std::uint32_t>(count))) return false;
  if (count > 0) std::memcpy(m_data + old_size, bytes, count);
  return true;
}
