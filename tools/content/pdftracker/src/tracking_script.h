#pragma once
// The tracking script, as stored in documents: script/tracking.js with its
// lines ended by a carriage return, embedded at build time.

#include <cstddef>
#include <string>

namespace pdftracker {

extern const char kTrackingScript[];
extern const size_t kTrackingScriptSize;

inline std::string TrackingScript() {
  return std::string(kTrackingScript, kTrackingScriptSize);
}

}  // namespace pdftracker
