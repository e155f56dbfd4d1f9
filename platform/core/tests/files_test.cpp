#include "meetrix/platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "meetrix/testing/testkit.h"

namespace meetrix::platform {
namespace {

namespace fs = std::filesystem;

// Only a regular file goes; a FIFO, a folder and a link (with the file it
// names) stay where they were.
TEST(RemoveIfRegularFile, RemovesOnlyARegularFile) {
  const testing::TempDir scratch;
  const fs::path& dir = scratch.path();
  std::ofstream(dir / "file") << "half";
  std::ofstream(dir / "target") << "kept";
  fs::create_symlink(dir / "target", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  RemoveIfRegularFile((dir / "file").string());
  EXPECT_FALSE(fs::exists(dir / "file"));
  RemoveIfRegularFile((dir / "missing").string());
  for (const char* kept : {"link", "folder", "fifo"}) {
    RemoveIfRegularFile((dir / kept).string());
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / kept))) << kept;
  }
  EXPECT_TRUE(fs::exists(dir / "target"));
}

}  // namespace
}  // namespace meetrix::platform
