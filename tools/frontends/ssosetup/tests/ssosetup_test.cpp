// ssosetup as a process, beside stand-ins for dirbind: what it prints and
// the exit code it gives for each result.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string output;
};

class SsoSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ssosetup-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    const fs::path bin = std::getenv("MEETRIX_BIN");
    fs::copy_file(bin / "ssosetup", m_folder / "ssosetup");
  }
  void TearDown() override { fs::remove_all(m_folder); }

  void Install(const char* fake) {
    const fs::path fakes =
        fs::path(std::getenv("MEETRIX_BIN")).parent_path() / "tests" / "ssosetup-fake";
    fs::copy_file(fakes / fake, m_folder / "dirbind.so", fs::copy_options::overwrite_existing);
  }

  // Runs from another folder, so only the program's own folder can supply
  // the library; standard error is what it prints.
  Outcome Run(const std::string& environment, const std::string& arguments = "") {
    const std::string command = "cd / && env -u LD_LIBRARY_PATH " + environment + " " +
                                (m_folder / "ssosetup").string() + " " + arguments +
                                " 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Outcome outcome{-1, {}};
    if (!pipe) return outcome;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  }

  fs::path m_folder;
};

TEST_F(SsoSetupTest, AMissingLibraryOrExportIsTheGenericFailure) {
  const Outcome missing = Run("");
  EXPECT_EQ(missing.output, "Error code: 0x80004005\n");
  EXPECT_EQ(missing.status, 5);

  Install("dirbind_without_export.so");
  const Outcome no_export = Run("");
  EXPECT_EQ(no_export.output, "Error code: 0x80004005\n");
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
    const Outcome outcome = Run(std::string("FAKE_SSO_RESULT=") + c.result);
    EXPECT_EQ(outcome.output, c.output) << c.result;
    EXPECT_EQ(outcome.status, c.status) << c.result;
  }
  // Arguments change nothing.
  const Outcome with_arguments = Run("FAKE_SSO_RESULT=87", "--help /x anything");
  EXPECT_EQ(with_arguments.output, "Error code: 0x00000057\n");
  EXPECT_EQ(with_arguments.status, 87);
}

}  // namespace
