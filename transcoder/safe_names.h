#pragma once
// Names taken from a PDF (embedded-file keys, asset names) turned into file
// names of the output folder, and the one way such files are written: never
// outside the folder, never over the run's own outputs, never through a
// link, and never half-written under their final name.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

// The UTF-8 name a key of a name tree stands for. A UTF-16BE key (after its
// byte-order mark) loses a leading tag in angle brackets ("<1>movie.swf" is
// "movie.swf"); other keys are UTF-8 as they stand, or PDFDocEncoding when
// they are no valid UTF-8.
std::string NameFromPdfKey(const std::string& bytes);

// Why `name` may not be a file of the output folder, or empty when it may:
// "." and "..", empty names, separators, control characters, names longer
// than a file name can be, the run's own outputs ("N.swf", "N.png",
// "layout.xml", "collection.xml", with the temporary names beside them).
std::string UnsafeNameReason(std::string_view name);

// Gives up to `size` bytes of the file's data into `buffer`; 0 at the end.
// Raises on a read error.
using DataSource = std::function<size_t(char* buffer, size_t size)>;

// The most bytes one file taken from a document may hold. A stream can
// declare, or inflate to, far more than the document's own size; what a
// source gives past this is refused rather than written.
constexpr uint64_t kEmbeddedFileLimit = uint64_t{1} << 30;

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
  // rename wins. A source giving more than `limit` bytes is refused with a
  // message naming the limit.
  void WriteFile(std::string_view name, const DataSource& read,
                 uint64_t limit = kEmbeddedFileLimit) const;

  // The folder's path followed by "/" and `name`.
  std::string PathOf(std::string_view name) const;
  const std::string& Path() const { return m_path; }

 private:
  OutputFolder(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd = -1;
  std::string m_path;
};

// Writes `folder`/`name` from `source` as OutputFolder::WriteFile does, but
// an existing entry that is no regular file (a link too), or is `input`
// itself, is left alone. An empty folder text is the current folder. Throws
// std::runtime_error with the reason; nothing is left behind then.
void WriteOutputFile(const std::string& folder, const std::string& name, const DataSource& source,
                     const std::string& input, uint64_t limit = kEmbeddedFileLimit);

}  // namespace quorvel
