// The built program, run as a process.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "fakes.h"

namespace quorvel {
namespace {

using testing::RunCommand;

// Runs the built quorvelapp through the shell and checks what its caller sees: exit code, stdout,
// stderr and the files left behind. Plain runs go through RunProgram, which hands back an Outcome,
// while runs that need an environment variable build their own command line. MEETRIX_BIN has to
// name the folder with the program before the tests start. The encryption test also needs qpdf,
// and the colour test needs transicc.
std::string Program() {
  return std::string(std::getenv("MEETRIX_BIN")) + "/quorvelapp";
}

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// The arguments go into the command unquoted, so the shell splits them into words and callers must
// quote paths themselves. The run starts inside a new temporary directory, so a relative "-o out/"
// lands there and "missing.pdf" cannot be found. Stderr goes to a file in that directory to keep
// it apart from stdout.
Outcome RunProgram(const std::string& args) {
  testing::TempDir dir;
  Outcome outcome;
  outcome.code = RunCommand("cd '" + dir.path().string() + "' && '" + Program() + "' " + args +
                                " 2>'" + dir.path().string() + "/stderr'",
                            &outcome.out);
  outcome.err = testing::ReadFile(dir.path().string() + "/stderr");
  return outcome;
}

TEST(Program, ExitCodesAndOutput) {
  // A false quietStderr means stderr is not required to be empty, not that it must hold something.
  // A false helpOnStdout is stricter: stdout must then be empty.
  struct Case {
    const char* args;
    int code;
    bool helpOnStdout;
    bool quietStderr;
  } cases[] = {
      {"", 0, true, true},
      {"-h", 0, true, true},
      {"-i a.pdf -h -o out", 1, true, false},  // help, then the conversion still runs
      {"-s 40000", 3, false, true},
      {"-s 0 -i a.pdf", 3, false, true},
      {"-s -5", 3, false, true},
      {"-o out -p 3", 0, false, false},  // nothing to convert, and said
      {"-i missing.pdf -o out/", 1, false, false},
      {"-b", 1, false, false},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunProgram(c.args);
    EXPECT_EQ(outcome.code, c.code) << c.args << "\n" << outcome.err;
    if (c.helpOnStdout) {
      // The eight characters are "-h", a tab, "help" and a line feed. The next check counts 19
      // line feeds, so an option added to the help changes that number.
      EXPECT_EQ(outcome.out.substr(0, 8), "-h\thelp\n") << c.args;
      EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 19) << c.args;
    } else {
      EXPECT_EQ(outcome.out, "") << c.args;
    }
    if (c.quietStderr) {
      EXPECT_EQ(outcome.err, "") << c.args;
    }
    // Of the table's rows, just "-o out -p 3" ends with 0 and prints no help, so the whole message
    // can be compared exactly.
    if (c.code == 0 && !c.helpOnStdout) {
      EXPECT_EQ(outcome.err, "quorvelapp: no input given (-i or -iw): nothing converted\n");
    }
  }
}

TEST(Program, MissingDocumentSaysWhy) {
  const Outcome outcome = RunProgram("-i missing.pdf -o out/");
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.err.find("Unable to open pdf"), std::string::npos) << outcome.err;
}

