// A PDF page through the SWF port into a movie that swf-parser reads back.

#include "page_support.h"
#include "swfcheck.h"

namespace {

using swf_page::PageRoad;

TEST_F(PageRoad, PdfPageBecomesAValidMovie) {
  if (!has_sink_ports) GTEST_SKIP() << "the graphics library has no sink ports yet";
  SWFCHECK_REQUIRE();
  const std::string base = swfcheck::TempPath("swf_page_road");
  swf_page::WriteText(base + ".pdf", swf_page::SamplePage());
  ASSERT_TRUE(Transcode(base + ".pdf", base + ".swf", 200));
  // Fill, stroke, clip layer and its fill, text, group: six depths used.
  EXPECT_EQ(depth_after, 7);
  const auto parsed = swfcheck::Parse(base + ".swf");
  EXPECT_TRUE(parsed.problems.empty()) << ::testing::PrintToString(parsed.problems);
  EXPECT_EQ(parsed.header, "header CWS 10 0 4000 0 4000 12 1");
  EXPECT_EQ(parsed.Count("DefineFont"), 1u);
  EXPECT_EQ(parsed.Count("DefineText"), 1u);
  EXPECT_EQ(parsed.Count("DefineSprite"), 1u);
  bool eight_glyphs = false;  // "Hello SWF": H e l o space S W F
  for (const auto& t : parsed.tags) eight_glyphs |= t.find("glyphs=8") != std::string::npos;
  EXPECT_TRUE(eight_glyphs);
}

}  // namespace
