/*
 * Finds and repairs timestamp trouble in an FLV recording by means of its pacingTick script
 * messages, which carry a publisher clock to hold against the tag times. Detect walks the tags and
 * reports skew, and DetectionVerdict turns that into a number. Repair streams the file one tick
 * interval at a time through ReadInterval, RetimeInterval and WritePackets, carrying the last
 * tick's times forward. ForceRepair instead indexes the file with CFlvFileReader, spreads the
 * media over the recording's given length, sorts and writes. Both repairs call Commit only after
 * the last tag is written.
 */
#include "meetrix/recording/flv_processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>

#include "meetrix/flv/error.h"
#include "meetrix/flv/tag_reader.h"
#include "meetrix/recording/error.h"
#include "meetrix/recording/flv_file_reader.h"
#include "meetrix/recording/numeric.h"
#include "meetrix/recording/output_file.h"

namespace meetrix::recording {

namespace {

struct Message {
  AmfHandle name;
  std::vector<AmfHandle> values;

  std::string Name() const { return AmfText(name); }
  AmfHandle Value(std::size_t i) const { return i < values.size() ? values[i] : nullptr; }
  // A tick's publisher clock: value 0 truncated toward zero, 0 when absent.
  std::int32_t Pacing() const { return ToInt32(AmfNumber(Value(0))); }
};

Message Decode(CBuffer& payload) {
  Message message;
  message.name = ParseAmfMessage(payload, message.values);
  return message;
}

using Trailer = std::array<std::uint8_t, flv::kTrailerSize>;

// The size of a tag whose PreviousTagSize the file ends inside.
Trailer TrueSize(std::size_t payload_size) {
  Trailer trailer;
  // PreviousTagSize covers the tag header as well as the payload, so a 100-byte payload gives 111.
  flv::WriteU32(trailer.data(), static_cast<std::uint32_t>(flv::kTagHeaderSize + payload_size));
  return trailer;
}

// The trailer goes out as the input had it, right or wrong: a repair fixes
// times, not the file's framing.
void WriteTag(OutputFile& out, const flv::RawTagHeader& header,
              std::span<const std::uint8_t> payload, const Trailer& trailer) {
  out.Write(header);
  out.Write(payload);
  out.Write(trailer);
}

// The input's header and PreviousTagSize0 as they stand; a file too short
// to hold PreviousTagSize0 gets zeros for it.
void WriteFileHeader(OutputFile& out, std::span<const std::uint8_t> input_start) {
  std::array<std::uint8_t, flv::kFirstTagOffset> bytes{};
  std::copy_n(input_start.begin(), std::min(input_start.size(), bytes.size()), bytes.begin());
  out.Write(bytes);
}

std::int32_t ClampTime(std::int64_t time) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(time, INT32_MIN, INT32_MAX));
}

}  // namespace

CFLVFileProcessor::CFLVFileProcessor(const std::string& path, double threshold, bool skip_zero,
                                     std::ostream* log)
    : m_path(path), m_threshold(threshold), m_skip_zero(skip_zero), m_log(log) {
  // An empty path leaves m_file null; ReadHeader then returns false, and Detect and Repair stop at
  // once.
  if (!path.empty()) {
    try {
      m_file = std::make_unique<flv::TagReader>(path);
    } catch (const flv::Error& e) {
      throw RecordingError(e.what());
    }
    if (!ReadHeader()) throw RecordingError(path + ": not an FLV file with a 9-byte header");
  }
  if (m_log) *m_log << "Processing " << path << "\t";
}

CFLVFileProcessor::~CFLVFileProcessor() = default;

bool CFLVFileProcessor::ReadHeader() {
  if (!m_file) return false;
  auto header = m_file->ReadFileHeader();
  // WriteFileHeader copies a fixed kFirstTagOffset bytes, so a header with another data offset
  // would not survive a repair and is refused here.
  if (!header || !header->HasStandardDataOffset()) return false;
  m_header = *header;
  return true;
}

