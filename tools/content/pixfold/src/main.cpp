// pixfold: packs images into a JPEG plus alpha mask or a palette bitmap,
// whichever is smaller.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "meetrix/platform/output_file.h"
#include "pixfold.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return meetrix::platform::FinishRun("pixfold", pixfold::Run(argv[0], args), 1);
  } catch (const std::bad_alloc&) {
    std::fputs("pixfold: out of memory\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pixfold: %s\n", error.what());
  }
  return 1;
}
