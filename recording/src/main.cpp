// Tavrel: detects and repairs timing faults of one recorded FLV stream.
#include <iostream>
#include <string>
#include <vector>

#include "meetrix/platform/exit_code.h"
#include "meetrix/platform/output_file.h"
#include "meetrix/recording/tavrel.h"

// Runs the tool on the arguments after the program name and passes its status, mapped by
// ToExitStatus, to FinishRun for the value returned. An exception that escapes is reported on
// standard error and gives 1.
int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status =
        meetrix::platform::ToExitStatus(meetrix::recording::RunTavrel(args, std::cout, std::cerr));
    return meetrix::platform::FinishRun("Tavrel", status, 1);
  } catch (const std::exception& e) {
    std::cerr << "Tavrel: Could not process the file: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "Tavrel: Could not process the file\n";
  }
  return 1;
}