bool CFLVFileProcessor::NextTag(flv::TagInfo& tag) {
  while (m_file->Next(tag) == flv::TagStatus::kTag) {
    // With m_skip_zero set, Repair never sees empty tags either, so they are absent from its
    // output.
    if (tag.header.data_size == 0 && m_skip_zero) continue;
    return true;
  }
  return false;
}

// Ticks cut the file into intervals. The times of the tags since the last tick gather in
// collected; the next tick tests them against the span between the two ticks and then becomes the
// new reference. Tags after the last tick are not tested.
bool CFLVFileProcessor::Detect(TickCounts& counts) {
  counts.clear();
  if (!ReadHeader()) return false;
  bool skew = false;
  bool first_phase = true;
  std::vector<std::int32_t> collected;
  std::int64_t t_prev = 0, p_prev = 0;
  flv::TagInfo tag;
  while (NextTag(tag)) {
    const std::int32_t time = tag.header.time;
    const std::uint8_t type = tag.header.Type();
    Message message;
    if (type == flv::kTagScript) {
      CBuffer payload(m_file->ReadPayload());
      message = Decode(payload);
    }
    const std::string name = message.Name();
    if (first_phase) {
      collected.push_back(time);
      if (name == "pacingTick") {
        ++counts[time];
        // No earlier tick exists yet, so 0 is the lower bound. The tick's own time is in the list
        // too, which makes a negative first tick count as skew.
        for (std::int32_t t : collected) {
          if (t < 0 || t > time) skew = true;
        }
        t_prev = time;
        p_prev = message.Pacing();
        first_phase = false;
        collected.clear();
      } else if (name == "publisherMachineInfo" && m_log) {
        // Reached only before the first tick. A property that is not a number, boolean or string
        // is logged as its key with nothing after the equals sign.
        for (const AmfHandle& value : message.values) {
          if (!IsAmfType(value, CAmfObject::kObject)) continue;
          for (const AmfHandle& key : value->GetKeys()) {
            *m_log << key->AsString() << "=";
            const AmfHandle property = value->GetProperty(key);
            if (IsAmfType(property, CAmfObject::kNumber)) *m_log << property->AsNumber();
            if (IsAmfType(property, CAmfObject::kBoolean)) {
              *m_log << (property->AsBoolean() ? "true" : "false");
            }
            if (IsAmfType(property, CAmfObject::kString)) *m_log << property->AsString();
            *m_log << ", ";
          }
        }
        *m_log << "\t";
      }
      continue;
    }
    if (name == "pacingTick") {
      ++counts[time];
      const std::int64_t pacing = message.Pacing();
      for (std::int64_t t : collected) {
        std::int64_t distance;
        // The distance is how far a tag lies outside its two ticks. Between ticks at 1000 and
        // 2000, a tag at 3900 is 1900 out and only logged, while one at 4500 is 2500 out and sets
        // skew.
        if (t < t_prev) {
          distance = t_prev - t;
        } else if (t > time) {
          distance = t - time;
        } else {
          continue;
        }
        if (m_log) *m_log << "out of bounds at " << t_prev << "," << distance << "\n";
        if (distance > 2000) {
          skew = true;
          break;
        }
      }
      // Compares how far each clock moved since the last tick: tag time going from 1000 to 4000
      // while the publisher clock goes from 500 to 2000 is a jump of 3000 - 1500 = 1500, enough
      // for skew.
      const std::int64_t jump = std::llabs((time - t_prev) - (pacing - p_prev));
      if (jump > 1000) {
        if (m_log) *m_log << "Drift at " << TimeParts(time);
        skew = true;
      }
      collected.clear();
      t_prev = time;
      // After the first tick, AMF3 data and script tags no longer take part in the bounds test.
      p_prev = pacing;
    } else if (type != flv::kTagAmf3Data && type != flv::kTagScript) {
      collected.push_back(time);
    }
  }
  return skew;
}

