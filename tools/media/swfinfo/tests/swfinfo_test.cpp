// swfinfo end to end: movies made by ffmpeg at test time, checked against
// ffprobe, their zlib-compressed copies, and hand-cut bad files.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "meetrix/testing/testkit.h"

namespace {

using meetrix::testing::BitWriter;
using meetrix::testing::BuiltProgram;
using meetrix::testing::Bytes;
using meetrix::testing::ByteWriter;
using meetrix::testing::ProgramResult;
using meetrix::testing::RunProgram;
using meetrix::testing::TempDir;

// Runs the built program instead of calling RunSwfInfo, so the exit status and the split between
// stdout and stderr are tested as well.
ProgramResult SwfInfo(const std::string& path) {
  return RunProgram({BuiltProgram("swfinfo"), path});
}

// The whole report is compared as one string, so line order and the final newline count too.
std::string Expected(long width, long height, unsigned long size) {
  return "content.width=" + std::to_string(width) + "\ncontent.height=" + std::to_string(height) +
         "\ncontent.size=" + std::to_string(size) + "\n";
}

// The "CWS" form of an "FWS" movie: same prefix, body deflated.
Bytes Compressed(const Bytes& movie) {
  // The first 8 bytes stay uncompressed, and with them the stored length of the original movie.
  // The movie must have at least 8 bytes for these iterators to be valid.
  Bytes body(movie.begin() + 8, movie.end());
  Bytes out(movie.begin(), movie.begin() + 8);
  out[0] = 'C';
  const Bytes deflated = meetrix::testing::ZlibCompress(body);
  out.insert(out.end(), deflated.begin(), deflated.end());
  return out;
}

// A header with Nbits 15, 0..11000 by 0..8000 twips (550 by 400 pixels).
Bytes SmallMovie(char first, std::uint32_t file_length) {
  // Fields run x min, x max, y min, y max, at 20 twips a pixel: 11000 / 20 = 550 and 8000 / 20 =
  // 400. Both fit 15 signed bits, whose maximum is 16383. The 5 + 4 * 15 = 65 bits take 9 bytes,
  // so the movie is 8 + 9 + 6 = 23 bytes long.
  const Bytes rect =
      BitWriter().Bits(15, 5).Bits(0, 15).Bits(11000, 15).Bits(0, 15).Bits(8000, 15).Finish();
  return ByteWriter()
      .U8(first)
      .Text("WS")
      .U8(6)
      .Le32(file_length)
      .Append(rect)
      .Le16(12 << 8)
      .Le16(1)
      .Le16(0)
      .bytes();
}

// Returns "width,height" as text. The exit status is not looked at here; a failed probe shows up
// when the caller cannot parse two numbers.
std::string Probe(const std::string& path) {
  const ProgramResult r =
      RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                  "stream=width,height", "-of", "csv=p=0", path});
  return r.out;
}

TEST(SwfInfo, FfmpegMoviesAndTheirCompressedCopies) {
  if (!meetrix::testing::HaveTool("ffmpeg") || !meetrix::testing::HaveTool("ffprobe")) {
    GTEST_SKIP() << "ffmpeg and ffprobe are needed to make and check the movies";
  }
  TempDir dir;
  for (const char* size : {"176x120", "320x240", "352x288", "128x96"}) {
    const std::string fws = dir / (std::string(size) + ".swf");
    const ProgramResult made = RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                                           "-i", std::string("testsrc=size=") + size + ":rate=10",
                                           "-frames:v", "3", "-c:v", "flv1", fws});
    // Without a movie the reads below have nothing to work on, so this ends the test instead of
    // only recording a failure.
    ASSERT_EQ(made.status, 0) << made.err;
    const Bytes movie = meetrix::testing::ReadBytes(fws);
    long width = 0, height = 0;
    ASSERT_EQ(std::sscanf(Probe(fws).c_str(), "%ld,%ld", &width, &height), 2) << size;

    // The size on disk stands in for the stored length here, which holds as long as ffmpeg writes
    // the finished file's length into the header.
    const std::string expected = Expected(width, height, movie.size());
    const ProgramResult plain = SwfInfo(fws);
    EXPECT_EQ(plain.status, 0) << size;
    EXPECT_EQ(plain.out, expected) << size;
    EXPECT_EQ(plain.err, "");

    // The compressed copy reports the uncompressed length its header stores.
    const std::string cws = dir / (std::string(size) + "-cws.swf");
    // Deflating changes the size on disk but not the stored length, and that mismatch is what
    // makes RunSwfInfo inflate the body.
    meetrix::testing::WriteBytes(cws, Compressed(movie));
    const ProgramResult packed = SwfInfo(cws);
    EXPECT_EQ(packed.status, 0) << size << packed.err;
    EXPECT_EQ(packed.out, expected) << size;
  }
}

