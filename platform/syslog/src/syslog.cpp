/*
 * Turns a Message into one RFC 5424 line and sends it as a single datagram to a Unix socket.
 * Format builds the line from left to right and passes header fields, names and parameter values
 * through helpers that replace or escape bytes the syntax does not allow there. Client opens its
 * socket once and leaves it unconnected; Send gives the address with each datagram and changes no
 * member.
 */
#include "meetrix/platform/syslog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "meetrix/platform/text.h"

namespace meetrix::platform::syslog {
namespace {

constexpr std::string_view kNil = "-";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string HeaderField(std::string_view value, size_t max_length) {
  if (value.empty()) return std::string(kNil);
  std::string out;
  // The cut and the replacement count bytes, not characters, so a two-byte UTF-8 letter becomes
  // two underscores.
  for (unsigned char c : value.substr(0, max_length))
    out.push_back(c >= 33 && c <= 126 ? static_cast<char>(c) : '_');
  return out;
}

// SD-IDs and parameter names also exclude '=', ']' and '"'.
std::string SdName(std::string_view value) {
  std::string out = HeaderField(value, 32);
  for (char& c : out)
    if (c == '=' || c == ']' || c == '"') c = '_';
  return out;
}

std::string ParamValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '"' || c == '\\' || c == ']') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  // Text counts as valid when the way to UTF-16 and back yields the same bytes; this relies on
  // malformed input not coming back unchanged.
  return Utf16ToUtf8(Utf8ToUtf16(text)) == text;
}

std::string Timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  auto seconds = static_cast<std::time_t>(micros / 1000000);
  long fraction = static_cast<long>(micros % 1000000);
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. One
  // microsecond before the epoch gives second 0 and fraction -1, which becomes second -1 and
  // fraction 999999.
  if (fraction < 0) {
    fraction += 1000000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
  return buffer;
}

}  // namespace

std::string Format(const Message& message, std::chrono::system_clock::time_point time,
                   std::string_view hostname, long process_id) {
  // Facility 1 with severity 4 gives 1 * 8 + 4 = 12, written as "<12>".
  const int priority = message.facility * 8 + static_cast<int>(message.severity);
  std::string out = "<" + std::to_string(priority) + ">1 " + Timestamp(time) + " ";
  out += HeaderField(hostname, 255) + " ";
  out += HeaderField(message.app_name, 48) + " ";
  out += std::to_string(process_id) + " ";
  out += HeaderField(message.msg_id, 32) + " ";
  if (message.data.empty()) out += kNil;
  for (const auto& element : message.data) {
    out += "[" + SdName(element.id);
    for (const auto& [name, value] : element.params)
      out += " " + SdName(name) + "=\"" + ParamValue(value) + "\"";
    out += "]";
  }
  if (!message.text.empty()) {
    out += " ";
    if (!IsAscii(message.text) && IsValidUtf8(message.text)) out += kBom;
    out += message.text;
  }
  return out;
}

std::string DefaultSocketPath() {
  const char* path = std::getenv("MEETRIX_SYSLOG_SOCKET");
  // A variable that is set but empty counts as unset.
  return (path != nullptr && *path != '\0') ? path : "/dev/log";
}

Client::Client(std::string socket_path) : m_path(std::move(socket_path)) {
  // A failure is not reported here: m_fd stays negative, and Send then answers EBADF.
  m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_fd >= 0) {
    timeval timeout{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  }
}

Client::~Client() {
  if (m_fd >= 0) ::close(m_fd);
}

int Client::Send(const Message& message) const {
  if (m_fd < 0) return EBADF;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because the copy below includes the terminating
  // zero.
  if (m_path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);

  char host[256] = {};
  // The last byte is withheld and stays zero, so the name is terminated even when cut. On failure
  // the name is empty and Format writes "-".
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  const std::string line =
      Format(message, std::chrono::system_clock::now(), host, static_cast<long>(::getpid()));
  for (;;) {
    if (::sendto(m_fd, line.data(), line.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address) >= 0)
      return 0;
    // An interrupted call sends the same line again, with its first time stamp.
    if (errno != EINTR) return errno;
  }
}

}  // namespace meetrix::platform::syslog
