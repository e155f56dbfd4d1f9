// pdftracker run on PDFs made at test time and on a real document, its
// output read back with qpdf and mutool.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "tracker.h"
#include "tracking_script.h"

namespace pdftracker {
namespace {

namespace fs = std::filesystem;
using quorvel::pdf::testing::MutoolShow;
using quorvel::pdf::testing::RunTool;
using quorvel::pdf::testing::Stream;
using quorvel::pdf::testing::WritePdf;

const char kDebianPdf[] = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

std::string Program() {
  const char* bin = std::getenv("MEETRIX_BIN");
  return std::string(bin ? bin : ".") + "/pdftracker";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

using meetrix::testing::ProgramResult;

// Runs pdftracker through a shell (`prefix` goes before it) and keeps its
// exit status and both outputs.
ProgramResult RunPdftracker(const std::string& args, const std::string& prefix = "") {
  return meetrix::testing::RunProgram({"/bin/sh", "-c", prefix + " " + Program() + " " + args});
}

// qpdf's verdict; empty when clean.
std::string QpdfProblems(const fs::path& pdf) {
  int status = 0;
  const std::string out = RunTool("qpdf --check " + Quote(pdf) + " 2>&1", &status);
  return status == 0 && out.find("No syntax or stream encoding errors") != std::string::npos
             ? std::string()
             : out;
}

// Every page drawn at 36 dpi, as raw pixels.
std::string Pixels(const fs::path& pdf) {
  const fs::path out = pdf.string() + "-page%d.pgm";
  RunTool("mutool draw -q -r 36 -c gray -o " + Quote(out) + " " + Quote(pdf) + " 2>/dev/null");
  std::string all;
  for (int page = 1; fs::exists(pdf.string() + "-page" + std::to_string(page) + ".pgm"); ++page) {
    const fs::path file = pdf.string() + "-page" + std::to_string(page) + ".pgm";
    all += ReadFile(file);
    fs::remove(file);
  }
  return all;
}

class PdftrackerTest : public ::testing::Test {
 protected:
  // A document of `pages` pages with a line of text each, made by mutool.
  fs::path Made(const std::string& name, int pages) {
    const fs::path content = m_dir / (name + "-pages");
    fs::create_directories(content);
    std::string list;
    for (int page = 1; page <= pages; ++page) {
      const fs::path file = content / (std::to_string(page) + ".txt");
      std::ofstream(file) << "%%MediaBox 0 0 300 200\n%%Font Helv Helvetica\n"
                          << "BT /Helv 24 Tf 40 100 Td (Page " << page << ") Tj ET\n";
      list += " " + Quote(file);
    }
    const fs::path pdf = m_dir / (name + ".pdf");
    RunTool("mutool create -o " + Quote(pdf) + list + " 2>&1");
    return pdf;
  }

  meetrix::testing::TempDir m_scratch;
  const fs::path m_dir = m_scratch.path();
};

// The objects a run leaves in every document with pages.
void ExpectTracked(const fs::path& pdf, int pages) {
  SCOPED_TRACE(pdf.string());
  EXPECT_EQ(QpdfProblems(pdf), "");
  const std::string tree = "trailer/Root/Names/JavaScript/Names/";
  EXPECT_EQ(MutoolShow(pdf, tree + "1"), "(MeetrixTracking)");
  EXPECT_EQ(MutoolShow(pdf, tree + "2/S"), "/JavaScript");
  EXPECT_NE(MutoolShow(pdf, tree + "2/JS").find("/Filter /FlateDecode"), std::string::npos);
  EXPECT_EQ(MutoolShow(pdf, tree + "2/JS", true), TrackingScript());
  for (int page = 1; page <= pages; ++page) {
    const std::string open = "pages/" + std::to_string(page) + "/AA/O/";
    EXPECT_EQ(MutoolShow(pdf, open + "S"), "/JavaScript") << page;
    EXPECT_EQ(MutoolShow(pdf, open + "JS"), "(sendPageView\\(this.pageNum\\);)") << page;
  }
}

// The eight hidden fields, in order, from position `first` (1-based) of
// the form's /Fields.
void ExpectFields(const fs::path& pdf, int first) {
  SCOPED_TRACE(pdf.string());
  const std::string page_one = MutoolShow(pdf, "pages/1");
  int at = first;
  for (const HiddenField& field : kHiddenFields) {
    const std::string widget = "trailer/Root/AcroForm/Fields/" + std::to_string(at++) + "/";
    EXPECT_EQ(MutoolShow(pdf, widget + "T"), std::string("(") + field.name + ")");
    EXPECT_EQ(MutoolShow(pdf, widget + "Subtype"), "/Widget");
    EXPECT_EQ(MutoolShow(pdf, widget + "FT"), "/Tx");
    EXPECT_EQ(MutoolShow(pdf, widget + "F"), "2");
    EXPECT_EQ(MutoolShow(pdf, widget + "Ff"), field.multi_line ? "4096" : "null") << field.name;
    EXPECT_EQ(MutoolShow(pdf, widget + "Rect"), "[ 0 0 0 0 ]");
    EXPECT_EQ(MutoolShow(pdf, widget + "P"), page_one);
  }
  EXPECT_EQ(MutoolShow(pdf, "trailer/Root/AcroForm/Fields/" + std::to_string(at)), "null");
}

TEST_F(PdftrackerTest, PlainDocumentGetsScriptFieldsAndPageActions) {
  const fs::path pdf = Made("plain", 3);
  const fs::path original = m_dir / "original.pdf";
  fs::copy_file(pdf, original);
  const ProgramResult run = RunPdftracker(Quote(pdf));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "Successfully opened " + pdf.string() + "\nPages: 3\n");
  EXPECT_EQ(run.err, "");
  ExpectTracked(pdf, 3);
  ExpectFields(pdf, 1);
  // The widgets sit after the page's annotations and draw nothing.
  EXPECT_EQ(MutoolShow(pdf, "pages/1/Annots/8/T"), "(isfdf)");
  EXPECT_EQ(MutoolShow(pdf, "pages/2/Annots"), "null");
  EXPECT_EQ(Pixels(pdf), Pixels(original));
}

TEST_F(PdftrackerTest, SecondRunChangesNothingButTheScripts) {
  const fs::path pdf = Made("twice", 2);
  ASSERT_EQ(RunPdftracker(Quote(pdf)).status, 2);
  const std::string first = RunTool("qpdf --json " + Quote(pdf));
  const ProgramResult again = RunPdftracker(Quote(pdf));
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(RunTool("qpdf --json " + Quote(pdf)), first);
  ExpectTracked(pdf, 2);
  ExpectFields(pdf, 1);
  EXPECT_EQ(MutoolShow(pdf, "pages/1/AA/O/Next"), "null");
}

// A form that is already there: its fields stay first, or it gets /Fields.
TEST_F(PdftrackerTest, ExistingFormKeepsItsFields) {
  struct Case {
    const char* name;
    const char* form;
    int first;  // where our fields start
  };
  const Case cases[] = {
      {"with-fields", "<< /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) >>", 2},
      {"without-fields", "<< /DA (/Helv 0 Tf 0 g) >>", 1},
      {"not-a-dictionary", "(junk)", 1},
  };
  for (const Case& c : cases) {
    const fs::path pdf = m_dir / (std::string(c.name) + ".pdf");
    WritePdf(pdf, {std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm ") + c.form + " >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                   "/Annots [5 0 R] >>",
                   Stream("", "0 0 1 rg 10 10 50 50 re f"),
                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 150 100 170] "
                   "/P 3 0 R >>"});
    const fs::path original = m_dir / (std::string(c.name) + "-original.pdf");
    fs::copy_file(pdf, original);
    EXPECT_EQ(RunPdftracker(Quote(pdf)).status, 1) << c.name;
    ExpectTracked(pdf, 1);
    ExpectFields(pdf, c.first);
    EXPECT_EQ(MutoolShow(pdf, "pages/1/Annots/1/T"), "(name)") << c.name;
    if (c.first == 2) {
      EXPECT_EQ(MutoolShow(pdf, "trailer/Root/AcroForm/Fields/1/T"), "(name)");
      EXPECT_EQ(MutoolShow(pdf, "trailer/Root/AcroForm/DA"), "(/Helv 0 Tf 0 g)");
    }
    EXPECT_EQ(Pixels(pdf), Pixels(original)) << c.name;
  }
}

TEST_F(PdftrackerTest, ExistingOpenActions) {
  const fs::path pdf = m_dir / "actions.pdf";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /AA ";
  WritePdf(pdf, {
                    "<< /Type /Catalog /Pages 2 0 R >>",
                    "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>",
                    // A link action: kept as /Next of the new script.
                    page + "<< /O << /S /URI /URI (http://example.com/) >> >> >>",
                    // A script of someone else's: its text is replaced.
                    page + "<< /O << /S /JavaScript /JS (app.alert\\(1\\);) >> /C 8 0 R >> >>",
                    // A script further down the chain, in an array of next actions.
                    page + "<< /O << /S /URI /URI (u) /Next [<< /S /Named /N /NextPage >> 9 0 R] "
                           ">> >> >>",
                    // A cycle of actions with no script.
                    page + "<< /O 10 0 R >> >>",
                    // /AA that is no dictionary.
                    page + "42 >>",
                    "<< /S /JavaScript /JS (closing\\(\\);) >>",
                    "<< /S /JavaScript /JS (old\\(\\);) >>",
                    "<< /S /URI /URI (a) /Next 11 0 R >>",
                    "<< /S /URI /URI (b) /Next 10 0 R >>",
                });
  EXPECT_EQ(RunPdftracker(Quote(pdf)).status, 5);
  ExpectTracked(pdf, 1);
  EXPECT_EQ(QpdfProblems(pdf), "");
  EXPECT_EQ(MutoolShow(pdf, "pages/1/AA/O/Next/URI"), "(http://example.com/)");
  EXPECT_EQ(MutoolShow(pdf, "pages/2/AA/O/JS"), "(sendPageView\\(this.pageNum\\);)");
  EXPECT_EQ(MutoolShow(pdf, "pages/2/AA/O/Next"), "null");
  EXPECT_EQ(MutoolShow(pdf, "pages/2/AA/C/JS"), "(closing\\(\\);)");
  EXPECT_EQ(MutoolShow(pdf, "pages/3/AA/O/S"), "/URI");
  EXPECT_EQ(MutoolShow(pdf, "pages/3/AA/O/Next/2/JS"), "(sendPageView\\(this.pageNum\\);)");
  EXPECT_EQ(MutoolShow(pdf, "pages/4/AA/O/JS"), "(sendPageView\\(this.pageNum\\);)");
  EXPECT_EQ(MutoolShow(pdf, "pages/4/AA/O/Next/URI"), "(a)");
  EXPECT_EQ(MutoolShow(pdf, "pages/5/AA/O/JS"), "(sendPageView\\(this.pageNum\\);)");
  // A second run finds the scripts it made; the chains do not grow.
  EXPECT_EQ(RunPdftracker(Quote(pdf)).status, 5);
  EXPECT_EQ(MutoolShow(pdf, "pages/1/AA/O/Next/URI"), "(http://example.com/)");
  EXPECT_EQ(MutoolShow(pdf, "pages/1/AA/O/Next/Next"), "null");
  EXPECT_EQ(MutoolShow(pdf, "pages/4/AA/O/Next/Next/Next/URI"), "(a)");
}

TEST_F(PdftrackerTest, EncryptedDocumentThatAllowsChangesStaysEncrypted) {
  const fs::path plain = Made("clear", 2);
  const fs::path pdf = m_dir / "encrypted.pdf";
  RunTool("qpdf --encrypt '' owner 256 -- " + Quote(plain) + " " + Quote(pdf));
  EXPECT_EQ(RunPdftracker(Quote(pdf)).status, 2);
  EXPECT_NE(RunTool("qpdf --show-encryption " + Quote(pdf)).find("R = 6"), std::string::npos);
  ExpectTracked(pdf, 2);
  ExpectFields(pdf, 1);
  EXPECT_EQ(Pixels(pdf), Pixels(plain));
}

TEST_F(PdftrackerTest, ZeroPageDocumentIsSavedWithItsScript) {
  const fs::path pdf = m_dir / "empty.pdf";
  RunTool("qpdf --empty " + Quote(pdf));
  const ProgramResult run = RunPdftracker(Quote(pdf));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Successfully opened " + pdf.string() + "\nPages: 0\n");
  EXPECT_EQ(QpdfProblems(pdf), "");
  EXPECT_EQ(MutoolShow(pdf, "trailer/Root/Names/JavaScript/Names/1"), "(MeetrixTracking)");
  // With no first page there is nowhere to put the fields.
  EXPECT_EQ(MutoolShow(pdf, "trailer/Root/AcroForm"), "null");
}

TEST_F(PdftrackerTest, FailuresExitWithTheirCodes) {
  const fs::path pdf = Made("doc", 1);
  const fs::path locked = m_dir / "locked.pdf";
  RunTool("qpdf --encrypt '' owner 256 --modify=none -- " + Quote(pdf) + " " + Quote(locked));
  const fs::path garbage = m_dir / "garbage.pdf";
  std::ofstream(garbage) << "not a PDF at all";
  const fs::path tree_loop = m_dir / "tree-loop.pdf";
  WritePdf(tree_loop,
           {"<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript 4 0 R >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", "<< /Kids [4 0 R] >>"});
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"no argument", "", 255, ""},
      {"missing file", Quote(m_dir / "missing.pdf"), 254,
       "Unable to open " + (m_dir / "missing.pdf").string() + "\n"},
      {"not a PDF", Quote(garbage), 254, "Unable to open " + garbage.string() + "\n"},
      {"a folder", Quote(m_dir), 254, "Unable to open " + m_dir.string() + "\n"},
      {"changes forbidden", Quote(locked), 253, ""},
      {"script tree cannot take it", Quote(tree_loop), 252, ""},
  };
  for (const Case& c : cases) {
    const std::string before = c.args.empty() ? "" : ReadFile(c.args.substr(1, c.args.size() - 2));
    const ProgramResult run = RunPdftracker(c.args);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    if (!c.args.empty() && fs::is_regular_file(c.args.substr(1, c.args.size() - 2))) {
      EXPECT_EQ(ReadFile(c.args.substr(1, c.args.size() - 2)), before) << c.name;
    }
  }
  // No temporary file is left beside the documents.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 5);
}

