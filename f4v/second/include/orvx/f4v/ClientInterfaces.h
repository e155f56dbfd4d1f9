#pragma once
// What a program that links the class-based build of the F4V library hands
// it: an allocator, streams and a warning handler, each an object the caller
// owns and keeps alive longer than every reader, writer, iterator and sample
// made over it. The library never calls AddRef, Release or Truncate.

#include <cstdint>
#include <exception>

namespace orvx::f4v {

class Allocator {
 public:
  virtual ~Allocator() = default;
  // Never returns null: exhaustion throws std::bad_alloc.
  virtual void* Allocate(std::uint64_t size);
  virtual void Free(void* block);
};

// Operations report failure by throwing; none returns an error code.
class OrvxIStream {
 public:
  virtual ~OrvxIStream() = default;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Fewer bytes than asked only at the end of the data.
  virtual std::uint64_t Read(void* buffer, std::uint64_t count) = 0;
  // origin 0: from the start, 1: from the position, 2: from the end.
  virtual void Seek(std::int64_t offset, int origin) = 0;
  virtual std::int64_t Tell() = 0;
};

class OrvxIOStream : public OrvxIStream {
 public:
  virtual std::uint64_t Write(const void* data, std::uint64_t count) = 0;
  virtual void Truncate(std::uint64_t length) = 0;
};

class WarningHandler {
 public:
  virtual ~WarningHandler() = default;
  // Non-zero lets the reader go past the anomaly; zero stops it with 1028.
  virtual int HandleWarning(std::uint32_t code);
};

// The only exception the library throws; memory exhaustion passes through
// as std::bad_alloc and a client object's own exceptions unchanged.
class Exception : public std::exception {
 public:
  explicit Exception(std::int32_t code) noexcept : m_code(code) {}
  const char* what() const noexcept override { return "Unknown exception"; }
  std::int32_t code() const noexcept { return m_code; }

 private:
  std::int32_t m_code;
};

}  // namespace orvx::f4v
