// The ActionScript 2 blocks are well-formed action records that define the
// names the movie binds to, and the configuration splice keeps them so.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "action_reader.h"
#include "meetrix/codeblocks/code_blocks.h"

namespace meetrix::codeblocks {
namespace {

using testing::ActionRecord;
using testing::PoolEntries;
using testing::PushValues;
using testing::ReadActions;
using testing::ReadFunction;

// Codes of 0x80 and above carry a 16-bit little-endian length and a payload after the code byte.
// kEnd lies below that, so it is a single byte.
constexpr uint8_t kEnd = 0x00;
constexpr uint8_t kIf = 0x9D;
constexpr uint8_t kJump = 0x99;
constexpr uint8_t kDefineFunction = 0x9B;
constexpr uint8_t kPush = 0x96;
constexpr uint8_t kGetUrl2 = 0x9A;

struct Parsed {
  std::vector<ActionRecord> records;
  std::vector<std::string> pool;
  // A set drops order and repeats, so the tests can ask whether a name is pushed somewhere, not
  // where or how often.
  std::set<std::string> pushed;
};

// Checks what a player relies on: a pool first, records that tile the block,
// branches and function bodies that land on record boundaries, and the
// end-of-actions byte last.
Parsed ExpectWellFormed(std::span<const uint8_t> block) {
  Parsed parsed;
  parsed.records = ReadActions(block);
  EXPECT_FALSE(parsed.records.empty());
  // EXPECT_FALSE does not stop the function, and front() on an empty vector is undefined.
  if (parsed.records.empty()) return parsed;
  parsed.pool = PoolEntries(parsed.records.front());
  EXPECT_EQ(parsed.records.back().code, kEnd);
  EXPECT_EQ(parsed.records.back().End(), block.size());

  std::set<size_t> boundaries;
  for (const auto& record : parsed.records) boundaries.insert(record.offset);
  // A branch or a function body may also stop just past the last record.
  boundaries.insert(block.size());
  for (const auto& record : parsed.records) {
    if (record.code == kIf || record.code == kJump) {
      EXPECT_EQ(record.payload.size(), 2u);
      // The offset is signed and little-endian: bytes FB FF make 0xFFFB, which the cast turns into
      // -5.
      const auto offset = static_cast<int16_t>(record.payload[0] | (record.payload[1] << 8));
      // A negative offset becomes a huge size_t and the unsigned addition wraps back: a record
      // that ends at 20 with offset -5 gives 15.
      EXPECT_TRUE(boundaries.contains(record.End() + static_cast<size_t>(offset)))
          << "branch at " << record.offset;
    } else if (record.code == kDefineFunction) {
      // The body follows its function record, so its size counts from the record's end.
      EXPECT_TRUE(boundaries.contains(record.End() + ReadFunction(record).body_size))
          << "function at " << record.offset;
    } else if (record.code == kPush) {
      // One push record can hold several values; those that refer to the pool are resolved against
      // the first record's entries.
      for (const auto& value : PushValues(record, parsed.pool)) parsed.pushed.insert(value);
    }
  }
  return parsed;
}

TEST(LinkActionBlockTest, PoolHoldsThePlaceholderWhereTheTranscoderLooksForIt) {
  const auto block = LinkActionBlock();
  const Parsed parsed = ExpectWellFormed(block);
  ASSERT_GE(parsed.pool.size(), 2u);
  EXPECT_EQ(parsed.pool[0], "myc");
  EXPECT_EQ(parsed.pool[1], "%s");
  // Entry 1 starts right after the record header, the count and "myc\0".
  const auto percent = std::find(block.begin() + 4, block.end(), '%');
  // Three header bytes, two count bytes and four for "myc\0" put the placeholder at byte 9. The
  // search starts at byte 4 so that a length byte or low count byte equal to '%' (0x25) is not
  // taken for it.
  EXPECT_EQ(percent - block.begin(), 3 + 2 + 4);
  EXPECT_EQ(parsed.records.front().payload.size(), static_cast<size_t>(block[1] | (block[2] << 8)));
}

TEST(LinkActionBlockTest, BuildsAButtonPerUrlElement) {
  const Parsed parsed = ExpectWellFormed(LinkActionBlock());
  // PushValues gives an integer as text in angle brackets, so a number can be looked up in the
  // same set as the strings.
  for (const char* name : {"XML",
                           "firstChild",
                           "childNodes",
                           "secondArray",
                           "buttonArray",
                           "URL",
                           "nodeName",
                           "container",
                           "createEmptyMovieClip",
                           "getNextHighestDepth",
                           "beginFill",
                           "<int 16711680>",
                           "moveTo",
                           "lineTo",
                           "endFill",
                           "x",
                           "y",
                           "width",
                           "height",
                           "URI",
                           "_blank",
                           "scripts",
                           "uButton1"}) {
    EXPECT_TRUE(parsed.pushed.contains(name)) << name;
  }
}

TEST(ButtonClassBlockTest, DefinesUButton1WithAGuardedPressHandler) {
  const Parsed parsed = ExpectWellFormed(ButtonClassBlock());
  std::vector<testing::FunctionRecord> functions;
  bool get_url = false;
  for (const auto& record : parsed.records) {
    if (record.code == kDefineFunction) functions.push_back(ReadFunction(record));
    // Later records overwrite the flag, so the last one decides; its payload must be exactly one
    // zero byte.
    if (record.code == kGetUrl2) get_url = record.payload == std::vector<uint8_t>{0};
  }
  // Fatal, since the next checks index both entries. The functions stand in the order of their
  // records in the block.
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].params, (std::vector<std::string>{"address", "window", "clip"}));
  EXPECT_TRUE(functions[1].params.empty());
  EXPECT_TRUE(get_url) << "the press handler opens the address with no variables sent";
  for (const char* name : {"_global", "scripts", "uButton1", "prototype", "ASSetPropFlags", "s_Url",
                           "s_Window", "onPress", "http", "https", "mailto"}) {
    EXPECT_TRUE(parsed.pushed.contains(name)) << name;
  }
  EXPECT_FALSE(parsed.pushed.contains("javascript"));
}

