// Page geometry, file names, packing and the page loop of thumbnail mode,
// over pages drawn by the test.

#include "thumbnails.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "meetrix/client/shared_buff.h"
#include "thumbnail_test_support.h"

namespace quorvel {
namespace {

using thumbnail_test::ClientTest;
using thumbnail_test::DescribePng;
using thumbnail_test::PngPixels;
using thumbnail_test::TempDir;

int32_t Fixed(double points) {
  return static_cast<int32_t>(std::lround(points * 65536.0));
}

// Takes the corners as left, bottom, right, top, but fills FixedRect with the top ahead of the
// bottom. Keep that swap, or ordinary boxes would come out inverted and count as empty.
FixedRect Box(double left, double bottom, double right, double top) {
  return {Fixed(left), Fixed(top), Fixed(right), Fixed(bottom)};
}

// Each row lists the edges after rounding to whole points, then the pixel size. Pixels come from
// the rounded box by integer division: a right edge of 99.7 becomes 100, and 100 * 150 / 72 is
// 208.33, kept as 208.
TEST(ThumbnailGeometry, RoundsTheCropBoxOutwardsAndScalesByDpi) {
  struct Case {
    const char* name;
    FixedRect box;
    int32_t dpi;
    int32_t left, bottom, right, top;
    int64_t pixelWidth, pixelHeight;
  } cases[] = {
      {"fractional box at 72 dpi", Box(0.5, 0.5, 100.2, 50.7), 72, 0, 0, 101, 51, 101, 51},
      {"letter at 150 dpi", Box(0, 0, 612, 792), 150, 0, 0, 612, 792, 1275, 1650},
      {"one point wide at 100 dpi", Box(0, 0, 1, 72), 100, 0, 0, 1, 72, 1, 100},
      {"negative origin", Box(-10.5, -20.25, 30, 40), 72, -11, -21, 30, 40, 41, 61},
      {"offset box at 150 dpi", Box(36, 48, 576, 744), 150, 36, 48, 576, 744, 1125, 1450},
      {"pixel width truncates", Box(0, 0, 99.7, 10), 150, 0, 0, 100, 10, 208, 20},
      {"exact fixed value stays", Box(0, 0, 100, 50), 72, 0, 0, 100, 50, 100, 50},
  };
  for (const Case& c : cases) {
    const ThumbnailGeometry g = ComputeThumbnailGeometry(c.box, c.dpi);
    EXPECT_EQ(g.left, c.left) << c.name;
    EXPECT_EQ(g.bottom, c.bottom) << c.name;
    EXPECT_EQ(g.right, c.right) << c.name;
    EXPECT_EQ(g.top, c.top) << c.name;
    EXPECT_EQ(g.width, c.right - c.left) << c.name;
    EXPECT_EQ(g.height, c.top - c.bottom) << c.name;
    EXPECT_EQ(g.pixelWidth, c.pixelWidth) << c.name;
    EXPECT_EQ(g.pixelHeight, c.pixelHeight) << c.name;
    EXPECT_FALSE(g.Empty()) << c.name;
    // The page's corners land on the raster's corners, top edge on row 0.
    EXPECT_NEAR(g.scaleX * static_cast<float>(g.right - g.left), g.pixelWidth, 1e-3) << c.name;
    // The divisor of scaleY is bottom minus top, which is negative, so this product is positive
    // again: for the letter page, 1650 / -792 times -792 gives 1650.
    EXPECT_NEAR(g.scaleY * static_cast<float>(g.bottom - g.top), g.pixelHeight, 1e-3) << c.name;
    EXPECT_LT(g.scaleY, 0) << c.name;
  }
}

// A page is empty when either side comes to no pixels after truncation, not just when its box has
// no area: 1 point at 50 dpi is 50 / 72, which truncates to 0. The inverted box gives a width of
// -100 and has to count as empty too.
TEST(ThumbnailGeometry, PagesWithoutPixelsAreEmptyAndHugeOnesDoNotFit) {
  struct Case {
    const char* name;
    FixedRect box;
    int32_t dpi;
  } empty[] = {
      {"zero width", Box(5, 5, 5, 100), 72},
      {"zero height", Box(0, 3, 100, 3), 150},
      {"below one pixel", Box(0, 0, 1, 100), 50},
      {"inverted box", Box(100, 0, 0, 100), 72},
  };
  for (const Case& c : empty) {
    const ThumbnailGeometry g = ComputeThumbnailGeometry(c.box, c.dpi);
    EXPECT_TRUE(g.Empty()) << c.name;
    // ComputeThumbnailGeometry assigns no scale to an empty page, so these two checks hold the
    // fields' initial values at zero.
    EXPECT_EQ(g.scaleX, 0) << c.name;
    EXPECT_EQ(g.scaleY, 0) << c.name;
  }
  EXPECT_EQ(ComputeThumbnailGeometry(Box(0, 0, 612, 792), 150).RasterBytes(), 4u * 1275 * 1650);
  // 4 * W * H past 32 bits must not wrap into a small buffer; past the
  // bound it is refused.
  EXPECT_EQ(ComputeThumbnailGeometry(Box(0, 0, 612, 792), 4000).RasterBytes(), std::nullopt);
  EXPECT_EQ(ComputeThumbnailGeometry(Box(0, 0, 8000, 8000), 72).RasterBytes(), 4u * 8000 * 8000);
  // 14400 points at 150 dpi are 30000 pixels, so the raster would take 3,600,000,000 bytes. That
  // still fits 32 bits, so it is the kMaxRasterBytes bound that refuses it.
  EXPECT_EQ(ComputeThumbnailGeometry(Box(0, 0, 14400, 14400), 150).RasterBytes(), std::nullopt);
  // Each side is 429,496,729,400 pixels here, and 4 * W * H would overflow even 64 bits.
  // RasterBytes compares the width with a quarter of the 32-bit maximum first, so the product is
  // not formed.
  EXPECT_EQ(ComputeThumbnailGeometry(Box(0, 0, 14400, 14400), 2147483647).RasterBytes(),
            std::nullopt);
}

TEST(ThumbnailFileName, AppendsThePageNumberAndRefusesNamesPastTheBuffer) {
  EXPECT_EQ(ThumbnailFileName("/out/", 1), "/out/1.png");
  EXPECT_EQ(ThumbnailFileName("/out/report", 12), "/out/report12.png");
  EXPECT_EQ(ThumbnailFileName("", 3), "3.png");
  // 519 bytes and the NUL fill the 520-byte buffer exactly.
  const std::string fits(519 - 6, 'a');
  // The page number 10 and ".png" add 6 bytes to the 513 of the prefix. A refused name would show
  // up here as size 0.
  EXPECT_EQ(ThumbnailFileName(fits, 10).value_or("").size(), 519u);
  EXPECT_EQ(ThumbnailFileName(fits + "a", 10), std::nullopt);
  // Multi-byte text counts by its bytes.
  std::string euro;
  for (int i = 0; i < 86; ++i) euro += "\xE2\x82\xAC";  // 258 bytes
  // 257 + 258 + 5 bytes make 520, one too many once the NUL is added. Counted by characters the
  // name would be 348 long and wrongly pass.
  EXPECT_EQ(ThumbnailFileName(std::string(257, 'b') + euro, 1), std::nullopt);
  EXPECT_TRUE(ThumbnailFileName(std::string(250, 'b') + euro, 1).has_value());
}

// Packing works in place from front to back: pixel k moves from bytes 4k+1 to 4k+3 down to bytes
// 3k to 3k+2. Writes stay behind the bytes still to be read, so the order of the loop matters.
TEST(PackRasterToRGB, DropsTheLeadingByteOfEveryPixel) {
  std::vector<uint8_t> raster = {0xEE, 1, 2, 3, 0xEE, 4, 5, 6, 0xEE, 7, 8, 9, 0xEE, 10, 11, 12};
  PackRasterToRGB(raster.data(), 4);
  // Four pixels pack into 12 bytes. The last 4 bytes of the raster keep stale data and are left
  // out of the comparison.
  EXPECT_EQ(std::vector<uint8_t>(raster.begin(), raster.begin() + 12),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  std::vector<uint8_t> none = {0xEE, 0xEE};
  PackRasterToRGB(none.data(), 0);
  EXPECT_EQ(none, (std::vector<uint8_t>{0xEE, 0xEE}));
}

// Pages of given boxes, each drawn as a pattern that tells the page, the
// column and the row apart, with the leading byte of every pixel set.
class PatternPages : public ThumbnailPages {
 public:
  std::vector<FixedRect> boxes;
  // Zero-based page indexes in drawing order. A page whose beforeDraw throws is not recorded.
  std::vector<int32_t> drawn;
  // Optional hook run before a page is recorded or painted; a test can throw from it to make
  // drawing fail.
  std::function<void(int32_t index)> beforeDraw;

  uint32_t PageCount() override { return static_cast<uint32_t>(boxes.size()); }
  FixedRect CropBox(int32_t index) override { return boxes.at(static_cast<size_t>(index)); }
  // Runs on the thread that called WriteThumbnails, so `drawn` needs no lock although encoder
  // threads are active. Pixels are laid out row by row without padding, 4 bytes each, which is the
  // layout PackRasterToRGB and the size check rely on.
  void Draw(int32_t index, const ThumbnailGeometry& g,
            const KLU_T_MT::CKLUSharedBuff& raster) override {
    if (beforeDraw) beforeDraw(index);
    drawn.push_back(index);
    EXPECT_EQ(raster.Size(), 4 * g.pixelWidth * g.pixelHeight);
    for (int64_t y = 0; y < g.pixelHeight; ++y) {
      for (int64_t x = 0; x < g.pixelWidth; ++x) {
        uint8_t* pixel = raster.Data() + 4 * (g.pixelWidth * y + x);
        const std::array<uint8_t, 4> value = Pattern(index, x, y);
        std::copy(value.begin(), value.end(), pixel);
      }
    }
  }
  // Also used by the tests to compute the expected pixels. Values wrap at 256, so column 85 gives
  // 255 and column 86 gives 2; since 3 and 5 are odd, columns and rows repeat only after 256.
  static std::array<uint8_t, 4> Pattern(int32_t index, int64_t x, int64_t y) {
    return {0x5A, static_cast<uint8_t>(40 * index + 1), static_cast<uint8_t>(x * 3),
            static_cast<uint8_t>(y * 5)};
  }
};

class WriteThumbnailsTest : public ClientTest {
 protected:
  // Every page has its own width, 24, 36, 48 points and so on, so a page written under another
  // page's name shows in the image size.
  PatternPages Pages(int count) {
    PatternPages pages;
    for (int i = 0; i < count; ++i) pages.boxes.push_back(Box(0, 0, 24 + 12 * i, 18));
    return pages;
  }
  // Directory order is unspecified, so the names are sorted. The sort is by bytes and would put
  // "10.png" before "2.png".
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().string())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir;
  std::ostringstream diagnostics;
};

TEST_F(WriteThumbnailsTest, WritesEverySelectedPageAsRgbWithoutTheLeadingByte) {
  PatternPages pages = Pages(3);
  // outputDir is a plain prefix, not necessarily a folder: the page number is appended directly,
  // giving "p1.png".
  ThumbnailJob job{.outputDir = dir.path().string() + "/p", .dpi = 144};
  ASSERT_TRUE(WriteThumbnails(pages, job, &diagnostics)) << diagnostics.str();
  EXPECT_EQ(Files(), (std::vector<std::string>{"p1.png", "p2.png", "p3.png"}));
  for (int32_t index = 0; index < 3; ++index) {
    const std::string path = dir.path().string() + "/p" + std::to_string(index + 1) + ".png";
    // 144 dpi is two pixels per point, so the widths are 48, 72 and 96 and the height is 36.
    const int64_t width = (24 + 12 * index) * 2;
    const int64_t height = 36;
    EXPECT_EQ(DescribePng(path), std::to_string(width) + " 36 8 2 0 (Not interlaced)");
    std::string expected;
    for (int64_t y = 0; y < height; ++y) {
      for (int64_t x = 0; x < width; ++x) {
        const auto pixel = PatternPages::Pattern(index, x, y);
        // Skips the leading 0x5A and keeps the three colour bytes.
        expected.append(reinterpret_cast<const char*>(pixel.data()) + 1, 3);
      }
    }
    EXPECT_EQ(PngPixels(path), expected) << path;
  }
  EXPECT_EQ(diagnostics.str(), "");
}

// Page numbers start at 1, so a minimum of 0 sets no bound. firstPageOnly cuts the count to one
// before the range is applied, so a range starting at 2 then selects nothing, which still counts
// as success. The two huge values are -5 and -1 stored as unsigned.
TEST_F(WriteThumbnailsTest, PageRangeAndFirstPageOnlySelectPages) {
  struct Case {
    const char* name;
    uint32_t minPage, maxPage;
    bool firstPageOnly;
    std::vector<std::string> files;
  } cases[] = {
      {"pages 2 to 3", 2, 3, false, {"2.png", "3.png"}},
      {"everything", 0, 1000000, false, {"1.png", "2.png", "3.png", "4.png"}},
      {"first page only", 0, 1000000, true, {"1.png"}},
      {"first page only outside the range", 2, 4, true, {}},
      {"a wrapped negative first page", 4294967291u, 1000000, false, {}},
      {"a wrapped negative last page sets no bound", 3, 4294967295u, false, {"3.png", "4.png"}},
  };
  for (const Case& c : cases) {
    TempDir out;
    PatternPages pages = Pages(4);
    ThumbnailJob job{.outputDir = out.path().string() + "/",
                     .dpi = 72,
                     .minPage = c.minPage,
                     .maxPage = c.maxPage,
                     .firstPageOnly = c.firstPageOnly};
    EXPECT_TRUE(WriteThumbnails(pages, job, &diagnostics)) << c.name;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out.path().string())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.files) << c.name;
    // Pages outside the selection must not be drawn at all, not merely left unwritten.
    EXPECT_EQ(pages.drawn.size(), c.files.size()) << c.name;
  }
}

