/*
 * Rebuilds the timeline of one recorded stream from the script tags of companion FLV files in its
 * directory. AnalyseRecordingIndex reads the index file first, because the start, end, id and
 * publisher found there decide which stage file events count. Both readers collect their times in
 * one IndexEvents, which FillMedia turns into offsets and pauses relative to the stream's start,
 * and PrintRecordingReport prints these. The path and time helpers also serve the command line
 * code, and Output is one stream shared by the whole program.
 */
#include "meetrix/recording/recording_index.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <system_error>

#include "meetrix/platform/text.h"
#include "meetrix/recording/amf.h"
#include "meetrix/recording/error.h"
#include "meetrix/recording/flv_file_reader.h"
#include "meetrix/recording/numeric.h"

namespace meetrix::recording {

namespace fs = std::filesystem;

namespace {
// Not owned: a stream given to InitOutputStream has to outlive the last use of Output.
std::ostream* g_output = &std::cout;

// Changes ASCII letters only, so the bytes of UTF-8 names pass through untouched whatever the
// locale.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}
}  // namespace

void InitOutputStream(std::ostream& out) {
  g_output = &out;
}
std::ostream& Output() {
  return *g_output;
}

TimeParts::TimeParts(std::int64_t milliseconds) : negative(milliseconds < 0) {
  // Negating as unsigned keeps the lowest 64-bit value defined, where a signed negation would
  // overflow.
  const std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(milliseconds)
                                   : static_cast<std::uint64_t>(milliseconds);
  ms = static_cast<std::int64_t>(a % 1000);
  // Each unit is the whole count less what the next larger unit holds. 3,725,042 ms is 3725 s less
  // 62 * 60, so 5 s, then 62 less 60, so 2 minutes, with 1 hour and 42 ms; it prints as
  // 001:02:05.042.
  seconds = static_cast<std::int64_t>(a / 1000 - (a / 60000) * 60);
  minutes = static_cast<std::int64_t>(a / 60000 - (a / 3600000) * 60);
  hours = static_cast<std::int64_t>(a / 3600000);
}

std::ostream& operator<<(std::ostream& out, const TimeParts& time) {
  // The fill stays "0" afterwards, as callers of old relied on.
  out.fill('0');
  if (time.negative) out << " -";
  out << std::setw(3) << time.hours << ':' << std::setw(2) << time.minutes << ':' << std::setw(2)
      << time.seconds << '.' << std::setw(3) << time.ms;
  return out;
}

// Keeps the trailing slash, so a file name can be appended directly. The result is empty when the
// path has no slash or its directory does not exist, and ListFiles takes an empty directory as the
// current one.
std::string GetDirectory(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  std::string directory = path.substr(0, slash + 1);
  std::error_code ec;
  return fs::is_directory(directory, ec) ? directory : std::string();
}

std::string GetFileName(const std::string& path, bool keep_extension) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!keep_extension) {
    // Only the last extension goes: a.b.flv becomes a.b.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name;
}

// A path without a dot comes back whole in lower case, not as an empty string.
std::string GetLowerExtension(const std::string& path) {
  const auto dot = path.rfind('.');
  return Lower(dot == std::string::npos ? path : path.substr(dot + 1));
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// Matches against the lower-case form of each name, so prefix and suffix must be given in lower
// case, while the results keep the case on disk. The directory is put in front as it stands and so
// must be empty or end in a slash. One that cannot be opened gives an empty list.
std::vector<std::string> ListFiles(const std::string& directory, const std::string& prefix,
                                   const std::string& suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string lower = Lower(name);
    // The length test keeps prefix and suffix from sharing characters.
    if (lower.size() >= prefix.size() + suffix.size() && lower.starts_with(prefix) &&
        lower.ends_with(suffix)) {
      names.push_back(name);
    }
  }
  // Directory iteration has no defined order; sorting makes the choice of stage file repeatable.
  std::sort(names.begin(), names.end());
  for (std::string& name : names) name = directory + name;
  return names;
}

// An error gives 0, which a caller cannot tell from an empty file.
std::uint64_t GetFileSizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// The name by which the index knows the stream: dir/cam.flv gives /cam, while other types keep
// their extension, so dir/cam.mp4 gives /cam.mp4.
std::string StreamKey(const std::string& input) {
  return "/" + GetFileName(input, GetLowerExtension(input) != "flv");
}

