// The configuration text of links and rich media, and the names and files
// taken from a document: pure functions, checked against tables.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "configuration_text.h"
#include "fakes.h"
#include "safe_names.h"

namespace quorvel {
namespace {

// Runs the text, name and link functions over tables of inputs with exact expected results, then
// drives the file writer against temporary folders. Table loops put the case's name or input into
// the failure text, so a failing row can be found. From turns a string and an offset held by the
// test into a DataSource, and the offset has to be zero before each write. The writer tests read
// back the content and, except in the race rounds, list the folder as well, so a leftover
// temporary fails them as surely as a wrong byte does.
constexpr int32_t kOne = 0x10000;

// Takes left, top, right and bottom, with top above bottom because PDF heights grow upwards. Each
// value is multiplied by 65536 and cut towards zero, so 10 becomes 655360. Magnitudes must stay
// below 32768 to fit the 32-bit field.
FixedRect Box(double l, double t, double r, double b) {
  return {static_cast<int32_t>(l * kOne), static_cast<int32_t>(t * kOne),
          static_cast<int32_t>(r * kOne), static_cast<int32_t>(b * kOne)};
}

struct PlacementCase {
  const char* name;
  FixedRect crop;
  int32_t rotation;
  FixedRect rect;
  FrameRect expected;
};

// Upright, x is 10 - 0 and y is 100 - 60 = 40, measured down from the crop box's top. Turned 90, x
// is the distance from the bottom, 20, y is the distance from the left, 10, and width and height
// swap. Turned 180, x is 200 - 40 = 160 and y is 20. Turned 270, x is 100 - 60 = 40 and y is 200 -
// 40 = 160.
TEST(FramePlacement, RectanglesFollowTheCropBoxOriginAndTheRotation) {
  // A 200 by 100 page; the annotation's lower-left corner at (10, 20), 30 by 40.
  const PlacementCase cases[] = {
      {"upright", Box(0, 100, 200, 0), 0, Box(10, 60, 40, 20), {10, 40, 30, 40}},
      {"crop box off the origin", Box(50, 160, 250, 60), 0, Box(60, 120, 90, 80), {10, 40, 30, 40}},
      {"reversed crop box", Box(200, 0, 0, 100), 0, Box(10, 60, 40, 20), {10, 40, 30, 40}},
      {"turned 90", Box(0, 100, 200, 0), 90, Box(10, 60, 40, 20), {20, 10, 40, 30}},
      {"turned 180", Box(0, 100, 200, 0), 180, Box(10, 60, 40, 20), {160, 20, 30, 40}},
      {"turned 270", Box(0, 100, 200, 0), 270, Box(10, 60, 40, 20), {40, 160, 40, 30}},
      {"unknown rotation as upright",
       Box(0, 100, 200, 0),
       45,
       Box(10, 60, 40, 20),
       {10, 40, 30, 40}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameRect got = FramePlacement(c.crop, c.rotation).Rect(c.rect);
    EXPECT_FLOAT_EQ(got.x, c.expected.x);
    EXPECT_FLOAT_EQ(got.y, c.expected.y);
    EXPECT_FLOAT_EQ(got.width, c.expected.width);
    EXPECT_FLOAT_EQ(got.height, c.expected.height);
  }
  // The poster's corner: the annotation's top-left, turned with the page.
  const auto [x, y] = FramePlacement(Box(0, 100, 200, 0), 90).Point(10 * kOne, 60 * kOne);
  // The same annotation's rectangle at 90 degrees starts at x 20 and is 40 wide. Its original
  // top-left corner therefore lands on the right edge, 20 + 40 = 60, and not at the turned
  // rectangle's own origin.
  EXPECT_FLOAT_EQ(x, 60);
  EXPECT_FLOAT_EQ(y, 10);
}

TEST(FormatNumber, WritesWhatADefaultStreamWrites) {
  // Six significant digits are kept: 123.4567 rounds to 123.457, and 1234567 has seven digits and
  // so goes to exponent form. Negative zero is a case of its own, since a stream would write "-0"
  // and "0" is expected here.
  const std::pair<float, const char*> cases[] = {
      {72, "72"}, {96.5f, "96.5"}, {123.4567f, "123.457"}, {-0.0f, "0"}, {1234567, "1.23457e+06"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatNumber(value), text);
}

TEST(LinkTarget, OnlyWebAndMailAddressesAndRelativeOnesAreOpened) {
  struct Case {
    const char* address;
    const char* base;
    const char* expected;  // null: refused
  };
  // An absolute address ignores the base and keeps its spelling, though its scheme is matched
  // without regard to case. Blanks and line breaks inside a scheme do not hide it. A colon after
  // something that is no valid scheme, as in "1abc:x", is refused too, and a relative address is
  // refused when its base has a refused scheme.
  const Case cases[] = {
      {"http://a.example/x", "", "http://a.example/x"},
      {"https://a.example/x", "http://base/", "https://a.example/x"},
      {"HTTPS://a.example/x", "http://base/", "HTTPS://a.example/x"},
      {"mailto:someone@a.example", "http://base/", "mailto:someone@a.example"},
      {"page.html", "http://base/docs/", "http://base/docs/page.html"},
      {"page.html", "", "page.html"},
      {"?q=1#top", "", "?q=1#top"},
      {"javascript:alert(1)", "", nullptr},
      {"JavaScript:alert(1)", "http://base/", nullptr},
      {" \tjava\nscript:alert(1)", "", nullptr},
      {"data:text/html,<b>", "", nullptr},
      {"ftp://a.example/f", "", nullptr},
      {"file:///etc/passwd", "", nullptr},
      {"1abc:x", "", nullptr},
      {"page.html", "javascript:", nullptr},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string why;
    const std::optional<std::string> got = LinkTarget(c.address, c.base, &why);
    // The assertion has to come before the dereference, because reading an empty optional is
    // undefined. In the other branch the dereference is evaluated just when the expectation fails,
    // which is when there is a value.
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << why;
      EXPECT_EQ(*got, c.expected);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(AssetAddress, NoNameReadsAsASchemeQueryOrFragment) {
  EXPECT_EQ(AssetAddress("movie_1.swf"), "movie_1.swf");
  // With the colon encoded, a browser resolves the result as a relative path and sees no scheme.
  EXPECT_EQ(AssetAddress("javascript:x"), "javascript%3Ax");
  // The percent sign is encoded as well, so that decoding gives back the name's own "%e" and not a
  // broken escape.
  EXPECT_EQ(AssetAddress("a b#c?d%e&f"), "a%20b%23c%3Fd%25e%26f");
  EXPECT_EQ(AssetAddress("\xC3\xA9.swf"), "%C3%A9.swf");
}

TEST(SplitVariables, PairsOfNamesAndValues) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* text;
    Pairs pairs;
    // Names left out, in the order of the text. A piece without an equals sign, such as "last",
    // vanishes without being listed here.
    std::vector<std::string> dropped;
  };
  // The names end up as XML attributes, which explains the drops: "a b", "9x" and "c$" are no
  // attribute names, "xmlns" is reserved, and a repeated attribute would make the element
  // malformed. For a repeat the first value stays and the later one is reported. Doubled
  // separators count as one.
  const Case cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}, {}},
      {"a==1&&b=2", {{"a", "1"}, {"b", "2"}}, {}},
      {"a=1&last", {{"a", "1"}}, {}},
      {"", {}, {}},
      {"&=&", {}, {}},
      {"x=<y>&_ok=\"q\"", {{"x", "<y>"}, {"_ok", "\"q\""}}, {}},
      {"a b=1&9x=2&xmlns=3&c$=4&c=5", {{"c", "5"}}, {"a b", "9x", "xmlns", "c$"}},
      {"a=1&a=2", {{"a", "1"}}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> dropped;
    EXPECT_EQ(SplitVariables(c.text, &dropped), c.pairs);
    EXPECT_EQ(dropped, c.dropped);
  }
}

TEST(ConfigurationText, ElementsAndAttributesAsThePlayerCodeReadsThem) {
  ConfigurationText text;
  EXPECT_FALSE(text.HasElements());
  // Finish does not use up the text: elements are added to the same object afterwards and a second
  // Finish returns them all.
  EXPECT_EQ(text.Finish(), "<Configurations></Configurations>\n");
  text.AddLink({10, 20.5f, 30, 40}, "http://a.example/?a=1&b=2");
  text.BeginClip(7);
  // The three parts are the address, an optional binding and optional variables. The values hold
  // raw markup characters here and must come out escaped.
  InstanceAsset full{"m.swf", "Background", {{{"colour", "0x0000D2"}, {"v", "<&>"}}}};
  text.AddInstance({1, 2, 3, 4}, true, &full);
  // An empty list of variables differs from no list: this one still writes an empty QuibbVars
  // element, while the next asset, with nullopt, writes bare Params. The address is already
  // encoded and passes through unchanged.
  InstanceAsset bare{"a%26b.swf", std::nullopt, std::vector<std::pair<std::string, std::string>>{}};
  text.AddInstance({1, 2, 3, 4}, false, &bare);
  InstanceAsset plain{"p.swf", std::nullopt, std::nullopt};
  text.AddInstance({5, 6, 7, 8}, true, &plain);
  // A null asset leaves the instance with its rectangle and AutoActivate alone, without Asset or
  // Params.
  text.AddInstance({5, 6, 7, 8}, true, nullptr);
  text.EndClip();
  EXPECT_TRUE(text.HasElements());
  EXPECT_EQ(text.Finish(),
            "<Configurations>"
            "<URL x=\"10\" y=\"20.5\" width=\"30\" height=\"40\" "
            "URI=\"http://a.example/?a=1&amp;b=2\"/>"
            "<Clip id=\"7\">"
            "<Instance x=\"1\" y=\"2\" width=\"3\" height=\"4\" AutoActivate=\"true\">"
            "<Asset>m.swf</Asset>\n<Params Binding=\"Background\"\n>"
            "<QuibbVars colour=\"0x0000D2\" v=\"&lt;&amp;&gt;\" /></Params></Instance>"
            "<Instance x=\"1\" y=\"2\" width=\"3\" height=\"4\" AutoActivate=\"false\">"
            "<Asset>a%26b.swf</Asset>\n<Params><QuibbVars /></Params></Instance>"
            "<Instance x=\"5\" y=\"6\" width=\"7\" height=\"8\" AutoActivate=\"true\">"
            "<Asset>p.swf</Asset>\n<Params></Params></Instance>"
            "<Instance x=\"5\" y=\"6\" width=\"7\" height=\"8\" AutoActivate=\"true\"></Instance>"
            "</Clip></Configurations>\n");
}

TEST(ConfigurationText, ControlCharactersAndBadUtf8AreCleaned) {
  ConfigurationText text;
  // The length 20 is the 17 characters of the address plus three bytes: a control character, "x"
  // and a byte that is never valid in UTF-8. The first is dropped and the last becomes the
  // replacement character, EF BF BD.
  text.AddLink({0, 0, 1, 1}, std::string("http://a.example/\x01x\xFF", 20));
  const std::string got = text.Finish();
  EXPECT_EQ(got.find('\x01'), std::string::npos);
  EXPECT_NE(got.find("http://a.example/x\xEF\xBF\xBD"), std::string::npos) << got;
}

TEST(NameFromPdfKey, KeysAsFileNames) {
  struct Case {
    std::string key;
    std::string name;
  };
  // The second key is UTF-16 with a byte order mark and spells "<1>m.s"; the number in angle
  // brackets is removed. The third has no closing bracket and is kept whole, and so is a bracketed
  // number in a key without the mark. A lone E9 is not UTF-8, so it is read as a single-byte
  // character and converted.
  const Case cases[] = {
      {"movie.swf", "movie.swf"},
      {std::string("\xFE\xFF\0<\0001\0>\0m\0.\0s", 14), "m.s"},
      {std::string("\xFE\xFF\0<\0m", 6), "<m"},
      {"<1>movie.swf", "<1>movie.swf"},
      {"caf\xC3\xA9.swf", "caf\xC3\xA9.swf"},
      {"caf\xE9.swf", "caf\xC3\xA9.swf"},
  };
  for (const Case& c : cases) EXPECT_EQ(NameFromPdfKey(c.key), c.name) << c.key;
}

TEST(UnsafeNameReason, NamesThatMayNotBecomeFiles) {
  // Besides path parts and control characters, these names collide with the program's own output:
  // numbered movies and pictures, also with a suffix added, and the XML files in any letter case.
  for (const char* name : {"", ".", "..", "../x", "a/b", "/etc/passwd", "a\\b", "a\nb", "a\x7F",
                           "1.swf", "12.SWF", "3.png", "7.swf.AbCdEf", "layout.xml", "Layout.XML",
                           "collection.xml", "layout.xml.x1", ".quorvel-abc"}) {
    EXPECT_NE(UnsafeNameReason(name), "") << name;
  }
  EXPECT_NE(UnsafeNameReason(std::string(256, 'a')), "");
  // Near misses that must stay allowed, so that the rules do not grow too wide. "javascript:x" is
  // a fine file name; it is AssetAddress that keeps it from reading as a scheme.
  for (const char* name : {"movie.swf", "a..b", ".hidden", "1.swfx", "x1.swf", "layout.xmlx",
                           "caf\xC3\xA9.swf", "javascript:x"}) {
    EXPECT_EQ(UnsafeNameReason(name), "") << name;
  }
  EXPECT_EQ(UnsafeNameReason(std::string(255, 'a')), "");
}

// The source keeps a reference to the string and a pointer to the offset, so both must outlive it;
// a temporary string would dangle.
DataSource From(const std::string& data, size_t* offset) {
  return [&data, offset](char* buffer, size_t size) {
    // At the end of the data this is zero, which tells the reader to stop. With a 4096-byte
    // buffer, 10000 bytes come as 4096, 4096, 1808 and then 0.
    const size_t n = std::min(size, data.size() - *offset);
    std::copy_n(data.data() + *offset, n, buffer);
    *offset += n;
    return n;
  };
}

std::string Read(const std::string& path) {
  return testing::ReadFile(path);
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names = testing::ListDir(dir);
  // Folder listings come in no fixed order, so they are sorted before being compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteOutputFile, WritesWholeFilesAndNothingElse) {
  testing::TempDir dir;
  // This folder does not exist yet; the writer has to create it.
  const std::string out = dir.path().string() + "/out";
  const std::string data(10000, 'x');
  size_t offset = 0;
  WriteOutputFile(out, "a.swf", From(data, &offset), "");
  EXPECT_EQ(Read(out + "/a.swf"), data);
  // Replaced as a whole.
  const std::string other = "second";
  offset = 0;
  // The new content is far shorter than the old, so any tail left from the first 10000 bytes would
  // show. The folder is given with a trailing slash this time.
  WriteOutputFile(out + "/", "a.swf", From(other, &offset), "");
  EXPECT_EQ(Read(out + "/a.swf"), other);
  EXPECT_EQ(Entries(out), std::vector<std::string>{"a.swf"});
}

TEST(WriteOutputFile, LeavesLinksFoldersAndTheInputAlone) {
  testing::TempDir dir;
  const std::string out = dir.path().string() + "/out";
  ::mkdir(out.c_str(), 0755);
  const std::string outside = dir.path().string() + "/outside";
  std::ofstream(outside) << "outside";
  ASSERT_EQ(::symlink(outside.c_str(), (out + "/link.swf").c_str()), 0);
  ::mkdir((out + "/folder.swf").c_str(), 0755);
  const std::string input = out + "/input.pdf";
  std::ofstream(input) << "%PDF";
  // Three things already hold the wanted names: a link leading out of the folder, a folder, and
  // the document being converted. Each must be refused and left as it was.
  for (const char* name : {"link.swf", "folder.swf", "input.pdf"}) {
    SCOPED_TRACE(name);
    const std::string data = "new";
    size_t offset = 0;
    EXPECT_THROW(WriteOutputFile(out, name, From(data, &offset), input), std::runtime_error);
  }
  EXPECT_EQ(Read(outside), "outside");
  EXPECT_EQ(Read(input), "%PDF");
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"folder.swf", "input.pdf", "link.swf"}));
}

