// swfinfo: prints a SWF movie's frame size in pixels and the length its header
// stores. Only the header is read, so the work per file is the same whatever
// its size.

#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "meetrix/swf/swf_header.h"

namespace {

using meetrix::swf::kSwfMaxHeaderSize;
using meetrix::swf::kSwfPrefixSize;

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
ReadResult ReadInflated(std::FILE* file, std::uint8_t* out, std::size_t wanted, std::size_t& got) {
  got = 0;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    std::fprintf(stderr, "uncompress error: %s\n", stream.msg ? stream.msg : "cannot start");
    return ReadResult::kOk;
  }
  std::array<std::uint8_t, 64> input{};
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(wanted);
  ReadResult result = ReadResult::kOk;
  while (stream.avail_out > 0) {
    if (stream.avail_in == 0) {
      const std::size_t n = std::fread(input.data(), 1, input.size(), file);
      if (n == 0) {
        if (std::ferror(file)) result = ReadResult::kIoError;
        break;
      }
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(n);
    }
    const int rc = inflate(&stream, Z_SYNC_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK || (rc == Z_BUF_ERROR && stream.avail_in == 0)) continue;
    std::fprintf(stderr, "uncompress error: %s\n", stream.msg ? stream.msg : zError(rc));
    break;
  }
  got = wanted - stream.avail_out;
  inflateEnd(&stream);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <swf file>\n", argc > 0 ? argv[0] : "swfinfo");
    return 1;
  }
  const char* path = argv[1];
  File file(std::fopen(path, "rb"));
  if (!file) {
    std::fprintf(stderr, "error opening %s!\n", path);
    return 1;
  }

  std::array<std::uint8_t, kSwfMaxHeaderSize> header_bytes{};
  std::size_t have = 0;
  bool io_error =
      ReadPlain(file.get(), header_bytes.data(), kSwfPrefixSize, have) == ReadResult::kIoError;
  const auto compression = meetrix::swf::ParseSignature({header_bytes.data(), have});
  if (!io_error && !compression) {
    std::fprintf(stderr, "%s: not an swf file!\n", path);
    return 1;
  }

  if (!io_error && have == kSwfPrefixSize) {
    const std::uint32_t file_length = header_bytes[4] | (header_bytes[5] << 8) |
                                      (header_bytes[6] << 16) |
                                      (std::uint32_t{header_bytes[7]} << 24);
    // A "CWS" file whose size on disk already equals the stored length holds
    // its body uncompressed.
    struct stat info {};
    const bool inflate_body = *compression == meetrix::swf::SwfCompression::kZlib &&
                              fstat(fileno(file.get()), &info) == 0 &&
                              static_cast<std::uint64_t>(info.st_size) != file_length;
    std::size_t body = 0;
    const std::size_t wanted = kSwfMaxHeaderSize - kSwfPrefixSize;
    std::uint8_t* out = header_bytes.data() + kSwfPrefixSize;
    const ReadResult result = inflate_body ? ReadInflated(file.get(), out, wanted, body)
                                           : ReadPlain(file.get(), out, wanted, body);
    io_error = result == ReadResult::kIoError;
    have += body;
  }
  if (io_error) {
    std::fprintf(stderr, "error reading %s: %s\n", path, std::strerror(errno));
    return 1;
  }

  meetrix::swf::SwfMovieHeader header;
  if (meetrix::swf::ParseMovieHeader({header_bytes.data(), have}, header) !=
      meetrix::swf::HeaderStatus::kOk) {
    std::fprintf(stderr, "%s: truncated swf header!\n", path);
    return 1;
  }
  std::printf("content.width=%ld\n", static_cast<long>(header.frame.WidthPixels()));
  std::printf("content.height=%ld\n", static_cast<long>(header.frame.HeightPixels()));
  std::printf("content.size=%lu\n", static_cast<unsigned long>(header.file_length));
  return 0;
}
