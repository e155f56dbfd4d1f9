#pragma once
// The progress server: lets another process follow a run and abort it over
// one-byte commands ("n" page count, "s" pages done, "a" abort), one client
// at a time.

#include <cstdint>
#include <string>

#include "threads.h"

namespace quorvel {

class TCPServer : public MTPLineThread {
 public:
  // bindAddress is an IPv4 address; the default keeps the server local.
  explicit TCPServer(uint16_t port, std::string bindAddress = DefaultBindAddress());
  // Shuts the listening socket and joins the thread.
  ~TCPServer() override;

  // Opens, binds and listens, then starts the thread. False when it is
  // running already or the socket cannot be set up.
  bool Start();
  bool Running() const { return m_running; }
  uint16_t Port() const { return m_port; }

  // $QUORVEL_TCP_BIND_ADDRESS, else 127.0.0.1.
  static std::string DefaultBindAddress();

 protected:
  void Run() override;
  void OnStop() override;

 private:
  // Waits until `fd` is readable; false when the thread is asked to stop.
  bool WaitReadable(int fd);
  // Waits for `events` on `fd`; false when the thread is asked to stop.
  bool Wait(int fd, short events);
  // Sends all of `bytes`; false when the client is gone or the thread is
  // asked to stop.
  bool SendAll(int fd, const std::string& bytes);
  void Serve(int client);

  uint16_t m_port;
  std::string m_bindAddress;
  bool m_running = false;
  int m_listener = -1;
  int m_wake = -1;  // an eventfd that Stop signals
};

}  // namespace quorvel
