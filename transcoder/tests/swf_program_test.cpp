// quorvelapp's SWF road run as a process on real documents: fixtures made
// here with mutool and a documentation PDF from a Debian package. Each movie
// is read back by the independent parser swf-parser; layout.xml is checked
// against the files; threads, the progress server and its abort command are
// driven from outside.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "fakes.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/pdf_file.h"

namespace quorvel {
namespace {

using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;

// Converts generated and installed PDFs by running the program as a separate process, then checks
// exit codes, the movies' headers, the sizes in layout.xml and how the pages look when played. The
// fixture installs the parser once for the whole suite and skips the tests when drawing support or
// the npm registry is missing. A typical test goes through MakeDocument, Convert,
// ExpectLayoutMatchesFiles and Parse in that order, each step reading files the one before left in
// the temporary folder. The picture tests add a rendering and a pixel comparison, and the abort
// test talks to the running process over a local socket.
const char kDebianDocument[] = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";

// MEETRIX_BIN and MEETRIX_SOURCE must both be set in the environment before the tests start, as
// there is no fallback for either.
std::string Bin() {
  return std::getenv("MEETRIX_BIN");
}
std::string Source() {
  return std::getenv("MEETRIX_SOURCE");
}

// Whether the graphics library draws into SWF ports through a colour
// pipeline; the road cannot run without both.
bool GraphicsLibraryCanDrawMovies() {
  const KLULookupProc lookup = KLU_T_MT::KLUStartClient(nullptr, nullptr, nullptr);
  if (!lookup) return false;
  bool ready = false;
  // The second library is started just when the first one succeeded, since both calls sit in one
  // short-circuit condition.
  if (ZUOStart(lookup, 0) == 1 && VRXStart(lookup, 0x41E14, 0, 0) == 1) {
    // Both procedures have to be found: a line manager alone or a sink port alone is not enough.
    // The lookups must happen while the libraries are still running.
    ready = lookup("GPLineMgrInterface", "NewMgr", "GPLineMgrNewProc") != nullptr &&
            lookup("VRXSinkPortInterface", "NewSinkPort", "VRXSinkPortNewProc") != nullptr;
    // Stopped in the reverse of the order they were started, with the client last of all.
    VRXStop();
    ZUOStop();
  }
  KLU_T_MT::KLUStopClient();
  return ready;
}

// Filled from the parser's text summary. The defaults stay in place when no header line arrives,
// so a movie that could not be read shows up as a frame of size zero.
struct MovieHeader {
  std::string signature;
  int version = 0;
  // In twips, twenty to a point, so a page 612 points wide gives 12240.
  int xMax = 0;
  int yMax = 0;
  int rate = 0;
  int frames = 0;
  std::string fileAttributes;
  std::vector<std::string> problems;
};

class SWFProgram : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the slow installation is shared; its exit
  // code is kept for SetUp to judge.
  static void SetUpTestSuite() { s_npm = testing::InstallSwfcheck(s_modules); }
  void SetUp() override {
    if (!GraphicsLibraryCanDrawMovies()) {
      GTEST_SKIP() << "the graphics library has no colour pipeline or SWF ports to draw into";
    }
    // Code 77 stands for an unreachable registry and skips the test. Any other non-zero code is a
    // real failure, caught by the assertion below.
    if (s_npm == 77) GTEST_SKIP() << "swf-parser cannot be installed (npm registry unreachable)";
    ASSERT_EQ(s_npm, 0);
  }

  // A document of the pages given, each the text of a mutool create page.
  std::string MakeDocument(const std::string& name, const std::vector<std::string>& pages) {
    std::string list;
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string page = dir.path().string() + "/" + name + std::to_string(i) + ".txt";
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before mutool reads it.
      std::ofstream(page) << pages[i];
      // Paths are wrapped in single quotes for the shell, so a document name must not contain one.
      list += " '" + page + "'";
    }
    const std::string path = dir.path().string() + "/" + name + ".pdf";
    // An assertion that returns early cannot be used in a function with a result, so a failure is
    // recorded and the path is returned anyway.
    EXPECT_EQ(RunCommand("mutool create -o '" + path + "'" + list), 0);
    return path;
  }

