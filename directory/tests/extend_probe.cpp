// Runs ExtendXMPPSchema of the dirbind library in a process of its own, so a
// test can give it an environment (the configured directory) of its own.
// Usage: extend_probe LIBRARY USER|- PASSWORD|- SERVER|-
// Prints "result=0x%08x posts=N", N counting the posts of message 1025 with
// parameters 1 and 0, and "odd=M" after it when M other posts came.

#include <cstdio>
#include <cstring>
#include <exception>

#include "dirbind/dirbind.h"
#include "meetrix/platform/shared_library.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: extend_probe LIBRARY USER PASSWORD SERVER\n");
    return 2;
  }
  auto arg = [&](int i) -> const char* {
    return std::strcmp(argv[i], "-") == 0 ? nullptr : argv[i];
  };
  try {
    meetrix::platform::SharedLibrary library(argv[1]);
    auto extend = library.Find<decltype(&ExtendXMPPSchema)>("ExtendXMPPSchema");
    if (!extend) return 2;
    int posts[2] = {0, 0};
    DirbindProgressSink sink{
        posts, [](void* context, uint32_t message, uintptr_t wparam, intptr_t lparam) {
          const bool expected = message == 1025 && wparam == 1 && lparam == 0;
          ++static_cast<int*>(context)[expected ? 0 : 1];
        }};
    const int32_t result = extend(arg(2), arg(3), arg(4), &sink);
    std::printf("result=0x%08x posts=%d", static_cast<unsigned>(result), posts[0]);
    if (posts[1]) std::printf(" odd=%d", posts[1]);
    std::printf("\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "extend_probe: %s\n", e.what());
    return 2;
  }
}
