// Names from documents as file names, and the folder writer that keeps them
// inside their folder.

#include "safe_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "fakes.h"

namespace quorvel {
namespace {

using testing::FileExists;
using testing::ListDir;
using testing::ReadFile;
using testing::TempDir;

// Checks names against a table, then drives the folder writer in a temporary folder with links, a
// parent path, nested folders and a source that fails. Bytes supplies the content for the writes
// that should succeed or be refused. What matters afterwards is what is on disk: the link's target
// keeps its text, nothing appears outside the folder, and a failed write leaves no entry at all.
TEST(SafeNames, OnlyPlainComponentsThatAreNoOutputOfOursPass) {
  struct Case {
    std::string name;
    bool safe;
  };
  // The explicit length of 5 keeps the zero byte inside the name, where a plain literal would stop
  // at "nul". "bad\xC3" ends in the middle of a UTF-8 sequence. Lengths are limited at 255 bytes.
  const Case cases[] = {
      {"report.pdf", true},
      {"..hidden", true},
      {"r\xC3\xA9sum\xC3\xA9.pdf", true},
      {"12.swf.txt", false},  // read as a movie of ours with a suffix
      {"a1.swf", true},
      {"Layout.xml", false},  // the same file where names ignore case
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"/etc/passwd", false},
      {"a/b", false},
      {"a\\b", false},
      {"tab\there", false},
      {"del\x7F", false},
      {std::string("nul\0x", 5), false},
      {"bad\xC3", false},
      {"\xED\xA0\x80", false},  // a surrogate
      {"7.swf", false},
      {"12.png", false},
      {"layout.xml", false},
      {"collection.xml", false},
      {std::string(256, 'a'), false},
      {std::string(255, 'a'), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnsafeNameReason(c.name).empty(), c.safe) << c.name;
  }
}

// The text is copied into shared storage, so a temporary may be passed, and copies of the source
// all draw from the same remainder.
DataSource Bytes(const std::string& data) {
  auto left = std::make_shared<std::string>(data);
  return [left](char* buffer, size_t size) {
    const size_t n = std::min(size, left->size());
    left->copy(buffer, n);
    left->erase(0, n);
    return n;
  };
}

TEST(OutputFolder, WritesWholeFilesAndReplacesLinksInsteadOfFollowingThem) {
  TempDir dir;
  const std::string outside = dir.path().string() + "/outside.txt";
  { std::ofstream(outside) << "keep"; }
  // Building the folder object also creates the folder, which the link made on the next line
  // depends on.
  const OutputFolder folder(dir.path().string() + "/files");
  ASSERT_EQ(::symlink(outside.c_str(), (dir.path().string() + "/files/link.txt").c_str()), 0);
  // Had the link been followed, the 10000 bytes would have landed in outside.txt. The link itself
  // gives way to a regular file.
  folder.WriteFile("link.txt", Bytes(std::string(10000, 'x')));
  EXPECT_EQ(ReadFile(outside), "keep");
  EXPECT_EQ(ReadFile(dir.path().string() + "/files/link.txt"), std::string(10000, 'x'));

  // A child folder that is a link is refused.
  ASSERT_EQ(::symlink(dir.path().string().c_str(), (dir.path().string() + "/files/up").c_str()), 0);
  // The link points at the parent, so accepting it would let later writes land outside the folder.
  EXPECT_THROW(folder.Child("up"), std::runtime_error);
  EXPECT_THROW(folder.WriteFile("../escape", Bytes("x")), std::runtime_error);
  // Neither folder exists beforehand; Child creates each level as it goes down.
  folder.Child("sub").Child("deeper").WriteFile("f", Bytes("deep"));
  EXPECT_EQ(ReadFile(dir.path().string() + "/files/sub/deeper/f"), "deep");
  EXPECT_FALSE(FileExists(dir.path().string() + "/escape"));
}

TEST(OutputFolder, AReadErrorLeavesNeitherTheFileNorItsTemporary) {
  TempDir dir;
  const OutputFolder folder(dir.path().string());
  int calls = 0;
  EXPECT_THROW(folder.WriteFile("broken.bin",
                                [&](char* buffer, size_t size) -> size_t {
                                  // Two full buffers are handed over before the error, so there is
                                  // partial data to clean up.
                                  if (++calls > 2) throw std::runtime_error("damaged stream");
                                  std::fill(buffer, buffer + size, 'b');
                                  return size;
                                }),
               std::runtime_error);
  EXPECT_TRUE(ListDir(dir.path().string()).empty());
}

}  // namespace
}  // namespace quorvel
