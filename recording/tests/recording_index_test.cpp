/*
 * Checks how times are printed, how paths are split into parts and stream keys, and how start,
 * end, offsets and pauses are read from the index and stage files beside a recording. The index
 * tests write small FLV files into a scratch directory, run the analysis on a recording name there
 * and compare the filled record, some also the printed report. The recording itself is not
 * created; its path alone gives the directory and the key. Offsets and pauses count in
 * milliseconds from the time the stream was added.
 */
#include "meetrix/recording/recording_index.h"

#include <gtest/gtest.h>

#include "meetrix/recording/error.h"
#include "meetrix/testing/flv_bytes.h"
#include "test_support.h"

namespace meetrix::recording {
namespace {

using testing::Quote;
using testing::RunShell;

TEST(TimeParts, PrintsHoursMinutesSecondsAndMilliseconds) {
  // 3723004 is 3600000 + 2 * 60000 + 3 * 1000 + 4. Hours are padded to three digits but may grow
  // longer, and a negative time gets a space and a minus. The last row is the lowest 64-bit value,
  // whose magnitude does not fit the signed type, so a plain negation would overflow.
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "000:00:00.000"},
      {3723004, "001:02:03.004"},
      {-1500, " -000:00:01.500"},
      {-1, " -000:00:00.001"},
      {59999, "000:00:59.999"},
      {360000000, "100:00:00.000"},
      {-9223372036854775807LL - 1, " -2562047788015:12:55.808"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    out << TimeParts(c.ms);
    EXPECT_EQ(out.str(), c.text) << c.ms;
  }
}

class IndexTest : public testing::ScratchTest {
 protected:
  // ASSERT_EQ returns from this function alone, which therefore has to be void: a failing
  // generator marks the test as failed, but the caller runs on.
  void Make(const std::string& args) {
    const std::string command = testing::Generator() + " " + args;
    ASSERT_EQ(RunShell(command).status, 0) << command;
  }
  // Prints the report even when nothing was found, which the test without an index relies on. The
  // second InitOutputStream call comes before `out` is destroyed, so the stream passed last
  // outlives this function.
  std::string Analyse(const std::string& input, RecordingStreamInfo& info, bool* found = nullptr) {
    std::ostringstream out;
    InitOutputStream(out);
    const bool ok = AnalyseRecordingIndex(input, info);
    if (found) *found = ok;
    PrintRecordingReport(out, input, info);
    InitOutputStream(std::cout);
    return out.str();
  }
};

TEST_F(IndexTest, PathHelpers) {
  // The key loses an "flv" extension in either case but keeps "mp4". A directory that does not
  // exist comes back empty, just like that of a bare name, and a name without a dot is its own
  // extension.
  const struct {
    std::string path;
    std::string directory, name, stem, extension, key;
  } cases[] = {
      {Path("stream1.flv"), m_dir.string() + "/", "stream1.flv", "stream1", "flv", "/stream1"},
      {Path("cam.mp4"), m_dir.string() + "/", "cam.mp4", "cam", "mp4", "/cam.mp4"},
      {"rec.FLV", "", "rec.FLV", "rec", "flv", "/rec"},
      {"/no/such/dir/a.b.flv", "", "a.b.flv", "a.b", "flv", "/a.b"},
      {"noext", "", "noext", "noext", "noext", "/noext"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetDirectory(c.path), c.directory) << c.path;
    EXPECT_EQ(GetFileName(c.path, true), c.name) << c.path;
    EXPECT_EQ(GetFileName(c.path, false), c.stem) << c.path;
    EXPECT_EQ(GetLowerExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(StreamKey(c.path), c.key) << c.path;
  }
  EXPECT_FALSE(FileExists(m_dir.string()));
  EXPECT_FALSE(FileExists(Path("none")));
}

TEST_F(IndexTest, ReadsStartEndAudioAndVideoWithPauses) {
  // The index file's name differs in case from what is looked for, and so
  // does the stream name; a malformed event and another stream are passed
  // over.
  Make("index " + Quote(Path("IndexStream.FLV")) +
       " --stream /REC --id S1 --publisher 7 --added 1000 --removed 61000"
       " --audio 1500:20000 --audio 25000:61000 --noise");
  Make("stage " + Quote(Path("ftstage_1.flv")) +
       " --id S1 --publisher 7 --add 1600 --pause 10000 --resume 15000 --remove 50000");
  RecordingStreamInfo info;
  bool found = false;
  const std::string report = Analyse(Path("rec.flv"), info, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(info.start, 1000u);
  EXPECT_EQ(info.end, 61000u);
  EXPECT_EQ(info.audio_start_offset, 500u);
  EXPECT_EQ(info.video_start_offset, 600u);
  EXPECT_EQ(info.audio_pauses,
            (std::vector<std::uint64_t>{RecordingStreamInfo::Pause(19000, 5000)}));
  // 10000 - 1000 gives 9000, and 15000 - 10000 the length. The video stops at 50000, well before
  // the end at 61000, yet no trailing pause is expected, since it started twice; compare the next
  // test.
  EXPECT_EQ(info.video_pauses,
            (std::vector<std::uint64_t>{RecordingStreamInfo::Pause(9000, 5000)}));
  EXPECT_EQ(report,
            "Total time 000:01:00.000\n"
            "Total Duration of file " +
                Path("rec.flv") +
                " is 000:01:00.000\n"
                "Video start time : 000:00:00.600\n"
                "Video pause at 000:00:09.000 of 000:00:05.000\n"
                "Audio start time : 000:00:00.500\n"
                "Audio pause at 000:00:19.000 of 000:00:05.000\n");
}

TEST_F(IndexTest, OneStartAndAStopWellBeforeTheEndIsATrailingPause) {
  // The video stops at 20000, which is 15000 after the start. Removal at 20101 leaves 101 ms, just
  // over the limit, and that remainder becomes the pause's length.
  const struct {
    int removed;
    std::vector<std::uint64_t> pauses;
  } cases[] = {
      {20050, {}},  // 50 ms is not more than 100
      {20101, {RecordingStreamInfo::Pause(15000, 101)}},
  };
  for (const auto& c : cases) {
    Make("index " + Quote(Path("indexstream.flv")) + " --stream /rec --id S1 --publisher 7" +
         " --added 5000 --removed " + std::to_string(c.removed));
    Make("stage " + Quote(Path("ftstage.flv")) +
         " --id S1 --publisher 7 --add 5000 --remove 20000");
    RecordingStreamInfo info;
    Analyse(Path("rec.flv"), info);
    EXPECT_EQ(info.video_start_offset, 0u);
    EXPECT_EQ(info.video_pauses, c.pauses) << c.removed;
  }
}

TEST_F(IndexTest, StageFilesAreReadInOrderUntilOneGivesVideo) {
  Make("index " + Quote(Path("indexstream.flv")) +
       " --stream /rec --id S1 --publisher 7 --added 1000 --removed 9000");
  // Sorted names: "ftstage_a" gives nothing for this stream, "FTSTAGE_b"
  // does, "ftstage_c" is never read.
  Make("stage " + Quote(Path("ftstage_a.flv")) + " --id OTHER --publisher 8 --add 2000");
  Make("stage " + Quote(Path("ftstage_c.flv")) + " --id S1 --publisher 7 --add 3000");
  Make("stage " + Quote(Path("FTSTAGE_b.flv")) + " --id S1 --publisher 7 --add 4000");
  RecordingStreamInfo info;
  Analyse(Path("rec.flv"), info);
  EXPECT_EQ(info.video_start_offset, 3000u) << "ftstage_c sorts after FTSTAGE_b";

  std::filesystem::remove(Path("FTSTAGE_b.flv"));
  Analyse(Path("rec.flv"), info);
  EXPECT_EQ(info.video_start_offset, 2000u);

  // A screen-share stream never reads the stage files.
  Make("index " + Quote(Path("indexstream.flv")) +
       " --stream /screenshare_3 --id S1 --publisher 7 --added 1000 --removed 9000");
  // ftstage_c.flv still matches this id and publisher, and `info` still holds 2000 from the call
  // before, so the zero below shows both that the stage file is passed over and that the record is
  // reset.
  Analyse(Path("screenshare_3.flv"), info);
  EXPECT_EQ(info.start, 1000u);
  EXPECT_EQ(info.video_start_offset, 0u);
}

TEST_F(IndexTest, TimesBeforeTheStartCountFromZero) {
  // The first audio event follows "streamAdded" in the file but is earlier.
  Make("index " + Quote(Path("indexstream.flv")) +
       " --stream /rec --id S1 --publisher 7 --added 1000 --audio 400:600 --audio 3000:9000"
       " --removed 9000");
  RecordingStreamInfo info;
  Analyse(Path("rec.flv"), info);
  // Both 400 and 600 lie before the start at 1000 and are clamped to 0. The pause's length is
  // still taken from the unclamped times: 3000 - 600 = 2400, not 2000.
  EXPECT_EQ(info.audio_start_offset, 0u);
  EXPECT_EQ(info.audio_pauses, (std::vector<std::uint64_t>{RecordingStreamInfo::Pause(0, 2400)}));
}

TEST_F(IndexTest, EndsAtTheLastTagWithoutStreamRemoved) {
  Make("index " + Quote(Path("indexstream.flv")) +
       " --stream /rec --id S1 --publisher 7 --added 1000 --audio 3000:7000");
  RecordingStreamInfo info;
  Analyse(Path("rec.flv"), info);
  EXPECT_EQ(info.end, 7000u);
  EXPECT_EQ(info.audio_start_offset, 2000u);
}

TEST_F(IndexTest, NoIndexOrNoMatchingStreamLeavesTheRecordAtZero) {
  // The record and the flag start with wrong values on purpose, so the checks fail if the analysis
  // leaves either untouched.
  RecordingStreamInfo info;
  info.start = 9;
  bool found = true;
  const std::string report = Analyse(Path("rec.flv"), info, &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(info.start, 0u);
  EXPECT_EQ(report, "Total Duration of file " + Path("rec.flv") +
                        " is 000:00:00.000\nVideo start time : 000:00:00.000\n"
                        "Audio start time : 000:00:00.000\n");
  Make("index " + Quote(Path("indexstream.flv")) +
       " --stream /other --id S1 --publisher 7 --added 1");
  Analyse(Path("rec.flv"), info, &found);
  EXPECT_FALSE(found);
}

TEST_F(IndexTest, AnIndexThatIsNotFlvIsAnError) {
  // Thirteen bytes, as many as an FLV header with the first previous-tag size, so the content is
  // wrong and not merely short. An unreadable index throws, whereas a missing one just returns
  // false.
  meetrix::testing::FlvBytes()
      .Raw({'<', 'h', 't', 'm', 'l', '>', 0, 0, 0, 0, 0, 0, 0})
      .Save(Path("indexstream.flv"));
  RecordingStreamInfo info;
  EXPECT_THROW(AnalyseRecordingIndex(Path("rec.flv"), info), RecordingError);
}

}  // namespace
}  // namespace meetrix::recording
