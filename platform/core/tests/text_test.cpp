/*
 * Checks the text conversions in both directions, the replacement of malformed sequences, the
 * little-endian byte order and the case-insensitive comparison.
 */
#include "meetrix/platform/text.h"

#include <gtest/gtest.h>

namespace meetrix::platform {
namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(Text, Utf8AndUtf16RoundTrip) {
  // The embedded NUL case gives explicit lengths, because construction from a plain literal would
  // stop at the NUL and lose the b.
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two_byte", "\xC3\xA9", u"\u00E9"},
      {"three_byte", "\xE2\x82\xAC", u"\u20AC"},
      {"surrogate_pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"embedded_nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.name;
    EXPECT_EQ(WideToUtf8(Utf8ToWide(c.utf8)), c.utf8) << c.name;
  }
}

TEST(Text, MalformedInputBecomesReplacementCharacters) {
  // A refused sequence costs one byte at a time: F4 90 80 80 decodes to 0x110000, so F4 gives
  // U+FFFD and each of the three continuation bytes gives another.
  const struct {
    const char* name;
    std::string utf8;
    std::u16string expected;
  } cases[] = {
      {"lone_continuation", "\x80", u"\uFFFD"},
      {"truncated_sequence", "a\xE2\x82", u"a\uFFFD\uFFFD"},
      {"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond_unicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected) << c.name;

  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx") << "unpaired high surrogate";
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD") << "unpaired low surrogate";
}

TEST(Text, Utf16LeBytesAndCaseFolding) {
  EXPECT_EQ(Utf16LeBytes(u"A\u20AC"), std::string("A\0\xAC\x20", 4));
  EXPECT_TRUE(EqualsIgnoreAsciiCase("HostA:1935", "hosta:1935"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("hosta", "hostb"));
  // 89 and A9 differ by 32, as ASCII letter cases do, but both lie outside A to Z.
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC3\x89", "\xC3\xA9")) << "only ASCII letters fold";
}

}  // namespace
}  // namespace meetrix::platform