TEST(SpliceLinkConfigurationTest, PutsTheTextInPoolEntryOne) {
  // Bytes 0 to 10 of the block are the header (3), the count (2), "myc\0" (4) and "%s" (2). The
  // placeholder's terminating zero and the rest start at byte 11 and must come through unchanged.
  const auto block = LinkActionBlock();
  const size_t old_length = block[1] | (block[2] << 8);
  struct Case {
    const char* name;
    std::string configuration;
    std::string entry;
  };
  // The NUL case gives the length 10 explicitly; built from the bare literal, the string would end
  // at x.
  const Case cases[] = {
      {"final line feed dropped", "<Configurations><URL x=\"1\"/></Configurations>\n",
       "<Configurations><URL x=\"1\"/></Configurations>"},
      {"inner line feeds and controls removed", "<A>\n<B/>\r\t\x01\x7f</A>\n", "<A><B/></A>"},
      {"NUL removed", std::string("<A>x\0y</A>", 10), "<A>xy</A>"},
      {"empty", "", ""},
      {"only a line feed", "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto spliced = SpliceLinkConfiguration(c.configuration);
    const Parsed parsed = ExpectWellFormed(spliced);
    ASSERT_GE(parsed.pool.size(), 2u);
    EXPECT_EQ(parsed.pool[0], "myc");
    EXPECT_EQ(parsed.pool[1], c.entry);
    // The two bytes of the placeholder make way for the text: the 11 characters left in the second
    // case lengthen the payload by 9, and an empty text shortens it by 2.
    EXPECT_EQ(static_cast<size_t>(spliced[1] | (spliced[2] << 8)), old_length - 2 + c.entry.size());
    // Everything after the placeholder is the block's own.
    EXPECT_TRUE(std::equal(spliced.end() - static_cast<ptrdiff_t>(block.size() - 11), spliced.end(),
                           block.begin() + 11));
  }
}

TEST(SpliceLinkConfigurationTest, RefusesTextBeyondTheSixteenBitLength) {
  const auto block = LinkActionBlock();
  // The longest text that still fits: with a payload of 1000 bytes it would be 65535 - 1000 + 2 =
  // 64537, since 1000 - 2 + 64537 = 65535.
  const size_t room = 0xFFFF - (block[1] | (block[2] << 8)) + 2;
  // The line feed does not reach the pool, so this text fills the room exactly.
  const auto fits = SpliceLinkConfiguration(std::string(room, 'a') + "\n");
  EXPECT_EQ(fits[1] | (fits[2] << 8), 0xFFFF);
  ExpectWellFormed(fits);
  // One character more needs a length of 65536, which 16 bits cannot hold.
  EXPECT_THROW(SpliceLinkConfiguration(std::string(room + 1, 'a')), std::length_error);
  // Removed characters do not count against the room.
  EXPECT_NO_THROW(SpliceLinkConfiguration(std::string(room, 'a') + "\n\n\n"));
}

}  // namespace
}  // namespace meetrix::codeblocks
