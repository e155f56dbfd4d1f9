// The Tavrel program end to end, on recordings made by ffmpeg and our
// generator, checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "meetrix/testing/flv_bytes.h"
#include "test_support.h"

namespace meetrix::recording {
namespace {

using testing::ProgramResult;
using testing::Quote;
using testing::RunShell;
namespace fs = std::filesystem;
namespace amf = testing::amf;

// Compared with the program's standard output character for character, so a change in wording,
// spacing or line breaks of the help has to be made here as well.
const char* const kOptions =
    "Options:\n"
    "  -h [ --help ]            Print detailed help\n"
    "  -d [ --detect ]          Detect if the file has a skew/bunched up \n"
    "                           packets/backward timestamps\n"
    "  -l [ --logging ]         Log all the time adjustments\n"
    "  -f [ --force ]           Force Repair\n"
    "  -z [ --zero ] arg        Ignore and discard Zero sized packets (default true)\n"
    "  -i [ --input-file ] arg  input flv/mp4 file to be process\n"
    "  -o [ --output-file ] arg output file to create from the processed input file\n"
    "  -t [ --drift ] arg       drift Threshold for skew consideration in percent\n"
    "  -e [ --exit ]            Print exit code string\n";

// Selects the ffmpeg encoders in MakeBase. The FLV repair test runs with both pairs; the MP4 tests
// use H.264 with AAC.
enum class Codec { kFlv1Nellymoser, kH264Aac };

// Runs the real program in a scratch directory and inspects what it prints, returns and writes.
// The usual path is MakeBase for the media, Shift for a clock jump, the generator for ticks, then
// Tavrel, with Probe, Dts and Payloads reading the result back.
class TavrelTest : public testing::ScratchTest {
 protected:
  // Changing into the scratch directory lets tests pass bare file names and find the same short
  // names in the output. Standard error goes to a file, so `out` holds standard output alone and
  // can be matched exactly. `args` is not quoted: the shell splits it into words.
  ProgramResult Tavrel(const std::string& args) {
    return RunShell("cd " + Quote(m_dir.string()) + " && " + Quote(testing::Bin("Tavrel")) + " " +
                    args + " 2>" + Quote(Path("stderr.txt")));
  }
  // Holds the messages of the latest run only, because each Tavrel call overwrites the file; read
  // it before starting another run.
  std::string Stderr() { return testing::ReadText(Path("stderr.txt")); }

  // As the assertion returns from this helper alone, a test continues after a failed command and
  // may then report further failures that merely follow from it.
  void Sh(const std::string& command) {
    const ProgramResult r = RunShell("cd " + Quote(m_dir.string()) + " && " + command);
    ASSERT_EQ(r.status, 0) << command;
  }
  void Generate(const std::string& args) { Sh(testing::Generator() + " " + args); }

  // A recording of `seconds` from ffmpeg's test sources.
  void MakeBase(const std::string& name, Codec codec, int seconds) {
    // B-frames are switched off for H.264, so decoding and presentation order agree and comparing
    // decoding times is enough. A key frame comes at least every 30 frames, which is 2 s at 15
    // frames a second.
    const std::string codecs = codec == Codec::kFlv1Nellymoser
                                   ? "-c:v flv1 -c:a nellymoser -ar 22050"
                                   : "-c:v libx264 -preset ultrafast -g 30 -bf 0 -c:a aac -b:a 64k";
    Sh("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=15 -f lavfi -i "
       "sine=frequency=440:sample_rate=22050 -t " +
       std::to_string(seconds) + " " + codecs + " " + name);
  }
  // The same media with every time from `at` on moved `shift` ms later.
  void Shift(const std::string& in, const std::string& out, int at, int shift) {
    // The backslashes keep the commas inside the expression from being read as filter separators,
    // and the single quotes keep the shell away from it. FLV times are in milliseconds, so with
    // 8000 and 5000 a packet at 7999 stays and one at 8000 moves to 13000.
    const std::string expr = "'setts=ts=if(gte(TS\\," + std::to_string(at) + ")\\,TS+" +
                             std::to_string(shift) + "\\,TS)'";
    // Packets are copied, not encoded again, and audio and video get the same expression. The
    // payloads thus stay equal to the input's, which the repair tests depend on when they compare
    // them.
    Sh("ffmpeg -v error -y -i " + in + " -map 0 -c copy -bsf:v " + expr + " -bsf:a " + expr +
       " -f flv " + out);
  }
  // clean.flv (ticks agree with the publisher) and jumped.flv (the recorder
  // clock jumps 5 s ahead at 8 s).
  void MakeCleanAndJumped(Codec codec) {
    MakeBase("base.flv", codec, 20);
    // The 8000 and 5000 here must match the --jump value given to the generator below; otherwise
    // the ticks and the media would jump at different places or by different amounts.
    Shift("base.flv", "base_jumped.flv", 8000, 5000);
    // This is the file whose closing line ClosingLinesOfARun matches field by field, and the only
    // one here generated with --machine-info.
    Generate("ticks base.flv clean.flv --pacing-offset 5000 --machine-info");
    Generate("ticks base_jumped.flv jumped.flv --pacing-offset 5000 --jump 8000:5000");
  }

