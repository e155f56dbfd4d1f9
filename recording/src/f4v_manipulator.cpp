/*
 * Compares the sample times of an MP4/F4V recording with the publisher's clock carried in its
 * "pacingTick" data samples, and writes a retimed copy when they drift apart. Detect makes one
 * pass and reports skew, ticks per time and backward times. HandleSampleTimings runs Detect first
 * and, for plain skew alone, makes a second pass that moves the samples between ticks. ForceRepair
 * ignores the recorded times and spreads each track over the span given by the index. All three
 * work through a Session, whose output must be opened before samples are copied and finished to be
 * kept.
 */
#include "meetrix/recording/f4v_manipulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "meetrix/recording/amf.h"
#include "meetrix/recording/error.h"
#include "meetrix/recording/f4v_adapters.h"
#include "meetrix/recording/numeric.h"

namespace meetrix::recording {

namespace f4v = orvx::f4v;

namespace {

// The drift tolerated as a fraction of elapsed time: 0.1 allows 10 percent. It is shared by the
// whole process and read when Detect and HandleSampleTimings begin; ForceRepair does not use it.
double g_threshold = 0.1;

// Packs four characters with the first in the highest byte, so "vide" gives 0x76696465. The array
// size of 5 makes a literal of any other length fail to compile.
constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

constexpr std::uint32_t kVide = FourCC("vide");
constexpr std::uint32_t kSoun = FourCC("soun");

bool IsDataHandler(std::uint32_t handler) {
  return handler == FourCC("data") || handler == FourCC("hint") || handler == FourCC("meta");
}

double Milliseconds(const OrvxF4VSampleInfo& info) {
  // A track without a timescale reads as time 0 instead of dividing by zero. Otherwise 180000
  // ticks at 90000 per second give 2000 ms.
  if (info.timescale == 0) return 0;
  return static_cast<double>(info.decodingTime) / info.timescale * 1000.0;
}

struct Tick {
  bool is_tick = false;
  double pacing = 0;  // the publisher's clock, ms
};

// Reads a data sample's message; only a "pacingTick" matters here.
Tick DecodeTick(const std::vector<std::uint8_t>& bytes) {
  CBuffer payload(bytes);
  std::vector<AmfHandle> values;
  const AmfHandle name = ParseAmfMessage(payload, values);
  Tick tick;
  // A payload whose name could not be read gives a null handle, which AmfText turns into an empty
  // text, so it is no tick.
  if (AmfText(name) != "pacingTick") return tick;
  tick.is_tick = true;
  const AmfHandle first = values.empty() ? nullptr : values[0];
  if (IsAmfType(first, CAmfObject::kNumber)) {
    // Keeps the low 32 bits: 4294967301 becomes 5. A tick whose first value is absent or not a
    // number still counts as a tick, with pacing 0.
    tick.pacing = static_cast<std::uint32_t>(ToInt64(AmfNumber(first)));
  }
  return tick;
}

std::int64_t Whole(double value) {
  return ToInt64(value);
}

// Milliseconds to the track's own ticks, never below 0.
std::uint64_t ToTrackTime(double ms, std::uint32_t timescale) {
  // Rounds to the nearest tick: 33.3667 ms at 90000 per second is 3003.003 and becomes 3003.
  const double ticks = std::round(ms * timescale / 1000.0);
  return ticks <= 0 ? 0 : SaturatingTrunc<std::uint64_t>(ticks);
}

}  // namespace

void SetF4VDriftThreshold(double threshold) {
  g_threshold = threshold;
}

// When several findings apply, bunched ticks (5) win over backward times (6), and those over skew
// (4); 2 means none was found. More than five ticks at the same time count as bunched, and the
// loop goes on after the first so that each such time is logged.
int F4VDetectionVerdict(bool skew, bool backward, const CF4VManipulator::TickCounts& counts,
                        bool logging, std::ostream& out) {
  bool bunched = false;
  for (const auto& [time, count] : counts) {
    if (count <= 5) continue;
    bunched = true;
    if (logging) {
      out << "Found bunched up packets at " << TimeParts(Whole(time))
          << ", Not processing any further" << '\n';
    }
  }
  if (bunched) return 5;
  if (backward) {
    if (logging) out << "Have backward timestamp in the file, Not processing any further" << '\n';
    return 6;
  }
  return skew ? 4 : 2;
}

// What the session remembers for one input track while it writes the matching output track.
struct CF4VManipulator::TrackEntry {
  f4v::Track* output = nullptr;
  std::uint32_t timescale = 1000;
  std::vector<std::uint8_t> last_header;
  std::uint32_t descriptions = 0;
  // Every description written, by codec header: one that comes back is
  // selected again instead of being written twice.
  std::vector<std::pair<std::vector<std::uint8_t>, f4v::SampleDescriptor>> written_descriptions;
  const void* last_source = nullptr;  // the input description last handled
  // Tells a track with no sample yet from one whose last sample was at time 0.
  bool written = false;
  std::uint64_t last_time = 0;  // output track's ticks
};

// One run over the input: the reader, and for the repairs the output file,
// the writer and one output track per input track.
class CF4VManipulator::Session {
 public:
  // Opens the input for reading and checks the tracks. There is no output until OpenOutput, which
  // is how Detect uses it.
  explicit Session(const std::string& input)
      : m_input(input, 2),
        m_reader(m_input, &m_warnings, &m_allocator),
        m_input_size(GetFileSizeOf(input)) {
    // A sample takes at least a byte: a track that declares more samples
    // than the file has bytes would only make work and memory grow.
    f4v::TrackIterator tracks = m_reader.GetTracks();
    while (f4v::Track* track = tracks.GetNextEntry()) {
      if (f4v::GetTrackSampleCount(track) > m_input_size) {
        throw RecordingError(input + ": a track declares more samples than the file can hold");
      }
    }
  }

