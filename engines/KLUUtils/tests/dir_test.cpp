// The base utilities' folder and file procedures on the real file system.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine_fixture.h"
#include "meetrix/testing/testkit.h"

namespace {

namespace fs = std::filesystem;
using meetrix::testing::TempDir;

// Starts the library on the test engine and fetches its procedures through the same lookup that
// other engines use, so each test also exercises the registration.
class UtilsDir : public klu_test::KLUEngine {
 protected:
  void SetUp() override {
    KLUEngine::SetUp();
    // If this fails the test body is skipped but TearDown still runs; KLUUtilsStop then just
    // returns 0.
    ASSERT_EQ(KLUUtilsStart(lookup), 1);
    dir = klu_test::Bind<KLUUtilsDirProcs>(lookup, klu_names::kUtilsDir);
  }
  void TearDown() override {
    // Stopped first, because the library withdraws its procedures from the engine that the base
    // class tears down.
    KLUUtilsStop();
    KLUEngine::TearDown();
  }
  // The text of a handed-back atom, released.
  std::string Text(KLUStringAtom atom) {
    // Copied before the atom is deleted, since the characters belong to the atom.
    std::string text = atom ? strings.GetCString(atom) : "<null>";
    strings.DeleteStringAtom(atom);
    return text;
  }

  KLUUtilsDirProcs dir{};
  TempDir scratch;
};

TEST_F(UtilsDir, FoldersComeBackAbsoluteWithoutATrailingSeparator) {
  KLUStringAtom atom = nullptr;
  ASSERT_EQ(Message(dir.GetCurrent(&atom)), "");
  EXPECT_EQ(Text(atom), fs::current_path().string());

  // The variable belongs to the whole process, so it is put back after the call. An empty value is
  // treated like an unset one.
  const std::string old_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  // The added slash must be gone from the answer.
  setenv("TMPDIR", (scratch.path().string() + "/").c_str(), 1);
  ASSERT_EQ(Message(dir.GetTempDir(&atom)), "");
  EXPECT_EQ(Text(atom), scratch.path().string());
  if (old_tmpdir.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", old_tmpdir.c_str(), 1);
  }

  const fs::path cwd = fs::current_path();
  fs::current_path(scratch.path());
  // Neither a nor b exists in the scratch folder; the path is resolved as text, with "b/.."
  // cancelling out.
  ASSERT_EQ(Message(dir.GetFilePathSpec(&atom, "a/./b/../c.txt")), "");
  EXPECT_EQ(Text(atom), (scratch.path() / "a/c.txt").string());
  ASSERT_EQ(Message(dir.GetFilePathSpec(&atom, "/x//y/")), "");
  EXPECT_EQ(Text(atom), "/x/y");
  // Restored so that later tests do not run inside a folder that goes away with this fixture.
  fs::current_path(cwd);
}

TEST_F(UtilsDir, MakesTestsDeletesAndRenamesWithoutReplacing) {
  const std::string nested = (scratch / "one/two/three").string();
  ASSERT_EQ(Message(dir.NewKLUUtilsDir(nested.c_str())), "");
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(Message(dir.NewKLUUtilsDir(nested.c_str())), "") << "an existing folder is fine";

  const std::string file = (scratch / "file.txt").string();
  // The temporary stream closes at the end of the statement, so the content is on disk for the
  // next call.
  std::ofstream(file) << "kept";
  EXPECT_NE(Message(dir.NewKLUUtilsDir(file.c_str())), "") << "a file is not a folder";

  struct ExistsCase {
    std::string path;
    int32_t exists;
  };
  // The last path goes through a regular file, which the system reports as "not a directory"; the
  // procedure must answer 0 for it rather than fail.
  const ExistsCase cases[] = {
      {file, 1}, {nested, 1}, {(scratch / "missing").string(), 0}, {file + "/under-a-file", 0}};
  for (const auto& c : cases) {
    // Neither valid answer, so the comparison also shows that the procedure wrote a value.
    int32_t exists = -1;
    EXPECT_EQ(Message(dir.FileExists(&exists, c.path.c_str())), "") << c.path;
    EXPECT_EQ(exists, c.exists) << c.path;
  }

  // Rename refuses to replace what is there, and leaves both files whole.
  const std::string other = (scratch / "other.txt").string();
  std::ofstream(other) << "other";
  EXPECT_NE(Message(dir.Rename(file.c_str(), other.c_str())).find("exists"), std::string::npos);
  EXPECT_TRUE(fs::exists(file));
  std::ifstream in(other);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "other");
  const std::string moved = (scratch / "moved.txt").string();
  ASSERT_EQ(Message(dir.Rename(file.c_str(), moved.c_str())), "");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(moved));

  // Delete takes a file or an empty folder, never a tree.
  const std::string one = (scratch / "one").string();
  // "one" still holds two/three, so it must be refused. "three" is empty and can be deleted below.
  EXPECT_NE(Message(dir.Delete(one.c_str())), "");
  EXPECT_TRUE(fs::exists(nested));
  ASSERT_EQ(Message(dir.Delete(nested.c_str())), "");
  ASSERT_EQ(Message(dir.Delete(moved.c_str())), "");
  EXPECT_FALSE(fs::exists(moved));
  // The text comes from strerror, so this also checks that the system's reason reaches the caller.
  EXPECT_NE(Message(dir.Delete(moved.c_str())).find("No such file"), std::string::npos);
}

