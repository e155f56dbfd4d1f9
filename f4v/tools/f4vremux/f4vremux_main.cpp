// f4vremux: reads a file and writes it again (f4vremux.cpp).
#include "f4vremux.h"

int main(int argc, char** argv) {
  return orvx::f4v::tools::RunF4VRemux(argc, argv);
}
