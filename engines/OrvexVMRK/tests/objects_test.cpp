// Annotations, name trees, embedded files, collections, forms and colour
// spaces through the library's tables, on files qpdf rewrites at test time,
// checked against qpdf; and damaged variants that must fail cleanly.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/engine/pdf_text.h"
#include "meetrix/engines/entries.h"
#include "meetrix/engines/vmrk.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/vrx/names.h"
#include "meetrix/vrx/procs.h"
#include "pdf_fixture.h"
#include "vmrk_tables.h"

namespace vmrk {
namespace {

using quorvel::pdf::testing::RunTool;
using quorvel::pdf::testing::Stream;
using quorvel::pdf::testing::WritePdf;
using testing::AtomName;
using testing::AtomOf;
using testing::Raised;
using testing::Slot;

// Builds a PDF hex string: the byte order mark FEFF, then four hex digits for each 16-bit unit, so
// U+20AC becomes 20AC and "<" becomes 003C. Written this way, the angle brackets in a key can't be
// taken for PDF delimiters.
std::string Utf16(const std::u16string& text) {
  std::string hex = "<FEFF";
  char unit[8];
  for (char16_t c : text) {
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
    hex += unit;
  }
  return hex + ">";
}

const std::string kReportKey = Utf16(u"<t>report.pdf");  // a tag in angle brackets
const std::string kUmlautKey = Utf16(u"\u00dcbersicht \u20ac.txt");
const std::string kAssetData(10000, 'A');  // more than one 4096-byte piece

// Two pages: the first with a URI link, a text note, a rich-media
// annotation with an asset tree and a link to a destination; a catalog with
// embedded files in a tree with kids and UTF-16 keys, and a collection.
void WriteRichPdf(const std::filesystem::path& path) {
  // The place in this list is the object number, starting at 1, and the references rely on it: the
  // ninth entry is the form that 9 0 R names. An entry put in the middle shifts those after it, so
  // their references must change too. Adjacent literals without a comma between them form one
  // object.
  WritePdf(path,
           {
               // 1
               "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 10 0 R >>"
               " /Collection 20 0 R >>",
               "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
               "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R 7 0 R 8 0 R]"
               " /Group << /S /Transparency /CS /DeviceRGB >>"
               " /Resources << /XObject << /Fm1 9 0 R >> >> /Contents 22 0 R >>",
               "<< /Type /Page /Parent 2 0 R /Group << /S /Transparency /CS /DeviceCMYK >>"
               " /Contents 22 0 R >>",
               // 5
               "<< /Type /Annot /Subtype /Link /Rect [72 700 172.5 720]"
               " /A << /S /URI /URI (http://example.com/a&b) >> >>",
               "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] >>",
               "<< /Type /Annot /Subtype /RichMedia /Rect [300 350 100 200] /AP << /N 9 0 R >>"
               " /RichMediaContent << /Assets 11 0 R /Configurations [<< /Subtype /Video >>] >> >>",
               "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>",
               Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Matrix [1 0 0 1 10 20]"
                      " /Resources << >>",
                      "0 0 1 rg 0 0 200 150 re f"),
               // 10
               "<< /Kids [12 0 R 13 0 R] >>",
               "<< /Names [(video.swf) 14 0 R] >>",
               "<< /Limits [" + kReportKey + " " + kReportKey + "] /Names [" + kReportKey +
                   " 15 0 R] >>",
               "<< /Kids [16 0 R] >>",
               "<< /Type /Filespec /F (video.swf) /EF << /F 19 0 R >> >>",
               // 15
               "<< /Type /Filespec /F (report.pdf) /EF << /F 21 0 R >> >>",
               "<< /Names [" + kUmlautKey + " 17 0 R (plain.txt) 18 0 R] >>",
               "<< /Type /Filespec /F (u.txt) /EF << /F 23 0 R >> >>",
               "<< /Type /Filespec /F (plain.txt) /EF << /F 24 0 R >> >>",
               Stream("/Type /EmbeddedFile", kAssetData),
               // 20
               "<< /Type /Collection /View /T /Split << /Direction /V /Position 30 >>"
               " /Schema << /Type /CollectionSchema"
               " /FileName << /Subtype /F /N (Name) /O 2 >>"
               " /Size << /Subtype /Size /O 1 /N " +
                   Utf16(u"Gr\u00f6\u00dfe") +
                   " /V false /E true >>"
                   " /Desc << /Subtype /Desc /N (Description) >> >> >>",
               Stream("/Type /EmbeddedFile", "%PDF-1.4 member"),
               Stream("", "0 0 1 rg 10 10 100 100 re f"),
               Stream("/Type /EmbeddedFile", "umlaut"),
               Stream("/Type /EmbeddedFile", "plain text\n"),
           });
}

// The library on this thread, started with the base and graphics libraries
// so a page group's colour space can be made.
class ObjectsTest : public ::testing::Test {
 protected:
  // Builds the input once for the whole suite. The tests read s_file without writing to it, and
  // put their own variants beside it in s_dir under other names.
  static void SetUpTestSuite() {
    s_scratch = new meetrix::testing::TempDir;
    s_dir = s_scratch->path();
    const auto raw = s_dir / "rich-raw.pdf";
    WriteRichPdf(raw);
    // qpdf writes the file the tests read: object streams, compressed data.
    s_file = (s_dir / "rich.pdf").string();
    int status = 0;
    // The quotes keep a scratch path with spaces in one piece. qpdf exits non-zero for warnings as
    // well as errors, so the check for 0 also catches a raw file that it had to repair.
    RunTool("qpdf --object-streams=generate --compress-streams=y '" + raw.string() + "' '" +
                s_file + "' 2>&1",
            &status);
    ASSERT_EQ(status, 0);
  }
  static void TearDownTestSuite() {
    delete s_scratch;
    s_scratch = nullptr;
  }

