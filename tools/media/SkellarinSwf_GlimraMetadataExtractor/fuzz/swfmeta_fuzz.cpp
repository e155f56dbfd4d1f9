// libFuzzer harness: any bytes as a movie file through the extractor's whole
// run into a scratch folder, and through the body inflater. A crash, hang or
// sanitizer report is a fault, and so is an exit code outside the program's
// set, a temporary file left behind, or an inflated body over its limit.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <span>
#include <string>

#include "fuzz_scratch.h"
#include "meetrix/swf/inflate.h"
#include "metadata_extractor.h"

namespace {

namespace fs = std::filesystem;
using namespace meetrix::swfmeta;

struct Scratch {
  fs::path movie = meetrix::fuzz::ScratchDir() / "movie.swf";
  fs::path folder = meetrix::fuzz::ScratchDir() / "out";

  Scratch() { fs::create_directories(folder); }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

void CheckFolderAndEmpty(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".mx-")) std::abort();
  }
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

void RunExtractor(const std::uint8_t* data, std::size_t size) {
  Scratch& scratch = TheScratch();
  meetrix::fuzz::WriteFile(scratch.movie, data, size);
  int code = 0;
  try {
    code = ExtractMetadataFiles(scratch.movie, scratch.folder);
  } catch (const std::bad_alloc&) {
    code = kNoMemory;
  }
  switch (code) {
    case kExtracted:
    case kBadMovie:
    case kNoMetadata:
    case kCannotWrite:
    case kNoMemory:
      break;
    default:
      std::abort();
  }
  CheckFolderAndEmpty(scratch.folder);
}

// The inflater alone, with limits small enough to be reached often.
void Inflate(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const std::size_t limit = (std::size_t{data[0]} << 8 | data[1]) * 4;
  const auto body = meetrix::swf::InflateBody(std::span(data + 2, size - 2), limit);
  if (body.size() > limit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunExtractor(data, size);
  Inflate(data, size);
  return 0;
}
