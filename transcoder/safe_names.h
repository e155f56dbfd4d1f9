#pragma once
// Files named by a document (embedded files, portfolio resources, rich-media
// assets): a name is taken only as one plain component, and written only
// inside the folder meant for it, without following a link.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

// Why `name` may not name a file in an output folder, or empty when it may:
// empty, "." or "..", a separator ("/" or "\"), a control character or bad
// UTF-8, longer than a file name can be, or one of the run's own outputs
// (N.swf, N.png, layout.xml, collection.xml).
std::string UnsafeNameReason(std::string_view name);

// Fills `buffer` with up to `size` bytes; 0 at the end. Raises on a read
// error.
using DataReader = std::function<size_t(char* buffer, size_t size)>;

// A folder of an output, held open so that what is written into it cannot
// be sent elsewhere by a link put in its place later.
class OutputFolder {
 public:
  // Opens `path`, making it (one level) when missing. The path is the
  // run's own, so links on the way to it are followed. Raises when it is
  // no folder.
  explicit OutputFolder(const std::string& path);
  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&&) = delete;
  OutputFolder(const OutputFolder&) = delete;
  ~OutputFolder();

  // The folder `name` inside this one, made when missing; a link in its
  // place is refused. The name must pass UnsafeNameReason.
  OutputFolder Child(std::string_view name) const;

  // Writes the file `name` from `read`: into a new temporary file beside
  // it, then renamed over the name, so a reader never meets a half file and
  // a link in the name's place is replaced, not followed. Raises when the
  // name is unsafe or the data cannot be read or written; nothing is left
  // behind then. Two writers of one name each finish whole; the later
  // rename wins.
  void WriteFile(std::string_view name, const DataReader& read) const;

  // The folder's path followed by "/" and `name`.
  std::string PathOf(std::string_view name) const;
  const std::string& Path() const { return m_path; }

 private:
  OutputFolder(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd = -1;
  std::string m_path;
};

}  // namespace quorvel
