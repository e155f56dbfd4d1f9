// Links and rich media through the real quorvelapp: documents made here with
// link and rich-media annotations, the movies read back by swf-parser and
// played in Ruffle inside headless Chromium, and the files the run leaves.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "fakes.h"
#include "meetrix/testing/pdf_file.h"

namespace quorvel {
namespace {

using meetrix::testing::PdfBytes;
using meetrix::testing::PdfStream;
using testing::ListDir;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;

// Builds small PDFs from strings, converts them with the real quorvelapp and checks the movies,
// the messages on stderr and the files written. Page and its helpers assemble the objects, the
// fixture's Write and Convert put the document on disk and run the program, and Swfcheck reads the
// movie back through node scripts. Objects refer to each other by number, and the number is the
// position in the list given to PdfBytes, counted from 1. Inserting an object therefore shifts
// each later reference. MEETRIX_BIN and MEETRIX_SOURCE must be set.
std::string Bin() {
  return std::getenv("MEETRIX_BIN");
}
std::string Source() {
  return std::getenv("MEETRIX_SOURCE");
}

// A page of 200 by 100 points drawn in light grey, with the annotations
// given (objects 5 onwards; the page's /Annots lists `annotations` of them).
std::string Page(const std::vector<std::string>& objects, int annotations,
                 const std::string& page_extra = "", const std::string& catalog_extra = "") {
  // Objects 1 to 4 are the catalog, page tree, page and contents, so the caller's first object is
  // number 5. The annotations must come first in the caller's list: with 6 of them, /Annots names
  // objects 5 to 10, and helper objects start at 11.
  std::string annots;
  for (int i = 0; i < annotations; ++i) annots += std::to_string(5 + i) + " 0 R ";
  std::vector<std::string> all = {
      "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Annots [" + annots +
          "] " + page_extra + " >>",
      PdfStream("", "0.9 g 0 0 200 100 re f")};
  all.insert(all.end(), objects.begin(), objects.end());
  return PdfBytes(all);
}

// The address goes into a PDF literal string as it stands, so the caller does the escaping, as in
// "alert\\(1\\)". The extra text adds further keys to the annotation, such as a /Dest beside the
// action.
std::string Link(const std::string& rect, const std::string& uri, const std::string& extra = "") {
  return "<< /Type /Annot /Subtype /Link /Rect [" + rect + "] /A << /S /URI /URI (" + uri +
         ") >> " + extra + " >>";
}

// A red appearance of 80 by 50 points.
std::string Appearance(int width = 80, int height = 50) {
  const std::string size = std::to_string(width) + " " + std::to_string(height);
  return PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 " + size + "] /Resources << >>",
                   "1 0 0 rg 0 0 " + size + " re f");
}

// The stream argument is the object number of the embedded file, so it must match that stream's
// place in the document's list.
std::string FileSpec(const std::string& name, int stream) {
  return "<< /Type /Filespec /F (" + name + ") /EF << /F " + std::to_string(stream) + " 0 R >> >>";
}

