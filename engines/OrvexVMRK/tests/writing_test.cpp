// Changing documents through the library's tables: name-tree puts into
// trees with kids, annotations at a position, streams, the permission
// request, the save and its refusals; read back with qpdf and mutool.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "meetrix/engines/vmrk.h"
#include "pdf_fixture.h"
#include "vmrk_tables.h"

namespace vmrk {
namespace {

namespace fs = std::filesystem;
using quorvel::pdf::testing::MutoolShow;
using quorvel::pdf::testing::RunTool;
using quorvel::pdf::testing::Stream;
using quorvel::pdf::testing::WritePdf;
using testing::AtomOf;
using testing::Raised;
using testing::Slot;

// Each test writes a small PDF into m_dir, changes it through procedures that Slot finds by table
// name and slot number, saves it under a new name and reads the result with outside tools. SetUp
// starts the library and TearDown ends it, so a test body must make its calls in between. Open
// records each document in m_docs, and TearDown closes them before the library is terminated.
// Calls expected to be refused go through Raised, which turns the library's jump out of the call
// into an error code to compare.
class WritingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VMRKInitRecord record{};
    record.size = sizeof record;
    ASSERT_EQ(VMRKInit(&record), 0);
  }
  void TearDown() override {
    // Documents are closed first, since closing goes through the library's own tables and slot 12
    // of Core ends the library.
    for (VMRKDocument doc : m_docs) Slot<VMRKCloseDocProc>("PDModel", 71)(doc);
    Slot<VMRKTerminateProc>("Core", 12)();
  }

  // A path name is released together with the file system it was made in, so the two travel as one
  // plain value that Raised can pass on.
  struct Path {
    VMRKFileSystem fs;
    VMRKPathName name;
  };
  // The text is a stepping stone and is destroyed here, but the path name belongs to the caller,
  // who must hand it back through slot 25 of ScrvSupport as Open and Save do.
  static Path MakePath(const fs::path& path) {
    const auto fs = Slot<VMRKDefaultFileSystemProc>("ScrvSupport", 21)();
    VMRKText text = Slot<VMRKTextFromStringProc>("ASExtra", 4)(path.c_str(), 1);
    VMRKPathName name = Slot<VMRKPathNameFromTextProc>("ScrvSupport", 52)(
        fs, AtomOf("DIPathWithASText"), text, nullptr);
    Slot<VMRKDestroyTextProc>("ASExtra", 12)(text);
    return Path{fs, name};
  }

  VMRKDocument Open(const fs::path& path) {
    const Path p = MakePath(path);
    VMRKDocument doc = nullptr;
    // The lambda captures nothing and takes all it needs as arguments, so it becomes a plain
    // function pointer. The result comes back through &doc, which stays null when the open raises.
    const int32_t code = Raised(
        +[](Path n, VMRKDocument* out) {
          *out = Slot<VMRKOpenDocProc>("PDModel", 291)(n.name, n.fs, nullptr, nullptr, 1);
        },
        p, &doc);
    Slot<VMRKReleasePathNameProc>("ScrvSupport", 25)(p.fs, p.name);
    // EXPECT, not ASSERT, because gtest's fatal checks cannot be used in a function that returns a
    // value. After a failed open the caller gets null and nothing is queued for closing.
    EXPECT_EQ(code, 0) << path;
    if (doc) m_docs.push_back(doc);
    return doc;
  }

  // The raised code of the save (0 when it saved).
  static int32_t Save(VMRKDocument doc, const fs::path& path) {
    // The code is returned rather than checked, so that tests can expect refusals as well as
    // successes. The path name is released in both cases, because Raised returns here even after a
    // jump.
    const Path p = MakePath(path);
    const int32_t code = Raised(
        +[](VMRKDocument d, Path n) {
          Slot<VMRKSaveDocProc>("PDModel", 72)(d, kVMRKSaveFull, n.name, n.fs, nullptr, nullptr);
        },
        doc, p);
    Slot<VMRKReleasePathNameProc>("ScrvSupport", 25)(p.fs, p.name);
    return code;
  }

  static VMRKCosDoc CosDoc(VMRKDocument doc) { return Slot<VMRKDocCosDocProc>("PDModel", 78)(doc); }
  static VMRKCosObj Root(VMRKDocument doc) {
    return Slot<VMRKCosDocRootProc>("Cos", 34)(CosDoc(doc));
  }
  static VMRKCosObj Get(VMRKCosObj dict, const char* key) {
    return Slot<VMRKCosDictGetStringProc>("Cos", 85)(dict, key);
  }
  // The length goes along with the bytes, so the text does not depend on a terminating null.
  static VMRKCosObj String(VMRKDocument doc, const std::string& text) {
    return Slot<VMRKCosNewStringProc>("Cos", 8)(CosDoc(doc), 0, text.data(),
                                                static_cast<uint32_t>(text.size()));
  }
  static VMRKCosObj Integer(VMRKDocument doc, int32_t value) {
    return Slot<VMRKCosNewIntegerProc>("Cos", 5)(CosDoc(doc), 0, value);
  }

