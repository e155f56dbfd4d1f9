// The extractor program end to end, on movies built here byte by byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "meetrix/platform/text.h"
#include "meetrix/testing/testkit.h"

namespace {

namespace fs = std::filesystem;
using meetrix::testing::BitWriter;
using meetrix::testing::BuiltProgram;
using meetrix::testing::Bytes;
using meetrix::testing::ByteWriter;
using meetrix::testing::ProgramResult;
using meetrix::testing::ReadBytes;
using meetrix::testing::RunProgram;
using meetrix::testing::TempDir;
using meetrix::testing::WriteBytes;

// The program's negative results as a parent process sees them, cut to eight bits: -2 is 254, -3
// is 253, -4 is 252 and -5 is 251.
constexpr int kBadMovie = 254, kBadFolder = 253, kNoMetadata = 252, kCannotWrite = 251;

const char kBanner[] =
    "\nQuandrelle Glimra Metadata extractor for Quandrelle Skellarin SWF files\n"
    "Writes the files carried in a movie's metadata tags into a folder.\n\n";

// Tag header: the code in the upper ten bits, the body length in the low six. A length field of
// 0x3F means that a 32-bit length follows, so a body of 63 bytes or more has to take that form;
// `long_form` forces it on a shorter one. Tag(9, three bytes) starts with (9 << 6) | 3 = 0x0243,
// stored as 43 02.
Bytes Tag(unsigned code, const Bytes& body, bool long_form = false) {
  ByteWriter tag;
  if (body.size() < 0x3F && !long_form) {
    tag.Le16((code << 6) | static_cast<unsigned>(body.size()));
  } else {
    tag.Le16((code << 6) | 0x3F).Le32(static_cast<std::uint32_t>(body.size()));
  }
  return tag.Append(body).bytes();
}

// Body of a metadata tag; `name_bytes` is the raw UTF-16LE name (an odd
// count leaves a stray byte before the data).
Bytes MetadataBody(const Bytes& name_bytes, const Bytes& data) {
  // The leading count is in bytes, not characters: "a.txt" is stored as 10. It is one byte wide,
  // so a name passed here must stay below 256 bytes.
  return ByteWriter()
      .U8(static_cast<std::uint32_t>(name_bytes.size()))
      .Append(name_bytes)
      .Append(data)
      .bytes();
}

// Two bytes per UTF-16 unit and no terminator; the count in front of the name is what ends it.
Bytes Name(std::u16string_view name) {
  const std::string le = meetrix::platform::Utf16LeBytes(name);
  return Bytes(le.begin(), le.end());
}

Bytes FileTag(std::u16string_view name, const Bytes& data, bool long_form = false) {
  return Tag(995, MetadataBody(Name(name), data), long_form);
}

// A 550x400 movie of the given version holding `tags` and an End tag.
Bytes Movie(const std::vector<Bytes>& tags, std::uint8_t version = 6) {
  // Five bits give the field width, 15, then come x min, x max, y min and y max. The unit is a
  // twentieth of a pixel: 11000 / 20 = 550 and 8000 / 20 = 400. That is 5 + 4 * 15 = 65 bits, so
  // the tags start after nine bytes of rectangle and four of frame data.
  const Bytes rect =
      BitWriter().Bits(15, 5).Bits(0, 15).Bits(11000, 15).Bits(0, 15).Bits(8000, 15).Finish();
  ByteWriter body;
  // The frame rate is 8.8 fixed point, so 12 << 8 is 12 frames a second; the frame count of 1
  // follows.
  body.Append(rect).Le16(12 << 8).Le16(1);
  for (const Bytes& tag : tags) body.Append(tag);
  // Code 0 with length 0 is the End tag, a single zero word.
  body.Le16(0);
  return ByteWriter()
      .Text("FWS")
      .U8(version)
      .Le32(static_cast<std::uint32_t>(8 + body.size()))
      .Append(body.bytes())
      .bytes();
}

// Only what follows the eight-byte prefix is compressed. Version and length are copied as they
// are, so the length still counts the uncompressed movie. `movie` must hold at least those eight
// bytes.
Bytes Compressed(const Bytes& movie) {
  Bytes out = ByteWriter().Text("CWS").Append(Bytes(movie.begin() + 3, movie.begin() + 8)).bytes();
  const Bytes packed = meetrix::testing::ZlibCompress(Bytes(movie.begin() + 8, movie.end()));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

Bytes Text(std::string_view text) {
  return ByteWriter().Text(text).bytes();
}

ProgramResult Extract(const std::vector<std::string>& args) {
  std::vector<std::string> argv{BuiltProgram("SkellarinSwf_GlimraMetadataExtractor")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

// Directory iteration has no defined order, so the names are sorted before they are compared.
// Folders are listed too, but not entered.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Extractor, WritesEveryCarriedFileByteForByte) {
  Bytes binary;
  // 31 is odd, so the pattern runs through all 256 byte values before it repeats: zeros, line ends
  // and high bytes have to survive unchanged.
  for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<std::uint8_t>(i * 31 + 7));
  // Tags 9 and 1 have to be stepped over, one with a body and one without. The odd name counts
  // three bytes, 'c', 0 and '!': it yields the name "c", the stray '!' is dropped, and the data
  // starts after it.
  const Bytes movie = Movie({
      Tag(9, {0xFF, 0xFF, 0xFF}),
      FileTag(u"a.txt", Text("hello")),
      Tag(1, {}),
      FileTag(u"b.xml", binary, true),
      FileTag(u"\u00e9t\u00e9.txt", Text("summer")),
      Tag(995, MetadataBody(Bytes{'c', 0, '!'}, Text("odd"))),  // odd name length
      FileTag(u"empty", {}),
  });
  // Both containers must give the same files, banner and exit code.
  for (const auto& [label, bytes] :
       {std::pair{"FWS", movie}, std::pair{"CWS", Compressed(movie)}}) {
    TempDir dir;
    fs::create_directory(dir / "out");
    WriteBytes(dir / "lesson.swf", bytes);
    // A longer file already stands under this name; if it were overwritten without being cut to
    // length, its tail would show after "hello".
    WriteBytes(dir / "out" / "a.txt", Text("an older and longer a.txt"));
    const ProgramResult r = Extract({dir / "lesson.swf", dir / "out"});
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(r.out, kBanner) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(Listing(dir / "out"),
              (std::vector<std::string>{"a.txt", "b.xml", "c", "empty", "\u00e9t\u00e9.txt"}))
        << label;
    EXPECT_EQ(ReadBytes(dir / "out" / "a.txt"), Text("hello")) << label;
    EXPECT_EQ(ReadBytes(dir / "out" / "b.xml"), binary) << label;
    EXPECT_EQ(ReadBytes(dir / "out" / "\u00e9t\u00e9.txt"), Text("summer")) << label;
    EXPECT_EQ(ReadBytes(dir / "out" / "c"), Text("odd")) << label;
    EXPECT_EQ(ReadBytes(dir / "out" / "empty"), Bytes{}) << label;
  }
}

TEST(Extractor, NamesThatLeaveTheFolderWriteNothing) {
  // The last name is built with an explicit length, since a plain literal would end at the
  // embedded NUL and become the acceptable name "x".
  const std::u16string names[] = {u"../x",  u"..",    u".",      u"",
                                  u"sub/x", u"..\\x", u"/tmp/x", std::u16string(u"x\0y", 3)};
  for (const auto& name : names) {
    TempDir dir;
    // `sub` has to exist: otherwise "sub/x" could fail merely because its folder is missing.
    fs::create_directories(dir / "out" / "sub");
    // The first tag is sound: what it wrote stays, nothing else appears.
    WriteBytes(dir / "in.swf", Movie({FileTag(u"ok.txt", Text("ok")), FileTag(name, Text("x"))}));
    const ProgramResult r = Extract({dir / "in.swf", dir / "out"});
    const std::string shown = meetrix::platform::Utf16ToUtf8(name);
    EXPECT_EQ(r.status, kCannotWrite) << shown;
    // A file written through "../x" would land here, beside the movie.
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"in.swf", "out"})) << shown;
    EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"ok.txt", "sub"})) << shown;
    EXPECT_TRUE(fs::is_empty(dir / "out" / "sub")) << shown;
  }
}

