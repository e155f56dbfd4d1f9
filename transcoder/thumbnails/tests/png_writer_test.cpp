// WritePNG over the base library's file stream, read back by ImageMagick.

#include "png_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include "meetrix/client/errors.h"
#include "meetrix/platform/output_file.h"
#include "thumbnail_test_support.h"

namespace quorvel {
namespace {

using thumbnail_test::ClientTest;
using thumbnail_test::DescribePng;
using thumbnail_test::PngPixels;
using thumbnail_test::ReadFile;
using thumbnail_test::TempDir;

// Packed RGB noise: compresses badly, so the file is about as large as the
// raster.
std::vector<uint8_t> Noise(size_t bytes) {
  // The fixed seed gives the same bytes on every run, so a failure repeats.
  std::mt19937 random(7);
  std::vector<uint8_t> raster(bytes);
  for (uint8_t& byte : raster) byte = static_cast<uint8_t>(random());
  return raster;
}

class WritePNGTest : public ClientTest {
 protected:
  // gtest builds the fixture anew for each test, so the tests do not share a folder object.
  TempDir dir;
};

TEST_F(WritePNGTest, WritesRgbRowsTopToBottomAndReplacesAnOldFile) {
  const std::string path = dir.path().string() + "/page.png";
  // A larger file was there before.
  std::ofstream(path) << "old";
  std::filesystem::resize_file(path, 1 << 20);
  struct Size {
    int32_t width, height;
  } sizes[] = {{1, 1}, {7, 3}, {300, 200}};
  // The sizes share one path: the first image replaces the 1 MiB file, the later ones the PNG
  // before them.
  for (const Size& size : sizes) {
    const std::vector<uint8_t> raster = Noise(size_t{3} * size.width * size.height);
    ASSERT_TRUE(WritePNG(raster.data(), path, size.width, size.height));
    EXPECT_EQ(DescribePng(path), std::to_string(size.width) + " " + std::to_string(size.height) +
                                     " 8 2 0 (Not interlaced)");
    EXPECT_EQ(PngPixels(path), std::string(raster.begin(), raster.end()));
    const std::string file = ReadFile(path);
    // IEND is an empty chunk of 12 bytes, 4 each for length, type and CRC, so its type starts 8
    // bytes from the end. A leftover tail of the old file would put other bytes there.
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(file.substr(file.size() - 8, 4), "IEND") << "nothing may follow the image";
  }
}

TEST_F(WritePNGTest, ImagesLibpngRefusesGiveFalseAndLeaveNoFile) {
  struct Case {
    const char* name;
    int32_t width, height;
  } cases[] = {
      {"no width", 0, 10},
      {"no height", 10, 0},
      {"past libpng's width limit", 1000001, 1},
  };
  const std::vector<uint8_t> raster(3 * 1000001);
  // A zero size returns before the output is opened. 1000001 passes that check and is refused
  // inside libpng, whose error jumps back before the commit that gives the file its name.
  for (const Case& c : cases) {
    const std::string path = dir.path().string() + "/refused.png";
    EXPECT_FALSE(WritePNG(raster.data(), path, c.width, c.height)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
  }
}

TEST_F(WritePNGTest, AFileThatCannotBeCreatedRaisesTheOutputError) {
  const std::vector<uint8_t> raster(3);
  const std::string path = dir.path().string() + "/missing/page.png";
  EXPECT_THROW(WritePNG(raster.data(), path, 1, 1), meetrix::platform::OutputError);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WritePNGTest, AWriteErrorRaisesAndRemovesTheHalfWrittenFile) {
  const std::string path = dir.path().string() + "/full.png";
  // These 480000 bytes hardly compress, so the PNG goes far past the limit set below.
  const std::vector<uint8_t> raster = Noise(3 * 400 * 400);
  // The file size limit makes the stream's writes fail past 64 KiB, as a
  // full disk would; it is set in a child so this process keeps writing.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ would by default kill the child at the limit; with it ignored, the write fails with
    // an error that the stream can raise.
    const rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 10;
    try {
      WritePNG(raster.data(), path, 400, 400);
      code = 11;  // returned instead of raising
    } catch (const KLU_T_MT::CKLUError&) {
      // WritePNG has unwound by now, so its own cleanup is already done when the path is checked.
      code = std::filesystem::exists(path) ? 12 : 0;
    } catch (...) {
      code = 13;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code to read, so this comes before WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11: no error raised, 12: the partial file stayed";
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace quorvel
