#pragma once
// One FLV tag on its way from the file to the AMF0 codec: the 11 tag-header
// bytes as the file lays them out, and the payload in a block that always
// ends in 4 zero bytes.

#include <cstddef>
#include <cstdint>

#include "base/TCRefCounted.h"

class MessageBuffer : public TCRefCounted {
 public:
  static constexpr std::uint32_t kMaxSize = 0xFFFFFF;

  explicit MessageBuffer(std::uint32_t capacity);

  void SetType(std::uint8_t type) { m_header[0] = type; }
  void SetTime(std::uint32_t time);
  // Grows the block when needed; false, with nothing changed, when it
  // cannot or when size does not fit in 24 bits.
  bool SetSize(std::uint32_t size);
  bool Append(const void* bytes, std::size_t count);

  const std::uint8_t* Data() const { return m_data; }
  std::uint32_t Size() const;
  std::uint8_t Type() const { return m_header[0]; }
  std::uint32_t Time() const;
  std::uint32_t Capacity() const { return m_capacity; }
  const std::uint8_t* Header() const { return m_header; }

 private:
  ~MessageBuffer() override;
  bool Grow(std::uint32_t capacity);

  std::uint32_t m_capacity = 0;
  std::uint8_t m_header[11] = {};
  std::uint8_t* m_data = nullptr;
};

using MessageBufferRef = TCRefPtr<MessageBuffer>;
