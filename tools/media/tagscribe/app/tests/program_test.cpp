// Runs the built program on FLV files made here, byte by byte or by ffmpeg,
// and checks its XML with xmllint and against ffprobe.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "amf/tests/amf_bytes.h"
#include "meetrix/testing/flv_bytes.h"
#include "meetrix/testing/testkit.h"

namespace tagscribe {
namespace {

namespace fs = std::filesystem;
using testing::AmfBytes;

using meetrix::testing::FlvBytes;
using meetrix::testing::ProgramResult;

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so each
// one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, which then fails the caller's comparison rather than stopping the test.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Gives each test its own temporary directory and runs every command inside it through the shell.
// Tests write their FLV bytes with Write, run the program with Tagscribe, then check the captured
// status and streams and the XML left in the directory. Relative names in arguments therefore mean
// files of that directory.
class TagscribeProgram : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    meetrix::testing::WriteBytes(m_dir / name, bytes);
    return m_dir / name;
  }

  // Shell command, with stdout and stderr captured; the local time zone is
  // UTC so dates read the same everywhere.
  ProgramResult Shell(const std::string& command) {
    // The "&&" keeps the command from running in some other directory when cd fails; its failure
    // then shows as the status.
    return meetrix::testing::RunProgram(
        {"/bin/sh", "-c", "cd " + Quote(m_dir.string()) + " && " + command}, {"TZ=UTC"});
  }

  // The program, under a guard that turns a hang into a failure.
  ProgramResult Tagscribe(const std::vector<std::string>& args) {
    // When the time is up, timeout exits with 124, which differs from the 0, 1 and 255 the tests
    // expect. Each argument is quoted on its own, so names with spaces or shell characters arrive
    // unchanged.
    std::string command = "timeout 60 " + Quote(m_program.string());
    for (const std::string& a : args) command += " " + Quote(a);
    return Shell(command);
  }

  // xmllint prints no document with --noout, so its status alone is the answer. A missing file, or
  // a missing xmllint, also counts as not well formed.
  bool WellFormed(const fs::path& xml) {
    return Shell("xmllint --noout " + Quote(xml.string())).status == 0;
  }

  const fs::path m_program = meetrix::testing::BuiltProgram("tagscribe");
  meetrix::testing::TempDir m_temp;
  // Must stay below m_temp: members are initialized in the order of declaration, and this one
  // reads the other's path.
  const fs::path m_dir = m_temp.path();
};

const std::string kOpening = "<!--This is the opening comment-->\n<root>\n";
// Starts with a newline because the element before it has already ended its own line; together
// they give the blank line above the closing comment.
const std::string kClosing = "\n    <!--This is a closing comment-->\n</root>\n";

// The header elements as they appear for a version 1 file with a 9-byte header; only the flag
// words vary. A test that uses another header length cannot compare with this text.
std::string HeaderLines(const char* flags) {
  return std::string(
             "    <Signature><![CDATA[FLV]]></Signature>\n"
             "    <Version><![CDATA[1]]></Version>\n"
             "    <Flag><![CDATA[") +
         flags + "]]></Flag>\n    <DataPos><![CDATA[9]]></DataPos>\n";
}

TEST_F(TagscribeProgram, NoArgumentsPrintsTheUsage) {
  const ProgramResult run = Tagscribe({});
  // An exit status keeps eight bits, so the -1 given for a usage error is seen as 255.
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out,
            "tagscribe [-i flvfile] [-o xmlfile] | [flvfile1] [filefile2] ... [flvfileN]\n"
            "-i\t\tpath and name of the input flv file\n"
            "-o\t\tpath and name of the output xml file\n"
            "-help\tDisplay this message\n");
  // Two inputs and one output cannot be paired. That is refused before any file is opened, so it
  // does not matter that a.flv and b.flv do not exist here.
  const ProgramResult unpaired = Tagscribe({"-i", "a.flv", "-i", "b.flv", "-o", "a.xml"});
  EXPECT_EQ(unpaired.status, 255);
  EXPECT_EQ(unpaired.out, run.out);
}

