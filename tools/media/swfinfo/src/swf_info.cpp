// Reads a SWF movie's header, inflating only as much of a compressed body as
// the header needs, so the work per file is the same whatever its size.

#include "swf_info.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "meetrix/swf/inflate.h"
#include "meetrix/swf/swf_header.h"

namespace meetrix::swf {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class ReadResult { kOk, kIoError };

// Reads up to `wanted` bytes into `out`; fewer only at the end of the file.
ReadResult ReadPlain(std::FILE* file, std::uint8_t* out, std::size_t wanted, std::size_t& got) {
  got = std::fread(out, 1, wanted, file);
  return std::ferror(file) ? ReadResult::kIoError : ReadResult::kOk;
}

// Inflates the body that follows the prefix until `wanted` bytes came out, the
// zlib stream ends, the file ends or the inflater fails. Only the header is
// wanted, so the input is fed in small pieces.
ReadResult ReadInflated(std::FILE* file, std::FILE* err, std::uint8_t* out, std::size_t wanted,
                        std::size_t& got) {
  bool io_error = false;
  BoundedInflater inflater(
      [&](std::span<std::uint8_t> input) {
        const std::size_t n = std::fread(input.data(), 1, input.size(), file);
        io_error = io_error || std::ferror(file);
        return n;
      },
      wanted, 64);
  got = inflater.Read(out, wanted);
  if (!inflater.Error().empty())
    std::fprintf(err, "uncompress error: %s\n", inflater.Error().c_str());
  return io_error ? ReadResult::kIoError : ReadResult::kOk;
}

}  // namespace

int RunSwfInfo(const char* path, std::FILE* out, std::FILE* err) {
  File file(std::fopen(path, "rb"));
  if (!file) {
    std::fprintf(err, "error opening %s!\n", path);
    return 1;
  }

  std::array<std::uint8_t, kSwfMaxHeaderSize> header_bytes{};
  std::size_t have = 0;
  bool io_error =
      ReadPlain(file.get(), header_bytes.data(), kSwfPrefixSize, have) == ReadResult::kIoError;
  const auto compression = ParseSignature({header_bytes.data(), have});
  if (!io_error && !compression) {
    std::fprintf(err, "%s: not an swf file!\n", path);
    return 1;
  }

  if (!io_error && have == kSwfPrefixSize) {
    const std::uint32_t file_length = header_bytes[4] | (header_bytes[5] << 8) |
                                      (header_bytes[6] << 16) |
                                      (std::uint32_t{header_bytes[7]} << 24);
    // A "CWS" file whose size on disk already equals the stored length holds
    // its body uncompressed.
    struct stat info {};
    const bool inflate_body = *compression == SwfCompression::kZlib &&
                              fstat(fileno(file.get()), &info) == 0 &&
                              static_cast<std::uint64_t>(info.st_size) != file_length;
    std::size_t body = 0;
    const std::size_t wanted = kSwfMaxHeaderSize - kSwfPrefixSize;
    std::uint8_t* rest = header_bytes.data() + kSwfPrefixSize;
    const ReadResult result = inflate_body ? ReadInflated(file.get(), err, rest, wanted, body)
                                           : ReadPlain(file.get(), rest, wanted, body);
    io_error = result == ReadResult::kIoError;
    have += body;
  }
  if (io_error) {
    std::fprintf(err, "error reading %s: %s\n", path, std::strerror(errno));
    return 1;
  }

  SwfMovieHeader header;
  if (ParseMovieHeader({header_bytes.data(), have}, header) != HeaderStatus::kOk) {
    std::fprintf(err, "%s: truncated swf header!\n", path);
    return 1;
  }
  std::fprintf(out, "content.width=%ld\n", static_cast<long>(header.frame.WidthPixels()));
  std::fprintf(out, "content.height=%ld\n", static_cast<long>(header.frame.HeightPixels()));
  std::fprintf(out, "content.size=%lu\n", static_cast<unsigned long>(header.file_length));
  // A report that did not reach its reader is a failure, not a result.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "error writing the report: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace meetrix::swf
