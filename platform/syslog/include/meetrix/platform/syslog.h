#pragma once
// The system log: RFC 5424 messages sent as datagrams to a local socket
// (/dev/log, or the path in MEETRIX_SYSLOG_SOCKET).

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace meetrix::platform::syslog {

enum class Severity {
  kEmergency = 0,
  kAlert = 1,
  kCritical = 2,
  kError = 3,
  kWarning = 4,
  kNotice = 5,
  kInformational = 6,
  kDebug = 7,
};

constexpr int kFacilityUser = 1;

struct StructuredElement {
  std::string id;  // "name@enterprise-number"
  std::vector<std::pair<std::string, std::string>> params;
};

struct Message {
  int facility = kFacilityUser;
  Severity severity = Severity::kInformational;
  std::string app_name;
  std::string msg_id;
  std::vector<StructuredElement> data;
  std::string text;  // UTF-8 when it is valid UTF-8; sent as raw bytes otherwise
};

// One RFC 5424 line. Header fields are cut to their lengths and every byte
// outside printable US-ASCII in them becomes "_"; an empty field is "-".
// Parameter values escape '"', '\' and ']'. A non-ASCII UTF-8 text gets the
// byte-order mark that marks it as UTF-8; an empty text is left out.
std::string Format(const Message& message, std::chrono::system_clock::time_point time,
                   std::string_view hostname, long process_id);

// MEETRIX_SYSLOG_SOCKET, or /dev/log.
std::string DefaultSocketPath();

// Sends to one socket path. Safe to share between threads.
class Client {
 public:
  explicit Client(std::string socket_path = DefaultSocketPath());
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Formats with the current time, host name and process id and sends. A
  // full log queue is waited on for at most a second, so a stalled log
  // daemon never stalls the caller. Answers 0 or the errno of the failure.
  int Send(const Message& message) const;

  const std::string& socket_path() const { return m_path; }

 private:
  std::string m_path;
  int m_fd = -1;
};

}  // namespace meetrix::platform::syslog