  // Starts the libraries in the order of their needs: the base library returns the lookup
  // procedure, the graphics library starts with it, and the PDF library gets it in the friends
  // record. This runs for each test, so no library state carries over from one test to the next.
  void SetUp() override {
    m_lookup = KLUStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(m_lookup, nullptr);
    ASSERT_EQ(VRXStart(m_lookup, 0x41E14, 0, 0), 1);
    VMRKInitRecord record{};
    // The size field goes in before the call, as it does with the view and field records in the
    // collection tests.
    record.size = sizeof record;
    const VMRKFriendRecord friends{m_lookup, nullptr};
    // Success is 0 here but 1 for VRXStart above, so the two checks can't be written alike.
    ASSERT_EQ(VMRKInitFriends(&record, &friends), 0);
  }
  // Undoes SetUp in reverse. The documents are closed first, since closing goes through a slot of
  // the instance that the next call ends.
  void TearDown() override {
    for (VMRKDocument doc : m_docs) Slot<VMRKCloseDocProc>("PDModel", 71)(doc);
    Slot<VMRKEndInstanceProc>("VMRKPriv", 22)();
    VRXStop();
    KLUStop();
  }

  // Opens a file through the library's own path objects and hands the document to TearDown for
  // closing. On a raise it records a failure and returns null, so callers assert on the result
  // before they use it.
  VMRKDocument Open(const std::string& path) {
    const auto fs = Slot<VMRKDefaultFileSystemProc>("ScrvSupport", 21)();
    VMRKText text = Slot<VMRKTextFromStringProc>("ASExtra", 4)(path.c_str(), 1);
    VMRKPathName name = Slot<VMRKPathNameFromTextProc>("ScrvSupport", 52)(
        fs, AtomOf("DIPathWithASText"), text, nullptr);
    // The text serves just to make the path name, so it can go before the document is opened.
    Slot<VMRKDestroyTextProc>("ASExtra", 12)(text);
    VMRKDocument doc = nullptr;
    // Raised gives the code of a raise, or 0 without one. The document therefore has to come back
    // through the out pointer, and it stays null if the open raises.
    const int32_t code = Raised(
        +[](VMRKPathName n, VMRKFileSystem f, VMRKDocument* out) {
          *out = Slot<VMRKOpenDocProc>("PDModel", 291)(n, f, nullptr, nullptr, 1);
        },
        name, fs, &doc);
    // Runs after a failed open as well, because Raised has already caught the raise.
    Slot<VMRKReleasePathNameProc>("ScrvSupport", 25)(fs, name);
    EXPECT_EQ(code, 0) << path;
    if (doc) m_docs.push_back(doc);
    return doc;
  }

  VMRKCosObj Root(VMRKDocument doc) {
    return Slot<VMRKCosDocRootProc>("Cos", 34)(Slot<VMRKDocCosDocProc>("PDModel", 78)(doc));
  }

  static VMRKCosObj Get(VMRKCosObj dict, const char* key) {
    return Slot<VMRKCosDictGetStringProc>("Cos", 85)(dict, key);
  }

  // Takes the length from the library instead of looking for a terminator, since UTF-16 keys
  // contain zero bytes: "<" is stored as 00 3C. The strings read here must fit the 4096-byte
  // buffer.
  static std::string Bytes(VMRKCosObj string) {
    char buffer[4096];
    uint32_t length = 0;
    Slot<VMRKCosStringBytesProc>("Cos", 58)(string, buffer, sizeof buffer, &length);
    return std::string(buffer, length);
  }

  // Every byte of a stream object's decoded data, read in 4096-byte pieces.
  static std::string ReadAll(VMRKCosObj stream) {
    VMRKStream s = Slot<VMRKCosOpenStreamProc>("Cos", 32)(stream, kVMRKStreamDecoded);
    std::string data;
    char piece[4096];
    // With an element size of 1 the result is a byte count. The 10000-byte asset comes as 4096,
    // 4096 and 1808 bytes, and the next read ends the loop. A negative result ends it too, so a
    // read that fails midway shows up in the callers' comparison of the data.
    for (int32_t n; (n = Slot<VMRKStreamReadProc>("ScrvSupport", 43)(piece, 1, 4096, s)) > 0;) {
      EXPECT_LE(n, 4096);
      data.append(piece, static_cast<size_t>(n));
    }
    EXPECT_EQ(Slot<VMRKStreamCloseProc>("ScrvSupport", 45)(s), 0);
    return data;
  }

  struct Entry {
    std::string key;  // raw bytes
    VMRKCosObj value;
  };
  // Collects a name tree's pairs in the order in which the library visits them. The visitor
  // returns 1 to go on; the vector reaches it through the data pointer, as a plain function
  // pointer can't capture. Keys are copied as bytes, while values stay object handles that need
  // the document open.
  static std::vector<Entry> Walk(VMRKCosObj tree_root) {
    std::vector<Entry> entries;
    const VMRKNameTree tree = Slot<VMRKNameTreeFromCosObjProc>("PDModel", 318)(tree_root);
    Slot<VMRKNameTreeEnumProc>("PDModel", 325)(
        tree,
        +[](VMRKCosObj key, VMRKCosObj value, void* data) -> int32_t {
          static_cast<std::vector<Entry>*>(data)->push_back({Bytes(key), value});
          return 1;
        },
        &entries);
    return entries;
  }

