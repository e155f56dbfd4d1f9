// quorvelapp -t, run as a process on documents made here and on a real one
// from a Debian package. Each thumbnail is compared with MuPDF's own
// rendering (mutool draw) of the same area: a copy of the document whose
// boxes are the thumbnail's rounded crop box and whose pages are not
// rotated, since a thumbnail shows the page in its own unrotated space.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf_fixtures.h"
#include "thumbnail_test_support.h"

namespace quorvel {
namespace {

using namespace thumbnail_test;

const char kDebianDocument[] = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
// The mean absolute difference allowed against MuPDF's rendering.
constexpr double kMaxDifference = 2.0 / 255.0;

std::string Program() {
  return std::string(std::getenv("MEETRIX_BIN")) + "/quorvelapp";
}

struct Outcome {
  int code = -1;
  std::string err;
};

Outcome RunThumbnails(const std::string& args) {
  TempDir scratch;
  Outcome outcome;
  outcome.code = Shell(Quote(Program()) + " " + args + " 2>" +
                       Quote(scratch.path().string() + "/err") + " >/dev/null");
  outcome.err = ReadFile(scratch.path().string() + "/err");
  return outcome;
}

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

std::vector<std::string> Numbered(int first, int last) {
  std::vector<std::string> names;
  for (int page = first; page <= last; ++page) names.push_back(std::to_string(page) + ".png");
  return names;
}

// The normalised mean absolute difference of two pictures of one size, as
// ImageMagick's compare measures it.
double Difference(const std::string& ours, const std::string& reference) {
  std::string out;
  Shell("compare -metric MAE " + Quote(ours) + " " + Quote(reference) + " null: 2>&1", &out);
  const size_t open = out.find('(');
  if (open == std::string::npos) {
    ADD_FAILURE() << "compare: " << out;
    return 1;
  }
  return std::atof(out.c_str() + open + 1);
}

struct ExpectedPage {
  int number;
  int points[2];  // the crop box rounded outwards
  int pixels[2];
  std::string what;
};

// The options that make `mutool draw` picture a page at the thumbnail's own
// scale. When the page's size in points times dpi / 72 is a whole number of
// pixels, that is `-r DPI`; otherwise the thumbnail's scale is its whole
// pixel size over the page size, and MuPDF is asked for that size exactly.
std::string ReferenceScale(int dpi, const ExpectedPage& page) {
  if (page.points[0] * dpi % 72 == 0 && page.points[1] * dpi % 72 == 0) {
    return "-r " + std::to_string(dpi);
  }
  return "-w " + std::to_string(page.pixels[0]) + " -h " + std::to_string(page.pixels[1]) + " -f";
}

// Draws MuPDF's pictures of the pages into `dir`/<page>.png, one mutool
// run per scale.
void DrawReferences(const std::string& copy, int dpi, const std::vector<ExpectedPage>& pages,
                    const std::string& dir) {
  std::map<std::string, std::string> runs;  // scale options -> page list
  for (const ExpectedPage& page : pages) {
    std::string& list = runs[ReferenceScale(dpi, page)];
    list += (list.empty() ? "" : ",") + std::to_string(page.number);
  }
  for (const auto& [scale, list] : runs) {
    ASSERT_EQ(Shell("mutool draw -q " + scale + " -o " + Quote(dir + "/%d.png") + " " +
                    Quote(copy) + " " + list + " 2>/dev/null"),
              0);
  }
}

// Runs quorvelapp -t at `dpi` over the pages `first` to `last`, and checks
// the files made and, for each page of `pages`, its size, header and
// pixels against MuPDF's rendering.
void CheckDocument(const std::string& pdf, int dpi, int first, int last,
                   const std::vector<ExpectedPage>& pages) {
  TempDir dir;
  const std::string out = dir.path().string() + "/out/";
  const Outcome outcome =
      RunThumbnails("-i " + Quote(pdf) + " -o " + Quote(out) + " -t " + std::to_string(dpi) +
                    " -min " + std::to_string(first) + " -max " + std::to_string(last));
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  ASSERT_EQ(Files(out), Numbered(first, last));
  const std::string copy = dir.path().string() + "/reference.pdf";
  const std::string script = std::string(std::getenv("MEETRIX_SOURCE")) +
                             "/transcoder/thumbnails/tests/reference_boxes.js";
  ASSERT_EQ(Shell("mutool run " + Quote(script) + " " + Quote(pdf) + " " + Quote(copy)), 0);
  const std::string references = dir.path().string() + "/reference";
  std::filesystem::create_directory(references);
  DrawReferences(copy, dpi, pages, references);
  for (const ExpectedPage& page : pages) {
    const std::string name = std::to_string(page.number) + ".png";
    const std::string label = page.what + " at " + std::to_string(dpi) + " dpi";
    EXPECT_EQ(DescribePng(out + name), std::to_string(page.pixels[0]) + " " +
                                           std::to_string(page.pixels[1]) +
                                           " 8 2 0 (Not interlaced)")
        << label;
    EXPECT_LE(Difference(out + name, references + "/" + name), kMaxDifference) << label;
  }
}

std::vector<ExpectedPage> FixtureExpectations(int dpi) {
  std::vector<ExpectedPage> pages;
  int number = 0;
  for (const FixturePage& page : FixturePages()) {
    pages.push_back(
        {++number,
         {page.width72, page.height72},
         {dpi == 72 ? page.width72 : page.width150, dpi == 72 ? page.height72 : page.height150},
         page.what});
  }
  return pages;
}

// The Debian document's pages are 609.714 by 789.041 points: 610 by 790
// once rounded.
std::vector<ExpectedPage> DebianExpectations(const std::vector<int>& numbers, int dpi) {
  std::vector<ExpectedPage> pages;
  for (int number : numbers) {
    pages.push_back({number,
                     {610, 790},
                     {dpi == 72 ? 610 : 1270, dpi == 72 ? 790 : 1645},
                     "shared-mime-info-spec.pdf page " + std::to_string(number)});
  }
  return pages;
}

class ThumbnailProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDir>();
    MakeFixtureDocument(Fixture());
    ASSERT_EQ(
        Shell("qpdf --encrypt secret owner 256 -- " + Quote(Fixture()) + " " + Quote(Locked())), 0);
  }
  static void TearDownTestSuite() { s_dir.reset(); }
  static std::string Fixture() { return s_dir->path().string() + "/fixture.pdf"; }
  static std::string Locked() { return s_dir->path().string() + "/locked.pdf"; }

