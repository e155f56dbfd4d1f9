/*
 * Checks how FLV recordings with a jumping clock are detected, repaired and, when ticks are no
 * help, laid out anew from the stream's known start and end. Each case is a short list of tags
 * that is turned into bytes, saved as in.flv in a scratch directory and given to a processor;
 * repaired output is read back from out.flv and compared by type, time and size. Ticks carry two
 * clocks, the tag's own time from the recorder and the publisher's time in the payload, and the
 * cases set them against each other. The input must be saved before the processor is built,
 * because its constructor already opens and checks the file. The last tests cover the plain file
 * reader, which is more lenient about missing files.
 */
#include "meetrix/recording/flv_processor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "meetrix/flv/tag_reader.h"
#include "meetrix/recording/error.h"
#include "meetrix/recording/flv_file_reader.h"
#include "meetrix/testing/flv_bytes.h"
#include "test_support.h"

namespace meetrix::recording {
namespace {

using meetrix::testing::FlvBytes;
using testing::Bytes;
namespace amf = testing::amf;

// One tag to be written. The type is the FLV number, 8 for audio, 9 for video and 18 for script
// data; the time is in milliseconds and may be negative.
struct T {
  std::uint8_t type;
  std::int32_t time;
  Bytes payload;
};

T Video(std::int32_t time, std::uint8_t fill = 1) {
  return {9, time, Bytes{0x22, fill, fill}};
}
T Audio(std::int32_t time) {
  return {8, time, Bytes{0x62, 7}};
}
// `time` is the recorder's clock and `pacing` the publisher's. Equal intervals between ticks mean
// agreement, whatever the offset between the two.
T Tick(std::int32_t time, double pacing) {
  return {18, time, amf::Tick(pacing)};
}
// `values` must already be AMF encoded, since they are appended to the name as they are.
T Script(std::int32_t time, const std::string& name, Bytes values = {}) {
  return {18, time, amf::Cat({amf::Str(name), values})};
}

// Writes the tags in the order given and does not sort them, so a case can hold times that run
// backward.
FlvBytes Recording(const std::vector<T>& tags) {
  FlvBytes bytes;
  bytes.Header();
  for (const T& t : tags) bytes.Tag(t.type, t.time, t.payload);
  return bytes;
}

// What a tag is compared by after a round trip. The payload's content is left out, so a wrong byte
// in it would go unnoticed by these comparisons.
struct Written {
  std::uint8_t type;
  std::int32_t time;
  std::uint32_t size;
  bool operator==(const Written&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Written& w) {
  // The type is widened to int because a uint8_t would be printed as a character.
  return out << "{" << int{w.type} << "," << w.time << "," << w.size << "}";
}

// Reads an output back, checking every PreviousTagSize on the way, or
// handing them out when `trailers` is given.
std::vector<Written> ReadBack(const std::string& path,
                              std::vector<std::uint32_t>* trailers = nullptr) {
  std::vector<Written> tags;
  flv::TagReader reader(path);
  auto header = reader.ReadFileHeader();
  EXPECT_TRUE(header && header->HasStandardDataOffset());
  flv::TagInfo tag;
  flv::TagStatus status;
  while ((status = reader.Next(tag)) == flv::TagStatus::kTag) {
    std::uint8_t trailer[4];
    // The trailer follows the payload directly and normally holds the 11 header bytes plus the
    // payload size, 14 for a video tag of three bytes.
    EXPECT_TRUE(reader.ReadAt(tag.PayloadOffset() + tag.header.data_size, trailer));
    if (trailers) {
      trailers->push_back(flv::ReadU32(trailer));
    } else {
      EXPECT_EQ(flv::ReadU32(trailer), 11 + tag.header.data_size) << "at " << tag.offset;
    }
    tags.push_back({tag.header.Type(), tag.header.time, tag.header.data_size});
  }
  // Ending with kEnd and not another status shows that the output stops cleanly after a whole tag.
  EXPECT_EQ(status, flv::TagStatus::kEnd);
  return tags;
}

std::vector<std::int32_t> Times(const std::vector<Written>& tags) {
  std::vector<std::int32_t> times;
  for (const Written& w : tags) times.push_back(w.time);
  return times;
}

class DetectionTest : public testing::ScratchTest {};

// Two kinds of limit are tested on both sides. Tags between two ticks may stray 2000 ms from the
// interval, so with ticks at 10000 and 11000 a video tag at 13000 passes and 13001 does not;
// before the first tick there is no such slack, and a time must lie from 0 to that tick's. A
// tick's jump counts above 1000: 13001 - 11000 against 7000 - 6000 gives 1001.
TEST_F(DetectionTest, VerdictsFollowTheLimits) {
  const struct {
    const char* name;
    std::vector<T> tags;
    // 2 is nothing to repair, 4 a skew, 5 a skew with more than five ticks at one time. Bunched
    // ticks without a skew stay at 2.
    int verdict;
  } cases[] = {
      {"no tick at all", {Video(0), Video(40), Audio(50)}, 2},
      {"clean ticks",
       {Tick(0, 500), Video(10), Tick(1000, 1500), Video(1010), Tick(2000, 2500)},
       2},
      {"tag at -1 before the first tick", {Video(-1), Tick(1000, 1000), Video(1000)}, 4},
      {"tag after the first tick's time", {Video(1001), Tick(1000, 1000)}, 4},
      {"2000 ms beyond the interval is tolerated",
       {Tick(10000, 10000), Video(13000), Tick(11000, 11000)},
       2},
      {"2001 ms beyond the interval is a skew",
       {Tick(10000, 10000), Video(13001), Tick(11000, 11000)},
       4},
      {"2001 ms before the interval is a skew",
       {Tick(10000, 10000), Tick(11000, 11000), Video(8999), Tick(12000, 12000)},
       4},
      {"jump of 1000 is none", {Tick(10000, 5000), Tick(11000, 6000), Tick(13000, 7000)}, 2},
      {"jump of 1001 is a skew", {Tick(10000, 5000), Tick(11000, 6000), Tick(13001, 7000)}, 4},
      {"script and type-15 tags are never out of bounds",
       {Tick(10000, 10000), Script(20000, "onCuePoint"), T{15, 20000, {1}}, Tick(11000, 11000)},
       2},
      {"times after the last tick are not tested", {Tick(0, 0), Video(99999)}, 2},
      {"six ticks at one time and a skew",
       {Tick(0, 0), Tick(1000, 1000), Tick(1000, 1000), Tick(1000, 1000), Tick(1000, 1000),
        Tick(1000, 1000), Tick(1000, 1000), Tick(5000, 2000)},
       5},
      {"five ticks at one time and a skew",
       {Tick(0, 0), Tick(1000, 1000), Tick(1000, 1000), Tick(1000, 1000), Tick(1000, 1000),
        Tick(1000, 1000), Tick(5000, 2000)},
       4},
      {"bunched ticks without a skew",
       {Tick(1000, 1000), Tick(1000, 1000), Tick(1000, 1000), Tick(1000, 1000), Tick(1000, 1000),
        Tick(1000, 1000), Tick(1000, 1000)},
       2},
  };
  for (const auto& c : cases) {
    Recording(c.tags).Save(Path("in.flv"));
    std::ostringstream log, out;
    // The arguments are the path, the drift threshold, whether zero-sized tags are skipped, and a
    // log that may be null.
    CFLVFileProcessor processor(Path("in.flv"), 0.1, true, &log);
    CFLVFileProcessor::TickCounts counts;
    const bool skew = processor.Detect(counts);
    EXPECT_EQ(DetectionVerdict(skew, counts, out), c.verdict) << c.name << "\n" << log.str();
  }
}

// The video tag at 12500 lies 1500 past the tick at 11000 and is logged under the interval's
// start, 10000, though it is within the tolerance. The skew comes from the next tick, 3000 after
// the last by the recorder and 1000 by the publisher. The machine info is logged in key order, not
// in the order written.
TEST_F(DetectionTest, LogsDistancesDriftAndMachineInfoAndReportsTheBunch) {
  Recording(
      {Script(0, "publisherMachineInfo",
              amf::Obj(
                  {{"os", amf::Str("Linux")}, {"fast", amf::Bool(true)}, {"cpu", amf::Num(2.5)}})),
       Tick(10000, 10000), Video(12500), Tick(11000, 11000), Tick(14000, 12000), Tick(14000, 12000),
       Tick(14000, 12000), Tick(14000, 12000), Tick(14000, 12000), Tick(14000, 12000)})
      .Save(Path("in.flv"));
  std::ostringstream log, out;
  CFLVFileProcessor processor(Path("in.flv"), 0.1, true, &log);
  CFLVFileProcessor::TickCounts counts;
  const bool skew = processor.Detect(counts);
  EXPECT_TRUE(skew);
  EXPECT_EQ(log.str(), "Processing " + Path("in.flv") +
                           "\tcpu=2.5, fast=true, os=Linux, \tout of bounds at 10000,1500\n"
                           "Drift at 000:00:14.000");
  EXPECT_EQ(counts.at(14000), 6);
  EXPECT_EQ(DetectionVerdict(skew, counts, out), 5);
  EXPECT_EQ(out.str(), "Found bunched up packets at 000:00:14.000\n");
}

TEST_F(DetectionTest, ZeroSizedTagsAreSkippedOnlyWhenAsked) {
  // A zero-sized tag far outside the interval is a skew only when kept.
  Recording({Tick(1000, 1000), T{9, 9000, {}}, T{9, 9000, {}}, T{9, 9000, {}}, Tick(2000, 2000)})
      .Save(Path("in.flv"));
  // The tags at 9000 are far beyond 2000 + 2000, so the result depends on the skip flag alone.
  for (bool skip : {true, false}) {
    CFLVFileProcessor processor(Path("in.flv"), 0.1, skip, nullptr);
    CFLVFileProcessor::TickCounts counts;
    EXPECT_EQ(processor.Detect(counts), !skip);
  }
}

TEST_F(DetectionTest, RefusesWhatIsNotARecording) {
  // A header with a data offset of 10 instead of the standard 9 is refused even though a tag
  // follows it.
  FlvBytes().Header(10).Tag(9, 0, {1}).Save(Path("offset10.flv"));
  // Thirteen bytes, as many as a header and its first tag size take, so the refusal is due to the
  // content and not the length.
  FlvBytes().Raw({'n', 'o', 't', ' ', 'f', 'l', 'v', 0, 0, 0, 0, 0, 0}).Save(Path("text.flv"));
  EXPECT_THROW(CFLVFileProcessor(Path("offset10.flv"), 0.1, true, nullptr), RecordingError);
  EXPECT_THROW(CFLVFileProcessor(Path("text.flv"), 0.1, true, nullptr), RecordingError);
  EXPECT_THROW(CFLVFileProcessor(Path("missing.flv"), 0.1, true, nullptr), RecordingError);
}

class RetimeTest : public testing::ScratchTest {};

// RetimeInterval moves the packets between two ticks into the span from `from` to `to`. If the
// gaps fit they are kept and the last packet lands on `to`; if not, the packets are spread by an
// even step. For 1000 to 2200 the gaps add up to 1500, more than the 1200 there is, so four
// packets step by 300.
TEST_F(RetimeTest, SpreadsOrShiftsAnInterval) {
  const struct {
    const char* name;
    std::int32_t from, to;
    // When true, leading packets inside the span stay, and the fit is judged on the rest: 6400,
    // 6500 and 6700 keep their gaps of 100 and 200 and end on 2000.
    bool all_before;
    std::vector<std::int32_t> times;
    std::vector<std::int32_t> expected;
    // The last packet's old time less its new one, or 0 without packets. In the truncated case the
    // step is 1000 / 3 = 333, the last packet lands on 999 and not 1000, and the shift is 3500 -
    // 999 = 2501.
    std::int32_t shift;
  } cases[] = {
      {"gaps that do not fit are laid out evenly",
       1000,
       2200,
       false,
       {1000, 1500, 2000, 2500},
       {1300, 1600, 1900, 2200},
       300},
      {"gaps that fit are kept and end on the tick",
       0,
       1000,
       true,
       {5000, 5100, 5300},
       {700, 800, 1000},
       4300},
      {"an interval inside its span is untouched",
       1000,
       2000,
       true,
       {1000, 1500, 2000},
       {1000, 1500, 2000},
       0},
      {"packets inside are kept, the rest follow the last kept",
       1000,
       2000,
       true,
       {1200, 1500, 6400, 6500, 6700},
       {1200, 1500, 1700, 1800, 2000},
       4700},
      {"each even step is truncated; backward neighbours are no gap",
       0,
       1000,
       false,
       {3000, 2000, 3500},
       {333, 666, 999},
       2501},
      {"a zero span puts everything on the tick",
       1000,
       1000,
       false,
       {4000, 4100},
       {1000, 1000},
       3100},
      {"no packets", 0, 1000, false, {}, {}, 0},
  };
  // A bare header is enough, because the constructor needs a valid file while the packets are
  // handed over directly.
  FlvBytes().Header().Save(Path("in.flv"));
  CFLVFileProcessor processor(Path("in.flv"), 0.1, true, nullptr);
  for (const auto& c : cases) {
    std::vector<CFLVFileProcessor::PacketHandle> packets;
    for (std::int32_t t : c.times) {
      auto p = std::make_shared<CFLVFileProcessor::TFlvPacket>();
      p->SetTime(t);
      p->payload = std::make_shared<CBuffer>();
      packets.push_back(p);
    }
    EXPECT_EQ(processor.RetimeInterval(c.from, c.to, c.all_before, packets), c.shift) << c.name;
    std::vector<std::int32_t> got;
    // The new times are read from the same packets, which RetimeInterval changes in place.
    for (const auto& p : packets) got.push_back(p->Time());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

class RepairTest : public testing::ScratchTest {
 protected:
  // Saves the tags, repairs them into out.flv with zero-sized tags skipped, and returns whether it
  // worked. Output is to be read back only after true.
  bool Repair(const std::vector<T>& tags, std::string* log_text = nullptr) {
    Recording(tags).Save(Path("in.flv"));
    std::ostringstream log;
    CFLVFileProcessor processor(Path("in.flv"), 0.1, true, &log);
    const bool ok = processor.Repair(Path("out.flv"));
    if (log_text) *log_text = log.str();
    return ok;
  }
};

TEST_F(RepairTest, AgreeingClocksChangeNothing) {
  std::string log;
  // The publisher is 7000 ahead at every tick, so all intervals agree and no time may change.
  const std::vector<T> tags = {Video(0),    Tick(0, 7000),    Audio(5),
                               Video(40),   Tick(1000, 8000), T{9, 1000, {}},
                               Video(1040), Tick(2000, 9000), Video(2040)};
  ASSERT_TRUE(Repair(tags, &log));
  // Just the opening line is logged; lines for single tags appear when their times move.
  EXPECT_EQ(log, "Processing " + Path("in.flv") + "\t");
  std::vector<Written> expected;
  for (const T& t : tags) {
    if (!t.payload.empty())
      expected.push_back({t.type, t.time, static_cast<std::uint32_t>(t.payload.size())});
  }
  EXPECT_EQ(ReadBack(Path("out.flv")), expected) << "zero-sized tags dropped, the rest as read";
}

TEST_F(RepairTest, CorrectsAJumpAndMovesTheTail) {
  // The recorder's clock jumps 5000 ms ahead between the ticks at 2000 and
  // 3000; the publisher's does not.
  std::string log;
  // The tick at 8000 is 1000 after the last by the publisher's clock, so it goes to 2000 + 1000 =
  // 3000, and the video tag 500 before it to 2500. Everything later, including the two tags after
  // the last tick, moves back by the same 5000.
  ASSERT_TRUE(
      Repair({Tick(0, 0), Video(500), Tick(1000, 1000), Video(1500), Tick(2000, 2000), Video(7500),
              Tick(8000, 3000), Video(8500), Tick(9000, 4000), Video(9500), Audio(9600)},
             &log));
  EXPECT_EQ(
      Times(ReadBack(Path("out.flv"))),
      (std::vector<std::int32_t>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 4600}));
  // A line holds the old and new time in milliseconds, then both again as clock times.
  EXPECT_NE(log.find("7500,2500,000:00:07.500,000:00:02.500\n"), std::string::npos) << log;
  EXPECT_NE(log.find("9600,4600,"), std::string::npos) << log;
}

TEST_F(RepairTest, ACorrectionCloseToTheRawIntervalKeepsIt) {
  // K = 0.075 but J = 1500: the estimate is 20000, and the raw interval of
  // 11500 is within twice the threshold of it, so the tick stays at 21500.
  ASSERT_TRUE(Repair({Tick(0, 0), Tick(10000, 10000), Video(15000), Tick(21500, 20000)}));
  EXPECT_EQ(Times(ReadBack(Path("out.flv"))), (std::vector<std::int32_t>{0, 10000, 15000, 21500}));
}

TEST_F(RepairTest, AStoppedPublisherClockKeepsTheRawTimes) {
  // All three ticks carry 100, so the publisher's intervals are zero and give nothing to correct
  // by. Even the 8000 between the last two ticks is left alone.
  ASSERT_TRUE(Repair(
      {Tick(0, 100), Video(10), Tick(1000, 100), Video(1010), Tick(9000, 100), Video(9010)}));
  EXPECT_EQ(Times(ReadBack(Path("out.flv"))),
            (std::vector<std::int32_t>{0, 10, 1000, 1010, 9000, 9010}));
}

TEST_F(RepairTest, GivesUpOnNegativeTimesAndLeavesNoOutput) {
  EXPECT_FALSE(Repair({Tick(0, 0), Video(500), Video(-20), Video(1500), Tick(1000, 1000)}));
  EXPECT_FALSE(std::filesystem::exists(Path("out.flv")));
  // Walks the whole directory, since a temporary file could have any name.
  for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
    EXPECT_EQ(entry.path().filename(), "in.flv") << "no temporary file left";
  }
}

// Reads the 9-byte header and the 4-byte PreviousTagSize0 after it.
std::vector<std::uint8_t> FileStart(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(13);
  in.read(reinterpret_cast<char*>(bytes.data()), 13);
  return bytes;
}

TEST_F(RepairTest, CopiesTagSizesAsReadAndDropsACutLastTag) {
  // PreviousTagSize0 and the tags' trailers are copied, wrong ones too; a
  // tag whose trailer the file ends inside gets its true size.
  const struct {
    const char* name;
    // Bytes removed from the end. The last tag ends in 6 payload and 4 trailer bytes: removing 8
    // cuts into the payload, removing 2 leaves the payload whole and the trailer is rewritten as
    // 11 + 6 = 17.
    std::size_t cut;
    std::vector<std::int32_t> times;
    std::vector<std::uint32_t> trailers;
  } cases[] = {
      {"payload cut: the tag is dropped", 8, {0, 10, 20}, {999, 0, 7}},
      {"trailer cut: the tag is kept", 2, {0, 10, 20, 30}, {999, 0, 7, 17}},
  };
  for (const auto& c : cases) {
    FlvBytes()
        .Header()
        .Cut(4)
        .U32(42)
        .Tag(18, 0, amf::Tick(0), 999)
        .Tag(9, 10, {0x22, 1, 2, 3}, 0)
        .Tag(8, 20, {0x62, 1}, 7)
        .Tag(9, 30, {0x22, 1, 2, 3, 4, 5}, 1234)
        .Cut(c.cut)
        .Save(Path("in.flv"));
    CFLVFileProcessor processor(Path("in.flv"), 0.1, true, nullptr);
    ASSERT_TRUE(processor.Repair(Path("out.flv"))) << c.name;
    // Passing this makes ReadBack hand out the sizes instead of checking them, as several are
    // wrong on purpose.
    std::vector<std::uint32_t> trailers;
    EXPECT_EQ(Times(ReadBack(Path("out.flv"), &trailers)), c.times) << c.name;
    EXPECT_EQ(trailers, c.trailers) << c.name;
    // Covers the 42 that replaced the usual zero in PreviousTagSize0.
    EXPECT_EQ(FileStart(Path("out.flv")), FileStart(Path("in.flv"))) << c.name;
  }
}

class ForceRepairTest : public testing::ScratchTest {
 protected:
  std::vector<Written> Force(const std::vector<T>& tags, const RecordingStreamInfo& info,
                             bool* ok = nullptr) {
    Recording(tags).Save(Path("in.flv"));
    CFLVFileProcessor processor(Path("in.flv"), 0.1, true, nullptr);
    const bool done = processor.ForceRepair(Path("out.flv"), info);
    if (ok) *ok = done;
    // Without output there is nothing to read back; an empty list stands for failure, and `ok`
    // lets a test tell it from an empty result.
    if (!done) return {};
    return ReadBack(Path("out.flv"));
  }
};

TEST_F(ForceRepairTest, LaysVideoOutEvenlyOverTheStreamsLife) {
  std::vector<T> tags;
  // The tags' own times, 0 to 99, play no part in the result.
  for (int i = 0; i < 100; ++i) tags.push_back(Video(i));
  RecordingStreamInfo info;
  info.start = 1000;
  info.end = 61000;
  info.video_start_offset = 500;
  auto times = Times(Force(tags, info));
  ASSERT_EQ(times.size(), 100u);
  EXPECT_EQ(times[0], 500);
  EXPECT_EQ(times[1], 1095);
  // The stream lasts 60000 and video starts at 500, which leaves 59500 for 100 tags, a step of
  // 595.
  EXPECT_EQ(times[2], 1690);
  EXPECT_EQ(times[99], 500 + 99 * 595);

  info.video_pauses = {RecordingStreamInfo::Pause(10000, 5000)};
  // The end moves by the length of the pause, so the time left for video and the step of 595 stay
  // the same.
  info.end += 5000;
  times = Times(Force(tags, info));
  // The first tag whose clock reaches 10000 moves the clock past the pause.
  std::size_t gap = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] - times[i - 1] > 595) gap = i;
  }
  // Guards the indexing with gap - 1 below. Here the clock is at 9425 for tag 15 and would reach
  // 10020 for tag 16, which therefore lands on 15020.
  ASSERT_GT(gap, 0u);
  EXPECT_EQ(times[gap] - times[gap - 1], 595 + 5000);
  EXPECT_LT(times[gap - 1], 10000);
  EXPECT_GE(times[gap - 1] + 595, 10000);
}

