/*
 * Checks the AMF0 reader over one 13-byte window: reads in sequence, reads that need more than is
 * left, and the bounded read that shortens its answer instead of failing.
 */
#include "meetrix/amf/byte_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace meetrix::amf {
namespace {

// The byte at index i holds i + 1, so an expected value shows which offsets were read.
const std::vector<std::uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                          0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};

TEST(ByteReader, ReadsBigEndianFieldsInOrder) {
  ByteReader reader(kBytes);
  EXPECT_EQ(reader.U8(), 0x01);
  EXPECT_EQ(reader.U16(), 0x0203);
  EXPECT_EQ(reader.U32(), 0x04050607u);
  // The leading 0x3FF8 is exponent 0x3FF with the top fraction bit set, which is 1.5.
  const std::vector<std::uint8_t> one_and_a_half = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ByteReader(one_and_a_half).Double(), 1.5);
  EXPECT_FALSE(reader.Overrun());
  EXPECT_EQ(reader.Position(), 7u);
}

// A read past the end yields zero, leaves the position at the end and spoils
// every later read, also one that would fit on its own.
TEST(ByteReader, OverrunIsStickyAndClampsThePosition) {
  // Each start leaves one byte less than the width: start 10 leaves 3 of the 13 for a four-byte
  // read.
  const struct {
    const char* name;
    std::size_t start;
    int width;
  } cases[] = {
      {"u16 with one byte left", 12, 2},
      {"u32 with three left", 10, 4},
      {"double with seven left", 6, 8},
      {"u8 at the end", 13, 1},
  };
  for (const auto& c : cases) {
    ByteReader reader(kBytes, c.start);
    const std::uint64_t value = c.width == 1   ? reader.U8()
                                : c.width == 2 ? reader.U16()
                                : c.width == 4 ? reader.U32()
                                               : static_cast<std::uint64_t>(reader.Double());
    EXPECT_EQ(value, 0u) << c.name;
    EXPECT_TRUE(reader.Overrun()) << c.name;
    EXPECT_EQ(reader.Position(), kBytes.size()) << c.name;
    EXPECT_TRUE(reader.TakeUpTo(1).empty()) << c.name;
  }
  ByteReader reader(kBytes);
  // Cut to 32 bits this count would be 0 and the read would succeed, so it has to be compared as
  // 64 bits.
  EXPECT_EQ(reader.Take(std::uint64_t{1} << 32), nullptr) << "a 4 GB length does not wrap";
  EXPECT_EQ(reader.Position(), kBytes.size());
  EXPECT_EQ(reader.U8(), 0);
}

TEST(ByteReader, TakeUpToGivesWhatIsLeftWithoutAnOverrun) {
  ByteReader reader(kBytes, 10);
  const auto taken = reader.TakeUpTo(8);
  EXPECT_EQ(std::vector<std::uint8_t>(taken.begin(), taken.end()),
            (std::vector<std::uint8_t>{0x0B, 0x0C, 0x0D}));
  EXPECT_FALSE(reader.Overrun());
  EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
}  // namespace meetrix::amf