TEST_F(WriteThumbnailsTest, EmptyPagesAreSkippedWithoutFailingTheRun) {
  PatternPages pages = Pages(3);
  pages.boxes[1] = Box(10, 10, 10, 500);
  ThumbnailJob job{.outputDir = dir.path().string() + "/", .dpi = 72};
  EXPECT_TRUE(WriteThumbnails(pages, job, &diagnostics));
  EXPECT_EQ(Files(), (std::vector<std::string>{"1.png", "3.png"}));
  // These are zero-based indexes, while file names and diagnostics count from 1: index 1 is the
  // skipped "page 2".
  EXPECT_EQ(pages.drawn, (std::vector<int32_t>{0, 2}));
  EXPECT_NE(diagnostics.str().find("page 2: the crop box has no pixels"), std::string::npos)
      << diagnostics.str();
}

TEST_F(WriteThumbnailsTest, PagesThatCannotBeWrittenFailTheRunAfterTheOthers) {
  struct Case {
    const char* name;
    std::function<void(PatternPages&, ThumbnailJob&)> setUp;
    const char* message;
    std::vector<std::string> files;
  } cases[] = {
      {"a raster past 32 bits",
       [](PatternPages& pages, ThumbnailJob& job) {
         // 14400 points at 300 dpi are 60000 pixels a side, or 14,400,000,000 bytes, so the page
         // is refused before a buffer is allocated.
         job.dpi = 300;
         pages.boxes[0] = Box(0, 0, 14400, 14400);
       },
       "page 1: too large for a thumbnail",
       {"2.png"}},
      {"wider than libpng takes",
       // 1000888 by 15 pixels: libpng refuses the header.
       [](PatternPages& pages, ThumbnailJob& job) {
         // 64000 * 1126 / 72 truncates to 1000888 pixels. The raster is about 60 MB and passes the
         // size bound, so the failure comes from WritePNG on the encoding side. The 0.1 point box
         // rounds out to one point, or 15 by 15 pixels.
         job.dpi = 1126;
         pages.boxes = {Box(-32000, 0, 32000, 1), Box(0, 0, 0.1, 0.1)};
       },
       "page 1: ",
       {"2.png"}},
  };
  for (const Case& c : cases) {
    TempDir out;
    PatternPages pages = Pages(2);
    ThumbnailJob job{.outputDir = out.path().string() + "/", .dpi = 72};
    c.setUp(pages, job);
    // The stream is shared by all cases; without clearing it, a message from an earlier case could
    // satisfy the search.
    diagnostics.str("");
    EXPECT_FALSE(WriteThumbnails(pages, job, &diagnostics)) << c.name;
    EXPECT_NE(diagnostics.str().find(c.message), std::string::npos)
        << c.name << ": " << diagnostics.str();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out.path().string())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, c.files) << c.name;
  }

  // A name past the buffer is refused. Folders keep each name part within
  // the file system's limit.
  PatternPages pages = Pages(2);
  const std::string folder =
      dir.path().string() + "/" + std::string(200, 'a') + "/" + std::string(200, 'b');
  std::filesystem::create_directories(folder);
  // Brings the prefix to 514 bytes: pages 1 to 9 add 5 and reach 519, page 10 adds 6 and is
  // refused. The subtraction is unsigned, so the scratch folder's own path may take at most 111
  // bytes.
  const std::string prefix = folder + "/" + std::string(519 - 5 - folder.size() - 1, 'n');
  ThumbnailJob job{.outputDir = prefix, .dpi = 72};
  pages.boxes.insert(pages.boxes.begin(), 9, Box(0, 0, 10, 10));  // pages 10 and 11 overflow
  diagnostics.str("");
  EXPECT_FALSE(WriteThumbnails(pages, job, &diagnostics));
  EXPECT_NE(diagnostics.str().find("page 10: the thumbnail's file name is too long"),
            std::string::npos)
      << diagnostics.str();
  size_t written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // The limit applies to the whole path, so the full path is measured rather than the file name.
    written += entry.path().string().size() <= 519 ? 1 : 0;
  }
  EXPECT_EQ(written, 9u);
}

