#pragma once
// What the recording's companion files say about one recorded stream: when
// it was published and removed, when its video and audio start, and where
// they pause. Also the path helpers and the time format of every report line.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace meetrix::recording {

// Times in milliseconds on the index stream's clock. A pause packs its
// offset (from start) in the low 32 bits and its duration in the high 32.
struct RecordingStreamInfo {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t video_start_offset = 0;
  std::uint32_t audio_start_offset = 0;
  std::vector<std::uint64_t> video_pauses;
  std::vector<std::uint64_t> audio_pauses;

  static std::uint64_t Pause(std::uint32_t offset, std::uint32_t duration) {
    return (std::uint64_t{duration} << 32) | offset;
  }
  static std::uint32_t PauseOffset(std::uint64_t pause) {
    return static_cast<std::uint32_t>(pause);
  }
  static std::uint32_t PauseDuration(std::uint64_t pause) {
    return static_cast<std::uint32_t>(pause >> 32);
  }
};

// A signed millisecond count printed as [ -]hhh:mm:ss.mmm.
struct TimeParts {
  explicit TimeParts(std::int64_t milliseconds);
  bool negative;
  std::int64_t ms, seconds, minutes, hours;
};
std::ostream& operator<<(std::ostream& out, const TimeParts& time);

// The one stream every report and log line goes to (stdout unless set).
void InitOutputStream(std::ostream& out);
std::ostream& Output();

std::string GetDirectory(const std::string& path);
std::string GetFileName(const std::string& path, bool keep_extension);
std::string GetLowerExtension(const std::string& path);
bool FileExists(const std::string& path);
// Files of `directory` whose lower-cased names start with `prefix` and end
// with `suffix`, sorted by name.
std::vector<std::string> ListFiles(const std::string& directory, const std::string& prefix,
                                   const std::string& suffix);
std::uint64_t GetFileSizeOf(const std::string& path);

// "/" + the input's file name, without ".flv" for FLV inputs.
std::string StreamKey(const std::string& input);

// Reads "indexstream.flv" and the "ftstage*.flv" files beside the input.
// True when the stream's "streamAdded" event was found; false leaves the
// record at zero. Prints "Total time" to Output().
bool AnalyseRecordingIndex(const std::string& input, RecordingStreamInfo& info);
void PrintRecordingReport(std::ostream& out, const std::string& input,
                          const RecordingStreamInfo& info);

}  // namespace meetrix::recording