namespace {

// Built once per analysis and passed to both readers, so looking up a property does not make a new
// key for each tag.
struct Keys {
  AmfHandle name = MakeAmfKey("name");
  AmfHandle time = MakeAmfKey("time");
  AmfHandle stream_id = MakeAmfKey("streamId");
  AmfHandle stream_name = MakeAmfKey("streamName");
  AmfHandle publisher = MakeAmfKey("streamPublisherID");
};

struct Message {
  AmfHandle name;
  std::vector<AmfHandle> values;

  // An index past the end yields an empty handle, so a missing argument is handled like one
  // without a value. The static handle keeps the returned reference valid.
  const AmfHandle& Value(std::size_t i) const {
    static const AmfHandle kNone;
    return i < values.size() ? values[i] : kNone;
  }
};

// A script tag's message; absent when its payload cannot be read or is not
// whole AMF0, which costs the recording that one event and nothing more.
std::optional<Message> Decode(CFlvFileReader& reader, const SampleHandle& sample) {
  auto payload = reader.ReadSampleData(sample, false);
  if (!payload) return std::nullopt;
  Message message;
  try {
    message.name = ParseAmfMessage(*payload, message.values);
  } catch (const RecordingError&) {
    return std::nullopt;  // cut short or nested too deeply
  }
  return message;
}

// The type is tested first because GetProperty throws on a value that is not an object.
AmfHandle Property(const AmfHandle& object, const AmfHandle& key) {
  if (!IsAmfType(object, CAmfObject::kObject)) return nullptr;
  return object->GetProperty(key);
}

// Value 2, which play events carry as a strict array of at least one
// element; empty for a malformed event, which is skipped.
AmfHandle StreamList(const Message& message) {
  const AmfHandle& array = message.Value(2);
  if (!IsAmfType(array, CAmfObject::kArray) || array->Elements().empty()) return nullptr;
  return array;
}

// Stream events carry an object as that list's first element; empty when
// they do not.
AmfHandle StreamEntry(const Message& message) {
  const AmfHandle list = StreamList(message);
  if (!list || !IsAmfType(list->Elements()[0], CAmfObject::kObject)) return nullptr;
  return list->Elements()[0];
}

std::string FindCompanion(const std::string& directory, const std::string& lower_name) {
  auto found = ListFiles(directory, lower_name, "");
  for (const std::string& path : found) {
    if (Lower(GetFileName(path, true)) == lower_name) return path;
  }
  return directory + lower_name;
}

// Times are in milliseconds. ReadIndexStream fills the bounds, the identity and the audio lists,
// and ReadStageFile the video lists. A start and the stop that ends it share the same index in
// their lists.
struct IndexEvents {
  bool start_found = false, end_found = false;
  std::int32_t start = 0, end = 0;
  std::string stream_id;
  double publisher = 0;
  std::vector<std::int64_t> audio_starts, audio_stops, video_starts, video_stops;
};

// Goes through the tags once, in order. The streamAdded event whose name matches key supplies the
// stream id, and later play and stop events are matched by that id.
void ReadIndexStream(const std::string& path, const std::string& key, const Keys& keys,
                     IndexEvents& ev) {
  CFlvFileReader reader(path);
  reader.ReadAll();
  std::int64_t last_time = 0;
  for (const SampleHandle& sample : reader.GetSamples()) {
    last_time = sample->GetTimestamp();
    if (sample->GetTagType() != flv::kTagScript) continue;
    // One malformed event must not cost the whole recording its timeline.
    const std::optional<Message> decoded = Decode(reader, sample);
    if (!decoded) continue;
    const Message& message = *decoded;
    if (AmfText(message.name) != "playEvent") continue;
    const AmfHandle event_time = Property(message.Value(0), keys.time);
    const std::int32_t e = event_time ? ToInt32(AmfNumber(event_time)) : 0;
    if (!IsAmfType(message.Value(1), CAmfObject::kString)) continue;
    const std::string event = AmfText(message.Value(1));
    if (event == "streamAdded") {
      AmfHandle entry = StreamEntry(message);
      if (!entry) continue;
      // A later streamAdded with the same name replaces the start, id and publisher found before.
      if (platform::EqualsIgnoreAsciiCase(AmfText(entry->GetProperty(keys.stream_name)), key)) {
        ev.start = e;
        ev.start_found = true;
        ev.stream_id = AmfText(entry->GetProperty(keys.stream_id));
        ev.publisher = AmfNumber(entry->GetProperty(keys.publisher));
      }
    } else if (event == "streamRemoved") {
      AmfHandle entry = StreamEntry(message);
      if (!entry) continue;
      if (platform::EqualsIgnoreAsciiCase(AmfText(entry->GetProperty(keys.stream_name)), key)) {
        ev.end = e;
        ev.end_found = true;
      }
    } else if (event == "playStream" || event == "stopStream") {
      // Before the stream is added there is no id to compare with, and events later than its
      // removal do not count; one at exactly the end still does.
      if (!ev.start_found || (ev.end_found && e > ev.end)) continue;
      const AmfHandle list = StreamList(message);
      if (!list) continue;
      // In these events the list's first element is the stream id itself, not an object as in
      // streamAdded.
      if (AmfText(list->Elements()[0]) == ev.stream_id &&
          AmfText(Property(message.Value(0), keys.name)) == "VoipId_Mainstream") {
        (event == "playStream" ? ev.audio_starts : ev.audio_stops).push_back(e);
      }
    }
  }
  // With no removal recorded, the stream is taken to last until the file's final tag, whatever
  // that tag's type.
  if (!ev.end_found) {
    ev.end = static_cast<std::int32_t>(last_time);
    ev.end_found = true;
  }
  // Audio still playing when the file ends is closed at the last tag's time.
  if (ev.audio_starts.size() != ev.audio_stops.size()) ev.audio_stops.push_back(last_time);
}

// Needs the bounds, stream id and publisher from ReadIndexStream. The video_on flag makes starts
// and stops alternate, beginning with a start, so a repeated addVideo or a second pause adds
// nothing.
void ReadStageFile(const std::string& path, const Keys& keys, IndexEvents& ev) {
  CFlvFileReader reader(path);
  reader.ReadAll();
  bool video_on = false;
  std::int64_t last_time = 0;
  for (const SampleHandle& sample : reader.GetSamples()) {
    last_time = sample->GetTimestamp();
    if (sample->GetTagType() != flv::kTagScript) continue;
    const std::optional<Message> decoded = Decode(reader, sample);
    if (!decoded) continue;
    const Message& message = *decoded;
    const AmfHandle time = Property(message.Value(0), keys.time);
    const std::int32_t t = time ? ToInt32(AmfNumber(time)) : 0;
    // Events outside the stream's lifetime are left out; the bounds themselves are included.
    if (t < ev.start || t > ev.end) continue;
    if (AmfText(message.name) != "playEvent" || message.values.size() < 2) continue;
    const double l = AmfNumber(time);
    const std::string event = AmfText(message.Value(1));
    if (event == "addVideo") {
      // This event names the stream by its id in value 3, whereas removal and pause events name
      // the publisher by number in value 2.
      if (message.values.size() > 3 && AmfText(message.Value(3)) == ev.stream_id && !video_on) {
        ev.video_starts.push_back(ToInt64(l));
        video_on = true;
      }
    } else if (event == "removeVideo") {
      if (message.values.size() > 2 && AmfNumber(message.Value(2)) == ev.publisher && l <= ev.end &&
          video_on) {
        ev.video_stops.push_back(ToInt64(l));
        video_on = false;
      }
    } else if (event == "updateVideoPauseStatus") {
      if (message.values.size() <= 2) continue;
      const AmfHandle& flag = message.Value(3);
      // A flag that is not a boolean counts as not paused and can therefore begin a new stretch of
      // video.
      const bool paused = IsAmfType(flag, CAmfObject::kBoolean) && flag->AsBoolean();
      if (AmfNumber(message.Value(2)) == ev.publisher) {
        if (video_on && paused) {
          ev.video_stops.push_back(ToInt64(l));
          video_on = false;
        }
        if (!paused && !video_on) {
          ev.video_starts.push_back(ToInt64(l));
          video_on = true;
        }
      }
    }
  }
  // The counts differ only when video is still on at the end of the file; that stretch is closed
  // at the last tag.
  if (ev.video_starts.size() != ev.video_stops.size()) ev.video_stops.push_back(last_time);
}

// Offsets and durations before the start read as 0.
std::uint32_t Span(std::int64_t value) {
  // Values too large for 32 bits stay at the maximum and do not wrap around to small ones.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, UINT32_MAX));
}

// Leaves the offset and pauses as they were when there are no starts. Pauses are the gaps between
// a stop and the next start, each packed with its offset from the stream's start into one 64-bit
// value.
void FillMedia(const std::vector<std::int64_t>& starts, const std::vector<std::int64_t>& stops,
               std::int64_t start, std::int64_t end, std::uint32_t& start_offset,
               std::vector<std::uint64_t>& pauses) {
  if (starts.empty()) return;
  start_offset = Span(starts[0] - start);
  if (starts.size() == 1) {
    // A single stretch has no next start, so its pause runs to the end of the stream. With an end
    // of 10000, a stop at 9950 leaves only 50 ms and is ignored, while one at 8000 gives a pause
    // of 2000.
    if (!stops.empty() && end - stops[0] > 100) {
      pauses.push_back(RecordingStreamInfo::Pause(Span(stops[0] - start), Span(end - stops[0])));
    }
    return;
  }
  // With start 1000, starts 1500 and 4000 and stops 3000 and 9000, the offset is 500 and the one
  // pause is at 2000 for 1000 ms. The second bound ends the loop if there are fewer stops than
  // gaps.
  for (std::size_t i = 1; i < starts.size() && i - 1 < stops.size(); ++i) {
    pauses.push_back(
        RecordingStreamInfo::Pause(Span(stops[i - 1] - start), Span(starts[i] - stops[i - 1])));
  }
}

}  // namespace