TEST(Extractor, EachFailureHasItsExitCode) {
  const Bytes good = Movie({FileTag(u"a.txt", Text("a"))});
  const Bytes good_cws = Compressed(good);
  const Bytes plain = Movie({Tag(9, {1, 2, 3})});
  // Each row differs from a working run in one respect, apart from the missing folder: that row
  // has no movie either, so getting kBadFolder shows which check comes first. In "name length
  // fills the tag" the count says 5 while only four bytes follow it.
  const struct {
    const char* name;
    Bytes swf;           // empty: no file is made
    const char* folder;  // relative to the scratch folder
    int status;
  } cases[] = {
      {"missing folder, checked before the movie", {}, "nowhere", kBadFolder},
      {"missing movie", {}, "out", kBadMovie},
      {"not a movie", Text("GWS\x06 and more bytes"), "out", kBadMovie},
      {"prefix cut", Text("FWS\x06"), "out", kBadMovie},
      {"header only", Bytes(good.begin(), good.begin() + 8), "out", kBadMovie},
      {"cut before the End tag", Bytes(plain.begin(), plain.end() - 2), "out", kBadMovie},
      {"compressed body cut", Bytes(good_cws.begin(), good_cws.end() - 12), "out", kBadMovie},
      {"name length fills the tag", Movie({Tag(995, Bytes{5, 'a', 0, 'b', 0})}), "out", kBadMovie},
      {"version 7", Movie({FileTag(u"a.txt", Text("a"))}, 7), "out", kNoMetadata},
      {"version 7 compressed", Compressed(Movie({FileTag(u"a.txt", Text("a"))}, 7)), "out",
       kNoMetadata},
      {"no metadata tag", plain, "out", kNoMetadata},
      {"name is a folder", Movie({FileTag(u"sub", Text("a"))}), "out", kCannotWrite},
      {"folder is a file", good, "out/sub/file", kCannotWrite},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "out" / "sub");
    // `sub` is the folder that a carried name collides with, and `sub/file` is the regular file
    // given as output folder.
    WriteBytes(dir / "out" / "sub" / "file", Text("x"));
    if (!c.swf.empty()) WriteBytes(dir / "in.swf", c.swf);
    const ProgramResult r = Extract({dir / "in.swf", dir / c.folder});
    EXPECT_EQ(r.status, c.status) << c.name;
    // The banner is expected on every failure as well, so it has to be printed before the
    // arguments are checked.
    EXPECT_EQ(r.out, kBanner) << c.name;
    // No failing run may leave a file behind, not even a partial one.
    EXPECT_EQ(Listing(dir / "out"), std::vector<std::string>{"sub"}) << c.name;
  }
}

