// swfinfo: prints a SWF movie's frame size in pixels and the length its header
// stores.

#include <cstdio>

#include "swf_info.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <swf file>\n", argc > 0 ? argv[0] : "swfinfo");
    return 1;
  }
  return meetrix::swf::RunSwfInfo(argv[1], stdout, stderr);
}
