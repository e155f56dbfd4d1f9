// Our XMPP address rules against an independent implementation, the npm
// package @xmpp/jid, installed into a temporary folder for this test only.
// Compared only where our rules and RFC 7622 agree: no "/" before the "@",
// ASCII letters, and no characters the other side would XEP-0106-escape.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "meetrix/platform/text.h"
#include "meetrix/testing/testkit.h"
#include "xmpp_address.h"

namespace dirbind {
namespace {

namespace fs = std::filesystem;
using meetrix::platform::Utf16ToUtf8;
using meetrix::platform::Utf8ToUtf16;

using Output = meetrix::testing::ProgramResult;

// Output and errors together.
Output Capture(const std::string& command) {
  // In a chain joined with "&&" the redirection applies to the last command only; errors of an
  // earlier "cd" are not captured.
  return meetrix::testing::RunShell(command + " 2>&1");
}

// Empty fields between tabs are kept, so an address without a node still gives five fields: "ok",
// "", "h", "", "h".
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  // getline yields nothing after a final tab, so the empty last field is added by hand: "a"
  // followed by a tab gives two fields, not one. An empty line gives none.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

// Each input line: "parse\tTEXT" or "compose\tLOCAL\tDOMAIN\tRESOURCE".
// Each output line: "ok\tLOCAL\tDOMAIN\tRESOURCE\tSTRING" or "error".
constexpr char kScript[] = R"(import { readFileSync } from "node:fs";
import { parse, JID } from "@xmpp/jid";
const lines = readFileSync(process.argv[2], "utf8").split("\n").filter((l) => l.length);
for (const line of lines) {
  const [op, ...args] = line.split("\t");
  try {
    const j = op === "parse" ? parse(args[0]) : new JID(args[0], args[1], args[2]);
    console.log(["ok", j.getLocal(), j.getDomain(), j.getResource(), j.toString()].join("\t"));
  } catch (e) {
    console.log("error");
  }
}
)";

// The package is installed once for the whole suite, and the tests share the folder through static
// members. If a tool is missing or the install fails, the reason is kept in s_skip and each test
// is skipped, not failed.
class XmppAgreementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Capture("command -v npm && command -v node").status != 0) {
      s_skip = "npm and node are not installed";
      return;
    }
    s_scratch = new meetrix::testing::TempDir;
    s_folder = s_scratch->path();
    // The package version is pinned to 0.14 so that the expected answers do not shift with a newer
    // release.
    const Output install = Capture("cd " + s_folder.string() +
                                   " && npm install --no-audit --no-fund --silent "
                                   "--no-package-lock @xmpp/jid@0.14");
    if (install.status != 0) {
      s_skip = "npm could not install @xmpp/jid: " + install.out;
      return;
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before node runs it.
    std::ofstream(s_folder / "agree.mjs") << kScript;
  }
  static void TearDownTestSuite() {
    // Still null when setup stopped before creating the folder; deleting a null pointer does
    // nothing.
    delete s_scratch;
    s_scratch = nullptr;
  }
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so Ask is never called without an
    // installed package.
    if (!s_skip.empty()) GTEST_SKIP() << s_skip;
  }

  // Answers are matched to requests purely by position, one line each. The script drops empty
  // lines, so each request must hold at least its operation word.
  static std::vector<std::vector<std::string>> Ask(const std::vector<std::string>& requests) {
    std::ofstream cases(s_folder / "cases.txt");
    for (const auto& r : requests) cases << r << "\n";
    // Closed explicitly so that the whole file is on disk before node opens it.
    cases.close();
    const Output out = Capture("cd " + s_folder.string() + " && node agree.mjs cases.txt");
    EXPECT_EQ(out.status, 0) << out.out;
    std::vector<std::vector<std::string>> answers;
    std::istringstream lines(out.out);
    std::string line;
    while (std::getline(lines, line)) answers.push_back(Split(line));
    EXPECT_EQ(answers.size(), requests.size()) << out.out;
    // After a count mismatch this pads or cuts the list, so callers can index by request without
    // running past the end; padded answers are empty and caught by their own checks.
    answers.resize(requests.size());
    return answers;
  }

  static inline std::string s_skip;
  static inline meetrix::testing::TempDir* s_scratch = nullptr;
  static inline fs::path s_folder;
};

