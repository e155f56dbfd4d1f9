/*
 * Parses the command line into two lists paired by index, converts the pairs in order while a
 * thread prints dots, and folds the results into one exit status. An exception ends the run with
 * status 1.
 */
#include "app/Program.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/Arguments.h"
#include "app/Converter.h"
#include "app/Progress.h"
#include "meetrix/platform/exit_code.h"

namespace tagscribe {

int RunTagscribe(int argc, const char* const* argv) {
  try {
    std::vector<TCString> inputs;
    std::vector<TCString> outputs;
    if (!ParseArguments(argc, argv, inputs, outputs)) {
      PrintUsage();
      return meetrix::platform::ToExitStatus(-1);
    }
    std::vector<std::string> run_inputs;
    for (const TCString& input : inputs) run_inputs.emplace_back(input.CStr());
    bool all_written = true;
    {
      ProgressDots dots;
      dots.Start();
      // ConvertFile stands left of &&, so a pair is still converted after an earlier one has
      // failed.
      for (std::size_t k = 0; k < inputs.size(); ++k)
        all_written = ConvertFile(inputs[k], outputs[k], run_inputs) && all_written;
    }
    return all_written ? 0 : 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tagscribe: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tagscribe: %s\n", e.what());
  }
  return 1;
}

}  // namespace tagscribe