  // Members are initialised in the order they are declared: m_scratch must stay ahead of m_dir,
  // which is copied from its path.
  meetrix::testing::TempDir m_scratch;
  const fs::path m_dir = m_scratch.path();
  std::vector<VMRKDocument> m_docs;
};

// One page; a name tree of two leaves under a root with kids.
void WriteTreePdf(const fs::path& path) {
  // The references count these strings from 1: the tree root is object 4, its leaves are 5 and 6,
  // and the annotation is 7. Inserting a string in the middle would shift every reference after
  // it. The gaps between the keys b, d, f and h leave room for the puts of the name-tree test.
  WritePdf(path, {
                     "<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript 4 0 R >> >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [7 0 R] >>",
                     "<< /Kids [5 0 R 6 0 R] >>",
                     "<< /Limits [(b) (d)] /Names [(b) 1 (d) 2] >>",
                     "<< /Limits [(f) (h)] /Names [(f) 3 (h) 4] >>",
                     "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>",
                 });
}

TEST_F(WritingTest, NameTreePutKeepsKeyOrderAndLimits) {
  const fs::path in = m_dir / "tree.pdf";
  WriteTreePdf(in);
  VMRKDocument doc = Open(in);
  const VMRKNameTree tree = Slot<VMRKDocNameTreeProc>("PDModel", 319)(doc, AtomOf("JavaScript"));
  ASSERT_EQ(Slot<VMRKNameTreeIsValidProc>("PDModel", 320)(tree), 1);
  const struct {
    const char* key;
    int32_t value;
  } puts[] = {{"a", 10}, {"c", 11}, {"e", 12}, {"z", 13}, {"d", 14}};
  // The keys cover each case in turn: "a" before the first leaf, "c" inside it, "e" between the
  // leaves, "z" past the last one, and "d" already present, whose value 2 must become 14 without a
  // second entry.
  for (const auto& put : puts) {
    Slot<VMRKNameTreePutProc>("PDModel", 322)(tree, String(doc, put.key), Integer(doc, put.value));
  }
  const fs::path out = m_dir / "tree-out.pdf";
  ASSERT_EQ(Save(doc, out), 0);
  EXPECT_NE(RunTool("qpdf --check '" + out.string() + "'").find("No syntax"), std::string::npos);
  const std::string kids = "trailer/Root/Names/JavaScript/Kids/";
  // The tool counts array items from 1, so Kids/1 is the leaf that began as (b) (d).
  EXPECT_EQ(MutoolShow(out, kids + "1/Names"), "[ (a) 10 (b) 1 (c) 11 (d) 14 ]");
  EXPECT_EQ(MutoolShow(out, kids + "1/Limits"), "[ (a) (d) ]");
  // "e" lies between the leaves: it goes to the first whose range reaches past it.
  EXPECT_EQ(MutoolShow(out, kids + "2/Names"), "[ (e) 12 (f) 3 (h) 4 (z) 13 ]");
  // Both ends moved: "e" pulled the lower limit down from "f", and "z", beyond every range, went
  // into the last leaf and raised its upper limit from "h".
  EXPECT_EQ(MutoolShow(out, kids + "2/Limits"), "[ (e) (z) ]");
}

TEST_F(WritingTest, NewNameTreeAndCyclicTree) {
  const fs::path in = m_dir / "plain.pdf";
  // Object 4 names itself as its one kid, which makes the /Dests tree a loop, and there is no
  // JavaScript tree at all.
  WritePdf(in, {"<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", "<< /Kids [4 0 R] >>"});
  VMRKDocument doc = Open(in);
  const VMRKNameTree none = Slot<VMRKDocNameTreeProc>("PDModel", 319)(doc, AtomOf("JavaScript"));
  EXPECT_EQ(Slot<VMRKNameTreeIsValidProc>("PDModel", 320)(none), 0);
  const VMRKNameTree made = Slot<VMRKNewDocNameTreeProc>("PDModel", 321)(doc, AtomOf("JavaScript"));
  Slot<VMRKNameTreePutProc>("PDModel", 322)(made, String(doc, "k"), Integer(doc, 1));
  // A tree whose kids lead back to itself cannot be descended.
  const VMRKNameTree loop = Slot<VMRKDocNameTreeProc>("PDModel", 319)(doc, AtomOf("Dests"));
  // The key and value are made before Raised is entered, so the expected 0x11 can come just from
  // the put itself.
  EXPECT_EQ(Raised(
                +[](VMRKNameTree t, VMRKCosObj k, VMRKCosObj v) {
                  Slot<VMRKNameTreePutProc>("PDModel", 322)(t, k, v);
                },
                loop, String(doc, "k"), Integer(doc, 2)),
            0x11);
  const fs::path out = m_dir / "plain-out.pdf";
  ASSERT_EQ(Save(doc, out), 0);
  EXPECT_EQ(MutoolShow(out, "trailer/Root/Names/JavaScript/Names"), "[ (k) 1 ]");
  // Going down the loop twice leads back to object 4. That it has no /Names shows that the refused
  // put left nothing in it.
  EXPECT_EQ(MutoolShow(out, "trailer/Root/Names/Dests/Kids/1/Kids/1/Names"), "null");
}