  std::string Probe(const std::string& file, const std::string& stream,
                    const std::string& entries) {
    // With csv=p=0 ffprobe leaves out the section name, so each line begins with the bare value
    // and the callers can parse it directly.
    return RunShell("ffprobe -v error -select_streams " + stream +
                    " -show_entries packet=" + entries + " -of csv=p=0 " + Quote(Path(file)))
        .out;
  }
  // Values are in the stream's own time base, which is milliseconds for FLV. std::stol throws on a
  // line that does not start with a number, so a packet without a time fails the test instead of
  // being skipped.
  std::vector<long> Dts(const std::string& file, const std::string& stream) {
    std::vector<long> dts;
    std::istringstream lines(Probe(file, stream, "dts"));
    std::string line;
    while (std::getline(lines, line)) dts.push_back(std::stol(line));
    return dts;
  }
  // Sizes and hashes of the payloads of one stream, in order.
  std::string Payloads(const std::string& file, const std::string& stream) {
    // Columns 5 and 6 of framemd5 are size and hash; the times in the columns before them are
    // dropped, so recordings that differ only in timing compare equal. Because of "-c copy" the
    // hashes cover the stored packets, not decoded pictures or sound.
    const std::string lines =
        RunShell("ffmpeg -v error -i " + Quote(Path(file)) + " -map 0:" + stream +
                 " -c copy -f framemd5 - | grep -v '^#' | awk -F, '{print $5 $6}'")
            .out;
    return lines;
  }
  // Decodes the whole file and throws the result away. At this log level ffmpeg prints errors
  // alone, so an empty string means that every stream it chose decoded without complaint.
  std::string DecodeErrors(const std::string& file) {
    return RunShell("ffmpeg -v error -i " + Quote(Path(file)) + " -f null - 2>&1").out;
  }
  // No temporary output is left behind.
  bool NoTemporaryFiles() {
    // Looks at the scratch directory itself and not into its subdirectories; ".tmp" counts
    // anywhere in a name, not just at the end.
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      if (entry.path().filename().string().find(".tmp") != std::string::npos) return false;
    }
    return true;
  }
};

TEST_F(TavrelTest, CommandLineErrorsShowTheOptionsAndExit3) {
  // The file exists, so the failures below come from the arguments and not from a missing input.
  meetrix::testing::FlvBytes().Header().Save(Path("rec.flv"));
  const struct {
    const char* args;
    bool parse_error;
  } cases[] = {
      {"", false},
      {"--help", false},
      {"-h -d rec.flv", false},
      {"rec.flv", false},  // repair without an output
      {"-d", false},       // no input
      {"--bogus rec.flv", true},
      {"-d -t -5 rec.flv", true},  // a negative percentage
      {"-d -t 5x rec.flv", true},
      {"-d -z maybe rec.flv", true},
      {"-d -i rec.flv other.flv", true},  // two inputs
      {"-d -o", true},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Tavrel(c.args);
    EXPECT_EQ(r.status, 3) << c.args;
    // Help and incomplete commands print the options alone, while a parse error adds one empty
    // line here and a message on standard error. All of them share exit code 3, even an explicit
    // --help.
    EXPECT_EQ(r.out, std::string(kOptions) + (c.parse_error ? "\n" : "")) << c.args;
    if (c.parse_error) {
      EXPECT_NE(Stderr().find("Tavrel: "), std::string::npos) << c.args;
    }
  }
}

TEST_F(TavrelTest, AnOutputThatNamesTheInputIsRefused) {
  meetrix::testing::FlvBytes().Header().Tag(9, 0, {0x22, 1}).Save(Path("rec.flv"));
  const std::string before = testing::ReadText(Path("rec.flv"));
  for (const char* args : {"rec.flv -o rec.flv", "rec.flv -o ./rec.flv", "-f -i rec.flv -o ../"}) {
    std::string full = args;
    // The third spelling leaves the scratch directory and comes back into it, so it needs the
    // directory's name, which is known only at run time. Comparing path texts would miss it and
    // "./rec.flv"; both still name the input.
    if (full.ends_with("../")) full += m_dir.filename().string() + "/rec.flv";
    const ProgramResult r = Tavrel(full);
    EXPECT_EQ(r.status, 3) << full;
    EXPECT_NE(Stderr().find("is the input file"), std::string::npos) << full;
    // The refusal has to come before the output is opened, or the input would already be changed
    // or emptied.
    EXPECT_EQ(testing::ReadText(Path("rec.flv")), before) << full;
  }
}

TEST_F(TavrelTest, InputsThatCannotBeProcessedExit1WithAClearMessage) {
  meetrix::testing::FlvBytes().Raw({'n', 'o', 't', ' ', 'f', 'l', 'v'}).Save(Path("text.flv"));
  // An FLV header under an .mp4 name: the error expected below comes from the MP4 reader, so the
  // extension and not the content selects the reader.
  meetrix::testing::FlvBytes().Header().Save(Path("cam.mp4"));
  fs::create_directory(Path("dir.flv"));
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"missing.flv -o out.flv -e", "missing.flv: no such file"},
      {"dir.flv -o out.flv -e", "dir.flv: is a directory"},
      {"text.flv -o out.flv -e", "not an FLV file"},
      {"-d text.flv -e", "not an FLV file"},
      {"cam.mp4 -o out.mp4 -e", "cam.mp4: f4v error 27: a box is shorter than its fields"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Tavrel(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    // The exit code line goes to standard output, while the reason goes to standard error; the two
    // are checked separately.
    EXPECT_NE(r.out.find("Exit code : 1 : Could not process the file\n"), std::string::npos)
        << c.args << "\n"
        << r.out;
    const std::string err = Stderr();
    EXPECT_NE(err.find("Tavrel: Could not process the file: "), std::string::npos) << c.args;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
    EXPECT_FALSE(fs::exists(Path("out.flv")));
    EXPECT_FALSE(fs::exists(Path("out.mp4")));
    EXPECT_TRUE(NoTemporaryFiles());
  }
}

TEST_F(TavrelTest, OtherExtensionsAreLeftAloneAfterTheReport) {
  meetrix::testing::FlvBytes().Header().Save(Path("rec.f4v"));
  // The .f4v extension is not repaired even though an output is named: the run prints the report,
  // returns success and writes nothing. There is no index file, hence the zero times.
  const ProgramResult r = Tavrel("rec.f4v -o out.f4v -e");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Total Duration of file rec.f4v is 000:00:00.000\n"
            "Video start time : 000:00:00.000\n"
            "Audio start time : 000:00:00.000\n"
            "\n"
            "Exit code : 0 : Success\n");
  EXPECT_FALSE(fs::exists(Path("out.f4v")));
}

