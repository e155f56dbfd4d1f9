// launcher run as a program: exit codes, echo and start failures.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "meetrix/testing/run_program.h"
#include "meetrix/testing/testkit.h"

namespace {

using meetrix::testing::RunProgram;

// MEETRIX_BIN has to be set, because a string cannot be built from a null pointer.
std::string Launcher() {
  return std::string(std::getenv("MEETRIX_BIN")) + "/launcher";
}

// The command is a single argument with no shell in between. A child killed by a signal reports
// 128 plus its number, here 137, and an escaped blank separates arguments just as a plain one
// does.
TEST(Launcher, ExitsWithTheChildsExitCode) {
  const std::pair<std::string, int> cases[] = {
      {"sh -c \"exit 3\"", 3},
      {"sh -c \"exit 0\"", 0},
      {"sh -c \"exit 255\"", 255},
      {"sh -c \"kill -KILL $$\"", 128 + 9},
      {"sh&#x20;-c&#x20;\"exit&#32;42\"", 42},
  };
  for (const auto& [command, status] : cases) {
    EXPECT_EQ(RunProgram({Launcher(), command}).status, status) << command;
  }
}

TEST(Launcher, PassesArgumentsSplitTheWindowsWay) {
  // printf sees exactly the arguments a Windows program would.
  const auto result = RunProgram({Launcher(), R"(printf [%s] "a b" c\"d "e""f" g\\h &#x263A;)"});
  EXPECT_EQ(result.status, 0);
  // printf repeats its format for each argument, so the brackets show where the five begin and
  // end. Backslashes that do not precede a quote stay as they are.
  EXPECT_EQ(result.out, "[a b][c\"d][e\"f][g\\\\h][\xE2\x98\xBA]");
}

// Joining loses the original argument borders, so the last argument carries its own quotes;
// without them sh would run a bare "exit".
TEST(Launcher, ArgumentsAreJoinedIntoOneCommandLine) {
  const auto result = RunProgram({Launcher(), "sh", "-c", "\"exit 5\""});
  EXPECT_EQ(result.status, 5);
}

TEST(Launcher, DebugEchoesTheDecodedCommandBeforeRunningIt) {
  const auto result = RunProgram({Launcher(), "--debug", "printf&#x9;ok&#x263A;&#xe9;"});
  // The echo comes first in the shared output because the launcher flushes it before starting the
  // child.
  EXPECT_EQ(result.out, "Command:\n  printf&#x9;ok&#x263a;&#xe9;\nok\xE2\x98\xBA\xC3\xA9");
  EXPECT_EQ(result.status, 0);
}

TEST(Launcher, StartFailuresPrintTheWindowsCodeAndExit1) {
  const meetrix::testing::TempDir scratch;
  const std::filesystem::path& dir = scratch.path();
  const auto text_file = dir / "notes.txt";
  std::ofstream(text_file) << "text\n";
  // Without an execute bit the file is found but cannot be started, giving Windows code 5 (access
  // denied) rather than 2 (not found).
  std::filesystem::permissions(text_file, std::filesystem::perms::owner_read);

  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{Launcher(), "no-such-program-here arg"}, "CreateProcess failed (2).\n"},
      {{Launcher()}, "CreateProcess failed (2).\n"},
      {{Launcher(), "--debug"}, "Command:\n  \nCreateProcess failed (2).\n"},
      {{Launcher(), text_file.string()}, "CreateProcess failed (5).\n"},
  };
  for (const auto& [argv, out] : cases) {
    const auto result = RunProgram(argv);
    EXPECT_EQ(result.out, out) << argv.back();
    EXPECT_EQ(result.status, 1) << argv.back();
  }
}

TEST(Launcher, UnreadableReferenceIsReportedInsteadOfRunningACutCommand) {
  const auto result = RunProgram({Launcher(), "sh -c \"exit 0\" &#xZZ; && touch /tmp/x"});
  // The part before the bad reference would exit with 0, so status 1 shows that it was not run.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("unreadable character reference \"&#xZZ;\""), std::string::npos)
      << result.err;
}

}  // namespace