  int Convert(const std::string& document, const std::string& out, const std::string& extra = "",
              std::string* err = nullptr) {
    ::mkdir(out.c_str(), 0755);
    // Error output goes to a file beside the output folder, not inside it, where it would be
    // mistaken for something the program wrote.
    const int code = RunCommand("'" + Bin() + "/quorvelapp' -i '" + document + "' -o '" + out +
                                "/' " + extra + " 2>'" + out + ".stderr'");
    if (err) *err = ReadFile(out + ".stderr");
    return code;
  }

  static MovieHeader Parse(const std::string& movie) {
    std::string text;
    // The parser's exit code is not looked at; what it found is taken from the lines it prints.
    RunCommand("SWFCHECK_MODULES='" + s_modules + "/node_modules' node '" + Source() +
                   "/scripts/swfcheck/parse.mjs' --summary '" + movie + "'",
               &text);
    MovieHeader header;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "header") {
        int xMin, yMin;
        // The parser prints the x range before the y range, each with its minimum first. The
        // minimums are read just to step over them.
        words >> header.signature >> header.version >> xMin >> header.xMax >> yMin >> header.yMax >>
            header.rate >> header.frames;
      } else if (kind == "problem") {
        header.problems.push_back(line);
      } else if (line.find("FileAttributes") != std::string::npos) {
        // Skips the 14 letters of the word and the blank after it, leaving text such as "as3=true
        // network=false".
        header.fileAttributes = line.substr(line.find("FileAttributes") + 15);
      }
    }
    return header;
  }

  // Every page of layout.xml with its size, checked against its file.
  void ExpectLayoutMatchesFiles(const std::string& out, int pages) {
    const std::string layout = ReadFile(out + "/layout.xml");
    // The first group is the size written in the layout and the second is the page number, from
    // which the movie's file name is built.
    const std::regex page("<Page [^>]*Size=\"([0-9]+)\">([0-9]+)\\.swf</Page>");
    int seen = 0;
    int64_t total = 0;
    for (auto it = std::sregex_iterator(layout.begin(), layout.end(), page);
         it != std::sregex_iterator(); ++it, ++seen) {
      struct stat st {};
      const std::string movie = out + "/" + (*it)[2].str() + ".swf";
      // A failed assertion leaves this helper alone, and the calling test goes on.
      ASSERT_EQ(::stat(movie.c_str(), &st), 0) << movie;
      EXPECT_EQ(std::to_string(st.st_size), (*it)[1].str()) << movie;
      total += st.st_size;
    }
    // Counting the matches catches pages missing from the layout, which the loop by itself would
    // pass over.
    EXPECT_EQ(seen, pages) << layout;
    EXPECT_NE(layout.find("TotalSize=\"" + std::to_string(total) + "\""), std::string::npos);
  }

  TempDir dir;
  static inline std::string s_modules;
  // Minus one means the suite's setup has not run.
  static inline int s_npm = -1;
};