TEST_F(TavrelTest, VerdictsOfDetection) {
  MakeCleanAndJumped(Codec::kFlv1Nellymoser);
  // Six ticks at 5 s and the jump at 8 s.
  Generate(
      "ticks base_jumped.flv bunched.flv --pacing-offset 5000 --jump 8000:5000 --bunch 5000:6");
  Sh("cp clean.flv CLEAN.FLV");
  // The exit status is the verdict itself: 2 for no skew, 4 for a skew, 5 for bunched ticks. The
  // second row checks that the extension is matched without regard to case. A null line means that
  // no extra message is looked for.
  const struct {
    const char* file;
    int verdict;
    const char* line;
  } cases[] = {
      {"clean.flv", 2, nullptr},
      {"CLEAN.FLV", 2, nullptr},
      {"jumped.flv", 4, "found skew\n"},
      {"bunched.flv", 5, "Found bunched up packets at 000:00:05.000\n"},
  };
  for (const auto& c : cases) {
    // "1" is accepted as a value for -z, unlike "maybe" in the command line test.
    const ProgramResult r = Tavrel(std::string("-d -z 1 ") + c.file + " -e");
    EXPECT_EQ(r.status, c.verdict) << c.file << "\n" << r.out;
    if (c.line) {
      EXPECT_NE(r.out.find(c.line), std::string::npos) << c.file << "\n" << r.out;
    }
    EXPECT_NE(r.out.find(" ExitCode = " + std::to_string(c.verdict) + "\n"), std::string::npos);
  }
}

TEST_F(TavrelTest, ClosingLinesOfARun) {
  MakeCleanAndJumped(Codec::kFlv1Nellymoser);
  const ProgramResult r = Tavrel("-d -l -e clean.flv");
  EXPECT_EQ(r.status, 2);
  const std::string size = std::to_string(fs::file_size(Path("clean.flv")));
  // regex_match has to cover the whole output, so one extra line of logging fails the test. The
  // third field is required only to be digits; the fourth must be the file's size in bytes.
  const std::regex expected(
      "Total Duration of file clean\\.flv is 000:00:00\\.000\n"
      "Video start time : 000:00:00\\.000\n"
      "Audio start time : 000:00:00\\.000\n"
      "clean\\.flv,2,[0-9]+," +
      size +
      "\n"
      "Processing clean\\.flv\tcpu=4, fast=true, os=Linux, \t ExitCode = 2\n"
      "Exit code : 2 : No Skews found\n");
  EXPECT_TRUE(std::regex_match(r.out, expected)) << r.out;
}