// Gives 2 for no skew, 5 for skew with more than five ticks on one timestamp, and 4 for other
// skew. The counts matter only once skew is set, so bunched ticks alone still give 2.
int DetectionVerdict(bool skew, const CFLVFileProcessor::TickCounts& counts, std::ostream& out) {
  if (!skew) return 2;
  for (const auto& [time, count] : counts) {
    if (count > 5) {
      out << "Found bunched up packets at " << TimeParts(time) << '\n';
      return 5;
    }
  }
  out << "found skew" << '\n';
  return 4;
}

void CFLVFileProcessor::LogAdjustment(std::int64_t old_time, std::int64_t new_time) {
  if (!m_log) return;
  *m_log << old_time << "," << new_time << "," << TimeParts(old_time) << "," << TimeParts(new_time)
         << "\n";
}

// Fills packets with the tags after the previous tick up to and including the next one, so the
// tick is the last packet. Returns true when the file runs out first; packets then holds what
// followed the last tick, and cell is left as the caller set it.
bool CFLVFileProcessor::ReadInterval(TickCell& cell, bool& all_before,
                                     std::vector<PacketHandle>& packets) {
  packets.clear();
  bool ended = true;
  flv::TagInfo tag;
  while (NextTag(tag)) {
    auto packet = std::make_shared<TFlvPacket>();
    packet->header = tag.raw;
    packet->payload = std::make_shared<CBuffer>(m_file->ReadPayload());
    if (!tag.has_trailer ||
        !m_file->ReadAt(tag.PayloadOffset() + tag.header.data_size, packet->trailer)) {
      packet->trailer = TrueSize(tag.header.data_size);
    }
    packets.push_back(packet);
    if (tag.header.Type() == flv::kTagScript) {
      Message message = Decode(*packet->payload);
      if (message.Name() == "pacingTick") {
        cell.time = tag.header.time;
        cell.pacing = message.Pacing();
        ended = false;
        break;
      }
    }
  }
  // An empty interval also gives true.
  all_before = std::none_of(packets.begin(), packets.end(),
                            [&](const PacketHandle& p) { return p->Time() > cell.time; });
  return ended;
}

// Moves the packets into the span between the previous tick's new time and this tick's, with the
// last one on or near the end of it. Returns the last packet's old time minus its new one,
// positive when it moved earlier.
std::int32_t CFLVFileProcessor::RetimeInterval(std::int32_t from, std::int32_t to, bool all_before,
                                               std::vector<PacketHandle>& packets) {
  if (packets.empty()) return 0;
  const std::int64_t last_old = packets.back()->Time();
  const std::size_t n = packets.size();
  std::size_t i = 0;
  std::int64_t f = from;
  const std::int64_t c = to;
  // If no packet is later than the tick, the leading ones already within bounds keep their times
  // and retiming starts at the first that is not. Otherwise the whole interval is retimed.
  if (all_before) {
    while (i < n && packets[i]->Time() >= from && packets[i]->Time() <= to) ++i;
    if (i == n) return 0;
  }
  std::int64_t sum = 0;
  // A step backwards counts as a gap of 0: times 10, 50, 30, 60 add up to 40 + 0 + 30 = 70.
  for (std::size_t k = i; k + 1 < n; ++k) {
    sum += std::max<std::int64_t>(0, std::int64_t{packets[k + 1]->Time()} - packets[k]->Time());
  }
  // Starting from the last kept packet stops the moved ones from landing before it.
  if (i > 0) f = packets[i - 1]->Time();
  if (sum > c - f) {
    // The gaps do not fit: lay the packets out evenly.
    const double step = static_cast<double>(c - f) / static_cast<double>(n - i);
    // With bounds 0 and 100, four packets land on 25, 50, 75 and 100. Each position is truncated
    // before the next step is added, so three packets land on 33, 66 and 99, one short of the end.
    double position = static_cast<double>(f);
    for (std::size_t k = i; k < n; ++k) {
      position = std::trunc(position + step);
      const std::int32_t time = ClampTime(ToInt64(position));
      LogAdjustment(packets[k]->Time(), time);
      packets[k]->SetTime(time);
    }
  } else {
    // Keep the gaps and end on the tick's new time.
    std::int64_t g = c - sum;
    // The start is worked back from the end: old times 200, 240 and 300 with a target of 1000 have
    // gaps adding up to 100, so they become 900, 940 and 1000.
    for (std::size_t k = i; k + 1 < n; ++k) {
      // The gap must be taken before SetTime below, while this packet still has its old time.
      const std::int64_t gap =
          std::max<std::int64_t>(0, std::int64_t{packets[k + 1]->Time()} - packets[k]->Time());
      LogAdjustment(packets[k]->Time(), g);
      packets[k]->SetTime(ClampTime(g));
      g += gap;
    }
    LogAdjustment(packets[n - 1]->Time(), c);
    packets[n - 1]->SetTime(ClampTime(c));
  }
  return ClampTime(last_old - packets.back()->Time());
}