TEST_F(SWFProgram, EveryMovieParsesWithTheFrameOfItsCropBox) {
  const std::string text = "BT /F1 24 Tf 72 700 Td (Hello, movie) Tj ET\n";
  const std::string document = MakeDocument(
      "fixtures",
      {"%%MediaBox 0 0 612 792\n%%Font F1 Helvetica\n" + text,
       "%%MediaBox 0 0 595.3 841.9\n1 0 0 rg 100 100 200 300 re f 0 0 1 RG 5 w 50 50 m 500 700 l "
       "S\n",
       "%%MediaBox 0 0 612 792\n%%Rotate 90\n%%Font F1 Helvetica\n" + text,
       "%%MediaBox 0 0 400 300\n/GS0 gs 0 1 0 rg 50 50 200 200 re f\n"});
  struct Expected {
    int width;
    int height;
  };
  // The second page measures 595.3 by 841.9 and its frame is cut down to whole points, not
  // rounded. The third is 612 by 792 turned by 90 degrees, so its sides swap.
  const std::vector<Expected> expected = {{612, 792}, {595, 841}, {792, 612}, {400, 300}};
  for (const std::string& extra : {std::string(), std::string("-m")}) {
    const std::string out = dir.path().string() + "/out" + extra;
    std::string err;
    ASSERT_EQ(Convert(document, out, extra, &err), 0) << err;
    ExpectLayoutMatchesFiles(out, 4);
    for (size_t i = 0; i < expected.size(); ++i) {
      const MovieHeader movie = Parse(out + "/" + std::to_string(i + 1) + ".swf");
      // The first problem is looked up just when the list is not empty, because the message is
      // built on failure alone.
      EXPECT_TRUE(movie.problems.empty()) << movie.problems[0];
      // Keeping transparency with "-m" raises the movie's version from 9 to 10.
      EXPECT_EQ(movie.version, extra.empty() ? 9 : 10);
      EXPECT_EQ(movie.xMax, expected[i].width * 20) << "page " << i + 1;
      EXPECT_EQ(movie.yMax, expected[i].height * 20) << "page " << i + 1;
      EXPECT_EQ(movie.rate, 12);
      EXPECT_EQ(movie.frames, 1);
      EXPECT_EQ(movie.fileAttributes, "as3=true network=false");
    }
  }
}

// A page with transparency is flattened into its movie without "-m", and
// kept live with it; neither fails the page.
TEST_F(SWFProgram, TransparentPagesAreWrittenWithAndWithoutKeepingTransparency) {
  const std::string content = "1 0 0 rg 20 20 120 120 re f /G gs 0 0 1 rg 60 60 120 120 re f";
  const std::string document = dir.path().string() + "/transparent.pdf";
  // The objects take their numbers from their place in the list, so "2 0 R" is the second entry
  // and "4 0 R" the page's content. Reordering the list would break these references. The second
  // rectangle is painted at half opacity in Multiply mode.
  std::ofstream(document, std::ios::binary) << meetrix::testing::PdfBytes(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /ExtGState << /G "
       "<< /CA 0.5 /ca 0.5 /BM /Multiply >> >> >> /Contents 4 0 R >>",
       meetrix::testing::PdfStream("", content)});
  for (const std::string& extra : {std::string(), std::string("-m")}) {
    const std::string out = dir.path().string() + "/transparent" + extra;
    std::string err;
    ASSERT_EQ(Convert(document, out, extra, &err), 0) << err;
    // A page could fall back with a warning and still exit with 0, so the error output must be
    // empty too.
    EXPECT_EQ(err, "") << extra;
    ExpectLayoutMatchesFiles(out, 1);
    const MovieHeader movie = Parse(out + "/1.swf");
    EXPECT_TRUE(movie.problems.empty()) << extra;
    EXPECT_EQ(movie.xMax, 200 * 20) << extra;
  }
}

TEST_F(SWFProgram, ADebianManualConvertsOnFourThreads) {
  const std::string out = dir.path().string() + "/manual";
  std::string err;
  ASSERT_EQ(Convert(kDebianDocument, out, "-p 4 -n", &err), 0) << err;
  std::string info;
  // The number of pages is taken from mutool and not written down here, because the installed
  // manual may change.
  RunCommand(std::string("mutool info '") + kDebianDocument + "' | awk '/^Pages:/ {print $2}'",
             &info);
  const int pages = std::stoi(info);
  ExpectLayoutMatchesFiles(out, pages);
  const MovieHeader first = Parse(out + "/1.swf");
  EXPECT_TRUE(first.problems.empty());
  // The "-n" option turns the network attribute on; without it the other movies have
  // network=false.
  EXPECT_EQ(first.fileAttributes, "as3=true network=true");
}

