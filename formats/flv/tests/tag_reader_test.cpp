/*
 * Builds small FLV files byte by byte in a temporary directory, walks them with TagReader and
 * checks the tags, payloads and final status that come back. A walk reads the file header first,
 * then calls Next until it returns something other than kTag; payload reads concern the tag Next
 * returned last. Two tests go beyond hand-made bytes: one walks a sparse file larger than 4 GiB,
 * the other compares a recording made by ffmpeg with ffprobe's packet list.
 */
#include "meetrix/flv/tag_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/flv/error.h"
#include "meetrix/testing/flv_bytes.h"
#include "meetrix/testing/testkit.h"

namespace meetrix::flv {
namespace {

namespace fs = std::filesystem;
using meetrix::testing::FlvBytes;

class TagReaderTest : public ::testing::Test {
 protected:
  fs::path Save(const FlvBytes& bytes, const char* name = "in.flv") {
    fs::path path = m_dir / name;
    bytes.Save(path);
    return path;
  }

  struct Scan {
    std::vector<TagInfo> tags;
    TagStatus last;
  };
  // Keeps the status that stopped the loop, so a caller can tell a clean kEnd from kTruncated as
  // well as count the tags.
  static Scan ScanAll(TagReader& reader) {
    Scan scan;
    TagInfo tag;
    while ((scan.last = reader.Next(tag)) == TagStatus::kTag) scan.tags.push_back(tag);
    return scan;
  }

