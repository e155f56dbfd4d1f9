#pragma once
// pdftracker's run: the tracking script as document JavaScript, the hidden
// fields it talks through, a page-view call in every page's open action,
// and the save over the input.

#include <cstdint>
#include <cstdio>
#include <string>

namespace pdftracker {

inline constexpr int kStartFailed = -1;
inline constexpr int kOpenFailed = -2;
inline constexpr int kNotAllowed = -3;
inline constexpr int kScriptFailed = -4;

// The hidden fields, in the order they are added.
struct HiddenField {
  const char* name;
  bool multi_line;
};
inline constexpr HiddenField kHiddenFields[] = {
    {"aicc_url", false}, {"aicc_sid", false}, {"session_id", false},     {"command", false},
    {"version", false},  {"aicc_data", true}, {"meetrixresponse", true}, {"isfdf", false},
};

inline constexpr const char* kScriptName = "MeetrixTracking";
inline constexpr const char* kPageScript = "sendPageView(this.pageNum);";
// Scripts longer than this are stored as compressed streams.
inline constexpr size_t kLongestStringScript = 256;
// How far an open action's /Next chain is followed.
inline constexpr int kMaxActionChain = 64;

// Runs the tool on args[1] (further arguments are ignored) with `script`
// as the document script. Answers the page count, or one of the negative
// results above; messages go to `out` and `err`.
int RunTracker(int argc, const char* const* argv, const std::string& script, FILE* out, FILE* err);

// The process exit status of a result: its low 8 bits.
int ExitStatus(int result);

}  // namespace pdftracker
