#include "metadata_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <string>

#include "meetrix/platform/text.h"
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

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The file appears under its name only once it is written whole: a failed
// write leaves no half file, and an existing entry (a symbolic link too) is
// replaced rather than written through.
bool WriteFileReplacing(const fs::path& folder, const std::string& name,
                        std::span<const std::uint8_t> data) {
  std::string temp = (folder / ".swfmeta-XXXXXX").string();
  Fd fd(mkstemp(temp.data()));
  if (fd.get() < 0) return false;
  const mode_t mask = umask(0);
  umask(mask);
  const bool written = fchmod(fd.get(), 0666 & ~mask) == 0 &&
                       WriteAll(fd.get(), data.data(), data.size()) && fd.Close() &&
                       rename(temp.c_str(), (folder / name).c_str()) == 0;
  if (!written) unlink(temp.c_str());
  return written;
}

int WriteMetadataFile(std::span<const std::uint8_t> body, const fs::path& folder) {
  // L must leave room for itself; the name is L / 2 UTF-16 units and an odd
  // last byte belongs to neither the name nor the data.
  if (body.empty() || body[0] >= body.size()) return kBadMovie;
  const std::size_t name_bytes = body[0];
  std::u16string name;
  for (std::size_t i = 1; i + 1 <= name_bytes; i += 2) {
    name.push_back(static_cast<char16_t>(body[i] | (body[i + 1] << 8)));
  }
  if (!IsPlainFileName(name)) return kCannotWrite;
  if (!WriteFileReplacing(folder, platform::Utf16ToUtf8(name), body.subspan(1 + name_bytes))) {
    return kCannotWrite;
  }
  return kExtracted;
}

// Inflates at most `limit` bytes of `compressed` into `out`, or only counts
// them when `out` is null. Counting first lets the caller hold the body in
// one block of its final size: growing a block as the output comes costs
// several times the body at the peak, which a small hostile stream can make
// gigabytes. A stream that fails or stops early gives what came before.
std::size_t InflateBounded(std::span<const std::uint8_t> compressed, std::size_t limit,
                           std::uint8_t* out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return 0;
  std::array<std::uint8_t, 1 << 16> scratch;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  std::size_t in_left = compressed.size();
  std::size_t produced = 0;
  while (produced < limit) {
    const std::size_t room = out ? limit - produced : std::min(limit - produced, scratch.size());
    const uInt in_chunk = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
    const uInt out_chunk = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
    stream.avail_in = in_chunk;
    stream.next_out = out ? out + produced : scratch.data();
    stream.avail_out = out_chunk;
    const int rc = inflate(&stream, in_chunk == in_left ? Z_FINISH : Z_NO_FLUSH);
    in_left -= in_chunk - stream.avail_in;
    produced += out_chunk - stream.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && stream.avail_out == 0)) break;
  }
  inflateEnd(&stream);
  return produced;
}

}  // namespace

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

std::vector<std::uint8_t> InflateSwfBody(std::span<const std::uint8_t> compressed,
                                         std::size_t limit) {
  std::vector<std::uint8_t> out(InflateBounded(compressed, limit, nullptr));
  InflateBounded(compressed, out.size(), out.data());
  return out;
}

int WalkMetadataTags(std::span<const std::uint8_t> movie, std::size_t start,
                     const fs::path& folder) {
  bool wrote = false;
  for (std::size_t offset = start;;) {
    const auto tag = swf::ReadTag(movie, offset);
    // Data that ends before the End tag is a damaged movie.
    if (!tag) return kBadMovie;
    if (tag->code == swf::kSwfEndTag) return wrote ? kExtracted : kNoMetadata;
    if (tag->code == kMetadataFileTag) {
      const int result = WriteMetadataFile(tag->body, folder);
      if (result != kExtracted) return result;
      wrote = true;
    }
    offset = tag->next;
  }
}

int ExtractMetadataFiles(const fs::path& swf, const fs::path& folder) {
  // Only a regular file is a movie; without O_NONBLOCK a FIFO would hold the
  // open until a writer came. Reads of a regular file ignore the flag.
  Fd fd(open(swf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return kBadMovie;
  std::vector<std::uint8_t> movie;
  try {
    movie.resize(static_cast<std::size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (const std::length_error&) {
    return kNoMemory;
  }
  if (!ReadAll(fd.get(), movie.data(), movie.size())) return kBadMovie;
  fd.Close();

  const auto compression = swf::ParseSignature(movie);
  if (!compression || movie.size() < kSwfPrefixSize) return kBadMovie;
  if (movie[3] > kHighestVersion) return kNoMetadata;

  if (*compression == swf::SwfCompression::kZlib) {
    const std::uint32_t file_length =
        movie[4] | (movie[5] << 8) | (movie[6] << 16) | (std::uint32_t{movie[7]} << 24);
    const std::size_t limit = file_length > kSwfPrefixSize ? file_length - kSwfPrefixSize : 0;
    const auto compressed = std::span(movie).subspan(kSwfPrefixSize);
    const std::size_t length = InflateBounded(compressed, limit, nullptr);
    try {
      std::vector<std::uint8_t> whole(kSwfPrefixSize + length);
      std::copy_n(movie.begin(), kSwfPrefixSize, whole.begin());
      InflateBounded(compressed, length, whole.data() + kSwfPrefixSize);
      movie = std::move(whole);
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
  }
  if (movie.size() <= kSwfPrefixSize) return kBadMovie;
  const std::size_t start = kSwfPrefixSize + swf::RectSize(movie[kSwfPrefixSize]) + 4;
  return WalkMetadataTags(movie, start, folder);
}

}  // namespace meetrix::swfmeta