// Returns false, with info reset to its defaults, when the index has no matching streamAdded
// event.
bool AnalyseRecordingIndex(const std::string& input, RecordingStreamInfo& info) {
  info = RecordingStreamInfo{};
  const Keys keys;
  const std::string key = StreamKey(input);
  const std::string directory = GetDirectory(input);

  IndexEvents ev;
  ReadIndexStream(FindCompanion(directory, "indexstream.flv"), key, keys, ev);
  if (!ev.start_found) return false;

  // The key holds one slash, at its front, so this picks out names beginning with screenshare.
  // Their stage files are not read, which leaves the video lists empty.
  if (key.find("/screenshare") == std::string::npos) {
    for (const std::string& stage : ListFiles(directory, "ftstage", ".flv")) {
      ReadStageFile(stage, keys, ev);
      // The first file with a video start supplies all video times. A file without starts adds no
      // stops either, so nothing from it mixes in.
      if (!ev.video_starts.empty()) break;
    }
  }

  info.start = static_cast<std::uint32_t>(ev.start);
  info.end = static_cast<std::uint32_t>(ev.end);
  // Widening before the subtraction keeps the difference of two 32-bit times from overflowing.
  Output() << "Total time " << TimeParts(std::int64_t{ev.end} - ev.start) << '\n';
  FillMedia(ev.video_starts, ev.video_stops, ev.start, ev.end, info.video_start_offset,
            info.video_pauses);
  FillMedia(ev.audio_starts, ev.audio_stops, ev.start, ev.end, info.audio_start_offset,
            info.audio_pauses);
  return true;
}

void PrintRecordingReport(std::ostream& out, const std::string& input,
                          const RecordingStreamInfo& info) {
  using P = RecordingStreamInfo;
  // The bounds are stored unsigned; casting them back to signed restores a negative start before
  // the subtraction.
  out << "Total Duration of file " << input << " is "
      << TimeParts(std::int64_t{static_cast<std::int32_t>(info.end)} -
                   static_cast<std::int32_t>(info.start))
      << '\n';
  out << "Video start time : " << TimeParts(info.video_start_offset) << '\n';
  for (std::uint64_t p : info.video_pauses) {
    out << "Video pause at " << TimeParts(P::PauseOffset(p)) << " of "
        << TimeParts(P::PauseDuration(p)) << '\n';
  }
  out << "Audio start time : " << TimeParts(info.audio_start_offset) << '\n';
  for (std::uint64_t p : info.audio_pauses) {
    out << "Audio pause at " << TimeParts(P::PauseOffset(p)) << " of "
        << TimeParts(P::PauseDuration(p)) << '\n';
  }
}

}  // namespace meetrix::recording