TEST_F(UtilsDir, UniqueFilesAreCreatedEmptyAndPrivate) {
  const std::string folder = scratch.path().string();
  // A set drops duplicates, so its size of 20 at the end proves that all the names differ.
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    KLUStringAtom atom = nullptr;
    ASSERT_EQ(Message(dir.CreateUniqueFilename(&atom, folder.c_str(), "page-", ".swf")), "");
    const fs::path path = Text(atom);
    EXPECT_EQ(path.parent_path(), scratch.path());
    EXPECT_EQ(path.filename().string().rfind("page-", 0), 0u);
    EXPECT_EQ(path.extension(), ".swf");
    EXPECT_EQ(fs::file_size(path), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    names.insert(path.string());
  }
  EXPECT_EQ(names.size(), 20u);

  struct Refused {
    const char* folder;
    const char* prefix;
    const char* extension;
  };
  const std::string missing = (scratch / "missing").string();
  // Two separators, a bare "..", an empty folder name and a folder that does not exist. The first
  // four are refused by the argument checks, the last only when the file is opened.
  const Refused refused[] = {{folder.c_str(), "../", ".swf"},
                             {folder.c_str(), "a", "/b"},
                             {folder.c_str(), "..", ""},
                             {"", "a", ".b"},
                             {missing.c_str(), "a", ".b"}};
  for (const auto& r : refused) {
    KLUStringAtom atom = nullptr;
    EXPECT_NE(Message(dir.CreateUniqueFilename(&atom, r.folder, r.prefix, r.extension)), "")
        << r.folder << " " << r.prefix << " " << r.extension;
    EXPECT_EQ(atom, nullptr);
  }
  // Only the 20 files from the loop are there, so no refused call left one behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 20);
}

TEST_F(UtilsDir, NullAndEmptyArgumentsAreRefused) {
  int32_t exists = 0;
  KLUStringAtom atom = nullptr;
  EXPECT_NE(Message(dir.GetTempDir(nullptr)), "");
  EXPECT_NE(Message(dir.GetFilePathSpec(&atom, "")), "");
  EXPECT_NE(Message(dir.FileExists(&exists, nullptr)), "");
  // The path is fine here; the missing out-parameter alone must cause the refusal.
  EXPECT_NE(Message(dir.FileExists(nullptr, "/")), "");
  EXPECT_NE(Message(dir.NewKLUUtilsDir("")), "");
  EXPECT_NE(Message(dir.Delete(nullptr)), "");
  // The empty target is refused before the file system is touched, so it does not matter whether
  // "a" exists.
  EXPECT_NE(Message(dir.Rename("a", "")), "");
}

}  // namespace
