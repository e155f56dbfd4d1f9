// flvinfo end to end: recordings made by ffmpeg at test time and checked with
// ffprobe, and hand-built files for each message.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "meetrix/testing/flv_bytes.h"
#include "meetrix/testing/testkit.h"

namespace {

using meetrix::testing::BitWriter;
using meetrix::testing::BuiltProgram;
using meetrix::testing::Bytes;
using meetrix::testing::ByteWriter;
using meetrix::testing::FlvBytes;
using meetrix::testing::ProgramResult;
using meetrix::testing::RunProgram;
using meetrix::testing::TempDir;

ProgramResult FlvInfo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{BuiltProgram("flvinfo")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

// Repeats the program's four output lines in their order, so that standard output can be compared
// as a whole, line ends included.
std::string Report(unsigned width, unsigned height, std::uint64_t size, long long length) {
  std::ostringstream out;
  out << "content.width:" << width << "\ncontent.height:" << height << "\ncontent.size:" << size
      << "\npresentation.length:" << length << "\n";
  return out.str();
}

// One tag: header, payload, and a back-pointer (its own size unless given).
Bytes Tag(std::uint8_t type, const Bytes& payload, std::uint32_t time,
          std::optional<std::uint32_t> back = std::nullopt) {
  // -1 asks for the tag's real size. The back-pointer is optional because 0 is a value the tests
  // need to write, and it is widened to 64 bits so that 0xFFFFFFF0 stays positive and is not taken
  // for "none given".
  return FlvBytes()
      .Tag(type, static_cast<std::int32_t>(time), payload, back ? std::int64_t{*back} : -1)
      .Bytes();
}

// `first_back` is the word between the file header and the first tag, which the program requires
// to be 0. In `flags`, 0x01 announces video, 0x04 audio and 0x08 data; the tags are not checked
// against them here, so a test can make the two disagree.
Bytes Flv(std::uint8_t flags, const std::vector<Bytes>& tags, std::uint32_t first_back = 0) {
  FlvBytes out;
  out.Header(9, flags, first_back);
  for (const Bytes& tag : tags) out.Raw(tag);
  return out.Bytes();
}

Bytes H263(std::uint32_t start_code, std::uint32_t picture_size, std::uint32_t width = 0,
           std::uint32_t height = 0) {
  BitWriter bits;
  // 0x12 is the codec byte, whose low nibble 2 selects H.263. Then come the start code, five
  // version bits, eight bits of temporal reference and the picture size code.
  bits.Bits(0x12, 8).Bits(start_code, 17).Bits(0, 5).Bits(0, 8).Bits(picture_size, 3);
  // Only code 0 is followed by a size here, eight bits each way, so neither side can exceed 255.
  // With other codes the width and height arguments are ignored.
  if (picture_size == 0) bits.Bits(width, 8).Bits(height, 8);
  // The trailing zeros keep the payload longer than the part that carries the size.
  return bits.Bits(0, 24).Finish();
}

// The program steps over audio tags without looking at their payload, so only its length matters:
// 11 + 4 gives a back-pointer of 15.
const Bytes kAudio{0x2E, 1, 2, 3};
// Low nibble 3 is Screen Video. Without the high nibbles, 0x41 0x40 is 0x140 = 320 and 0x30 0xF0
// is 0x0F0 = 240; the 4 and the 3 must not leak into the size.
const Bytes kScreen{0x13, 0x41, 0x40, 0x30, 0xF0};

// ffprobe's view: the first video stream's size and the last packet's time.
struct Probed {
  unsigned width = 0, height = 0;
  // Stays -1 when no packet line was read, which the caller's check on the time then catches.
  long long last_dts = -1;
};

Probed Probe(const std::string& path) {
  Probed probed;
  const ProgramResult r =
      RunProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                  "stream=codec_type,width,height:packet=dts", "-of", "compact", path});
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    unsigned width = 0, height = 0;
    long long dts = 0;
    // The literal codec_type=video keeps audio streams from matching, and the test for a zero
    // width keeps the first video stream.
    if (std::sscanf(line.c_str(), "stream|codec_type=video|width=%u|height=%u", &width, &height) ==
            2 &&
        probed.width == 0) {
      probed.width = width;
      probed.height = height;
    } else if (std::sscanf(line.c_str(), "packet|dts=%lld", &dts) == 1) {
      // Overwritten by each packet line, so the last packet in the file wins.
      probed.last_dts = dts;  // FLV packet times are in milliseconds
    }
  }
  return probed;
}