  // Reads a sample's bytes; one that cannot lie inside the file is refused
  // before anything is allocated for it.
  const std::vector<std::uint8_t>& Bytes(const f4v::Sample& sample, const OrvxF4VSampleInfo& info) {
    if (info.sampleSize > m_input_size) throw f4v::Exception(kOrvxF4VErrShortSample);
    // Grown, never shrunk: samples of every size pass through it.
    if (m_bytes.size() < info.sampleSize) m_bytes.resize(info.sampleSize);
    // The buffer is shared between calls: the next sample overwrites it, so its bytes must be used
    // before another is read.
    sample.CopyData(m_bytes.data());
    return m_bytes;
  }

  // Adds one output track per input track, before any sample is copied. CopySample passes over
  // samples whose track was not registered here.
  void OpenOutput(const std::string& path) {
    m_output = std::make_unique<CF4VFileStream>(path, 0);
    m_writer = std::make_unique<f4v::Writer>(*m_output, m_reader.GetDocInfo(), &m_allocator);
    f4v::TrackIterator tracks = m_reader.GetTracks();
    while (f4v::Track* track = tracks.GetNextEntry()) {
      const OrvxF4VTrackInfo info = f4v::GetTrackInfo(track);
      OrvxF4VTrackEntriesInfo entries = f4v::GetTrackEntriesInfo(track);
      // A retimed track may begin later than 0, which takes an empty edit.
      entries.emptyEditCount = std::max<std::uint32_t>(entries.emptyEditCount, 1);
      TrackEntry& entry = m_tracks[track];
      entry.timescale = info.timescale;
      entry.output = m_writer->AddTrack(info, entries, f4v::GetTrackSampleCount(track),
                                        f4v::GetTrackHandlerName(track));
      // The map is sorted by pointer, so the order of the tracks in the file is kept separately.
      m_order.push_back(track);
    }
  }