TEST_F(WritingTest, AnnotationsGoWhereAsked) {
  const fs::path in = m_dir / "annots.pdf";
  WriteTreePdf(in);
  VMRKDocument doc = Open(in);
  VMRKPage page = Slot<VMRKAcquirePageProc>("PDModel", 84)(doc, 0);
  // Coordinates are fixed-point with 16 fraction bits, so 20 << 16 is 20.0. The fields run left,
  // top, right, bottom, which is why the file later shows [ 0 0 10 20 ].
  const VMRKFixedRect rect{0, 20 << 16, 10 << 16, 0};
  // The flags are set to 2 + index as a marker, so the saved file tells which call made which
  // annotation. When the creation raises, the jump leaves before the flags are set.
  auto add = +[](VMRKPage p, int32_t index, const VMRKFixedRect* r) {
    const VMRKAnnot annot = Slot<VMRKNewAnnotProc>("PDModel", 150)(p, index, AtomOf("Widget"), r);
    Slot<VMRKAnnotSetFlagsProc>("PDModel", 18)(annot, 2 + index);
  };
  EXPECT_EQ(Raised(add, page, 0, &rect), 0);
  EXPECT_EQ(Raised(add, page, kVMRKAfterLastAnnot, &rect), 0);
  // By now the page holds three annotations, so index 3 equals the count and still appends. With
  // four on the page, 5 is past the end and is refused, as is -1.
  EXPECT_EQ(Raised(add, page, 3, &rect), 0);
  EXPECT_EQ(Raised(add, page, 5, &rect), 0x12);
  EXPECT_EQ(Raised(add, page, -1, &rect), 0x12);
  Slot<VMRKReleasePageProc>("PDModel", 138)(page);
  const fs::path out = m_dir / "annots-out.pdf";
  ASSERT_EQ(Save(doc, out), 0);
  EXPECT_EQ(MutoolShow(out, "pages/1/Annots/1/F"), "2");
  EXPECT_EQ(MutoolShow(out, "pages/1/Annots/2/Subtype"), "/Text");
  // The annotation added with kVMRKAfterLastAnnot follows the page's original one; its marker 0
  // means that the constant is -2.
  EXPECT_EQ(MutoolShow(out, "pages/1/Annots/3/F"), "0");
  EXPECT_EQ(MutoolShow(out, "pages/1/Annots/4/F"), "5");
  EXPECT_EQ(MutoolShow(out, "pages/1/Annots/4/Rect"), "[ 0 0 10 20 ]");
  EXPECT_EQ(MutoolShow(out, "pages/1/Annots/5"), "null");
}

