/*
 * Decodes names found in a PDF, decides whether one may become a file, and writes data under it
 * through an open folder descriptor. NameFromPdfKey only decodes; the refusing is done by
 * UnsafeNameReason, which Child and WriteFile run themselves before they create anything.
 * WriteOutputFile first looks at the entry already in place and then hands over to WriteFile.
 * Failures to make, open or write a folder or file are raised as std::runtime_error with the path
 * and the system's reason.
 */
#include "safe_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "meetrix/engine/pdf_text.h"

namespace quorvel {
namespace {

// The longest file name the file systems we write to take.
constexpr size_t kMaxNameBytes = 255;
// Temporary files of the assets start so; no asset may be named so.
constexpr std::string_view kTemporaryPrefix = ".quorvel-";

// Decodes each sequence to its code point, so overlong forms and surrogates are caught as well as
// bad bytes. E2 82 AC starts with cp = 2, becomes 0x82 and ends as 0x20AC, which passes. Empty
// text is valid.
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
    // i + extra is the index of the sequence's last byte, so a sequence cut short by the end of
    // the text is refused before the loop reads past it.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Two-byte forms need no check here, as a lead byte of C2 or more already gives at least 0x80.
    // E0 80 AF decodes to 0x2F and is refused as overlong; F4 90 80 80 gives 0x110000, past the
    // last code point.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Changes ASCII letters only and does not depend on the locale; the bytes of longer UTF-8
// sequences stay as they are.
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
  // Compared in lower case, so "Layout.XML" is refused too; on a file system that ignores case it
  // would be the same file.
  const std::string lower = Lower(name);
  for (std::string_view fixed : {"layout.xml", "collection.xml"}) {
    if (lower == fixed || lower.rfind(std::string(fixed) + ".", 0) == 0) return true;
  }
  size_t digits = 0;
  while (digits < lower.size() && lower[digits] >= '0' && lower[digits] <= '9') ++digits;
  if (digits == 0) return false;
  const std::string_view rest = std::string_view(lower).substr(digits);
  for (std::string_view type : {".swf", ".png"}) {
    // "12.swf.tmp" leaves ".swf.tmp" after its digits and matches through the dot at position 4;
    // "12.swfx" does not match, and "page1.swf" has already left above for want of a leading
    // digit.
    if (rest == type || (rest.substr(0, 4) == type && rest.size() > 4 && rest[4] == '.')) {
      return true;
    }
  }
  return false;
}

std::runtime_error FileError(const std::string& what, const std::string& path, int error) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// A name for the temporary file that no other writer of this process or
// another picks at the same time: O_EXCL settles the rest.
std::string TemporaryName() {
  // Atomic because several threads may write files at once; the process id in the name keeps
  // processes apart.
  static std::atomic<uint64_t> counter{0};
  return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
         std::to_string(counter++) + ".part";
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
  // Plain ASCII passes here unchanged. A lone E9 byte is no UTF-8 sequence, so such a key is
  // decoded as PDF text instead.
  if (IsValidUtf8(bytes)) return bytes;
  return meetrix::engine::PdfTextToUtf8(bytes);
}

std::string UnsafeNameReason(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "the name \"" + std::string(name) + "\" is a folder";
  // Counts bytes, not characters: 128 two-byte characters make 256 bytes and are refused.
  if (name.size() > kMaxNameBytes) return "the name is longer than a file name can be";
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') return "the name holds a folder separator";
    // This also refuses a zero byte, which would otherwise cut the name short once it is passed on
    // as a C string.
    if (byte < 0x20 || byte == 0x7F) return "the name holds a control character";
  }
  if (!IsValidUtf8(name)) return "the name is no valid UTF-8";
  if (name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix || IsOwnOutputName(name)) {
    return "the name is one of the program's own outputs";
  }
  return std::string();
}

OutputFolder::OutputFolder(const std::string& path) : m_path(path) {
  while (!m_path.empty() && m_path.size() > 1 && m_path.back() == '/') m_path.pop_back();
  // An existing entry is accepted here whatever it is; O_DIRECTORY in the open below then refuses
  // anything that is no folder.
  if (::mkdir(m_path.c_str(), 0777) != 0 && errno != EEXIST) {
    throw FileError("cannot make the folder", m_path, errno);
  }
  m_fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) throw FileError("cannot open the folder", m_path, errno);
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)) {
  // The descriptor has one owner. Without this the moved-from object's destructor would close the
  // folder under the new one.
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
  // Opened relative to m_fd, so the child is found in the folder held open even if that folder's
  // path has since been renamed.
  const int fd = ::openat(m_fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw FileError("cannot open the folder", PathOf(name), errno);
  return OutputFolder(fd, PathOf(name));
}

void OutputFolder::WriteFile(std::string_view name, const DataSource& read, uint64_t limit) const {
  if (const std::string why = UnsafeNameReason(name); !why.empty()) {
    throw std::runtime_error("refused " + PathOf(name) + ": " + why);
  }
  const std::string target(name);
  std::string temporary;
  int fd = -1;
  // Only a name already taken is tried again, each time with the next counter value; any other
  // error ends the attempt at once.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = TemporaryName();
    fd = ::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0644);
    if (fd < 0 && errno != EEXIST) throw FileError("cannot write", PathOf(name), errno);
  }
  if (fd < 0) throw FileError("cannot write", PathOf(name), EEXIST);
  try {
    std::vector<char> buffer(4096);
    for (uint64_t total = 0;;) {
      const size_t got = read(buffer.data(), buffer.size());
      if (got == 0) break;
      total += got;
      // Checked before the chunk is written. With a limit of 4096 a first chunk of 4096 bytes
      // passes, and one more byte makes 4097 and is refused.
      if (total > limit) {
        throw std::runtime_error("it holds more than " + std::to_string(limit) +
                                 " bytes, the most a file taken from a document may hold");
      }
      for (size_t done = 0; done < got;) {
        const ssize_t wrote = ::write(fd, buffer.data() + done, got - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A write may take only part of the chunk, hence the loop. A result of 0 is reported as a
        // full disk, since repeating it could go on for ever.
        if (wrote <= 0) throw FileError("cannot write", PathOf(name), wrote < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(wrote);
      }
    }
    // Some file systems report a failed write only on close, so this is checked before the rename.
    // fd becomes -1 first, so that the handler below does not close it a second time.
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

void WriteOutputFile(const std::string& folder, const std::string& name, const DataSource& source,
                     const std::string& input, uint64_t limit) {
  const OutputFolder out(folder.empty() ? std::string(".") : folder);
  const std::string path = out.PathOf(name);
  struct stat target {};
  if (::lstat(path.c_str(), &target) == 0) {
    if (!S_ISREG(target.st_mode)) throw std::runtime_error(path + " is not a regular file");
    struct stat document {};
    // Device and inode are compared rather than paths, so the input is recognised under another
    // spelling or through a hard link. When the input cannot be examined, this check is passed
    // over.
    if (::stat(input.c_str(), &document) == 0 && document.st_dev == target.st_dev &&
        document.st_ino == target.st_ino) {
      throw std::runtime_error(path + " is the input document");
    }
  }
  out.WriteFile(name, source, limit);
}

}  // namespace quorvel
