#pragma once
// quorvelapp's entry: options, library start-up, the conversion context, the
// progress server, one of the three modes, shutdown and the exit code.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "driver.h"
#include "pdf/libraries.h"

namespace quorvel {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitFailed = 1,
  kExitPasswordNeeded = 2,
  kExitAborted = 3,
};

struct ThumbnailRequest {
  std::string input;
  std::string outputDir;
  int32_t dpi = 72;
  uint32_t minPage = 0;
  uint32_t maxPage = 1000000;
  bool firstPageOnly = false;
  std::string password;
  int32_t pageTimeLimit = -1;  // "-d", seconds
};

// Everything the entry calls on that is built elsewhere.
struct ProgramServices {
  LibraryEntries entries;
  // Also the PDF library of the start-up.
  ConversionServices conversion;
  // Starts the colour engine's client when the conversion context is made.
  std::function<void()> startColorEngine;
  std::function<bool(ConversionContext&, const ThumbnailRequest&, bool& needsPassword)>
      createThumbnails;
  std::function<bool(ConversionContext&)> createTestSWF;
};

// Runs the program over the arguments after its name; returns the exit code.
// The password comes from "-pwd", else from $QUORVEL_PDF_PASSWORD.
int RunQuorvel(const std::vector<std::string>& args, ProgramServices& services, std::ostream& out,
               std::ostream& err);

}  // namespace quorvel
