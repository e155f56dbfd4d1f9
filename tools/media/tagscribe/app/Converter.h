#pragma once

#include <span>
#include <string>

#include "base/TCString.h"

namespace tagscribe {

// Writes the XML for one FLV file: its header and, for every tag other than
// audio and video, a "Message" with the method and arguments of its AMF0
// data. Problems are reported on standard error; false when no XML was
// written (input not readable or not FLV, output not writable, or the output
// is one of `run_inputs`, every input of the run).
bool ConvertFile(const TCString& input, const TCString& output,
                 std::span<const std::string> run_inputs);

}  // namespace tagscribe
