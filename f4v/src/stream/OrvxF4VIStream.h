#pragma once
// Input stream over a caller's OrvxF4VIStreamCallBacks record. A non-zero
// callback answer is raised unchanged; a missing callback raises 20.

#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

class OrvxF4VIStream : public OrvxF4VStream {
 public:
  OrvxF4VIStream(const OrvxF4VWarningHandlerCallBacks* warnings, void* user,
                 const OrvxF4VIStreamCallBacks& callbacks);

  void AddRef() override;
  void Release() override;
  void Open() override;
  std::uint32_t Read(void* buffer, std::uint32_t length) override;
  void Seek(std::int64_t offset, int mode) override;
  std::uint64_t Tell() override;
  void Close() override;
  void CloseNoThrow() noexcept override;

 private:
  void* m_user;
  OrvxF4VIStreamCallBacks m_callbacks;
};

}  // namespace orvx::f4v::impl