// Ticks are placed by the publisher's clock relative to the first one, 2000, and never below 0.
// The start event goes to 0 and the stop event to the stream's length, 60000. The output is
// ordered by the new times, so the kept metadata at 5 comes after the audio tag that followed it
// in the input.
TEST_F(ForceRepairTest, PlacesTicksAndPlayEventsAndDropsMetadataAndType15) {
  RecordingStreamInfo info;
  info.start = 0;
  info.end = 60000;
  const std::vector<T> tags = {
      Video(3, 1),                           // before the first script tag: skipped by the step
      Script(5, "onMetaData", amf::Num(1)),  // not the last metadata: written as it was
      Script(100, "playEvent", amf::Str("__start__")),
      Tick(200, 2000),  // first tick: 0
      Video(7, 2),
      T{15, 40, {1}},    // never written
      Tick(300, 1500),   // P below P0: 0
      Tick(400, 62000),  // 62000 - 2000
      Script(500, "playEvent", amf::Str("__stop__")),
      Script(9, "onMetaData", amf::Num(2)),  // the last metadata is not written
      Audio(11),
  };
  std::vector<std::pair<std::uint8_t, std::int32_t>> seen;
  for (const Written& w : Force(tags, info)) seen.push_back({w.type, w.time});
  // Equal times keep their file order.
  const std::vector<std::pair<std::uint8_t, std::int32_t>> expected = {
      {9, 0}, {18, 0}, {18, 0}, {9, 0}, {18, 0}, {8, 0}, {18, 5}, {18, 60000}, {18, 60000}};
  EXPECT_EQ(seen, expected);
}

