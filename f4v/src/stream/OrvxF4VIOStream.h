#pragma once
// Input/output stream over a caller's OrvxF4VIOStreamCallBacks record. A write
// that takes fewer bytes than given raises 47.

#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

class OrvxF4VIOStream : public OrvxF4VStream {
 public:
  OrvxF4VIOStream(void* user, const OrvxF4VIOStreamCallBacks& callbacks);

  void AddRef() override;
  void Release() override;
  void Open() override;
  std::uint32_t Write(const void* data, std::uint32_t length, int* flushed = nullptr) override;
  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  void Seek(std::int64_t offset, int mode) override;
  void Truncate(std::uint64_t offset) override;
  std::uint64_t Tell() override;
  void Close() override;
  void CloseNoThrow() noexcept override;

 private:
  void* m_user;
  OrvxF4VIOStreamCallBacks m_callbacks;
};

}  // namespace orvx::f4v::impl