TEST_F(XmppAgreementTest, ParsingPlainEscapedAndInvalidAddresses) {
  std::vector<std::string> texts = {
      "alice@example.com",
      "Alice@Example.COM/Desk",
      "example.com",
      "example.com/Res",
      "a.b-c@x-y.example/Res With Space",
      "node@host/res/with/slashes",
      "node@host/r@x",
      "BOB@HOST.example/Mixed Case",
      "",
      "alice@",
      "@",
      "alice@/res",
      "/res",
  };
  // Node-escaped addresses, as the page stores names with blanks and quotes.
  for (const char* plain :
       {"John Doe@Host", "d'artagnan@host/r", "a#b c@h.example", "x&y<z>@h/R"}) {
    // Escaped on our side first, so the text sent holds "#20;" and the like instead of raw blanks
    // or quotes in the node.
    texts.push_back(Utf16ToUtf8(XmppAddress::EscapeNodeOf(Utf8ToUtf16(plain))));
  }
  std::vector<std::string> requests;
  for (const auto& t : texts) requests.push_back("parse\t" + t);
  const auto answers = Ask(requests);

  for (size_t i = 0; i < texts.size(); ++i) {
    const XmppAddress ours(Utf8ToUtf16(texts[i]));
    const auto& theirs = answers[i];
    // Must come before the first field is read, because an answer padded by Ask has no fields.
    ASSERT_FALSE(theirs.empty()) << texts[i];
    if (theirs[0] == "error") {
      // The other side refuses exactly the addresses without a domain.
      EXPECT_FALSE(ours.IsDomainValid()) << texts[i];
      EXPECT_FALSE(ours.IsValid(false)) << texts[i];
      continue;
    }
    // "ok" plus the three parts and the full string; the checks below rely on all five being
    // there.
    ASSERT_EQ(theirs.size(), 5u) << texts[i];
    EXPECT_EQ(Utf16ToUtf8(ours.node()), theirs[1]) << texts[i];
    EXPECT_EQ(Utf16ToUtf8(ours.domain()), theirs[2]) << texts[i];
    EXPECT_EQ(Utf16ToUtf8(ours.resource()), theirs[3]) << texts[i];
    EXPECT_EQ(Utf16ToUtf8(ours.ToString(true)), theirs[4]) << texts[i];
    EXPECT_TRUE(ours.IsDomainValid()) << texts[i];
  }
}

// Besides the composed string, node and domain are compared part by part, which shows that both
// sides lower "Example.com" and "HOST" alike. The resource is covered by the composed string in
// field 4.
TEST_F(XmppAgreementTest, ComposingFromParts) {
  const struct {
    const char *node, *domain, *resource;
  } cases[] = {
      {"Alice", "Example.com", "Desk"},
      {"", "example.com", "r"},
      {"bob", "HOST", ""},
      {"john#20;doe", "h.example", "Res 1"},
      {"", "x", ""},
  };
  std::vector<std::string> requests;
  for (const auto& c : cases) {
    requests.push_back(std::string("compose\t") + c.node + "\t" + c.domain + "\t" + c.resource);
  }
  const auto answers = Ask(requests);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    ASSERT_EQ(answers[i].size(), 5u) << c.node << "@" << c.domain;
    EXPECT_EQ(Utf16ToUtf8(XmppAddress::Compose(Utf8ToUtf16(c.node), Utf8ToUtf16(c.domain),
                                               Utf8ToUtf16(c.resource))),
              answers[i][4]);
    const XmppAddress ours(Utf8ToUtf16(c.node), Utf8ToUtf16(c.domain), Utf8ToUtf16(c.resource));
    EXPECT_EQ(Utf16ToUtf8(ours.node()), answers[i][1]);
    EXPECT_EQ(Utf16ToUtf8(ours.domain()), answers[i][2]);
  }
}

}  // namespace
}  // namespace dirbind
