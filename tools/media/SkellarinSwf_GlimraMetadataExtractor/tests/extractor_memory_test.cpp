// Memory bounds of the extractor under an address space limit. Address space
// limits and the sanitizers' shadow memory do not mix, hence its own
// executable.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "meetrix/testkit/testkit.h"

namespace {

using meetrix::testkit::BitWriter;
using meetrix::testkit::Bytes;
using meetrix::testkit::ByteWriter;

constexpr char kQuarterGigabyte[] = "--as=268435456";

TEST(ExtractorMemory, MovieThatCannotBeHeldExitsNoMemory) {
  if (!meetrix::testkit::HaveTool("prlimit")) GTEST_SKIP() << "prlimit is needed";
  meetrix::testkit::TempDir dir;
  const std::string swf = dir / "big.swf";
  meetrix::testkit::WriteBytes(swf, {'F', 'W', 'S', 6});
  ASSERT_EQ(truncate(swf.c_str(), 1LL << 30), 0);  // sparse
  const auto r = meetrix::testkit::RunProgram(
      {"/usr/bin/prlimit", kQuarterGigabyte, "--",
       meetrix::testkit::BuiltProgram("SkellarinSwf_GlimraMetadataExtractor"), swf,
       dir.path().string()});
  EXPECT_EQ(r.status, 157) << r.err;  // -99
}

// A compressed body that inflates to 150 MB from 150 KB is held once, at its
// inflated size: growing it piece by piece peaked at twice that and more.
TEST(ExtractorMemory, CompressedBodyIsHeldAtItsInflatedSize) {
  if (!meetrix::testkit::HaveTool("prlimit")) GTEST_SKIP() << "prlimit is needed";
  const Bytes rect =
      BitWriter().Bits(15, 5).Bits(0, 15).Bits(2000, 15).Bits(0, 15).Bits(2000, 15).Finish();
  const Bytes body = ByteWriter()
                         .Append(rect)
                         .Le16(12 << 8)
                         .Le16(1)
                         .Le16((995 << 6) | 0x3F)
                         .Le32(1 + 2 + 3)
                         .U8(2)
                         .Le16('a')
                         .Text("abc")
                         .Le16((1 << 6) | 0x3F)
                         .Le32(150 << 20)
                         .Zeros(150 << 20)
                         .Le16(0)
                         .bytes();
  meetrix::testkit::TempDir dir;
  meetrix::testkit::WriteBytes(dir / "big.swf",
                               ByteWriter()
                                   .Text("CWS")
                                   .U8(6)
                                   .Le32(static_cast<std::uint32_t>(8 + body.size()))
                                   .Append(meetrix::testkit::ZlibCompress(body))
                                   .bytes());
  const auto r = meetrix::testkit::RunProgram(
      {"/usr/bin/prlimit", kQuarterGigabyte, "--",
       meetrix::testkit::BuiltProgram("SkellarinSwf_GlimraMetadataExtractor"), dir / "big.swf",
       dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(meetrix::testkit::ReadBytes(dir / "a"), (Bytes{'a', 'b', 'c'}));
}

}  // namespace
