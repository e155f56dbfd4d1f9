// A PDF page through the SWF port, played by Ruffle in Chromium and compared
// with mutool's drawing of the page.

#include "page_support.h"
#include "swfcheck.h"

namespace {

using swf_page::PageRoad;

// Turns a sample PDF page into a movie with the fixture's Transcode, draws the page with mutool
// and the movie in a browser, then lets a script compare the two pictures. The steps pass files
// that share one base path, so each must succeed before the next.
TEST_F(PageRoad, PlayerShowsWhatMutoolDrawsOfThePage) {
  if (!has_sink_ports) GTEST_SKIP() << "the graphics library has no sink ports yet";
  SWFCHECK_REQUIRE();
  int status = 0;
  swfcheck::Run("command -v chromium >/dev/null && command -v mutool >/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "chromium or mutool is not installed";
  const std::string base = swfcheck::TempPath("swf_page_browser");
  swf_page::WriteText(base + ".pdf", swf_page::SamplePage());
  ASSERT_TRUE(Transcode(base + ".pdf", base + ".swf", 200));
  // At 72 dots per inch a point is one pixel, so the 200-point page matches the 200 by 200 asked
  // of render.mjs.
  std::string out = swfcheck::Run(
      "mutool draw -q -r 72 -o '" + base + "-expected.png' '" + base + ".pdf' 1 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string scripts = swfcheck::Env("MEETRIX_SOURCE") + "/scripts/swfcheck/";
  out = swfcheck::Run("SWFCHECK_MODULES=" + swfcheck::Env("SWFCHECK_DIR", "/tmp/meetrix-swfcheck") +
                          "/node_modules node --experimental-websocket " + scripts +
                          "render.mjs 200 200 '" + base + ".swf:" + base + "-ruffle.png' 2>&1",
                      &status);
  ASSERT_EQ(status, 0) << out;
  out = swfcheck::Run("node " + scripts + "compare.mjs '" + base + "-ruffle.png' '" + base +
                          "-expected.png' 0.02 64 2>&1",
                      &status);
  EXPECT_EQ(status, 0) << out << " (pictures in " << base << "-*.png)";
}

}  // namespace
