/*
 * Runs real programs through RunAndWait to check the returned statuses, then provokes start
 * failures and checks the Windows code each exception carries.
 */
#include "meetrix/platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "meetrix/testing/testkit.h"

namespace meetrix::platform::process {
namespace {

// 255 is the largest status a child can pass back. In the signal case $$ is the shell's own
// process id, so it ends itself with SIGTERM, number 15, giving 143.
TEST(RunAndWait, AnswersTheExitCodeOrSignalOfTheChild) {
  EXPECT_EQ(RunAndWait({"true"}), 0);
  EXPECT_EQ(RunAndWait({"sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(RunAndWait({"sh", "-c", "exit 255"}), 255);
  EXPECT_EQ(RunAndWait({"sh", "-c", "kill -TERM $$"}), 128 + 15);
  EXPECT_EQ(RunAndWait({"/bin/sh", "-c", "exit 7"}), 7);
}

TEST(RunAndWait, StartFailuresCarryTheMatchingWindowsCode) {
  const testing::TempDir scratch;
  const std::filesystem::path& dir = scratch.path();
  const auto not_executable = dir / "plain.txt";
  std::ofstream(not_executable) << "not a program\n";
  chmod(not_executable.c_str(), 0644);

  struct Case {
    std::string program;
    int windows_code;
  };
  // The three cases take different routes: a search on PATH, a direct path because of the slash,
  // and an empty name refused before any spawn.
  const Case cases[] = {
      {"no-such-program-anywhere", 2},
      {(dir / "missing").string(), 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    try {
      RunAndWait({c.program});
      // Reached only when no exception came; without it a successful start would pass unnoticed.
      ADD_FAILURE() << "started " << c.program;
    } catch (const StartError& e) {
      EXPECT_EQ(e.windows_code(), c.windows_code) << c.program << ": " << e.what();
    }
  }
  // No execute bit at all is refused even to root.
  try {
    RunAndWait({not_executable.string()});
    ADD_FAILURE() << "started a file without execute permission";
  } catch (const StartError& e) {
    EXPECT_EQ(e.windows_code(), 5) << e.what();
  }
}

}  // namespace
}  // namespace meetrix::platform::process
