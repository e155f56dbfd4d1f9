/*
 * Calls two parts of the extractor directly, without starting the program: the test for a plain
 * file name and the walk over a buffer of tags. Each test runs a table through one loop. The
 * malformed buffers share one scratch folder, which must still be empty after the last of them.
 */
#include "metadata_extractor.h"

#include <gtest/gtest.h>

#include "meetrix/platform/text.h"
#include "meetrix/testing/testkit.h"

namespace meetrix::swfmeta {
namespace {

using testing::Bytes;
using testing::ByteWriter;

// "..a" passes while "." and ".." do not: leading dots alone are no reason to refuse a name.
// Backslashes count as separators too.
TEST(MetadataFileName, OnlyAPlainNameInsideTheFolder) {
  const struct {
    std::u16string name;
    bool plain;
  } cases[] = {
      {u"a.txt", true},
      {u"lesson 1.xml", true},
      {u"..a", true},
      {u"\u00e9t\u00e9.txt", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"../x", false},
      {u"a/b", false},
      {u"/etc/passwd", false},
      {u"a\\b", false},
      {u"..\\x", false},
      {std::u16string(u"a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainFileName(c.name), c.plain) << platform::Utf16ToUtf8(c.name);
  }
}

TEST(WalkMetadataTags, MalformedTagsStopTheWalkWithoutWriting) {
  testing::TempDir dir;
  const struct {
    const char* name;
    Bytes tags;
  } cases[] = {
      {"no End tag", ByteWriter().Le16((9 << 6) | 3).Zeros(3).bytes()},
      {"tag runs past the data", ByteWriter().Le16((9 << 6) | 10).Zeros(3).bytes()},
      {"long length past the data",
       ByteWriter().Le16((9 << 6) | 0x3F).Le32(0xFFFFFFF0).Le16(0).bytes()},
      {"empty metadata tag", ByteWriter().Le16(995 << 6).Le16(0).bytes()},
      {"name length equals the tag length",
       ByteWriter().Le16((995 << 6) | 3).U8(3).Text("ab").Le16(0).bytes()},
      {"name length above the tag length",
       ByteWriter().Le16((995 << 6) | 3).U8(200).Text("ab").Le16(0).bytes()},
  };
  for (const auto& c : cases) {
    // The second argument is the offset at which the walk starts.
    EXPECT_EQ(WalkMetadataTags(c.tags, 0, dir.path()), kBadMovie) << c.name;
  }
  // With no data at all, starting at 5 must give the same result as a damaged tag.
  EXPECT_EQ(WalkMetadataTags(Bytes{}, 5, dir.path()), kBadMovie) << "start past the data";
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace meetrix::swfmeta