// Takes the codec pair as its parameter, so the same repair is checked on both kinds of payload.
class NormalRepairTest : public TavrelTest, public ::testing::WithParamInterface<Codec> {};

TEST_P(NormalRepairTest, RestoresTheTimesOfTheCleanRecording) {
  MakeCleanAndJumped(GetParam());
  // Without a difference beforehand, the comparison after the repair would prove nothing. Two
  // empty lists are equal too, so this also stops the test if ffprobe yields no times for either
  // file.
  ASSERT_NE(Dts("jumped.flv", "v"), Dts("clean.flv", "v")) << "the fixture has no jump";
  fs::copy_file(Path("jumped.flv"), Path("out.flv"));  // an old output is replaced
  const ProgramResult r = Tavrel("jumped.flv -o out.flv -e");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("found skew\nFound skew\nSkew repair success\n"), std::string::npos)
      << r.out;
  // One logged adjustment: the tick recorded at 13000 goes back to 8000, the 5000 ms of the jump.
  EXPECT_NE(r.out.find("13000,8000,000:00:13.000,000:00:08.000\n"), std::string::npos);
  EXPECT_NE(r.out.find("Exit code : 0 : Success\n"), std::string::npos);
  for (const char* stream : {"v", "a"}) {
    // Times must equal the clean recording's exactly, while the payloads are compared with the
    // input's, since a repair moves packets in time but must not alter, drop or reorder them.
    EXPECT_EQ(Dts("out.flv", stream), Dts("clean.flv", stream)) << stream;
    EXPECT_EQ(Payloads("out.flv", stream), Payloads("jumped.flv", stream)) << stream;
  }
  EXPECT_EQ(DecodeErrors("out.flv"), "");
  EXPECT_TRUE(NoTemporaryFiles());
  // The repaired recording is clean.
  EXPECT_EQ(Tavrel("-d out.flv").status, 2);
}

INSTANTIATE_TEST_SUITE_P(Codecs, NormalRepairTest,
                         ::testing::Values(Codec::kFlv1Nellymoser, Codec::kH264Aac),
                         [](const auto& param_info) {
                           // The returned name becomes part of the test's name, where gtest
                           // expects letters and digits; without this function the cases would be
                           // numbered.
                           return param_info.param == Codec::kH264Aac
                                      ? std::string("H264Aac")
                                      : std::string("Flv1Nellymoser");
                         });