  static inline meetrix::testing::TempDir* s_scratch = nullptr;
  static inline std::filesystem::path s_dir;
  static std::string s_file;
  // Kept beyond SetUp because the colour space test fetches graphics library procedures with it.
  KLULookupProc m_lookup = nullptr;
  // The documents to close. Since Open fills the list, they are closed even when an assertion ends
  // a test early.
  std::vector<VMRKDocument> m_docs;
};

// Unlike its two neighbours in the class, s_file is declared without inline, so it needs this
// definition.
std::string ObjectsTest::s_file;

TEST_F(ObjectsTest, CosSlotsReadDictionariesAndArrays) {
  VMRKDocument doc = Open(s_file);
  ASSERT_NE(doc, nullptr);
  const VMRKCosObj root = Root(doc);
  const auto known = Slot<VMRKCosDictKnownStringProc>("Cos", 86);
  EXPECT_EQ(known(root, "Names"), 1);
  EXPECT_EQ(known(root, "Nothing"), 0);
  // The root of the embedded files tree has two kids and no names of its own, which gives the
  // array length of 2 below.
  const VMRKCosObj kids = Get(Get(Get(root, "Names"), "EmbeddedFiles"), "Kids");
  EXPECT_EQ(Slot<VMRKCosGetTypeProc>("Cos", 2)(kids), kVMRKCosArray);
  EXPECT_EQ(Slot<VMRKCosArrayLengthProc>("Cos", 29)(kids), 2);
  // Indexes start at 0, so 1 is the second kid. The array holds a reference, yet the type expected
  // below is a dictionary: the slot has to resolve the reference.
  const VMRKCosObj second = Slot<VMRKCosArrayGetProc>("Cos", 25)(kids, 1);
  EXPECT_EQ(Slot<VMRKCosGetTypeProc>("Cos", 2)(second), kVMRKCosDict);

  // The dictionary walk of slot 4 gives each key's atom.
  std::vector<std::string> keys;
  Slot<VMRKCosEnumProc>("Cos", 4)(
      root,
      +[](VMRKAtom key, VMRKCosObj, void* data) -> int32_t {
        static_cast<std::vector<std::string>*>(data)->push_back(AtomName(key));
        return 1;
      },
      &keys);
  // The raw catalog begins with /Type; the alphabetical order here comes from qpdf, which sorts
  // the keys when it rewrites the file.
  EXPECT_EQ(keys, (std::vector<std::string>{"Collection", "Names", "Pages", "Type"}));
}

// qpdf's own list of the embedded files: one key per line.
std::vector<std::string> QpdfAttachmentKeys(const std::string& file) {
  std::istringstream lines(RunTool("qpdf --list-attachments '" + file + "'"));
  std::vector<std::string> keys;
  for (std::string line; std::getline(lines, line);) {
    // A key's line starts in the first column and has " -> " after the key; indented lines are
    // details and are skipped. A line without the arrow is kept whole, because substr takes npos
    // as "to the end".
    if (!line.empty() && line[0] != ' ') keys.push_back(line.substr(0, line.find(" -> ")));
  }
  return keys;
}

TEST_F(ObjectsTest, EmbeddedFilesTreeMatchesQpdfWithUtf16KeysAndKids) {
  VMRKDocument doc = Open(s_file);
  ASSERT_NE(doc, nullptr);
  const auto entries = Walk(Get(Get(Root(doc), "Names"), "EmbeddedFiles"));
  std::vector<std::string> keys;
  // qpdf prints its keys as UTF-8, so the raw UTF-16 or plain bytes are converted before the
  // comparison.
  for (const Entry& entry : entries) keys.push_back(meetrix::engine::PdfTextToUtf8(entry.key));
  std::vector<std::string> qpdf_keys = QpdfAttachmentKeys(s_file);
  std::vector<std::string> sorted = keys;
  // Sorted copies compare the two lists as sets, whatever order qpdf prints. The unsorted keys
  // stay as they are for the tree order check, and because keys[i] must go on matching entries[i].
  std::sort(sorted.begin(), sorted.end());
  std::sort(qpdf_keys.begin(), qpdf_keys.end());
  EXPECT_EQ(sorted, qpdf_keys);
  // In tree order, the UTF-16 keys whole: mark and every 16-bit unit.
  ASSERT_EQ(keys, (std::vector<std::string>{"<t>report.pdf",
                                            "\xC3\x9C"
                                            "bersicht \xE2\x82\xAC.txt",
                                            "plain.txt"}));
  // The name has 13 units, so the key is 2 + 2 * 13 = 28 bytes long. A key cut at its first zero
  // byte would fail here.
  EXPECT_EQ(entries[0].key.size(), 2 + 2 * std::u16string(u"<t>report.pdf").size());
  EXPECT_EQ(entries[0].key.substr(0, 2), "\xFE\xFF");

  // Each file's bytes, through the decoded stream, equal what qpdf extracts.
  for (size_t i = 0; i < entries.size(); ++i) {
    const VMRKCosObj file = Get(Get(entries[i].value, "EF"), "F");
    // The single quotes matter for the key as well: without them the shell would read the "<" and
    // ">" of the first name as redirections.
    const std::string expected =
        RunTool("qpdf --show-attachment='" + keys[i] + "' '" + s_file + "'");
    EXPECT_EQ(ReadAll(file), expected) << keys[i];
  }
}

TEST_F(ObjectsTest, AssetTreeStreamsInPieces) {
  VMRKDocument doc = Open(s_file);
  ASSERT_NE(doc, nullptr);
  VMRKPage page = Slot<VMRKAcquirePageProc>("PDModel", 84)(doc, 0);
  // Index 2 is the rich-media annotation, the third entry of the first page's /Annots. Its asset
  // tree is an ordinary name tree, so Walk reads it just as it reads the embedded files.
  const VMRKCosObj rich =
      Slot<VMRKAnnotCosObjProc>("PDModel", 26)(Slot<VMRKPageAnnotProc>("PDModel", 152)(page, 2));
  const auto entries = Walk(Get(Get(rich, "RichMediaContent"), "Assets"));
  ASSERT_EQ(entries.size(), 1u);
  // This key is a plain literal string without a byte order mark, so its raw bytes can be compared
  // directly.
  EXPECT_EQ(entries[0].key, "video.swf");
  EXPECT_EQ(ReadAll(Get(Get(entries[0].value, "EF"), "F")), kAssetData);
  Slot<VMRKReleasePageProc>("PDModel", 138)(page);
}

// The subtypes of a page's annotations as mutool reads them (a path into
// the page tree: "pages/1/Annots/2/Subtype").
std::vector<std::string> MutoolAnnotSubtypes(const std::string& file, int page_number) {
  // mutool counts pages and array items from 1, where the library's slots count from 0:
  // page_number 1 here is page 0 there.
  const std::string annots = "pages/" + std::to_string(page_number) + "/Annots";
  const std::string list = RunTool("mutool show '" + file + "' '" + annots + "' 2>/dev/null");
  int count = 0;
  // Counts the references in the printed array: "5 0 R 6 0 R" holds " R" twice. This works for
  // annotations stored as indirect objects, as in this fixture; one written inline as a dictionary
  // would not be counted correctly.
  for (size_t p = list.find(" R"); p != std::string::npos; p = list.find(" R", p + 1)) ++count;
  std::vector<std::string> subtypes;
  for (int i = 1; i <= count; ++i) {
    std::string name = RunTool("mutool show -b '" + file + "' '" + annots + "/" +
                               std::to_string(i) + "/Subtype' 2>/dev/null");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    // Turns "/Link" into "Link". Without a slash, find returns npos, and npos + 1 wraps to 0, so
    // the text is kept whole.
    subtypes.push_back(name.substr(name.find('/') + 1));
  }
  return subtypes;
}

TEST_F(ObjectsTest, AnnotationsIncludeLinksAndRemovalChangesTheOpenCopyOnly) {
  VMRKDocument doc = Open(s_file);
  ASSERT_NE(doc, nullptr);
  const auto count = Slot<VMRKPageAnnotCountProc>("PDModel", 157);
  const auto at = Slot<VMRKPageAnnotProc>("PDModel", 152);
  const auto subtype = Slot<VMRKAnnotSubtypeProc>("PDModel", 16);
  const auto rect = Slot<VMRKAnnotRectProc>("PDModel", 17);
  VMRKPage page = Slot<VMRKAcquirePageProc>("PDModel", 84)(doc, 0);
  ASSERT_EQ(count(page), 4);

  std::vector<std::string> subtypes;
  for (int32_t i = 0; i < count(page); ++i) subtypes.push_back(AtomName(subtype(at(page, i))));
  EXPECT_EQ(subtypes, MutoolAnnotSubtypes(s_file, 1));
  EXPECT_EQ(subtypes, (std::vector<std::string>{"Link", "Text", "RichMedia", "Link"}));
  // Equal names give equal atoms, so a subtype can be tested by number without fetching its text.
  EXPECT_EQ(subtype(at(page, 0)), AtomOf("Link"));

  // Rectangles as 16.16 left, top, right, bottom; a reversed one normalised.
  VMRKFixedRect r{};
  rect(at(page, 0), &r);
  EXPECT_EQ(r.left, 72 << 16);
  EXPECT_EQ(r.top, 720 << 16);
  // 172.5 in 16.16 is 172 * 65536 + 32768 = 11304960; 0x8000 is the half.
  EXPECT_EQ(r.right, (172 << 16) + 0x8000);
  EXPECT_EQ(r.bottom, 700 << 16);
  // The file gives [300 350 100 200], with the upper right corner first. The smaller x becomes
  // left and the larger y becomes top, since PDF's y axis points up.
  rect(at(page, 2), &r);
  EXPECT_EQ(r.left, 100 << 16);
  EXPECT_EQ(r.top, 350 << 16);
  EXPECT_EQ(r.right, 300 << 16);
  EXPECT_EQ(r.bottom, 200 << 16);

  const VMRKCosObj link = Slot<VMRKAnnotCosObjProc>("PDModel", 26)(at(page, 0));
  EXPECT_EQ(Bytes(Get(Get(link, "A"), "URI")), "http://example.com/a&b");

  // The rich-media walk's removal: the next annotation moves into its place.
  Slot<VMRKPageRemoveAnnotProc>("PDModel", 155)(page, 2);
  EXPECT_EQ(count(page), 3);
  EXPECT_EQ(AtomName(subtype(at(page, 2))), std::string("Link"));
  // After the removal the valid indexes are 0 to 2. 3 is the first one past the end, and -1 below
  // tests the other side.
  EXPECT_NE(Raised(at, page, 3), 0);
  EXPECT_NE(Raised(Slot<VMRKPageRemoveAnnotProc>("PDModel", 155), page, -1), 0);
  Slot<VMRKReleasePageProc>("PDModel", 138)(page);
  // Acquiring the page again shows that the removal belongs to the open document and not just to
  // the page handle. mutool then reads the file on disk, which still has four annotations.
  page = Slot<VMRKAcquirePageProc>("PDModel", 84)(doc, 0);
  EXPECT_EQ(count(page), 3);
  Slot<VMRKReleasePageProc>("PDModel", 138)(page);
  EXPECT_EQ(MutoolAnnotSubtypes(s_file, 1).size(), 4u);

  // A page without /Annots has none.
  page = Slot<VMRKAcquirePageProc>("PDModel", 84)(doc, 1);
  EXPECT_EQ(count(page), 0);
  Slot<VMRKReleasePageProc>("PDModel", 138)(page);
}

TEST_F(ObjectsTest, CollectionViewAndSchema) {
  VMRKDocument doc = Open(s_file);
  ASSERT_NE(doc, nullptr);
  const VMRKCollection collection = Slot<VMRKDocCollectionProc>("PDModel", 598)(doc);
  EXPECT_EQ(Slot<VMRKCollectionIsValidProc>("PDModel", 597)(collection), 1);

  VMRKCollectionViewRecord view{};
  view.size = sizeof view;
  Slot<VMRKCollectionViewProc>("PDModel", 603)(collection, &view);
  // The values come from /View /T, /Direction /V and /Position 30 in the fixture. The dictionary
  // has no navigator entry, so that object is null.
  EXPECT_EQ(view.view_type, kVMRKViewTile);
  EXPECT_EQ(view.split_type, kVMRKSplitVertical);
  EXPECT_EQ(view.split_position, 30);
  EXPECT_EQ(view.navigator.obj, nullptr);

  const VMRKCollectionSchema schema = Slot<VMRKCollectionSchemaProc>("PDModel", 605)(collection);
  // The schema dictionary has four entries, but its /Type is not a field and must not be counted.
  ASSERT_EQ(Slot<VMRKSchemaFieldCountProc>("PDModel", 607)(schema), 3);
  struct Expected {
    const char* name;
    int32_t index;
    const char* subtype;
    const char* text;
    uint16_t visible;
    uint16_t can_edit;
  };
  // Desc shows the defaults: without /O, /V and /E it has index 0, is visible and can't be edited.
  // Size sets all three the other way, with /O 1, /V false and /E true.
  const Expected expected[] = {
      // In the file's order (qpdf writes keys sorted); /O gives the index.
      {"Desc", 0, "Desc", "Description", 1, 0},
      {"FileName", 2, "F", "Name", 1, 0},
      {"Size", 1, "Size",
       "Gr\xC3\xB6\xC3\x9F"
       "e",
       0, 1},
  };
  VMRKText text = Slot<VMRKNewTextProc>("ASExtra", 3)();
  for (int32_t i = 0; i < 3; ++i) {
    VMRKCollectionFieldRecord field{};
    field.size = sizeof field;
    field.name = kVMRKNoAtom;
    // The index works in both directions: it goes in as the field's position and comes back as its
    // /O value. For FileName, 1 goes in and 2 comes out, so the record is made afresh for each
    // field.
    field.index = i;
    // One text object serves the whole loop; the call puts the field's label into it, so the label
    // is checked before the next round replaces it.
    field.text = text;
    Slot<VMRKSchemaFieldProc>("PDModel", 608)(schema, &field);
    EXPECT_STREQ(AtomName(field.name), expected[i].name);
    EXPECT_EQ(field.index, expected[i].index) << i;
    EXPECT_STREQ(AtomName(field.subtype), expected[i].subtype);
    EXPECT_STREQ(Slot<VMRKTextGetStringProc>("ASExtra", 25)(text), expected[i].text);
    EXPECT_EQ(field.visible, expected[i].visible) << i;
    EXPECT_EQ(field.can_edit, expected[i].can_edit) << i;
  }
  VMRKCollectionFieldRecord beyond{};
  beyond.size = sizeof beyond;
  beyond.name = kVMRKNoAtom;
  // One past the last of the three fields, which must raise.
  beyond.index = 3;
  beyond.text = text;
  EXPECT_NE(Raised(Slot<VMRKSchemaFieldProc>("PDModel", 608), schema, &beyond), 0);
  Slot<VMRKDestroyTextProc>("ASExtra", 12)(text);
}

TEST_F(ObjectsTest, DocumentWithoutCollectionIsNoPortfolio) {
  // Here /Collection exists but refers to a string. The document still yields a collection handle,
  // so validity has to be asked for separately; the schema then counts no fields and the view
  // keeps its defaults.
  const auto path = s_dir / "plain.pdf";
  WritePdf(path, {"<< /Type /Catalog /Pages 2 0 R /Collection 3 0 R >>",
                  "<< /Type /Pages /Kids [] /Count 0 >>", "(not a dictionary)"});
  VMRKDocument doc = Open(path.string());
  ASSERT_NE(doc, nullptr);
  const VMRKCollection collection = Slot<VMRKDocCollectionProc>("PDModel", 598)(doc);
  EXPECT_EQ(Slot<VMRKCollectionIsValidProc>("PDModel", 597)(collection), 0);
  const VMRKCollectionSchema schema = Slot<VMRKCollectionSchemaProc>("PDModel", 605)(collection);
  EXPECT_EQ(Slot<VMRKSchemaFieldCountProc>("PDModel", 607)(schema), 0);
  VMRKCollectionViewRecord view{};
  view.size = sizeof view;
  Slot<VMRKCollectionViewProc>("PDModel", 603)(collection, &view);
  EXPECT_EQ(view.view_type, kVMRKViewDetails);
  EXPECT_EQ(view.split_type, kVMRKSplitDefault);
}

TEST_F(ObjectsTest, FormContentBoundsFollowTheFormMatrix) {
  VMRKDocument doc = Open(s_file);
  ASSERT_NE(doc, nullptr);
  VMRKPage page = Slot<VMRKAcquirePageProc>("PDModel", 84)(doc, 0);
  const VMRKCosObj rich =
      Slot<VMRKAnnotCosObjProc>("PDModel", 26)(Slot<VMRKPageAnnotProc>("PDModel", 152)(page, 2));
  const VMRKCosObj ap = Get(Get(rich, "AP"), "N");
  const VMRKCosObj res = Get(ap, "Resources");
  const auto make_form = Slot<VMRKFormFromCosObjProc>("PDFEditWrite", 28);
  const auto content_of = Slot<VMRKFormContentProc>("PDFEditWrite", 29);
  const auto attrs_of = Slot<VMRKContentAttrsProc>("PDFEditRead", 2);
  const auto release = Slot<VMRKPDEReleaseProc>("PDFEditRead", 52);

  struct Case {
    VMRKFixedMatrix matrix;
    VMRKFixedRect bbox;
  };
  // The box [0 0 200 150] moved by the form's own matrix is 10 to 210 across and 20 to 170 up. The
  // identity matrix leaves that as it is. The second matrix doubles it and adds 5 to x: 2 * 10 + 5
  // = 25, 2 * 210 + 5 = 425, 2 * 20 = 40 and 2 * 170 = 340. Rectangles list left, top, right,
  // bottom.
  const Case cases[] = {
      {{1 << 16, 0, 0, 1 << 16, 0, 0}, {10 << 16, 170 << 16, 210 << 16, 20 << 16}},
      {{2 << 16, 0, 0, 2 << 16, 5 << 16, 0}, {25 << 16, 340 << 16, 425 << 16, 40 << 16}},
  };
  for (const Case& c : cases) {
    VMRKPDEObject form = make_form(&ap, &res, &c.matrix);
    VMRKPDEObject content = content_of(form);
    VMRKContentAttrs attrs{};
    attrs_of(content, &attrs, 88);
    EXPECT_EQ(attrs.bbox.left, c.bbox.left);
    EXPECT_EQ(attrs.bbox.top, c.bbox.top);
    EXPECT_EQ(attrs.bbox.right, c.bbox.right);
    EXPECT_EQ(attrs.bbox.bottom, c.bbox.bottom);
    // The content is a handle of its own, so it is released separately from the form it came from.
    release(content);
    release(form);
  }
  // No matrix: the form's own placement.
  VMRKPDEObject form = make_form(&ap, &res, nullptr);
  // The variable keeps its old value after this; the check of content_of further down passes it
  // again as a released handle.
  release(form);
  // Drawn without a port (a scratch raster); a dictionary is no form.
  const auto draw = Slot<VMRKDrawFormProc>("VMRKPriv", 44);
  EXPECT_EQ(Raised(draw, ap, res, static_cast<KLUContainer>(nullptr), 0, 0, 0, 0x81c0, 0), 0);
  EXPECT_NE(Raised(draw, rich, res, static_cast<KLUContainer>(nullptr), 0, 0, 0, 0x81c0, 0), 0);
  // A dictionary is no form; a released or foreign handle is refused.
  EXPECT_NE(Raised(make_form, &rich, &res, static_cast<const VMRKFixedMatrix*>(nullptr)), 0);
  EXPECT_NE(Raised(content_of, form), 0);
  VMRKContentAttrs attrs{};
  // The address of a local record serves as a handle that the library did not make; the call must
  // raise, not read the record as an element.
  EXPECT_NE(Raised(attrs_of, reinterpret_cast<VMRKPDEObject>(&attrs), &attrs, 88u), 0);
  Slot<VMRKReleasePageProc>("PDModel", 138)(page);
}

TEST_F(ObjectsTest, GroupColourSpaces) {
  const auto path = s_dir / "groups.pdf";
  WritePdf(path,
           {"<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 99 99] >>",
            "<< /Type /Page /Parent 2 0 R /Group << /S /Transparency /CS /DeviceRGB >> >>",
            "<< /Type /Page /Parent 2 0 R /Group << /S /Transparency /CS /DeviceCMYK >> >>",
            "<< /Type /Page /Parent 2 0 R /Group << /S /Transparency /CS [/ICCBased 7 0 R] >> >>",
            "<< /Type /Page /Parent 2 0 R /Group << /S /Transparency >> >>",
            Stream("/N 1", "not a real profile")});
  VMRKDocument doc = Open(path.string());
  ASSERT_NE(doc, nullptr);
  const auto from_cos = Slot<VMRKColorSpaceFromCosObjProc>("PDFEditWrite", 38);
  const auto components = Slot<VMRKColorSpaceComponentsProc>("PDFEditRead", 46);
  const auto release = Slot<VMRKPDEReleaseProc>("PDFEditRead", 52);
  const auto group_space = Slot<VMRKPageGroupColorSpaceProc>("VMRKPriv", 37);
  // These two procedures belong to the graphics and base libraries, so they come from the lookup
  // by interface and name instead of a table slot. The assertions below catch a name that was not
  // found before it is called.
  const auto family_of = reinterpret_cast<int32_t (*)(KLUContainer)>(
      m_lookup("VRXColorSpaceInterface", "GetFamily", "VRXColorSpaceGetFamilyProc"));
  const auto container_release = reinterpret_cast<void (*)(KLUContainer)>(
      m_lookup("KLUContainerInterface", "Release", "KLUReleaseContainerProc"));
  ASSERT_NE(family_of, nullptr);
  ASSERT_NE(container_release, nullptr);

  struct Case {
    int32_t components;  // of the group's /CS, 0 without one
    int32_t family;      // of the graphics library's colour space, -1 for none
  };
  // One row for each page, in order: DeviceRGB, DeviceCMYK, an ICC space and a group without /CS.
  // The ICC stream holds no profile, so its single component can come only from /N 1.
  const Case cases[] = {{3, 1}, {4, 2}, {1, 0}, {0, -1}};
  for (int32_t i = 0; i < 4; ++i) {
    VMRKPage page = Slot<VMRKAcquirePageProc>("PDModel", 84)(doc, i);
    const VMRKCosObj group = Get(Slot<VMRKPageCosObjProc>("PDModel", 140)(page), "Group");
    const VMRKCosObj cs = Get(group, "CS");
    if (cases[i].components) {
      VMRKPDEObject space = from_cos(&cs);
      EXPECT_EQ(components(space), cases[i].components) << i;
      release(space);
    }
    // Two kinds of handle are in play: the space from from_cos goes back through the PDF library's
    // release, and this container through the base library's. A group without /CS gives null, with
    // nothing to release.
    KLUContainer container = group_space(page);
    if (cases[i].family < 0) {
      EXPECT_EQ(container, nullptr);
    } else {
      ASSERT_NE(container, nullptr) << i;
      EXPECT_EQ(family_of(container), cases[i].family) << i;
      container_release(container);
    }
    Slot<VMRKReleasePageProc>("PDModel", 138)(page);
  }
}

// Damaged and hostile trees and streams end with an answer or a raise.
TEST_F(ObjectsTest, HostileNameTreesEnd) {
  const auto path = s_dir / "hostile.pdf";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 3 0 R /Deep 6 0 R >> >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      // A cycle: the root's second kid is the root; a kid that is missing.
      "<< /Kids [4 0 R 3 0 R 5 0 R 99 0 R] >>",
      "<< /Names [(a) 1 0 R (b) 1 0 R (dangling)] >>",
      "<< /Kids [3 0 R 4 0 R] /Names [(c) 1 0 R 42 1 0 R] >>",
  };
  // A chain of 300 nested kids.
  for (int i = 0; i < 300; ++i) {
    // The new object gets number size + 1 and points to the one after it, hence + 2. With five
    // objects in place, the first link is object 6, which /Deep names, and refers to 7. The last
    // is 305 and refers to 306, the leaf added below.
    objects.push_back("<< /Kids [" + std::to_string(objects.size() + 2) + " 0 R] >>");
  }
  objects.push_back("<< /Names [(bottom) 1 0 R] >>");
  WritePdf(path, objects);
  VMRKDocument doc = Open(path.string());
  ASSERT_NE(doc, nullptr);
  const VMRKCosObj names = Get(Root(doc), "Names");
  std::vector<std::string> keys;
  // The walk takes a and b from object 4, skips the root as already seen, and takes c from object
  // 5, whose kids have both been visited. Object 99 doesn't exist and adds nothing.
  for (const Entry& e : Walk(Get(names, "EmbeddedFiles"))) keys.push_back(e.key);
  // Each node once; a non-string key and a name without a value skipped.
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
  // The leaf lies below 300 levels of kids. No entry is expected, so the walk must give up on the
  // depth before it gets there, instead of recursing as far as the file asks.
  EXPECT_TRUE(Walk(Get(names, "Deep")).empty());