  static std::unique_ptr<TempDir> s_dir;
};
std::unique_ptr<TempDir> ThumbnailProgram::s_dir;

TEST_F(ThumbnailProgram, GeneratedPagesMatchMuPDFAt72Dpi) {
  CheckDocument(Fixture(), 72, 1, 6, FixtureExpectations(72));
}

TEST_F(ThumbnailProgram, GeneratedPagesMatchMuPDFAt150Dpi) {
  CheckDocument(Fixture(), 150, 1, 6, FixtureExpectations(150));
}

TEST_F(ThumbnailProgram, DebianDocumentMatchesMuPDFAt72Dpi) {
  std::vector<int> all(17);
  for (int i = 0; i < 17; ++i) all[i] = i + 1;
  CheckDocument(kDebianDocument, 72, 1, 17, DebianExpectations(all, 72));
}

TEST_F(ThumbnailProgram, DebianDocumentMatchesMuPDFAt150Dpi) {
  // Every page is made; a few are compared, to keep the test short.
  CheckDocument(kDebianDocument, 150, 1, 17, DebianExpectations({1, 2, 9, 17}, 150));
}

TEST_F(ThumbnailProgram, PageRangeAndFirstPageOnly) {
  struct Case {
    const char* args;
    std::vector<std::string> files;
  } cases[] = {
      {"-min 2 -max 3", {"2.png", "3.png"}},
      {"-min 5", {"5.png", "6.png"}},
      {"-min -5", {}},
      {"-max -1", Numbered(1, 6)},
      {"-max 0", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string out = dir.path().string() + "/";
    const Outcome outcome =
        RunThumbnails("-i " + Quote(Fixture()) + " -o " + Quote(out) + " -t 36 " + c.args);
    EXPECT_EQ(outcome.code, 0) << c.args << ": " << outcome.err;
    EXPECT_EQ(Files(out), c.files) << c.args;
  }
  // "-iw" takes precedence over "-i" and makes the first page only.
  TempDir dir;
  const std::string out = dir.path().string() + "/";
  EXPECT_EQ(
      RunThumbnails("-i missing.pdf -iw " + Quote(Fixture()) + " -o " + Quote(out) + " -t 36").code,
      0);
  EXPECT_EQ(Files(out), (std::vector<std::string>{"1.png"}));
  EXPECT_EQ(DescribePng(out + "1.png"), "306 396 8 2 0 (Not interlaced)");
}

TEST_F(ThumbnailProgram, EncryptedDocumentNeedsItsPassword) {
  struct Case {
    const char* password;
    int code;
    size_t files;
  } cases[] = {{"", 2, 0}, {"-pwd wrong", 2, 0}, {"-pwd secret", 0, 6}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string out = dir.path().string() + "/";
    const Outcome outcome =
        RunThumbnails("-i " + Quote(Locked()) + " -o " + Quote(out) + " -t 24 " + c.password);
    EXPECT_EQ(outcome.code, c.code) << c.password << ": " << outcome.err;
    EXPECT_EQ(Files(out).size(), c.files) << c.password;
    if (c.code == 2) {
      EXPECT_NE(outcome.err.find("Unable to open pdf"), std::string::npos) << outcome.err;
    }
  }
}

TEST_F(ThumbnailProgram, OutputPrefixAndItsFolder) {
  TempDir dir;
  // One missing folder level is made; the prefix's last part starts the names.
  EXPECT_EQ(RunThumbnails("-i " + Quote(Fixture()) + " -o " + Quote(dir.path().string() + "/new/") +
                          " -t 24 -max 1")
                .code,
            0);
  EXPECT_EQ(Files(dir.path().string() + "/new"), (std::vector<std::string>{"1.png"}));
  EXPECT_EQ(RunThumbnails("-i " + Quote(Fixture()) + " -o " +
                          Quote(dir.path().string() + "/report") + " -t 24 -max 1")
                .code,
            0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path().string() + "/report"));
  EXPECT_TRUE(std::filesystem::exists(dir.path().string() + "/report1.png"));

  // Two missing levels: nothing can be written, and the run says so.
  const Outcome deep = RunThumbnails("-i " + Quote(Fixture()) + " -o " +
                                     Quote(dir.path().string() + "/a/b/") + " -t 24");
  EXPECT_EQ(deep.code, 1);
  EXPECT_NE(deep.err.find("cannot write"), std::string::npos) << deep.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path().string() + "/a/b"));
}

