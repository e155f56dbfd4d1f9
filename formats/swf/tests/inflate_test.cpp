/*
 * Feeds zlib streams, whole, cut short and damaged, to the one-shot InflateBody and the pull-style
 * BoundedInflater, and compares the output with the bytes that were compressed. From links the two
 * styles of test by turning a byte buffer into the source a BoundedInflater draws on. Both
 * interfaces must respect a byte limit and tell a cut stream from a full one by what they return.
 */
#include "meetrix/swf/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "meetrix/testing/testkit.h"

namespace meetrix::swf {
namespace {

using testing::Bytes;
using testing::ByteWriter;

TEST(InflateBody, StopsAtTheStoredLength) {
  const Bytes zeros(8 << 20, 0);
  const Bytes bomb = testing::ZlibCompress(zeros);
  ASSERT_LT(bomb.size(), 20000u);

  const struct {
    const char* name;
    std::size_t limit;
    std::size_t expected;
  } cases[] = {
      {"cut at the stored length", 100, 100},
      {"exactly the body", zeros.size(), zeros.size()},
      {"stored length above the body", zeros.size() + 1000, zeros.size()},
      {"nothing stored", 0, 0},
  };
  for (const auto& c : cases) {
    const Bytes out = InflateBody(bomb, c.limit);
    EXPECT_EQ(out.size(), c.expected) << c.name;
    // Capacity is checked as well as size, so a stored length above the real body must not leave a
    // larger allocation behind. The max with 1 lets the "nothing stored" case hold one spare byte.
    EXPECT_LE(out.capacity(), std::max<std::size_t>(c.expected, 1)) << c.name;
  }
}

TEST(InflateBody, BrokenStreamGivesWhatCameBeforeTheFault) {
  Bytes text;
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<std::uint8_t>(i * 7));
  const Bytes packed = testing::ZlibCompress(text);

  const Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  const Bytes partial = InflateBody(cut, 1 << 20);
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), text.size());
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), text.begin()));

  EXPECT_TRUE(InflateBody(ByteWriter().Text("not a zlib stream").bytes(), 1000).empty());
  EXPECT_TRUE(InflateBody({}, 1000).empty());
}

// Pulls `bytes` through the inflater; `bytes` must outlive the source.
InflateSource From(const Bytes& bytes) {
  // The read position lives in the closure, hence mutable. Once the buffer is used up n is 0,
  // which marks the end of input.
  return [&bytes, at = std::size_t{0}](std::span<std::uint8_t> out) mutable {
    const std::size_t n = std::min(out.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<long>(at), n, out.begin());
    at += n;
    return n;
  };
}

TEST(BoundedInflater, SmallInputPiecesAndSmallReadsGiveTheWholeBody) {
  Bytes text;
  for (int i = 0; i < 70000; ++i) text.push_back(static_cast<std::uint8_t>(i * 13 + i / 256));
  const Bytes packed = testing::ZlibCompress(text);
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{64}, std::size_t{1} << 16}) {
    BoundedInflater inflater(From(packed), text.size() + 10, chunk);
    Bytes out;
    // 777 does not divide 70000, so after 90 full pieces a last one of 70 bytes remains.
    std::uint8_t piece[777];
    for (std::size_t n; (n = inflater.Read(piece, sizeof piece)) > 0;)
      out.insert(out.end(), piece, piece + n);
    EXPECT_EQ(out, text) << chunk;
    EXPECT_EQ(inflater.Error(), "") << chunk;
  }
}

TEST(BoundedInflater, DamagedStreamSaysWhyAndACutOneDoesNot) {
  const Bytes packed = testing::ZlibCompress(Bytes(5000, 'a'));
  std::uint8_t out[64];

  const Bytes garbage = ByteWriter().Text("not a zlib stream").bytes();
  BoundedInflater damaged(From(garbage), 1000);
  EXPECT_EQ(damaged.Read(out, sizeof out), 0u);
  // The text is zlib's own. The first two bytes, "no", read as 28271, which leaves 30 when divided
  // by 31, while a zlib header must leave 0.
  EXPECT_EQ(damaged.Error(), "incorrect header check");

  const Bytes cut(packed.begin(), packed.begin() + 4);
  BoundedInflater short_input(From(cut), 1000);
  EXPECT_EQ(short_input.Read(out, sizeof out), 0u);
  EXPECT_EQ(short_input.Error(), "");
}

}  // namespace
}  // namespace meetrix::swf
