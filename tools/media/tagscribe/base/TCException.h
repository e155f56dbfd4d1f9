#pragma once
// Exceptions of the TC base library and the AMF0 codec, thrown by value and
// caught by reference.

#include <cstdint>

#include "base/TCString.h"

class TCThrowable {
 public:
  TCThrowable() = default;
  TCThrowable(const TCThrowable&) = default;
  virtual ~TCThrowable() = default;
};

class TCException : public TCThrowable {
 public:
  explicit TCException(const TCString& message = TCString()) : m_message(message) {}
  const TCString& Message() const { return m_message; }

 private:
  TCString m_message;
};

// Raised by the AMF0 reader on a marker it cannot read.
class TCBreakConnection : public TCException {
 public:
  static constexpr std::uint32_t kUnreadableMarker = 0xC0000405;
  explicit TCBreakConnection(std::uint32_t code = kUnreadableMarker,
                             const TCString& message = TCString())
      : TCException(message), m_code(code) {}
  std::uint32_t Code() const { return m_code; }

 private:
  std::uint32_t m_code;
};

// Raised when a byte stream cannot enlarge its buffer.
class TCOutOfMemory : public TCException {};
