#pragma once
// Test support: runs a program with arguments and extra environment, feeding
// it standard input and collecting its output and exit status.

#include <string>
#include <vector>

namespace meetrix::testing {

struct ProgramResult {
  int status = -1;  // exit code, or 128+n after signal n
  std::string out;
  std::string err;
};

// env entries are "NAME=value" added to (or replacing in) this process's
// environment. Aborts the test run when the program cannot be started.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {}, const std::string& input = {});

}  // namespace meetrix::testing
