/*
 * Compares formatted messages with literal lines, sends messages through real datagram sockets,
 * and checks the format against the logger program. The tests that deliver messages bind a
 * receiver first, then send, then read, because a datagram needs an existing socket at its path
 * and each recv takes one datagram. The literal lines use a fixed time and process id; where
 * logger supplies its own, both are overwritten before the comparison.
 */
#include "meetrix/platform/syslog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "meetrix/testing/run_program.h"
#include "meetrix/testing/testkit.h"

namespace meetrix::platform::syslog {
namespace {

using namespace std::chrono;

// These seconds are 2026-06-17T12:40:00Z. The 42 microseconds show that the fraction is padded to
// six digits, as ".000042".
const system_clock::time_point kTime =
    system_clock::time_point(seconds(1781700000) + microseconds(42));

// The line is the exact output expected for the message and host name at kTime with process id 77.
struct FormatCase {
  Message message;
  std::string hostname;
  std::string line;
};

TEST(Format, BuildsRfc5424Lines) {
  // In the case with the long name, "my app" and the two bytes of one accented letter make 8
  // bytes, so the cut at 48 leaves 40 of the 60 "x". The space and both non-ASCII bytes turn into
  // "_".
  const FormatCase cases[] = {
      {{kFacilityUser,
        Severity::kWarning,
        "App",
        "4096",
        {{"journal@32473", {{"category", "20000"}, {"categoryName", "Info"}}}},
        "hello world"},
       "host1",
       "<12>1 2026-06-17T12:40:00.000042Z host1 App 77 4096 "
       "[journal@32473 category=\"20000\" categoryName=\"Info\"] hello world"},
      // Empty fields are "-", an empty text is left out.
      {{kFacilityUser, Severity::kError, "", "", {}, ""},
       "",
       "<11>1 2026-06-17T12:40:00.000042Z - - 77 - -"},
      // Header fields hold printable ASCII only and keep their lengths.
      {{kFacilityUser,
        Severity::kInformational,
        "my app\xC3\xA9" + std::string(60, 'x'),
        "id",
        {},
        "t"},
       "h",
       "<14>1 2026-06-17T12:40:00.000042Z h my_app__" + std::string(40, 'x') + " 77 id - t"},
      // Parameter values escape '"', '\' and ']'.
      {{kFacilityUser, Severity::kDebug, "a", "b", {{"x@1", {{"v", "q\"b\\s]e"}}}}, ""},
       "h",
       "<15>1 2026-06-17T12:40:00.000042Z h a 77 b [x@1 v=\"q\\\"b\\\\s\\]e\"]"},
      // UTF-8 text is marked with a byte-order mark; other bytes are sent as they are.
      {{kFacilityUser, Severity::kNotice, "a", "b", {}, "gr\xC3\xBC\xC3\x9F"},
       "h",
       "<13>1 2026-06-17T12:40:00.000042Z h a 77 b - \xEF\xBB\xBFgr\xC3\xBC\xC3\x9F"},
      {{kFacilityUser, Severity::kNotice, "a", "b", {}, "bad\xFF"},
       "h",
       "<13>1 2026-06-17T12:40:00.000042Z h a 77 b - bad\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.message, kTime, c.hostname, 77), c.line);
}

class SocketDir : public ::testing::Test {
 protected:
  testing::TempDir m_scratch;
  // Initialised from m_scratch, so it has to stay declared after it.
  const std::filesystem::path m_dir = m_scratch.path();
};

TEST_F(SocketDir, SendsOneDatagramPerMessage) {
  const std::string path = (m_dir / "log").string();
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  // Binding creates the socket file that the client addresses; sending before this would fail with
  // ENOENT.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  Client client(path);
  Message message;
  message.app_name = "tester";
  message.msg_id = "4096";
  message.text = "line one\nline two";
  ASSERT_EQ(client.Send(message), 0);
  message.text = "second";
  // Both messages are queued before the first read, so the two recv calls below also show that
  // each message keeps its own datagram, even with a line break inside.
  ASSERT_EQ(client.Send(message), 0);

  char buffer[4096];
  const ssize_t first = recv(fd, buffer, sizeof buffer, 0);
  ASSERT_GT(first, 0);
  const std::string line(buffer, static_cast<size_t>(first));
  // A default Message has facility 1 and severity 6, so the priority is 1 * 8 + 6 = 14.
  EXPECT_EQ(line.rfind("<14>1 ", 0), 0u) << line;
  // The search starts at the application name because the time and host name before it vary. The
  // lone "-" stands for the absent structured data.
  EXPECT_NE(line.find(" tester " + std::to_string(getpid()) + " 4096 - line one\nline two"),
            std::string::npos)
      << line;
  const ssize_t second = recv(fd, buffer, sizeof buffer, 0);
  ASSERT_GT(second, 0);
  EXPECT_TRUE(std::string(buffer, static_cast<size_t>(second)).ends_with(" - second"));
  close(fd);
}

TEST_F(SocketDir, ReportsWhyAMessageCouldNotBeSent) {
  // The directory exists but nothing was bound at this path, so the send itself fails. The path of
  // 200 bytes does not fit into sun_path and is refused before any send.
  EXPECT_EQ(Client((m_dir / "nobody").string()).Send(Message{}), ENOENT);
  EXPECT_EQ(Client(std::string(200, 'x')).Send(Message{}), ENAMETOOLONG);
}

// Header fields of a line: PRI and version, time, host, app, process id, msg id.
std::vector<std::string> Fields(const std::string& line, std::string* rest) {
  std::vector<std::string> fields;
  size_t pos = 0;
  // Only the first six spaces separate fields; what follows, structured data and text, may hold
  // spaces itself and goes to rest whole. If a line runs out of spaces, pos moves to its end and
  // the remaining fields are empty.
  for (int i = 0; i < 6; ++i) {
    const size_t space = line.find(' ', pos);
    fields.push_back(line.substr(pos, space - pos));
    pos = space == std::string::npos ? line.size() : space + 1;
  }
  *rest = line.substr(pos);
  return fields;
}

// util-linux logger speaks RFC 5424 on its own: the same event sent by it and
// formatted by us must agree in every field but the time and process id.
TEST_F(SocketDir, AgreesWithUtilLinuxLogger) {
  const std::string path = (m_dir / "log").string();
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    Message message;
    std::vector<std::string> logger_args;
  };
  // The logger arguments carry parameter values already quoted and escaped, while each Message
  // holds the raw text. Equal output therefore shows that ParamValue escapes the way logger
  // expects.
  const Case cases[] = {
      {{kFacilityUser,
        Severity::kWarning,
        "MeetrixApp",
        "4096",
        {{"journal@32473", {{"category", "20000"}, {"categoryName", "In]fo \"x\" \\y"}}}},
        "a warning"},
       {"-t", "MeetrixApp", "-p", "user.warning", "--msgid", "4096", "--sd-id", "journal@32473",
        "--sd-param", "category=\"20000\"", "--sd-param",
        "categoryName=\"In\\]fo \\\"x\\\" \\\\y\"", "--", "a warning"}},
      {{kFacilityUser,
        Severity::kError,
        "LogKit",
        "4096",
        {{"journal@32473", {{"category", "50000"}}}},
        "line one\nline two"},
       {"-t", "LogKit", "-p", "user.err", "--msgid", "4096", "--sd-id", "journal@32473",
        "--sd-param", "category=\"50000\"", "--", "line one\nline two"}},
      {{kFacilityUser, Severity::kInformational, "app", "", {}, "plain"},
       {"-t", "app", "-p", "user.info", "--", "plain"}},
  };
  for (const auto& c : cases) {
    // The "notq" setting makes logger leave out its time quality element, which Format never
    // writes; "-u" sends to the socket bound above.
    std::vector<std::string> argv = {"logger", "--rfc5424=notq", "-u", path};
    argv.insert(argv.end(), c.logger_args.begin(), c.logger_args.end());
    const auto result = testing::RunProgram(argv);
    ASSERT_EQ(result.status, 0) << result.err;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    std::string logger_rest;
    auto logger_fields = Fields(std::string(buffer, static_cast<size_t>(n)), &logger_rest);

    std::string our_rest;
    auto our_fields =
        Fields(Format(c.message, system_clock::now(), logger_fields[2], 1), &our_rest);
    // Index 1 is the time and index 4 the process id, the two fields that differ between the
    // programs.
    for (auto* fields : {&logger_fields, &our_fields}) {
      (*fields)[1] = "TIME";
      (*fields)[4] = "PID";
    }
    EXPECT_EQ(our_fields, logger_fields);
    EXPECT_EQ(our_rest, logger_rest);
  }
  close(fd);
}

TEST(DefaultSocketPath, FollowsTheSetting) {
  // Clears a value inherited from the environment so that the default is really tested; the last
  // call keeps the setting from reaching later tests in this process.
  unsetenv("MEETRIX_SYSLOG_SOCKET");
  EXPECT_EQ(DefaultSocketPath(), "/dev/log");
  setenv("MEETRIX_SYSLOG_SOCKET", "/tmp/elsewhere", 1);
  EXPECT_EQ(DefaultSocketPath(), "/tmp/elsewhere");
  unsetenv("MEETRIX_SYSLOG_SOCKET");
}

}  // namespace
}  // namespace meetrix::platform::syslog