  meetrix::testing::TempDir m_scratch;
  // Initialised from m_scratch, so it must stay declared after it: members are built in
  // declaration order.
  const fs::path m_dir = m_scratch.path();
};

// A tag with the payload p5 takes 11 + 5 + 4 = 20 bytes. Cutting 6 removes the trailer and one
// payload byte more than the trailer alone can lose, so that tag is not reported and the walk ends
// as truncated. Cutting 2 damages only the trailer: the payload is whole, the tag still counts,
// and the status is kEnd with has_trailer false.
TEST_F(TagReaderTest, EndsCleanlyOrReportsTruncation) {
  const std::vector<std::uint8_t> p5 = {1, 2, 3, 4, 5};
  const struct {
    const char* name;
    FlvBytes bytes;
    std::size_t tags;
    TagStatus last;
    // Checked only when the walk gave at least one tag; in rows with none the value has no effect.
    bool last_has_trailer;
  } cases[] = {
      {"three whole tags", FlvBytes().Header().Tag(8, 0, p5).Tag(9, 40, p5).Tag(18, 80, p5), 3,
       TagStatus::kEnd, true},
      {"no tags", FlvBytes().Header(), 0, TagStatus::kEnd, false},
      {"cut inside a header", FlvBytes().Header().Tag(8, 0, p5).Raw({9, 0, 0}), 1,
       TagStatus::kTruncated, true},
      {"cut inside a payload", FlvBytes().Header().Tag(8, 0, p5).Tag(9, 40, p5).Cut(6), 1,
       TagStatus::kTruncated, true},
      {"cut inside the last trailer", FlvBytes().Header().Tag(8, 0, p5).Tag(9, 40, p5).Cut(2), 2,
       TagStatus::kEnd, false},
      {"size claims more than the file",
       FlvBytes().Header().Raw({9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 1, 2}), 0,
       TagStatus::kTruncated, false},
      {"zero-sized tags", FlvBytes().Header().Tag(9, 0, {}).Tag(9, 0, {}).Tag(8, 1, p5), 3,
       TagStatus::kEnd, true},
  };
  for (const auto& c : cases) {
    TagReader reader(Save(c.bytes));
    ASSERT_TRUE(reader.ReadFileHeader()) << c.name;
    Scan scan = ScanAll(reader);
    EXPECT_EQ(scan.tags.size(), c.tags) << c.name;
    EXPECT_EQ(scan.last, c.last) << c.name;
    if (!scan.tags.empty()) {
      EXPECT_EQ(scan.tags.back().has_trailer, c.last_has_trailer) << c.name;
    }
    TagInfo untouched;
    // A truncated file must go on answering kTruncated and not turn into kEnd on a second call.
    EXPECT_EQ(reader.Next(untouched), c.last) << c.name << ": the end is sticky";
  }
}

// The third tag's type byte 0x49 has a bit set above type 9, which Type() must mask off, and its
// time 0x01000000 fits only if the extended fourth time byte is read. The second tag covers a
// negative time and an empty payload.
TEST_F(TagReaderTest, ReadsPayloadsOffsetsAndFirstBytes) {
  TagReader reader(Save(FlvBytes()
                            .Header()
                            .Tag(8, 10, {0xAF, 1, 2})
                            .Tag(9, -1, {})
                            .Tag(0x49, 0x01000000, {0x17, 9})));
  ASSERT_TRUE(reader.ReadFileHeader());
  TagInfo tag;
  ASSERT_EQ(reader.Next(tag), TagStatus::kTag);
  // The 9-byte file header and the 4-byte size field after it put the first tag at 13.
  EXPECT_EQ(tag.offset, 13u);
  EXPECT_EQ(reader.ReadFirstPayloadByte(), 0xAF);
  // Peeking at the first byte must not consume it: the full payload still comes back.
  EXPECT_EQ(reader.ReadPayload(), (std::vector<std::uint8_t>{0xAF, 1, 2}));
  ASSERT_EQ(reader.Next(tag), TagStatus::kTag);
  EXPECT_EQ(tag.offset, 13u + 11 + 3 + 4);
  EXPECT_EQ(tag.header.time, -1);
  EXPECT_EQ(reader.ReadFirstPayloadByte(), std::nullopt);
  ASSERT_EQ(reader.Next(tag), TagStatus::kTag);  // payload of the previous one never read
  EXPECT_EQ(tag.header.Type(), 9);
  EXPECT_EQ(tag.header.time, 0x01000000);
  EXPECT_EQ(reader.ReadPayload(), (std::vector<std::uint8_t>{0x17, 9}));

  reader.Seek(13);  // back to the first tag
  ASSERT_EQ(reader.Next(tag), TagStatus::kTag);
  EXPECT_EQ(tag.header.time, 10);
  std::vector<std::uint8_t> trailer(4);
  ASSERT_TRUE(reader.ReadAt(13 + 11 + 3, trailer));
  // The trailer holds the tag's size without the trailer itself: 11 header bytes + 3 payload bytes
  // = 14.
  EXPECT_EQ(ReadU32(trailer.data()), 14u);
  // Four bytes are asked for where two remain, so the read must fail and not come back short.
  EXPECT_FALSE(reader.ReadAt(reader.FileSize() - 2, trailer));
}

TEST_F(TagReaderTest, RejectsWhatIsNotFlvAndWhatCannotBeOpened) {
  // Nine bytes long, so it is the signature that gets it refused; the next file has the right
  // signature but stops after it.
  EXPECT_FALSE(TagReader(Save(FlvBytes().Raw({'F', 'W', 'S', 1, 0, 0, 0, 0, 9}))).ReadFileHeader());
  EXPECT_FALSE(TagReader(Save(FlvBytes().Raw({'F', 'L', 'V'}))).ReadFileHeader());
  EXPECT_THROW(TagReader(m_dir / "missing.flv"), Error);
  // The braces matter: with parentheses the statement would declare a variable named m_dir instead
  // of opening the directory.
  EXPECT_THROW(TagReader{m_dir}, Error);
  // A larger data offset moves the first tag.
  TagReader reader(Save(FlvBytes().Header(12).Raw({0, 0, 0}).Tag(9, 7, {1})));
  auto header = reader.ReadFileHeader();
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->HasStandardDataOffset());
  TagInfo tag;
  ASSERT_EQ(reader.Next(tag), TagStatus::kTag);
  EXPECT_EQ(tag.header.time, 7);
}

// Offsets beyond 4 GiB: a sparse file whose tags sit 16 MiB apart.
TEST_F(TagReaderTest, WalksPastFourGigabytes) {
  const fs::path path = m_dir / "big.flv";
  const std::uint32_t size = kMaxDataSize;
  // Held in 64 bits because stride times count passes 32 bits: 256 strides of about 16 MiB already
  // reach 4 GiB, and 260 go beyond.
  const std::uint64_t stride = kTagHeaderSize + size + kTrailerSize;
  const int count = 260;  // 260 * ~16 MiB > 4 GiB
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  auto header = FlvBytes().Header().Bytes();
  ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
  for (int i = 0; i < count; ++i) {
    // Only the 11 header bytes are written. Payloads and trailers stay holes that read as zeros,
    // so the walk must get by on the header's size alone. The index serves as the time, which lets
    // the last tag show where the walk got to.
    auto raw = EncodeTagHeader({9, size, i, 0});
    const auto at = static_cast<off_t>(kFirstTagOffset + stride * static_cast<std::uint64_t>(i));
    ASSERT_EQ(::pwrite(fd, raw.data(), raw.size(), at), 11);
  }
  // Extends the file over the last tag's payload and trailer; without it the file would end after
  // that header and the scan would report truncation.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kFirstTagOffset + stride * count)), 0);
  ::close(fd);

  TagReader reader(path);
  ASSERT_TRUE(reader.ReadFileHeader());
  Scan scan = ScanAll(reader);
  EXPECT_EQ(scan.last, TagStatus::kEnd);
  ASSERT_EQ(scan.tags.size(), static_cast<std::size_t>(count));
  EXPECT_GT(scan.tags.back().offset, std::uint64_t{1} << 32);
  EXPECT_EQ(scan.tags.back().header.time, count - 1);
}

// The exit status is dropped, so the caller must check for empty text to notice a failed command.
// Here testing means meetrix::testing, which lookup finds before the global gtest namespace.
std::string RunCommand(const std::string& command) {
  return testing::RunShell(command).out;
}

// The reader's audio and video tags are the packets ffprobe sees, with the
// same times and sizes (one codec byte less, for these codecs).
TEST_F(TagReaderTest, AgreesWithFfprobeOnARealRecording) {
  const fs::path path = m_dir / "real.flv";
  const std::string make =
      "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=15 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 -t 2 -c:v flv1 -c:a nellymoser -ar 22050 '" +
      path.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;

  std::ostringstream ours;
  TagReader reader(path);
  ASSERT_TRUE(reader.ReadFileHeader());
  TagInfo tag;
  TagStatus status;
  while ((status = reader.Next(tag)) == TagStatus::kTag) {
    // Script data tags are left out, as ffprobe lists no audio or video packet for them.
    if (tag.header.Type() != kTagAudio && tag.header.Type() != kTagVideo) continue;
    // The fields follow ffprobe's order of type, time and size, since the two texts are compared
    // whole, packet order included.
    ours << (tag.header.Type() == kTagAudio ? "audio" : "video") << ',' << tag.header.time << ','
         << tag.header.data_size - 1 << '\n';
  }
  EXPECT_EQ(status, TagStatus::kEnd);
  const std::string theirs = RunCommand(
      "ffprobe -v error -show_entries packet=codec_type,dts,size "
      "-of csv=p=0 '" +
      path.string() + "'");
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours.str(), theirs);
}

}  // namespace
}  // namespace meetrix::flv
