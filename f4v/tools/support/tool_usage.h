#pragma once
// The programs' answer to --help: their usage on standard output.

#include <cstdio>
#include <cstring>

namespace meetrix::f4vtools {

// -1 when no argument is "--help"; otherwise prints `usage` and answers the
// exit status: 0, or 1 when standard output could not take it.
inline int AnswerHelp(int argc, char* const* argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") != 0) continue;
    const bool written = std::fputs(usage, stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
  }
  return -1;
}

}  // namespace meetrix::f4vtools