bool ComparePacketTime(const SampleHandle& a, const SampleHandle& b) {
  return a->GetTimestamp() < b->GetTimestamp();
}

void WritePackets(OutputFile& out, const std::vector<CFLVFileProcessor::PacketHandle>& packets) {
  for (const auto& packet : packets) {
    WriteTag(out, packet->header, std::span(packet->payload->Bytes()), packet->trailer);
  }
}

// Chooses a new time for each tick and fits the packets before it to that time. The first tick
// anchors both clocks in t0 and p0; t_prev and p_prev hold the last tick as read, and t_new_prev
// the time it was given.
bool CFLVFileProcessor::Repair(const std::string& output) {
  if (!ReadHeader()) return false;
  std::array<std::uint8_t, flv::kFirstTagOffset> start{};
  m_file->ReadAt(0,
                 std::span(start).first(std::min<std::uint64_t>(m_file->FileSize(), start.size())));
  OutputFile out(output, m_path);
  WriteFileHeader(out, start);

  bool first_tick = true;
  std::int64_t t0 = 0, p0 = 0, t_prev = 0, t_new_prev = 0, p_prev = 0;
  double sum = 0;
  std::int64_t count = 1;
  std::int32_t shift = 0;
  TickCell cell;
  bool all_before = true;
  std::vector<PacketHandle> packets;
  for (;;) {
    const bool ended = ReadInterval(cell, all_before, packets);
    // An interval with both a packet later than its tick and a negative time ends the repair
    // before Commit.
    if (!all_before && !packets.empty() &&
        std::any_of(packets.begin(), packets.end(),
                    [](const PacketHandle& p) { return p->Time() < 0; })) {
      return false;
    }
    if (ended) break;
    const std::int64_t t = cell.time;
    const std::int64_t p = cell.pacing;
    std::int64_t t_new = t;
    // The first tick keeps its time. As t_new_prev is still 0, the packets ahead of it are fitted
    // between 0 and that time.
    if (first_tick) {
      t0 = t;
      p0 = p;
      first_tick = false;
    } else {
      const std::int64_t m = p - p0;
      const std::int64_t jump = std::llabs((t - t_new_prev) - (p - p_prev));
      // A publisher clock that has not moved gives no ratio; the tick keeps
      // its own time.
      if (m != 0) {
        // The drift is a share of the publisher time since the first tick: 10100 of tag time
        // against 10000 gives 0.01. A tick within the threshold and with a jump under 1000 keeps
        // its time.
        double k = static_cast<double>((t - t0) - m) / static_cast<double>(m);
        if (m_threshold >= std::fabs(k) && jump < 1000) {
          sum += k;
        } else {
          // The count starts at 1 for the first tick, which adds no drift, so this never divides
          // by zero.
          const double mean = sum / static_cast<double>(count);
          const double inner = static_cast<double>(t - t0) - (static_cast<double>(m) * mean + m);
          // Puts the tick where the average drift predicts, at t0 + m * (1 + mean): with t0 0, m
          // 10000 and mean 0.01 that is 10100, whatever t was.
          t_new = std::isfinite(inner) ? t - ToInt64(inner) : t;
          const std::int64_t span = t_new - t_new_prev;
          // If the tick's own step is close to the predicted one, the original step is kept and
          // only the offset corrected. Say the last tick moved from 50000 to 20000, this one is at
          // 51000 and the prediction is 21010: steps of 1000 and 1010 differ by about 1%, so with
          // a threshold of 0.1 the new time is 21000.
          if (span != 0 && 2 * m_threshold >= std::fabs(static_cast<double>((t - t_prev) - span) /
                                                        static_cast<double>(span))) {
            t_new = t_new_prev + (t - t_prev);
            k = static_cast<double>((t_new - t0) - m) / static_cast<double>(m);
          } else if (span == 0) {
            t_new = t;
            k = mean;
          } else {
            // Adding the mean itself leaves the average unchanged, so an outlying tick does not
            // bend later predictions.
            k = mean;
          }
          sum += k;
        }
      }
      ++count;
    }
    t_new = ClampTime(t_new);
    // Overwritten for each interval, so the last tick's shift is what remains after the loop.
    shift = RetimeInterval(static_cast<std::int32_t>(t_new_prev), static_cast<std::int32_t>(t_new),
                           all_before, packets);
    WritePackets(out, packets);
    t_new_prev = t_new;
    t_prev = t;
    p_prev = p;
    // Packets after the last tick are compared with this tick's new time.
    cell.time = static_cast<std::int32_t>(t_new);
  }
  // No tick follows these packets, so they move with the last one: if it went from 5000 to 4000, a
  // packet at 5200 goes to 4200. Without any tick the shift stays 0 and times go out as read.
  if (shift != 0) {
    for (const PacketHandle& packet : packets) {
      const std::int32_t time = ClampTime(std::int64_t{packet->Time()} - shift);
      LogAdjustment(packet->Time(), time);
      packet->SetTime(time);
    }
  }
  WritePackets(out, packets);
  out.Commit();
  return true;
}