TEST(SwfInfo, CompressedSignatureWithMatchingSizeIsReadAsStored) {
  TempDir dir;
  // The inner call is only there to measure the movie: the length field takes four bytes whatever
  // it holds, so both calls give 23 bytes. With 23 stored and 23 on disk, RunSwfInfo reads the
  // body as it is; inflating these plain bytes would fail.
  const Bytes movie = SmallMovie('C', static_cast<std::uint32_t>(SmallMovie('C', 0).size()));
  meetrix::testing::WriteBytes(dir / "stored.swf", movie);
  const ProgramResult r = SwfInfo(dir / "stored.swf");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Expected(550, 400, movie.size()));
}

TEST(SwfInfo, StoredLengthIsReportedNotTheSizeOnDisk) {
  TempDir dir;
  // 0x80000000 does not fit a signed 32-bit number.
  meetrix::testing::WriteBytes(dir / "a.swf", SmallMovie('F', 0x80000000u));
  const ProgramResult r = SwfInfo(dir / "a.swf");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Expected(550, 400, 0x80000000ul));
}

// Each "@" in a message stands for the path swfinfo was given.
std::string WithPath(const std::string& pattern, const std::string& path) {
  std::string out;
  for (char ch : pattern) ch == '@' ? out += path : out += ch;
  return out;
}

TEST(SwfInfo, BadFilesFailWithTheirMessageAndNoOutput) {
  TempDir dir;
  // The stored length of 33 matches neither CWS file below, which have 12 and 20 bytes on disk, so
  // both go through the inflater.
  const Bytes good = SmallMovie('F', 33);
  const Bytes good_cws = Compressed(good);
  const Bytes broken_stream = ByteWriter().Text("CWS").U8(6).Le32(33).Text("no zlib here").bytes();
  // Everything after the three signature letters, so the wrong-signature cases differ from a good
  // movie in nothing else.
  const Bytes tail(good.begin() + 3, good.end());

  // The cuts fall at different stages. Six bytes pass the signature check but not the 8-byte
  // prefix, 12 end inside the rectangle, and 20 end between the two bytes of the frame count. A
  // broken zlib stream gives two messages, because RunSwfInfo reports the inflater's error and
  // then goes on to parse the too short header.
  const struct {
    const char* name;
    Bytes bytes;  // empty: the file is not made
    const char* err;
  } cases[] = {
      {"missing.swf", {}, "error opening @!\n"},
      {"fwt.swf", ByteWriter().Text("FWT").Append(tail).bytes(), "@: not an swf file!\n"},
      {"gws.swf", ByteWriter().Text("GWS").Append(tail).bytes(), "@: not an swf file!\n"},
      {"two-bytes.swf", {'F', 'W'}, "@: not an swf file!\n"},
      {"prefix-only.swf", Bytes(good.begin(), good.begin() + 6), "@: truncated swf header!\n"},
      {"cut-rect.swf", Bytes(good.begin(), good.begin() + 12), "@: truncated swf header!\n"},
      {"cut-count.swf", Bytes(good.begin(), good.begin() + 20), "@: truncated swf header!\n"},
      {"cut-cws.swf", Bytes(good_cws.begin(), good_cws.begin() + 12), "@: truncated swf header!\n"},
      {"broken-cws.swf", broken_stream,
       "uncompress error: incorrect header check\n@: truncated swf header!\n"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    if (!c.bytes.empty()) meetrix::testing::WriteBytes(path, c.bytes);
    const ProgramResult r = SwfInfo(path);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, WithPath(c.err, path)) << c.name;
  }
}

// An empty file needs its own test, since empty bytes in the table above mean that no file is
// made. A directory can be opened for reading on Linux and fails only at the first read, so the
// read error has to be reported ahead of the missing signature.
TEST(SwfInfo, InputsThatAreNotMovieFiles) {
  TempDir dir;
  meetrix::testing::WriteBytes(dir / "empty.swf", {});
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {dir / "empty.swf", "@: not an swf file!\n"},
      {dir.path().string(), "error reading @: Is a directory\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = SwfInfo(c.path);
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_EQ(r.err, WithPath(c.err, c.path)) << c.path;
  }
}

TEST(SwfInfo, ReportThatCannotBeWrittenFails) {
  TempDir dir;
  meetrix::testing::WriteBytes(dir / "a.swf", SmallMovie('F', 33));
  // Writes to /dev/full fail with "no space left", which stdio may notice only when it flushes its
  // buffer. The shell is needed for the redirection; exec makes the status swfinfo's own, and
  // passing the paths as $0 and $1 avoids quoting them.
  const ProgramResult r = RunProgram(
      {"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", BuiltProgram("swfinfo"), dir / "a.swf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error writing the report: No space left on device\n");
}

TEST(SwfInfo, WithoutArgumentPrintsUsage) {
  const ProgramResult r = RunProgram({BuiltProgram("swfinfo")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Only the start is matched, because the rest holds the path the program was run by.
  EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
}

}  // namespace
