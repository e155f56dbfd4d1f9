// JournalSink loaded by a real Java virtual machine: a small Java program
// calls the natives, a socket standing in for /dev/log receives the events.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "meetrix/platform/registry.h"
#include "meetrix/testing/run_program.h"
#include "meetrix/testing/testkit.h"

namespace {

namespace fs = std::filesystem;
namespace registry = meetrix::platform::registry;
using meetrix::testing::RunProgram;

// Has to match the key path in event_log.h, since the library writes below it and these tests read
// there.
const std::string kApplicationKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// One RFC 5424 message taken apart; parsing fails the test on any deviation.
struct SyslogLine {
  int facility = -1;
  int severity = -1;
  std::string timestamp, hostname, app_name, proc_id, msg_id;
  std::string sd_id;
  std::vector<std::pair<std::string, std::string>> params;
  // Keeps a message with no text part apart from one whose text is empty.
  bool has_msg = false;
  std::string msg;
};

// Accepts the codes 33 to 126, which leaves out the space, and refuses an empty string.
bool IsPrintUsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 33 || c > 126) return false;
  return !s.empty();
}

::testing::AssertionResult Parse(const std::string& line, SyslogLine* out) {
  // The pattern ends in a space, so the match stops exactly where the structured data begins.
  static const std::regex header(
      R"(^<(\d{1,3})>1 (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z) (\S{1,255}) (\S{1,48}) (\d{1,128}) (\S{1,32}) )");
  std::smatch m;
  if (!std::regex_search(line, m, header))
    return ::testing::AssertionFailure() << "bad header: " << line;
  // The number packs two values as facility * 8 + severity: 11 gives facility 1 and severity 3.
  const int pri = std::stoi(m[1]);
  out->facility = pri / 8;
  out->severity = pri % 8;
  out->timestamp = m[2];
  out->hostname = m[3];
  out->app_name = m[4];
  out->proc_id = m[5];
  out->msg_id = m[6];
  // The pattern's \S also takes bytes outside ASCII, so these fields are checked again.
  for (const auto& field : {out->hostname, out->app_name, out->msg_id})
    if (!IsPrintUsAscii(field)) return ::testing::AssertionFailure() << "bad field in " << line;

  size_t pos = static_cast<size_t>(m.length(0));
  if (line.compare(pos, 1, "[") != 0) return ::testing::AssertionFailure() << "no SD: " << line;
  ++pos;
  // A name runs up to the first space, "=", "]" or quote, whichever comes first.
  const auto name_end = [&](size_t from) { return line.find_first_of(" =]\"", from); };
  size_t end = name_end(pos);
  out->sd_id = line.substr(pos, end - pos);
  pos = end;
  // Each round starts on the space before a parameter and leaves pos just behind its closing
  // quote.
  while (pos < line.size() && line[pos] == ' ') {
    end = name_end(pos + 1);
    if (end == std::string::npos || line[end] != '=' || line.compare(end + 1, 1, "\"") != 0)
      return ::testing::AssertionFailure() << "bad SD param: " << line;
    std::string name = line.substr(pos + 1, end - pos - 1), value;
    // Steps over the equals sign and the opening quote.
    pos = end + 2;
    while (pos < line.size() && line[pos] != '"') {
      // Drops the backslash and takes the next character as it is, so an escaped quote does not
      // end the value.
      if (line[pos] == '\\' && pos + 1 < line.size()) ++pos;
      value.push_back(line[pos++]);
    }
    if (pos >= line.size()) return ::testing::AssertionFailure() << "open SD value: " << line;
    ++pos;
    out->params.emplace_back(std::move(name), std::move(value));
  }
  if (line.compare(pos, 1, "]") != 0) return ::testing::AssertionFailure() << "open SD: " << line;
  ++pos;
  // A line that ends at the bracket has no text part and leaves has_msg false.
  if (pos < line.size()) {
    if (line[pos] != ' ') return ::testing::AssertionFailure() << "no space before MSG: " << line;
    out->has_msg = true;
    out->msg = line.substr(pos + 1);
  }
  return ::testing::AssertionSuccess();
}

// Compiles the Java driver once for the suite, then gives each test its own log socket, registry
// directory and reader thread. The virtual machine is a separate process that learns of the socket
// and the registry through environment variables, so a test sees its effects only as datagrams,
// files and printed output.
class JournalSinkJvm : public ::testing::Test {
 protected:
  // Compiling for each test would repeat the same slow step; the classes do not change between
  // tests. The paths of the compiler and the sources come from the environment.
  static void SetUpTestSuite() {
    s_scratch = new meetrix::testing::TempDir;
    s_classes = s_scratch->path();
    const fs::path java = fs::path(std::getenv("MEETRIX_SOURCE")) / "plugins/eventlog/tests/java";
    const auto result = RunProgram(
        {std::getenv("JAVAC"), "-d", s_classes.string(), (java / "JournalSinkDriver.java").string(),
         (java / "org/apache/log/output/os/windows/JournalSink.java").string()});
    ASSERT_EQ(result.status, 0) << result.err;
  }
  static void TearDownTestSuite() {
    delete s_scratch;
    s_scratch = nullptr;
  }