class RichMediaProgram : public ::testing::Test {
 protected:
  // The install runs once for the suite and its result is kept for SetUp to judge before each
  // test: 77 skips, and another nonzero value fails. The starting -1 makes a test fail if the
  // install never ran.
  static void SetUpTestSuite() { s_npm = testing::InstallSwfcheck(s_modules); }
  void SetUp() override {
    if (s_npm == 77) GTEST_SKIP() << "swf-parser cannot be installed (npm registry unreachable)";
    ASSERT_EQ(s_npm, 0);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.path().string() + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the program opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Takes the output folder without a trailing slash and adds it for the program. Stderr is saved
  // beside the folder as "<out>.stderr", not inside it, so that listings of the folder show just
  // what the program wrote. The folder may exist already, which lets a test plant files in it
  // first.
  int Convert(const std::string& document, const std::string& out, const std::string& extra,
              std::string* err = nullptr) {
    ::mkdir(out.c_str(), 0755);
    const int code = RunCommand("'" + Bin() + "/quorvelapp' -i '" + document + "' -o '" + out +
                                "/' " + extra + " 2>'" + out + ".stderr'");
    if (err) *err = ReadFile(out + ".stderr");
    return code;
  }

  // The script's exit code is not looked at; callers judge the text it printed.
  std::string Swfcheck(const std::string& script, const std::string& args) {
    std::string text;
    RunCommand("SWFCHECK_MODULES='" + s_modules + "/node_modules' node '" + Source() +
                   "/scripts/swfcheck/" + script + "' " + args,
               &text);
    return text;
  }

  TempDir dir;
  static inline std::string s_modules;
  static inline int s_npm = -1;
};

// Links of each kind and a rich-media annotation with two configurations,
// one of a subtype the player code does not take.
std::string LinksAndRichMedia(const std::string& asset) {
  // The five links are objects 5 to 9 and the rich media is 10, followed by its appearance 11,
  // file specification 12, embedded file 13 and a second specification 14 for the same bytes. The
  // relative "page2.html" depends on the /URI /Base in the catalog. The variables mix good pairs
  // with an empty one, a name containing a space and a word without "=".
  return Page(
      {Link("10 10 50 30", "https://secure.example/a?b=1&c=2"), Link("60 10 100 30", "page2.html"),
       Link("110 10 150 30", "javascript:alert\\(1\\)"), Link("160 10 190 30", "data:text/html,x"),
       Link("10 40 20 50", "http://dest.example/", "/Dest [3 0 R /Fit]"),
       "<< /Type /Annot /Subtype /RichMedia /Rect [20 40 100 90] /AP << /N 11 0 R >> "
       "/RichMediaSettings << /Activation << /Condition /XA >> >> /RichMediaContent << /Assets "
       "<< /Names [(clip.swf) 12 0 R (../escape.swf) 12 0 R] >> /Configurations [<< /Subtype "
       "/Flash /Instances [<< /Asset 12 0 R >>] >> << /Subtype /Video /Instances [<< /Asset 12 0 "
       "R /Params << /Binding /Foreground /QuibbVars (a=1&&b=<2>&bad name=3&trailing) >> >> << "
       "/Asset 12 0 R >> << /Asset 14 0 R >>] >>] >> >>",
       Appearance(), FileSpec("clip.swf", 13), PdfStream("/Type /EmbeddedFile", asset),
       FileSpec("../escape.swf", 13)},
      6, "", "/URI << /Base (http://base.example/docs/) >>");
}

// The identifier of the movie's poster clip, from its instance name.
std::string PosterId(const std::string& summary) {
  std::smatch match;
  // The program picks the identifier, so tests read it from the movie instead of fixing a number.
  // An empty result means no such instance was found.
  if (!std::regex_search(summary, match, std::regex("name=RichMedia_([0-9]+)"))) return "";
  return match[1];
}

std::string ExpectedConfiguration(const std::string& id) {
  // PDF measures y from the bottom and the movie from the top. On the 100-point page the rectangle
  // 20 40 100 90 becomes x 20, y 100 - 90 = 10, width 80 and height 50. The link 10 10 50 30
  // likewise gets y 100 - 30 = 70.
  const std::string area = "x=\"20\" y=\"10\" width=\"80\" height=\"50\" AutoActivate=\"false\"";
  // Two of the five links appear: the javascript, data and /Dest ones are absent. The /Flash
  // configuration is absent too, so the single Clip holds the three /Video instances. The last of
  // them points at "../escape.swf" and has no Asset. Of the variables just a and b remain, with
  // the angle brackets escaped.
  return "<Configurations>"
         "<URL x=\"10\" y=\"70\" width=\"40\" height=\"20\" "
         "URI=\"https://secure.example/a?b=1&amp;c=2\"/>"
         "<URL x=\"60\" y=\"70\" width=\"40\" height=\"20\" "
         "URI=\"http://base.example/docs/page2.html\"/>"
         "<Clip id=\"" +
         id + "\"><Instance " + area +
         "><Asset>clip.swf</Asset>\n<Params Binding=\"Foreground\"\n>"
         "<QuibbVars a=\"1\" b=\"&lt;2&gt;\" /></Params></Instance>"
         "<Instance " +
         area + "><Asset>clip.swf</Asset>\n<Params></Params></Instance><Instance " + area +
         "></Instance></Clip></Configurations>\n";
}

TEST_F(RichMediaProgram, TheConfigurationTextReachesTheMovieByteForByte) {
  const std::string document = Write("links.pdf", LinksAndRichMedia("ASSET BYTES"));
  const std::string out = dir.path().string() + "/out";
  std::string err;
  ASSERT_EQ(Convert(document, out, "-e -g", &err), 0) << err;
  const std::string summary = Swfcheck("parse.mjs", "--summary '" + out + "/1.swf'");
  EXPECT_EQ(summary.find("problem"), std::string::npos) << summary;
  EXPECT_NE(summary.find("symbol 0 quorvel"), std::string::npos) << summary;
  const std::string id = PosterId(summary);
  ASSERT_NE(id, "") << summary;
  EXPECT_EQ(Swfcheck("data.mjs", "'" + out + "/1.swf' symbol richmediacontent"),
            ExpectedConfiguration(id));
  EXPECT_EQ(ReadFile(out + "/clip.swf"), "ASSET BYTES");
  for (const char* said :
       {"\"javascript:alert(1)\" is left out", "\"data:text/html,x\" is left out",
        "\"../escape.swf\" is not written"}) {
    EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
  }
  // The listing is sorted because directory order is not fixed. Comparing the complete list also
  // shows that the refused "../escape.swf" was not stored here under another name.
  std::vector<std::string> files = ListDir(out);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"1.swf", "clip.swf", "layout.xml"}));

  // With "-m" the page's own code block reads the same text.
  const std::string kept = dir.path().string() + "/kept";
  ASSERT_EQ(Convert(document, kept, "-e -g -m", &err), 0) << err;
  const std::string kept_summary = Swfcheck("parse.mjs", "--summary '" + kept + "/1.swf'");
  // The identifier is looked up again because this movie is a separate run and may number its
  // clips differently.
  EXPECT_EQ(Swfcheck("data.mjs", "'" + kept + "/1.swf' symbol richmediacontent"),
            ExpectedConfiguration(PosterId(kept_summary)));
}

