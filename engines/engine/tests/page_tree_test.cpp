// Pages found by number through trees of every shape the engine meets:
// each page is the one its number names, whether MuPDF's page map serves the
// lookup (typed trees) or the tree is walked (any other), also after the
// document changed or was repaired while pages were open, and pages loaded
// through the map leave no reference behind (the ASan build's leak check).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "meetrix/engine/pdf.h"
#include "meetrix/engine/pdf_writing.h"
#include "meetrix/testing/pdf_file.h"

namespace {

namespace engine = meetrix::engine;

// Object numbers: 1 the catalog, 2 the root node, then the tree's other
// nodes, then the pages. Page i of the file is 100 + i points wide; `widths`
// are the widths of the pages the tree reaches, in order.
struct Tree {
  std::vector<std::string> objects;
  std::vector<float> widths;
};

std::string Page(int index, int parent, const std::string& extra = "") {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " +
         std::to_string(100 + index) + " 50] " + extra + ">>";
}

std::string Refs(int first, int count) {
  std::string refs;
  for (int i = 0; i < count; ++i) refs += std::to_string(first + i) + " 0 R ";
  return refs;
}

std::vector<float> Widths(int first, int count) {
  std::vector<float> widths;
  for (int i = 0; i < count; ++i) widths.push_back(static_cast<float>(100 + first + i));
  return widths;
}

// One node holding every page.
Tree Flat(int pages) {
  Tree tree;
  tree.objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + Refs(3, pages) + "] >>"};
  for (int i = 0; i < pages; ++i) tree.objects.push_back(Page(i, 2));
  tree.widths = Widths(0, pages);
  return tree;
}

// The root holds a page, a node of `pages` pages and a node holding a node
// of `pages` pages, then a last page. `type` is the inner nodes' /Type entry
// and `count` their /Count, true or not.
Tree Nested(int pages, const std::string& type, const std::string& count) {
  Tree tree;
  const int total = 2 * pages + 2;
  // 3: first node, 4: outer node, 5: inner node, then the pages.
  const int first = 6;
  auto node = [&](int parent, const std::string& kids) {
    return "<< " + type + " /Parent " + std::to_string(parent) + " 0 R /Count " + count +
           " /Kids [" + kids + "] >>";
  };
  tree.objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Count 4 /Kids [" + std::to_string(first) + " 0 R 3 0 R 4 0 R " +
                      std::to_string(first + total - 1) + " 0 R] >>",
                  node(2, Refs(first + 1, pages)), node(2, "5 0 R"),
                  node(4, Refs(first + 1 + pages, pages))};
  tree.objects.push_back(Page(0, 2));
  for (int i = 1; i <= pages; ++i) tree.objects.push_back(Page(i, 3));
  for (int i = pages + 1; i <= 2 * pages; ++i) tree.objects.push_back(Page(i, 5));
  tree.objects.push_back(Page(2 * pages + 1, 2));
  tree.widths = Widths(0, total);
  return tree;
}

// A flat tree whose second page is listed again at the end.
Tree PageListedTwice(int pages) {
  Tree tree = Flat(pages);
  tree.objects[1] = "<< /Type /Pages /Count 0 /Kids [" + Refs(3, pages) + "4 0 R] >>";
  tree.widths.push_back(101);
  return tree;
}

// The root holds one node twice: its pages count once.
Tree NodeListedTwice(int pages) {
  Tree tree;
  tree.objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Count 0 /Kids [3 0 R 3 0 R] >>",
                  "<< /Type /Pages /Parent 2 0 R /Count 0 /Kids [" + Refs(4, pages) + "] >>"};
  for (int i = 0; i < pages; ++i) tree.objects.push_back(Page(i, 3));
  tree.widths = Widths(0, pages);
  return tree;
}

class PageTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine::StartThread());
    std::string pattern = (std::filesystem::temp_directory_path() / "pagetree-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
    engine::EndThread();
  }

  engine::Document* Open(const std::vector<std::string>& objects) {
    return OpenBytes(meetrix::testing::PdfBytes(objects));
  }
  engine::Document* OpenBytes(const std::string& bytes) {
    const std::string path = m_dir + "/tree.pdf";
    std::ofstream(path, std::ios::binary) << bytes;
    return engine::OpenDocument(path);
  }

  static float Width(engine::Document* doc, int32_t index) {
    engine::Page* page = engine::LoadPage(doc, index);
    const float width = engine::PageBox(page, "MediaBox").right;
    engine::DropPage(page);
    return width;
  }

  std::string m_dir;
};