TEST_F(SWFProgram, AManualsTextPagesPlayAsTheyPrint) {
  const std::string out = dir.path().string() + "/manual";
  std::string err;
  ASSERT_EQ(Convert(kDebianDocument, out, "-min 1 -max 3", &err), 0) << err;
  const std::string scripts = Source() + "/scripts/swfcheck/";
  const MovieHeader first = Parse(out + "/1.swf");
  // Twenty twips make a point, and at 72 dpi a point is one pixel, so these are the frame's size
  // in pixels.
  const int width = first.xMax / 20, height = first.yMax / 20;
  std::string jobs;
  for (const std::string n : {"1", "2", "3"}) {
    // mutool rounds the page's fractional size up, the movie's frame is
    // truncated: the picture is cut to the frame.
    const std::string expected = out + "/expected" + n + ".png";
    const std::string crop =
        " -crop " + std::to_string(width) + "x" + std::to_string(height) + "+0+0 +repage ";
    ASSERT_EQ(RunCommand("mutool draw -q -r 72 -o '" + expected + "' '" + kDebianDocument + "' " +
                         n + " && convert '" + expected + "'" + crop + "'" + expected + "'"),
              0);
    // The page's exact coverage: drawn at eight times the size, each pixel
    // the mean of its 64.
    const std::string exact = out + "/exact" + n + ".png";
    // The picture is shrunk before it is cut, because the crop is given in pixels of the final
    // size; the other order would keep just a corner of the page.
    ASSERT_EQ(RunCommand("mutool draw -q -r 576 -o '" + exact + "' '" + kDebianDocument + "' " + n +
                         " && convert '" + exact + "' -filter box -resize 12.5%" + crop + "'" +
                         exact + "'"),
              0);
    // One job names the movie, the picture to write and the drawing mode, separated by colons. All
    // three pages go to a single run of the renderer.
    jobs += " '" + out + "/" + n + ".swf:" + out + "/played" + n + ".png:canvas'";
  }
  std::string log;
  ASSERT_EQ(RunCommand("SWFCHECK_MODULES='" + s_modules + "/node_modules' node " +
                           "--experimental-websocket " + scripts + "render.mjs " +
                           std::to_string(width) + " " + std::to_string(height) + jobs + " 2>&1",
                       &log),
            0)
      << log;
  for (const std::string n : {"1", "2", "3"}) {
    // Against the exact coverage, 99.0 to 99.4% of the played pixels agree.
    // MuPDF's own 72 dpi drawing agrees with it on only 97.6 to 98.5%: its
    // small glyphs' edges are where the played page and it part (98.3 to
    // 98.8% agree), so against it the bound is 98%.
    for (const auto& [reference, fraction] :
         {std::pair<std::string, std::string>{"exact", "0.01"}, {"expected", "0.02"}}) {
      // The arguments are the played picture, the reference, the share of pixels allowed to
      // differ, the difference of 48 above which a pixel counts, and where to write the picture of
      // differences.
      const int code = RunCommand("node " + scripts + "compare.mjs '" + out + "/played" + n +
                                      ".png' '" + out + "/" + reference + n + ".png' " + fraction +
                                      " 48 '" + out + "/diff-" + reference + n + ".png' 2>&1",
                                  &log);
      EXPECT_EQ(code, 0) << "page " << n << " against " << reference << ": " << log
                         << " (pictures in " << out << ")";
    }
  }
}