TEST_F(RichMediaProgram, ActionScript2MoviesCarryTheLinksInTheLinkBlock) {
  const std::string document = Write("links.pdf", LinksAndRichMedia("ASSET"));
  const std::string out = dir.path().string() + "/as2";
  std::string err;
  ASSERT_EQ(Convert(document, out, "-e -g -as2", &err), 0) << err;
  const std::string summary = Swfcheck("parse.mjs", "--summary '" + out + "/1.swf'");
  EXPECT_EQ(summary.find("problem"), std::string::npos) << summary;
  EXPECT_NE(summary.find("DoInitAction"), std::string::npos) << summary;
  EXPECT_NE(summary.find("ExportAssets"), std::string::npos) << summary;
  // These two tags would mean that the text or the code took the ActionScript 3 route.
  EXPECT_EQ(summary.find("DefineBinaryData"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("DoAbc"), std::string::npos) << summary;
  const std::string actions = Swfcheck("data.mjs", "'" + out + "/1.swf' action");
  // The constant pool: entry 0 "myc", entry 1 the text without its line feed.
  std::string text = ExpectedConfiguration(PosterId(summary));
  text.pop_back();
  // The line feeds inside the text, after each Asset and within Params, go as well as the final
  // one.
  std::erase(text, '\n');
  ASSERT_GT(actions.size(), 7u);
  // 0x88 is the constant pool action. The cast is needed because a plain char may be signed and
  // would then compare as negative.
  EXPECT_EQ(static_cast<uint8_t>(actions[0]), 0x88);
  // The length is little-endian and counts the bytes after the first three. A two-byte entry count
  // follows it, so the strings start at offset 5; "myc" and its zero byte fill 5 to 8 and the text
  // begins at 9.
  const size_t length = static_cast<uint8_t>(actions[1]) | static_cast<uint8_t>(actions[2]) << 8;
  EXPECT_EQ(actions.substr(5, 4), std::string("myc\0", 4));
  EXPECT_EQ(actions.substr(9, text.size() + 1), text + std::string(1, '\0'));
  // The pool record ends where its length says, inside the block.
  EXPECT_LT(3 + length, actions.size());
  // The record may be longer than these two entries, since more constants can follow.
  EXPECT_GE(3 + length, 9 + text.size() + 1);
}

TEST_F(RichMediaProgram, NamesFromTheDocumentWriteNothingOutsideTheOutputFolder) {
  const std::string outside = dir.path().string() + "/outside.txt";
  std::ofstream(outside) << "keep";
  const std::string out = dir.path().string() + "/out";
  ::mkdir(out.c_str(), 0755);
  // A link planted in the output folder under an asset's name. A plain open for writing would
  // follow it and overwrite outside.txt.
  ASSERT_EQ(::symlink(outside.c_str(), (out + "/linked.swf").c_str()), 0);
  const std::string absolute = dir.path().string() + "/absolute.swf";
  // A UTF-16 key with a tag, "<1>tagged.swf".
  std::string tagged = "<FEFF003C0031003E007400610067006700650064002E007300770066>";
  std::string names;
  // The names try a parent folder, an absolute path, a subfolder, "..", the program's own two
  // outputs and the planted link. All share object 8, so a file written under one of them would
  // hold PAYLOAD. Just the tagged name is expected to produce a file, as "tagged.swf".
  for (const std::string& name :
       {std::string("(../up.swf)"), "(" + absolute + ")", std::string("(sub/x.swf)"),
        std::string("(..)"), std::string("(layout.xml)"), std::string("(1.swf)"),
        std::string("(linked.swf)"), tagged}) {
    names += name + " 8 0 R ";
  }
  const std::string document =
      Write("hostile.pdf",
            Page({"<< /Type /Annot /Subtype /RichMedia /Rect [20 40 100 90] /AP << /N 6 0 R >> "
                  "/RichMediaContent << /Assets << /Names [" +
                      names + "] >> /Configurations [<< /Instances [<< /Asset 8 0 R >>] >>] >> >>",
                  Appearance(), PdfStream("/Type /EmbeddedFile", "PAYLOAD"),
                  "<< /Type /Filespec /F (tagged.swf) /EF << /F 7 0 R >> >>"},
                 1));
  std::string err;
  ASSERT_EQ(Convert(document, out, "-e", &err), 0) << err;
  EXPECT_EQ(ReadFile(outside), "keep");
  EXPECT_EQ(ReadFile(out + "/tagged.swf"), "PAYLOAD");
  EXPECT_NE(ReadFile(out + "/1.swf").substr(0, 3), "PAY");
  EXPECT_EQ(ReadFile(out + "/layout.xml").substr(0, 5), "<?xml") << "layout.xml replaced";
  struct stat link {};
  // lstat looks at the link itself, where stat would follow it. The link must be neither written
  // through nor replaced by a regular file.
  ASSERT_EQ(::lstat((out + "/linked.swf").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  std::vector<std::string> files = ListDir(out);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"1.swf", "layout.xml", "linked.swf", "tagged.swf"}));
  std::vector<std::string> around = ListDir(dir.path().string());
  std::sort(around.begin(), around.end());
  // The parent folder is compared in full too, since "../up.swf" and the absolute path would both
  // have landed here.
  EXPECT_EQ(around, (std::vector<std::string>{"hostile.pdf", "out", "out.stderr", "outside.txt"}));
  EXPECT_NE(err.find("\"linked.swf\" is not written"), std::string::npos) << err;
}

