/*
 * Pins down how the command line becomes an Options value, together with the small text helpers
 * for numbers, quotes and paths. Most parsing rules are rows of one table: a single parameterized
 * test feeds a row's arguments to ParseOptions, compares the outcome and the printed help, then
 * runs the row's own check on the options. The remaining tests call one helper each with literal
 * inputs and share no state, so a new parsing rule normally needs just another row.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvel {
namespace {

// Compared byte for byte, tabs included, both with PrintHelp and with the help that ParseOptions
// prints. The parser also acts on -iw and -assert, which have no line here.
const char* const kHelpText =
    "-h\thelp\n"
    "-i\tPDF file to be processed\n"
    "-o\toutput directory\n"
    "-p\tnumber of concurrent threads (default = 1)\n"
    "-t dpi\tcreate .png thumbnails instead of swf files\n"
    "-c\tdirectory where the orvex specific resources are located (optional)\n"
    "-pwd\tpassword to open the file\n"
    "-b\tcreate a test swf\n"
    "-n\tset usenetwork flag to true\n"
    "-min\tstart exporting from this page\n"
    "-max\tstop exporting at this page\n"
    "-e\textract rich media content\n"
    "-f\textract collection information\n"
    "-g\tcreate hyperlinks\n"
    "-m\tmaintain transparency if possible\n"
    "-d\tmaximum time a page is allowed to process before it times out\n"
    "-mf\tmaximum number of pages that are allowed to fail before aborting the job\n"
    "-as2\temit actionscript 2 instead of actionscript 3\n"
    "-s\tTCP/IP port for the server to listen on\n";

TEST(PrintHelp, NineteenLinesOfLabelTabText) {
  std::ostringstream out;
  PrintHelp(out);
  const std::string text = out.str();
  EXPECT_EQ(text, kHelpText);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
}

// One row of the parsing table. The last two members have defaults, so a row that prints no help
// and parses normally can end after its check. A null check means that the outcome and the help
// output say everything, as in the rows with an invalid port.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const Options&)> check;
  bool help = false;
  ParseOutcome outcome = ParseOutcome::kContinue;
};

class ParseOptionsTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptionsTable, Case) {
  const ParseCase& c = GetParam();
  Options options;
  std::ostringstream help;
  EXPECT_EQ(ParseOptions(c.args, options, help), c.outcome);
  // Rows without help expect an empty stream, so stray output from the parser fails them too.
  EXPECT_EQ(help.str(), c.help ? kHelpText : "");
  if (c.check) c.check(options);
}

const ParseCase kParseCases[] = {
    {"NoArgumentsPrintsHelp", {}, [](const Options& o) { EXPECT_TRUE(o.input.empty()); }, true},
    {"HelpStopsParsingAndKeepsEarlierValues",
     {"-i", "a.pdf", "-h", "-o", "out"},
     [](const Options& o) {
       EXPECT_EQ(o.input, "a.pdf");
       // Parsing ended at -h, so the -o behind it was not read and the output directory is still
       // empty.
       EXPECT_EQ(o.outputDir, "");
     },
     true},
    {"AssertStopsParsing",
     {"-n", "-assert", "-e"},
     [](const Options& o) {
       // What stands before -assert keeps its effect, while the -e after it is not reached.
       EXPECT_TRUE(o.network);
       EXPECT_FALSE(o.richMedia);
     }},
    {"EveryValueOption",
     {"-i",   "in.pdf", "-iw",  "inl.pdf", "-o", "out/", "-c",  "/res/",
      "-pwd", "s3cret", "-p",   "4",       "-t", "150",  "-s",  "8080",
      "-min", "2",      "-max", "9",       "-d", "30",   "-mf", "5"},
     [](const Options& o) {
       EXPECT_EQ(o.input, "in.pdf");
       EXPECT_EQ(o.inlineInput, "inl.pdf");
       EXPECT_EQ(o.outputDir, "out/");
       EXPECT_EQ(o.resourceDir, "/res/");
       EXPECT_EQ(o.password, "s3cret");
       EXPECT_TRUE(o.passwordGiven);
       EXPECT_EQ(o.threads, 4);
       EXPECT_TRUE(o.thumbnails);
       EXPECT_EQ(o.dpi, 150);
       EXPECT_EQ(o.port, 8080);
       EXPECT_EQ(o.minPage, 2u);
       EXPECT_EQ(o.maxPage, 9u);
       EXPECT_EQ(o.pageTimeLimit, 30);
       EXPECT_EQ(o.maxFailures, 5);
     }},
    {"Defaults",
     {"-timer"},
     [](const Options& o) {
       // The row passes one argument because an empty list would print the help. The values below
       // are therefore what Options holds when no option sets them.
       EXPECT_EQ(o.threads, 1);
       EXPECT_FALSE(o.thumbnails);
       EXPECT_EQ(o.dpi, 72);
       EXPECT_EQ(o.minPage, 0u);
       EXPECT_EQ(o.maxPage, 1000000u);
       EXPECT_EQ(o.pageTimeLimit, -1);
       EXPECT_EQ(o.maxFailures, -1);
       EXPECT_EQ(o.port, 0);
       EXPECT_FALSE(o.passwordGiven);
     }},
    {"EveryFlag",
     {"-b", "-n", "-e", "-f", "-g", "-m", "-as2"},
     [](const Options& o) {
       EXPECT_TRUE(o.testMovie && o.network && o.richMedia && o.portfolio && o.links &&
                   o.transparency && o.as2);
     }},
    {"FlagsAreCaseSensitive",
     {"-B", "-N", "-AS2"},
     [](const Options& o) { EXPECT_FALSE(o.testMovie || o.network || o.as2); }},
    {"ZeroThreadsGiveOne", {"-p", "0"}, [](const Options& o) { EXPECT_EQ(o.threads, 1); }},
    {"NegativeThreadsGiveOne", {"-p", "-3"}, [](const Options& o) { EXPECT_EQ(o.threads, 1); }},
    {"ThreadsBeyondTheBoundGiveTheBound",
     {"-p", "10000"},
     [](const Options& o) { EXPECT_EQ(o.threads, kMaxThreads); }},
    {"ZeroDpiGives72",
     {"-t", "0"},
     [](const Options& o) {
       // A resolution of 0 is replaced by 72 but still counts as a request for thumbnails.
       EXPECT_TRUE(o.thumbnails);
       EXPECT_EQ(o.dpi, 72);
     }},
    {"TrailingDashTSwitchesThumbnailsOn",
     {"-i", "a.pdf", "-t"},
     [](const Options& o) {
       EXPECT_TRUE(o.thumbnails);
       EXPECT_EQ(o.dpi, 72);
     }},
    {"TrailingDashOLeavesOutputEmpty",
     {"-o"},
     [](const Options& o) { EXPECT_EQ(o.outputDir, ""); }},
    {"ValueIsTakenWhateverItLooksLike",
     {"-i", "-o", "out"},
     [](const Options& o) {
       // The word after -i is its value even when it looks like an option. That uses up -o, so
       // "out" is then read as an unknown element and skipped.
       EXPECT_EQ(o.input, "-o");
       EXPECT_EQ(o.outputDir, "");
     }},
    {"UnknownElementIsSkippedAndTheNextReadAsOption",
     {"-x", "-n", "stray", "-e"},
     [](const Options& o) { EXPECT_TRUE(o.network && o.richMedia); }},
    {"NegativeMinWrapsAround",
     {"-min", "-5"},
     [](const Options& o) { EXPECT_EQ(o.minPage, 4294967291u); }},
    {"NegativeMaxWrapsAround",
     {"-max", "-1"},
     [](const Options& o) { EXPECT_EQ(o.maxPage, 4294967295u); }},
    {"NumbersReadLikeTheRuntime",
     {"-p", "  +7abc", "-d", "x12", "-mf", "-0"},
     [](const Options& o) {
       // Blanks and a plus sign may precede the digits, and reading ends at the first other
       // character, so "  +7abc" is 7. Text that starts with a letter has no digits and gives 0,
       // which replaces the default of -1.
       EXPECT_EQ(o.threads, 7);
       EXPECT_EQ(o.pageTimeLimit, 0);
       EXPECT_EQ(o.maxFailures, 0);
     }},
    {"LastOfRepeatedOptionWins",
     {"-i", "a", "-i", "b"},
     [](const Options& o) { EXPECT_EQ(o.input, "b"); }},
    {"PortLowestAndHighest",
     {"-s", "1", "-s", "32767"},
     [](const Options& o) { EXPECT_EQ(o.port, 32767); }},
    {"PortZeroEndsTheProcess", {"-s", "0"}, nullptr, false, ParseOutcome::kInvalidPort},
    {"PortAboveRangeEndsTheProcess", {"-s", "40000"}, nullptr, false, ParseOutcome::kInvalidPort},
    {"PortOverflowEndsTheProcess",
     {"-s", "99999999999"},
     nullptr,
     false,
     ParseOutcome::kInvalidPort},
    {"PortTextEndsTheProcess", {"-s", "http"}, nullptr, false, ParseOutcome::kInvalidPort},
    {"PortWithoutValueIsIgnored", {"-s"}, [](const Options& o) { EXPECT_EQ(o.port, 0); }},
    {"PasswordKeepsItsBytes",
     {"-pwd", "p\xC3\xA4ss word"},
     [](const Options& o) { EXPECT_EQ(o.password, "p\xC3\xA4ss word"); }},
};

// The row's name becomes part of the test's name, so it must be unique in the table and consist of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, ParseOptionsTable, ::testing::ValuesIn(kParseCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ReadInteger, ClampsToThirtyTwoBits) {
  EXPECT_EQ(ReadInteger("2147483647"), 2147483647);
  // One above the largest value stays at the largest instead of wrapping to a negative number.
  EXPECT_EQ(ReadInteger("2147483648"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int literal, so negating it would
  // give a wider type.
  EXPECT_EQ(ReadInteger("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(ReadInteger("-99999999999999999999"), -2147483647 - 1);
  EXPECT_EQ(ReadInteger(""), 0);
  EXPECT_EQ(ReadInteger("-"), 0);
}

TEST(StripArgumentQuotes, DropsTheFirstQuoteAndTheLastCharacter) {
  EXPECT_EQ(StripArgumentQuotes("\"my file.pdf\""), "my file.pdf");
  EXPECT_EQ(StripArgumentQuotes("\""), "");
  // The last character goes whenever the first is a quote, without being looked at: here it is the
  // b. Without a leading quote, as in the next line, nothing is removed.
  EXPECT_EQ(StripArgumentQuotes("\"ab"), "a");
  EXPECT_EQ(StripArgumentQuotes("a\"b\""), "a\"b\"");
  EXPECT_EQ(StripArgumentQuotes(""), "");
}

TEST(MakeAbsolutePath, Table) {
  // A path is joined to the working directory when its first character is a dot, or its second is
  // and the first is no slash. So a.pdf is joined, ab.pdf is not, and /.hidden stays as it is.
  // Each leading ../ takes one directory off: two of them in /home/u/docs leave /home. A leading
  // ./ is kept in the result.
  struct {
    const char* path;
    const char* cwd;
    const char* expected;
  } cases[] = {
      {"./out", "/home/u", "/home/u/./out"},
      {"../../x.pdf", "/home/u/docs", "/home/x.pdf"},
      {"../x.pdf", "/home/u", "/home/x.pdf"},
      {"a.pdf", "/home/u", "/home/u/a.pdf"},  // "." as second character
      {"ab.pdf", "/home/u", "ab.pdf"},
      {"x", "/home/u", "x"},
      {"", "/home/u", ""},
      {"/abs/in.pdf", "/home/u", "/abs/in.pdf"},
      {"/.hidden/in.pdf", "/home/u", "/.hidden/in.pdf"},
      {"../../../../x.pdf", "/a", "/x.pdf"},  // climbing stops at the root
      {"./x", "/", "/./x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeAbsolutePath(c.path, c.cwd), c.expected) << c.path << " in " << c.cwd;
  }
}

TEST(TrimResourceDir, RemovesOneTrailingSlash) {
  EXPECT_EQ(TrimResourceDir("/res/"), "/res");
  EXPECT_EQ(TrimResourceDir("/res//"), "/res/");
  EXPECT_EQ(TrimResourceDir("/res"), "/res");
  EXPECT_EQ(TrimResourceDir(""), "");
}

}  // namespace
}  // namespace quorvel