TEST_F(TavrelTest, DriftThresholdDecidesWhetherTheRawIntervalIsKept) {
  // K = 0.075 with J = 1500: within twice 10 % the raw interval of 11500 is
  // kept; within twice 5 % it is not, and the tick goes to its estimate.
  meetrix::testing::FlvBytes()
      .Header()
      .Tag(18, 0, amf::Tick(0))
      .Tag(18, 10000, amf::Tick(10000))
      .Tag(9, 15000, {0x22, 1})
      .Tag(18, 21500, amf::Tick(20000))
      .Save(Path("rec.flv"));
  // From the tick at 10000 to the one at 21500 the recorder counts 11500 ms and the publisher
  // 10000. The excess of 1500 is 15 %, which lies under twice 10 % and over twice 5 %. The first
  // row shows that the default threshold keeps the interval as well.
  const struct {
    const char* drift;
    const char* line;
  } cases[] = {
      {"", "Skew repair success"},
      {"-t 10", "Skew repair success"},
      {"-t 5", "21500,20000,000:00:21.500,000:00:20.000\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Tavrel(std::string(c.drift) + " rec.flv -o out.flv");
    EXPECT_EQ(r.status, 0) << c.drift;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << c.drift << "\n" << r.out;
    // A log line starting from 21500 appears only if that tick was moved, so it must be present
    // for 5 % and absent for the other two.
    const bool moved = r.out.find("21500,") != std::string::npos;
    EXPECT_EQ(moved, std::string(c.drift) == "-t 5") << c.drift << "\n" << r.out;
  }
}

// Adds index and stage files beside the recording. Forced repair takes start, length and pauses
// from them and spreads the packets evenly over that time.
class ForcedRepairTest : public TavrelTest {
 protected:
  // 20 s of media; the stream lives from 1 s to 31 s on the index clock,
  // its video starts 2 s in and pauses 4 s at 10 s, its audio starts 0.5 s
  // in.
  void MakeRecordingWithIndex() {
    MakeBase("base.flv", Codec::kFlv1Nellymoser, 20);
    Generate("ticks base.flv rec.flv --pacing-offset 5000 --bunch 3000:6");
    // Event times are on the index clock, so 1000 has to be subtracted: audio at 1500 becomes 500,
    // video at 3000 becomes 2000, the pause at 11000 becomes 10000 and the end at 31000 becomes
    // 30000.
    Generate(
        "index indexstream.flv --stream /rec --id S1 --publisher 7 --added 1000"
        " --removed 31000 --audio 1500:31000 --noise");
    Generate(
        "stage ftstage1.flv --id S1 --publisher 7 --add 3000 --pause 11000 --resume 15000"
        " --remove 31000");
  }
};

TEST_F(ForcedRepairTest, LaysTheStreamOverTheIndexedLife) {
  MakeRecordingWithIndex();
  // Counted in the base file, so a packet lost either while adding ticks or during the repair
  // shows up as a difference.
  const std::size_t video_count = Dts("base.flv", "v").size();
  const std::size_t audio_count = Dts("base.flv", "a").size();
  const ProgramResult r = Tavrel("-f rec.flv -o out.flv -e");
  EXPECT_EQ(r.status, 0) << r.out << Stderr();
  EXPECT_NE(r.out.find("Total Duration of file rec.flv is 000:00:30.000\n"
                       "Video start time : 000:00:02.000\n"
                       "Video pause at 000:00:10.000 of 000:00:04.000\n"
                       "Audio start time : 000:00:00.500\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Doing a Forced repair\nForced repair successs\n"), std::string::npos);

  // Video: from 2000, over 30000 - 2000 - 4000 ms, skipping the pause.
  const std::vector<long> video = Dts("out.flv", "v");
  ASSERT_EQ(video.size(), video_count);
  // With 300 frames, which is 20 s at 15 a second, the step is 80 ms. Frame 99 falls at 9920;
  // frame 100 would fall at 10000, where the pause begins, and so moves to 14000.
  const double step = 24000.0 / static_cast<double>(video_count);
  EXPECT_EQ(video.front(), 2000);
  int gaps = 0;
  for (std::size_t i = 1; i < video.size(); ++i) {
    const long d = video[i] - video[i - 1];
    // Times are whole milliseconds, so an ordinary step may be off by 1 through rounding. Anything
    // larger has to be the pause, and it must occur once.
    if (d > step + 1) {
      ++gaps;
      EXPECT_NEAR(d, step + 4000, 1) << "the pause";
      EXPECT_LT(video[i - 1], 10000);
    } else {
      EXPECT_NEAR(d, step, 1) << i;
    }
  }
  EXPECT_EQ(gaps, 1);
  EXPECT_NEAR(video.back(), 2000 + step * static_cast<double>(video_count - 1) + 4000, 1);

  // Audio: from 500, over 30000 - 500 ms.
  const std::vector<long> audio = Dts("out.flv", "a");
  ASSERT_EQ(audio.size(), audio_count);
  EXPECT_EQ(audio.front(), 500);
  // The index gives a single audio span without a gap, so no pause is subtracted: 30000 - 500 =
  // 29500.
  const double audio_step = 29500.0 / static_cast<double>(audio_count);
  EXPECT_NEAR(audio.back(), 500 + audio_step * static_cast<double>(audio_count - 1), 1);

  EXPECT_EQ(Payloads("out.flv", "v"), Payloads("rec.flv", "v"));
  EXPECT_EQ(DecodeErrors("out.flv"), "");
}

TEST_F(ForcedRepairTest, BunchedTicksGoStraightToTheForcedRepair) {
  MakeRecordingWithIndex();
  Shift("base.flv", "base_jumped.flv", 8000, 5000);
  // Replaces the recording made above but keeps its index and stage files. This one has a jump as
  // well, yet without -f the bunched ticks alone lead to the forced repair.
  Generate("ticks base_jumped.flv rec.flv --pacing-offset 5000 --jump 8000:5000 --bunch 3000:6");
  const ProgramResult r = Tavrel("rec.flv -o out.flv");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Found bunched up packets at 000:00:03.000\n"
                       "Had Bunched up packets, Forcing repair\nForced repair success\n"),
            std::string::npos)
      << r.out;
  // 2000 is the video offset from the index, which shows that the index was used to place the
  // frames.
  EXPECT_EQ(Dts("out.flv", "v").front(), 2000);
}

