#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "entry.h"
#include "fakes.h"
#include "run_state.h"
#include "tcp_server.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakePage;
using testing::FakePdfEngine;
using testing::ListDir;
using testing::TempDir;
using testing::TestPageLoop;

// A client on 127.0.0.1 with a receive time limit, so a missing reply fails
// the test instead of hanging it.
class Client {
 public:
  explicit Client(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Small, so that replies nobody reads fill it soon.
    const int small = 4096;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { Close(); }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  bool Connected() const { return m_connected; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Bytes sent but not yet taken by the peer.
  int Unsent() const {
    int queued = 0;
    ::ioctl(m_fd, SIOCOUTQ, &queued);
    return queued;
  }
  // What the socket takes without waiting.
  ssize_t TrySend(const std::string& bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // Exactly `count` bytes, or fewer when none came within the time limit.
  std::string Receive(size_t count, std::chrono::milliseconds limit = 5000ms) {
    std::string bytes;
    while (bytes.size() < count) {
      pollfd fd{m_fd, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0) break;
      char buffer[64];
      const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }
  // The reply to one command: digits and two zero bytes.
  std::string Reply() {
    std::string bytes;
    while (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, std::string(2, '\0')) != 0) {
      const std::string next = Receive(1);
      if (next.empty()) break;
      bytes += next;
    }
    return bytes;
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
};

std::string Number(const char* digits) {
  return std::string(digits) + std::string(2, '\0');
}

TEST(TCPServer, RepliesToCountCommandsAndIgnoresOthers) {
  PageRun().Reset(-1, 12);
  const uint16_t port = testing::FreePort();
  TCPServer server(port);
  ASSERT_TRUE(server.Start());
  EXPECT_FALSE(server.Start());  // running already

  Client client(port);
  ASSERT_TRUE(client.Connected());
  client.Send("snx");
  EXPECT_EQ(client.Receive(3), Number("0"));
  EXPECT_EQ(client.Receive(4), Number("12"));
  EXPECT_EQ(client.Receive(1, 100ms), "");  // nothing for "x"
  PageRun().CountDone();
  client.Send("Ss");  // commands are case-sensitive
  EXPECT_EQ(client.Receive(3), Number("1"));
  EXPECT_FALSE(PageRun().Aborted());
  client.Send("a");
  EXPECT_EQ(client.Receive(1, 100ms), "");
  EXPECT_TRUE(PageRun().Aborted());
  PageRun().Reset(-1, 0);
}

TEST(TCPServer, ServesTheNextClientWhenOneCloses) {
  PageRun().Reset(-1, 7);
  const uint16_t port = testing::FreePort();
  TCPServer server(port);
  ASSERT_TRUE(server.Start());
  Client first(port);
  Client second(port);  // waits in the backlog
  ASSERT_TRUE(first.Connected() && second.Connected());
  second.Send("n");
  first.Send("n");
  EXPECT_EQ(first.Receive(3), Number("7"));
  EXPECT_EQ(second.Receive(1, 100ms), "");  // not served yet
  first.Close();
  EXPECT_EQ(second.Receive(3), Number("7"));
}

TEST(TCPServer, ListensOnLoopbackByDefaultAndRefusesAPortInUse) {
  EXPECT_EQ(TCPServer::DefaultBindAddress(), "127.0.0.1");
  const uint16_t port = testing::FreePort();
  TCPServer first(port);
  ASSERT_TRUE(first.Start());
  TCPServer second(port);
  EXPECT_FALSE(second.Start());
  TCPServer badAddress(testing::FreePort(), "not an address");
  EXPECT_FALSE(badAddress.Start());
}

TEST(TCPServer, StopsWhileAClientStaysConnectedAndIdle) {
  const uint16_t port = testing::FreePort();
  std::optional<TCPServer> server(std::in_place, port);
  ASSERT_TRUE(server->Start());
  Client idle(port);
  ASSERT_TRUE(idle.Connected());
  idle.Send("n");
  ASSERT_FALSE(idle.Reply().empty());  // being served, now blocked reading
  auto done = std::async(std::launch::async, [&] { server.reset(); });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
  Client late(port);
  EXPECT_FALSE(late.Connected());  // the listening socket is shut
}

// A client that keeps asking and never reads fills its socket: the server
// still stops when the run ends.
TEST(TCPServer, StopsWhileAClientAsksAndNeverReads) {
  PageRun().Reset(-1, 12);
  const uint16_t port = testing::FreePort();
  std::optional<TCPServer> server(std::in_place, port);
  ASSERT_TRUE(server->Start());
  Client greedy(port);
  ASSERT_TRUE(greedy.Connected());
  // Asks until the server takes no more of the asking: its replies then
  // fill the socket buffers and it waits to send.
  const std::string asks(1 << 16, 'n');
  int still = 0;
  int last = -1;
  for (auto start = std::chrono::steady_clock::now();
       still < 6 && std::chrono::steady_clock::now() - start < 60s;) {
    greedy.TrySend(asks);
    std::this_thread::sleep_for(50ms);
    const int queued = greedy.Unsent();
    still = queued > 0 && queued == last ? still + 1 : 0;
    last = queued;
  }
  ASSERT_EQ(still, 6) << "the server kept reading";
  auto done = std::async(std::launch::async, [&] { server.reset(); });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
  PageRun().Reset(-1, 0);
}

// A real run with the server: a client follows it and aborts it.
TEST(TCPServer, AbortDuringARunDeletesTheMoviesAndWritesNoLayout) {
  ::setenv("QUORVEL_COMMON_FILES_DIR",
           (std::string(std::getenv("MEETRIX_BIN")) + "/CommonFiles").c_str(), 1);
  FakePdfEngine engine;
  engine.pages = std::vector<FakePage>(20);
  TestPageLoop loop;
  // Pages 0 to 2 go through; page 3 waits until the client has aborted.
  std::promise<void> abortSent;
  std::shared_future<void> aborted = abortSent.get_future().share();
  std::promise<void> threeDone;
  std::atomic<int> pagesStarted{0};
  loop.beforePage = [&](int32_t index) {
    if (++pagesStarted == 4) threeDone.set_value();
    if (index >= 3) aborted.wait();
  };
  ProgramServices services = testing::TestServices(engine, loop);
  TempDir dir;
  const uint16_t port = testing::FreePort();
  std::ostringstream out;
  std::ostringstream err;
  auto run = std::async(std::launch::async, [&] {
    return RunQuorvel(
        {"-i", "/docs/in.pdf", "-o", dir.path().string() + "/", "-s", std::to_string(port)},
        services, out, err);
  });
  ASSERT_EQ(threeDone.get_future().wait_for(10s), std::future_status::ready);
  {
    Client client(port);
    ASSERT_TRUE(client.Connected());
    client.Send("n");
    EXPECT_EQ(client.Reply(), Number("20"));
    client.Send("s");
    EXPECT_EQ(client.Reply(), Number("3"));
    EXPECT_EQ(ListDir(dir.path().string()), (std::vector<std::string>{"1.swf", "2.swf", "3.swf"}));
    client.Send("a");
    // The abort is taken before the page goes on.
    for (int i = 0; i < 500 && !PageRun().Aborted(); ++i) std::this_thread::sleep_for(10ms);
  }
  abortSent.set_value();
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(run.get(), kExitAborted) << err.str();
  EXPECT_EQ(loop.Taken(), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(ListDir(dir.path().string()).empty());
}

}  // namespace
}  // namespace quorvel
