#pragma once
// The Tavrel program: command line, main flow and the FLV driver.

#include <ostream>
#include <string>
#include <vector>

#include "meetrix/recording/recording_index.h"

namespace meetrix::recording {

const char* ExitCodeText(int code);

// Detects and, unless `detect`, repairs one FLV recording; the lines of the
// run go to Output(), the adjustments to `log`.
int ProcessFlvFile(const std::string& input, double threshold, bool skip_zero, bool detect,
                   const std::string& output, RecordingStreamInfo info, bool force,
                   std::ostream& log);

// Detects and, unless `detect`, repairs one MP4/F4V recording: 2, 4, 5 or
// 6 from detection; 0 or 2 from the normal repair; 0 or 7 from the forced
// one, which follows bunched ticks, backward times or `force`.
int ProcessF4VFile(const std::string& input, bool logging, double threshold, bool detect,
                   const std::string& output, RecordingStreamInfo info, bool force);

// The whole program: arguments without the program name; report lines to
// `out`, failures to `err`. Returns the exit code.
int RunTavrel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace meetrix::recording