struct Recording {
  const char* size;
  const char* codec;
  bool audio;
};

// Makes each recording with ffmpeg and compares flvinfo's report with what
// ffprobe sees and the size on disk.
void ExpectAgreementWithFfprobe(const std::vector<Recording>& recordings) {
  TempDir dir;
  for (const auto& c : recordings) {
    // For example "flv1-176x144-av"; the names differ within a list, so no recording overwrites
    // another.
    const std::string name = std::string(c.codec) + "-" + c.size + (c.audio ? "-av" : "");
    const std::string path = dir / (name + ".flv");
    std::vector<std::string> make{"/usr/bin/ffmpeg",
                                  "-v",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  std::string("testsrc=size=") + c.size + ":rate=10"};
    // ffmpeg applies options to the next file named, so the second input has to be complete before
    // the output options begin.
    if (c.audio) make.insert(make.end(), {"-f", "lavfi", "-i", "sine=sample_rate=22050"});
    // At 10 frames a second, 1.2 seconds hold 12 frames and the last one starts at 1100 ms.
    make.insert(make.end(), {"-t", "1.2", "-c:v", c.codec});
    if (c.audio) make.insert(make.end(), {"-c:a", "adpcm_swf"});
    make.push_back(path);
    const ProgramResult made = RunProgram(make);
    ASSERT_EQ(made.status, 0) << name << made.err;

    const Probed probed = Probe(path);
    // Guards against an empty comparison: had ffprobe printed nothing usable, width and time would
    // still be 0 and -1. With 1.2 seconds recorded, the last packet must lie past 1000 ms.
    ASSERT_GT(probed.width, 0u) << name;
    ASSERT_GT(probed.last_dts, 1000) << name;
    const ProgramResult r = FlvInfo({path});
    EXPECT_EQ(r.status, 0) << name << r.err;
    // No warnings either: an unknown codec would still exit with 0, but leave a message here.
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.out, Report(probed.width, probed.height, std::filesystem::file_size(path),
                            probed.last_dts))
        << name;
  }
}

bool HaveFfmpeg() {
  return meetrix::testing::HaveTool("ffmpeg") && meetrix::testing::HaveTool("ffprobe");
}

// 176x120 matches no fixed size and fits eight bits a side; 640x480 needs sixteen.
TEST(FlvInfo, FfmpegH263RecordingsAgreeWithFfprobe) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe make and check the recordings";
  // Every picture-size form: custom 8-bit, custom 16-bit and the five fixed sizes.
  ExpectAgreementWithFfprobe({{"176x120", "flv1", false},
                              {"352x288", "flv1", false},
                              {"176x144", "flv1", true},
                              {"128x96", "flv1", false},
                              {"320x240", "flv1", false},
                              {"160x120", "flv1", false},
                              {"640x480", "flv1", true}});
}

TEST(FlvInfo, FfmpegScreenVideoRecordingsAgreeWithFfprobe) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe make and check the recordings";
  // 320 needs the bits above the low byte, 1 * 256 + 64, while 100 and 60 fit in the low byte
  // alone.
  ExpectAgreementWithFfprobe({{"320x240", "flashsv", false}, {"100x60", "flashsv", true}});
}

