#pragma once
// 8-bit strings of the TC base library. A string is one pointer to
// NUL-terminated characters with a 4-byte header in front: a 24-bit
// big-endian length and a storage kind. Texts of 1 to 32 characters are
// pooled (shared, never written); longer ones, and every append result, own
// a block that grows in steps of 32 bytes.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "base/TCExport.h"

class TCMBString;

// Storage shared by both string types; not used on its own.
class TCStringData {
 public:
  static constexpr std::size_t kMaxLength = 0xFFFFFF;
  static constexpr std::size_t kPoolMaxLength = 32;
  enum Kind : std::uint8_t { kPooled = 0, kOwnBlock = 1, kStaticEmpty = 3 };

  const char* CStr() const { return m_chars; }
  std::size_t Length() const;
  Kind StorageKind() const;
  bool IsEmpty() const { return Length() == 0; }
  // Same storage, i.e. one pooled text or one string itself.
  bool SharesStorageWith(const TCStringData& other) const { return m_chars == other.m_chars; }

 protected:
  TCStringData();
  TCStringData(const char* chars, std::size_t length);
  TCStringData(const TCStringData& other);
  ~TCStringData();
  TCStringData& operator=(const TCStringData& other);

  // length == -1 measures up to the terminating NUL; a null pointer is empty.
  void AssignRun(const char* chars, std::ptrdiff_t length);
  void AppendRun(const char* chars, std::size_t length);
  void MakeEmpty();

 private:
  char* m_chars;
};

class TCString : public TCStringData {
 public:
  TCString() = default;
  TCString(const char* text);  // NOLINT: implicit like a C string
  TCString(const char* chars, std::size_t length);
  TCString(const TCString&) = default;
  TCString& operator=(const TCString&) = default;
  TCString& operator=(const char* text);

  void Assign(const char* chars, std::ptrdiff_t length = -1) { AssignRun(chars, length); }
  void Assign(const TCString& other) { *this = other; }
  void Empty() { MakeEmpty(); }
  void Append(const char* chars, std::size_t length) { AppendRun(chars, length); }
  void Append(const char* text);
  void Append(char c) { AppendRun(&c, 1); }
  void AssignConcat(const char* a, std::size_t a_length, const char* b, std::size_t b_length);

  // The character at index, or 0 at or beyond the length.
  char GetAt(std::size_t index) const;
  // Empty when pos is at or beyond the length; count -1 takes the rest.
  TCString Mid(std::ptrdiff_t pos, std::ptrdiff_t count = -1) const;
  TCString Left(std::size_t n) const;
  // Removes leading and trailing isspace characters in place.
  void Trim();
  bool EqualsNoCase(const TCString& other) const;
  TCMBString ToMBString() const;

  // printf-style with the library's "%S"/"%C" directives. A text that does
  // not fit in 65,536 bytes leaves the string empty.
  void Format(const char* format, ...);
  void FormatV(const char* format, std::va_list args);
};

class TCMBString : public TCStringData {
 public:
  TCMBString() = default;
  TCMBString(const char* text);  // NOLINT: implicit like a C string
  TCMBString(const char* chars, std::size_t length);
  explicit TCMBString(int number);
  TCMBString(const TCMBString&) = default;
  TCMBString& operator=(const TCMBString&) = default;

  void Assign(const char* chars, std::ptrdiff_t length = -1) { AssignRun(chars, length); }
  void Empty() { MakeEmpty(); }
  // Different pooled storage always means different text.
  bool Equals(const TCMBString& other) const;
  bool operator==(const TCMBString& other) const { return Equals(other); }
};

// Exported operators; comparisons are bytewise on unsigned characters up to
// the first NUL. A null const char* operand is not allowed.
TC_EXPORT bool operator==(const TCString& a, const TCString& b);
TC_EXPORT bool operator==(const TCString& a, const char* b);
TC_EXPORT bool operator==(const char* a, const TCString& b);
TC_EXPORT bool operator!=(const TCString& a, const char* b);
TC_EXPORT bool operator!=(const char* a, const TCString& b);
TC_EXPORT TCString operator+(const TCString& a, const TCString& b);
TC_EXPORT TCString operator+(const TCString& a, char b);
TC_EXPORT TCString operator+(const TCString& a, const char* b);
TC_EXPORT TCString operator+(char a, const TCString& b);
TC_EXPORT TCString operator+(const char* a, const TCString& b);
TC_EXPORT bool operator<(const TCMBString& a, const TCMBString& b);
TC_EXPORT bool operator<(const TCString& a, const TCString& b);
TC_EXPORT bool operator<(const TCString& a, const char* b);
TC_EXPORT bool operator<(const char* a, const TCString& b);
TC_EXPORT bool operator<=(const TCString& a, const TCString& b);
TC_EXPORT bool operator<=(const TCString& a, const char* b);
TC_EXPORT bool operator<=(const char* a, const TCString& b);
TC_EXPORT bool operator>(const TCString& a, const char* b);
TC_EXPORT bool operator>(const char* a, const TCString& b);
TC_EXPORT bool operator>=(const TCString& a, const TCString& b);
TC_EXPORT bool operator>=(const TCString& a, const char* b);
TC_EXPORT bool operator>=(const char* a, const TCString& b);