TEST_F(RichMediaProgram, LinksFollowTheCropBoxAndTheRotation) {
  // In the box the link spans 10 to 50 across and 10 to 30 up. A clockwise quarter turn brings the
  // lower-left corner to the top left and swaps the axes, so the 40 by 20 area becomes 20 wide and
  // 40 high.
  const std::string document = Write(
      "rotated.pdf",
      Page({Link("60 70 100 90", "http://a.example/")}, 1, "/CropBox [50 60 200 100] /Rotate 90"));
  const std::string out = dir.path().string() + "/out";
  std::string err;
  ASSERT_EQ(Convert(document, out, "-g", &err), 0) << err;
  // The crop box is 150 by 40 and turned: the frame is 40 by 150. The
  // link's lower-left corner is 10 and 10 from the box's.
  EXPECT_EQ(Swfcheck("data.mjs", "'" + out + "/1.swf' symbol richmediacontent"),
            "<Configurations><URL x=\"10\" y=\"10\" width=\"20\" height=\"40\" "
            "URI=\"http://a.example/\"/></Configurations>\n");
}

TEST_F(RichMediaProgram, OneAssetOnEveryPageWrittenByFourWorkers) {
  // The asset is large and patterned so that a cut or mixed-up write by several workers can show
  // in the comparison.
  std::string asset;
  for (int i = 0; i < 200000; ++i) asset += static_cast<char>('a' + i % 26);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "",
      PdfStream("", "0.9 g 0 0 200 100 re f"),
      Appearance(),
      PdfStream("/Type /EmbeddedFile", asset),
      FileSpec("shared.swf", 5),
      "<< /Type /Annot /Subtype /RichMedia /Rect [20 40 100 90] /AP << /N 4 0 R >> "
      "/RichMediaContent << /Assets << /Names [(shared.swf) 6 0 R] >> /Configurations [<< "
      "/Instances [<< /Asset 6 0 R >>] >>] >> >>"};
  std::string kids;
  for (int page = 0; page < 12; ++page) {
    // The number is taken before the page is appended: seven objects exist at first, so the pages
    // become 8 to 19.
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 3 0 R /Annots [7 0 R] >>");
  }
  // Object 2 was left empty above to hold its place, because the page numbers are known only now.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 12 >>";
  const std::string document = Write("shared.pdf", PdfBytes(objects));
  const std::string out = dir.path().string() + "/out";
  std::string err;
  ASSERT_EQ(Convert(document, out, "-e -p 4", &err), 0) << err;
  EXPECT_EQ(ReadFile(out + "/shared.swf"), asset);
  // 12 movies, layout.xml and the asset; no temporary file is left.
  EXPECT_EQ(ListDir(out).size(), 14u);
}

}  // namespace
}  // namespace quorvel
