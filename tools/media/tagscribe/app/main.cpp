// tagscribe: the structure and script data of FLV files as XML.

#include "app/Program.h"
#include "meetrix/platform/output_file.h"

int main(int argc, char** argv) {
  return meetrix::platform::FinishRun("tagscribe", tagscribe::RunTagscribe(argc, argv), 1);
}
