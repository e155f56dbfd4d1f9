// flvinfo: the frame size of an FLV file's first video tag, its size on disk
// and its presentation length (the time of its last tag). Apart from a file
// whose tail is damaged, only the header, the tags up to the first video tag
// and the last tag are read.

#include "flvinfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "meetrix/flv/error.h"
#include "meetrix/flv/format.h"
#include "meetrix/flv/tag_reader.h"
#include "video_frame_size.h"

namespace {

namespace flv = meetrix::flv;
using meetrix::flvinfo::FrameSize;
using meetrix::flvinfo::FrameSizeStatus;

// The streams asked for, as bits of the header's flags.
constexpr std::uint8_t kExpectVideo = flv::kFlagVideo;
constexpr std::uint8_t kExpectAudio = flv::kFlagAudio;
constexpr std::uint8_t kExpectData = flv::kFlagData;
constexpr std::uint8_t kExpectAll = 0xFF;

struct Report {
  FrameSize frame;
  std::uint64_t size = 0;
  std::int32_t length = 0;
};

// Ends the run: the message has been written, nothing goes to standard output.
struct Fatal {};

[[noreturn]] void Fail(const char* text) {
  std::fprintf(stderr, "######################## %s\n", text);
  throw Fatal{};
}

[[noreturn]] void ReachedEof() {
  std::fputs("Reached EOF!\n", stderr);
  throw Fatal{};
}

void Warn(const char* what, unsigned value) {
  std::fprintf(stderr, "######################## %s %u\n", what, value);
}

// The first video tag's frame size; other codecs only warn. A file cut
// anywhere before that tag is complete ends the run.
void ReadFirstFrameSize(flv::TagReader& reader, Report& report) {
  reader.Seek(flv::kFirstTagOffset);
  flv::TagInfo tag;
  for (;;) {
    const flv::TagStatus status = reader.Next(tag);
    if (status == flv::TagStatus::kEnd) return;
    if (status == flv::TagStatus::kTruncated || !tag.has_trailer) ReachedEof();
    const std::uint8_t type = tag.header.Type();
    if (tag.header.data_size == 0 || type == flv::kTagAudio || type == flv::kTagScript) continue;
    if (type != flv::kTagVideo) {
      Warn("unknown message type", type);
      continue;
    }
    // The picture header is read from the payload on, as far as the file goes.
    std::array<std::uint8_t, meetrix::flvinfo::kFrameSizeBytes> bytes{};
    const std::size_t available = static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes.size(), reader.FileSize() - tag.PayloadOffset()));
    if (!reader.ReadAt(tag.PayloadOffset(), {bytes.data(), available})) ReachedEof();
    std::uint8_t codec = 0;
    switch (meetrix::flvinfo::ReadVideoFrameSize({bytes.data(), available}, codec, report.frame)) {
      case FrameSizeStatus::kOk:
        break;
      case FrameSizeStatus::kUnknownCodec:
        Warn("invalid codec:", codec);
        break;
      case FrameSizeStatus::kBadStartCode:
        Fail("invalid picture start code!");
      case FrameSizeStatus::kBadPictureSize:
        Fail("invalid video size!");
      case FrameSizeStatus::kNeedMoreBytes:
        ReachedEof();
    }
    return;
  }
}

// The last tag's time. The last back-pointer is followed only when it lands
// on a tag header whose size agrees with it; otherwise (a cut or damaged
// tail, or no tags at all) the tags are walked from the front and the last
// whole one counts.
std::int32_t PresentationLength(flv::TagReader& reader) {
  const std::uint64_t size = reader.FileSize();
  std::array<std::uint8_t, 4> last{};
  if (size >= flv::kFirstTagOffset + 4 && reader.ReadAt(size - 4, last)) {
    const std::uint64_t back = flv::ReadU32(last.data());
    flv::RawTagHeader raw{};
    if (back >= flv::kTagHeaderSize && back <= size - 4 - flv::kFirstTagOffset &&
        reader.ReadAt(size - 4 - back, raw) &&
        std::uint64_t{flv::TagDataSize(raw)} + flv::kTagHeaderSize == back) {
      return flv::TagTime(raw);
    }
  }
  std::int32_t time = 0;
  reader.Seek(flv::kFirstTagOffset);
  flv::TagInfo tag;
  while (reader.Next(tag) == flv::TagStatus::kTag) time = tag.header.time;
  return time;
}

void Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--video] [--audio] [--data] [--all] <filename>\n", program);
}

int Run(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "flvinfo";
  std::uint8_t expected = 0;
  const char* path = nullptr;
  for (int i = 1; i < argc && !path; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--all") {
      expected = kExpectAll;
    } else if (arg == "--video") {
      expected |= kExpectVideo;
    } else if (arg == "--audio") {
      expected |= kExpectAudio;
    } else if (arg == "--data") {
      expected |= kExpectData;
    } else {
      path = argv[i];
    }
  }
  if (!path) {
    Usage(program);
    return 1;
  }
  if (std::string_view(path) == "--") {
    std::fprintf(stderr, "invalid option: %s\n", path);
    Usage(program);
    return 1;
  }
  if (expected == 0) expected = kExpectAll;

  struct stat info {};
  if (stat(path, &info) != 0) {
    std::perror(path);
    return 1;
  }
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    std::perror(path);
    return 1;
  }
  if (std::FILE* probe = std::fopen(path, "rb")) {
    std::fclose(probe);
  } else {
    std::perror(path);
    return 1;
  }

  Report report;
  report.size = static_cast<std::uint64_t>(info.st_size);
  flv::TagReader reader(path);
  std::array<std::uint8_t, flv::kFirstTagOffset> head{};
  const std::size_t have =
      static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), reader.FileSize()));
  if (!reader.ReadAt(0, {head.data(), have})) ReachedEof();
  if (have < 3) ReachedEof();
  if (std::memcmp(head.data(), "FLV", 3) != 0) Fail("not an FLV file!");
  // The data offset is not used: tags are taken to follow the first
  // back-pointer.
  const auto header = flv::ParseFileHeader({head.data(), have});
  if (!header) ReachedEof();
  const std::uint8_t flags = header->flags;
  const std::uint8_t unexpected = flags & ~expected;
  if (unexpected & kExpectVideo) Fail("unexpected video message!");
  if (unexpected & kExpectAudio) Fail("unexpected audio message!");
  if (unexpected & kExpectData) Fail("unexpected data message!");
  if (have < flv::kFirstTagOffset) ReachedEof();
  const std::uint32_t previous = flv::ReadU32(&head[flv::kFileHeaderSize]);
  if (previous != 0) {
    std::fprintf(stderr, "######################## previous=%" PRIu32 " (should be 0)\n", previous);
    return 1;
  }

  if (flags & kExpectVideo) ReadFirstFrameSize(reader, report);
  report.length = PresentationLength(reader);

  std::printf("content.width:%" PRIu32 "\n", report.frame.width);
  std::printf("content.height:%" PRIu32 "\n", report.frame.height);
  std::printf("content.size:%" PRIu64 "\n", report.size);
  std::printf("presentation.length:%" PRId32 "\n", report.length);
  // The report is all a caller gets: one it cannot have is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write the report: %s\n", program, std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

namespace meetrix::flvinfo {

int RunFlvInfo(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const Fatal&) {
    return 1;
  } catch (const flv::Error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

}  // namespace meetrix::flvinfo