  // Writes the sample at `ms` (or at its own time when `own_time`).
  void CopySample(const f4v::Sample& sample, double ms, bool own_time) {
    OrvxF4VSampleInfo info = sample.GetInfo();
    auto found = m_tracks.find(sample.GetTrack());
    if (found == m_tracks.end()) return;
    TrackEntry& entry = found->second;
    const bool data = IsDataHandler(info.handlerType);
    // Samples other than audio, video and data are left out of the output.
    if (!data && info.handlerType != kVide && info.handlerType != kSoun) return;
    // An empty sample carries nothing and the writer would refuse it.
    if (info.sampleSize == 0) return;

    f4v::SampleDescriptor descriptor = sample.GetSampleDescriptor();
    // The description of the last sample again: nothing to compare.
    if (descriptor.Get() != nullptr && descriptor.Get() == entry.last_source) {
      WriteSample(sample, ms, own_time, entry, info);
      return;
    }
    const OrvxF4VSampleDescInfo* description = descriptor.GetInfo();
    if (description == nullptr) throw f4v::Exception(kOrvxF4VErrNullArgument);
    std::vector<std::uint8_t> header(description->codecHeaderLength);
    descriptor.CopyCodecHeaderData(header.data());
    // A data track keeps its first description; audio and video get a new
    // one whenever the codec header changes.
    const bool describe = entry.descriptions == 0 || (!data && header != entry.last_header);
    if (describe) {
      // Compares with all headers written for this track. A track that switches from A to B and
      // back to A ends with two descriptions, not three.
      auto same = std::find_if(entry.written_descriptions.begin(), entry.written_descriptions.end(),
                               [&](const auto& written) { return written.first == header; });
      if (same != entry.written_descriptions.end()) {
        m_writer->SetSampleDescriptor(entry.output, same->second);
      } else {
        OrvxF4VDataBuffer block{};
        block.data = header.data();
        f4v::SampleDescriptor added =
            m_writer->AddSampleDescriptor(entry.output, description, block);
        if (added.Get() == nullptr) throw f4v::Exception(kOrvxF4VErrNullArgument);
        m_writer->SetSampleDescriptor(entry.output, added);
        entry.written_descriptions.emplace_back(header, added);
      }
      // Moved only now: the writer and the list of written descriptions have both used the header
      // by this point.
      entry.last_header = std::move(header);
      ++entry.descriptions;
    }
    // Set also when no description was written, so later samples with this source take the short
    // path above.
    entry.last_source = descriptor.Get();
    WriteSample(sample, ms, own_time, entry, info);
  }

  // Writes the sample's bytes at its new time, in the track's timescale.
  void WriteSample(const f4v::Sample& sample, double ms, bool own_time, TrackEntry& entry,
                   OrvxF4VSampleInfo info) {
    std::uint64_t time = own_time ? ToTrackTime(Milliseconds(info), entry.timescale)
                                  : ToTrackTime(ms, entry.timescale);
    // The writer refuses a time before the track's last one.
    if (entry.written && time < entry.last_time) time = entry.last_time;
    info.decodingTime = time;
    // The time was converted with the track's timescale, so the sample has to carry the same one.
    info.timescale = entry.timescale;
    OrvxF4VDataBuffer block{};
    block.data = Bytes(sample, info).data();
    m_writer->AddSample(entry.output, block, info);
    entry.written = true;
    entry.last_time = time;
  }

  // Completes the output and puts it in place.
  void Finish() {
    // The order matters: the writer must have put out all it holds before Commit renames the file.
    // A session destroyed without this call leaves nothing at the output path.
    m_writer->Flush();
    m_writer->Close();
    m_output->Commit();
  }

  f4v::SampleIterator Samples() const { return m_reader.GetSamples({0, 1}, f4v::kEndOfFile); }
  const std::vector<f4v::Track*>& TrackOrder() const { return m_order; }