// A carried file named like the movie itself, or like a device or FIFO in
// the folder, is refused; neither is replaced.
TEST(Extractor, CarriedFilesNeverReplaceTheMovieOrSpecialFiles) {
  TempDir dir;
  // The output folder is the movie's own folder, so the carried name resolves to the file being
  // read.
  const Bytes movie = Movie({FileTag(u"m.swf", Text("over"))});
  WriteBytes(dir / "m.swf", movie);
  const ProgramResult self = Extract({(dir / "m.swf").string(), dir.path().string()});
  EXPECT_EQ(self.status, kCannotWrite);
  EXPECT_EQ(ReadBytes(dir / "m.swf"), movie);

  // Opening a FIFO for writing can block until a reader appears, so the name has to be refused,
  // not opened that way.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  WriteBytes(dir / "f.swf", Movie({FileTag(u"fifo", Text("x"))}));
  EXPECT_EQ(Extract({(dir / "f.swf").string(), dir.path().string()}).status, kCannotWrite);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  // The exact listing also catches temporary files left by a refused write.
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"f.swf", "fifo", "m.swf"}));
}

TEST(Extractor, InputsThatAreNotMovieFilesExitBadMovie) {
  TempDir dir;
  fs::create_directory(dir / "out");
  fs::create_directory(dir / "folder.swf");
  WriteBytes(dir / "empty.swf", {});
  ASSERT_EQ(mkfifo((dir / "fifo.swf").c_str(), 0600), 0);
  for (const char* name : {"empty.swf", "folder.swf", "fifo.swf"}) {
    // A FIFO without a writer must not hold the run: the timeout turns a hang
    // into a failure.
    const ProgramResult r =
        RunProgram({"/usr/bin/timeout", "10", BuiltProgram("SkellarinSwf_GlimraMetadataExtractor"),
                    dir / name, dir / "out"});
    // On expiry `timeout` exits with 124, which cannot be mistaken for 254; otherwise it passes on
    // the program's own code.
    EXPECT_EQ(r.status, kBadMovie) << name;
    EXPECT_TRUE(fs::is_empty(dir / "out")) << name;
  }
}

TEST(Extractor, FewerThanTwoArgumentsPrintsUsage) {
  const std::string program = BuiltProgram("SkellarinSwf_GlimraMetadataExtractor");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a.swf"}}) {
    const ProgramResult r = Extract(args);
    // 255 is -1 in eight bits. The usage text goes to standard output after the banner and shows
    // the program path as it was started.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out,
              std::string(kBanner) + "Usage:\n\t" + program + " [swf file name] [output folder]\n");
  }
}

}  // namespace
