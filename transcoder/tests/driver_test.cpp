/*
 * Runs the whole program in-process through RunQuorvel, with a fake PDF engine and a fake page
 * loop in place of the real ones, and checks exit codes, the files left in a temporary folder and
 * the text of layout.xml. The fakes are set up before a run to describe pages, time-outs and
 * failures, and are asked afterwards what was opened and which pages were taken. Page indexes in
 * the fakes count from 0, while file names and the range options count from 1. One further test
 * covers XML escaping by itself.
 */
#include "driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "entry.h"
#include "fakes.h"
#include "run_state.h"
#include "xml_text.h"

namespace quorvel {
namespace {

using testing::FakePage;
using testing::FakePdfEngine;
using testing::Fixed;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;
using testing::TestPageLoop;

// MEETRIX_SOURCE must be set, as a std::string cannot be made from a null pointer; the same goes
// for MEETRIX_BIN in SetUp.
std::string SourceDir() {
  return std::string(std::getenv("MEETRIX_SOURCE")) + "/transcoder";
}

// Runs the program in-process over the test PDF library and page loop; the
// default profiles come from the build's resource folder.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUORVEL_COMMON_FILES_DIR",
             (std::string(std::getenv("MEETRIX_BIN")) + "/CommonFiles").c_str(), 1);
    ::unsetenv("QUORVEL_PDF_PASSWORD");
  }

  // Clears both streams first, so their text belongs to the latest run. The engine and the loop
  // are kept, so their counts and taken pages add up over several runs in one test.
  int Run(std::vector<std::string> args) {
    ProgramServices services = testing::TestServices(engine, loop);
    services.conversion.diagnostics = &err;
    out.str("");
    err.str("");
    return RunQuorvel(args, services, out, err);
  }

  // The slash at the end matters: the output option is put in front of the file names as it
  // stands.
  std::vector<std::string> Args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-i", "/docs/in.pdf", "-o", dir.path().string() + "/"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  FakePdfEngine engine;
  TestPageLoop loop;
  TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
};

// Sets the box and the rotation only; the other fields keep the fake's defaults.
FakePage Page(FixedRect box, int32_t rotation = 0) {
  FakePage page;
  page.box = box;
  page.rotation = rotation;
  return page;
}

// The name serves twice, as the golden file's name and as the test's suffix, so it may hold only
// characters that GoogleTest allows in test names.
struct GoldenCase {
  const char* name;
  std::function<void(FakePdfEngine&, TestPageLoop&)> setUp;
};

class LayoutGolden : public ProgramRun, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(LayoutGolden, MatchesByteForByte) {
  GetParam().setUp(engine, loop);
  // Two workers, so the expected file also shows that the layout does not depend on which page
  // finishes first.
  ASSERT_EQ(Run(Args({"-p", "2"})), kExitSuccess) << err.str();
  const std::string layout = dir.path().string() + "/layout.xml";
  EXPECT_EQ(ReadFile(layout), ReadFile(SourceDir() + "/tests/golden/" + GetParam().name + ".xml"));
  // Needs xmllint on the machine; it answers 0 when the file is well-formed XML.
  EXPECT_EQ(testing::RunCommand("xmllint --noout '" + layout + "' 2>&1"), 0);
}

