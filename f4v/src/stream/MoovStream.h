#pragma once
// Output of an F4F writer: every write goes to the caller's Write callback
// with the low 32 bits of its position. Nothing can be read back.

#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

class MoovStream : public OrvxF4VStream {
 public:
  explicit MoovStream(const OrvxF4VMoovBufferCallBacks& callbacks);

  std::uint32_t Write(const void* data, std::uint32_t length, int* flushed = nullptr) override;
  void Seek(std::int64_t offset, int mode) override;
  std::uint64_t Position() const { return m_position; }
  // Tells the caller how many bytes the header will take; the writer calls
  // it once, before the movie box is written. A non-zero answer is raised.
  void SetMoovSize(std::uint32_t bytes);

 private:
  OrvxF4VMoovBufferCallBacks m_callbacks;
  std::uint64_t m_position = 0;
  std::uint64_t m_end = 0;  // never set by the writers; mode 2 counts back from it
};

}  // namespace orvx::f4v::impl