TEST(Program, EncryptedDocumentNeedsItsPassword) {
  testing::TempDir dir;
  const std::string plain = dir.path().string() + "/plain.pdf";
  const std::string locked = dir.path().string() + "/locked.pdf";
  std::string ignored;
  // Both passwords, user and owner, are "secret", so the file cannot be opened without one. The
  // later steps need locked.pdf, hence ASSERT instead of EXPECT.
  ASSERT_EQ(
      RunCommand("cp /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf '" + plain +
                     "' && qpdf --encrypt secret secret 256 -- '" + plain + "' '" + locked + "'",
                 &ignored),
      0);
  std::string pages;
  ASSERT_EQ(RunCommand("qpdf --show-npages '" + locked + "' --password=secret", &pages), 0);

  // No password and a wrong password must give the same code, 2, distinct from the 1 of a missing
  // file.
  EXPECT_EQ(RunProgram("-i '" + locked + "' -o '" + dir.path().string() + "/a/'").code, 2);
  EXPECT_EQ(RunProgram("-i '" + locked + "' -o '" + dir.path().string() + "/b/' -pwd wrong").code,
            2);
  // The password arrives once by option and once by environment variable. RunProgram cannot serve
  // the second, because the assignment must stand before the program's path. Separate folders keep
  // one run's layout.xml from vouching for the other.
  for (const std::string& run :
       {"'" + Program() + "' -i '" + locked + "' -o '" + dir.path().string() + "/c/' -pwd secret",
        "QUORVEL_PDF_PASSWORD=secret '" + Program() + "' -i '" + locked + "' -o '" +
            dir.path().string() + "/d/'"}) {
    std::string out;
    EXPECT_EQ(RunCommand(run + " 2>/dev/null", &out), 0) << run;
  }
  for (const char* folder : {"/c/", "/d/"}) {
    const std::string layout = testing::ReadFile(dir.path().string() + folder + "layout.xml");
    // qpdf prints the page count with a line feed, which is cut off. The closing quote in the
    // pattern matters: without it a count of 1 would also match 10.
    EXPECT_NE(layout.find("<Pages Number=\"" + pages.substr(0, pages.find('\n')) + "\""),
              std::string::npos)
        << layout.substr(0, 200);
  }
}

TEST(Program, PortInUseExitsThreeBeforeConverting) {
  const uint16_t port = testing::FreePort();
  // This socket holds the port on all interfaces while the program runs. The document is missing
  // as well, which alone would give 1, so a 3 shows that the port was tried first.
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  const Outcome outcome = RunProgram("-i missing.pdf -o out/ -s " + std::to_string(port));
  ::close(blocker);
  EXPECT_EQ(outcome.code, 3);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("port " + std::to_string(port)), std::string::npos) << outcome.err;
  // With the port free, the run gets as far as the document.
  EXPECT_EQ(RunProgram("-i missing.pdf -o out/ -s " + std::to_string(port)).code, 1);
}

TEST(Program, ColourProfilesAreInstalledAndUsable) {
  // transicc (lcms2's own tool) reads our profiles independently of the
  // program: CMYK without ink is paper white, the gray dot gain prints a 50%
  // tint at 70%, and the RGB profile keeps white white.
  const std::string dir =
      std::string(std::getenv("MEETRIX_BIN")) + "/CommonFiles/orvex/color/profiles/recommended/";
  std::string out;
  // Intent 1 is relative colorimetric, which maps the paper's own white to L* 100. Four zeros mean
  // no ink, so a and b must stay near 0.
  ASSERT_EQ(RunCommand("printf '0\\n0\\n0\\n0\\n' | transicc -t1 -n -i '" + dir +
                           "USWebCoatedSWOP.icc' -o '*Lab' 2>/dev/null",
                       &out),
            0)
      << out;
  double l = 0, a = 0, b = 0;
  // Reading starts at the first digit or minus sign, which skips text printed ahead of the
  // numbers.
  ASSERT_EQ(std::sscanf(out.c_str() + out.find_first_of("0123456789-"), "%lf %lf %lf", &l, &a, &b),
            3)
      << out;
  EXPECT_NEAR(l, 100, 1.5);
  EXPECT_NEAR(a, 0, 1.5);
  EXPECT_NEAR(b, 0, 1.5);

  ASSERT_EQ(RunCommand("printf '128\\n' | transicc -t1 -n -i '" + dir +
                           "ZUO_Profile_DotGain20.icc' -o '*Lab' 2>/dev/null",
                       &out),
            0)
      << out;
  ASSERT_EQ(std::sscanf(out.c_str() + out.find_first_of("0123456789-"), "%lf", &l), 1) << out;
  // 128 of 255 is 49.8% ink, printed as 69.8%: 30.2% reflectance, L* 61.8.
  EXPECT_NEAR(l, 61.8, 1.0) << out;

  ASSERT_EQ(RunCommand("printf '255\\n255\\n255\\n' | transicc -t1 -n -i '" + dir +
                           "OrvexRGB1998.icc' -o '*Lab' 2>/dev/null",
                       &out),
            0)
      << out;
  ASSERT_EQ(std::sscanf(out.c_str() + out.find_first_of("0123456789-"), "%lf", &l), 1) << out;
  EXPECT_NEAR(l, 100, 1.0) << out;
}

}  // namespace
}  // namespace quorvel
