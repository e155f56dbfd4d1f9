/*
 * Implements strings as a character pointer with a 4-byte header in front that holds the length
 * and the storage kind. Text sits in the static empty string, in the StringPool when short, or in
 * a heap block owned by one string. Intern chooses the place for new text and ReleaseChars gives
 * it back according to the kind, while AssignRun and AppendRun work in place when an own block has
 * room. Assignment, formatting and concatenation are built on these.
 */
#include "base/TCString.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "base/StringPool.h"
#include "base/TCFormat.h"

namespace {

// The empty string: its header reads length 0 and kind 3 and is never
// written. The bytes are: length (3), kind, NUL.
alignas(4) char g_empty[5] = {0, 0, 0, TCStringData::kStaticEmpty, 0};
// Points past its header as the other kinds do, so KindOf works on it too. ReleaseChars leaves
// this kind alone.
char* const kEmpty = g_empty + 4;

// An own block keeps its capacity in 4 more bytes in front of the header,
// because in-place assignment lets the length shrink below what was allocated.
constexpr std::size_t kOwnPrefix = 8;

std::size_t HeaderLength(const char* chars) {
  const auto* h = reinterpret_cast<const unsigned char*>(chars) - 4;
  return (std::size_t{h[0]} << 16) | (std::size_t{h[1]} << 8) | h[2];
}

void WriteHeader(char* chars, std::size_t length, std::uint8_t kind) {
  auto* h = reinterpret_cast<unsigned char*>(chars) - 4;
  h[0] = static_cast<unsigned char>(length >> 16);
  h[1] = static_cast<unsigned char>(length >> 8);
  h[2] = static_cast<unsigned char>(length);
  h[3] = kind;
}

std::uint8_t KindOf(const char* chars) {
  return static_cast<std::uint8_t>(chars[-1]);
}

std::uint32_t OwnCapacity(const char* chars) {
  std::uint32_t capacity;
  std::memcpy(&capacity, chars - kOwnPrefix, sizeof capacity);
  return capacity;
}

// The result exceeds length + 1 by at least one: 30 gives 32, but 31 gives 64. The in-place tests
// in AssignRun and AppendRun ask for capacity > n + 1, so a block accepts again the length it was
// made for.
std::size_t CapacityFor(std::size_t length) {
  return ((length + 1) / 32 + 1) * 32;
}

void CheckLength(std::size_t length) {
  // The header holds 24 bits; a longer text would be stored with a wrong length.
  if (length > TCStringData::kMaxLength)
    throw std::length_error("string longer than 16,777,215 characters");
}

// Layout: 4 bytes of capacity, 4 of header, then the characters. Header and NUL are set here, but
// the characters are left uninitialised for the caller to fill.
char* AllocateOwn(std::size_t length) {
  CheckLength(length);
  const std::size_t capacity = CapacityFor(length);
  auto* block = static_cast<char*>(std::malloc(kOwnPrefix + capacity));
  if (block == nullptr) throw std::bad_alloc();
  const auto cap32 = static_cast<std::uint32_t>(capacity);
  std::memcpy(block, &cap32, sizeof cap32);
  char* chars = block + kOwnPrefix;
  WriteHeader(chars, length, TCStringData::kOwnBlock);
  chars[length] = '\0';
  return chars;
}

// The caller owes the returned pointer one ReleaseChars, whichever storage was chosen.
char* Intern(const char* chars, std::size_t length) {
  if (length == 0) return kEmpty;
  if (length > TCStringData::kPoolMaxLength) {
    char* own = AllocateOwn(length);
    std::memcpy(own, chars, length);
    return own;
  }
  return StringPool::Instance().Intern(chars, length);
}

void ReleaseChars(char* chars) {
  switch (KindOf(chars)) {
    case TCStringData::kOwnBlock:
      std::free(chars - kOwnPrefix);
      break;
    case TCStringData::kPooled:
      StringPool::Instance().Release(chars);
      break;
    default:
      break;
  }
}

int Compare(const char* a, const char* b) {
  return std::strcmp(a, b);
}

}  // namespace

TCStringData::TCStringData() : m_chars(kEmpty) {}

TCStringData::TCStringData(const char* chars, std::size_t length)
    : m_chars(chars == nullptr ? kEmpty : Intern(chars, length)) {}

// A copy interns the characters again: pooled text is shared, an own block
// never is.
TCStringData::TCStringData(const TCStringData& other)
    : m_chars(Intern(other.m_chars, other.Length())) {}

TCStringData::~TCStringData() {
  ReleaseChars(m_chars);
}

TCStringData& TCStringData::operator=(const TCStringData& other) {
  if (this != &other) AssignRun(other.m_chars, static_cast<std::ptrdiff_t>(other.Length()));
  return *this;
}

std::size_t TCStringData::Length() const {
  return m_chars == kEmpty ? 0 : HeaderLength(m_chars);
}

TCStringData::Kind TCStringData::StorageKind() const {
  return static_cast<Kind>(KindOf(m_chars));
}