// Each "@" in an expected message stands for the file's path, "%" for the
// program's.
std::string Expand(const std::string& pattern, const std::string& path) {
  // Only the pattern is scanned, so an "@" or "%" inside an inserted path is not expanded again.
  std::string out;
  for (char ch : pattern) {
    if (ch == '@') {
      out += path;
    } else if (ch == '%') {
      out += BuiltProgram("flvinfo");
    } else {
      out += ch;
    }
  }
  return out;
}

const char kUsage[] = "usage: % [--video] [--audio] [--data] [--all] <filename>\n";

// Rows worth tracing: with --video on an audio file, 0x04 & ~0x01 leaves the audio bit, which is
// what gets reported. With --data on flags 0x0D both video and audio are left over, and video is
// tested first. In "unknown type warns", type 77 brings no warning because the walk for the frame
// size stops at the first video tag, yet its time, 30, is still the length.
TEST(FlvInfo, HandBuiltFiles) {
  const Bytes audio_only = Flv(0x04, {Tag(8, kAudio, 0), Tag(8, kAudio, 40), Tag(8, kAudio, 1000)});
  // The script tag comes first and has to be skipped on the way to the video tag, although the
  // header does not announce data. Picture size code 5 stands for 320x240, and the length comes
  // from the audio tag at 33.
  const Bytes qvga = Flv(0x05, {Tag(18, {2, 0, 0}, 0), Tag(9, H263(1, 5), 0), Tag(8, kAudio, 33)});
  // Cut by six bytes in its row below: the four of the back-pointer and two of the payload.
  const Bytes cut_tag = Flv(0x01, {Tag(9, H263(1, 5), 0)});
  const struct {
    const char* name;
    std::vector<std::string> args;  // "@" is the file
    // Optional, because an empty file and a missing one have to give different messages.
    std::optional<Bytes> file;      // none: no file
    int status;
    unsigned width, height;  // with the length, the report on success
    long long length;
    std::string err;
  } cases[] = {
      {"audio only", {"@"}, audio_only, 0, 0, 0, 1000, ""},
      {"audio only, expecting video",
       {"--video", "@"},
       audio_only,
       1,
       0,
       0,
       0,
       "######################## unexpected audio message!\n"},
      {"audio only, options after the file ignored",
       {"--audio", "@", "--video"},
       audio_only,
       0,
       0,
       0,
       1000,
       ""},
      {"H.263 320x240", {"--audio", "--video", "@"}, qvga, 0, 320, 240, 33, ""},
      {"H.263 176x120",
       {"--all", "@"},
       Flv(0x01, {Tag(9, H263(1, 0, 176, 120), 7)}),
       0,
       176,
       120,
       7,
       ""},
      {"screen video",
       {"@"},
       Flv(0x01, {Tag(9, kScreen, 0), Tag(9, kScreen, 100)}),
       0,
       320,
       240,
       100,
       ""},
      {"only the first video tag counts",
       {"@"},
       Flv(0x01, {Tag(9, kScreen, 0), Tag(9, H263(1, 7), 50)}),
       0,
       320,
       240,
       50,
       ""},
      {"extension byte of the last tag",
       {"@"},
       Flv(0x01, {Tag(9, kScreen, 0), Tag(9, kScreen, (1u << 24) | 5)}),
       0,
       320,
       240,
       (1 << 24) + 5,
       ""},
      {"no video flag, no walk",
       {"@"},
       Flv(0x04, {Tag(9, kScreen, 0), Tag(8, kAudio, 9)}),
       0,
       0,
       0,
       9,
       ""},
      {"header only", {"@"}, Flv(0x05, {}), 0, 0, 0, 0, ""},
      {"video expected only",
       {"--video", "@"},
       Flv(0x05, {}),
       1,
       0,
       0,
       0,
       "######################## unexpected audio message!\n"},
      {"data flag",
       {"--video", "--audio", "@"},
       Flv(0x0D, {}),
       1,
       0,
       0,
       0,
       "######################## unexpected data message!\n"},
      {"video tested first",
       {"--data", "@"},
       Flv(0x0D, {}),
       1,
       0,
       0,
       0,
       "######################## unexpected video message!\n"},
      {"first back-pointer",
       {"@"},
       Flv(0x01, {}, 7),
       1,
       0,
       0,
       0,
       "######################## previous=7 (should be 0)\n"},
      {"not FLV",
       {"@"},
       ByteWriter().Text("FLW").U8(1).U8(1).Be32(9).Be32(0).bytes(),
       1,
       0,
       0,
       0,
       "######################## not an FLV file!\n"},
      {"start code",
       {"@"},
       Flv(0x01, {Tag(9, H263(0, 5), 0)}),
       1,
       0,
       0,
       0,
       "######################## invalid picture start code!\n"},
      {"picture size 7",
       {"@"},
       Flv(0x01, {Tag(9, H263(1, 7), 0)}),
       1,
       0,
       0,
       0,
       "######################## invalid video size!\n"},
      {"invalid codec warns",
       {"@"},
       Flv(0x01, {Tag(9, {0x17, 1, 2, 3, 4}, 0), Tag(8, kAudio, 80)}),
       0,
       0,
       0,
       80,
       "######################## invalid codec: 7\n"},
      {"unknown type warns",
       {"@"},
       Flv(0x01, {Tag(12, {1}, 0), Tag(9, kScreen, 20), Tag(77, {1}, 30)}),
       0,
       320,
       240,
       30,
       "######################## unknown message type 12\n"},
      {"header cut", {"@"}, Bytes{'F', 'L', 'V', 1, 5, 0, 0}, 1, 0, 0, 0, "Reached EOF!\n"},
      {"signature cut", {"@"}, Bytes{'F', 'L'}, 1, 0, 0, 0, "Reached EOF!\n"},
      {"empty file", {"@"}, Bytes{}, 1, 0, 0, 0, "Reached EOF!\n"},
      {"first back-pointer cut",
       {"@"},
       Bytes{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0},
       1,
       0,
       0,
       0,
       "Reached EOF!\n"},
      {"video tag cut",
       {"@"},
       Bytes(cut_tag.begin(), cut_tag.end() - 6),
       1,
       0,
       0,
       0,
       "Reached EOF!\n"},
      {"no argument", {}, {}, 1, 0, 0, 0, kUsage},
      {"only an option", {"--audio"}, {}, 1, 0, 0, 0, kUsage},
      {"a bare --",
       {"--video", "--"},
       {},
       1,
       0,
       0,
       0,
       std::string("invalid option: --\n") + kUsage},
      {"missing file", {"@"}, {}, 1, 0, 0, 0, "@: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "in.flv";
    if (c.file) meetrix::testing::WriteBytes(path, *c.file);
    std::vector<std::string> args;
    // Only an argument that is exactly "@" becomes the path.
    for (const auto& arg : c.args) args.push_back(arg == "@" ? path : arg);
    const ProgramResult r = FlvInfo(args);
    EXPECT_EQ(r.status, c.status) << c.name;
    // A failing run must print nothing to standard output. The file is only dereferenced for
    // status 0, so each row expecting success has to supply one.
    EXPECT_EQ(r.out, c.status == 0 ? Report(c.width, c.height, c.file->size(), c.length) : "")
        << c.name;
    EXPECT_EQ(r.err, Expand(c.err, path)) << c.name;
  }
}

TEST(FlvInfo, DamagedTailFallsBackToTheLastWholeTag) {
  // With their headers the tags take 16, 15 and 15 bytes, each followed by a four-byte
  // back-pointer; the whole file is 13 + 20 + 19 + 19 = 71 bytes.
  const Bytes a = Tag(9, kScreen, 0), b = Tag(8, kAudio, 500), c = Tag(8, kAudio, 900);
  const Bytes whole = Flv(0x05, {a, b, c});
  // Apart from the sound file, each row makes the last back-pointer unusable, and the walk from
  // the front has to find the time. Off by a tag: 15 + 19 = 34 leads to offset 71 - 4 - 34 = 33,
  // the second tag's header, but that tag is 15 bytes and not 34. Inside the header: 24 in a
  // 33-byte file would lead to offset 5, before the first tag at 13.
  const struct {
    const char* name;
    Bytes file;
    long long length;
  } cases[] = {
      {"sound", whole, 900},
      {"cut inside the last payload", Bytes(whole.begin(), whole.end() - 6), 500},
      // The tag is whole; only its back-pointer is missing.
      {"cut inside the last back-pointer", Bytes(whole.begin(), whole.end() - 3), 900},
      {"last back-pointer zero", Flv(0x05, {a, b, Tag(8, kAudio, 900, 0)}), 900},
      {"last back-pointer past the start", Flv(0x05, {a, b, Tag(8, kAudio, 900, 0xFFFFFFF0)}), 900},
      // Lands on the second tag, whose size differs.
      {"last back-pointer off by a tag", Flv(0x05, {a, b, Tag(8, kAudio, 900, 15 + 19)}), 900},
      {"lands inside the header", Flv(0x05, {Tag(9, kScreen, 40, 24)}), 40},
  };
  for (const auto& t : cases) {
    TempDir dir;
    meetrix::testing::WriteBytes(dir / "in.flv", t.file);
    const ProgramResult r = FlvInfo({dir / "in.flv"});
    EXPECT_EQ(r.status, 0) << t.name << r.err;
    // The reported size is that of the damaged file as it stands on disk, not of the part that
    // could be read.
    EXPECT_EQ(r.out, Report(320, 240, t.file.size(), t.length)) << t.name;
  }
}

TEST(FlvInfo, SizeBeyondFourGigabytes) {
  TempDir dir;
  const std::string path = dir / "big.flv";
  const Bytes head = Flv(0x01, {Tag(9, kScreen, 0)});
  // One hour in milliseconds.
  const Bytes last = Tag(8, kAudio, 3600000);
  // Past 32 bits on purpose: truncated, the size would come out as 1073741831.
  const std::uint64_t size = (5ULL << 30) + 7;
  meetrix::testing::WriteBytes(path, head);
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Writing at the far end leaves a hole between the two tags, so the file takes little disk
  // space. The hole reads as zeros; the back-pointer in the last four bytes leads straight to the
  // last tag without crossing it.
  ASSERT_EQ(pwrite(fd, last.data(), last.size(), static_cast<off_t>(size - last.size())),
            static_cast<ssize_t>(last.size()));
  close(fd);
  const ProgramResult r = FlvInfo({path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Report(320, 240, size, 3600000));
}

// What the program cannot read or write ends the run with exit 1 and a
// reason, never a report that looks complete.
TEST(FlvInfo, InputsAndOutputsItCannotUse) {
  TempDir dir;
  const std::string flv = dir / "in.flv";
  meetrix::testing::WriteBytes(flv, Flv(0x01, {Tag(9, kScreen, 0)}));

  // On Linux a folder can be opened for reading, so the program tests for one explicitly; this
  // expects the message of that test.
  const ProgramResult folder = FlvInfo({dir.path().string()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.out, "");
  EXPECT_NE(folder.err.find("Is a directory"), std::string::npos) << folder.err;

  const std::string err = dir / "err";
  // Writes to /dev/full fail with "no space left". The short report sits in the output buffer
  // until it is flushed, so the error only shows there. Standard error goes to a file because
  // std::system does not capture it. The single quotes allow spaces in the paths, but not a single
  // quote.
  const std::string command =
      "'" + BuiltProgram("flvinfo") + "' '" + flv + "' >/dev/full 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not an exit code, so it has to be unpacked first.
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  std::ifstream in(err);
  std::ostringstream message;
  message << in.rdbuf();
  EXPECT_NE(message.str().find("cannot write the report"), std::string::npos) << message.str();
}

}  // namespace
