#include "access_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace meetrix::access {
namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";
constexpr std::string_view kMarker = "ALLOWED_ORIGINS";

std::string_view Trim(std::string_view line) {
  const auto first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(kBlanks);
  return line.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> ParseAllowedOrigins(std::string_view text) {
  std::vector<std::string> origins;
  bool in_section = false;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    const std::string_view line = Trim(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.find(kMarker) != std::string_view::npos) {
      in_section = true;
    } else if (line.empty()) {
      in_section = false;
    } else if (in_section) {
      origins.emplace_back(line);
    }
  }
  return origins;
}

ConfigFile ReadConfigFile(const std::string& path) {
  ConfigFile config;
  // Without O_NONBLOCK a FIFO would hold the open, and so the server's
  // start, until some writer came; only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (fd < 0) {
    const int error = errno;
    // No file is no configuration; a link whose file is gone is a
    // configuration that cannot be read, and refuses like one.
    if ((error == ENOENT || error == ENOTDIR) && ::lstat(path.c_str(), &info) != 0) return config;
    if (error == ENOENT) {
      config.error = "a symbolic link to a missing file";
      return config;
    }
    // A socket cannot be opened at all (ENXIO); say what it is instead.
    const bool special =
        ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
    config.error = special ? "not a regular file" : std::strerror(error);
    return config;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    config.error = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return config;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      config.error = std::strerror(errno);
      break;
    }
  }
  ::close(fd);
  if (!config.error) config.origins = ParseAllowedOrigins(text);
  return config;
}

std::optional<std::string_view> OriginHost(std::string_view uri) {
  const auto question = uri.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  if (uri.find('/', question) == std::string_view::npos) return std::nullopt;
  const auto separator = uri.find("://", question + 1);
  if (separator == std::string_view::npos) return std::nullopt;
  const auto start = separator + 3;
  // The host ends before a "/" found from its second character on.
  const auto slash = start + 1 < uri.size() ? uri.find('/', start + 1) : std::string_view::npos;
  if (slash == std::string_view::npos) return uri.substr(start);
  return uri.substr(start, slash - start);
}

}  // namespace meetrix::access