TEST_F(WritingTest, StreamsAreEncodedByTheirFilter) {
  const fs::path in = m_dir / "streams.pdf";
  WriteTreePdf(in);
  VMRKDocument doc = Open(in);
  const VMRKCosDoc cos = CosDoc(doc);
  const std::string text(5000, 'x');
  const VMRKCosObj flate = Slot<VMRKCosNewDictProc>("Cos", 10)(cos, 0, 1);
  Slot<VMRKCosDictPutStringProc>("Cos", 87)(
      flate, "Filter", Slot<VMRKCosNewNameProc>("Cos", 7)(cos, 0, AtomOf("FlateDecode")));
  // The last argument 1 says the bytes are plain and the library must encode them with the
  // dictionary's filter; 0, used for raw_hex below, says they are already encoded.
  const VMRKCosObj packed = Slot<VMRKCosNewStreamProc>("Cos", 11)(cos, text.data(), 5000, flate, 1);
  const VMRKCosObj plain = Slot<VMRKCosNewStreamProc>("Cos", 11)(cos, "abc", 3, VMRKCosObj{}, 1);
  // This stream starts from the same dictionary and bytes as `packed`. The checks at the end show
  // that replacing its data leaves the other stream as it was.
  const VMRKCosObj rewritten =
      Slot<VMRKCosNewStreamProc>("Cos", 11)(cos, text.data(), 5000, flate, 1);
  Slot<VMRKCosSetStreamDataProc>("Cos", 12)(rewritten, "new text", 8, 1);
  // A filter that cannot encode refuses decoded data.
  const VMRKCosObj hex = Slot<VMRKCosNewDictProc>("Cos", 10)(cos, 0, 1);
  Slot<VMRKCosDictPutStringProc>("Cos", 87)(
      hex, "Filter", Slot<VMRKCosNewNameProc>("Cos", 7)(cos, 0, AtomOf("ASCIIHexDecode")));
  EXPECT_EQ(Raised(
                +[](VMRKCosDoc d, VMRKCosObj attributes) {
                  Slot<VMRKCosNewStreamProc>("Cos", 11)(d, "ab", 2, attributes, 1);
                },
                cos, hex),
            0x03);
  const VMRKCosObj raw_hex = Slot<VMRKCosNewStreamProc>("Cos", 11)(cos, "616263>", 7, hex, 0);
  // Hanging the streams on the catalog gives each a path from the trailer by which the tool can
  // find it.
  const VMRKCosObj root = Root(doc);
  Slot<VMRKCosDictPutStringProc>("Cos", 87)(root, "Packed", packed);
  Slot<VMRKCosDictPutStringProc>("Cos", 87)(root, "Plain", plain);
  Slot<VMRKCosDictPutStringProc>("Cos", 87)(root, "Rewritten", rewritten);
  Slot<VMRKCosDictPutStringProc>("Cos", 87)(root, "Hex", raw_hex);
  EXPECT_EQ(Slot<VMRKCosSameObjectProc>("Cos", 3)(Get(root, "Packed"), packed), 1);
  EXPECT_EQ(Slot<VMRKCosSameObjectProc>("Cos", 3)(packed, plain), 0);
  const fs::path out = m_dir / "streams-out.pdf";
  ASSERT_EQ(Save(doc, out), 0);
  EXPECT_NE(RunTool("qpdf --check '" + out.string() + "'").find("No syntax"), std::string::npos);
  EXPECT_EQ(MutoolShow(out, "trailer/Root/Packed", true), text);
  // 5000 equal bytes deflate to far less than 100, so a small length proves that the data really
  // was compressed and not just labelled so.
  EXPECT_LT(std::stoi(MutoolShow(out, "trailer/Root/Packed/Length")), 100);
  EXPECT_EQ(MutoolShow(out, "trailer/Root/Plain", true), "abc");
  EXPECT_EQ(MutoolShow(out, "trailer/Root/Plain/Filter"), "null");
  EXPECT_EQ(MutoolShow(out, "trailer/Root/Rewritten", true), "new text");
  EXPECT_EQ(MutoolShow(out, "trailer/Root/Hex", true), "abc");
}

TEST_F(WritingTest, PermissionAndRefusedWrites) {
  const fs::path in = m_dir / "doc.pdf";
  WriteTreePdf(in);
  const fs::path locked = m_dir / "locked.pdf";
  RunTool("qpdf --encrypt '' owner 256 --modify=none -- '" + in.string() + "' '" + locked.string() +
          "'");
  // This request reports a refusal as its return value and raises nothing, so it is called without
  // an error frame.
  auto may_modify = [](VMRKDocument d) {
    return Slot<VMRKPermRequestProc>("PDModel", 361)(d, kVMRKPermDocument, kVMRKPermModify,
                                                     nullptr);
  };
  VMRKDocument doc = Open(in);
  VMRKDocument other = Open(locked);
  EXPECT_EQ(may_modify(doc), 0);
  EXPECT_EQ(may_modify(other), kVMRKErrPermissionDenied);
  // A value of another document cannot be put.
  EXPECT_EQ(Raised(
                +[](VMRKCosObj dict, VMRKCosObj value) {
                  Slot<VMRKCosDictPutStringProc>("Cos", 87)(dict, "X", value);
                },
                Root(doc), Integer(other, 1)),
            0x03);
  // The save writes only regular files, and a failed one leaves nothing behind.
  EXPECT_EQ(Save(doc, "/dev/null"), 0x10);
  EXPECT_EQ(Save(doc, m_dir), 0x10);
  EXPECT_EQ(Save(doc, m_dir / "missing" / "out.pdf"), 0x01);
  char text[256];
  Slot<VMRKErrorStringProc>("ScrvSupport", 60)(0x01, text, sizeof text);
  EXPECT_EQ(std::string(text).rfind("cannot make a file beside ", 0), 0u) << text;
  // A buffer of 8 leaves room for seven characters and the terminating null, so the message is cut
  // to "the doc".
  Slot<VMRKErrorStringProc>("ScrvSupport", 60)(kVMRKErrPermissionDenied, text, 8);
  EXPECT_STREQ(text, "the doc");
  // Just doc.pdf and locked.pdf may remain; a temporary file left by one of the failed saves would
  // make the count 3.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_dir)) left.push_back(entry.path().filename());
  EXPECT_EQ(left.size(), 2u);
}

}  // namespace
}  // namespace vmrk
