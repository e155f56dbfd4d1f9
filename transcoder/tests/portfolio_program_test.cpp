// quorvelapp -f on portfolios made here: hand-written collections whose
// embedded members are documents made by mutool, with hostile names among
// them. collection.xml is compared with golden files and checked by
// xmllint; the members' movies are read by swf-parser, their layouts by
// xmllint and their thumbnails by ImageMagick.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "meetrix/testing/pdf_file.h"
#include "safe_names.h"

namespace quorvel {
namespace {

using meetrix::testing::PdfBytes;
using meetrix::testing::PdfStream;
using testing::FileExists;
using testing::ListDir;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;

// Reads an environment variable as a string. An unset one gives "", because building a std::string
// from a null pointer is undefined, so callers can't tell unset from empty.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A PDF string literal of any bytes.
std::string Literal(const std::string& bytes) {
  // Every byte becomes a three-digit octal escape, so parentheses, backslashes, NULs and control
  // bytes in a key can't end the literal or unbalance it. "(a" becomes (\050\141).
  std::string out = "(";
  // The byte must be unsigned: a negative char would be widened with its sign, and 0xFE would
  // print as far more than three digits instead of \376.
  for (unsigned char c : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\%03o", c);
    out += escaped;
  }
  return out + ")";
}

// Makes a key in big-endian UTF-16: the mark FE FF, then a zero byte before each ASCII character,
// so "<t" becomes FE FF 00 3C 00 74. The zero is added as a one-character string because a "\0"
// literal would append nothing.
std::string Utf16Key(const std::string& ascii) {
  std::string bytes = "\xFE\xFF";
  for (char c : ascii) bytes += std::string(1, '\0') + c;
  return bytes;
}

struct Member {
  std::string key;  // raw bytes
  std::string data;
};

// `count` zero bytes deflated, made in pieces so a bomb costs no memory.
std::string DeflatedZeros(uint64_t count) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
  std::vector<unsigned char> zeros(1 << 20), piece(1 << 16);
  std::string out;
  // Each turn feeds at most 1 MiB from the same buffer, which deflate only reads. The turn that
  // brings count to 0 passes Z_FINISH, and the loop ends after it: 2.5 MiB takes turns of 1, 1 and
  // 0.5 MiB. A count of 0 still gets one turn, which writes a valid empty stream.
  for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
    const uint64_t now = std::min<uint64_t>(count, zeros.size());
    count -= now;
    flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(now);
    // A full output piece may mean that deflate holds more, so it is called again until it leaves
    // room. Stopping earlier would lose output or cut off the end of the stream.
    do {
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(piece.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(piece.data()), piece.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// Packs a short text for a portfolio whose filter is FlateDecode: the filter is named on every
// embedded file, so plain data can't sit beside deflated data.
std::string Deflated(const std::string& text) {
  const meetrix::testing::Bytes packed =
      meetrix::testing::ZlibCompress(meetrix::testing::Bytes(text.begin(), text.end()));
  return std::string(packed.begin(), packed.end());
}

// A collection: its catalog's Collection dictionary (without its Resources),
// resources by key and embedded files by key, their data under `filter`
// when one is named.
std::string Portfolio(const std::string& collection, const std::vector<Member>& resources,
                      const std::vector<Member>& files, const std::string& filter = "") {
  // An object's number is its place in this vector counted from one. The catalog's place is held
  // empty because it refers to objects added later; the pages are 2 and 3, so the first object
  // added is 4.
  std::vector<std::string> objects = {"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
  auto add = [&](const std::string& object) {
    // The size after the push is the new object's number: the fourth object gives "4 0 R".
    objects.push_back(object);
    return std::to_string(objects.size()) + " 0 R";
  };
  std::string resourceNames;
  for (const Member& resource : resources) {
    resourceNames += Literal(resource.key) + " " + add(PdfStream("", resource.data)) + " ";
  }
  std::string fileNames;
  for (const Member& file : files) {
    // The data goes in as it is and the filter is only named, so the caller must have encoded it
    // already. The stream is added before its file specification, which needs the stream's number.
    const std::string stream = add(PdfStream(
        "/Type /EmbeddedFile" + (filter.empty() ? "" : " /Filter /" + filter), file.data));
    // The same raw key serves as the name tree's key and as the specification's /F, so a hostile
    // name reaches the program whichever of the two it reads.
    fileNames +=
        Literal(file.key) + " " +
        add("<< /Type /Filespec /F " + Literal(file.key) + " /EF << /F " + stream + " >> >>") + " ";
  }
  std::string dict = collection;
  if (!resources.empty()) {
    // The last ">>" closes the collection dictionary itself, so the resources become its own entry
    // and not one of a nested Schema or Navigator. The collection text must hold a ">>", or insert
    // throws.
    dict.insert(dict.rfind(">>"), " /Resources << /Names [" + resourceNames + "] >> ");
  }
  // The catalog is filled in last, when all the references are known. add may move the vector's
  // storage, but the right side of an assignment is evaluated first, so objects[0] is looked up
  // after the push.
  objects[0] =
      "<< /Type /Catalog /Pages 2 0 R /Collection " + add(dict) +
      (files.empty() ? "" : " /Names << /EmbeddedFiles << /Names [" + fileNames + "] >> >>") +
      " >>";
  return PdfBytes(objects);
}

// Runs the real program in a folder of its own. The input and the out folder lie in root, while
// the page texts, the members' originals and the captured stderr lie beside it, so a listing of
// root shows just the input, the output and whatever escaped. A test builds members with
// MakeMember, packs them with Portfolio, saves the result with Write and calls Convert, then looks
// at the files and at err.
class PortfolioProgram : public ::testing::Test {
 protected:
  // The out folder is only named here. Convert makes it, or the test does when it needs files or
  // links there before the run.
  void SetUp() override {
    root = dir.path().string() + "/root";
    out = root + "/out";
    ::mkdir(root.c_str(), 0755);
  }

  // A document made by mutool of the pages given (mutool create texts).
  std::string MakeMember(const std::string& name, const std::vector<std::string>& pages) {
    std::string list;
    for (size_t i = 0; i < pages.size(); ++i) {
      const std::string page = dir.path().string() + "/" + name + std::to_string(i) + ".txt";
      // The temporary stream closes at the end of this statement, so the text is on disk before
      // mutool reads it.
      std::ofstream(page) << pages[i];
      list += " '" + page + "'";
    }
    const std::string path = dir.path().string() + "/" + name + ".pdf";
    // An ASSERT can't be used in a function that returns a value, so a mutool failure is recorded
    // and the test goes on with what was read.
    EXPECT_EQ(RunCommand("mutool create -o '" + path + "'" + list), 0);
    return ReadFile(path);
  }

  // Saves bytes directly under root and returns the full path. Binary mode keeps the PDF's offsets
  // true.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = root + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  int Convert(const std::string& input, const std::string& extra = "") {
    ::mkdir(out.c_str(), 0755);
    // The program starts in root, so a file written relative to the current folder would show up
    // in root's listing. The slash after out makes the prefix a folder; extra is put in unquoted
    // so that it can hold several arguments.
    const int code =
        RunCommand("cd '" + root + "' && '" + Env("MEETRIX_BIN") + "/quorvelapp' -f -i '" + input +
                   "' -o '" + out + "/' " + extra + " 2>'" + dir.path().string() + "/stderr'");
    // Each call replaces err, so it holds the messages of the last Convert only.
    err = ReadFile(dir.path().string() + "/stderr");
    return code;
  }

  static std::string Golden(const std::string& name) {
    return ReadFile(Env("MEETRIX_SOURCE") + "/transcoder/tests/golden/" + name);
  }

  // Only the exit status counts, so a missing file or a missing xmllint also gives false.
  static bool XmlWellFormed(const std::string& path) {
    return RunCommand("xmllint --noout '" + path + "' 2>/dev/null") == 0;
  }

  TempDir dir;
  std::string root;
  std::string out;
  std::string err;
};

// A page of 300 by 200 points with one red square. The thumbnail's size and the movies' frame are
// checked against these numbers.
const char kPage[] = "%%MediaBox 0 0 300 200\n1 0 0 rg 20 20 100 100 re f\n";

TEST_F(PortfolioProgram, MembersAreExtractedAndConvertedAndHostileNamesStayOut) {
  // Two pages, so that the test can tell that each page becomes a movie but only the first gets a
  // thumbnail.
  const std::string report = MakeMember("report", {kPage, kPage});
  const std::string second = MakeMember("second", {kPage});
  const std::string input =
      Write("portfolio.pdf",
            Portfolio("<< /Type /Collection /View /T /Split << /Direction /H /Position 30 >> "
                      "/Schema << /Type /CollectionSchema "
                      "/FileName << /Subtype /F /N (File name) /O 1 /V true /E true >> "
                      "/Size << /Subtype /Size /N (Size & <bytes>) /V false >> >> >>",
                      {{"a/b/c.txt", "deep"}, {"//top.txt/", "top"}, {"../up.txt", "up"}},
                      {{"report.pdf", report},
                       {"notes.txt", "plain notes"},
                       {Utf16Key("<tag>second.pdf"), second},
                       {"../escape.pdf", report},
                       {"/tmp/absolute.pdf", report},
                       {"sub/dir.pdf", report},
                       {"..", "x"},
                       {".", "x"},
                       {"", "x"},
                       {"bell\x07.pdf", report},
                       {"1.swf", "x"},
                       {"collection.xml", "x"},
                       {"back\\slash.pdf", report}}));
  // An earlier run's file is no member of this one.
  ::mkdir((out).c_str(), 0755);
  ::mkdir((out + "/EmbeddedFiles").c_str(), 0755);
  // A valid PDF, so only the fact that this run didn't write it can keep it from being converted.
  std::ofstream(out + "/EmbeddedFiles/stale.pdf") << report;

  ASSERT_EQ(Convert(input, "-p 2"), 0) << err;

  EXPECT_EQ(ReadFile(out + "/collection.xml"), Golden("collection_tile.xml"));
  EXPECT_TRUE(XmlWellFormed(out + "/collection.xml"));
  EXPECT_EQ(ReadFile(out + "/Resources/a/b/c.txt"), "deep");
  // The slashes around "//top.txt/" are dropped and the inner ones of "a/b/c.txt" become folders,
  // while "../up.txt" leaves nothing here.
  EXPECT_EQ(ReadFile(out + "/Resources/top.txt"), "top");
  EXPECT_EQ(ListDir(out + "/Resources"), (std::vector<std::string>{"a", "top.txt"}));
  // The whole listing is compared, so the keys "..", "." and "" are covered too, though no message
  // is asked for them. The UTF-16 key loses its "<tag>" and becomes second.pdf.
  EXPECT_EQ(ListDir(out + "/EmbeddedFiles"),
            (std::vector<std::string>{"notes.txt", "report.pdf", "second.pdf", "stale.pdf"}));
  EXPECT_EQ(ReadFile(out + "/EmbeddedFiles/notes.txt"), "plain notes");

  // Each skipped name is reported once; nothing lands outside the output.
  for (const char* name : {"../up.txt", "../escape.pdf", "/tmp/absolute.pdf", "sub/dir.pdf",
                           "bell?.pdf", "1.swf", "collection.xml", "back\\slash.pdf"}) {
    // The quotes are part of what is searched for, so a name must be reported whole. The control
    // byte in the bell name is shown as a question mark.
    EXPECT_NE(err.find(std::string("\"") + name + "\""), std::string::npos) << name << "\n" << err;
  }
  EXPECT_EQ(ListDir(root), (std::vector<std::string>{"out", "portfolio.pdf"}));
  // This is where "../escape.pdf" would land if it were joined to the EmbeddedFiles folder.
  EXPECT_FALSE(FileExists(out + "/escape.pdf"));
  EXPECT_FALSE(FileExists("/tmp/absolute.pdf"));

  // The members this run wrote, as documents of their own, with their
  // first page's thumbnail; the stale file is left alone.
  const std::string converted = out + "/ConvertedFiles";
  std::set<std::string> files;
  for (const std::string& name : ListDir(converted)) files.insert(name);
  for (const char* name : {"report1.swf", "report2.swf", "reportlayout.xml", "report1.png",
                           "second1.swf", "secondlayout.xml", "second1.png"}) {
    EXPECT_TRUE(files.count(name)) << name;
  }
  for (const std::string& name : files) EXPECT_EQ(name.find("stale"), std::string::npos) << name;
  EXPECT_FALSE(files.count("report2.png"));
  for (const char* layout : {"reportlayout.xml", "secondlayout.xml"}) {
    EXPECT_TRUE(XmlWellFormed(converted + "/" + layout)) << layout;
  }
  EXPECT_NE(ReadFile(converted + "/reportlayout.xml").find("<Pages Number=\"2\""),
            std::string::npos);
  std::string size;
  ASSERT_EQ(RunCommand("identify -format '%w %h' '" + converted + "/report1.png'", &size), 0);
  // At 72 dots per inch a point is a pixel, so the page of 300 by 200 points gives these numbers.
  EXPECT_EQ(size, "300 200");

  std::string why;
  const std::string modules =
      Env("SWFCHECK_DIR").empty() ? "/tmp/meetrix-swfcheck" : Env("SWFCHECK_DIR");
  const int npm = RunCommand("bash '" + Env("MEETRIX_SOURCE") + "/scripts/swfcheck/install.sh' '" +
                             modules + "' >/dev/null 2>&1");
  // An exit code of 77 means the parser can't be had here. The skip returns at once, but the
  // checks above have already run, and a failure among them still fails the test.
  if (npm == 77) GTEST_SKIP() << "swf-parser cannot be installed (npm registry unreachable)";
  ASSERT_EQ(npm, 0);
  for (const char* movie : {"report1.swf", "report2.swf", "second1.swf"}) {
    std::string summary;
    EXPECT_EQ(RunCommand("SWFCHECK_MODULES='" + modules + "/node_modules' node '" +
                             Env("MEETRIX_SOURCE") + "/scripts/swfcheck/parse.mjs' --summary '" +
                             converted + "/" + movie + "'",
                         &summary),
              0)
        << movie;
    // A compressed movie of version 9 whose frame is given in twips, 20 to a point: 300 * 20 =
    // 6000 wide and 200 * 20 = 4000 high.
    EXPECT_NE(summary.find("header CWS 9 0 6000 0 4000"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("problem"), std::string::npos) << summary;
  }
}

TEST_F(PortfolioProgram, ACustomViewWithoutFilesWritesItsNavigatorAndResources) {
  // The navigator's own resource refers to object 4, which is the first one Portfolio adds, here
  // style.css. The order in which Portfolio adds objects must therefore stay as it is. The Icon's
  // 70000 characters exceed the limit of 65536.
  const std::string input = Write(
      "custom.pdf",
      Portfolio("<< /Type /Collection /View /C /Navigator << /SWF (nav.swf) /Desc (A \"nav\") "
                "/Icon (" +
                    std::string(70000, 'i') +
                    ") "
                    "/Locale /en /Strings << /Names [(k1) (v&1) (k2) (<v2>)] >> "
                    "/Resources << /Names [(img/logo.txt) 4 0 R] >> >> >>",
                {{"style.css", "p {}"}}, {}));
  ASSERT_EQ(Convert(input), 0) << err;
  EXPECT_EQ(ReadFile(out + "/collection.xml"), Golden("collection_custom.xml"));
  // A text too long to read whole is left out with a message, never cut.
  EXPECT_NE(err.find("the navigator's Icon is longer than 65536 bytes"), std::string::npos) << err;
  EXPECT_TRUE(XmlWellFormed(out + "/collection.xml"));
  EXPECT_EQ(ReadFile(out + "/Resources/style.css"), "p {}");
  // Both names lead to the same stream, so logo.txt holds the style sheet's text.
  EXPECT_EQ(ReadFile(out + "/NavigatorResources/img/logo.txt"), "p {}");
  // A portfolio without embedded files doesn't get empty folders for them.
  EXPECT_FALSE(FileExists(out + "/EmbeddedFiles"));
  EXPECT_FALSE(FileExists(out + "/ConvertedFiles"));
}

TEST_F(PortfolioProgram, AFileWrittenOverALinkReplacesTheLinkNotItsTarget) {
  // The target lies within root but outside the output folder, and its text shows whether anything
  // was written through the link.
  const std::string outside = Write("outside.pdf", "keep me");
  ::mkdir(out.c_str(), 0755);
  ::mkdir((out + "/EmbeddedFiles").c_str(), 0755);
  ASSERT_EQ(::symlink(outside.c_str(), (out + "/EmbeddedFiles/notes.txt").c_str()), 0);
  // A link in the place of a whole folder: followed, it would put r.txt into root.
  ASSERT_EQ(::symlink(root.c_str(), (out + "/Resources").c_str()), 0);
  const std::string input =
      Write("links.pdf", Portfolio("<< /Type /Collection /View /D >>", {{"r.txt", "resource"}},
                                   {{"notes.txt", "new notes"}}));
  ASSERT_EQ(Convert(input), 0) << err;
  // The two reads belong together: the old target is unchanged and the new text is under the
  // link's name, so the link itself was replaced.
  EXPECT_EQ(ReadFile(outside), "keep me");
  EXPECT_EQ(ReadFile(out + "/EmbeddedFiles/notes.txt"), "new notes");
  // A link in place of one of the run's folders is not followed either.
  EXPECT_FALSE(FileExists(root + "/r.txt"));
  // The refused resource is named in a message, yet the run still succeeded.
  EXPECT_NE(err.find("\"r.txt\""), std::string::npos) << err;
}

TEST_F(PortfolioProgram, AnEmbeddedFileInflatingPastTheLimitIsRefusedAndTheOthersWritten) {
  // The first file is one byte over the limit, the smallest size that must be refused. The two
  // after it show that the walk goes on, with a large file still allowed and a small one.
  const std::string input =
      Write("bomb.pdf", Portfolio("<< /Type /Collection >>", {},
                                  {{"bomb.bin", DeflatedZeros(kEmbeddedFileLimit + 1)},
                                   {"full.bin", DeflatedZeros(1 << 20)},
                                   {"after.txt", Deflated("after")}},
                                  "FlateDecode"));
  ASSERT_EQ(Convert(input), 0) << err;
  EXPECT_NE(err.find("skipped \"bomb.bin\": it holds more than " +
                     std::to_string(kEmbeddedFileLimit) + " bytes"),
            std::string::npos)
      << err;
  // Nothing of the refused file stays, not even its temporary.
  EXPECT_EQ(ListDir(out + "/EmbeddedFiles"), (std::vector<std::string>{"after.txt", "full.bin"}));
  // The full megabyte is compared, so a file cut short would be noticed.
  EXPECT_EQ(ReadFile(out + "/EmbeddedFiles/full.bin"), std::string(1 << 20, '\0'));
}

TEST_F(PortfolioProgram, AMemberThatFailsStopsThePortfolio) {
  const std::string good = MakeMember("good", {kPage});
  // The broken member stands between two good ones, so the test sees both what was finished before
  // it and what was never begun after it.
  const std::string input = Write(
      "failing.pdf", Portfolio("<< /Type /Collection >>", {},
                               {{"a.pdf", good}, {"b.pdf", "not a PDF at all"}, {"c.pdf", good}}));
  EXPECT_EQ(Convert(input), 1);
  EXPECT_NE(err.find("b.pdf"), std::string::npos) << err;
  EXPECT_TRUE(FileExists(out + "/ConvertedFiles/a1.swf"));
  EXPECT_TRUE(FileExists(out + "/ConvertedFiles/a1.png"));
  EXPECT_FALSE(FileExists(out + "/ConvertedFiles/c1.swf"));
  // The collection file is complete even though the run failed at a member.
  EXPECT_EQ(ReadFile(out + "/collection.xml"), Golden("collection_details.xml"));
}

TEST_F(PortfolioProgram, WithoutFAPortfolioConvertsItsOwnPagesAndSaysItIsOne) {
  const std::string input = Write(
      "own.pdf", Portfolio("<< /Type /Collection >>", {}, {{"a.pdf", MakeMember("a", {kPage})}}));
  ::mkdir(out.c_str(), 0755);
  // Convert isn't used because it passes -f. Here the portfolio is treated as an ordinary
  // document, and its single page becomes 1.swf.
  ASSERT_EQ(RunCommand("'" + Env("MEETRIX_BIN") + "/quorvelapp' -i '" + input + "' -o '" + out +
                       "/' 2>/dev/null"),
            0);
  EXPECT_NE(ReadFile(out + "/layout.xml").find("HasPortfolios=\"true\""), std::string::npos);
  EXPECT_TRUE(FileExists(out + "/1.swf"));
  EXPECT_FALSE(FileExists(out + "/collection.xml"));
  EXPECT_FALSE(FileExists(out + "/EmbeddedFiles"));
}

TEST_F(PortfolioProgram, WithoutAnOutputPrefixEverythingLandsInTheCurrentFolder) {
  const std::string input =
      Write("here.pdf", Portfolio("<< /Type /Collection >>", {{"r.txt", "resource"}},
                                  {{"m.pdf", MakeMember("m", {kPage})}, {"n.txt", "notes"}}));
  ::mkdir(out.c_str(), 0755);
  // There is no -o, so the program is started inside out and all its paths are relative to that
  // folder.
  ASSERT_EQ(RunCommand("cd '" + out + "' && '" + Env("MEETRIX_BIN") + "/quorvelapp' -f -i '" +
                       input + "' 2>/dev/null"),
            0);
  EXPECT_TRUE(FileExists(out + "/collection.xml"));
  EXPECT_EQ(ReadFile(out + "/Resources/r.txt"), "resource");
  EXPECT_EQ(ReadFile(out + "/EmbeddedFiles/n.txt"), "notes");
  EXPECT_TRUE(FileExists(out + "/ConvertedFiles/m1.swf"));
  EXPECT_TRUE(FileExists(out + "/ConvertedFiles/m1.png"));
}

TEST_F(PortfolioProgram, ACollectionFileThatCannotBeWrittenFailsTheRun) {
  // Nothing is embedded, so no member or resource can be the cause of the failure.
  const std::string input = Write("plain.pdf", Portfolio("<< /Type /Collection >>", {}, {}));
  ::mkdir(out.c_str(), 0755);
  ::mkdir((out + "/collection.xml").c_str(), 0755);
  // A folder already has the file's name. Unlike a missing permission, this stops the write even
  // when the tests run as root.
  EXPECT_EQ(Convert(input), 1);
  EXPECT_NE(err.find("collection.xml"), std::string::npos) << err;
}

}  // namespace
}  // namespace quorvel