// A document named like one of its thumbnails is refused before any page is
// written, under any spelling of its path; a FIFO where a page goes stays.
TEST_F(ThumbnailProgram, TheDocumentIsNeverOverwritten) {
  TempDir dir;
  std::filesystem::create_directory(dir.path().string() + "/d");
  const std::string document = dir.path().string() + "/d/2.png";
  std::filesystem::copy_file(Fixture(), document);
  const std::string original = ReadFile(document);
  for (const std::string& prefix :
       {dir.path().string() + "/d/", dir.path().string() + "/d/../d/"}) {
    const Outcome run = RunThumbnails("-i " + Quote(document) + " -o " + Quote(prefix) + " -t 20");
    EXPECT_EQ(run.code, 1) << prefix;
    EXPECT_NE(run.err.find("it is the input"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(document), original);
    EXPECT_EQ(Files(dir.path().string() + "/d"), (std::vector<std::string>{"2.png"}));
  }
  ASSERT_EQ(::mkfifo((dir.path().string() + "/1.png").c_str(), 0600), 0);
  const Outcome fifo = RunThumbnails("-i " + Quote(Fixture()) + " -o " +
                                     Quote(dir.path().string() + "/") + " -t 20");
  EXPECT_EQ(fifo.code, 1);
  EXPECT_NE(fifo.err.find("not a regular file"), std::string::npos) << fifo.err;
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path().string() + "/1.png"));
}