TEST_F(TagscribeProgram, ExportsTheStringOperatorsByName) {
  // nm lists the defined dynamic symbols and c++filt turns them into C++ signatures. The status of
  // a pipeline is that of its last command, so a failure of nm shows only through the names
  // missing below.
  const ProgramResult run =
      Shell("nm -D --defined-only " + Quote(m_program.string()) + " | c++filt");
  ASSERT_EQ(run.status, 0) << run.err;
  const char* expected[] = {
      "operator==(TCString const&, TCString const&)",
      "operator==(TCString const&, char const*)",
      "operator==(char const*, TCString const&)",
      "operator!=(TCString const&, char const*)",
      "operator!=(char const*, TCString const&)",
      "operator+(TCString const&, TCString const&)",
      "operator+(TCString const&, char)",
      "operator+(TCString const&, char const*)",
      "operator+(char, TCString const&)",
      "operator+(char const*, TCString const&)",
      "operator<(TCMBString const&, TCMBString const&)",
      "operator<(TCString const&, TCString const&)",
      "operator<(TCString const&, char const*)",
      "operator<(char const*, TCString const&)",
      "operator<=(TCString const&, TCString const&)",
      "operator<=(TCString const&, char const*)",
      "operator<=(char const*, TCString const&)",
      "operator>(TCString const&, char const*)",
      "operator>(char const*, TCString const&)",
      "operator>=(TCString const&, TCString const&)",
      "operator>=(TCString const&, char const*)",
      "operator>=(char const*, TCString const&)",
  };
  // The space before and the newline after make the whole name match: an operator inside a
  // namespace, or one with more text after its parameters, does not pass for the expected one.
  for (const char* name : expected)
    EXPECT_NE(run.out.find(std::string(" ") + name + "\n"), std::string::npos) << name;
  // Nothing of the program's own beyond them (and the runtime's entry points).
  EXPECT_EQ(run.out.find("AmfCodec"), std::string::npos);
  EXPECT_EQ(run.out.find("XmlElement"), std::string::npos);
}

