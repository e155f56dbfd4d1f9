#pragma once
// A stream over a memory block the caller owns. Reads stop at the block's
// end; a write that does not fit raises 47 and writes nothing.

#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

class BuffStream : public OrvxF4VStream {
 public:
  BuffStream(void* block, std::uint64_t size,
             const OrvxF4VWarningHandlerCallBacks* warnings = nullptr);

  std::uint32_t Write(const void* data, std::uint32_t length, int* flushed = nullptr) override;
  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  void Seek(std::int64_t offset, int mode) override;
  std::uint64_t Tell() override { return m_position; }

 private:
  std::uint64_t Room() const { return m_position < m_size ? m_size - m_position : 0; }

  std::uint8_t* m_block;
  std::uint64_t m_size;
  std::uint64_t m_position = 0;
};

}  // namespace orvx::f4v::impl
