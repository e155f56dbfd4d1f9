#include "metadata_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <string>

#include "meetrix/platform/output_file.h"
#include "meetrix/platform/text.h"
#include "meetrix/swf/inflate.h"
#include "meetrix/swf/swf_header.h"

namespace meetrix::swfmeta {
namespace {

namespace fs = std::filesystem;
using swf::kSwfPrefixSize;

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  // Closes now, so a failed close can be seen.
  bool Close() {
    const int fd = m_fd;
    m_fd = -1;
    return close(fd) == 0;
  }

 private:
  int m_fd;
};

bool ReadAll(int fd, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The movie's bytes after its 8-byte prefix, read forward once. Only the
// tag at hand is held: a compressed body is inflated as the walk goes, so
// what a small stream inflates to costs no memory.
class Body {
 public:
  virtual ~Body() = default;
  // Up to `size` bytes; fewer only where the data ends.
  virtual std::size_t Read(std::uint8_t* out, std::size_t size) = 0;

  bool ReadAll(std::uint8_t* out, std::size_t size) { return Read(out, size) == size; }
  // Passes `size` bytes to `sink` in pieces; false when the data ends first.
  template <class Sink>
  bool Pass(std::uint64_t size, Sink&& sink) {
    std::array<std::uint8_t, 1 << 16> piece;
    while (size > 0) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, piece.size()));
      if (!ReadAll(piece.data(), want)) return false;
      sink(std::span<const std::uint8_t>(piece.data(), want));
      size -= want;
    }
    return true;
  }
};

class SpanBody : public Body {
 public:
  explicit SpanBody(std::span<const std::uint8_t> data) : m_data(data) {}
  std::size_t Read(std::uint8_t* out, std::size_t size) override {
    const std::size_t n = std::min(size, m_data.size());
    std::copy_n(m_data.begin(), n, out);
    m_data = m_data.subspan(n);
    return n;
  }

 private:
  std::span<const std::uint8_t> m_data;
};

class FileBody : public Body {
 public:
  explicit FileBody(int fd) : m_fd(fd) {}
  std::size_t Read(std::uint8_t* out, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = read(m_fd, out + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

 private:
  int m_fd;
};

// At most `limit` bytes (the length the header stores, less the prefix) of
// what the zlib stream `compressed` gives; a stream that fails or stops early
// gives what came before.
class InflatedBody : public Body {
 public:
  InflatedBody(Body& compressed, std::uint64_t limit)
      : m_inflater(
            [&compressed](std::span<std::uint8_t> input) {
              return compressed.Read(input.data(), input.size());
            },
            limit) {}
  std::size_t Read(std::uint8_t* out, std::size_t size) override {
    return m_inflater.Read(out, size);
  }

 private:
  swf::BoundedInflater m_inflater;
};

// One metadata tag of `length` bytes: the name, then the file, written beside
// its name and put in place only once whole.
int WriteMetadataFile(Body& body, std::uint64_t length, const fs::path& folder,
                      const std::string& movie) {
  // L must leave room for itself; the name is L / 2 UTF-16 units and an odd
  // last byte belongs to neither the name nor the data.
  std::uint8_t name_bytes = 0;
  if (length == 0 || !body.ReadAll(&name_bytes, 1) || name_bytes >= length) return kBadMovie;
  std::array<std::uint8_t, 255> raw;
  if (!body.ReadAll(raw.data(), name_bytes)) return kBadMovie;
  std::u16string name;
  for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
    name.push_back(static_cast<char16_t>(raw[i] | (raw[i + 1] << 8)));
  }
  if (!IsPlainFileName(name)) return kCannotWrite;
  try {
    const std::string inputs[] = {movie};
    platform::OutputFile out((folder / platform::Utf16ToUtf8(name)).string(),
                             std::span(inputs, movie.empty() ? 0 : 1));
    if (!body.Pass(length - 1 - name_bytes,
                   [&](auto piece) { out.Write(piece.data(), piece.size()); })) {
      return kBadMovie;
    }
    out.Commit();
  } catch (const platform::OutputError&) {
    return kCannotWrite;
  }
  return kExtracted;
}

// Walks the tags from the one at hand, writing each carried file into
// `folder`.
int WalkTags(Body& body, const fs::path& folder, const std::string& movie) {
  bool wrote = false;
  for (;;) {
    std::uint8_t header[6];
    // Data that ends before the End tag is a damaged movie.
    if (!body.ReadAll(header, 2)) return kBadMovie;
    const std::uint16_t code_and_length = static_cast<std::uint16_t>(header[0] | (header[1] << 8));
    std::uint64_t length = code_and_length & 0x3F;
    if (length == 0x3F) {
      if (!body.ReadAll(header + 2, 4)) return kBadMovie;
      length = header[2] | (header[3] << 8) | (header[4] << 16) | (std::uint32_t{header[5]} << 24);
    }
    const auto code = static_cast<std::uint16_t>(code_and_length >> 6);
    if (code == swf::kSwfEndTag) return wrote ? kExtracted : kNoMetadata;
    if (code == kMetadataFileTag) {
      const int result = WriteMetadataFile(body, length, folder, movie);
      if (result != kExtracted) return result;
      wrote = true;
    } else if (!body.Pass(length, [](auto) {})) {
      return kBadMovie;
    }
  }
}

// The frame rectangle, frame rate and count before the first tag.
bool SkipMovieHeader(Body& body) {
  std::uint8_t first = 0;
  if (!body.ReadAll(&first, 1)) return false;
  return body.Pass(swf::RectSize(first) - 1 + 4, [](auto) {});
}

}  // namespace

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

int WalkMetadataTags(std::span<const std::uint8_t> movie, std::size_t start,
                     const fs::path& folder) {
  if (start > movie.size()) return kBadMovie;
  SpanBody body(movie.subspan(start));
  return WalkTags(body, folder, {});
}

int ExtractMetadataFiles(const fs::path& swf, const fs::path& folder) {
  // Only a regular file is a movie; without O_NONBLOCK a FIFO would hold the
  // open until a writer came. Reads of a regular file ignore the flag.
  Fd fd(open(swf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return kBadMovie;
  std::array<std::uint8_t, kSwfPrefixSize> prefix;
  if (!ReadAll(fd.get(), prefix.data(), prefix.size())) return kBadMovie;
  const auto compression = swf::ParseSignature(prefix);
  if (!compression) return kBadMovie;
  if (prefix[3] > kHighestVersion) return kNoMetadata;

  FileBody file(fd.get());
  if (*compression == swf::SwfCompression::kZlib) {
    const std::uint32_t file_length =
        prefix[4] | (prefix[5] << 8) | (prefix[6] << 16) | (std::uint32_t{prefix[7]} << 24);
    InflatedBody inflated(file, file_length > kSwfPrefixSize ? file_length - kSwfPrefixSize : 0);
    if (!SkipMovieHeader(inflated)) return kBadMovie;
    return WalkTags(inflated, folder, swf.string());
  }
  if (!SkipMovieHeader(file)) return kBadMovie;
  return WalkTags(file, folder, swf.string());
}

}  // namespace meetrix::swfmeta
