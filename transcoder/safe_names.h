#pragma once
// Names taken from a PDF (embedded-file keys, asset names) turned into file
// names of the output folder, and the one way such files are written: never
// outside the folder, never over the run's own outputs, never through a
// link, and never half-written under their final name.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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
using DataSource = std::function<size_t(char* buffer, size_t size)>;

// Writes `folder`/`name` from `source`: into a new temporary file beside
// it, then renamed over it, so two writers of one name each leave a whole
// file and a reader never sees a part. An existing entry that is no regular
// file, or is `input` itself, is left alone. The folder is made when
// missing; an empty folder text is the current folder. Throws
// std::runtime_error with the reason; nothing is left behind then.
void WriteOutputFile(const std::string& folder, const std::string& name, const DataSource& source,
                     const std::string& input);

}  // namespace quorvel
