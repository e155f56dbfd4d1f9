#include "safe_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

std::runtime_error FileError(const std::string& what, const std::string& path, int error) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 1;
    uint32_t code = lead;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A name for the temporary file that no other writer of this process or
// another picks at the same time: O_EXCL settles the rest.
std::string TemporaryName() {
  static std::atomic<uint64_t> counter{0};
  return ".quorvel-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
}

}  // namespace

std::string UnsafeNameReason(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "the name is \"" + std::string(name) + "\"";
  if (name.size() > NAME_MAX) return "the name is longer than a file name may be";
  for (char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '/' || c == '\\') return "the name holds a folder separator";
    if (byte < 0x20 || byte == 0x7F) return "the name holds a control character";
  }
  if (!ValidUtf8(name)) return "the name is no valid UTF-8";
  const bool movie = EndsWith(name, ".swf") && AllDigits(name.substr(0, name.size() - 4));
  const bool thumbnail = EndsWith(name, ".png") && AllDigits(name.substr(0, name.size() - 4));
  if (movie || thumbnail || name == "layout.xml" || name == "collection.xml") {
    return "the name is one of the conversion's own outputs";
  }
  return {};
}

OutputFolder::OutputFolder(const std::string& path) : m_path(path) {
  while (!m_path.empty() && m_path.size() > 1 && m_path.back() == '/') m_path.pop_back();
  if (::mkdir(m_path.c_str(), 0777) != 0 && errno != EEXIST) {
    throw FileError("cannot make the folder", m_path, errno);
  }
  m_fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) throw FileError("cannot open the folder", m_path, errno);
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)) {
  other.m_fd = -1;
}

OutputFolder::~OutputFolder() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string OutputFolder::PathOf(std::string_view name) const {
  return m_path + "/" + std::string(name);
}

OutputFolder OutputFolder::Child(std::string_view name) const {
  if (const std::string why = UnsafeNameReason(name); !why.empty()) {
    throw std::runtime_error("refused " + PathOf(name) + ": " + why);
  }
  const std::string child(name);
  if (::mkdirat(m_fd, child.c_str(), 0777) != 0 && errno != EEXIST) {
    throw FileError("cannot make the folder", PathOf(name), errno);
  }
  const int fd = ::openat(m_fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw FileError("cannot open the folder", PathOf(name), errno);
  return OutputFolder(fd, PathOf(name));
}

void OutputFolder::WriteFile(std::string_view name, const DataReader& read) const {
  if (const std::string why = UnsafeNameReason(name); !why.empty()) {
    throw std::runtime_error("refused " + PathOf(name) + ": " + why);
  }
  const std::string target(name);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = TemporaryName();
    fd = ::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0644);
    if (fd < 0 && errno != EEXIST) throw FileError("cannot write", PathOf(name), errno);
  }
  if (fd < 0) throw FileError("cannot write", PathOf(name), EEXIST);
  try {
    std::vector<char> buffer(4096);
    for (;;) {
      const size_t got = read(buffer.data(), buffer.size());
      if (got == 0) break;
      for (size_t done = 0; done < got;) {
        const ssize_t wrote = ::write(fd, buffer.data() + done, got - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw FileError("cannot write", PathOf(name), wrote < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(wrote);
      }
    }
    if (::close(std::exchange(fd, -1)) != 0) throw FileError("cannot write", PathOf(name), errno);
    if (::renameat(m_fd, temporary.c_str(), m_fd, target.c_str()) != 0) {
      throw FileError("cannot write", PathOf(name), errno);
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(m_fd, temporary.c_str(), 0);
    throw;
  }
}

}  // namespace quorvel
