#pragma once
// Write-behind buffer over another stream: writes collect in memory and go to
// the inner stream when the buffer fills or the position moves.

#include <memory>
#include <vector>

#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

class OrvxF4VMemoryBufferedStream : public OrvxF4VStream {
 public:
  // The inner stream is not owned and must outlive this one.
  OrvxF4VMemoryBufferedStream(OrvxF4VStream& inner, std::uint32_t capacity);

  std::uint32_t Write(const void* data, std::uint32_t length, int* flushed = nullptr) override;
  void Seek(std::int64_t offset, int mode) override;
  std::uint64_t Tell() override { return m_file_position; }
  void Flush();

 private:
  OrvxF4VStream& m_inner;
  std::vector<std::uint8_t> m_buffer;
  std::uint32_t m_fill = 0;
  std::uint64_t m_file_position = 0;  // where the buffer's first byte belongs
};

}  // namespace orvx::f4v::impl
