// libFuzzer harness: a recording made of arbitrary bytes goes through what
// Tavrel does with it: the sample scan, detection, the normal repair and the
// forced repair, each into a file beside it. A repair that reports success
// must leave a whole FLV file; one that fails or throws must leave nothing.
//
// The options (threshold, zero-tag handling, the index's times and pauses)
// are taken from the end of the input, the recording from the rest.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "meetrix/flv/error.h"
#include "meetrix/flv/tag_reader.h"
#include "meetrix/recording/error.h"
#include "meetrix/recording/flv_file_reader.h"
#include "meetrix/recording/flv_processor.h"
#include "stream_info.h"

namespace {

namespace fs = std::filesystem;
using meetrix::recording::CFLVFileProcessor;
using meetrix::recording::RecordingStreamInfo;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "fault: %s\n", what);
  std::abort();
}

// The input's header and PreviousTagSize0 as they were, every tag whole with
// its PreviousTagSize (copied from the input, so not checked against the
// size), nothing after the last one.
void CheckWholeFlv(const fs::path& path, const std::vector<std::uint8_t>& input) {
  meetrix::flv::TagReader reader(path);
  const auto header = reader.ReadFileHeader();
  if (!header || !header->HasStandardDataOffset()) Fault("repair wrote a bad file header");
  std::vector<std::uint8_t> start(meetrix::flv::kFirstTagOffset);
  std::vector<std::uint8_t> expected(start.size());
  std::copy_n(input.begin(), std::min(input.size(), expected.size()), expected.begin());
  if (!reader.ReadAt(0, start) || start != expected) {
    Fault("repair changed the header or PreviousTagSize0");
  }
  meetrix::flv::TagInfo tag;
  meetrix::flv::TagStatus status;
  while ((status = reader.Next(tag)) == meetrix::flv::TagStatus::kTag) {
    if (!tag.has_trailer) Fault("repair wrote a tag without its PreviousTagSize");
  }
  if (status != meetrix::flv::TagStatus::kEnd) Fault("repair wrote a cut tag");
}

// After a step: a whole file when it succeeded, else no file and no
// temporary left beside it.
void CheckOutcome(bool done, const fs::path& input, const std::vector<std::uint8_t>& bytes,
                  const fs::path& output) {
  if (done) {
    if (!fs::exists(output)) Fault("a repair reported success without output");
    CheckWholeFlv(output, bytes);
    fs::remove(output);
  }
  for (const auto& entry : fs::directory_iterator(meetrix::fuzz::ScratchDir())) {
    if (entry.path() != input) Fault("a failed repair left a file behind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const double threshold = fdp.ConsumeIntegralInRange(0, 1000) / 100.0;
  const bool skip_zero = fdp.ConsumeBool();
  const RecordingStreamInfo info = meetrix::recording::fuzz::MakeInfo(fdp);
  const std::vector<std::uint8_t> recording = fdp.ConsumeRemainingBytes<std::uint8_t>();

  const fs::path input = meetrix::fuzz::ScratchDir() / "recording.flv";
  const fs::path output = meetrix::fuzz::ScratchDir() / "repaired.flv";
  meetrix::fuzz::WriteFile(input, recording.data(), recording.size());

  // The failures a hostile file may cause; anything else is a fault.
  auto step = [&](auto&& run) {
    bool done = false;
    try {
      done = run();
    } catch (const meetrix::recording::RecordingError&) {
    } catch (const meetrix::flv::Error&) {
    }
    CheckOutcome(done, input, recording, output);
  };

  step([&] {
    meetrix::recording::CFlvFileReader reader(input);
    reader.ReadAll();
    for (const auto& sample : reader.GetSamples()) reader.ReadSampleData(sample, true);
    return false;
  });

  std::ostringstream log;
  std::unique_ptr<CFLVFileProcessor> processor;
  try {
    processor = std::make_unique<CFLVFileProcessor>(input.string(), threshold, skip_zero, &log);
  } catch (const meetrix::recording::RecordingError&) {
    return 0;
  }
  step([&] {
    CFLVFileProcessor::TickCounts counts;
    const bool skew = processor->Detect(counts);
    meetrix::recording::DetectionVerdict(skew, counts, log);
    return false;
  });
  step([&] { return processor->Repair(output.string()); });
  step([&] { return processor->ForceRepair(output.string(), info); });
  return 0;
}
