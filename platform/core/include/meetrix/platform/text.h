#pragma once
// Text conversion at the system's edges: UTF-8 outside, UTF-16 where a format
// or a hash needs its bytes, wchar_t (UTF-32 on Linux) where the C library
// speaks wide text. Malformed input never fails: each bad unit becomes U+FFFD.

#include <string>
#include <string_view>

namespace meetrix::platform {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

// Little-endian UTF-16 bytes, as a Windows-born file format stores them.
std::string Utf16LeBytes(std::u16string_view text);

// ASCII-only case folding, as the original's origin and name comparisons do.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace meetrix::platform