TEST_F(ForcedRepairTest, AFailedRepairLeavesTheOldOutputAlone) {
  // The new index replaces the valid one, while the stage file stays. An end of 4000 before a
  // start of 9000 leaves no time to spread the packets over.
  MakeRecordingWithIndex();
  // An index whose stream ends before it starts.
  Generate("index indexstream.flv --stream /rec --id S1 --publisher 7 --added 9000 --removed 4000");
  meetrix::testing::FlvBytes().Header().Save(Path("out.flv"));
  const std::string before = testing::ReadText(Path("out.flv"));
  const ProgramResult r = Tavrel("-f rec.flv -o out.flv -e");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Doing a Forced repair\nForce Repair failed\n"), std::string::npos) << r.out;
  // The old output must survive byte for byte, so it may be replaced only after the repair has
  // succeeded.
  EXPECT_EQ(testing::ReadText(Path("out.flv")), before);
  EXPECT_TRUE(NoTemporaryFiles());
}

// The output is renamed into place: over a pipe or a device that would put a
// plain file in its stead (as root even /dev/null), so such an output is
// refused; a link keeps being a link, to the repaired file. (A pipe stands
// for the devices: a test must not risk one of the machine's.)
TEST_F(ForcedRepairTest, OutputsThatAreNotPlainFilesAreRefusedAndLinksFollowed) {
  MakeRecordingWithIndex();
  ASSERT_EQ(::mkfifo(Path("pipe.flv").c_str(), 0600), 0);
  fs::create_directory(Path("folder.flv"));
  for (const char* output : {"pipe.flv", "folder.flv"}) {
    const ProgramResult r = Tavrel(std::string("-f rec.flv -o ") + output + " -e");
    EXPECT_EQ(r.status, 1) << output;
    EXPECT_NE(Stderr().find("not a regular file"), std::string::npos) << output << Stderr();
    EXPECT_TRUE(NoTemporaryFiles()) << output;
  }
  // Still a pipe after the failed run, so nothing was renamed over it.
  EXPECT_TRUE(fs::is_fifo(Path("pipe.flv")));

  fs::create_directory(Path("kept"));
  meetrix::testing::FlvBytes().Header().Save(Path("kept/out.flv"));
  // The target is relative and is resolved from the link's own directory, not from the working
  // directory; here the two are the same.
  fs::create_symlink("kept/out.flv", Path("link.flv"));
  const ProgramResult r = Tavrel("-f rec.flv -o link.flv -e");
  EXPECT_EQ(r.status, 0) << Stderr();
  // Renaming onto the link's own name would have replaced the link with a plain file and left the
  // old header-only recording in "kept".
  EXPECT_TRUE(fs::is_symlink(Path("link.flv")));
  EXPECT_EQ(Dts("kept/out.flv", "v").size(), Dts("base.flv", "v").size());
  EXPECT_EQ(DecodeErrors("kept/out.flv"), "");
}

// MP4 recordings: ffmpeg's audio and video of a generated FLV recording,
// with the FLV's script tags (ticks and all) as a data track written by
// f4v2remux through the class-based F4V library.
class Mp4RecordingTest : public TavrelTest {
 protected:
  // Works in two steps: ffmpeg writes audio and video to "media-" plus the name, then f4v2remux
  // adds the ticks of the same FLV file. `mp4` must be a bare file name because of that prefix.
  void ToMp4(const std::string& flv, const std::string& mp4, int timescale,
             bool fragmented = false) {
    // Video and data track get the same timescale. At 90000 one millisecond is 90 units, so a tick
    // at 13000 ms is stored as 1170000.
    const std::string ts = std::to_string(timescale);
    Sh("ffmpeg -v error -y -i " + flv +
       " -map 0:v -map 0:a -c copy -use_editlist 0 "
       "-video_track_timescale " +
       ts + " media-" + mp4);
    Sh(Quote(testing::Bin("f4v2remux")) + (fragmented ? " --fragmented 1000" : "") + " --ticks " +
       flv + " --data-timescale " + ts + " media-" + mp4 + " " + mp4);
  }
  // Reads times in seconds, unlike Dts, so files with different timescales can be compared with
  // the same limits.
  std::vector<double> Seconds(const std::string& file, const std::string& stream) {
    std::vector<double> times;
    std::istringstream lines(Probe(file, stream, "dts_time"));
    for (std::string line; std::getline(lines, line);) times.push_back(std::stod(line));
    return times;
  }
};

