// The layer over the PDF library on real files: fixtures written at test
// time and a documentation PDF from a Debian package, checked against
// mutool and qpdf.

#include "pdf_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/engines/fontivar.h"
#include "pdf_fixture.h"

namespace quorvel::pdf {
namespace {

using testing::RunTool;
using testing::Stream;
using testing::WritePdf;

// Installed by the shared-mime-info package; the tests that read it depend on that package being
// present.
const char* const kDebianPdf = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";

// The libraries as quorvelapp starts them, with the PDF library on this
// thread.
class PdfLayerTest : public ::testing::Test {
 protected:
  // The base library comes first because its lookup procedure is handed to both others. Success is
  // a nonzero result from FontivarStart but 0 from InitPdfEngine.
  void SetUp() override {
    m_lookup = KLU_T_MT::KLUStartClient(nullptr, nullptr, nullptr);
    ASSERT_NE(m_lookup, nullptr);
    ASSERT_NE(FontivarStart(m_lookup, 0x12, 0, nullptr), 0);
    ASSERT_EQ(InitPdfEngine(std::nullopt, m_lookup), 0);
    m_context.Reset(new PdfEngineContext);
  }
  void TearDown() override {
    // Released by hand because the holder is a member: left to its destructor, it would go only
    // after TearDown, when the libraries below it have already stopped.
    m_context.Reset(nullptr);
    FontivarStop();
    KLU_T_MT::KLUStopClient();
  }

