#pragma once
// printf layer of the TC base library. Its format strings write "%S" and "%C"
// for strings and characters; glibc reads those as wide, so every format is
// rewritten to "%s"/"%c" on a copy before it reaches the runtime.

#include <cstdarg>
#include <cstddef>

// Rewrites, in place, each "S" and "C" directly after a "%" into "s" and "c".
void FixWideFormat(char* format);

int TCPrintf(const char* format, ...);

// Formats into buffer; returns the length written, or -1 when the text (and
// its NUL) does not fit, in which case buffer holds a cut, terminated text.
int TCVsnprintf(char* buffer, std::size_t size, const char* format, std::va_list args);

// The length the formatted text would have, or -1 on a format error.
int TCMeasureFormat(const char* format, std::va_list args);
