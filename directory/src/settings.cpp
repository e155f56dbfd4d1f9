/*
 * Reads the "name = value" settings of single sign-on from one file. ReadSettings opens the file,
 * checks its type, owner, mode and size, loads the text and hands it to ParseSettings, which
 * starts from the struct's defaults and stops at the first line it cannot accept. Both return 0 or
 * an error code with a reason, and ReadSettings zeroes the loaded text once it is parsed.
 */
#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dirbind {

namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorBadConfiguration = 1610;
constexpr off_t kMaxSettingsSize = 64 * 1024;

std::string Trim(const std::string& text) {
  // Carriage returns are trimmed too, so a file with CRLF line ends reads the same.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

void Wipe(std::string& text) {
  // Writes through a volatile pointer are not dropped by the compiler as dead stores. They come
  // before clear(), which sets the size to 0.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace

std::string SettingsPath() {
  const char* path = std::getenv("MEETRIX_DIRBIND_SETTINGS");
  return path && *path ? path : "/etc/meetrix/dirbind.conf";
}

bool IsGuidText(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (hyphen_place ? c != '-' : !hex) return false;
  }
  return true;
}

std::uint32_t ParseSettings(const std::string& text, const std::string& path,
                            SsoDeploymentSettings& out, std::string& error) {
  out = SsoDeploymentSettings{};
  std::uint32_t code = 0;
  int number = 0;
  // Lines are cut from the text itself, so no copy of a secret is left
  // behind unwiped.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    std::string trimmed = Trim(line);
    Wipe(line);
    // "#" starts a comment only at the start of a line; later in a line it belongs to the value.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // Only the first "=" splits, so "fallback_password = a=b" gives the value "a=b". A name given
    // twice keeps its last value.
    const size_t eq = trimmed.find('=');
    if (eq == std::string::npos) {
      error = path + ":" + std::to_string(number) + ": expected name = value";
      code = kErrorBadConfiguration;
      break;
    }
    const std::string name = Trim(trimmed.substr(0, eq));
    std::string value = Trim(trimmed.substr(eq + 1));
    if (name == "keytab_passphrase") {
      out.keytab_passphrase = value;
    } else if (name == "fallback_password") {
      out.fallback_password = value;
    } else if (name == "keytab_attribute") {
      out.keytab_attribute = value;
    } else {
      error = path + ":" + std::to_string(number) + ": unknown setting \"" + name + "\"";
      code = kErrorBadConfiguration;
    }
    Wipe(value);
    Wipe(trimmed);
    if (code) break;
  }
  if (!code && out.keytab_attribute.empty()) {
    error = path + ": keytab_attribute is empty";
    code = kErrorBadConfiguration;
  }
  if (!code && out.keytab_passphrase && !IsGuidText(*out.keytab_passphrase)) {
    error = path + ": keytab_passphrase must be a GUID text of 36 characters without braces";
    code = kErrorBadConfiguration;
  }
  return code;
}

std::uint32_t ReadSettings(SsoDeploymentSettings& out, std::string& error) {
  out = SsoDeploymentSettings{};
  const std::string path = SettingsPath();
  // O_NOFOLLOW refuses a path whose last part is a symbolic link, and O_NONBLOCK keeps the open
  // from waiting when the path is a FIFO, which the S_ISREG check then turns away.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    error = "cannot open the settings file " + path + ": " + std::strerror(errno);
    return errno == EACCES ? kErrorAccessDenied : kErrorBadConfiguration;
  }
  struct stat info {};
  std::string text;
  std::uint32_t code = 0;
  // fstat looks at the open file rather than the path, so the file checked is the file read even
  // if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "the settings file " + path + " is not a regular file";
    code = kErrorBadConfiguration;
  } else if (info.st_uid != 0 && info.st_uid != geteuid()) {
    error = "the settings file " + path + " must belong to root";
    code = kErrorAccessDenied;
  } else if ((info.st_mode & 077) != 0) {
    // Reached when group or others have any permission bit: 0640 & 077 is 040, while 0600 and 0400
    // give 0.
    error = "the settings file " + path + " must be readable by its owner only (mode 0600)";
    code = kErrorAccessDenied;
  } else if (info.st_size > kMaxSettingsSize) {
    error = "the settings file " + path + " is too large";
    code = kErrorBadConfiguration;
  } else {
    text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    // read may return fewer bytes than asked, so the loop goes on until the size is reached; a
    // file that shrank since fstat ends it early, and the text is cut to what came.
    while (done < text.size()) {
      const ssize_t n = read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    text.resize(done);
  }
  close(fd);
  if (code) return code;

  code = ParseSettings(text, path, out, error);
  Wipe(text);
  return code;
}

}  // namespace dirbind
