// Memory bounds of the extractor under an address space limit. Address space
// limits and the sanitizers' shadow memory do not mix, hence its own
// executable.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "meetrix/testing/testkit.h"

namespace {

using meetrix::testing::BitWriter;
using meetrix::testing::Bytes;
using meetrix::testing::ByteWriter;

constexpr char kQuarterGigabyte[] = "--as=268435456";

// Deflates `head`, `zeros` zero bytes, then `tail`, a piece at a time, so
// that the test itself never holds what the stream inflates to.
Bytes DeflateWithZeros(const Bytes& head, std::uint64_t zeros, const Bytes& tail) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 1), Z_OK);
  Bytes out;
  std::vector<std::uint8_t> chunk(1 << 20);
  auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    do {
      std::uint8_t buffer[1 << 16];
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0 || z.avail_in > 0);
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  for (; zeros > 0; zeros -= std::min<std::uint64_t>(zeros, chunk.size())) {
    feed(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(zeros, chunk.size())),
         Z_NO_FLUSH);
  }
  feed(tail.data(), tail.size(), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A movie far larger than the memory allowed is walked, not held.
TEST(ExtractorMemory, LargeMovieIsStreamed) {
  if (!meetrix::testing::HaveTool("prlimit")) GTEST_SKIP() << "prlimit is needed";
  meetrix::testing::TempDir dir;
  const std::string swf = dir / "big.swf";
  meetrix::testing::WriteBytes(swf, {'F', 'W', 'S', 6});
  ASSERT_EQ(truncate(swf.c_str(), 1LL << 30), 0);  // sparse: a header, then the End tag
  const auto r = meetrix::testing::RunProgram(
      {"/usr/bin/prlimit", kQuarterGigabyte, "--",
       meetrix::testing::BuiltProgram("SkellarinSwf_GlimraMetadataExtractor"), swf,
       dir.path().string()});
  EXPECT_EQ(r.status, 252) << r.err;  // -4: no metadata before the End tag
}

// A zlib bomb: a few MB that inflate to 512 MB, a skipped tag between two carried
// files. The tags are walked as they inflate; only the tag at hand is held.
TEST(ExtractorMemory, CompressedBodyIsWalkedAsItInflates) {
  if (!meetrix::testing::HaveTool("prlimit")) GTEST_SKIP() << "prlimit is needed";
  constexpr std::uint32_t kSkipped = 1u << 29;
  const Bytes rect =
      BitWriter().Bits(15, 5).Bits(0, 15).Bits(2000, 15).Bits(0, 15).Bits(2000, 15).Finish();
  auto carried = [](char name) {
    return ByteWriter()
        .Le16((995 << 6) | 0x3F)
        .Le32(1 + 2 + 3)
        .U8(2)
        .Le16(name)
        .Text("abc")
        .bytes();
  };
  const Bytes head = ByteWriter()
                         .Append(rect)
                         .Le16(12 << 8)
                         .Le16(1)
                         .Append(carried('a'))
                         .Le16((1 << 6) | 0x3F)
                         .Le32(kSkipped)
                         .bytes();
  const Bytes tail = ByteWriter().Append(carried('b')).Le16(0).bytes();
  const Bytes compressed = DeflateWithZeros(head, kSkipped, tail);
  meetrix::testing::TempDir dir;
  meetrix::testing::WriteBytes(
      dir / "bomb.swf",
      ByteWriter()
          .Text("CWS")
          .U8(6)
          .Le32(static_cast<std::uint32_t>(8 + head.size() + kSkipped + tail.size()))
          .Append(compressed)
          .bytes());
  const auto r = meetrix::testing::RunProgram(
      {"/usr/bin/prlimit", kQuarterGigabyte, "--",
       meetrix::testing::BuiltProgram("SkellarinSwf_GlimraMetadataExtractor"), dir / "bomb.swf",
       dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(meetrix::testing::ReadBytes(dir / "a"), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(meetrix::testing::ReadBytes(dir / "b"), (Bytes{'a', 'b', 'c'}));
}

}  // namespace