  // A visitor that stops, and one that raises: the raise reaches the caller.
  const VMRKNameTree tree =
      Slot<VMRKNameTreeFromCosObjProc>("PDModel", 318)(Get(names, "EmbeddedFiles"));
  int visits = 0;
  // The visitor returns 1 on its first call and 0 on its second, so the walk ends after b and c is
  // not visited. The result 0 tells the caller that it was stopped.
  EXPECT_EQ(
      Slot<VMRKNameTreeEnumProc>("PDModel", 325)(
          tree,
          +[](VMRKCosObj, VMRKCosObj, void* n) -> int32_t { return ++*static_cast<int*>(n) < 2; },
          &visits),
      0);
  EXPECT_EQ(visits, 2);
  // The code must come through unchanged, which shows that the walk neither swallows a visitor's
  // raise nor replaces it with its own.
  EXPECT_EQ(Raised(
                Slot<VMRKNameTreeEnumProc>("PDModel", 325), tree,
                +[](VMRKCosObj, VMRKCosObj, void*) -> int32_t {
                  Slot<VMRKRaiseProc>("Core", 1)(0x1234);
                  return 1;
                },
                static_cast<void*>(nullptr)),
            0x1234);
}

TEST_F(ObjectsTest, DamagedStreamsFailCleanly) {
  const auto path = s_dir / "streams.pdf";
  WritePdf(path, {"<< /Type /Catalog /Pages 2 0 R /Bad 3 0 R /Odd 4 0 R /Num 5 >>",
                  "<< /Type /Pages /Kids [] /Count 0 >>",
                  // Flate data that is not deflated.
                  Stream("/Filter /FlateDecode", std::string(5000, 'x')),
                  // A length far past the end of the file.
                  "<< /Length 999999999 >>\nstream\nshort\nendstream"});
  VMRKDocument doc = Open(path.string());
  ASSERT_NE(doc, nullptr);
  const VMRKCosObj root = Root(doc);
  const auto open_stream = Slot<VMRKCosOpenStreamProc>("Cos", 32);
  const auto read = Slot<VMRKStreamReadProc>("ScrvSupport", 43);
  const auto close = Slot<VMRKStreamCloseProc>("ScrvSupport", 45);
  for (const char* key : {"Bad", "Odd"}) {
    VMRKStream s = nullptr;
    const int32_t opened = Raised(
        +[](VMRKCosObj obj, VMRKStream* out) {
          *out = Slot<VMRKCosOpenStreamProc>("Cos", 32)(obj, kVMRKStreamDecoded);
        },
        Get(root, key), &s);
    // A raise on opening is an acceptable answer for damaged data; otherwise the reads below have
    // to come to an end.
    if (opened != 0) continue;
    char piece[4096];
    int32_t total = 0;
    int32_t n = 0;
    // The limit keeps the test finite if a stream keeps giving data: 1000 reads return at most
    // 4096000 bytes.
    for (int i = 0; i < 1000; ++i) {
      // Reset in each round, because a read that raises doesn't assign it. n is then 0 and passes
      // the check after the loop.
      int32_t got = 0;
      const int32_t code = Raised(
          +[](VMRKStream st, char* buffer, int32_t* out) {
            *out = Slot<VMRKStreamReadProc>("ScrvSupport", 43)(buffer, 1, 4096, st);
          },
          s, piece, &got);
      n = got;
      if (code != 0 || got <= 0) break;
      total += got;
    }
    // Above 0 only if the loop used up its 1000 rounds, so this proves that the stream ended or
    // failed. The 1 MiB limit below is far more than either small stream should give.
    EXPECT_LE(n, 0) << key;
    EXPECT_LT(total, 1 << 20) << key;
    close(s);
  }
  // Not a stream; a size that does not fit.
  EXPECT_NE(Raised(open_stream, Get(root, "Num"), kVMRKStreamDecoded), 0);
  char piece[16];
  // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits. The call must raise instead of working
  // with the wrapped size or writing to the 16-byte buffer.
  EXPECT_NE(
      Raised(read, static_cast<void*>(piece), 0x10000, 0x10000, static_cast<VMRKStream>(nullptr)),
      0);
}

