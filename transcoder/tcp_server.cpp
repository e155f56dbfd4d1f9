/*
 * Serves page counts and takes abort requests over TCP on a thread of its own, reading and
 * changing the run only through PageRun(). Run accepts a client and stays in Serve until that
 * client leaves, so further clients wait in the listen queue. All waiting goes through Wait, which
 * watches the stop event beside the socket; that is how a stop request ends an idle server or a
 * stalled send.
 */
#include "tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "run_state.h"

namespace quorvel {
namespace {

// The value's digits and two zero bytes.
std::string NumberReply(uint32_t value) {
  // 12 becomes the four bytes '1', '2', 0, 0; the zeros tell the client where the number ends.
  std::string reply = std::to_string(value);
  reply.push_back('\0');
  reply.push_back('\0');
  return reply;
}

}  // namespace

std::string TCPServer::DefaultBindAddress() {
  const char* address = std::getenv("QUORVEL_TCP_BIND_ADDRESS");
  // A variable that is set but empty counts as not set.
  return address && *address ? address : "127.0.0.1";
}

TCPServer::TCPServer(uint16_t port, std::string bindAddress)
    : m_port(port), m_bindAddress(std::move(bindAddress)) {
  // Non-blocking, so that signalling the stop can never hold up the thread that asks for it.
  m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0) throw std::runtime_error("cannot create the server's stop event");
}

TCPServer::~TCPServer() {
  if (m_running) {
    // The thread polls both descriptors and runs this class's methods, so it must have ended
    // before they are closed and the object goes away.
    Stop();
    Join();
    m_running = false;
  }
  if (m_listener >= 0) ::close(m_listener);
  ::close(m_wake);
}

bool TCPServer::Start() {
  if (m_running) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_port);
  if (::inet_pton(AF_INET, m_bindAddress.c_str(), &address.sin_addr) != 1) return false;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A restart may follow a run whose connections are still in TIME_WAIT; a
  // port another process listens on still refuses the bind.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return false;
  }
  // Set before the thread starts, because Run reads it straight away.
  m_listener = fd;
  try {
    MTPLineThread::Start();
  } catch (const std::exception&) {
    ::close(m_listener);
    m_listener = -1;
    return false;
  }
  m_running = true;
  return true;
}

void TCPServer::OnStop() {
  // The event is never read back, so it stays readable and each later Wait returns false as well.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

bool TCPServer::WaitReadable(int fd) {
  return Wait(fd, POLLIN);
}

bool TCPServer::Wait(int fd, short events) {
  pollfd fds[2] = {{m_wake, POLLIN, 0}, {fd, events, 0}};
  for (;;) {
    if (StopRequested()) return false;
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop event is looked at before the socket, so a stop wins when both are ready.
    if (n < 0 || fds[0].revents) return false;
    // Errors and hang-ups count as ready too; the caller's next socket call then reports them.
    if (fds[1].revents) return true;
  }
}

void TCPServer::Run() {
  while (WaitReadable(m_listener)) {
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // A client that gave up before we took it is no reason to stop.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return;
    }
    Serve(client);
    ::close(client);
  }
}

// Never blocks: a client that asks and never reads fills its socket, and
// the server must still stop when the run ends.
bool TCPServer::SendAll(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed connection into an error return; without it SIGPIPE could end
    // the whole process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!Wait(fd, POLLOUT)) return false;
      continue;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void TCPServer::Serve(int client) {
  while (WaitReadable(client)) {
    char command = 0;
    const ssize_t n = ::recv(client, &command, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 means the client closed its side; Run then closes the socket and takes the next client.
    if (n <= 0) return;
    switch (command) {
      case 'n':
        if (!SendAll(client, NumberReply(PageRun().TotalPages()))) return;
        break;
      case 's':
        if (!SendAll(client, NumberReply(static_cast<uint32_t>(PageRun().DonePages())))) return;
        break;
      case 'a':
        // No reply is sent for an abort.
        PageRun().RequestAbort();
        break;
      default:
        break;
    }
  }
}

}  // namespace quorvel