TEST_F(PageTree, EveryNumberFindsItsPage) {
  const struct {
    const char* name;
    Tree tree;
  } cases[] = {
      {"flat", Flat(300)},
      {"nested", Nested(40, "/Type /Pages", "40")},
      {"nested, counts that lie", Nested(40, "/Type /Pages", "7")},
      {"nested, untyped nodes", Nested(40, "", "40")},
      {"one page listed twice", PageListedTwice(30)},
      {"one node listed twice", NodeListedTwice(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Document* doc = Open(c.tree.objects);
    const auto pages = static_cast<int32_t>(c.tree.widths.size());
    ASSERT_EQ(engine::PageCount(doc), pages);
    // Backwards, then forwards: no lookup depends on the one before.
    for (int32_t i = pages - 1; i >= 0; --i) EXPECT_EQ(Width(doc, i), c.tree.widths[i]) << i;
    for (int32_t i = 0; i < pages; ++i) EXPECT_EQ(Width(doc, i), c.tree.widths[i]) << i;
    engine::CloseDocument(doc);
  }
}

// A page loaded again while it is open, and pages loaded after the document
// changed (which may have changed its tree), are still the right ones; a page
// put first in the root's kids is found first.
TEST_F(PageTree, OpenPagesAndChangedDocuments) {
  engine::Document* doc = Open(Flat(20).objects);
  ASSERT_EQ(engine::PageCount(doc), 20);
  engine::Page* first = engine::LoadPage(doc, 3);
  engine::Page* again = engine::LoadPage(doc, 3);
  EXPECT_EQ(engine::PageBox(again, "MediaBox").right, 103);
  engine::DropPage(again);
  EXPECT_EQ(engine::PageBox(first, "MediaBox").right, 103);
  engine::CosDictPut(engine::PageObject(first), "Rotate", engine::CosNewInteger(doc, false, 90));
  engine::DropPage(first);
  for (int32_t i = 19; i >= 0; --i) EXPECT_EQ(Width(doc, i), 100 + i) << i;
  engine::CloseDocument(doc);

  doc = Open(Flat(20).objects);
  ASSERT_EQ(engine::PageCount(doc), 20);
  EXPECT_EQ(Width(doc, 0), 100);
  engine::Page* fifth = engine::LoadPage(doc, 5);
  const engine::CosObj kids =
      engine::CosDictGet(engine::CosDictGet(engine::DocumentRoot(doc), "Pages"), "Kids");
  engine::CosArrayInsert(kids, 0, engine::PageObject(fifth));
  engine::DropPage(fifth);
  for (int32_t i = 19; i >= 1; --i) EXPECT_EQ(Width(doc, i), 99 + i) << i;
  EXPECT_EQ(Width(doc, 0), 105);
  engine::CloseDocument(doc);
}

// A repair while a page loads (its pattern's object lost its header) puts
// objects read again from the file in place of the tree's. Pages loaded
// before, during and after it, and one open across it, are the right ones,
// and none is left referenced (the ASan build's leak check).
TEST_F(PageTree, RepairedWhileLoading) {
  Tree tree = Flat(20);
  const std::string broken = std::to_string(tree.objects.size() + 1);
  tree.objects[2 + 7] = Page(7, 2, "/Resources << /Pattern << /P1 " + broken + " 0 R >> >> ");
  tree.objects.push_back(meetrix::testing::PdfStream(
      "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20",
      "0 0 10 10 re f"));
  std::string bytes = meetrix::testing::PdfBytes(tree.objects);
  const std::string header = broken + " 0 obj";
  bytes.replace(bytes.find(header), header.size(), broken + " 0 \x8d\x9d\x95");
  engine::Document* doc = OpenBytes(bytes);
  ASSERT_EQ(engine::PageCount(doc), 20);
  engine::Page* open = engine::LoadPage(doc, 3);
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(Width(doc, i), 100 + i) << i;
  for (int32_t i = 19; i >= 0; --i) EXPECT_EQ(Width(doc, i), 100 + i) << i;
  engine::Page* again = engine::LoadPage(doc, 3);
  EXPECT_EQ(engine::PageBox(again, "MediaBox").right, 103);
  engine::DropPage(again);
  EXPECT_EQ(engine::PageBox(open, "MediaBox").right, 103);
  engine::DropPage(open);
  engine::CloseDocument(doc);
}

}  // namespace
