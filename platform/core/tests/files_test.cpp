#include "meetrix/platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace meetrix::platform {
namespace {

namespace fs = std::filesystem;

// Only a regular file goes; a FIFO, a folder and a link (with the file it
// names) stay where they were.
TEST(RemoveIfRegularFile, RemovesOnlyARegularFile) {
  std::string name = (fs::temp_directory_path() / "meetrix-files-XXXXXX").string();
  ASSERT_NE(::mkdtemp(name.data()), nullptr);
  const fs::path dir = name;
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
  fs::remove_all(dir);
}

}  // namespace
}  // namespace meetrix::platform
