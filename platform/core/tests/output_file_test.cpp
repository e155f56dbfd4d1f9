/*
 * Exercises output files in a real scratch folder: which paths are refused, when the final name
 * changes, and what remains after an error or a signal. Listing the folder shows whether a
 * temporary file was left behind. Cases that limit file size, redirect standard output or die by a
 * signal run in a forked child, so the test process keeps its own state; a child that catches the
 * expected OutputError exits with 3.
 */
#include "meetrix/platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/testing/testkit.h"

namespace meetrix::platform {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs `body` in a child and returns its wait status.
  static int InChild(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The _exit that follows skips destructors and exit handlers, so the child does not tear
      // down its copies of the parent's objects.
      body();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  // Declared before dir, which is initialized from it.
  testing::TempDir scratch;
  const fs::path dir = scratch.path();
};

// Every way of naming the input again is refused before anything is
// written, and the input keeps its bytes.
TEST_F(OutputFileTest, RefusesTheInputUnderAnyName) {
  Put("in.mp4", "source bytes");
  fs::create_directory(dir / "sub");
  // The hard link's path says nothing about the input; only the shared device and inode show that
  // they are one file.
  fs::create_hard_link(dir / "in.mp4", dir / "hard.f4v");
  fs::create_symlink("in.mp4", dir / "soft.f4v");
  const std::string input = Path("in.mp4");
  const std::string inputs[] = {input};
  for (const std::string& output :
       {input, (dir / "." / "in.mp4").string(), (dir / "sub" / ".." / "in.mp4").string(),
        Path("hard.f4v"), Path("soft.f4v")}) {
    try {
      OutputFile out(output, inputs);
      ADD_FAILURE() << output << " accepted";
    } catch (const OutputError& e) {
      EXPECT_NE(std::string(e.what()).find("it is the input"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Read("in.mp4"), "source bytes") << output;
  }
  // No temporary file is listed, because the check runs before one is created.
  EXPECT_EQ(Names(), (std::vector<std::string>{"hard.f4v", "in.mp4", "soft.f4v", "sub"}));
}

TEST_F(OutputFileTest, RefusesTwoOutputsThatAreOneFile) {
  Put("old.f4f", "x");
  fs::create_symlink("new.f4f", dir / "dangling");
  // The first pair matches by device and inode. The others do not exist yet, so they match by
  // folder and final name, with dangling first followed to new.f4f.
  const std::vector<std::pair<std::string, std::string>> same = {
      {Path("old.f4f"), (dir / "." / "old.f4f").string()},
      {Path("new.f4f"), Path("new.f4f")},
      {Path("dangling"), Path("new.f4f")},
  };
  for (const auto& [a, b] : same) {
    const std::string outputs[] = {a, b};
    EXPECT_THROW(CheckOutputs(outputs, {}), OutputError) << a << " " << b;
  }
  const std::string apart[] = {Path("old.f4f"), Path("new.f4f")};
  EXPECT_NO_THROW(CheckOutputs(apart, {}));
}

// A device, a FIFO or a folder is never replaced by a plain file; the null
// device takes the bytes and stays the device.
TEST_F(OutputFileTest, ExistingSpecialFiles) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  fs::create_symlink("fifo", dir / "to-fifo");
  // The type comes from stat, without opening the path, so a FIFO with no reader cannot block the
  // test. /dev/zero is a character device too, but its device number differs from that of
  // /dev/null.
  for (const std::string& output :
       {Path("fifo"), Path("folder"), Path("to-fifo"), std::string("/dev/zero")}) {
    EXPECT_THROW(OutputFile{output}, OutputError) << output;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));

  OutputFile null("/dev/null");
  null.Write("abc", 3);
  null.Commit();
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(OutputFileTest, FinalNameAppearsOnlyWhenComplete) {
  Put("keep.png", "old");
  ::chmod(Path("keep.png").c_str(), 0640);
  {
    OutputFile out(Path("keep.png"));
    out.Write("new", 3);
    EXPECT_EQ(Read("keep.png"), "old");
    out.Commit();
  }
  EXPECT_EQ(Read("keep.png"), "new");
  // The temporary file starts as 0600, so the group read bit shows that the old mode 0640 was
  // carried over.
  EXPECT_EQ(fs::status(dir / "keep.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    // Neither is committed, so the destructors unlink both temporary files: the old content stays
    // and fresh.png never appears.
    OutputFile abandoned(Path("keep.png"));
    abandoned.Write("half", 4);
    OutputFile fresh(Path("fresh.png"));
  }
  EXPECT_EQ(Read("keep.png"), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.png"});
}

// The temporary name must not push a legal long name over the limit.
TEST_F(OutputFileTest, LongestLegalName) {
  // The temporary name is .mx- and six characters, 10 in all, however long this one is.
  const std::string name(255, 'n');
  OutputFile out(Path(name));
  out.Write("x", 1);
  out.Commit();
  EXPECT_EQ(Read(name), "x");
}

TEST_F(OutputFileTest, LinksStayLinks) {
  Put("target", "old");
  fs::create_directory(dir / "sub");
  fs::create_symlink("target", dir / "link");
  // The relative target is resolved from the link's own folder, so sub/dangling leads to fresh
  // beside sub.
  fs::create_symlink("../fresh", dir / "sub" / "dangling");
  for (const auto& [output, file] : std::vector<std::pair<std::string, std::string>>{
           {Path("link"), "target"}, {Path("sub/dangling"), "fresh"}}) {
    OutputFile out(output);
    out.Write("new", 3);
    out.Commit();
    EXPECT_EQ(Read(file), "new") << output;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(output))) << output;
  }
}

// A full file system, seen as the file size limit: the failure is reported
// and the final name never appears.
TEST_F(OutputFileTest, WriteErrorFails) {
  const std::string path = Path("big.f4v");
  const int status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, writing past 4096 bytes fails with an error instead of ending the
    // child; the 65536-byte block goes well past that.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Unwinding destroys out before the handler calls _exit, so its temporary file is already
    // gone.
    try {
      OutputFile out(path);
      const std::string block(1 << 16, 'b');
      out.Write(block.data(), block.size());
      out.Commit();
    } catch (const OutputError&) {
      ::_exit(3);
    }
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_TRUE(Names().empty());
}

TEST_F(OutputFileTest, StandardOutputWriteErrorFails) {
  const int status = InChild([] {
    const int full = ::open("/dev/full", O_WRONLY);
    ::dup2(full, STDOUT_FILENO);
    std::fputs("lost", stdout);
    try {
      FinishStandardOutput();
    } catch (const OutputError&) {
      ::_exit(3);
    }
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
}

TEST_F(OutputFileTest, TerminationLeavesNoFile) {
  const std::string path = Path("killed.f4v");
  const int status = InChild([&] {
    OutputFile out(path);
    out.Write("part", 4);
    // Moves the bytes from the buffer into the file, so the signal handler has a partly written
    // file to unlink.
    std::fflush(out.Stream());
    ::raise(SIGTERM);
  });
  // The handler raises the signal again under the default action, so the parent sees death by
  // SIGTERM and not a plain exit.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace meetrix::platform
