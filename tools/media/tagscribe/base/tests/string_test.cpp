/*
 * Pins down the string library from storage to formatting: which texts are pooled and which own a
 * block, when a block is reused or replaced, and how pool counts move. Storage is checked by
 * comparing CStr pointers, since equal text alone would not show sharing. Later tests cover
 * accessors, comparison operators and the printf-style functions at their size limits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/StringPool.h"
#include "base/TCFormat.h"
#include "base/TCString.h"

namespace {

std::string Text(std::size_t n, char c = 'x') {
  return std::string(n, c);
}

std::int64_t PoolCount(const TCStringData& s) {
  return StringPool::Instance().RefCount(s.CStr(), s.Length());
}

// The lengths sit on both sides of the pool limit: 32 is still pooled, 33 takes its own block.
TEST(TCString, StorageKindFollowsLengthAndOrigin) {
  const struct {
    const char* name;
    std::size_t length;
    TCStringData::Kind kind;
  } cases[] = {
      {"empty", 0, TCStringData::kStaticEmpty},   {"one", 1, TCStringData::kPooled},
      {"thirty-two", 32, TCStringData::kPooled},  {"thirty-three", 33, TCStringData::kOwnBlock},
      {"large", 100000, TCStringData::kOwnBlock},
  };
  for (const auto& c : cases) {
    const std::string text = Text(c.length, 'k');
    const TCString a(text.data(), text.size());
    const TCString b(a);
    EXPECT_EQ(a.StorageKind(), c.kind) << c.name;
    EXPECT_EQ(a.Length(), c.length) << c.name;
    EXPECT_EQ(b.CStr(), std::string(text)) << c.name;
    // Pooled and empty text is one storage; an own block is never shared.
    EXPECT_EQ(a.SharesStorageWith(b), c.kind != TCStringData::kOwnBlock) << c.name;
  }
}

TEST(TCString, OwnBlockHeaderAndCapacityGrowInStepsOf32) {
  // The header in front of the characters: 24-bit big-endian length, kind.
  const std::string text = Text(300, 'h');
  TCString s(text.c_str());
  const auto* header = reinterpret_cast<const unsigned char*>(s.CStr()) - 4;
  // 300 is 0x00012C, stored high byte first; the last header byte, 1, is kOwnBlock.
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(header[1], 0x01);
  EXPECT_EQ(header[2], 0x2C);
  EXPECT_EQ(header[3], 1);
  // 300 characters take ((301 / 32) + 1) * 32 = 320 bytes: up to 318 fit in place.
  const char* block = s.CStr();
  s.Append(Text(18).c_str());
  EXPECT_EQ(s.CStr(), block);
  // The 319th character calls for ((320 / 32) + 1) * 32 = 352 bytes, so the text moves to a new
  // block.
  s.Append('y');
  EXPECT_NE(s.CStr(), block);
  EXPECT_EQ(s.Length(), 319u);
}

TEST(TCString, AppendMakesOwnBlockAndAssignWritesInPlace) {
  TCString s("ab");
  const TCString other_holder("ab");
  s.Append("c");
  EXPECT_EQ(s.StorageKind(), TCStringData::kOwnBlock);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(other_holder, "ab");  // the pooled "ab" is untouched
  const char* block = s.CStr();
  // An assignment writes into a block the string already owns, so three characters stay outside
  // the pool here although a new "xyz" would be pooled.
  s.Assign("xyz");
  EXPECT_EQ(s.CStr(), block);
  EXPECT_EQ(s, "xyz");
  s.Assign("", 0);  // an empty run keeps the block, with length 0
  EXPECT_EQ(s.CStr(), block);
  EXPECT_EQ(s.Length(), 0u);
  // Unlike the empty run above, Empty gives up the block for the static empty storage.
  s.Empty();
  EXPECT_EQ(s.StorageKind(), TCStringData::kStaticEmpty);
  // Runs inside the string itself.
  TCString t(Text(40, 'a').c_str());
  // The source is the string's own block, and growing from 40 to 80 characters needs a larger one.
  // The old characters must stay readable until they are copied.
  t.Append(t.CStr(), t.Length());
  EXPECT_EQ(std::string(t.CStr()), Text(80, 'a'));
  TCString u("hello world, this is more than 32 chars");
  // Source and target overlap in one block: five characters from offset 6 move to the front.
  u.Assign(u.CStr() + 6, 5);
  EXPECT_EQ(u, "world");
}

TEST(TCString, ConcatenationResultIsPooledWhenShort) {
  const TCString ab("ab");
  const TCString abc = ab + 'c';
  // operator+ pools a short result, whereas Append makes an own block even for "abc".
  EXPECT_EQ(abc.StorageKind(), TCStringData::kPooled);
  EXPECT_TRUE(abc.SharesStorageWith(TCString("abc")));
  const TCString long_one = ab + Text(40).c_str();
  EXPECT_EQ(long_one.StorageKind(), TCStringData::kOwnBlock);
  EXPECT_EQ(std::string("ab") + Text(40), long_one.CStr());
  EXPECT_EQ("x" + ab, "xab");
  EXPECT_EQ('y' + ab, "yab");
  EXPECT_EQ(ab + ab, "abab");
}

TEST(StringPool, CountsAndReuse) {
  // The exact counts below hold only if nothing else in the process uses this text. Its 21
  // characters keep it within the pool limit.
  const char* text = "pool-test-unique-text";
  const std::size_t length = std::strlen(text);
  // Stats covers all texts of one length, so the test compares differences rather than totals.
  const StringPool::BucketStats before = StringPool::Instance().Stats(length);
  const char* storage;
  {
    TCString a(text);
    storage = a.CStr();
    EXPECT_EQ(PoolCount(a), 1);
    TCMBString b(text);
    // Both string types draw on the same pool.
    EXPECT_EQ(b.CStr(), storage);
    EXPECT_EQ(PoolCount(a), 2);
  }
  // The last holder is gone; the storage stays and is taken up again.
  EXPECT_EQ(StringPool::Instance().RefCount(text, length), 0);
  TCString again(text);
  EXPECT_EQ(again.CStr(), storage);
  EXPECT_EQ(PoolCount(again), 1);
  const StringPool::BucketStats after = StringPool::Instance().Stats(length);
  EXPECT_EQ(after.distinct - before.distinct, 1u);
  EXPECT_EQ(after.length_sum - before.length_sum, length);
  // The first string made the entry; b and again each took it up, which gives 2 reuses and 1
  // distinct text.
  EXPECT_EQ(after.reused - before.reused, 2u);
}

TEST(TCString, Accessors) {
  const TCString s("  hello\t\n");
  EXPECT_EQ(s.GetAt(2), 'h');
  EXPECT_EQ(s.GetAt(s.Length()), '\0');
  EXPECT_EQ(s.GetAt(1000), '\0');
  // The text has 9 characters, so position 9 is already past the last one, and a count of 100 from
  // position 7 is cut to 2.
  const struct {
    std::ptrdiff_t pos, count;
    const char* expected;
  } mids[] = {{2, 5, "hello"}, {2, -1, "hello\t\n"}, {7, 100, "\t\n"},
              {9, 1, ""},      {50, 2, ""},          {0, 0, ""}};
  for (const auto& m : mids)
    EXPECT_EQ(s.Mid(m.pos, m.count), m.expected) << m.pos << "," << m.count;
  EXPECT_EQ(s.Left(4), "  he");
  EXPECT_EQ(s.Left(99), s);
  TCString t = s;
  t.Trim();
  EXPECT_EQ(t, "hello");
  TCString blank(" \t ");
  blank.Trim();
  EXPECT_TRUE(blank.IsEmpty());
  EXPECT_TRUE(TCString("Hello").EqualsNoCase(TCString("hELLO")));
  EXPECT_FALSE(TCString("Hello").EqualsNoCase(TCString("Hell")));
  EXPECT_EQ(TCMBString(-42), TCMBString("-42"));
}

TEST(TCString, ExportedOperatorsCompareBytewiseUnsigned) {
  // As a signed char 0xE9 would be negative and sort before "a".
  const TCString a("a"), ab("ab"), Z("Z"), high("\xE9");
  EXPECT_TRUE(a < ab);
  EXPECT_TRUE(Z < a);
  EXPECT_TRUE(a < high);  // unsigned: 0xE9 sorts after ASCII
  EXPECT_TRUE(TCMBString("a") < TCMBString("ab"));
  EXPECT_TRUE(a < "b");
  EXPECT_TRUE("0" < a);
  EXPECT_TRUE(a <= ab && a <= a && a <= "a" && "a" <= a);
  EXPECT_TRUE(ab > "a" && "b" > a);
  EXPECT_TRUE(ab >= a && ab >= "ab" && "ab" >= ab);
  EXPECT_TRUE(a == "a" && "a" == a && a != "b" && "b" != a);
  // Equal bytes are equal whether or not they share storage.
  const std::string long_text = Text(50, 'q');
  EXPECT_TRUE(TCString(long_text.c_str()) == TCString(long_text.c_str()));
}

TEST(TCMBString, EqualityShortcutsOnPooledStorage) {
  const std::string long_text = Text(40, 'm');
  EXPECT_TRUE(TCMBString("key") == TCMBString("key"));
  // Two pooled texts with different pointers differ without a look at their bytes. The
  // 40-character texts own separate blocks, so there the bytes decide.
  EXPECT_FALSE(TCMBString("key") == TCMBString("kez"));
  EXPECT_TRUE(TCMBString(long_text.c_str()) == TCMBString(long_text.c_str()));
  EXPECT_FALSE(TCMBString("key") == TCMBString(long_text.c_str()));
  EXPECT_TRUE(TCMBString() == TCMBString(""));
}

// Only an S or C directly after the percent sign is lowered; "%-5S" with its flag and width stays,
// and so does a lone percent sign at the end.
TEST(TCFormat, FixWideFormatRewritesOnlyDirectives) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {" %S=\"%S\"", " %s=\"%s\""}, {"%d", "%d"}, {"%-5S", "%-5S"}, {"%C%S", "%c%s"},
      {"S C %", "S C %"},           {"", ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    // The rewrite happens in place and keeps the length, so it needs a writable buffer and not a
    // literal.
    FixWideFormat(s.data());
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(TCFormat, VsnprintfReportsTruncation) {
  char buffer[8];
  auto call = [&](const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int n = TCVsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(call("%S-%C", "ab", 'c'), 4);
  EXPECT_STREQ(buffer, "ab-c");
  // Seven characters and the NUL fill the 8 bytes exactly. One more gives -1, not the needed
  // length that standard vsnprintf returns.
  EXPECT_EQ(call("%S", "1234567"), 7);
  EXPECT_EQ(call("%S", "12345678"), -1);
}

TEST(TCString, FormatSizes) {
  const struct {
    std::size_t length;
    bool kept;
  } cases[] = {{0, true},    {10, true},    {2047, true},   {2048, true},
               {3000, true}, {65535, true}, {65536, false}, {70000, false}};
  // The limit includes the NUL: 65,535 characters take 65,536 bytes and are kept, 65,536 are not.
  // The old value shows that a failed Format clears the string.
  for (const auto& c : cases) {
    const std::string text = Text(c.length, 'f');
    TCString s("old value");
    s.Format("%S", text.c_str());
    EXPECT_EQ(s.Length(), c.kept ? c.length : 0u) << c.length;
  }
  TCString n;
  n.Format("%d|%5.2f|%C|%lu", -7, 2.5, 'z', 9ul);
  EXPECT_EQ(n, "-7| 2.50|z|9");
}

}  // namespace
