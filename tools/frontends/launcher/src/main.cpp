// launcher: runs an escaped command line and exits with its exit code.

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "meetrix/platform/process.h"
#include "meetrix/platform/text.h"

namespace {

// The arguments joined by single blanks stand for the command line a Windows
// caller would have written after the program name.
std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line.push_back(' ');
    line += argv[i];
  }
  return line;
}

int Run(int argc, char** argv) {
  using namespace meetrix;
  launcher::Command command;
  try {
    command = launcher::BuildCommandLine(JoinArguments(argc, argv));
  } catch (const launcher::DecodeError& e) {
    std::fprintf(stderr, "launcher: %s\n", e.what());
    return 1;
  }
  if (command.echo) {
    std::printf("Command:\n  %s\n", launcher::EchoCommand(command.text).c_str());
  }
  std::vector<std::string> args;
  for (const auto& arg : platform::process::SplitCommandLine(command.text))
    args.push_back(platform::Utf16ToUtf8(arg));
  std::fflush(stdout);
  try {
    return platform::process::RunAndWait(args);
  } catch (const platform::process::StartError& e) {
    std::printf("CreateProcess failed (%d).\n", e.windows_code());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "launcher: %s\n", e.what());
    return 1;
  }
}
