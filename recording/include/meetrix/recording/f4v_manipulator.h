#pragma once
// Skew detection and the two repairs of an MP4/F4V recording, whose pacing
// ticks are samples of a data, hint or meta track. Reads and writes through
// the class-based F4V library; its failures arrive as orvx::f4v::Exception.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "meetrix/recording/recording_index.h"
#include "orvx/f4v/F4VLib.h"

namespace meetrix::recording {

// The MP4 driver's drift threshold (a fraction), set before any MP4 run.
void SetF4VDriftThreshold(double threshold);

class CF4VManipulator {
 public:
  // Number of "pacingTick" samples at each tick time (ms).
  using TickCounts = std::map<double, std::int32_t>;
  struct Timed {
    orvx::f4v::Sample sample;
    double time;  // ms
  };
  struct TrackEntry;

  explicit CF4VManipulator(std::ostream& out);
  ~CF4VManipulator();

  // True when a skew was found; fills `counts` from scratch and raises
  // `backward` when a time falls below the first non-zero one.
  bool Detect(const std::string& input, TickCounts& counts, bool& backward, bool logging);
  // Normal repair: 0 written, 2 no skew, 5 bunched ticks, 6 backward times.
  int HandleSampleTimings(const std::string& input, const std::string& output, bool logging);
  // Forced repair from the index: 0 written, 7 fewer than two ticks (then
  // nothing is left at `output`).
  int ForceRepair(const std::string& input, const std::string& output, RecordingStreamInfo info);

  // Retimes the audio and video samples between two ticks into `out`.
  static void ComputeTimings(double from, double to, bool all_inside,
                             const std::vector<Timed>& interval, std::vector<Timed>& out);

 private:
  class Session;

  std::ostream& m_out;
};

// 5 with a line per tick time held by more than 5 ticks, else 6 for
// backward timestamps, else 4 for a skew, 2 for none. Lines only when
// `logging`.
int F4VDetectionVerdict(bool skew, bool backward, const CF4VManipulator::TickCounts& counts,
                        bool logging, std::ostream& out);

}  // namespace meetrix::recording