TEST(WriteOutputFile, AFailingSourceLeavesNothingBehind) {
  testing::TempDir dir;
  int calls = 0;
  const DataSource failing = [&calls](char* buffer, size_t) -> size_t {
    // Two calls deliver a byte each and the third throws, so the writer fails with data already
    // received.
    if (++calls > 2) throw std::runtime_error("damaged stream");
    buffer[0] = 'x';
    return 1;
  };
  EXPECT_THROW(WriteOutputFile(dir.path().string(), "a.swf", failing, ""), std::runtime_error);
  EXPECT_TRUE(Entries(dir.path().string()).empty());
}

TEST(WriteOutputFile, ASourceLongerThanTheLimitIsRefusedAndLeavesNothing) {
  testing::TempDir dir;
  const std::string data(10000, 'x');
  size_t offset = 0;
  // A limit equal to the length is allowed; the limit is the largest size accepted, not the first
  // one refused.
  WriteOutputFile(dir.path().string(), "whole.swf", From(data, &offset), "", data.size());
  EXPECT_EQ(Read(dir.path().string() + "/whole.swf"), data);
  offset = 0;
  try {
    WriteOutputFile(dir.path().string(), "long.swf", From(data, &offset), "", data.size() - 1);
    // This records the failure without leaving the test, so the folder is still checked below.
    ADD_FAILURE() << "a source past the limit was written";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("more than 9999 bytes"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(Entries(dir.path().string()), std::vector<std::string>{"whole.swf"});
}

TEST(WriteOutputFile, TwoWritersOfOneNameEachLeaveAWholeFile) {
  testing::TempDir dir;
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  for (int round = 0; round < 20; ++round) {
    size_t offset_a = 0, offset_b = 0;
    // An exception leaving a thread's function ends the whole process, so a writer that throws
    // here stops the test program.
    std::thread first(
        [&] { WriteOutputFile(dir.path().string(), "same.swf", From(a, &offset_a), ""); });
    std::thread second(
        [&] { WriteOutputFile(dir.path().string(), "same.swf", From(b, &offset_b), ""); });
    first.join();
    second.join();
    const std::string got = Read(dir.path().string() + "/same.swf");
    // Either writer may finish last, but a mixture of the two letters or a short file would match
    // neither string.
    EXPECT_TRUE(got == a || got == b);
  }
  EXPECT_EQ(Entries(dir.path().string()), std::vector<std::string>{"same.swf"});
}

}  // namespace
}  // namespace quorvel