TEST_F(ForceRepairTest, EqualTimesKeepFileOrder) {
  // A sequence header and the frames it configures all land on 0.
  const std::vector<T> tags = {Video(50, 0), Audio(51), Video(52, 1), Video(53, 2),
                               Script(60, "onCuePoint")};
  RecordingStreamInfo info;
  info.end = 1000;
  const std::vector<Written> got = Force(tags, info);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].type, 9);
  EXPECT_EQ(got[1].type, 8);
  EXPECT_EQ(got[2].type, 9);
  EXPECT_EQ(got[3].type, 9);
}

TEST_F(ForceRepairTest, CopiesTagSizesAsRead) {
  // Forced repair follows the same rule as Repair: 999 and 0 are copied although 13 would be the
  // true size of both tags.
  FlvBytes()
      .Header()
      .Cut(4)
      .U32(42)
      .Tag(9, 0, {0x22, 1}, 999)
      .Tag(8, 5, {0x62, 1}, 0)
      .Tag(9, 9, {0x22, 1, 2}, 77)
      .Cut(3)
      .Save(Path("in.flv"));
  RecordingStreamInfo info;
  info.end = 1000;
  CFLVFileProcessor processor(Path("in.flv"), 0.1, true, nullptr);
  ASSERT_TRUE(processor.ForceRepair(Path("out.flv"), info));
  std::vector<std::uint32_t> trailers;
  EXPECT_EQ(ReadBack(Path("out.flv"), &trailers).size(), 3u);
  // The last trailer is cut: its tag is kept with its true size.
  EXPECT_EQ(trailers, (std::vector<std::uint32_t>{999, 0, 14}));
  EXPECT_EQ(FileStart(Path("out.flv")), FileStart(Path("in.flv")));
}

