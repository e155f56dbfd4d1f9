#pragma once
// Skew detection and the two repairs of an FLV recording.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "meetrix/flv/format.h"
#include "meetrix/recording/amf.h"
#include "meetrix/recording/recording_index.h"

namespace meetrix::flv {
class TagReader;
struct TagInfo;
}  // namespace meetrix::flv

namespace meetrix::recording {

class OutputFile;
class CFlvSample;

class CFLVFileProcessor {
 public:
  // One tag as the tag-by-tag passes hold it.
  struct TFlvPacket {
    flv::RawTagHeader header{};
    std::shared_ptr<CBuffer> payload;
    // PreviousTagSize as read, written back unchanged.
    std::array<std::uint8_t, flv::kTrailerSize> trailer{};

    std::int32_t Time() const { return flv::TagTime(header); }
    void SetTime(std::int32_t time) { flv::SetTagTime(header, time); }
  };
  using PacketHandle = std::shared_ptr<TFlvPacket>;
  // Number of "pacingTick" tags at each tick time.
  using TickCounts = std::map<std::int32_t, std::int32_t>;
  struct TickCell {
    std::int32_t time = 0;
    std::int32_t pacing = 0;
  };

  // Opens the input; raises RecordingError when it cannot be read or is not
  // an FLV file with a 9-byte header. `log` may be null.
  CFLVFileProcessor(const std::string& path, double threshold, bool skip_zero, std::ostream* log);
  ~CFLVFileProcessor();

  // True when a skew was found; fills `counts` from scratch.
  bool Detect(TickCounts& counts);
  // Normal repair; false when it gave up (nothing is left at `output`).
  bool Repair(const std::string& output);
  // Forced repair; false when the index's span cannot place the tags.
  bool ForceRepair(const std::string& output, RecordingStreamInfo info);

  // Reads up to and including the next tick; true when the file ended first.
  bool ReadInterval(TickCell& cell, bool& all_before, std::vector<PacketHandle>& packets);
  // Spreads the packets over [from, to]; returns old minus new time of the
  // last packet.
  std::int32_t RetimeInterval(std::int32_t from, std::int32_t to, bool all_before,
                              std::vector<PacketHandle>& packets);
  void LogAdjustment(std::int64_t old_time, std::int64_t new_time);

 private:
  bool ReadHeader();
  // Next tag, passing over zero-sized ones when asked; false at the end of
  // the file or at a tag cut short.
  bool NextTag(flv::TagInfo& tag);

  std::string m_path;
  double m_threshold;
  bool m_skip_zero;
  std::ostream* m_log;
  std::unique_ptr<flv::TagReader> m_file;
  flv::FileHeader m_header;
};

// 2 when no skew; else 5 with "Found bunched up packets at " for the first
// tick time held by more than 5 ticks, or 4 with "found skew".
int DetectionVerdict(bool skew, const CFLVFileProcessor::TickCounts& counts, std::ostream& out);

// The order of the forced repair's final sort.
bool ComparePacketTime(const std::shared_ptr<CFlvSample>& a, const std::shared_ptr<CFlvSample>& b);

void WritePackets(OutputFile& out, const std::vector<CFLVFileProcessor::PacketHandle>& packets);

}  // namespace meetrix::recording
