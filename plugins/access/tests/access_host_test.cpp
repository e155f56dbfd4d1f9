// The plug-in loaded by the test host, as the media server loads it, with its
// configuration in "../conf" beside a copy of the host.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "meetrix/testing/run_program.h"
#include "meetrix/testing/testkit.h"

namespace {

namespace fs = std::filesystem;
using meetrix::testing::RunProgram;

// Gives each test its own server tree in a temporary directory, with a copy of the host in
// "server/bin", so that "../conf" leads to a configuration no other test shares. No configuration
// exists until a test writes one.
class AccessHost : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_root / "server" / "bin");
    fs::create_directories(m_root / "server" / "conf");
    m_host = m_root / "server" / "bin" / "qzt_access_host";
    fs::copy_file(Bin() / "qzt_access_host", m_host);
  }

  static fs::path Bin() { return std::getenv("MEETRIX_BIN"); }
  fs::path ConfigPath() const { return m_root / "server" / "conf" / "accessConfig.ini"; }
  void WriteConfig(const std::string& text) const { std::ofstream(ConfigPath()) << text; }

  // Starts the host once and feeds it one URI per line on standard input. A URI therefore cannot
  // hold a line break, and an empty URI is sent as an empty line, which still gets its decision.
  meetrix::testing::ProgramResult Run(const std::vector<std::string>& uris,
                                      std::vector<std::string> options = {}) const {
    std::vector<std::string> argv = {m_host.string(), "--module",
                                     (Bin() / "MeetrixQZTAccessModule.so").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    std::string input;
    for (const auto& uri : uris) input += uri + "\n";
    return RunProgram(argv, {}, input);
  }

  // The decision printed for each URI, in order.
  static std::vector<std::string> Decisions(const std::string& out) {
    std::vector<std::string> decisions;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // Lines such as the version banner carry no decision.
      if (line.rfind("# ", 0) == 0) continue;
      // Cuts at the last tab only, so the tab between "reject" and its reason survives. A line
      // without a tab is kept whole.
      decisions.push_back(line.substr(0, line.rfind('\t')));
    }
    return decisions;
  }

  // Declared before m_root, which is initialized from it; members are initialized in order of
  // declaration.
  meetrix::testing::TempDir m_scratch;
  const fs::path m_root = m_scratch.path();
  fs::path m_host;
};

constexpr const char* kAccept = "accept";
constexpr const char* kReject = "reject\tOrigin Not Allowed";

TEST_F(AccessHost, DecidesEachUriByItsOrigin) {
  // Two sections with "hostb" between them, outside both. The comment line before the first marker
  // is no origin either.
  WriteConfig(
      "# media server access\n[ALLOWED_ORIGINS]\n  hosta \nHOSTC.example\nhostd:8443\n\n"
      "hostb\nALLOWED_ORIGINS\nhoste\n");
  // Letter case is ignored both ways: "HOSTA" matches "hosta", and "hostc.example" matches
  // "HOSTC.example". A port is part of the name, so "hosta:1935" is refused although "hosta" is
  // listed, while "hostd:8443" matches its entry exactly. URIs that name no origin are accepted
  // whatever the list holds.
  const std::pair<std::string, const char*> cases[] = {
      {"app?u=rtmp://HOSTA/room", kAccept},
      {"app?u=rtmp://hostb/room", kReject},  // listed only outside a section
      {"app/room", kAccept},
      {"app?x=1/2", kAccept},
      {"app?u=rtmp://hosta:1935/room", kReject},
      {"rtmp://hostz/app?u=1/2", kAccept},
      {"app?u=rtmp://hostc.example/room", kAccept},
      {"app?u=rtmp://hostd:8443/x", kAccept},
      {"app?u=https://hoste", kAccept},  // second section
      {"app?u=https://hostz", kReject},
      {"app?u=https://host a/room", kReject},
      {"", kAccept},
  };
  // All cases share one run of the host, so the decisions are matched to the URIs by position.
  std::vector<std::string> uris;
  std::vector<std::string> expected;
  for (const auto& [uri, decision] : cases) {
    uris.push_back(uri);
    expected.push_back(decision);
  }
  const auto result = Run(uris);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            "# Orvex Meetrix QZT Access Connection Adaptor 1.1.0");
  EXPECT_EQ(Decisions(result.out), expected);
  EXPECT_EQ(result.err, "");
}

TEST_F(AccessHost, EventsOfOtherKindsGetNoDecision) {
  WriteConfig("ALLOWED_ORIGINS\nhosta\n");
  // With this list the first URI would be refused and the second accepted for an access event;
  // both give "none" here, so the list plays no part.
  const auto result = Run({"app?u=rtmp://hostb/room", "app?u=rtmp://hosta/room"}, {"--kind", "1"});
  EXPECT_EQ(Decisions(result.out), (std::vector<std::string>{"none", "none"}));
}

TEST_F(AccessHost, AnAbsentUriFieldCountsAsEmpty) {
  WriteConfig("ALLOWED_ORIGINS\nhosta\n");
  // No URI is sent, yet one decision is expected. It is an acceptance because an empty URI names
  // no origin, even with a list in force.
  EXPECT_EQ(Decisions(Run({}, {"--no-uri"}).out), std::vector<std::string>{kAccept});
}

TEST_F(AccessHost, NoListLetsEveryoneIn) {
  // In the first text "hosta" comes after the section has closed, so the list is as empty as with
  // no file.
  const char* configs[] = {
      "ALLOWED_ORIGINS\n\nhosta\n",  // the marker is followed by an empty line
      nullptr,                       // no file at all
  };
  for (const char* text : configs) {
    if (text != nullptr) {
      WriteConfig(text);
    } else {
      // Clears the file left by the round before; removing a file that is not there is no error.
      fs::remove(ConfigPath());
    }
    const auto result = Run({"app?u=rtmp://hostb/room", "app?u=rtmp://hosta/room"});
    EXPECT_EQ(Decisions(result.out), (std::vector<std::string>{kAccept, kAccept}))
        << (text ? text : "missing");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(AccessHost, UnreadableConfigurationRejectsEveryone) {
  fs::create_directories(ConfigPath());  // exists, but reading it fails
  // The first URI names no origin and would pass under any list that could be read, so its refusal
  // shows that the read error is decided before the URI.
  const auto result = Run({"app/room", "app?u=rtmp://hosta/room"});
  EXPECT_EQ(Decisions(result.out), (std::vector<std::string>{kReject, kReject}));
  // The message holds the path as joined, with "../conf" left unresolved, so the expected text is
  // built the same way.
  EXPECT_NE(result.err.find("cannot read " +
                            (m_host.parent_path() / "../conf/accessConfig.ini").string() +
                            ": Is a directory"),
            std::string::npos)
      << result.err;

  // Permission bits do not stop root from reading, so this part would fail for that user.
  if (geteuid() != 0) {
    // Removes the empty directory made above; a file of the same name could not be written while
    // it stands.
    fs::remove(ConfigPath());
    WriteConfig("ALLOWED_ORIGINS\nhosta\n");
    fs::permissions(ConfigPath(), fs::perms::none);
    const auto denied = Run({"app?u=rtmp://hosta/room"});
    EXPECT_EQ(Decisions(denied.out), std::vector<std::string>{kReject});
    EXPECT_NE(denied.err.find("Permission denied"), std::string::npos) << denied.err;
  }
}

}  // namespace