// One page under a root whose /Count says `count`, or no page at all.
std::string PageTreeDocument(const std::string& count, bool with_page) {
  PdfBuilder pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const int contents = pdf.AddStream("", "0 0 1 rg 10 10 50 50 re f\n");
  const int page =
      pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) +
              " 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(contents) + " 0 R >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  pdf.Set(pages, "<< /Type /Pages /Count " + count + " /Kids [" +
                     (with_page ? std::to_string(page) + " 0 R" : std::string()) + "] >>");
  return pdf.Build(catalog);
}

// `levels` form XObjects, each drawing the next ten times: hours of work
// in a few kilobytes.
std::string NestedFormsDocument(int levels) {
  PdfBuilder pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  int next = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]",
                           "0 0 1 rg 0 0 10 10 re f\n");
  std::string tenfold;
  for (int i = 0; i < 10; ++i) tenfold += "/X Do\n";
  auto calling = [&](int form) { return "/XObject << /X " + std::to_string(form) + " 0 R >>"; };
  for (int level = 1; level < levels; ++level) {
    next = pdf.AddStream(
        "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << " + calling(next) + " >>",
        tenfold);
  }
  const int contents = pdf.AddStream("", tenfold);
  const int page = pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                           " 0 R /MediaBox [0 0 200 200] /Resources << " + calling(next) +
                           " >> /Contents " + std::to_string(contents) + " 0 R >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  pdf.Set(pages, "<< /Type /Pages /Count 1 /Kids [" + std::to_string(page) + " 0 R] >>");
  return pdf.Build(catalog);
}

// The page count comes from the pages the tree reaches, not from the
// number it declares; a document with none, or cut short, fails saying so;
// a page that asks for hours of work ends at the page time limit, in
// thumbnail mode too, with the other pages still made.
TEST_F(ThumbnailProgram, HostileDocumentsEndWithAMessage) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string document;
    std::string options;
    int code;
    std::vector<std::string> files;
    const char* message;
  } cases[] = {
      {"negative count", PageTreeDocument("-5", true), "", 0, {"1.png"}, ""},
      {"huge count", PageTreeDocument("2147483647", true), "", 0, {"1.png"}, ""},
      {"no page", PageTreeDocument("3", false), "", 1, {}, "no pages that can be read"},
      {"cut short", ReadFile(Fixture()).substr(0, 459), "", 1, {}, "no pages that can be read"},
      {"forms drawing forms", NestedFormsDocument(9), "-d 1", 1, {}, "time limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string document = dir.path().string() + "/hostile.pdf";
    std::ofstream(document, std::ios::binary) << c.document;
    const std::string out = dir.path().string() + "/out-" + std::to_string(&c - cases) + "/";
    const Outcome run =
        RunThumbnails("-i " + Quote(document) + " -o " + Quote(out) + " -t 20 " + c.options);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(Files(out), c.files);
  }
}

TEST_F(ThumbnailProgram, DocumentsThatCannotBeReadFail) {
  TempDir dir;
  std::ofstream(dir.path().string() + "/junk.pdf") << "this is not a PDF document\n";
  const std::string truncated = dir.path().string() + "/truncated.pdf";
  {
    const std::string whole = ReadFile(Fixture());
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, 40);
  }
  for (const std::string& input :
       {dir.path().string() + "/junk.pdf", dir.path().string() + "/missing.pdf", truncated}) {
    const std::string out = dir.path().string() + "/out/";
    const Outcome outcome = RunThumbnails("-i " + Quote(input) + " -o " + Quote(out) + " -t 72");
    EXPECT_EQ(outcome.code, 1) << input << ": " << outcome.err;
    EXPECT_NE(outcome.err.find("Unable to open pdf"), std::string::npos) << outcome.err;
    EXPECT_EQ(Files(out), std::vector<std::string>{}) << input;
  }
}

}  // namespace
}  // namespace quorvel
