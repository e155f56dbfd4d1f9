#pragma once
// Exceptions of the client layer and the conversions between them and the
// base library's error handles.

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "meetrix/klu/types.h"

// An exception with a constant message text, raised by the client layer and
// the transcoder. The text is never copied or freed: it must be a string
// constant.
class WEHException : public std::exception {
 public:
  explicit WEHException(const char* message) noexcept : m_message(message) {}
  const char* what() const noexcept override { return m_message; }

 private:
  const char* m_message;
};

namespace KLU_T_MT {

enum class KLUCoreErrorIndex : int32_t { kUnknown = 0, kOutOfMemory = 1 };

// Carries an error handle of the base library; owns one reference.
class CKLUError : public std::exception {
 public:
  CKLUError() noexcept = default;
  // Adopts the handle: no reference is added.
  explicit CKLUError(KLUError handle);
  explicit CKLUError(KLUCoreErrorIndex index);
  CKLUError(const char* message, const char* component);
  explicit CKLUError(const std::exception& caught);
  CKLUError(const CKLUError& other) noexcept;
  CKLUError& operator=(const CKLUError& other) noexcept;
  ~CKLUError() override;

  // "Invalid CKLUError" without a handle. The texts are taken when the error
  // is made, so they stay readable after the base library has stopped.
  const char* what() const noexcept override;
  const char* Component() const noexcept;
  int32_t ID() const noexcept { return m_text ? m_text->id : 0; }
  KLUError Handle() const noexcept { return m_handle; }

 private:
  struct Text {
    std::string message;
    std::string component;
    int32_t id;
  };
  void ReadText();

  KLUError m_handle = nullptr;
  std::shared_ptr<const Text> m_text;
};

// The out-of-memory exception of the client layer, "bad allocation".
class CKLUBadAlloc : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

// Raised by the object-store downcasts and getters.
class POSException : public WEHException {
 public:
  using WEHException::WEHException;
};

// Consumes a non-null handle a procedure returned: the out-of-memory error
// (component "WEH", ID 1) becomes std::bad_alloc, anything else CKLUError.
[[noreturn]] void ThrowKLUError(KLUError handle);
[[noreturn]] void ThrowKLUErrorNamed(const char* message);
[[noreturn]] void ThrowMissingInterface();
[[noreturn]] void ThrowKLUCoreError(KLUCoreErrorIndex index);
[[noreturn]] void ThrowBadAlloc();
bool IsKLUOutOfMemory(KLUError handle);

// An error handle with one reference for the caller: a CKLUError's own
// handle, core error 1 for std::bad_alloc, otherwise a new error with the
// exception's text and the component "WEH". Null only when the base library
// could not make one.
KLUError KLUErrorFromException(const std::exception& caught);

// The two core errors kept while the client runs (unknown kind, out of
// memory).
extern CKLUError KLUCoreErrors[2];

}  // namespace KLU_T_MT
