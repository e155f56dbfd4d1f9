/*
 * Builds movie headers and tags byte by byte and checks how the parser reads them, including at
 * each point where the data can end too soon. Rect packs the bit-level frame rectangle and Movie
 * wraps it in the fixed fields, so a test can vary the one without the other. The expected sizes
 * follow from that layout.
 */
#include "meetrix/swf/swf_header.h"

#include <gtest/gtest.h>

#include "meetrix/testing/testkit.h"

namespace meetrix::swf {
namespace {

using testing::BitWriter;
using testing::Bytes;
using testing::ByteWriter;

Bytes Rect(unsigned nbits, std::int64_t x_min, std::int64_t x_max, std::int64_t y_min,
           std::int64_t y_max) {
  // Cuts a negative value to its low nbits in two's complement: -200 in 12 bits becomes 3896. A
  // width of 0 gives mask 0 and leaves just the five-bit width field.
  const std::uint64_t mask = (std::uint64_t{1} << nbits) - 1;
  return BitWriter()
      .Bits(nbits, 5)
      .Bits(static_cast<std::uint64_t>(x_min) & mask, nbits)
      .Bits(static_cast<std::uint64_t>(x_max) & mask, nbits)
      .Bits(static_cast<std::uint64_t>(y_min) & mask, nbits)
      .Bits(static_cast<std::uint64_t>(y_max) & mask, nbits)
      .Finish();
}

Bytes Movie(std::string_view signature, const Bytes& rect) {
  // Eight bytes come before the rectangle and four after it: rate fraction, whole rate and a
  // two-byte frame count. That makes 12 fixed bytes.
  return ByteWriter().Text(signature).U8(6).Le32(1234).Append(rect).U8(0x80).U8(24).Le16(7).bytes();
}

TEST(SwfHeader, FrameSizeInWholePixels) {
  const struct {
    const char* name;
    unsigned nbits;
    std::int64_t x_min, x_max, y_min, y_max;
    std::int64_t width, height;
    // This is 12 plus the rectangle rounded up to whole bytes. At 15 bits it takes 5 + 4 * 15 = 65
    // bits, so 9 bytes and a header of 21.
    std::size_t header_size;
  } cases[] = {
      {"550x400", 15, 0, 11000, 0, 8000, 550, 400, 21},
      {"19 twips cut to 0", 6, 0, 19, 0, 19, 0, 0, 16},
      {"negative origin", 12, -200, 1800, -20, 20, 100, 2, 19},
      {"empty rect", 0, 0, 0, 0, 0, 0, 0, 13},
      // The span of two 31-bit extremes does not fit 32 bits.
      {"31-bit extremes", 31, -(1LL << 30), (1LL << 30) - 1, -(1LL << 30), (1LL << 30) - 1,
       ((1LL << 31) - 1) / 20, ((1LL << 31) - 1) / 20, 29},
  };
  for (const auto& c : cases) {
    const Bytes movie = Movie("FWS", Rect(c.nbits, c.x_min, c.x_max, c.y_min, c.y_max));
    SwfMovieHeader header;
    ASSERT_EQ(ParseMovieHeader(movie, header), HeaderStatus::kOk) << c.name;
    EXPECT_EQ(header.frame.WidthPixels(), c.width) << c.name;
    EXPECT_EQ(header.frame.HeightPixels(), c.height) << c.name;
    EXPECT_EQ(header.size, c.header_size) << c.name;
    EXPECT_EQ(header.version, 6) << c.name;
    EXPECT_EQ(header.file_length, 1234u) << c.name;
    EXPECT_EQ(header.rate_whole, 24) << c.name;
    EXPECT_EQ(header.rate_fraction, 0x80) << c.name;
    EXPECT_EQ(header.frame_count, 7) << c.name;
    // Offset 8 is the rectangle's first byte. Its top five bits hold the field width, so this one
    // byte is enough to tell the rectangle's size.
    EXPECT_EQ(RectSize(movie[8]), c.header_size - 12) << c.name;
  }
}

TEST(SwfHeader, SignatureDecidesCompression) {
  const struct {
    const char* bytes;
    std::optional<SwfCompression> expected;
  } cases[] = {
      {"FWS", SwfCompression::kNone},
      {"CWS", SwfCompression::kZlib},
      {"FWT", std::nullopt},
      {"GWS", std::nullopt},
      {"ZWS", std::nullopt},
      {"FW", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const Bytes bytes = ByteWriter().Text(c.bytes).bytes();
    // FWT and GWS each differ from an accepted signature in one letter, so a match on part of the
    // three bytes is not enough.
    EXPECT_EQ(ParseSignature(bytes), c.expected) << c.bytes;
  }
}

TEST(SwfHeader, EveryCutInsideTheHeaderIsTruncated) {
  const Bytes movie = Movie("CWS", Rect(15, 0, 11000, 0, 8000));
  // Starts at 3, where the signature is complete; with less, as checked after the loop, the answer
  // is kNotSwf instead.
  for (std::size_t cut = 3; cut < movie.size(); ++cut) {
    SwfMovieHeader header;
    // A marker value that the movie does not contain, since its version is 6. It shows that a
    // failed parse writes nothing to the header.
    header.version = 99;
    EXPECT_EQ(ParseMovieHeader({movie.data(), cut}, header), HeaderStatus::kTruncated) << cut;
    EXPECT_EQ(header.version, 99) << "left untouched at cut " << cut;
  }
  SwfMovieHeader header;
  EXPECT_EQ(ParseMovieHeader({movie.data(), 2}, header), HeaderStatus::kNotSwf);
}

TEST(SwfTag, FramingStaysInsideTheData) {
  // Short form: code 995, 3 bytes; long form: code 1, 2 bytes.
  const Bytes data = ByteWriter()
                         .Le16((995 << 6) | 3)
                         .Text("abc")
                         .Le16((1 << 6) | 0x3F)
                         .Le32(2)
                         .Text("xy")
                         .Le16(0)
                         .bytes();
  // Each next is the offset just past the tag's body: 5, then 13, then 15, the end of the data. A
  // length field of 0x3F means that a 32-bit length follows, even for a body as short as 2 bytes.
  auto tag = ReadTag(data, 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->code, 995);
  EXPECT_EQ(std::string(tag->body.begin(), tag->body.end()), "abc");
  tag = ReadTag(data, tag->next);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->code, 1);
  EXPECT_EQ(tag->body.size(), 2u);
  tag = ReadTag(data, tag->next);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->code, kSwfEndTag);
  EXPECT_EQ(tag->next, data.size());
  // An offset exactly at the end gives no tag, which lets a caller's loop stop.
  EXPECT_FALSE(ReadTag(data, tag->next));

  const struct {
    const char* name;
    Bytes bytes;
  } bad[] = {
      {"one byte", {0x00}},
      {"short body", ByteWriter().Le16((2 << 6) | 5).Text("abcd").bytes()},
      {"long length cut", ByteWriter().Le16((2 << 6) | 0x3F).Le16(1).bytes()},
      {"long length past the end", ByteWriter().Le16((2 << 6) | 0x3F).Le32(0xFFFFFFFF).bytes()},
  };
  // The last case guards against wrap-around: the body starts at 6, and 6 + 0xFFFFFFFF in 32 bits
  // would be 5, which looks in range.
  for (const auto& c : bad) EXPECT_FALSE(ReadTag(c.bytes, 0)) << c.name;
  EXPECT_FALSE(ReadTag(data, data.size() + 5)) << "offset past the end";
}

}  // namespace
}  // namespace meetrix::swf
