/*
 * Checks three steps on their own, without loading the plug-in: the parsing of the origins text,
 * the search for an origin host in a URI, and the reading of the file. The first two are fed from
 * tables of input and expected result; the reader runs against real directory entries in a
 * temporary directory that each reader test makes for itself. What matters most there is that two
 * outcomes with an empty list stay apart: no error for a missing file, an error text for an entry
 * that exists but cannot be read.
 */
#include "access_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "meetrix/testing/testkit.h"

namespace meetrix::access {
namespace {

using Origins = std::vector<std::string>;

TEST(ParseAllowedOrigins, FollowsTheSectionRules) {
  // The third text keeps "a" and "b" but drops "between", which follows the empty line that closed
  // the section. In the sixth, a marker line inside an open section adds no origin itself, and the
  // repeated "a" is kept twice.
  const std::pair<const char*, Origins> cases[] = {
      {"[ALLOWED_ORIGINS]\nhosta\nhosta:8443\n\nother\n", {"hosta", "hosta:8443"}},
      {"ALLOWED_ORIGINS\n\nhosta\n", {}},
      {"ALLOWED_ORIGINS\na\n\nbetween\nALLOWED_ORIGINS=\nb\n", {"a", "b"}},
      {"  \t hosta \r\n\tALLOWED_ORIGINS  \r\n  hostb \t\r\n host c \r\n", {"hostb", "host c"}},
      {"ALLOWED_ORIGINS\r\nhosta\r\n   \r\nhostb\r\n", {"hosta"}},
      {"ALLOWED_ORIGINS\na\na\nALLOWED_ORIGINS again\nb", {"a", "a", "b"}},
      {"allowed_origins\nhosta\n", {}},
      {"", {}},
  };
  for (const auto& [text, origins] : cases) EXPECT_EQ(ParseAllowedOrigins(text), origins) << text;
}

TEST(OriginHost, FindsTheHostAfterTheQuestionMark) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"app?u=rtmp://HOSTA/room", "HOSTA"},
      {"app?u=rtmp://hosta:1935/room", "hosta:1935"},
      {"rtmp://server/app?u=https://user@hosta:8443/x?y", "user@hosta:8443"},
      {"app?u=rtmp://hosta", "hosta"},
      {"app?u=rtmp:hosta", std::nullopt},  // no "/" after the "?"
      {"app/room", std::nullopt},
      {"app?x=1/2", std::nullopt},
      {"rtmp://hosta/app?x=1/2", std::nullopt},  // "://" only before the "?"
      {"app?/u=rtmp://hosta?q=1", "hosta?q=1"},
      {"app?/u=rtmp://", ""},
      {"app?/u=rtmp://h", "h"},
      {"app?/u=rtmp:///x", "/x"},  // the "/" search starts at the host's second character
      {"", std::nullopt},
  };
  for (const auto& [uri, host] : cases) EXPECT_EQ(OriginHost(uri), host) << uri;
}

TEST(ReadConfigFile, MissingFileIsEmptyButUnreadableFileIsAnError) {
  const testing::TempDir scratch;
  const std::filesystem::path& dir = scratch.path();
  std::filesystem::create_directories(dir / "folder.ini");
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(dir / "ok.ini") << "ALLOWED_ORIGINS\nhosta\n";

  EXPECT_EQ(ReadConfigFile((dir / "ok.ini").string()).origins, Origins{"hosta"});
  EXPECT_FALSE(ReadConfigFile((dir / "ok.ini").string()).error);
  const ConfigFile missing = ReadConfigFile((dir / "missing.ini").string());
  EXPECT_TRUE(missing.origins.empty());
  EXPECT_FALSE(missing.error);
  const ConfigFile folder = ReadConfigFile((dir / "folder.ini").string());
  EXPECT_TRUE(folder.origins.empty());
  ASSERT_TRUE(folder.error);
  EXPECT_EQ(*folder.error, "Is a directory");
  // A configured file behind a dangling link cannot be read: an error, so
  // that every connection is refused, not accepted.
  std::filesystem::create_symlink(dir / "gone.ini", dir / "dangling.ini");
  const ConfigFile dangling = ReadConfigFile((dir / "dangling.ini").string());
  EXPECT_TRUE(dangling.origins.empty());
  ASSERT_TRUE(dangling.error);
  EXPECT_EQ(*dangling.error, "a symbolic link to a missing file");
}

// A FIFO or socket in place of the file is refused at once, never waited on.
TEST(ReadConfigFile, OnlyARegularFileIsRead) {
  const testing::TempDir scratch;
  const std::filesystem::path& dir = scratch.path();
  const std::string fifo = (dir / "fifo.ini").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = (dir / "socket.ini").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy also writes the terminating zero into the fixed array.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  // Binding creates the socket's directory entry; the test never needs to listen on it.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  for (const std::string& path : {fifo, socket_path}) {
    // Runs on its own thread so that a blocked open shows up as a timeout, not as a hung test.
    auto read = std::async(std::launch::async, [&path] { return ReadConfigFile(path); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << path << ": still waiting";
      // Lets a reader stuck in open() go, so the test ends.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      // A non-blocking open for writing gets a descriptor only when the FIFO has a reader, hence
      // the test before closing.
      if (writer >= 0) ::close(writer);
    }
    // Waits without limit, so a stuck reader must have been released before this.
    const ConfigFile config = read.get();
    EXPECT_TRUE(config.origins.empty()) << path;
    ASSERT_TRUE(config.error) << path;
    EXPECT_EQ(*config.error, "not a regular file") << path;
  }
  ::close(listener);
}

}  // namespace
}  // namespace meetrix::access