  void SetUp() override {
    fs::create_directories(m_dir / "registry");
    m_socket = (m_dir / "log").string();
    // Close-on-exec keeps the programs started by the test from inheriting the receiving end.
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(m_fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, m_socket.c_str());
    // The socket has to be bound before the Java program runs, or its events would have no
    // receiver.
    ASSERT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // 100000 microseconds, a tenth of a second. Without a timeout recv would block for good once
    // the events stop, and the reader could not be joined.
    timeval timeout{0, 100000};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The queue of a datagram socket is short: read while the JVM writes.
    m_reader = std::thread([this] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n >= 0) {
          std::lock_guard guard(m_lock);
          m_lines.emplace_back(buffer, static_cast<size_t>(n));
        } else if (m_stop) {
          break;
        }
      }
    });
  }

  void TearDown() override {
    // The flag comes before the join, which would otherwise never return, and the socket is closed
    // only after the reader has stopped using it.
    m_stop = true;
    m_reader.join();
    close(m_fd);
  }

  // Runs the Java driver on the commands and answers what it printed.
  std::string RunJava(const std::string& commands) {
    // Returns once the Java program has ended, so its events have been sent by then. The second
    // list sets its environment, the last argument is its standard input.
    const auto result = RunProgram({std::getenv("JAVA"), "-Xshare:auto", "-cp", s_classes.string(),
                                    "JournalSinkDriver", std::getenv("JOURNAL_SINK")},
                                   {"MEETRIX_SYSLOG_SOCKET=" + m_socket,
                                    "MEETRIX_REGISTRY_ROOT=" + (m_dir / "registry").string()},
                                   commands);
    EXPECT_EQ(result.status, 0) << result.err;
    m_err = result.err;
    return result.out;
  }

  std::vector<SyslogLine> Received() {
    // Ends the reader for good, so a test calls this once, after its last Java run. The join also
    // lets m_lines be read without the lock.
    m_stop = true;
    m_reader.join();
    // An empty thread takes the reader's place because TearDown joins m_reader again, and joining
    // a thread twice throws.
    m_reader = std::thread([] {});
    std::vector<SyslogLine> parsed;
    for (const auto& line : m_lines) {
      SyslogLine entry;
      EXPECT_TRUE(Parse(line, &entry));
      parsed.push_back(std::move(entry));
    }
    return parsed;
  }

  fs::path Registry() const { return m_dir / "registry"; }

  // A pointer, so that the directory is removed when the suite ends and not at program exit.
  static inline meetrix::testing::TempDir* s_scratch = nullptr;
  static inline fs::path s_classes;
  // Stands before m_dir, which takes its path during initialization.
  meetrix::testing::TempDir m_scratch;
  const fs::path m_dir = m_scratch.path();
  std::string m_socket;
  std::string m_err;
  int m_fd = -1;
  std::thread m_reader;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