TEST_F(SWFProgram, AHundredPagesOnFourThreadsAreAllWritten) {
  std::vector<std::string> pages;
  for (int p = 1; p <= 100; ++p) {
    // Every page has its own number and its own rectangle width, from 101 for page 1 to 200 for
    // page 100.
    pages.push_back("%%MediaBox 0 0 612 792\n%%Font F1 Times-Roman\nBT /F1 12 Tf 72 700 Td (Page " +
                    std::to_string(p) + ") Tj ET\n0.2 0.4 0.6 rg 72 72 " + std::to_string(100 + p) +
                    " 300 re f\n");
  }
  const std::string document = MakeDocument("hundred", pages);
  const std::string out = dir.path().string() + "/hundred";
  std::string err;
  ASSERT_EQ(Convert(document, out, "-p 4", &err), 0) << err;
  ExpectLayoutMatchesFiles(out, 100);
}

// A copy of the document whose page `page` (1-based) has the crop box given.
std::string WithCropBox(const std::string& document, int page, const std::string& box,
                        const std::string& out) {
  // mutool counts pages from zero, so the 1-based page number is lowered by one inside the script.
  // The box is given in PDF order: left, bottom, right, top.
  const std::string script = out + ".js";
  std::ofstream(script) << "var doc = new PDFDocument(scriptArgs[0]);\n"
                        << "var page = doc.findPage(" << page - 1 << ");\n"
                        << "page.put('CropBox', [" << box << "]);\n"
                        << "doc.save(scriptArgs[1]);\n";
  EXPECT_EQ(RunCommand("mutool run '" + script + "' '" + document + "' '" + out + "'"), 0);
  return out;
}

TEST_F(SWFProgram, MoviesPlayedInABrowserLookLikeTheirPages) {
  const std::string text =
      "%%Font F1 Helvetica\nBT /F1 28 Tf 72 600 Td (The quick brown fox) Tj ET\n"
      "BT /F1 14 Tf 72 560 Td (jumps over the lazy dog 0123456789) Tj ET\n";
  const std::string made = MakeDocument(
      "looks",
      {"%%MediaBox 0 0 612 792\n" + text,
       "%%MediaBox 0 0 612 792\n1 0 0 rg 100 100 200 300 re f 0 0 1 RG 8 w 50 50 m 500 700 l "
       "S 0 0.6 0 rg 300 400 m 500 400 l 400 600 l h f\n",
       "%%MediaBox 0 0 612 792\n%%Rotate 90\n" + text + "0.8 0.5 0 rg 72 72 300 100 re f\n",
       "%%MediaBox 0 0 700 900\n" + text + "0 0 0.5 rg 150 200 250 250 re f\n"});
  // The last page's crop box is away from the origin (its media box is larger).
  const std::string document =
      WithCropBox(made, 4, "50, 60, 662, 852", dir.path().string() + "/looks-cropped.pdf");
  const std::string out = dir.path().string() + "/looks";
  std::string err;
  ASSERT_EQ(Convert(document, out, "", &err), 0) << err;
  const std::string scripts = Source() + "/scripts/swfcheck/";
  const std::string modules = "SWFCHECK_MODULES='" + s_modules + "/node_modules' ";
  // One browser per frame size: pages 1, 2 and 4 are 612 by 792, page 3 is
  // rotated. The share is that of pixels allowed to differ by more than 48.
  struct Size {
    int width;
    int height;
    // Page numbers counted from 1, each with its allowed share of differing pixels.
    std::vector<std::pair<int, const char*>> pages;
  };
  // Page 4 belongs with the 612 by 792 pages although its media box is 700 by 900, because its
  // crop box measures 662 - 50 by 852 - 60. For these frames of 484704 pixels, a share of 0.01
  // lets about 4847 differ.
  for (const Size& size :
       {Size{612, 792, {{1, "0.01"}, {2, "0.02"}, {4, "0.01"}}}, Size{792, 612, {{3, "0.01"}}}}) {
    std::string jobs;
    for (const auto& [number, share] : size.pages) {
      const std::string n = std::to_string(number);
      // The reference is drawn from the cropped document, the same one that was converted, so both
      // pictures show the same part of page 4.
      ASSERT_EQ(RunCommand("mutool draw -q -r 72 -o '" + out + "/expected" + n + ".png' '" +
                           document + "' " + n),
                0);
      jobs += " '" + out + "/" + n + ".swf:" + out + "/played" + n + ".png:canvas'";
    }
    std::string log;
    ASSERT_EQ(RunCommand(modules + "node --experimental-websocket " + scripts + "render.mjs " +
                             std::to_string(size.width) + " " + std::to_string(size.height) + jobs +
                             " 2>&1",
                         &log),
              0)
        << log;
    for (const auto& [number, share] : size.pages) {
      const std::string n = std::to_string(number);
      const int code = RunCommand("node " + scripts + "compare.mjs '" + out + "/played" + n +
                                      ".png' '" + out + "/expected" + n + ".png' " + share +
                                      " 48 '" + out + "/diff" + n + ".png' 2>&1",
                                  &log);
      EXPECT_EQ(code, 0) << "page " << n << ": " << log << " (pictures in " << out << ")";
    }
  }
}

