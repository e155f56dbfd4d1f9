// tagscribe: the structure and script data of FLV files as XML.

#include "app/Program.h"

int main(int argc, char** argv) {
  return tagscribe::RunTagscribe(argc, argv);
}
