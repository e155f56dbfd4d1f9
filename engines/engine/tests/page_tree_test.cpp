// Pages found by number through trees of every shape the engine meets:
// each page is the one its number names, whether MuPDF's page map serves the
// lookup (typed trees) or the tree is walked (any other), and pages loaded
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
// nodes, then the pages. Page i is 100 + i points wide.
struct Tree {
  std::vector<std::string> objects;
  int pages = 0;
};

std::string Page(int index, int parent) {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " +
         std::to_string(100 + index) + " 50] >>";
}

std::string Refs(int first, int count) {
  std::string refs;
  for (int i = 0; i < count; ++i) refs += std::to_string(first + i) + " 0 R ";
  return refs;
}

// One node holding every page.
Tree Flat(int pages) {
  Tree tree;
  tree.pages = pages;
  tree.objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + Refs(3, pages) + "] >>"};
  for (int i = 0; i < pages; ++i) tree.objects.push_back(Page(i, 2));
  return tree;
}

// The root holds a page, a node of `pages` pages and a node holding a node
// of `pages` pages, then a last page. `type` is the inner nodes' /Type entry
// and `count` their /Count, true or not.
Tree Nested(int pages, const std::string& type, const std::string& count) {
  Tree tree;
  tree.pages = 2 * pages + 2;
  // 3: first node, 4: outer node, 5: inner node, then the pages.
  const int first = 6;
  auto node = [&](int parent, const std::string& kids) {
    return "<< " + type + " /Parent " + std::to_string(parent) + " 0 R /Count " + count +
           " /Kids [" + kids + "] >>";
  };
  tree.objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Count 4 /Kids [" + std::to_string(first) + " 0 R 3 0 R 4 0 R " +
                      std::to_string(first + tree.pages - 1) + " 0 R] >>",
                  node(2, Refs(first + 1, pages)), node(2, "5 0 R"),
                  node(4, Refs(first + 1 + pages, pages))};
  tree.objects.push_back(Page(0, 2));
  for (int i = 1; i <= pages; ++i) tree.objects.push_back(Page(i, 3));
  for (int i = pages + 1; i <= 2 * pages; ++i) tree.objects.push_back(Page(i, 5));
  tree.objects.push_back(Page(2 * pages + 1, 2));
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

  engine::Document* Open(const Tree& tree) {
    const std::string path = m_dir + "/tree.pdf";
    std::ofstream(path, std::ios::binary) << meetrix::testing::PdfBytes(tree.objects);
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Document* doc = Open(c.tree);
    ASSERT_EQ(engine::PageCount(doc), c.tree.pages);
    // Backwards, then forwards: no lookup depends on the one before.
    for (int32_t i = c.tree.pages - 1; i >= 0; --i) EXPECT_EQ(Width(doc, i), 100 + i) << i;
    for (int32_t i = 0; i < c.tree.pages; ++i) EXPECT_EQ(Width(doc, i), 100 + i) << i;
    engine::CloseDocument(doc);
  }
}

// A page loaded again while it is open, and pages loaded after the document
// changed (which may have changed its tree), are still the right ones.
TEST_F(PageTree, OpenPagesAndChangedDocuments) {
  engine::Document* doc = Open(Flat(20));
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
}

}  // namespace
