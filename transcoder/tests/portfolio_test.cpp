// The portfolio conversion over a document of the tests: which members are
// converted, with what, and how a member's failure or abort ends the run.

#include "portfolio.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "run_state.h"

namespace quorvel {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;

// A document whose portfolio trees are filled by the test. The other answers are fixed, so what a
// run does depends on the trees and the request alone.
class PortfolioDocument : public PdfDocument {
 public:
  // Names and data in the order in which they are visited. A tree that a test doesn't fill is
  // visited as an empty one.
  std::map<PortfolioTree, std::vector<std::pair<std::string, std::string>>> trees;

  uint32_t PageCount() override { return 1; }
  FixedRect CropBox(int32_t) override { return {}; }
  int32_t Rotation(int32_t) override { return 0; }
  std::string PageLabel(int32_t) override { return {}; }
  bool HasForms() override { return false; }
  bool IsCollection() override { return true; }
  PortfolioDescription DescribePortfolio() override {
    PortfolioDescription description;
    description.viewType = 0x1001;
    description.splitType = 0x2000;
    description.splitPosition = -1;
    return description;
  }
  void WalkPortfolioTree(PortfolioTree tree, const PortfolioVisitor& visit) override {
    for (const auto& [name, data] : trees[tree]) {
      // The position belongs to one entry, so each is read from its start. The reader refers to
      // this variable and to the data, so it may be called only during the visit.
      size_t at = 0;
      PortfolioEntry entry{.name = name, .problem = {}, .hasData = true, .read = {}};
      entry.read = [&](char* buffer, size_t size) {
        // Gives at most what is left and then 0: the six bytes of "%PDF b" read through a buffer
        // of four come as 4, 2 and 0.
        const size_t n = std::min(size, data.size() - at);
        data.copy(buffer, n, at);
        at += n;
        return n;
      };
      // A visitor that returns false ends the walk.
      if (!visit(entry)) return;
    }
  }
};

// Calls ConvertPortfolio with services that convert nothing but record each request, so a test can
// compare what every member was given. Files are really written, into a temporary folder.
class PortfolioRun : public ::testing::Test {
 protected:
  PortfolioRun() {
    request.input = dir.path().string() + "/portfolio.pdf";
    request.outputDir = dir.path().string() + "/";
    // These values differ from the ones a member should get, apart from the time limit, so a
    // setting passed on by mistake shows up in the recorded requests.
    request.pageTimeLimit = 7;
    request.maxFailures = 2;
    request.minPage = 3;
    request.maxPage = 4;
    request.as2 = true;
    request.portfolio = true;
    services.convertDocument = [&](const ConversionRequest& member, bool&, bool& aborted) {
      converted.push_back(member);
      // A member is chosen by the end of its path. The strings are read at each call, so a test
      // may change them between runs, and "never" matches none of the paths. An aborted member
      // still returns true unless it is also to fail.
      aborted = member.input.ends_with(abortOn);
      return !member.input.ends_with(failOn);
    };
    services.createThumbnails = [&](const ThumbnailRequest& thumbnail, bool&) {
      thumbnails.push_back(thumbnail);
      return true;
    };
    services.diagnostics = &err;
  }

  // The result and the aborted member must be looked at together, since an aborted run also
  // returns true.
  bool Run() {
    bool needsPassword = false;
    return ConvertPortfolio(document, request, services, needsPassword, aborted);
  }