// Compares the complete file, so any change of indentation, order or escaping fails here. Audio
// and video tags leave nothing, and a tag of another type, such as 15, leaves an empty Message
// with its number as the type.
TEST_F(TagscribeProgram, HeaderTagsAndMessagesLaidOutExactly) {
  // The title shows the text rules at once: outer spaces go, the control byte 0x01 and the stray
  // byte 0xE9 go, and "]]>" is split over two CDATA sections because it would end one. The keys
  // width and title do not appear, since items of an array are named by type. In the command tag
  // the number 0 and the null after "play" leave no element, while the number in the data tag
  // "cut" is written.
  const FlvBytes flv =
      FlvBytes()
          .Header(9, 0x05)
          .Tag(9, 0, {0x17, 0, 0, 0})
          .Tag(18, -1,  // time 0xFFFFFFFF
               AmfBytes()
                   .String("onMetaData")
                   .EcmaStart(1)
                   .Key("width")
                   .Number(320)
                   .Key("title")
                   .String("  a]]>b\x01\xE9 ")
                   .End()
                   .Take())
          .Tag(8, 5, {0xAF, 1})
          .Tag(20, 40, AmfBytes().String("play").Number(0).Null().String("stream").Take())
          .Tag(15, 41, {1, 2, 3})
          .Tag(18, 42, AmfBytes().String("cut").Number(1).Take());
  const fs::path in = Write("clip.flv", flv.Bytes());
  const ProgramResult run = Tagscribe({in.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const fs::path xml = m_dir / "clip.xml";
  // The time 0xFFFFFFFF of the first script tag is expected as -1, its value as a signed 32-bit
  // number.
  EXPECT_EQ(ReadText(xml), kOpening + HeaderLines("audio video") +
                               "    <Message time=\"-1\" type=\"data\">\n"
                               "        <Method><![CDATA[onMetaData]]></Method>\n"
                               "        <Array>\n"
                               "            <Number><![CDATA[320]]></Number>\n"
                               "            <String><![CDATA[a]]]]><![CDATA[>b]]></String>\n"
                               "        </Array>\n"
                               "    </Message>\n"
                               "    <Message time=\"40\" type=\"command\">\n"
                               "        <Method><![CDATA[play]]></Method>\n"
                               "        <String><![CDATA[stream]]></String>\n"
                               "    </Message>\n"
                               "    <Message time=\"41\" type=\"15\"><![CDATA[]]></Message>\n"
                               "    <Message time=\"42\" type=\"data\">\n"
                               "        <Method><![CDATA[cut]]></Method>\n"
                               "        <Number><![CDATA[1]]></Number>\n"
                               "    </Message>\n" +
                               kClosing);
  EXPECT_TRUE(WellFormed(xml));
}

// Bit 0x04 gives "audio", 0x01 "video" and 0x08 "data", in that order: 0x0D is 8 + 4 + 1 and gives
// all three. 0xF0 sets none of them but is not zero, so the file is accepted with an empty flag
// text; a zero flag byte is refused in the test of bad inputs.
TEST_F(TagscribeProgram, HeaderOnlyFileAndFlagWords) {
  const struct {
    std::uint8_t flags;
    const char* words;
  } cases[] = {{0x05, "audio video"},
               {0x04, "audio"},
               {0x0D, "audio video data"},
               {0x08, "data"},
               {0xF0, ""}};
  for (const auto& c : cases) {
    const fs::path in = Write("h.flv", FlvBytes().Header(9, c.flags).Bytes());
    const ProgramResult run = Tagscribe({"-i", in.string(), "-o", "h.xml"});
    EXPECT_EQ(run.status, 0) << run.err;
    // With no tags, the closing text follows the header directly. Every case writes the same
    // h.xml, so the comparison also needs the previous case's content to be fully replaced.
    EXPECT_EQ(ReadText(m_dir / "h.xml"), kOpening + HeaderLines(c.words) + kClosing) << c.words;
  }
}

// Each bad input fails at a different point: signature, opening, header length, flags, or being a
// directory. The good file 4.flv stands last to prove that the run goes on after all of them.
TEST_F(TagscribeProgram, BadInputsAreReportedAndTheOthersConverted) {
  const FlvBytes good = FlvBytes().Header().Tag(18, 1, AmfBytes().String("onMetaData").Take());
  Write("1.flv", good.Bytes());
  Write("2.flv", good.Bytes());
  // A complete header apart from the third byte, so that only the signature can be the reason for
  // the refusal.
  Write("bad.flv", {'F', 'L', 'X', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0});
  // Six bytes with a valid signature, where the header needs nine.
  Write("short.flv", {'F', 'L', 'V', 1, 5, 0});
  Write("noflags.flv", FlvBytes().Header(9, 0).Bytes());
  Write("4.flv", good.Bytes());
  fs::create_directory(m_dir / "dir.flv");
  const ProgramResult run = Tagscribe(
      {"1.flv", "2.flv", "bad.flv", "missing.flv", "short.flv", "noflags.flv", "dir.flv", "4.flv"});
  // One failed pair is enough for status 1, even though three outputs were written.
  EXPECT_EQ(run.status, 1);
  for (const char* written : {"1.xml", "2.xml", "4.xml"})
    EXPECT_TRUE(fs::exists(m_dir / written)) << written;
  // A refused input must not leave an empty or partial XML file behind.
  for (const char* none : {"bad.xml", "missing.xml", "short.xml", "noflags.xml", "dir.xml"})
    EXPECT_FALSE(fs::exists(m_dir / none)) << none;
  for (const char* message :
       {"bad.flv: not an FLV file", "missing.flv: No such file or directory",
        "short.flv: FLV header cut short", "noflags.flv: FLV header has no flags set",
        "dir.flv: Is a directory"})
    EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << run.err;
}

TEST_F(TagscribeProgram, UnwritableOutputFailsAndLeavesNothing) {
  const fs::path in = Write("a.flv", FlvBytes().Header().Bytes());
  // The directory "no" does not exist, and the last check makes sure the program does not create
  // it on the way to failing.
  const ProgramResult run = Tagscribe({"-i", in.string(), "-o", (m_dir / "no" / "a.xml").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(m_dir / "no"));
}

// The input is reached by five routes: its own name, two other spellings of the path, a symbolic
// link and a hard link. The hard link has a path of its own that resolves to nothing else, so
// comparing path text, even resolved, would not find it.
TEST_F(TagscribeProgram, OutputNamingTheInputIsRefusedAndTheInputKept) {
  const FlvBytes flv = FlvBytes().Header().Tag(18, 1, AmfBytes().String("onMetaData").Take());
  const fs::path in = Write("a.flv", flv.Bytes());
  fs::create_symlink("a.flv", m_dir / "link.xml");
  fs::create_hard_link(in, m_dir / "hard.xml");
  // Needed for "sub/../a.flv": the system looks up "sub" before it goes back up.
  fs::create_directory(m_dir / "sub");
  for (const std::string output : {"a.flv", "./a.flv", "sub/../a.flv", "link.xml", "hard.xml"}) {
    const ProgramResult run = Tagscribe({"-i", "a.flv", "-o", output});
    EXPECT_EQ(run.status, 1) << output;
    EXPECT_NE(run.err.find("the output \"" + output + "\" is the input file itself"),
              std::string::npos)
        << run.err;
    // Checked after every route, because a wrongly accepted output would have replaced the bytes
    // the next round reads.
    EXPECT_EQ(ReadText(in), std::string(flv.Bytes().begin(), flv.Bytes().end())) << output;
  }
  // The other pairs of the run are still converted.
  const ProgramResult run = Tagscribe({"-i", "a.flv", "-o", "a.flv", "-i", "a.flv", "-o", "b.xml"});
  // The refused first pair sets the status, while the second pair reads the same a.flv and still
  // gets its XML.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(WellFormed(m_dir / "b.xml"));
}

// An output that is another input of the run is refused before that input
// is read; a device or FIFO is never replaced by a plain file, /dev/null
// takes the XML and stays the device.
TEST_F(TagscribeProgram, OutputsNeverReplaceInputsOrSpecialFiles) {
  const FlvBytes flv = FlvBytes().Header().Tag(18, 1, AmfBytes().String("onMetaData").Take());
  const fs::path a = Write("a.flv", flv.Bytes());
  const fs::path b = Write("B.FLV", flv.Bytes());
  const std::string original(flv.Bytes().begin(), flv.Bytes().end());
  // The first pair's output is the second pair's input. Its own input is a different file, so only
  // a check against all inputs of the run can catch it.
  const ProgramResult pair =
      Tagscribe({"-i", "a.flv", "-o", "B.FLV", "-i", "B.FLV", "-o", "c.xml"});
  EXPECT_EQ(pair.status, 1);
  EXPECT_NE(pair.err.find("it is the input B.FLV"), std::string::npos) << pair.err;
  EXPECT_EQ(ReadText(b), original);
  // The second pair can succeed only if B.FLV was still an FLV file when its turn came.
  EXPECT_TRUE(WellFormed(m_dir / "c.xml"));

  // No process reads this FIFO, so a plain blocking open for writing would wait until the time
  // guard ends the run.
  ASSERT_EQ(::mkfifo((m_dir / "fifo.xml").c_str(), 0600), 0);
  const ProgramResult fifo = Tagscribe({"-i", "a.flv", "-o", "fifo.xml"});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_NE(fifo.err.find("not a regular file"), std::string::npos) << fifo.err;
  EXPECT_TRUE(fs::is_fifo(m_dir / "fifo.xml"));

  const ProgramResult null = Tagscribe({"-i", "a.flv", "-o", "/dev/null"});
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(ReadText(a), original);
}

TEST_F(TagscribeProgram, TruncatedFileKeepsWhatWasRead) {
  // The string "second" takes 9 payload bytes: a type marker, two length bytes and six letters.
  // Cutting 8 bytes from the end of the file therefore leaves its tag header whole and its payload
  // incomplete.
  const FlvBytes cut_payload = FlvBytes()
                                   .Header()
                                   .Tag(18, 1, AmfBytes().String("first").Take())
                                   .Tag(18, 2, AmfBytes().String("second").Take())
                                   .Cut(8);
  Write("cut.flv", cut_payload.Bytes());
  const ProgramResult run = Tagscribe({"cut.flv"});
  // A file cut short is only reported: XML was written, so the status stays 0.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("file ends inside the payload of the tag at offset"), std::string::npos)
      << run.err;
  const std::string xml = ReadText(m_dir / "cut.xml");
  EXPECT_NE(xml.find("<Method><![CDATA[first]]></Method>"), std::string::npos);
  // The cut tag keeps its time and type from the tag header, but its partial payload is not
  // decoded, so the Message is empty.
  EXPECT_NE(xml.find("    <Message time=\"2\" type=\"data\"><![CDATA[]]></Message>\n"),
            std::string::npos)
      << xml;
  EXPECT_TRUE(WellFormed(m_dir / "cut.xml"));
}

// Each case puts hard or broken data in one tag and an ordinary message in the next. The run must
// end in time, keep what could be read, and give XML that parses.
TEST_F(TagscribeProgram, HostileScriptDataEndsWithWellFormedXml) {
  AmfBytes deep;
  deep.String("deep");
  // Every array holds just the next one, far beyond the depth at which the renderer writes
  // containers empty.
  for (int i = 0; i < 100000; ++i) deep.StrictStart(1);
  AmfBytes doubling;
  doubling.String("doubling").StrictStart(2).Null().Null();
  // References count containers from 0 in order of appearance, so array i holds array i - 1 twice.
  // Written out in full, array 1 holds 2 copies of array 0, array 2 holds 4, and array 59 would
  // hold 2^59; the renderer's repeat budget has to stop this.
  for (int i = 1; i < 60; ++i)
    doubling.StrictStart(2)
        .Reference(static_cast<std::uint16_t>(i - 1))
        .Reference(static_cast<std::uint16_t>(i - 1));
  const struct {
    const char* name;
    std::vector<std::uint8_t> payload;
    // In "self" the object refers to itself, so the inner element is written empty. The long
    // string claims 0xFFFFFFF0 bytes but has three. The keys "<x>" and "a:b" are not usable
    // element names, so both values fall back to "Number".
    const char* expected;  // a piece of the XML
  } cases[] = {
      {"deep", deep.Take(), "<Method><![CDATA[deep]]></Method>"},
      {"self", AmfBytes().String("self").ObjectStart().Key("me").Reference(0).End().Take(),
       "<me><![CDATA[]]></me>"},
      {"huge long string", AmfBytes().String("huge").U8(12).U32(0xFFFFFFF0).Raw("abc").Take(),
       "<String><![CDATA[]]></String>"},
      {"truncated", AmfBytes().String("trunc").EcmaStart(3).Key("a").U8(0).U8(1).Take(),
       "<Array><![CDATA[]]></Array>"},
      {"record set", AmfBytes().String("rs").Number(7).U8(14).Number(8).Take(),
       "<Number><![CDATA[7]]></Number>"},
      {"doubling references", doubling.Take(), "<Method><![CDATA[doubling]]></Method>"},
      {"bad keys",
       AmfBytes().String("k").ObjectStart().Key("<x>").Number(1).Key("a:b").Number(2).End().Take(),
       "<Number><![CDATA[2]]></Number>"},
  };
  for (const auto& c : cases) {
    Write("h.flv", FlvBytes()
                       .Header()
                       .Tag(18, 0, c.payload)
                       .Tag(18, 1, AmfBytes().String("after").Take())
                       .Bytes());
    const ProgramResult run = Tagscribe({"h.flv"});
    EXPECT_EQ(run.status, 0) << c.name << run.err;
    const std::string xml = ReadText(m_dir / "h.xml");
    EXPECT_NE(xml.find(c.expected), std::string::npos) << c.name;
    // Shows that the trouble stays within its own tag: the following one is still found and
    // decoded.
    EXPECT_NE(xml.find("<Method><![CDATA[after]]></Method>"), std::string::npos) << c.name;
    EXPECT_TRUE(WellFormed(m_dir / "h.xml")) << c.name;
  }
}

TEST_F(TagscribeProgram, FfmpegRecordingHoldsEveryMetadataValue) {
  // The keyframe index makes ffmpeg nest an object with two arrays inside the metadata, and the
  // title holds characters that are markup in XML.
  const ProgramResult made = Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i "
      "sine=frequency=440:sample_rate=22050 "
      "-t 3 -c:v flv1 -g 10 -c:a adpcm_swf -metadata title='T<&>' -metadata comment=remark "
      "-flvflags add_keyframe_index -y rec.flv");
  ASSERT_EQ(made.status, 0) << made.err;
  const ProgramResult run = Tagscribe({"rec.flv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path xml_path = m_dir / "rec.xml";
  ASSERT_TRUE(WellFormed(xml_path));
  const std::string xml = ReadText(xml_path);

  // Layout: the header elements, then the onMetaData message whose ECMA
  // array holds the keyframes object with two strict arrays.
  EXPECT_EQ(xml.rfind(kOpening + HeaderLines("audio video") +
                          "    <Message time=\"0\" type=\"data\">\n"
                          "        <Method><![CDATA[onMetaData]]></Method>\n"
                          "        <Array>\n",
                      0),
            0u)
      << xml.substr(0, 600);
  // Holds only if the closing text ends the file. If it were absent, rfind would give npos and the
  // unsigned subtraction the file's size plus one, which does not match either.
  EXPECT_EQ(xml.size() - xml.rfind(kClosing), kClosing.size());
  const std::smatch::difference_type keyframes = xml.find(
      "            <Object>\n                <filepositions>\n                    "
      "<Number><![CDATA[");
  // A failed find gives npos, which became -1 in the signed variable; the cast turns it back so
  // the comparison works.
  EXPECT_NE(static_cast<std::size_t>(keyframes), std::string::npos) << xml;
  EXPECT_NE(xml.find("                </filepositions>\n                <times>\n"),
            std::string::npos);

  // Every value ffprobe reports from the metadata is a leaf of the
  // onMetaData array. ffprobe prints numbers rounded with "%.f", so ours are
  // compared that way.
  std::vector<std::string> strings, numbers;
  // Exactly 12 spaces select the direct children of the metadata array; the keyframe numbers are
  // indented further and stay out. The back-reference makes the closing tag match the opening one.
  const std::regex leaf("\n {12}<(String|Number)><!\\[CDATA\\[([^\\]]*)\\]\\]></\\1>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), leaf); it != std::sregex_iterator();
       ++it) {
    if ((*it)[1] == "String") {
      strings.push_back((*it)[2]);
    } else {
      char rounded[64];
      // Rounds as ffprobe does: a text such as "3.024000" becomes "3".
      std::snprintf(rounded, sizeof rounded, "%.f", std::strtod((*it)[2].str().c_str(), nullptr));
      numbers.emplace_back(rounded);
    }
  }
  // With "_" as separator, ffprobe prints one line per tag, such as format_tags_title="T<&>",
  // which the pattern below splits into name and value.
  const ProgramResult probe =
      Shell("ffprobe -v error -show_entries format_tags -of flat=s=_ rec.flv");
  ASSERT_EQ(probe.status, 0) << probe.err;
  const std::regex tag_line("format_tags_([A-Za-z0-9_]+)=\"(.*)\"");
  std::size_t checked = 0;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, tag_line)) continue;
    const std::string value = m[2];
    // Only the value is looked for, in both lists, because the XML names these items by type and
    // ffprobe prints numbers as quoted text too.
    const bool found = std::find(strings.begin(), strings.end(), value) != strings.end() ||
                       std::find(numbers.begin(), numbers.end(), value) != numbers.end();
    EXPECT_TRUE(found) << m[1] << "=" << value;
    ++checked;
  }
  // Without a lower bound the loop would pass on empty output, or if no line matched the pattern.
  EXPECT_GE(checked, 10u) << probe.out;
  EXPECT_NE(std::find(strings.begin(), strings.end(), "T<&>"), strings.end());

  // The stream values ffprobe reads from the packets agree with the metadata.
  const ProgramResult stream = Shell(
      "ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 rec.flv");
  // These sizes come from the stream rather than from the metadata tags, so they confirm the
  // numbers by a second route.
  EXPECT_EQ(stream.out, "160,120\n");
  for (const char* size : {"160", "120"})
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), size), numbers.end());
}

}  // namespace
}  // namespace tagscribe
