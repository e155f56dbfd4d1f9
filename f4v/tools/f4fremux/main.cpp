// f4fremux: writes a movie again as F4F (f4fremux.cpp).
#include "f4fremux.h"

int main(int argc, char** argv) {
  return orvx::f4v::tools::RunF4FRemux(argc, argv);
}