  TempDir dir;
  PortfolioDocument document;
  ConversionRequest request;
  PortfolioServices services;
  std::vector<ConversionRequest> converted;
  std::vector<ThumbnailRequest> thumbnails;
  std::string failOn = "never";
  std::string abortOn = "never";
  bool aborted = false;
  std::ostringstream err;
};

TEST_F(PortfolioRun, MembersRunInTreeOrderWithThePageTimeLimitAndNothingElseOfTheRange) {
  // The names are out of alphabetical order to show that tree order is kept. The text file is
  // written but not converted, and the extension counts in upper case too.
  document.trees[PortfolioTree::kEmbeddedFiles] = {
      {"b.pdf", "%PDF b"}, {"readme.txt", "text"}, {"A.PDF", "%PDF a"}, {"x.pdf.pdf", "%PDF x"}};
  ASSERT_TRUE(Run()) << err.str();
  EXPECT_FALSE(aborted);
  ASSERT_EQ(converted.size(), 3u);
  const std::string files = dir.path().string() + "/EmbeddedFiles/";
  const std::string out = dir.path().string() + "/ConvertedFiles/";
  // The output is a prefix without a slash at its end, so the member's name begins the names of
  // its files.
  const std::pair<std::string, std::string> expected[] = {
      {files + "b.pdf", out + "b"}, {files + "A.PDF", out + "A"}, {files + "x.pdf.pdf", out + "x"}};
  for (size_t i = 0; i < converted.size(); ++i) {
    EXPECT_EQ(converted[i].input, expected[i].first);
    EXPECT_EQ(converted[i].outputDir, expected[i].second);
    EXPECT_EQ(converted[i].pageTimeLimit, 7);
    EXPECT_EQ(converted[i].maxFailures, -1);
    EXPECT_EQ(converted[i].minPage, 0u);
    EXPECT_EQ(converted[i].maxPage, 1000000u);
    EXPECT_FALSE(converted[i].as2);
    EXPECT_FALSE(converted[i].portfolio);
    // Stops the test before a missing thumbnail request is read past the end of the vector.
    ASSERT_LT(i, thumbnails.size());
    EXPECT_EQ(thumbnails[i].input, expected[i].first);
    EXPECT_EQ(thumbnails[i].outputDir, expected[i].second);
    EXPECT_TRUE(thumbnails[i].firstPageOnly);
    EXPECT_EQ(thumbnails[i].dpi, 72);
    EXPECT_EQ(thumbnails[i].pageTimeLimit, 7);
  }
  EXPECT_EQ(ReadFile(files + "readme.txt"), "text");
  EXPECT_TRUE(FileExists(dir.path().string() + "/collection.xml"));
}

TEST_F(PortfolioRun, AFailedMemberStopsThePortfolioAndAnAbortedOneAbortsIt) {
  document.trees[PortfolioTree::kEmbeddedFiles] = {{"a.pdf", "a"}, {"b.pdf", "b"}, {"c.pdf", "c"}};
  failOn = "b.pdf";
  EXPECT_FALSE(Run());
  // The first two members were tried, but only the first got as far as its thumbnail.
  EXPECT_EQ(converted.size(), 2u);
  EXPECT_EQ(thumbnails.size(), 1u);

  // Both runs share the fixture, so the first one's records must go before the counts are checked
  // again.
  converted.clear();
  thumbnails.clear();
  failOn = "never";
  abortOn = "a.pdf";
  // An abort isn't a failure: the run returns true, and only the flag tells that it stopped after
  // the first member, before its thumbnail.
  EXPECT_TRUE(Run());
  EXPECT_TRUE(aborted);
  EXPECT_EQ(converted.size(), 1u);
  EXPECT_TRUE(thumbnails.empty());
}

TEST_F(PortfolioRun, OnlyFilesWrittenByThisRunAreMembers) {
  document.trees[PortfolioTree::kEmbeddedFiles] = {
      {"../up.pdf", "x"}, {"1.png", "x"}, {"ok.pdf", "fresh"}};
  // The file left from before has a name that would be converted, so only its absence from the
  // tree keeps it out.
  ASSERT_TRUE(testing::RunCommand("mkdir -p '" + (dir.path().string() + "/") +
                                  "EmbeddedFiles' && echo old > '" + (dir.path().string() + "/") +
                                  "EmbeddedFiles/old.pdf'") == 0);
  ASSERT_TRUE(Run());
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0].input, dir.path().string() + "/EmbeddedFiles/ok.pdf");
  EXPECT_NE(err.str().find("\"../up.pdf\""), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("\"1.png\""), std::string::npos) << err.str();
}

// In "x.pdfs.pdf" the first ".pdf" is inside ".pdfs", so the name is "x". "SHOUT.PDF" has no
// lower-case ".pdf" and loses its extension instead; ".pdf" alone leaves an empty name.
TEST(MemberName, CutAtTheFirstLowerCasePdfElseAtTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.pdf", "report"}, {"a.pdf.pdf", "a"}, {"x.pdfs.pdf", "x"},
      {"SHOUT.PDF", "SHOUT"},   {".pdf", ""},       {"Mixed.Pdf", "Mixed"}};
  for (const auto& [file, name] : cases) EXPECT_EQ(MemberName(file), name) << file;
}

}  // namespace
}  // namespace quorvel