// A negative length means that chars ends in a NUL and is measured here. With an explicit length,
// NULs inside the run are kept.
void TCStringData::AssignRun(const char* chars, std::ptrdiff_t length) {
  if (chars == nullptr) {
    MakeEmpty();
    return;
  }
  const std::size_t n = length < 0 ? std::strlen(chars) : static_cast<std::size_t>(length);
  // An own block stays in use when the text gets short or empty: a 40-character string has
  // capacity 64 and keeps it after being assigned "ab". A short text is therefore not necessarily
  // pooled, and an empty one need not be kEmpty.
  if (KindOf(m_chars) == kOwnBlock && OwnCapacity(m_chars) > n + 1) {
    std::memmove(m_chars, chars, n);  // the run may lie inside this block
    m_chars[n] = '\0';
    WriteHeader(m_chars, n, kOwnBlock);
    return;
  }
  char* fresh = Intern(chars, n);  // before the release: the run may be ours
  ReleaseChars(m_chars);
  m_chars = fresh;
}

void TCStringData::AppendRun(const char* chars, std::size_t length) {
  const std::size_t old_length = Length();
  const std::size_t n = old_length + length;
  if (KindOf(m_chars) == kOwnBlock && OwnCapacity(m_chars) > n + 1) {
    std::memmove(m_chars + old_length, chars, length);
    m_chars[n] = '\0';
    WriteHeader(m_chars, n, kOwnBlock);
    return;
  }
  // The result goes to an own block even when it is short enough for the pool, which leaves room
  // for further appends. The old characters are released last because the appended run may lie
  // among them.
  char* fresh = AllocateOwn(n);
  std::memcpy(fresh, m_chars, old_length);
  if (length > 0) std::memcpy(fresh + old_length, chars, length);
  ReleaseChars(m_chars);
  m_chars = fresh;
}

void TCStringData::MakeEmpty() {
  ReleaseChars(m_chars);
  m_chars = kEmpty;
}

TCString::TCString(const char* text)
    : TCStringData(text, text == nullptr ? 0 : std::strlen(text)) {}

TCString::TCString(const char* chars, std::size_t length) : TCStringData(chars, length) {}

TCString& TCString::operator=(const char* text) {
  AssignRun(text, -1);
  return *this;
}

void TCString::Append(const char* text) {
  if (text != nullptr) AppendRun(text, std::strlen(text));
}

// A short result ends up pooled unless this string already has an own block with room for it.
void TCString::AssignConcat(const char* a, std::size_t a_length, const char* b,
                            std::size_t b_length) {
  // Built aside first: either run may point into this string.
  TCString joined(a, a_length);
  joined.Append(b, b_length);
  AssignRun(joined.CStr(), static_cast<std::ptrdiff_t>(joined.Length()));
}

char TCString::GetAt(std::size_t index) const {
  return index < Length() ? CStr()[index] : '\0';
}

// A negative pos counts as 0 without shortening count, and a negative count means the rest of the
// string. For "abcdef", Mid(4, 5) has a rest of 2 and returns "ef"; Mid(6, 1) starts at the end
// and is empty.
TCString TCString::Mid(std::ptrdiff_t pos, std::ptrdiff_t count) const {
  const auto length = static_cast<std::ptrdiff_t>(Length());
  if (pos < 0) pos = 0;
  if (pos >= length) return TCString();
  const std::ptrdiff_t rest = length - pos;
  const std::ptrdiff_t n = (count < 0 || count > rest) ? rest : count;
  return TCString(CStr() + pos, static_cast<std::size_t>(n));
}

TCString TCString::Left(std::size_t n) const {
  return TCString(CStr(), std::min(Length(), n));
}

void TCString::Trim() {
  const char* s = CStr();
  std::size_t begin = 0;
  std::size_t end = Length();
  while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
  if (begin == 0 && end == Length()) return;
  // The source lies in this string's own storage. AssignRun copes with that by moving the run
  // within the block or by copying it before the release.
  AssignRun(s + begin, static_cast<std::ptrdiff_t>(end - begin));
}

bool TCString::EqualsNoCase(const TCString& other) const {
  return SharesStorageWith(other) || strcasecmp(CStr(), other.CStr()) == 0;
}

TCMBString TCString::ToMBString() const {
  return TCMBString(CStr(), Length());
}

void TCString::Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

// The string is emptied before the arguments are read, so none of them may point into its own
// block. Formatting uses up a va_list, hence a fresh copy for each pass. When formatting fails or
// the text is too long, the string stays empty.
void TCString::FormatV(const char* format, std::va_list args) {
  MakeEmpty();
  char first[2048];
  std::va_list attempt;
  va_copy(attempt, args);
  const int n = TCVsnprintf(first, sizeof first, format, attempt);
  va_end(attempt);
  if (n >= 0) {
    AssignRun(first, n);
    return;
  }
  // Heap buffers of 5120, 6144, ... 65536 bytes: the first that holds the
  // text gives the value. Measuring once picks that buffer directly.
  va_copy(attempt, args);
  const int needed = TCMeasureFormat(format, attempt);
  va_end(attempt);
  constexpr int kLargest = 65536;
  // The largest buffer includes the NUL, so 65535 characters is the longest text that can be
  // produced.
  if (needed < 0 || needed + 1 > kLargest) return;
  // Rounds the size with its NUL up to a multiple of 1024, and to at least 5120: 6000 characters
  // need 6001 bytes and get 6144.
  const int size = std::max(5120, (needed + 1 + 1023) / 1024 * 1024);
  auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(size));
  va_copy(attempt, args);
  const int written = TCVsnprintf(buffer.get(), static_cast<std::size_t>(size), format, attempt);
  va_end(attempt);
  if (written >= 0) AssignRun(buffer.get(), written);
}