TEST_F(ForceRepairTest, AnEndBeforeTheStartFails) {
  RecordingStreamInfo info;
  info.start = 5000;
  info.end = 1000;
  // Starts as true so that the false checked below has to come from the call.
  bool ok = true;
  Force({Video(0), Video(40)}, info, &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(std::filesystem::exists(Path("out.flv")));
}

class FlvFileReaderTest : public testing::ScratchTest {};

// The scan stops at type 12, so the valid tag behind it is not listed and the time 7 does not
// count towards the maximum. The first tag's 0x48 has 8 in its low five bits and is taken as
// audio.
TEST_F(FlvFileReaderTest, ScansUntilAnUnknownTypeOrACut) {
  FlvBytes()
      .Header()
      .Tag(0x48, 5, {0xAF, 1})
      .Tag(9, -1, {0x17, 1})
      .Tag(12, 7, {1})
      .Tag(9, 9, {0x17})
      .Save(Path("a.flv"));
  CFlvFileReader reader(Path("a.flv"));
  reader.ReadAll();
  ASSERT_EQ(reader.GetSamples().size(), 2u);
  EXPECT_EQ(reader.GetSample(0)->GetTagType(), 8) << "upper type bits play no part";
  EXPECT_EQ(reader.GetSample(0)->GetSoundFormat(), 10);
  EXPECT_EQ(reader.GetSample(0)->GetSoundRate(), 3);
  EXPECT_EQ(reader.GetSample(1)->GetFrameType(), 1);
  EXPECT_EQ(reader.GetSample(1)->GetCodecId(), 7);
  EXPECT_EQ(reader.GetMinTimestamp(), -1);
  EXPECT_EQ(reader.GetMaxTimestamp(), 5);
  // The second argument asks for the trailer as well: two payload bytes, then 11 + 2 = 13 in four
  // bytes.
  auto data = reader.ReadSampleData(reader.GetSample(1), true);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->Bytes(), (Bytes{0x17, 1, 0, 0, 0, 13}));
  EXPECT_EQ(reader.GetHeader()->Length(), 13u);

  // Setting a negative time stores 0, whereas a negative time read from the file is kept, like the
  // -1 above.
  reader.GetSample(1)->SetTimestamp(-5);
  EXPECT_EQ(reader.GetSample(1)->GetTimestamp(), 0);
  EXPECT_TRUE(reader.GetSample(1)->Modified());

  // Cutting 6 removes the second trailer and half of its payload, so that tag is not listed. The
  // minimum stays 0 although the remaining tag is at 1.
  FlvBytes().Header().Tag(9, 1, {1}).Tag(9, 2, {1, 2, 3, 4}).Cut(6).Save(Path("cut.flv"));
  CFlvFileReader cut(Path("cut.flv"));
  cut.ReadAll();
  EXPECT_EQ(cut.GetSamples().size(), 1u);
  EXPECT_EQ(cut.GetMinTimestamp(), 0) << "never above 0";
}

TEST_F(FlvFileReaderTest, MissingFilesAreEmptyAndBadHeadersRaise) {
  // Unlike the processor, the reader takes a missing file or a directory as having no samples. A
  // file that opens but has a bad header still raises in the constructor.
  CFlvFileReader missing(Path("none.flv"));
  missing.ReadAll();
  EXPECT_TRUE(missing.GetSamples().empty());
  EXPECT_EQ(missing.GetFileName(), "");
  CFlvFileReader directory(m_dir.string());
  directory.ReadAll();
  EXPECT_TRUE(directory.GetSamples().empty());
  FlvBytes().Header(10).Save(Path("ten.flv"));
  EXPECT_THROW(CFlvFileReader(Path("ten.flv")), RecordingError);
}

}  // namespace
}  // namespace meetrix::recording