// Pages are encoded while later ones are drawn: a page libpng refuses in the
// middle of a longer run is reported and every other page is still written
// whole; a file that cannot be opened ends the run once the pages in flight
// are done, and nothing half-written is left.
TEST_F(WriteThumbnailsTest, ManyPagesWithOneFailingPage) {
  PatternPages pages = Pages(9);
  ThumbnailJob job{.outputDir = dir.path().string() + "/", .dpi = 1126};
  for (auto& box : pages.boxes) box = Box(0, 0, 0.1, 0.1);
  pages.boxes[4] = Box(-32000, 0, 32000, 1);  // 1000888 pixels wide
  EXPECT_FALSE(WriteThumbnails(pages, job, &diagnostics));
  EXPECT_NE(diagnostics.str().find("page 5: "), std::string::npos) << diagnostics.str();
  // The neighbouring page must not be blamed for the failure of page 5.
  EXPECT_EQ(diagnostics.str().find("page 4"), std::string::npos) << diagnostics.str();
  EXPECT_EQ(Files(), (std::vector<std::string>{"1.png", "2.png", "3.png", "4.png", "6.png", "7.png",
                                               "8.png", "9.png"}));
  for (const std::string& name : Files()) {
    EXPECT_EQ(DescribePng(dir.path().string() + "/" + name), "15 15 8 2 0 (Not interlaced)")
        << name;
  }

  TempDir out;
  std::filesystem::create_directory(out.path().string() + "/5.png");  // cannot be opened as a file
  PatternPages more = Pages(9);
  ThumbnailJob run{.outputDir = out.path().string() + "/", .dpi = 72};
  // The encoder keeps the exception, and WriteThumbnails raises it on the calling thread after
  // joining the encoders.
  EXPECT_ANY_THROW(WriteThumbnails(more, run, &diagnostics));
  for (int32_t index = 0; index < 9; ++index) {
    const std::string path = out.path().string() + "/" + std::to_string(index + 1) + ".png";
    if (index == 4 || !std::filesystem::exists(path)) {
      // Pages are taken from the queue in order, so pages 1 to 4 were started before page 5 and
      // must exist. Whether later pages were written depends on thread timing, so they may be
      // missing.
      EXPECT_GT(index, 3) << path;
      continue;
    }
    // A file that does exist must decode completely: at 72 dpi page 1 yields 3 * 18 * 24 = 1296
    // bytes.
    EXPECT_EQ(PngPixels(path).size(), size_t{3} * 18 * (24 + 12 * index)) << path;
  }
}

TEST_F(WriteThumbnailsTest, ADrawingFailureEndsTheRunAndKeepsEarlierPages) {
  PatternPages pages = Pages(3);
  // The exception leaves Draw for page 2. WriteThumbnails gives back the raster's room and
  // rethrows, and the pool's destructor joins the encoders on the way out.
  pages.beforeDraw = [](int32_t index) {
    if (index == 1) throw std::runtime_error("the page cannot be drawn");
  };
  ThumbnailJob job{.outputDir = dir.path().string() + "/", .dpi = 72};
  EXPECT_THROW(WriteThumbnails(pages, job, &diagnostics), std::runtime_error);
  // Because of that join, page 1 is complete by the time the exception arrives here; page 3 is not
  // reached.
  EXPECT_EQ(Files(), (std::vector<std::string>{"1.png"}));
}

}  // namespace
}  // namespace quorvel
