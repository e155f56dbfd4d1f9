// flvinfo: the frame size of an FLV file's first video tag, its size on disk
// and its presentation length.

#include "flvinfo.h"

int main(int argc, char** argv) {
  return meetrix::flvinfo::RunFlvInfo(argc, argv);
}