 private:
  // Declared first: everything made over them goes before them.
  CF4VAllocator m_allocator;
  CF4VWarningHandler m_warnings;
  CF4VFileStream m_input;
  f4v::Reader m_reader;
  std::uint64_t m_input_size;
  std::unique_ptr<CF4VFileStream> m_output;
  std::unique_ptr<f4v::Writer> m_writer;
  std::map<f4v::Track*, TrackEntry> m_tracks;
  std::vector<f4v::Track*> m_order;
  std::vector<std::uint8_t> m_bytes;
};

CF4VManipulator::CF4VManipulator(std::ostream& out) : m_out(out) {}
CF4VManipulator::~CF4VManipulator() = default;

// Ticks are judged by how far file time has moved compared with the publisher's clock, both
// counted from the first tick. Before that tick there is nothing to compare, so sample times are
// just collected. The mean drift of earlier ticks predicts where a later one belongs. This method
// sets backward but never clears it, so the caller passes false.
bool CF4VManipulator::Detect(const std::string& input, TickCounts& counts, bool& backward,
                             bool logging) {
  if (logging) m_out << "CF4VManipulator::Detect" << '\n' << input << '\n';
  counts.clear();
  Session session(input);
  const double threshold = g_threshold;
  bool skew = false;
  bool first_phase = true;
  std::vector<double> collected;
  double reference = 0;
  double t0 = 0, t_prev = 0, p0 = 0, p_prev = 0, sum = 0, count = 0;
  f4v::SampleIterator samples = session.Samples();
  while (samples.HasMoreEntries()) {
    const f4v::Sample sample = samples.GetNextEntry();
    const OrvxF4VSampleInfo info = sample.GetInfo();
    const double t = Milliseconds(info);
    // The reference is the first nonzero time and stays fixed; a later sample that lies before it
    // raises backward.
    if (reference == 0) reference = t;
    if (reference > t) backward = true;
    Tick tick;
    if (IsDataHandler(info.handlerType)) tick = DecodeTick(session.Bytes(sample, info));
    if (first_phase) {
      collected.push_back(t);
      if (!tick.is_tick) continue;
      ++counts[t];
      for (double c : collected) {
        // A sample stored ahead of the first tick but timed after it already counts as skew.
        if (c < 0 || c > t) skew = true;
      }
      t0 = t_prev = t;
      p0 = p_prev = tick.pacing;
      sum = 0;
      // The first tick enters the mean as one tick with drift 0.
      count = 1;
      first_phase = false;
      collected.clear();
      continue;
    }
    if (!tick.is_tick) continue;
    ++counts[t];
    const double p = tick.pacing;
    const double m = p - p0;
    // The relative drift since the first tick: 63000 ms in the file against 60000 ms on the
    // publisher's clock gives 0.05.
    const double k = ((t - t0) - m) / m;
    // The disagreement in milliseconds since the previous tick alone. Below one second a tick is
    // accepted whatever its total drift.
    const std::int64_t jump = Whole(std::fabs((t - t_prev) - (p - p_prev)));
    if (threshold >= std::fabs(k) || jump < 1000) {
      sum += k;
    } else {
      const double mean = sum / count;
      // Reduces to t0 + m * (1 + mean), the time this tick would have at the average drift. With
      // t0 at 0, m 60000 and mean 0.01 it is 60600.
      const double expected = t - ((t - t0) - (m * mean + m));
      // A second chance that measures the error against the expected step since the last tick.
      // Take threshold 0.1 and ticks that matched at 0 and 2000. If pacing 10000 arrives at 11500,
      // the error is 1500 / 8000 = 0.19 and passes; at 12000 it is 0.25 and counts as skew.
      if (2 * threshold >= std::fabs(((t - t_prev) - (expected - t_prev)) / (expected - t_prev))) {
        sum += k;
      } else {
        skew = true;
        // Adding the mean itself leaves the average as it was, so a bad tick does not distort
        // later predictions.
        sum += mean;
      }
    }
    count += 1;
    t_prev = t;
    p_prev = p;
  }
  return skew;
}

// Appends the samples between two ticks to out with times between from and to. Samples already
// inside are kept if all_inside allows it. The others keep their spacing when it fits and are
// spread evenly when it does not. The input order is preserved.
void CF4VManipulator::ComputeTimings(double from, double to, bool all_inside,
                                     const std::vector<Timed>& interval, std::vector<Timed>& out) {
  const std::size_t n = interval.size();
  if (n == 0) return;
  std::size_t i = 0;
  if (all_inside) {
    // Keeps the leading samples up to the first one outside; from there on, all are retimed.
    while (i < n && interval[i].time >= from && interval[i].time <= to) {
      out.push_back(interval[i]);
      ++i;
    }
    if (i == n) return;
  }
  double gaps = 0;
  for (std::size_t j = i + 1; j < n; ++j) {
    // A step backwards counts as no gap, so the sum can only grow.
    gaps += std::max(0.0, interval[j].time - interval[j - 1].time);
  }
  // The remaining samples start after the last one kept, or at from when none was.
  double g = i > 0 ? interval[i - 1].time : from;
  const double span = to - g;
  if (gaps <= static_cast<double>(Whole(span))) {
    // Any slack goes in front, so the group ends at the closing tick. From 1000 to 1100, samples
    // at 5000, 5030 and 5070 have gaps of 70 and move to 1030, 1060 and 1100.
    double time = g + (span - gaps);
    for (std::size_t j = i; j < n; ++j) {
      if (j > i) time += std::max(0.0, interval[j].time - interval[j - 1].time);
      // The last sample gets the end exactly, free of rounding left from the additions. A single
      // sample therefore lands on it too.
      out.push_back({interval[j].sample, j + 1 == n ? to : time});
    }
  } else {
    for (std::size_t j = i; j < n; ++j) {
      // Each step is cut to whole milliseconds: three samples over 0 to 100 land at 33, 66 and 99.
      g = static_cast<double>(Whole(g + span / static_cast<double>(n - i)));
      out.push_back({interval[j].sample, g});
    }
  }
}

int CF4VManipulator::HandleSampleTimings(const std::string& input, const std::string& output,
                                         bool logging) {
  if (logging) {
    m_out << "CF4VManipulator::HandleSampleTimings" << '\n' << input << " -o " << output << '\n';
  }
  TickCounts counts;
  bool backward = false;
  const bool skew = Detect(input, counts, backward, logging);
  const int verdict = F4VDetectionVerdict(skew, backward, counts, logging, m_out);
  // Returns before any output is opened, so an input without plain skew leaves no file behind.
  if (verdict != 4) return verdict;

  Session session(input);
  session.OpenOutput(output);
  const double threshold = g_threshold;
  std::vector<Timed> interval;
  std::vector<Timed> timed;
  bool tick_seen = false;
  // Names ending in new refer to the corrected timeline, t_prev to the file's own. The variable
  // shift is the file time minus the corrected time at the last tick.
  double shift = 0, t0 = 0, p0 = 0, t_new_prev = 0, t_prev = 0, p_prev = 0, sum = 0, count = 0;
  f4v::SampleIterator samples = session.Samples();
  while (samples.HasMoreEntries()) {
    const f4v::Sample sample = samples.GetNextEntry();
    const OrvxF4VSampleInfo info = sample.GetInfo();
    const double t = Milliseconds(info);
    if (info.handlerType == kVide || info.handlerType == kSoun) {
      if (tick_seen) {
        interval.push_back({sample, t});
      } else {
        // Audio and video ahead of the first tick keep their own times and are written at once.
        // What follows is held in timed until the end, because it has to be sorted.
        session.CopySample(sample, t, true);
      }
      continue;
    }
    if (!IsDataHandler(info.handlerType)) continue;
    const Tick tick = DecodeTick(session.Bytes(sample, info));
    if (!tick.is_tick) {
      // Other data samples follow the correction of the last tick; before the first one it is 0.
      timed.push_back({sample, t - shift});
      continue;
    }
    const double p = tick.pacing;
    bool all_inside = true;
    for (const Timed& s : interval) {
      // Judged on the file's own times between the two ticks. One sample outside makes
      // ComputeTimings retime the whole interval.
      if (s.time < t_prev || s.time > t) all_inside = false;
    }
    double t_new = t;
    if (!tick_seen) {
      t0 = t;
      p0 = p;
      count = 1;
      tick_seen = true;
    } else {
      const double m = p - p0;
      const double k = ((t - t0) - m) / m;
      // Measured from the corrected time of the previous tick, unlike in Detect. After a jump the
      // following ticks therefore still show the offset and are corrected as well.
      const std::int64_t jump = Whole(std::fabs((t - t_new_prev) - (p - p_prev)));
      if (threshold >= std::fabs(k) || jump < 1000) {
        count += 1;
        sum += k;
        // The tick is accepted, so its samples keep their times. The emptied interval makes the
        // ComputeTimings call below return at once.
        timed.insert(timed.end(), interval.begin(), interval.end());
        interval.clear();
      } else {
        const std::int64_t raw_jump = Whole(std::fabs((t - t_prev) - (p - p_prev)));
        if (logging && raw_jump > 2000) {
          m_out << "Time jump of " << TimeParts(raw_jump) << " at " << TimeParts(Whole(t)) << '\n';
        }
        const double mean = sum / count;
        // The predicted time, as in Detect. Suppose ticks matched at 0 and 10000, and pacing 20000
        // then arrives at 50000: the mean is 0 and the tick moves to 20000.
        t_new = t - ((t - t0) - (m * mean + m));
        count += 1;
        if (2 * threshold >=
            std::fabs(((t - t_prev) - (t_new - t_new_prev)) / (t_new - t_new_prev))) {
          // The step in the file agrees with the predicted one, so the file's own step is kept on
          // the corrected timeline. To continue the example, pacing 30000 at 60100 is predicted at
          // 30000, but the step of 10100 is close enough and the tick goes to 30100.
          t_new = t_new_prev + (t - t_prev);
          sum += ((t_new - t0) - m) / m;
        } else {
          sum += mean;
        }
      }
    }
    // Must run before t_new_prev is updated, as it needs both ends of the corrected interval.
    ComputeTimings(t_new_prev, t_new, all_inside, interval, timed);
    timed.push_back({sample, t_new});
    interval.clear();
    // In the example this is 30000 after both corrected ticks, which keeps later samples in line.
    shift = t - t_new;
    t_new_prev = t_new;
    t_prev = t;
    p_prev = p;
  }
  // No tick closes the last interval, so its samples take the last known correction.
  for (const Timed& s : interval) timed.push_back({s.sample, s.time - shift});
  // Stability keeps samples with equal times in the order they were added, such as a tick after
  // the sample that was moved onto its time.
  std::stable_sort(timed.begin(), timed.end(),
                   [](const Timed& a, const Timed& b) { return a.time < b.time; });
  for (const Timed& s : timed) session.CopySample(s.sample, s.time, false);
  session.Finish();
  return 0;
}

// The first pass gathers the samples by track and counts the ticks; the second gives each track
// evenly spaced times over the index's span, with room for its pauses. The recorded times are not
// used at all.
int CF4VManipulator::ForceRepair(const std::string& input, const std::string& output,
                                 RecordingStreamInfo info) {
  Session session(input);
  session.OpenOutput(output);
  std::map<f4v::Track*, std::vector<f4v::Sample>> lists;
  // The number of leading video samples to put at time 0, used when the index gives no video
  // start. The search ends as soon as it is nonzero.
  std::int64_t h = 0;
  std::int64_t video_count = 0;
  int ticks = 0;
  f4v::SampleIterator samples = session.Samples();
  while (samples.HasMoreEntries()) {
    const f4v::Sample sample = samples.GetNextEntry();
    const OrvxF4VSampleInfo sample_info = sample.GetInfo();
    lists[sample.GetTrack()].push_back(sample);
    const bool data = IsDataHandler(sample_info.handlerType);
    if (info.video_start_offset == 0 && h == 0) {
      // A data sample after three video samples gives 3.
      if (data) h = video_count;
      if (sample_info.handlerType == kVide && sample_info.flags == 1 && video_count != 0) {
        // With 10 video samples before this one the result is 6. With 2 it is -2, which ends the
        // search and is raised to 1 when the video track is placed.
        h = video_count - 4;
      }
    }
    if (sample_info.handlerType == kVide) ++video_count;
    if (data && DecodeTick(session.Bytes(sample, sample_info)).is_tick) ++ticks;
  }
  // Leaves without Finish, so the output that was begun is dropped.
  if (ticks < 2) return 7;

  using P = RecordingStreamInfo;
  std::size_t video_pause = 0, audio_pause = 0;
  auto pause_total = [](const std::vector<std::uint64_t>& pauses) {
    double total = 0;
    for (std::uint64_t p : pauses) total += P::PauseDuration(p);
    return total;
  };
  for (f4v::Track* track : session.TrackOrder()) {
    const std::vector<f4v::Sample>& list = lists[track];
    const std::size_t count = list.size();
    if (count == 0) continue;
    const std::uint32_t handler = f4v::GetTrackInfo(track).handlerType;
    // A data track keeps these zeros, so it is spread over the whole span from 0.
    double start_offset = 0, paused = 0, clock = 0;
    std::size_t first = 0;
    if (handler == kVide) {
      start_offset = info.video_start_offset;
      paused = pause_total(info.video_pauses);
      // At least one video sample goes to time 0 and at most all of them; the rest begin at the
      // start offset.
      first = h < 1 ? 1 : std::min<std::size_t>(static_cast<std::size_t>(h), count);
      clock = start_offset;
    } else if (handler == kSoun) {
      start_offset = info.audio_start_offset;
      paused = pause_total(info.audio_pauses);
      // Audio with a start offset gets its first sample at 0 and the others from the offset.
      // Without one, all of it is spaced from 0.
      if (start_offset != 0) {
        first = 1;
        clock = start_offset;
      }
    }
    for (std::size_t i = 0; i < first; ++i) session.CopySample(list[i], 0, false);
    if (first >= count) continue;
    const std::uint32_t span = info.end - info.start;
    // Pauses and the start offset are taken out before dividing, because the clock adds them
    // separately. With span 100000, pauses of 10000, offset 2000 and 880 samples left, the step is
    // 100 ms.
    const double step = (span - paused - start_offset) / static_cast<double>(count - first);
    for (std::size_t i = first; i < count; ++i) {
      // Just the written time is cut to whole milliseconds. The clock keeps its fraction, so the
      // error does not build up over the track.
      session.CopySample(list[i], static_cast<double>(SaturatingTrunc<std::uint64_t>(clock)),
                         false);
      clock += step;
      if (handler == kVide && video_pause < info.video_pauses.size() &&
          P::PauseOffset(info.video_pauses[video_pause]) <= clock) {
        // The clock jumps over a pause once it has reached the pause's offset, at most one per
        // sample. With step 100, a clock of 4950 goes to 5050, and a pause at 5000 lasting 3000
        // takes it to 8050.
        clock += P::PauseDuration(info.video_pauses[video_pause++]);
      } else if (handler == kSoun && audio_pause < info.audio_pauses.size() &&
                 P::PauseOffset(info.audio_pauses[audio_pause]) <= clock) {
        clock += P::PauseDuration(info.audio_pauses[audio_pause++]);
      }
    }
  }
  session.Finish();
  return 0;
}

}  // namespace meetrix::recording