TEST_F(PdftrackerTest, FailedSaveLeavesTheDocumentAsItWas) {
  const fs::path pdf = Made("big", 40);
  const std::string before = ReadFile(pdf);
  // Writes past 4 KiB fail with EFBIG instead of ending the process.
  const ProgramResult run = RunPdftracker(Quote(pdf), "ulimit -f 4; trap '' XFSZ;");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(
      run.err.rfind("Error code: 1, Error Message: cannot save the document: cannot write: ", 0),
      0u)
      << run.err;
  EXPECT_EQ(ReadFile(pdf), before);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_dir)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"big-pages", "big.pdf"}));
}

TEST_F(PdftrackerTest, SaveKeepsLinksAndPermissions) {
  const fs::path pdf = Made("target", 1);
  fs::permissions(pdf, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path link = m_dir / "link.pdf";
  fs::create_symlink(pdf, link);
  EXPECT_EQ(RunPdftracker(Quote(link)).status, 1);
  EXPECT_TRUE(fs::is_symlink(link));
  ExpectTracked(pdf, 1);
  EXPECT_EQ(fs::status(pdf).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(PdftrackerTest, RealDocumentStillRendersTheSame) {
  ASSERT_TRUE(fs::exists(kDebianPdf)) << "install shared-mime-info";
  const fs::path pdf = m_dir / "spec.pdf";
  const fs::path original = m_dir / "spec-original.pdf";
  fs::copy_file(kDebianPdf, pdf);
  fs::copy_file(kDebianPdf, original);
  const ProgramResult run = RunPdftracker(Quote(pdf));
  EXPECT_EQ(run.status, 17);
  ExpectTracked(pdf, 17);
  ExpectFields(pdf, 1);
  // Its outline's destinations, held in the same /Names, are kept.
  EXPECT_EQ(MutoolShow(pdf, "trailer/Root/Names/Dests"),
            MutoolShow(original, "trailer/Root/Names/Dests"));
  EXPECT_EQ(Pixels(pdf), Pixels(original));
}

TEST(ExitStatus, KeepsTheLowEightBits) {
  const int cases[][2] = {{0, 0},    {17, 17},  {255, 255}, {300, 44},
                          {-1, 255}, {-2, 254}, {-3, 253},  {-4, 252}};
  for (const auto& c : cases) EXPECT_EQ(ExitStatus(c[0]), c[1]) << c[0];
}

TEST(TrackingScript, IsTheSourceWithCarriageReturns) {
  const char* source = std::getenv("MEETRIX_SOURCE");
  ASSERT_NE(source, nullptr);
  std::string text = ReadFile(fs::path(source) / "tools/content/pdftracker/script/tracking.js");
  std::replace(text.begin(), text.end(), '\n', '\r');
  EXPECT_EQ(TrackingScript(), text);
  EXPECT_GT(TrackingScript().size(), kLongestStringScript);
}

}  // namespace
}  // namespace pdftracker