// Ignores the old media times. Ticks are placed by the publisher clock, and video and audio run on
// separate evenly stepped clocks built from the given start, end, offsets and pauses.
bool CFLVFileProcessor::ForceRepair(const std::string& output, RecordingStreamInfo info) {
  using P = RecordingStreamInfo;
  // Tags cannot be laid out over a life that ends before it starts.
  if (info.end < info.start) return false;
  CFlvFileReader reader(m_path);
  reader.ReadAll();
  std::vector<SampleHandle> samples = reader.GetSamples();

  bool skip_set = info.video_start_offset != 0;
  std::int64_t skip_count = 0, video_count = 0, other_count = 0;
  bool first_tick = false, later_tick = false;
  std::int64_t p0 = 0, p_last = 0;
  SampleHandle metadata;
  std::vector<SampleHandle> media;
  for (const SampleHandle& sample : samples) {
    const std::uint8_t type = sample->GetTagType();
    if (type == flv::kTagVideo) {
      ++video_count;
      media.push_back(sample);
      continue;
    }
    if (type != flv::kTagScript) {
      ++other_count;
      media.push_back(sample);
      continue;
    }
    // Without a video start offset, video tags ahead of the first script tag do not advance the
    // clock. Given five video tags, two of them leading, and a span of 300, the step is 100 and
    // the times are 0, 0, 0, 100, 200.
    if (!skip_set) {
      skip_set = true;
      skip_count = video_count;
    }
    auto payload = reader.ReadSampleData(sample, false);
    if (!payload) continue;
    Message message = Decode(*payload);
    const std::string name = message.Name();
    if (name == "pacingTick") {
      const std::int64_t pacing = message.Pacing();
      if (!first_tick) {
        p0 = pacing;
        first_tick = true;
        sample->SetTimestamp(0);
      } else {
        p_last = pacing;
        later_tick = true;
        // Measured from the first tick: a clock of 7000 there and 9500 here gives 2500. A clock
        // that ran backwards gives 0.
        sample->SetTimestamp(std::max<std::int64_t>(0, pacing - p0));
      }
    } else if (name == "playEvent") {
      const std::string event = AmfText(message.Value(0));
      if (event == "__start__") {
        sample->SetTimestamp(0);
      } else if (event == "__stop__") {
        // Uses the latest tick read so far, so the stop event lands level with it.
        sample->SetTimestamp(
            std::max<std::int64_t>(0, (later_tick ? p_last : 0) - (first_tick ? p0 : 0)));
      }
    } else if (name == "onMetaData") {
      // The write loop leaves out the tag held here, which is the last onMetaData read.
      metadata = sample;
    }
  }

  std::int64_t video_sum = 0, audio_sum = 0;
  for (std::uint64_t pause : info.video_pauses) video_sum += P::PauseDuration(pause);
  for (std::uint64_t pause : info.audio_pauses) audio_sum += P::PauseDuration(pause);
  // The late start and the pauses are taken out first: an end of 10000, start 0, offset 500 and
  // pauses of 1500 leave 8000, which gives 80 video tags a step of 100.
  const auto video_span = static_cast<std::int32_t>(
      std::int64_t{info.end} - info.video_start_offset - info.start - video_sum);
  const auto audio_span = static_cast<std::int32_t>(std::int64_t{info.end} - info.start -
                                                    info.audio_start_offset - audio_sum);
  // With no tags to step over, the step is never used.
  const std::int64_t video_steps = video_count - skip_count;
  const double video_step =
      video_steps > 0 ? static_cast<double>(video_span) / static_cast<double>(video_steps) : 0;
  const double audio_step =
      other_count > 0 ? static_cast<double>(audio_span) / static_cast<double>(other_count) : 0;

  // The clocks are doubles so that fractions of a step add up instead of being lost at each tag.
  double video_clock = info.video_start_offset;
  double audio_clock = info.audio_start_offset;
  std::int64_t k = 0;
  std::size_t video_pause = 0, audio_pause = 0;
  for (const SampleHandle& sample : media) {
    const std::uint8_t type = sample->GetTagType();
    if (type == flv::kTagVideo) {
      sample->SetTimestamp(ToInt64(video_clock));
      if (k >= skip_count) video_clock += video_step;
      ++k;
      // The tag is already stamped, so the pause opens up before the next one: a clock at 3000
      // with a pause of 500 at 2950 moves on to 3500. One pause at most is used per tag, in list
      // order, so the list must be sorted by offset.
      if (video_pause < info.video_pauses.size() &&
          video_clock >= P::PauseOffset(info.video_pauses[video_pause])) {
        video_clock += P::PauseDuration(info.video_pauses[video_pause++]);
      }
    } else if (type == flv::kTagAudio) {
      sample->SetTimestamp(ToInt64(audio_clock));
      audio_clock += audio_step;
      if (audio_pause < info.audio_pauses.size() &&
          P::PauseOffset(info.audio_pauses[audio_pause]) <= audio_clock) {
        audio_clock += P::PauseDuration(info.audio_pauses[audio_pause++]);
      }
    }
  }

  OutputFile out(output, m_path);
  WriteFileHeader(out, reader.GetHeader()->Bytes());
  // Equal times keep their file order, so a sequence header stays before
  // the frames it configures.
  std::stable_sort(samples.begin(), samples.end(), ComparePacketTime);
  for (const SampleHandle& sample : samples) {
    if (sample == metadata || sample->GetTagType() == flv::kTagAmf3Data) continue;
    // A tag whose PreviousTagSize the file ends inside is kept, with its
    // true size.
    auto payload = reader.ReadSampleData(sample, true);
    Trailer trailer;
    if (payload) {
      std::copy_n(payload->Bytes().end() - flv::kTrailerSize, flv::kTrailerSize, trailer.begin());
    } else {
      payload = reader.ReadSampleData(sample, false);
      // If the payload cannot be read even without its trailer, the tag is dropped.
      if (!payload) continue;
      trailer = TrueSize(payload->Length());
    }
    // The buffer may end with the trailer, so it is cut to the data size; otherwise the trailer
    // would go out twice.
    WriteTag(out, sample->Header(), std::span(payload->Bytes()).first(sample->GetDataSize()),
             trailer);
  }
  out.Commit();
  return true;
}

}  // namespace meetrix::recording
