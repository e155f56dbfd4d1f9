// pdftracker: prepares a PDF document for learning-management tracking.
// The exit status is the page count, or -1 to -4 on failure, kept to its
// low 8 bits; the page count is also printed.

#include <cstdio>

#include "tracker.h"
#include "tracking_script.h"

int main(int argc, char** argv) {
  int result = pdftracker::kStartFailed;
  try {
    result = pdftracker::RunTracker(argc, argv, pdftracker::TrackingScript(), stdout, stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdftracker: %s\n", e.what());
    result = pdftracker::kStartFailed;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "pdftracker: cannot write standard output\n");
    result = pdftracker::kStartFailed;
  }
  return pdftracker::ExitStatus(result);
}