// Forms with bounding boxes far too large, or content that never ends
// cleanly, are drawn or refused without a huge raster or a crash.
TEST_F(ObjectsTest, HostileFormsDrawOrFail) {
  const auto path = s_dir / "forms.pdf";
  WritePdf(path,
           {"<< /Type /Catalog /Pages 2 0 R /Huge 3 0 R /Broken 4 0 R /Self 5 0 R >>",
            "<< /Type /Pages /Kids [] /Count 0 >>",
            Stream("/Subtype /Form /BBox [-900000000000 -900000000000 900000000000 900000000000] "
                   "/Matrix [1000000 0 0 1000000 0 0]",
                   "0 0 1 rg 0 0 10 10 re f"),
            Stream("/Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode", "not deflated"),
            Stream("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >>",
                   "/X Do")});
  VMRKDocument doc = Open(path.string());
  ASSERT_NE(doc, nullptr);
  const VMRKCosObj root = Root(doc);
  const auto draw = Slot<VMRKDrawFormProc>("VMRKPriv", 44);
  // Huge has box edges of 9 * 10^11 scaled by a million, far beyond 16.16. Broken has content that
  // can't be inflated. Self names itself as /X in its resources and draws it, which would recurse
  // without end if nothing stopped it.
  for (const char* key : {"Huge", "Broken", "Self"}) {
    // Either answer is sound; what counts is that the call comes back.
    Raised(draw, Get(root, key), VMRKCosObj{}, static_cast<KLUContainer>(nullptr), 0, 0, 0, 0x81c0,
           0);
  }
  SUCCEED();
}