const GoldenCase kGoldenCases[] = {
    {"rotated",
     [](FakePdfEngine& e, TestPageLoop&) {
       e.pages = {Page({0, 0, Fixed(612), Fixed(792)}, 90),
                  Page({0, 0, Fixed(595.2756), Fixed(841.89)}, 270),
                  Page({0, 0, Fixed(612), Fixed(792)}, 180)};
     }},
    {"cropbox",
     [](FakePdfEngine& e, TestPageLoop&) {
       // In turn: a box away from the origin, one with a negative corner, one with its corners
       // swapped, and a box 100 wide and 200 high that is also turned by 90 degrees.
       e.pages = {Page({Fixed(36), Fixed(18.5), Fixed(576), Fixed(774)}),
                  Page({Fixed(-10), 0, Fixed(600), Fixed(800)}),
                  Page({Fixed(612), Fixed(792), 0, 0}),
                  Page({Fixed(10), Fixed(20), Fixed(110), Fixed(220)}, 90)};
     }},
    {"labels",
     [](FakePdfEngine& e, TestPageLoop&) {
       e.forms = true;
       e.pages = std::vector<FakePage>(5);
       e.pages[0].label = "iv";
       e.pages[1].label = "A&B <\"x\">'";
       // Split in two because a hex escape takes every hex digit that follows: "\x01b" would be
       // the single byte 0x1B, not 0x01 and a "b".
       e.pages[2].label =
           "Caf\xC3\xA9 a\x01"
           "b\tc";
       e.pages[3].label = "\xFFz";
     }},
    {"status",
     [](FakePdfEngine& e, TestPageLoop& loop) {
       // The document is a collection, but the run has no "-f", so it is still converted page by
       // page.
       e.collection = true;
       e.pages = std::vector<FakePage>(5);
       // Pages 1, 2 and 3 each end differently, while 0 and 4 convert normally.
       loop.timeOutPages = {1};
       loop.failPages = {2};
       loop.skipPages = {3};
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, LayoutGolden, ::testing::ValuesIn(kGoldenCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The range is inclusive: "-min 3 -max 5" takes indexes 2, 3 and 4. A maximum of -1 sets no upper
// bound, 99 is cut to the ten pages there are, and a minimum of -5 selects nothing. An empty range
// still succeeds and writes a layout without pages.
TEST_F(ProgramRun, PageRangeDecidesQueuedAndListedPages) {
  struct Case {
    std::vector<std::string> range;
    std::vector<int32_t> expected;
  } cases[] = {
      {{}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {{"-min", "3", "-max", "5"}, {2, 3, 4}},
      {{"-min", "3", "-max", "2"}, {}},
      {{"-min", "-5"}, {}},
      {{"-max", "-1"}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {{"-min", "10", "-max", "99"}, {9}},
  };
  engine.pages = std::vector<FakePage>(10);
  for (const Case& c : cases) {
    TempDir out;
    TestPageLoop pages;
    ProgramServices services = testing::TestServices(engine, pages);
    std::vector<std::string> args = {"-i", "/docs/in.pdf", "-o", out.path().string() + "/"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    std::ostringstream ignored;
    ASSERT_EQ(RunQuorvel(args, services, ignored, ignored), kExitSuccess);
    EXPECT_EQ(pages.Taken(), c.expected);  // one worker: ascending order

    std::vector<std::string> files = {"layout.xml"};
    std::string lines;
    for (int32_t index : c.expected) {
      files.push_back(std::to_string(index + 1) + ".swf");
      // The fake movie's text is 18 characters and the page number, so page 1 has size 19 and page
      // 10 has size 20.
      lines += "<Page xMax=\"612\" yMax=\"792\" Size=\"" +
               std::to_string(std::string("FWS movie of page ").size() +
                              std::to_string(index + 1).size()) +
               "\">" + std::to_string(index + 1) + ".swf</Page>\r\n";
    }
    // Sorted as text to match the listing: "10.swf" comes before "2.swf".
    std::sort(files.begin(), files.end());
    EXPECT_EQ(ListDir(out.path().string()), files);
    const std::string layout = ReadFile(out.path().string() + "/layout.xml");
    // Takes what lies between the line break after the opening Pages tag and the closing tag, so
    // missing, extra or reordered page lines all show.
    const size_t begin = layout.find("\r\n", layout.find("<Pages ")) + 2;
    EXPECT_EQ(layout.substr(begin, layout.find("</Pages>") - begin), lines);
  }
}

TEST_F(ProgramRun, OutputDirectoryIsAPrefix) {
  engine.pages = std::vector<FakePage>(2);
  ASSERT_EQ(Run({"-i", "/docs/in.pdf", "-o", dir.path().string() + "/run-"}), kExitSuccess)
      << err.str();
  // Without a slash at the end the text becomes the start of each file name; an entry "run-"
  // itself appears as well.
  EXPECT_EQ(ListDir(dir.path().string()),
            (std::vector<std::string>{"run-", "run-1.swf", "run-2.swf", "run-layout.xml"}));
}

// With a limit of 1 the time-out of page 2 is still allowed, and that of page 3 makes two and
// aborts. The movies already written for pages 0 and 1 are removed, and no layout is written.
TEST_F(ProgramRun, TooManyTimeOutsAbortAndDeleteTheMovies) {
  engine.pages = std::vector<FakePage>(8);
  loop.timeOutPages = {2, 3};
  EXPECT_EQ(Run(Args({"-mf", "1"})), kExitAborted);
  EXPECT_EQ(loop.Taken(), (std::vector<int32_t>{0, 1, 2, 3}));  // nothing after the abort
  EXPECT_TRUE(ListDir(dir.path().string()).empty());
}

TEST_F(ProgramRun, TimeOutsWithinTheLimitStillWriteTheLayout) {
  engine.pages = std::vector<FakePage>(4);
  loop.timeOutPages = {1, 2};
  // Two time-outs against a limit of 2: the run aborts only above the limit, not on reaching it.
  EXPECT_EQ(Run(Args({"-mf", "2", "-p", "2"})), kExitSuccess);
  EXPECT_EQ(ListDir(dir.path().string()),
            (std::vector<std::string>{"1.swf", "4.swf", "layout.xml"}));
}

TEST_F(ProgramRun, TwoWorkersAbortOnceTwoPagesTimedOut) {
  engine.pages = std::vector<FakePage>(40);
  // Indexes 0, 3, 6 and so on up to 39, 14 pages in all, far more than the limit of 1.
  for (int32_t i = 0; i < 40; i += 3) loop.timeOutPages.insert(i);
  EXPECT_EQ(Run(Args({"-mf", "1", "-p", "2"})), kExitAborted);
  EXPECT_TRUE(ListDir(dir.path().string()).empty());
  // How far the workers get before they see the abort depends on scheduling, so only a bound is
  // checked.
  EXPECT_LT(loop.Taken().size(), 40u);
}

// The page-run state is one object for the process. If the second run did not reset it, the abort
// flag and the two time-outs of the first would carry over.
TEST_F(ProgramRun, SecondRunInOneProcessStartsClean) {
  engine.pages = std::vector<FakePage>(3);
  loop.timeOutPages = {0, 1};
  ASSERT_EQ(Run(Args({"-mf", "1"})), kExitAborted);

  TempDir second;
  TestPageLoop clean;
  ProgramServices services = testing::TestServices(engine, clean);
  std::ostringstream ignored;
  engine.pages = std::vector<FakePage>(2);
  ASSERT_EQ(RunQuorvel({"-i", "/docs/b.pdf", "-o", second.path().string() + "/"}, services, ignored,
                       ignored),
            kExitSuccess);
  const std::string layout = ReadFile(second.path().string() + "/layout.xml");
  // Two movies of 19 bytes each.
  EXPECT_NE(layout.find("TotalSize=\"38\""), std::string::npos) << layout;
  EXPECT_EQ(layout.find("timeout"), std::string::npos) << layout;
  EXPECT_EQ(PageRun().FailedPages(), 0);
}

// A plain file stands where the output folder should be, so nothing can be created below it.
TEST_F(ProgramRun, UnwritableOutputFailsTheRun) {
  const std::string file = dir.path().string() + "/plain-file";
  std::ofstream(file) << "x";
  EXPECT_EQ(Run({"-i", "/docs/in.pdf", "-o", file + "/"}), kExitFailed);
  EXPECT_NE(err.str().find("layout.xml"), std::string::npos) << err.str();
}

TEST_F(ProgramRun, MissingDefaultProfileFailsWithItsName) {
  TempDir resources;
  EXPECT_EQ(Run(Args({"-c", resources.path().string()})), kExitFailed);
  EXPECT_NE(err.str().find("Cannot open " + resources.path().string() +
                           "/orvex/color/profiles/recommended/OrvexRGB1998.icc for read"),
            std::string::npos)
      << err.str();
  // The run fails before a page is handed to the loop.
  EXPECT_EQ(loop.Taken().size(), 0u);
}

// The option is preferred even when it is wrong and the environment holds the right password;
// there is no second try.
TEST_F(ProgramRun, PasswordCases) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* environment;
    int expected;
  } cases[] = {
      {"none given", {}, nullptr, kExitPasswordNeeded},
      {"wrong", {"-pwd", "nope"}, nullptr, kExitPasswordNeeded},
      {"right", {"-pwd", "open sesame"}, nullptr, kExitSuccess},
      {"from the environment", {}, "open sesame", kExitSuccess},
      {"option wins over the environment", {"-pwd", "nope"}, "open sesame", kExitPasswordNeeded},
  };
  engine.requiredPassword = "open sesame";
  for (const Case& c : cases) {
    // Set or cleared for each case, so that none inherits the variable of the one before.
    if (c.environment) {
      ::setenv("QUORVEL_PDF_PASSWORD", c.environment, 1);
    } else {
      ::unsetenv("QUORVEL_PDF_PASSWORD");
    }
    EXPECT_EQ(Run(Args(c.extra)), c.expected) << c.name << ": " << err.str();
  }
  ::unsetenv("QUORVEL_PDF_PASSWORD");
}

TEST_F(ProgramRun, WorkersStartTheirInstancesBeforeAnyPage) {
  engine.pages = std::vector<FakePage>(6);
  // Slows the start of each instance, so that a page taken before all of them were ready would
  // lower the count below.
  engine.initDelay = std::chrono::milliseconds(20);
  ASSERT_EQ(Run(Args({"-p", "3"})), kExitSuccess);
  EXPECT_EQ(loop.instancesAtFirstPage, 4);  // the main thread's and three workers'
  // Each instance that was started has also been ended.
  EXPECT_EQ(engine.inits.load(), engine.ends.load());
  EXPECT_EQ(engine.opens.load(), 4);  // the driver's copy and one per worker
}

// The run itself still succeeds; the pages that no worker could take are reported in the layout as
// failed.
TEST_F(ProgramRun, WorkersThatCannotStartLeaveEveryPageFailed) {
  engine.pages = std::vector<FakePage>(3);
  engine.failWorkerInit = true;
  ASSERT_EQ(Run(Args({"-p", "2"})), kExitSuccess);
  const std::string layout = ReadFile(dir.path().string() + "/layout.xml");
  size_t failed = 0;
  for (size_t at = layout.find("Status=\"failed\""); at != std::string::npos;
       at = layout.find("Status=\"failed\"", at + 1)) {
    ++failed;
  }
  EXPECT_EQ(failed, 3u);
}

TEST_F(ProgramRun, PortfolioGoesToThePortfolioConversion) {
  engine.collection = true;
  ProgramServices services = testing::TestServices(engine, loop);
  int portfolioRuns = 0;
  bool memberAborts = false;
  // Stands in for the portfolio conversion. It captures memberAborts by reference, so changing the
  // variable between runs changes what the next run is told.
  services.conversion.convertPortfolio = [&](ConversionContext&, PdfDocument&,
                                             const ConversionRequest&, bool&, bool& aborted) {
    ++portfolioRuns;
    aborted = memberAborts;
    return true;
  };
  EXPECT_EQ(RunQuorvel(Args({"-f"}), services, out, err), kExitSuccess);
  EXPECT_EQ(portfolioRuns, 1);
  // A member's abort is the run's.
  memberAborts = true;
  EXPECT_EQ(RunQuorvel(Args({"-f"}), services, out, err), kExitAborted);
  EXPECT_EQ(portfolioRuns, 2);
  memberAborts = false;
  EXPECT_TRUE(loop.Taken().empty());
  // Without "-f" the collection is converted page by page.
  EXPECT_EQ(RunQuorvel(Args(), services, out, err), kExitSuccess);
  EXPECT_EQ(portfolioRuns, 2);
  // The fake engine has three pages by default, and neither portfolio run took any of them.
  EXPECT_EQ(loop.Taken().size(), 3u);
}

TEST_F(ProgramRun, ModesThatCannotRunFail) {
  EXPECT_EQ(Run({"-iw", "/docs/in.pdf", "-o", dir.path().string() + "/"}),
            kExitFailed);  // in-line rendition
  EXPECT_NE(err.str().find("Unable to create pdf rendition"), std::string::npos);
  EXPECT_EQ(Run({"-i", "/docs/in.pdf", "-t", "96"}), kExitFailed);  // no thumbnail mode here
  // Both modes are refused before a document is opened.
  EXPECT_EQ(engine.opens.load(), 0);
}

// No input is not an error, with other options or with none. Run clears the output each time, so
// the help text checked here comes from the second call; its first line is 8 characters long.
TEST_F(ProgramRun, NothingToConvertSucceeds) {
  EXPECT_EQ(Run({"-o", dir.path().string() + "/", "-p", "2"}), kExitSuccess);
  EXPECT_EQ(Run({}), kExitSuccess);
  EXPECT_EQ(out.str().substr(0, 8), "-h\thelp\n");
  EXPECT_EQ(engine.opens.load(), 0);
  EXPECT_TRUE(ListDir(dir.path().string()).empty());
}

// Tab, line feed, carriage return and 0x7F are kept, while other control characters are dropped.
// Each byte of an invalid sequence becomes its own U+FFFD, so the overlong C0 AF gives two and the
// surrogate ED A0 80 gives three. U+FFFF is well-formed UTF-8 but not allowed in XML, and is
// replaced in the same way.
TEST(EscapeXMLText, EntitiesControlsAndInvalidBytes) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain text 123", "plain text 123"},
      {"&<>'\"", "&amp;&lt;&gt;&apos;&quot;"},
      {"a\x01\x1f"
       "b\t\n\rc\x7f",
       "ab\t\n\rc\x7f"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeXML(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorvel
