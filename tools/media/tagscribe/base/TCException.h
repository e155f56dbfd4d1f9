#pragma once
// Exceptions of the TC base library and the AMF0 codec, thrown by value and
// caught by reference.

#include <cstdint>
#include <exception>

#include "base/TCString.h"

// A standard exception, so that one that escapes the code that expects it is
// still reported by the program's own handler.
class TCThrowable : public std::exception {
 public:
  TCThrowable() = default;
  TCThrowable(const TCThrowable&) = default;
  const char* what() const noexcept override { return "tagscribe base library error"; }
};

class TCException : public TCThrowable {
 public:
  explicit TCException(const TCString& message = TCString()) : m_message(message) {}
  const TCString& Message() const { return m_message; }
  const char* what() const noexcept override {
    return m_message.Length() != 0 ? m_message.CStr() : TCThrowable::what();
  }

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