TCMBString::TCMBString(const char* text)
    : TCStringData(text, text == nullptr ? 0 : std::strlen(text)) {}

TCMBString::TCMBString(const char* chars, std::size_t length) : TCStringData(chars, length) {}

TCMBString::TCMBString(int number) {
  // The longest int text, "-2147483648", takes 12 bytes with its NUL.
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", number);
  AssignRun(digits, n);
}

bool TCMBString::Equals(const TCMBString& other) const {
  if (SharesStorageWith(other)) return true;
  // The pool holds one copy per text, so two pooled strings at different addresses must differ. If
  // either has an own block this does not hold, and the bytes decide.
  if (StorageKind() == kPooled && other.StorageKind() == kPooled) return false;
  return Length() == other.Length() && std::memcmp(CStr(), other.CStr(), Length()) == 0;
}

// Here the text counts up to its first NUL, whereas TCMBString::Equals compares the full stored
// length.
bool operator==(const TCString& a, const TCString& b) {
  return a.SharesStorageWith(b) || Compare(a.CStr(), b.CStr()) == 0;
}
// The plain pointer goes straight to strcmp, so it must not be null, unlike in the TCString
// constructor, which takes null as empty. The same holds for the other operators with a const
// char* side.
bool operator==(const TCString& a, const char* b) {
  return Compare(a.CStr(), b) == 0;
}
bool operator==(const char* a, const TCString& b) {
  return Compare(a, b.CStr()) == 0;
}
bool operator!=(const TCString& a, const char* b) {
  return Compare(a.CStr(), b) != 0;
}
bool operator!=(const char* a, const TCString& b) {
  return Compare(a, b.CStr()) != 0;
}

namespace {
// The result is a copy of the joined temporary, so a short one is pooled.
TCString Concat(const char* a, std::size_t a_length, const char* b, std::size_t b_length) {
  TCString joined;
  joined.Assign(a, static_cast<std::ptrdiff_t>(a_length));
  // Append leaves joined in an own block. Building the return value from its characters sends them
  // through Intern, so equal short results share storage.
  joined.Append(b, b_length);
  return TCString(joined.CStr(), joined.Length());
}
}  // namespace

TCString operator+(const TCString& a, const TCString& b) {
  return Concat(a.CStr(), a.Length(), b.CStr(), b.Length());
}
// The character is passed as a run of length 1 and needs no NUL after it.
TCString operator+(const TCString& a, char b) {
  return Concat(a.CStr(), a.Length(), &b, 1);
}
TCString operator+(const TCString& a, const char* b) {
  return Concat(a.CStr(), a.Length(), b, std::strlen(b));
}
TCString operator+(char a, const TCString& b) {
  return Concat(&a, 1, b.CStr(), b.Length());
}
TCString operator+(const char* a, const TCString& b) {
  return Concat(a, std::strlen(a), b.CStr(), b.Length());
}

bool operator<(const TCMBString& a, const TCMBString& b) {
  return Compare(a.CStr(), b.CStr()) < 0;
}
// Order is by unsigned byte value and not by locale: "Z" comes before "a", and bytes from 0x80 up
// come after ASCII.
bool operator<(const TCString& a, const TCString& b) {
  return Compare(a.CStr(), b.CStr()) < 0;
}
bool operator<(const TCString& a, const char* b) {
  return Compare(a.CStr(), b) < 0;
}
bool operator<(const char* a, const TCString& b) {
  return Compare(a, b.CStr()) < 0;
}
// The ordering operators test the same strcmp result as ==, so for two strings a <= b holds
// exactly when a < b or a == b does.
bool operator<=(const TCString& a, const TCString& b) {
  return Compare(a.CStr(), b.CStr()) <= 0;
}
bool operator<=(const TCString& a, const char* b) {
  return Compare(a.CStr(), b) <= 0;
}
bool operator<=(const char* a, const TCString& b) {
  return Compare(a, b.CStr()) <= 0;
}
bool operator>(const TCString& a, const char* b) {
  return Compare(a.CStr(), b) > 0;
}
bool operator>(const char* a, const TCString& b) {
  return Compare(a, b.CStr()) > 0;
}
bool operator>=(const TCString& a, const TCString& b) {
  return Compare(a.CStr(), b.CStr()) >= 0;
}
bool operator>=(const TCString& a, const char* b) {
  return Compare(a.CStr(), b) >= 0;
}
bool operator>=(const char* a, const TCString& b) {
  return Compare(a, b.CStr()) >= 0;
}