TEST_F(Mp4RecordingTest, VerdictsOfDetection) {
  MakeCleanAndJumped(Codec::kH264Aac);
  Generate(
      "ticks base_jumped.flv bunched.flv --pacing-offset 5000 --jump 8000:5000 --bunch 5000:6");
  ToMp4("clean.flv", "clean.mp4", 1000);
  ToMp4("jumped.flv", "jumped.mp4", 90000);
  ToMp4("jumped.flv", "jumped-fragments.mp4", 1000, true);
  ToMp4("bunched.flv", "bunched.mp4", 1000);
  // The jump has to be found whether times are stored in 1000 or 90000 units a second and whether
  // the file is fragmented or not.
  const struct {
    const char* file;
    int verdict;
    const char* line;
  } cases[] = {
      {"clean.mp4", 2, ""},
      {"jumped.mp4", 4, ""},
      {"jumped-fragments.mp4", 4, ""},
      {"bunched.mp4", 5, "Found bunched up packets at 000:00:05.000, Not processing any further\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Tavrel(std::string("-d -l -e ") + c.file);
    EXPECT_EQ(r.status, c.verdict) << c.file << "\n" << r.out << Stderr();
    // The expected line must follow the file name directly. Where it is empty, only the heading
    // and the name are checked.
    EXPECT_NE(r.out.find(std::string("CF4VManipulator::Detect\n") + c.file + "\n" + c.line),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("leaks"), std::string::npos) << r.out;
    // Without logging the verdict prints nothing of its own.
    EXPECT_EQ(Tavrel(std::string("-d ") + c.file).out.find("Found"), std::string::npos);
  }
}

TEST_F(Mp4RecordingTest, ARepairedTimelineMatchesTheCleanRecording) {
  MakeCleanAndJumped(Codec::kH264Aac);
  for (const int timescale : {1000, 90000}) {
    for (const bool fragmented : {false, true}) {
      SCOPED_TRACE(std::to_string(timescale) + (fragmented ? " fragmented" : " plain"));
      ToMp4("clean.flv", "clean.mp4", timescale);
      ToMp4("jumped.flv", "jumped.mp4", timescale, fragmented);
      // Removes the result of the previous round, so an output that was not written cannot pass
      // for a good one.
      fs::remove(Path("out.mp4"));
      const ProgramResult r = Tavrel("jumped.mp4 -o out.mp4 -e");
      EXPECT_EQ(r.status, 0) << r.out << Stderr();
      EXPECT_NE(r.out.find("Attempting normal repair\n"), std::string::npos);
      const std::vector<double> clean = Seconds("clean.mp4", "v");
      const std::vector<double> repaired = Seconds("out.mp4", "v");
      ASSERT_EQ(repaired.size(), clean.size());
      for (std::size_t i = 0; i < clean.size(); ++i) {
        // One frame of tolerance, about 67 ms, is far below the 5 s of the jump, so an unrepaired
        // frame cannot slip through.
        ASSERT_NEAR(repaired[i], clean[i], 1.0 / 15) << "frame " << i;
      }
      // The repair has to keep the video track's timescale, or its stored times would be rounded
      // to different units.
      EXPECT_EQ(RunShell("ffprobe -v error -select_streams v -show_entries stream=time_base -of "
                         "csv=p=0 " +
                         Quote(Path("out.mp4")))
                    .out,
                "1/" + std::to_string(timescale) + "\n");
      // The clean file can serve as the reference here because the jump was made by copying
      // packets, which leaves their content alone.
      EXPECT_EQ(Payloads("out.mp4", "v"), Payloads("clean.mp4", "v"));
      EXPECT_EQ(Payloads("out.mp4", "a"), Payloads("clean.mp4", "a"));
      EXPECT_EQ(DecodeErrors("out.mp4"), "");
      EXPECT_TRUE(NoTemporaryFiles());
    }
  }
}

TEST_F(Mp4RecordingTest, ForcedRepairNeedsTwoTicksAndLeavesNothingWithout) {
  MakeBase("base.flv", Codec::kH264Aac, 6);
  // Leaves a single tick, one fewer than the forced repair needs.
  Generate("ticks base.flv one.flv --pacing-offset 5000 --until 0");
  ToMp4("one.flv", "one.mp4", 1000);
  const struct {
    const char* args;
    int status;
    const char* line;
  } cases[] = {
      {"-f one.mp4 -o out.mp4 -e", 7, "Attempting Forced repair\n"},
      // One tick shows no skew: the normal repair has nothing to do.
      {"one.mp4 -o out.mp4 -e", 2, "Attempting normal repair\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Tavrel(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(Path("out.mp4"))) << c.args;
    EXPECT_TRUE(NoTemporaryFiles());
  }
  EXPECT_NE(Tavrel("-f one.mp4 -o out.mp4 -e").out.find("Exit code : 7 : Unknown Error\n"),
            std::string::npos);
}

TEST_F(Mp4RecordingTest, ForcedRepairLaysTheStreamOverTheIndexedLife) {
  // As the FLV forced repair's recording: the stream lives from 1 s to 31 s,
  // video starts 2 s in and pauses 4 s at 10 s.
  MakeBase("base.flv", Codec::kH264Aac, 20);
  Generate("ticks base.flv rec.flv --pacing-offset 5000");
  ToMp4("rec.flv", "rec.mp4", 90000);
  // The stream name includes the extension: unlike "flv", "mp4" stays in the key under which the
  // stream is looked up.
  Generate(
      "index indexstream.flv --stream /rec.mp4 --id S1 --publisher 7 --added 1000"
      " --removed 31000 --audio 1500:31000");
  Generate(
      "stage ftstage1.flv --id S1 --publisher 7 --add 3000 --pause 11000 --resume 15000"
      " --remove 31000");
  const ProgramResult r = Tavrel("-f rec.mp4 -o out.mp4 -e");
  EXPECT_EQ(r.status, 0) << r.out << Stderr();
  EXPECT_NE(r.out.find("Video start time : 000:00:02.000\n"), std::string::npos) << r.out;
  // The first frame stays at 0; the others from 2 s over 30 - 2 - 4 s, with
  // the pause skipped once.
  const std::vector<double> video = Seconds("out.mp4", "v");
  ASSERT_EQ(video.size(), Seconds("rec.mp4", "v").size());
  // The first frame does not take part, so 24 s are shared by one frame fewer. With 300 frames the
  // step is 24 / 299, about 0.080 s.
  const double step = 24.0 / static_cast<double>(video.size() - 1);
  EXPECT_EQ(video[0], 0);
  EXPECT_NEAR(video[1], 2.0, 0.001);
  int gaps = 0;
  // Starts at 2 because the 2 s between the first two frames are the start offset and would
  // otherwise be counted as a pause.
  for (std::size_t i = 2; i < video.size(); ++i) {
    const double d = video[i] - video[i - 1];
    if (d > step + 0.002) {
      ++gaps;
      EXPECT_NEAR(d, step + 4, 0.002);
    } else {
      EXPECT_NEAR(d, step, 0.002) << i;
    }
  }
  EXPECT_EQ(gaps, 1);
  EXPECT_EQ(Payloads("out.mp4", "v"), Payloads("rec.mp4", "v"));
  EXPECT_EQ(DecodeErrors("out.mp4"), "");
}

TEST_F(Mp4RecordingTest, CutRecordingsFailWithoutOutput) {
  MakeCleanAndJumped(Codec::kH264Aac);
  ToMp4("jumped.flv", "jumped.mp4", 1000);
  const std::string whole = testing::ReadText(Path("jumped.mp4"));
  // In the file-type box, the movie box, the media data, the last sample.
  for (const std::size_t keep :
       {std::size_t{20}, std::size_t{2000}, whole.size() / 2, whole.size() - 50}) {
    SCOPED_TRACE(keep);
    // The temporary stream is closed at the end of this statement, so the shortened file is
    // completely written before the program reads it. Each round truncates the previous one.
    std::ofstream(Path("cut.mp4"), std::ios::binary) << whole.substr(0, keep);
    for (const char* args : {"-d cut.mp4", "cut.mp4 -o out.mp4", "-f cut.mp4 -o out.mp4"}) {
      const ProgramResult r = Tavrel(args);
      // The place of the cut decides the outcome: 1 is a failure to process, 2 and 4 are the
      // verdicts for no skew and skew. Success is not accepted for any of the three commands, and
      // no output may appear.
      EXPECT_TRUE(r.status == 1 || r.status == 2 || r.status == 4) << args << ": " << r.status;
      if (r.status == 1) {
        EXPECT_NE(Stderr().find("Tavrel: Could not process the file: "), std::string::npos);
      }
      EXPECT_FALSE(fs::exists(Path("out.mp4"))) << args;
      EXPECT_TRUE(NoTemporaryFiles()) << args;
    }
  }
}

TEST_F(Mp4RecordingTest, AnOutputThatCannotBeWrittenFailsTheRun) {
  MakeCleanAndJumped(Codec::kH264Aac);
  ToMp4("jumped.flv", "jumped.mp4", 1000);
  // The input can be repaired, so the failure comes from the output path alone. It counts as a
  // failed run with exit code 1, not as a command line error with 3, and the missing directory
  // must not be created.
  const ProgramResult r = Tavrel("jumped.mp4 -o missing/out.mp4 -e");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(Stderr().find("cannot write missing/out.mp4"), std::string::npos) << Stderr();
  EXPECT_FALSE(fs::exists(Path("missing")));
}

}  // namespace
}  // namespace meetrix::recording