  // Also used by the worker threads of the last test to start their own engine instances.
  KLULookupProc m_lookup = nullptr;
  PdfEngineContextHolder m_context;
  // Must stay declared before m_dir, which is initialised from it; members are built in order of
  // declaration.
  meetrix::testing::TempDir m_scratch;
  const std::filesystem::path m_dir = m_scratch.path();
};

// A text well past any fixed buffer, different at every place, so that a
// text cut anywhere is told from the whole one.
std::string LongText() {
  std::string text;
  // Gives "0,1,2,..." with digits and commas only, so the text can stand in a PDF literal string
  // without escapes.
  for (int i = 0; text.size() < 70000; ++i) text += std::to_string(i) + ",";
  return text;
}

// Six pages: inherited media box and rotation, crop boxes with non-zero and
// reversed origins, rotations beyond 360, and page labels in a number tree
// with kids.
std::filesystem::path WriteGeometryPdf(const std::filesystem::path& dir) {
  const auto path = dir / "geometry.pdf";
  // Object 12 is one content stream shared by all six pages.
  const std::string contents = " /Contents 12 0 R";
  // Objects 4 to 9 are the pages. Object 4 inherits both media box and rotation, object 6 has a
  // crop box reaching beyond its media box, object 7 a reversed crop box, and object 8 turns by
  // 450. /MxU16 carries a zero unit followed by a further letter, so reading past the zero would
  // show. The label ranges begin at page indexes 0, 2, 3, 4 and 5; index 1 has no entry and
  // continues the first range.
  WritePdf(
      path,
      {
          "<< /Type /Catalog /Pages 2 0 R /PageLabels 3 0 R /MxU16 "
          "<FEFF00DC006E00690063006F00640065"
          "20AC0000004A> /MxDoc <8041A0> /MxName /Hello#20World /AcroForm << /Fields [] >> >>",
          "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] /Count 6 /MediaBox [0 0 612 "
          "792]"
          " /Rotate 90 >>",
          "<< /Kids [10 0 R 11 0 R] >>",
          "<< /Type /Page /Parent 2 0 R" + contents + " >>",
          "<< /Type /Page /Parent 2 0 R /CropBox [36 72 576.5 720.25] /Rotate 0" + contents + " >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [100 200 400 600] /CropBox [50 150 350 650]"
          " /Rotate -90" +
              contents + " >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /CropBox [200 300 0 0] /Rotate "
          "180" +
              contents + " >>",
          "<< /Type /Page /Parent 2 0 R /Rotate 450" + contents + " >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [-10 -20 90 80]" + contents + " >>",
          "<< /Limits [0 2] /Nums [0 << /S /r >> 2 << /S /D /St 7 /P (A-) >>] >>",
          "<< /Limits [3 5] /Nums [3 << /S /A /St 27 >> 4 << /P <FEFF00DC006E0069> /S /a >>"
          " 5 << /S /R /St 1999 >>] >>",
          Stream("", "0 0 1 rg 10 10 100 100 re f"),
      });
  return path;
}

// Holds the values as the tool gives them: the corners may be reversed and the rotation may be
// negative or above 270. The comparison puts both in order.
struct MutoolPage {
  double box[4];  // left, bottom, right, top as printed
  int rotate;
};

// What "mutool pages" reports: the crop box when given, else the media box.
std::vector<MutoolPage> MutoolPages(const std::string& file) {
  const std::string text = RunTool("mutool pages '" + file + "' 2>/dev/null");
  std::vector<MutoolPage> pages;
  // The pattern [\s\S] also matches line breaks, which a dot would not, and the lazy repeat stops
  // at the first closing tag so that pages are not merged.
  const std::regex page_re("<page pagenum=\"\\d+\">([\\s\\S]*?)</page>");
  const std::regex box_re(
      "<(MediaBox|CropBox) l=\"([-\\d.]+)\" b=\"([-\\d.]+)\" r=\"([-\\d.]+)\" t=\"([-\\d.]+)\"");
  for (std::sregex_iterator it(text.begin(), text.end(), page_re), end; it != end; ++it) {
    const std::string body = (*it)[1];
    // The starting values stand for a page that reports no box and no rotation.
    MutoolPage page{{0, 0, 612, 792}, 0};
    bool have_crop = false;
    for (std::sregex_iterator b(body.begin(), body.end(), box_re); b != end; ++b) {
      // A media box is overwritten by a crop box that follows it, but once a crop box is taken no
      // later box may replace it.
      if (have_crop) break;
      have_crop = (*b)[1] == "CropBox";
      // Group 1 is the box name, so the four numbers are groups 2 to 5.
      for (int i = 0; i < 4; ++i) page.box[i] = std::stod((*b)[i + 2]);
    }
    pages.push_back(page);
  }
  // "mutool pages" shows only a page's own /Rotate; mutool's script runner
  // reads the inherited one.
  const meetrix::testing::TempDir scratch;
  const auto script = scratch / "rotate.js";
  // Climbs from the page through its Parent nodes and prints the first Rotate found, or 0 if there
  // is none: one line for each page, in page order.
  std::ofstream(script) << "var pdf = new PDFDocument(scriptArgs[0]);\n"
                           "for (var i = 0; i < pdf.countPages(); ++i) {\n"
                           "  var node = pdf.findPage(i), r = 0;\n"
                           "  while (node) {\n"
                           "    var v = node.get('Rotate');\n"
                           "    if (v !== undefined) { r = v.valueOf(); break; }\n"
                           "    node = node.get('Parent');\n"
                           "  }\n"
                           "  print(r);\n"
                           "}\n";
  const std::string rotation_text =
      RunTool("mutool run '" + script.string() + "' '" + file + "' 2>&1");
  std::istringstream rotations(rotation_text);
  // Pairs the printed lines with the pages by position; a page without a number stays at 0.
  for (MutoolPage& page : pages) rotations >> page.rotate;
  return pages;
}

// Turns a 16.16 fixed-point value into a double: 37781504 / 65536 = 576.5.
double Fixed(int32_t value) {
  return value / 65536.0;
}

// Compares page count, crop boxes and rotations. The counts are asserted first because the loop
// indexes the tool's list with the library's page numbers; a failed assertion leaves only this
// helper, not the calling test.
void ExpectGeometryMatchesMutool(const std::string& file) {
  bool needs_password = false;
  PdfDocument doc(file, nullptr, needs_password);
  const auto pages = MutoolPages(file);
  const int qpdf_count = std::stoi(RunTool("qpdf --show-npages '" + file + "'"));
  ASSERT_EQ(doc.PageCount(), qpdf_count);
  ASSERT_EQ(static_cast<size_t>(doc.PageCount()), pages.size());
  for (int32_t i = 0; i < doc.PageCount(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const MutoolPage& want = pages[i];
    const VMRKFixedRect box = doc.CropBox(i);
    // Puts reversed corners in order: [200 300 0 0] is expected as left 0, bottom 0, right 200,
    // top 300. The tolerance allows for the rounding of printed and fixed-point numbers.
    EXPECT_NEAR(Fixed(box.left), std::min(want.box[0], want.box[2]), 1e-3);
    EXPECT_NEAR(Fixed(box.bottom), std::min(want.box[1], want.box[3]), 1e-3);
    EXPECT_NEAR(Fixed(box.right), std::max(want.box[0], want.box[2]), 1e-3);
    EXPECT_NEAR(Fixed(box.top), std::max(want.box[1], want.box[3]), 1e-3);
    // Brings the angle into 0 to 359. For -90 the remainder is -90, plus 360 gives 270; for 450 it
    // is 90. Adding 360 is needed because % keeps the sign in C++.
    EXPECT_EQ(doc.Rotation(i), ((want.rotate % 360) + 360) % 360);
  }
}

TEST_F(PdfLayerTest, GeometryMatchesMutoolOnFixtureAndDebianDocument) {
  ExpectGeometryMatchesMutool(WriteGeometryPdf(m_dir).string());
  ASSERT_TRUE(std::filesystem::exists(kDebianPdf)) << "install shared-mime-info";
  ExpectGeometryMatchesMutool(kDebianPdf);
}

TEST_F(PdfLayerTest, PageLabelsWalkTheNumberTree) {
  bool needs_password = false;
  PdfDocument doc(WriteGeometryPdf(m_dir).string(), nullptr, needs_password);
  // Index 1 continues the roman range of index 0. Index 2 is prefix "A-" with start 7, index 3 is
  // letter number 27, which follows Z as AA, index 4 is the UTF-16 prefix plus "a" from the
  // default start of 1, and index 5 is 1999 in capital roman numerals.
  const char* const want[] = {"i", "ii", "A-7", "AA", "\xC3\x9Cnia", "MCMXCIX"};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(doc.PageLabel(i).value_or("<none>"), want[i]) << i;
}

// The Debian document labels its pages with prefixes only: qpdf lists them
// per page as "/P": "u:<text>".
TEST_F(PdfLayerTest, PageLabelsMatchQpdfOnDebianDocument) {
  bool needs_password = false;
  PdfDocument doc(kDebianPdf, nullptr, needs_password);
  const std::string json = RunTool(std::string("qpdf --json --json-key=pagelabels ") + kDebianPdf);
  // Matches only labels whose first key is /P; an entry with a numbering style ahead of it would
  // be skipped.
  const std::regex entry_re("\"index\": (\\d+),\\s*\"label\": \\{\\s*\"/P\": \"u:([^\"]*)\"");
  int checked = 0;
  for (std::sregex_iterator it(json.begin(), json.end(), entry_re), end; it != end; ++it) {
    // The index from the tool counts from zero, as PageLabel does, so it is passed on unchanged.
    EXPECT_EQ(doc.PageLabel(std::stoi((*it)[1])).value_or("<none>"), (*it)[2].str());
    ++checked;
  }
  // Without this count the test would pass even if the pattern matched nothing.
  EXPECT_EQ(checked, doc.PageCount());
}

TEST_F(PdfLayerTest, DocumentWithoutLabelsHasNone) {
  // The smallest useful document: one page, with neither /PageLabels nor /AcroForm in the catalog.
  const auto path = m_dir / "plain.pdf";
  WritePdf(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"});
  bool needs_password = false;
  PdfDocument doc(path.string(), nullptr, needs_password);
  // The result is no value at all, not a page number made up in its place.
  EXPECT_FALSE(doc.PageLabel(0).has_value());
  EXPECT_FALSE(HasForms(doc.Handle()));
  EXPECT_FALSE(needs_password);
  EXPECT_FALSE(NeedsPasswordFlag());
}

TEST_F(PdfLayerTest, CosObjectTextConvertsToUtf8) {
  bool needs_password = false;
  PdfDocument doc(WriteGeometryPdf(m_dir).string(), nullptr, needs_password);
  EXPECT_TRUE(HasForms(doc.Handle()));
  // Slot finds a library procedure by table and index and gives it the named type, so type and
  // index have to be changed together.
  const auto atom = Slot<VMRKAtomFromStringProc>(kVMRKCore, 5);
  // Two steps: from the document handle to its Cos document, and from that to the root dictionary,
  // which is the catalog.
  const auto root_of = [](PdfDocument& document) {
    return Slot<VMRKCosDocRootProc>(
        kVMRKCos, 34)(Slot<VMRKDocCosDocProc>(kVMRKPDModel, 78)(document.Handle()));
  };
  const VMRKCosObj root = root_of(doc);
  const auto get = Slot<VMRKCosDictGetProc>(kVMRKCos, 21);
  // UTF-16 up to its zero unit; PDFDocEncoding's bullet and euro.
  EXPECT_EQ(CosObjectText(get(root, atom("MxU16"))), "\xC3\x9Cnicode\xE2\x82\xAC");
  EXPECT_EQ(CosObjectText(get(root, atom("MxDoc"))),
            "\xE2\x80\xA2"
            "A\xE2\x82\xAC");
  // In a PDF name, #20 is the escape for a space.
  EXPECT_EQ(CosObjectText(get(root, atom("MxName"))), "Hello World");
  // A string past any fixed buffer is read whole.
  const auto long_path = m_dir / "long.pdf";
  WritePdf(long_path, {"<< /Type /Catalog /Pages 2 0 R /MxLong (" + LongText() + ") >>",
                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"});
  // Opened while the first document is still open, so each lookup has to start from the root of
  // its own document.
  PdfDocument long_doc(long_path.string(), nullptr, needs_password);
  EXPECT_EQ(CosObjectText(get(root_of(long_doc), atom("MxLong"))), LongText());
  // /Pages refers to a dictionary, which has no text, and the answer is an empty string rather
  // than an error.
  EXPECT_EQ(CosObjectText(get(root, atom("Pages"))), "");
}

class EncryptedPdfTest : public PdfLayerTest {
 protected:
  // Encrypts the geometry file with a 256-bit key; "secret" is the user password and
  // "owner-secret" the owner password.
  std::string Encrypted() {
    const auto plain = WriteGeometryPdf(m_dir);
    const auto encrypted = m_dir / "encrypted.pdf";
    int status = 0;
    RunTool("qpdf --encrypt secret owner-secret 256 -- '" + plain.string() + "' '" +
                encrypted.string() + "'",
            &status);
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // a string.
    EXPECT_EQ(status, 0);
    return encrypted.string();
  }
};

TEST_F(EncryptedPdfTest, WithoutPasswordSetsTheFlag) {
  const std::string path = Encrypted();
  bool needs_password = false;
  // The inner handler checks the text and throws again, so that EXPECT_THROW can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          PdfDocument doc(path, nullptr, needs_password);
        } catch (const WEHException& e) {
          EXPECT_STREQ(e.what(), "Unable to open pdf");
          throw;
        }
      },
      WEHException);
  // The flag is the caller's own variable, so it keeps its value although the constructor threw
  // and no document exists.
  EXPECT_TRUE(needs_password);
}

TEST_F(EncryptedPdfTest, WrongPasswordIsRefused) {
  const std::string path = Encrypted();
  // At this level a refusal is a null handle, not an exception; the reason is read from
  // NeedsPasswordFlag.
  EXPECT_EQ(OpenPdfDocument(path, "wrong"), nullptr);
  EXPECT_TRUE(NeedsPasswordFlag());
}

TEST_F(EncryptedPdfTest, RightPasswordOpens) {
  const std::string path = Encrypted();
  bool needs_password = false;
  PdfDocument doc(path, "secret", needs_password);
  EXPECT_TRUE(needs_password);  // the document asked, and was answered
  EXPECT_EQ(doc.PageCount(), 6);
  // Strings in an encrypted PDF are encrypted too, so the prefix "A-" only reads correctly if
  // decryption works.
  EXPECT_EQ(doc.PageLabel(2).value_or(""), "A-7");
}

// Files that are not PDF, or damaged ones, give no document and no crash.
TEST_F(PdfLayerTest, BadFilesGiveNoDocument) {
  const auto geometry = WriteGeometryPdf(m_dir);
  std::string whole;
  whole.resize(std::filesystem::file_size(geometry));
  std::ifstream(geometry, std::ios::binary)
      .read(whole.data(), static_cast<std::streamsize>(whole.size()));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"text", "hello, this is not a PDF\n"},
      {"header-only", "%PDF-1.7\n"},
      {"truncated-header", whole.substr(0, 40)},
  };
  for (const Case& c : cases) {
    const auto path = m_dir / c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    // Damage shows as a null handle; an exception escaping from here would fail the test.
    EXPECT_EQ(OpenPdfDocument(path.string(), nullptr), nullptr) << c.name;
  }
  EXPECT_EQ(OpenPdfDocument((m_dir / "missing.pdf").string(), nullptr), nullptr);
  // Checked after all the failed opens, so that damage or a missing file is not mistaken for a
  // password request.
  EXPECT_FALSE(NeedsPasswordFlag());
}

// A file cut in its middle is repaired: it opens, and its pages either read
// or fail as library errors.
TEST_F(PdfLayerTest, TruncatedFileIsRepairedOrFailsPerPage) {
  const auto geometry = WriteGeometryPdf(m_dir);
  const auto size = std::filesystem::file_size(geometry);
  // The content stream and the cross-reference table stand at the end of the file and are lost
  // first, while the catalog and page tree stand at the front.
  std::filesystem::resize_file(geometry, size * 2 / 3);
  // A bare handle that nothing owns; it stays open until it is closed at the end of the test.
  VMRKDocument handle = OpenPdfDocument(geometry.string(), nullptr);
  ASSERT_NE(handle, nullptr) << "a file cut at two thirds is repaired on open";
  bool needs_password = false;
  PdfDocument doc(geometry.string(), nullptr, needs_password);
  int32_t count = 0;
  try {
    // If this throws, count stays 0, the loop is skipped and the check on count below fails.
    count = doc.PageCount();
  } catch (const PdfLibraryError&) {
  }
  // Every page either reads a real box or fails as a library error; nothing
  // else escapes and no page reads as an empty box.
  int32_t read = 0;
  for (int32_t i = 0; i < count; ++i) {
    try {
      const VMRKFixedRect box = doc.CropBox(i);
      EXPECT_NE(box.right, box.left) << "page " << i;
      EXPECT_NE(box.top, box.bottom) << "page " << i;
      // The label itself does not matter, only that reading it may throw nothing but
      // PdfLibraryError. A page counts as read when box and label both return.
      doc.PageLabel(i);
      ++read;
    } catch (const PdfLibraryError&) {
    }
  }
  EXPECT_GT(count, 0);
  EXPECT_GT(read, 0) << "the pages before the cut still read";
  Slot<VMRKCloseDocProc>(kVMRKPDModel, 71)(handle);
}

TEST_F(PdfLayerTest, PageOutOfRangeIsALibraryError) {
  bool needs_password = false;
  PdfDocument doc(WriteGeometryPdf(m_dir).string(), nullptr, needs_password);
  // The file has six pages, so the valid indexes are 0 to 5 and 6 is the first one past the end.
  EXPECT_THROW(doc.CropBox(6), PdfLibraryError);
  EXPECT_THROW(doc.Rotation(-1), PdfLibraryError);
}

TEST_F(PdfLayerTest, RenditionFormOpensNothing) {
  try {
    // The file does not have to exist, since this constructor throws before any file matters;
    // reaching FAIL means that it returned.
    PdfDocument doc("whatever.pdf", PdfDocument::Rendition{});
    FAIL();
  } catch (const WEHException& e) {
    EXPECT_STREQ(e.what(), "Unable to create pdf rendition");
  }
}

TEST(ResourceDirList, FiveFoldersBelowTheBase) {
  const auto list = BuildResourceDirList(std::string("/opt/res"));
  // "Cmaps" and "CMaps" are spelled differently on purpose of the comparison, which is exact; the
  // two differ on a case-sensitive file system.
  const std::array<std::string, 5> want = {
      "/opt/res", "/opt/res/Orvex", "/opt/res/Orvex/TypeSupport/Cmaps",
      "/opt/res/Orvex/VMRK/8.0/CMaps", "/opt/res/Orvex/VMRK/8.0/Fonts"};
  EXPECT_EQ(list, want);
  // Without a base folder the current directory takes the first place.
  EXPECT_EQ(BuildResourceDirList(std::nullopt)[0], std::filesystem::current_path().string());
}

// A page whose content never ends in reasonable time: a form drawn a
// hundred thousand times, each drawing a thousand rectangles.
std::filesystem::path WriteSlowPdf(const std::filesystem::path& dir) {
  std::string form;
  // The remainder keeps x between 0 and 89, so each three-unit square lies inside the 100 by 100
  // box.
  for (int i = 0; i < 1000; ++i) form += std::to_string(i % 90) + " 5 3 3 re f\n";
  std::string page;
  // 100000 draws of a form with 1000 rectangles make 100 million rectangles from a small file.
  for (int i = 0; i < 100000; ++i) page += "/F0 Do\n";
  const auto path = dir / "slow.pdf";
  WritePdf(path,
           {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R"
            " /Resources << /XObject << /F0 5 0 R >> >> >>",
            Stream("", page), Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", form)});
  return path;
}

TEST_F(PdfLayerTest, SlowPageIsReportedLate) {
  bool needs_password = false;
  PdfDocument doc(WriteSlowPdf(m_dir).string(), nullptr, needs_password);
  // False means that the page was not finished within its limit of one second.
  EXPECT_FALSE(DrawPageWithTimeLimit(1, doc.Handle(), 0, KLU_T_MT::TKLUContainerHolder()));
  // The thread's next pages, limited or not, are not cut short by the late one.
  PdfDocument quick(WriteGeometryPdf(m_dir).string(), nullptr, needs_password);
  EXPECT_TRUE(DrawPageWithTimeLimit(30, quick.Handle(), 0, KLU_T_MT::TKLUContainerHolder()));
  EXPECT_TRUE(DrawPageWithTimeLimit(0, quick.Handle(), 0, KLU_T_MT::TKLUContainerHolder()));
}

TEST_F(PdfLayerTest, DrawingWithoutLimitFinishes) {
  bool needs_password = false;
  PdfDocument doc(WriteGeometryPdf(m_dir).string(), nullptr, needs_password);
  for (int32_t i = 0; i < doc.PageCount(); ++i) {
    // A limit of 0 means none; both forms must report the page as finished.
    EXPECT_TRUE(DrawPageWithTimeLimit(0, doc.Handle(), i, KLU_T_MT::TKLUContainerHolder()));
    EXPECT_TRUE(DrawPageWithTimeLimit(30, doc.Handle(), i, KLU_T_MT::TKLUContainerHolder()));
  }
  // The page only fills a plain blue rectangle.
  EXPECT_FALSE(PageHasTransparency(doc.Handle(), 0));
}

// Four workers start their own instance, open their own copy and draw every
// page, as quorvelapp's workers do.
TEST_F(PdfLayerTest, FourThreadsStartAndDrawAtOnce) {
  const std::string path = WriteGeometryPdf(m_dir).string();
  std::mutex start_mutex;
  std::vector<std::thread> workers;
  std::atomic<int> pages_drawn{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      // Declared before the document, so it is destroyed after it and the thread's engine is still
      // there when the document closes.
      SharedPdfEngineContext context;
      {
        // Covers only starting the engine and creating its context; opening and drawing run in
        // parallel.
        std::lock_guard lock(start_mutex);
        // A worker that gives up here draws nothing, which the final count reveals.
        if (InitPdfEngine(std::nullopt, m_lookup) != 0) return;
        context = SharedPdfEngineContext(new PdfEngineContext);
      }
      bool needs_password = false;
      PdfDocument doc(path, nullptr, needs_password);
      for (int round = 0; round < 3; ++round) {
        for (int32_t i = 0; i < doc.PageCount(); ++i) {
          if (DrawPageWithTimeLimit(30, doc.Handle(), i, KLU_T_MT::TKLUContainerHolder())) {
            ++pages_drawn;
          }
        }
      }
    });
  }
  // The workers hold references to this function's locals, so all must end before it returns and
  // before the count is read.
  for (auto& worker : workers) worker.join();
  // Four workers, three rounds and six pages make 72 drawn pages.
  EXPECT_EQ(pages_drawn.load(), 4 * 3 * 6);
}

}  // namespace
}  // namespace quorvel::pdf