TEST_F(JournalSinkJvm, EventsReachTheSystemLogWithSeverityAndCategory) {
  // "last" stands for the handle registered most recently, while "0" picks the default source. The
  // final report and the second deregistration use a handle that is already free.
  const std::string out = RunJava(
      "register\tMeetrixApp\n"
      "report\tlast\t5\tdebug text\n"
      "report\tlast\t10\tplain info\n"
      "report\tlast\t15\ta warning\n"
      "report\tlast\t20\tan error\n"
      "report\tlast\t25\tfatal \"quoted\" ]\n"
      "report\t0\t20\tvia the default source\n"
      "report\tlast\t10\t<null>\n"
      "report\tlast\t10\tGr\xC3\xBC\xC3\x9F"
      "e \xE2\x98\xBA\\nsecond line\n"
      "deregister\tlast\n"
      "report\tlast\t10\tafter deregistration\n"
      "deregister\tlast\n");
  // A report prints nothing, so the output shows just the registration and the two
  // deregistrations, the second of which finds its slot empty.
  EXPECT_EQ(out, "handle 1\nderegistered 1\nderegistered 0\n");

  struct Expected {
    int severity;
    const char* app;
    const char* category;
    const char* category_name;
    bool has_msg;
    std::string msg;
  };
  // Eight rows for nine reports: the one sent after deregistration must not arrive. A null text
  // gives a message without a text part, and the text with characters outside ASCII arrives behind
  // the UTF-8 byte order mark EF BB BF, which the plain ASCII texts do not get.
  const Expected expected[] = {
      {6, "MeetrixApp", "10000", "Debug", true, "debug text"},
      {6, "MeetrixApp", "20000", "Info", true, "plain info"},
      {4, "MeetrixApp", "20000", "Info", true, "a warning"},
      {3, "MeetrixApp", "20000", "Info", true, "an error"},
      {3, "MeetrixApp", "50000", "Fatal", true, "fatal \"quoted\" ]"},
      {3, "LogKit", "20000", "Info", true, "via the default source"},
      {6, "MeetrixApp", "20000", "Info", false, ""},
      {6, "MeetrixApp", "20000", "Info", true,
       "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
       "e \xE2\x98\xBA\nsecond line"},
  };
  const auto lines = Received();
  // Stops here on a wrong count, since the loop indexes both lists by the same number.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    const auto& want = expected[i];
    EXPECT_EQ(line.facility, 1) << i;
    EXPECT_EQ(line.severity, want.severity) << i;
    EXPECT_EQ(line.app_name, want.app) << i;
    EXPECT_EQ(line.msg_id, "4096") << i;
    EXPECT_EQ(line.sd_id, "journal@32473") << i;
    EXPECT_EQ(line.params, (std::vector<std::pair<std::string, std::string>>{
                               {"category", want.category}, {"categoryName", want.category_name}}))
        << i;
    EXPECT_EQ(line.has_msg, want.has_msg) << i;
    EXPECT_EQ(line.msg, want.msg) << i;
  }

  // The root is passed by hand because the environment variable was set for the Java process only.
  const auto key = registry::Key::Open(kApplicationKey + "MeetrixApp", Registry());
  EXPECT_EQ(key.Get("EventMessageFile"), registry::Value::String("libJournalSink.so"));
  EXPECT_EQ(key.Get("CategoryMessageFile"), registry::Value::String("libJournalSink.so"));
  EXPECT_EQ(key.Get("TypesSupported"), registry::Value::Dword(7));
  EXPECT_EQ(key.Get("CategoryCount"), registry::Value::Dword(8));
  // The default source logs without registering.
  EXPECT_FALSE(registry::Key::Exists(kApplicationKey + "LogKit", Registry()));
}

TEST_F(JournalSinkJvm, RegistrationKeepsExistingValuesAndRefusesUnsafeNames) {
  // Made before the Java program starts, with one value that differs from the 8 a new source would
  // get.
  const auto existing = registry::Key::Create(kApplicationKey + "Existing", Registry());
  existing.Set("CategoryCount", registry::Value::Dword(3));

  // Seven registrations, of which the five in the middle are refused: two with separators, one of
  // 201 characters, one empty and one null.
  const std::string out = RunJava(
      "register\tExisting\n"
      "register\t../../Evil\n"
      "register\ta/b\n"
      "register\t" +
      std::string(201, 'n') +
      "\n"
      "register\t\n"
      "register\t<null>\n"
      "register\tSecond\n"
      "report\tlast\t15\tfrom the second source\n");
  // Refused names take no slot, so "Second" gets handle 2 directly after "Existing".
  EXPECT_EQ(out, "handle 1\nhandle 0\nhandle 0\nhandle 0\nhandle 0\nhandle 0\nhandle 2\n");
  EXPECT_NE(m_err.find("JournalSink: event source name \"../../Evil\" refused"), std::string::npos)
      << m_err;

  // A single value name shows that nothing was added to the existing key, not even the values it
  // lacked.
  EXPECT_EQ(existing.ValueNames(), std::vector<std::string>{"CategoryCount"});
  EXPECT_EQ(existing.Get("CategoryCount"), registry::Value::Dword(3));
  const auto application = registry::Key::Open(kApplicationKey, Registry());
  auto names = application.SubKeyNames();
  // Sorted so that the comparison does not rest on the order in which keys are listed.
  std::sort(names.begin(), names.end());
  // Exactly these two keys: a refused name must leave nothing behind in the registry.
  EXPECT_EQ(names, (std::vector<std::string>{"Existing", "Second"}));

  const auto lines = Received();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].app_name, "Second");
  EXPECT_EQ(lines[0].severity, 4);
}

// Eight threads report 25 events each, 200 in all, on one shared library whose cached Java
// references and source table they use at the same time.
TEST_F(JournalSinkJvm, NativesMayBeCalledFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kEvents = 25;
  EXPECT_EQ(RunJava("threads\t" + std::to_string(kThreads) + "\t" + std::to_string(kEvents) + "\n"),
            "threads " + std::to_string(kThreads) + "\n");
  // Counted by source because events of different threads may arrive in any order.
  std::map<std::string, int> per_source;
  for (const auto& line : Received()) {
    EXPECT_EQ(line.severity, 4);
    ++per_source[line.app_name];
  }
  // Each thread is expected to show up under its own name. A lost event would leave a count below
  // 25, and a handle given to two threads would merge or shift the counts.
  ASSERT_EQ(per_source.size(), static_cast<size_t>(kThreads));
  for (const auto& [source, count] : per_source) EXPECT_EQ(count, kEvents) << source;
}

}  // namespace
