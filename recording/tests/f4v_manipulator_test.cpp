// The MP4 side of the analyser on recordings written here through the
// class-based F4V library: a data track of ticks (and, where it matters,
// a video track), so each case states its own times.
#include "meetrix/recording/f4v_manipulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "meetrix/recording/error.h"
#include "meetrix/recording/f4v_adapters.h"
#include "test_support.h"

namespace meetrix::recording {
namespace {

namespace f4v = orvx::f4v;
namespace fs = std::filesystem;

// Packs a four-character code with its first character in the highest byte, so "data" becomes
// 0x64617461. The array reference of length 5 accepts four characters plus the terminator, so a
// literal of another length does not compile.
constexpr std::uint32_t Code(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// An AMF0 "pacingTick" message with its publisher clock.
std::vector<std::uint8_t> TickMessage(double pacing) {
  // 0x02 marks an AMF0 string and the next two bytes are its big-endian length; the 10 must match
  // the length of "pacingTick".
  std::vector<std::uint8_t> m = {0x02, 0, 10};
  for (char c : std::string("pacingTick")) m.push_back(static_cast<std::uint8_t>(c));
  m.push_back(0x00);
  std::uint64_t bits;
  std::memcpy(&bits, &pacing, 8);
  // 0x00 above marks an AMF0 number, whose eight bytes go out from the highest down. Shifting the
  // copied bits gives that order on any host.
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return m;
}

// One tick with both clocks: `time` is where the recorder put it, `pacing` is the publisher's
// clock carried inside the message. Detection compares the intervals of the two.
struct TickAt {
  std::uint64_t time;  // ms
  double pacing;
};

// A recording holding only a data track of ticks, timescale `timescale`.
void WriteTicks(const std::string& path, const std::vector<TickAt>& ticks,
                std::uint32_t timescale = 1000) {
  CF4VFileStream out(path, 0);
  {
    // The document's scale is 1000 whatever the track's is. Sample times are passed in
    // milliseconds even for the 90 kHz track in ARepairKeepsTheTrackTimescale.
    OrvxF4VDocInfo doc{};
    doc.size = 48;
    doc.timescale = 1000;
    f4v::Writer writer(out, doc, nullptr);
    OrvxF4VTrackInfo info{};
    info.size = 72;
    info.handlerType = Code("data");
    info.timescale = timescale;
    f4v::Track* track =
        writer.AddTrack(info, {16, 1, 1, 0}, static_cast<std::uint32_t>(ticks.size()), nullptr);
    const OrvxF4VSampleDescInfo desc{16, 0, Code("amf0"), Code("data")};
    writer.AddSampleDescriptor(track, &desc, {});
    for (const TickAt& t : ticks) {
      const std::vector<std::uint8_t> bytes = TickMessage(t.pacing);
      // The block only points at `bytes`, which ends with this iteration, so the message has to
      // outlive the AddSample call and must not be a temporary inside it.
      OrvxF4VDataBuffer block{};
      block.data = bytes.data();
      writer.AddSample(
          track, block,
          {32, static_cast<std::uint32_t>(bytes.size()), t.time, 1000, 0, Code("data"), 1});
    }
    writer.Close();
  }
  // Comes after the writer is closed and gone, because nothing exists at the path until Commit.
  out.Commit();
}

class F4VManipulatorTest : public testing::ScratchTest {
 protected:
  // Runs one whole detection and returns its code: 2 for nothing to repair, 4 for a skew, 5 for
  // bunched ticks. The threshold and the output stream are set through free functions, so each run
  // sets them anew instead of relying on what an earlier test left.
  int Verdict(const std::vector<TickAt>& ticks, double threshold = 0.1) {
    WriteTicks(Path("rec.mp4"), ticks);
    SetF4VDriftThreshold(threshold);
    std::ostringstream out;
    InitOutputStream(out);
    CF4VManipulator manipulator(out);
    CF4VManipulator::TickCounts counts;
    bool backward = false;
    // Detect hands back three findings, the skew as its result and the other two through its
    // arguments; F4VDetectionVerdict then ranks them.
    const bool skew = manipulator.Detect(Path("rec.mp4"), counts, backward, false);
    return F4VDetectionVerdict(skew, backward, counts, false, out);
  }
};

// J is the recorder's interval less the publisher's: 4000 - 2000 against 3000 - 2000 gives 1000,
// which already counts here, while the FLV analyser needs 1001. The first case has clocks 10000
// apart throughout and still agrees, since a constant offset is no drift.
TEST_F(F4VManipulatorTest, DetectionWeighsTheRatioAndTheJump) {
  const struct {
    const char* what;
    std::vector<TickAt> ticks;
    int verdict;
  } cases[] = {
      {"ticks agree", {{10000, 0}, {20000, 10000}}, 2},
      // |K| = 0.05 is within the threshold even though J = 5000.
      {"small ratio, big jump", {{0, 0}, {100000, 100000}, {205000, 200000}}, 2},
      // J exactly 1000 with |K| 0.5 is a skew candidate, and a real one here.
      {"jump of 1000", {{0, 0}, {2000, 2000}, {4000, 3000}}, 4},
      {"jump of 999", {{0, 0}, {2000, 2000}, {3999, 3000}}, 2},
      {"six ticks at one time", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 5},
  };
  for (const auto& c : cases) {
    // A library error becomes a failure that names its case, and the remaining cases still run.
    try {
      EXPECT_EQ(Verdict(c.ticks), c.verdict) << c.what;
    } catch (const f4v::Exception& e) {
      ADD_FAILURE() << c.what << ": f4v error " << e.code();
    }
  }
}

TEST_F(F4VManipulatorTest, VerdictLinesAppearOnlyWithLogging) {
  // Maps a tick time to the number of ticks found there. Six and seven are bunches and get a line
  // each; the single tick at 8000 does not.
  CF4VManipulator::TickCounts counts{{5000, 6}, {7000, 7}, {8000, 1}};
  std::ostringstream logged, quiet;
  EXPECT_EQ(F4VDetectionVerdict(true, true, counts, true, logged), 5);
  EXPECT_EQ(logged.str(),
            "Found bunched up packets at 000:00:05.000, Not processing any further\n"
            "Found bunched up packets at 000:00:07.000, Not processing any further\n");
  // Logging changes the text alone; the verdict stays 5.
  EXPECT_EQ(F4VDetectionVerdict(true, true, counts, false, quiet), 5);
  EXPECT_EQ(quiet.str(), "");
  // Backward times come before a skew.
  counts = {{5000, 1}};
  std::ostringstream backward;
  EXPECT_EQ(F4VDetectionVerdict(true, true, counts, true, backward), 6);
  EXPECT_EQ(backward.str(), "Have backward timestamp in the file, Not processing any further\n");
  EXPECT_EQ(F4VDetectionVerdict(true, false, counts, true, backward), 4);
  EXPECT_EQ(F4VDetectionVerdict(false, false, counts, true, backward), 2);
}

// With the flag true, leading samples inside the interval keep their times; with it false they may
// move too, as 0 and 600 do below. When gaps are tested for fit, the one between the last kept
// sample and the first moved one is left out: for 100, 2000, 2100 just the gap of 100 counts,
// giving 400 and 500.
TEST(F4VComputeTimings, SpreadsAnIntervalUpToTheTicksNewTime) {
  using Timed = CF4VManipulator::Timed;
  auto times = [](std::vector<double> in, double from, double to, bool all_inside) {
    std::vector<Timed> interval, out;
    for (double t : in) interval.push_back({f4v::Sample(), t});
    CF4VManipulator::ComputeTimings(from, to, all_inside, interval, out);
    std::vector<double> result;
    for (const Timed& t : out) result.push_back(t.time);
    return result;
  };
  // Inside [from, to]: kept as they are.
  EXPECT_EQ(times({100, 200}, 0, 1000, true), (std::vector<double>{100, 200}));
  // The gaps fit: the samples keep them and the last lands on the tick.
  EXPECT_EQ(times({5000, 5100, 5300}, 0, 1000, false), (std::vector<double>{700, 800, 1000}));
  // They do not: evenly spread in whole milliseconds.
  EXPECT_EQ(times({0, 600, 1300}, 0, 900, false), (std::vector<double>{300, 600, 900}));
  // The leading samples inside stay; the rest continue from the last of them.
  EXPECT_EQ(times({100, 2000, 2100}, 0, 500, true), (std::vector<double>{100, 400, 500}));
  EXPECT_TRUE(times({}, 0, 500, true).empty());
}

TEST_F(F4VManipulatorTest, ARepairKeepsTheTrackTimescale) {
  // Ticks at 90 kHz; the recorder's clock jumps 5 s ahead at 8 s.
  std::vector<TickAt> ticks;
  // Before the jump the publisher's clock is 5000 ahead, from 8 s on the two are equal. The tick
  // after 7000 is thus recorded at 13000, an interval of 6000 against the publisher's 1000.
  for (std::uint64_t t = 0; t <= 16000; t += 1000) {
    ticks.push_back({t < 8000 ? t : t + 5000, static_cast<double>(t + 5000)});
  }
  WriteTicks(Path("rec.mp4"), ticks, 90000);
  std::ostringstream out;
  InitOutputStream(out);
  SetF4VDriftThreshold(0.1);
  CF4VManipulator manipulator(out);
  EXPECT_EQ(manipulator.HandleSampleTimings(Path("rec.mp4"), Path("out.mp4"), false), 0);
  // Reads the result with ffprobe, which must be on the path, so the check does not depend on the
  // library that wrote the file.
  const auto probe = [&](const std::string& entries) {
    return testing::RunShell("ffprobe -v error -show_entries " + entries + " -of csv=p=0 " +
                             testing::Quote(Path("out.mp4")))
        .out;
  };
  EXPECT_EQ(probe("stream=time_base"), "1/90000\n");
  std::istringstream lines(probe("packet=dts_time"));
  std::string line;
  std::vector<double> repaired;
  while (std::getline(lines, line)) repaired.push_back(std::stod(line));
  ASSERT_EQ(repaired.size(), ticks.size());
  for (std::size_t i = 0; i < repaired.size(); ++i) {
    // Tick i belongs at i seconds: the repair starts from the first recorded time, 0, and not from
    // the publisher's 5000.
    EXPECT_NEAR(repaired[i], static_cast<double>(i), 0.001) << i;
  }
}

TEST_F(F4VManipulatorTest, FileStreamEdges) {
  // Mode 2 on a missing file fails in Open, not in the constructor. Until then Tell gives -1, and
  // Seek and Read are harmless.
  CF4VFileStream closed(Path("none.mp4"), 2);
  EXPECT_EQ(closed.Tell(), -1);
  closed.Seek(10, 3);
  EXPECT_EQ(closed.Read(nullptr, 0), 0u);
  EXPECT_THROW(closed.Open(), RecordingError);

  CF4VFileStream out(Path("out.bin"), 0);
  out.Open();
  const std::vector<std::uint8_t> bytes(150, 0xAB);
  EXPECT_EQ(out.Write(bytes.data(), bytes.size()), 150u);
  out.Seek(20, 0);
  // An origin of 3 is ignored, so the position stays at 20.
  out.Seek(7, 3);
  EXPECT_EQ(out.Tell(), 20);
  // The position survives a Truncate, and the committed file is still 150 bytes long, with zeros
  // from 100 on.
  out.Truncate(100);
  EXPECT_EQ(out.Tell(), 20);
  EXPECT_FALSE(fs::exists(Path("out.bin"))) << "nothing at the path before Commit";
  out.Close();
  out.Commit();
  const std::string text = testing::ReadText(Path("out.bin"));
  ASSERT_EQ(text.size(), 150u);
  EXPECT_EQ(text.substr(0, 100), std::string(100, '\xAB'));
  EXPECT_EQ(text.substr(100), std::string(50, '\0'));

  // Never committed: nothing is left, not even the temporary file.
  {
    CF4VFileStream dropped(Path("dropped.bin"), 0);
    dropped.Open();
    dropped.Write(bytes.data(), bytes.size());
  }
  // Counting directory entries finds a leftover temporary file whatever its name; the one entry is
  // out.bin.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST(F4VAllocator, ReportsWhatWasNotGivenBack) {
  std::ostringstream out;
  InitOutputStream(out);
  {
    // The allocator reports when it is destroyed, hence the inner block. Freeing null does not
    // upset the count.
    CF4VAllocator allocator;
    void* a = allocator.Allocate(8);
    void* b = allocator.Allocate(8);
    allocator.Free(nullptr);
    allocator.Free(a);
    allocator.Free(b);
  }
  EXPECT_EQ(out.str(), "");
  // Declared outside the block so that the two blocks can be released after the report; the
  // allocator counts leaks but does not free them.
  void* kept[2];
  {
    CF4VAllocator allocator;
    kept[0] = allocator.Allocate(8);
    kept[1] = allocator.Allocate(8);
    allocator.Free(allocator.Allocate(8));
  }
  EXPECT_EQ(out.str(), "There were 2 leaks.\n");
  ::operator delete[](kept[0]);
  ::operator delete[](kept[1]);
}

}  // namespace
}  // namespace meetrix::recording