// Sends one command byte; the reply's digits, empty for none.
std::string Ask(uint16_t port, char command, bool reply) {
  // Each command gets a connection of its own, closed again before returning.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string digits;
  // A refused connection leaves the result empty, so a caller can poll before the server is
  // listening.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, &command, 1, 0);
    // Zeroed, and one byte larger than what is received at most, so the digits always end in a
    // null.
    char buffer[32] = {};
    if (reply && ::recv(fd, buffer, sizeof buffer - 1, 0) > 0) digits = buffer;
  }
  ::close(fd);
  return digits;
}

TEST_F(SWFProgram, AnAbortMidRunLeavesNoMoviesAndNoLayout) {
  std::vector<std::string> pages;
  for (int p = 1; p <= 100; ++p) {
    std::string page = "%%MediaBox 0 0 612 792\n";
    // The 300 rectangles on each of the 100 pages give the run enough work to be still going when
    // the abort arrives.
    for (int r = 0; r < 300; ++r) {
      // The red value steps through sevenths: for r = 8, the remainder 1 divided by 7.0 gives
      // about 0.14.
      page += std::to_string(r % 7 / 7.0) + " 0.5 0.5 rg " + std::to_string(r % 500) + " " +
              std::to_string(r * 2 % 700) + " 40 30 re f\n";
    }
    pages.push_back(page);
  }
  const std::string document = MakeDocument("abort", pages);
  const std::string out = dir.path().string() + "/aborted";
  ::mkdir(out.c_str(), 0755);
  const uint16_t port = testing::FreePort();
  // RunCommand blocks until the process ends, so the run gets its own thread while this one asks
  // for progress.
  std::thread run([&] {
    const int code = RunCommand("'" + Bin() + "/quorvelapp' -i '" + document + "' -o '" + out +
                                "/' -p 1 -s " + std::to_string(port) + " 2>/dev/null");
    // Exit code 3 is the one expected for an aborted run, apart from the 0 of a finished one.
    EXPECT_EQ(code, 3);
  });
  // "s" counts the pages done as they finish; abort once some are.
  int done = 0;
  // The deadline keeps the test from hanging if the server never answers or the count never rises.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    const std::string answer = Ask(port, 's', true);
    // Empty answers are normal at first, while the program is still starting up.
    if (!answer.empty()) {
      const int now = std::stoi(answer);
      EXPECT_GE(now, done) << "the count never goes back";
      done = now;
      // Waiting for two pages means the abort has finished work to remove, not just an empty
      // folder to leave alone.
      if (done >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Sent even when the deadline has passed, so a run that is still alive can end and the join
  // below returns.
  Ask(port, 'a', false);
  // The folder may be listed just after the process has ended, since its cleanup could otherwise
  // still be under way.
  run.join();
  // Tells an abort in the middle of the work from one sent because time ran out.
  EXPECT_GE(done, 2);
  EXPECT_TRUE(testing::ListDir(out).empty()) << "movies or layout.xml left after the abort";
}

}  // namespace
}  // namespace quorvel
