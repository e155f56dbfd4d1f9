/*
 * Passes printf-style calls on to the C library after FixedCopy has rewritten the format in a
 * private string, so the caller's literal stays untouched. Measuring and writing apply the same
 * rewrite, so their lengths agree.
 */
#include "base/TCFormat.h"

#include <cstdio>
#include <cstring>
#include <string>

// Every format here is a library format rewritten at run time.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

void FixWideFormat(char* format) {
  for (char* p = format; *p != '\0'; ++p) {
    if (p[0] != '%') continue;
    if (p[1] == 'S')
      p[1] = 's';
    else if (p[1] == 'C')
      p[1] = 'c';
  }
}

namespace {
std::string FixedCopy(const char* format) {
  std::string copy(format);
  FixWideFormat(copy.data());
  return copy;
}
}  // namespace

int TCPrintf(const char* format, ...) {
  const std::string fixed = FixedCopy(format);
  std::va_list args;
  va_start(args, format);
  const int n = std::vprintf(fixed.c_str(), args);
  va_end(args);
  return n;
}

int TCVsnprintf(char* buffer, std::size_t size, const char* format, std::va_list args) {
  const std::string fixed = FixedCopy(format);
  const int n = std::vsnprintf(buffer, size, fixed.c_str(), args);
  // n leaves out the NUL, so n == size is already too long: "abcd" in a 4-byte buffer returns -1.
  if (n < 0 || static_cast<std::size_t>(n) >= size) return -1;
  return n;
}

int TCMeasureFormat(const char* format, std::va_list args) {
  const std::string fixed = FixedCopy(format);
  return std::vsnprintf(nullptr, 0, fixed.c_str(), args);
}