TEST_F(ObjectsTest, AnnotationsOfAHostilePage) {
  const auto path = s_dir / "annots.pdf";
  WritePdf(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10]"
                  " /Annots [99 0 R 42 4 0 R 5 0 R] >>",
                  "<< /Subtype /Link /Rect [0 0 1000000000 5] >>", "<< /Subtype 7 /Rect (x) >>"});
  VMRKDocument doc = Open(path.string());
  ASSERT_NE(doc, nullptr);
  VMRKPage page = Slot<VMRKAcquirePageProc>("PDModel", 84)(doc, 0);
  const auto at = Slot<VMRKPageAnnotProc>("PDModel", 152);
  const auto subtype = Slot<VMRKAnnotSubtypeProc>("PDModel", 16);
  // The missing object and the number 42 count as well, so an index matches the position in the
  // /Annots array.
  ASSERT_EQ(Slot<VMRKPageAnnotCountProc>("PDModel", 157)(page), 4);
  // Missing objects and non-dictionaries read as annotations with no subtype.
  EXPECT_EQ(subtype(at(page, 0)), 0u);
  EXPECT_EQ(subtype(at(page, 1)), 0u);
  EXPECT_EQ(subtype(at(page, 3)), 0u);
  // Starts with ones so that a call which leaves the record untouched would fail. The combined
  // value below is 0 only when all four sides are 0, the answer for a /Rect that is a string.
  VMRKFixedRect r{1, 1, 1, 1};
  Slot<VMRKAnnotRectProc>("PDModel", 17)(at(page, 3), &r);
  EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
  // A rectangle beyond 16.16 fixed point is raised, not wrapped.
  EXPECT_NE(Raised(Slot<VMRKAnnotRectProc>("PDModel", 17), at(page, 2), &r), 0);
  Slot<VMRKReleasePageProc>("PDModel", 138)(page);
}

}  // namespace
}  // namespace vmrk
