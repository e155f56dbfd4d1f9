// ssosetup as a process, beside stand-ins for dirbind: what it prints and
// the exit code it gives for each result.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "meetrix/testing/run_program.h"
#include "meetrix/testing/testkit.h"

namespace {

namespace fs = std::filesystem;

class SsoSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bin = std::getenv("MEETRIX_BIN");
    fs::copy_file(bin / "ssosetup", m_folder / "ssosetup");
  }

  void Install(const char* fake) {
    const fs::path fakes =
        fs::path(std::getenv("MEETRIX_BIN")).parent_path() / "tests" / "ssosetup-fake";
    fs::copy_file(fakes / fake, m_folder / "dirbind.so", fs::copy_options::overwrite_existing);
  }

  // Only the program's own folder can supply the library; what it prints
  // goes to standard error.
  meetrix::testing::ProgramResult Run(const std::string& result,
                                      std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), (m_folder / "ssosetup").string());
    std::vector<std::string> env = {"LD_LIBRARY_PATH="};
    if (!result.empty()) env.push_back("FAKE_SSO_RESULT=" + result);
    return meetrix::testing::RunProgram(arguments, env);
  }

  meetrix::testing::TempDir m_scratch;
  const fs::path m_folder = m_scratch.path();
};

TEST_F(SsoSetupTest, AMissingLibraryOrExportIsTheGenericFailure) {
  const auto missing = Run("");
  EXPECT_EQ(missing.err, "Error code: 0x80004005\n");
  EXPECT_EQ(missing.status, 5);

  Install("dirbind_without_export.so");
  const auto no_export = Run("");
  EXPECT_EQ(no_export.err, "Error code: 0x80004005\n");
  EXPECT_EQ(no_export.status, 5);
}

TEST_F(SsoSetupTest, TheResultIsPrintedInFullAndItsLowByteIsTheExitCode) {
  Install("dirbind.so");
  const struct {
    const char* result;
    const char* output;
    int status;
  } cases[] = {
      {"0", "", 0},
      {"87", "Error code: 0x00000057\n", 87},
      {"0x8007052E", "Error code: 0x8007052e\n", 0x2E},
      // A low byte of 0 would read as success.
      {"0x80072000", "Error code: 0x80072000\n", 1},
      {"0x100", "Error code: 0x00000100\n", 1},
  };
  for (const auto& c : cases) {
    const auto outcome = Run(c.result);
    EXPECT_EQ(outcome.err, c.output) << c.result;
    EXPECT_EQ(outcome.out, "") << c.result;
    EXPECT_EQ(outcome.status, c.status) << c.result;
  }
  // Arguments change nothing.
  const auto with_arguments = Run("87", {"--help", "/x", "anything"});
  EXPECT_EQ(with_arguments.err, "Error code: 0x00000057\n");
  EXPECT_EQ(with_arguments.status, 87);
}

}  // namespace
