#include "safe_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "meetrix/engine/pdf_text.h"

namespace quorvel {
namespace {

// The longest file name the file systems we write to take.
constexpr size_t kMaxNameBytes = 255;
// Temporary files of the assets start so; no asset may be named so.
constexpr std::string_view kTemporaryPrefix = ".quorvel-";

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "N.swf", "N.png", "layout.xml", "collection.xml", or one of them followed
// by a temporary suffix.
bool IsOwnOutputName(std::string_view name) {
  const std::string lower = Lower(name);
  for (std::string_view fixed : {"layout.xml", "collection.xml"}) {
    if (lower == fixed || lower.rfind(std::string(fixed) + ".", 0) == 0) return true;
  }
  size_t digits = 0;
  while (digits < lower.size() && lower[digits] >= '0' && lower[digits] <= '9') ++digits;
  if (digits == 0) return false;
  const std::string_view rest = std::string_view(lower).substr(digits);
  for (std::string_view type : {".swf", ".png"}) {
    if (rest == type || (rest.substr(0, 4) == type && rest.size() > 4 && rest[4] == '.')) {
      return true;
    }
  }
  return false;
}

// A new file under a unique name, gone with the object unless committed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& prefix) : m_path(prefix + "XXXXXX") {
    // mkstemp creates the file itself (O_EXCL): it never opens through a link.
    m_fd = ::mkstemp(m_path.data());
    m_created = m_fd >= 0;
    if (m_created) ::fchmod(m_fd, 0644);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    const int saved = errno;
    if (m_fd >= 0) ::close(m_fd);
    if (m_created && !m_committed) ::unlink(m_path.c_str());
    errno = saved;
  }
  int Descriptor() const { return m_fd; }
  // Closes the file and renames it to `path`; false (errno set) when either fails.
  bool Commit(const std::string& path) {
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return false;
    if (std::rename(m_path.c_str(), path.c_str()) != 0) return false;
    m_committed = true;
    return true;
  }

 private:
  std::string m_path;
  int m_fd = -1;
  bool m_created = false;
  bool m_committed = false;
};

std::runtime_error Failure(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string NameFromPdfKey(const std::string& bytes) {
  if (bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    std::string name = meetrix::engine::PdfTextToUtf8(bytes);
    if (!name.empty() && name[0] == '<') {
      // A tag without its end is kept: nothing says where the name starts.
      if (const size_t end = name.find('>'); end != std::string::npos) name.erase(0, end + 1);
    }
    return name;
  }
  if (IsValidUtf8(bytes)) return bytes;
  return meetrix::engine::PdfTextToUtf8(bytes);
}

std::string UnsafeNameReason(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "the name \"" + std::string(name) + "\" is a folder";
  if (name.size() > kMaxNameBytes) return "the name is longer than a file name can be";
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') return "the name holds a folder separator";
    if (byte < 0x20 || byte == 0x7F) return "the name holds a control character";
  }
  if (name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix || IsOwnOutputName(name)) {
    return "the name is one of the program's own outputs";
  }
  return std::string();
}

void WriteOutputFile(const std::string& folder, const std::string& name, const DataSource& source,
                     const std::string& input) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  // A folder that exists already, or cannot be made, shows at the create.
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + (dir.back() == '/' ? "" : "/") + name;
  struct stat target {};
  if (::lstat(path.c_str(), &target) == 0) {
    if (!S_ISREG(target.st_mode)) throw std::runtime_error(path + " is not a regular file");
    struct stat document {};
    if (::stat(input.c_str(), &document) == 0 && document.st_dev == target.st_dev &&
        document.st_ino == target.st_ino) {
      throw std::runtime_error(path + " is the input document");
    }
  }
  TemporaryFile file(dir + (dir.back() == '/' ? "" : "/") + std::string(kTemporaryPrefix));
  if (file.Descriptor() < 0) throw Failure("cannot write", path);
  std::vector<char> buffer(4096);
  for (;;) {
    const size_t got = source(buffer.data(), buffer.size());
    if (got == 0) break;
    size_t done = 0;
    while (done < got) {
      const ssize_t n = ::write(file.Descriptor(), buffer.data() + done, got - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Failure("cannot write", path);
      done += static_cast<size_t>(n);
    }
  }
  if (!file.Commit(path)) throw Failure("cannot write", path);
}

}  // namespace quorvel
