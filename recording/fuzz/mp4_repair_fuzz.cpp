// libFuzzer harness: an MP4 recording made of arbitrary bytes goes through
// Tavrel's MP4 path: detection, the normal repair and the forced repair,
// each into a file beside it. A repair that reports success must leave an
// MP4 file the library reads back whole; one that fails must leave nothing.
//
// The options (threshold, the index's times and pauses) are taken from the
// end of the input, the recording from the rest.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "meetrix/recording/error.h"
#include "meetrix/recording/f4v_adapters.h"
#include "meetrix/recording/f4v_manipulator.h"
#include "stream_info.h"

namespace {

namespace fs = std::filesystem;
namespace f4v = orvx::f4v;
using meetrix::recording::CF4VManipulator;
using meetrix::recording::RecordingStreamInfo;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "fault: %s\n", what);
  std::abort();
}

// Every sample of the output can be read back.
void CheckWholeMp4(const fs::path& path) {
  try {
    meetrix::recording::CF4VFileStream stream(path.string(), 2);
    f4v::Reader reader(stream, nullptr, nullptr);
    f4v::SampleIterator samples = reader.GetSamples({0, 1}, f4v::kEndOfFile);
    std::vector<std::uint8_t> bytes;
    while (samples.HasMoreEntries()) {
      f4v::Sample sample = samples.GetNextEntry();
      bytes.resize(sample.GetInfo().sampleSize);
      sample.CopyData(bytes.data());
    }
  } catch (const f4v::Exception&) {
    Fault("a repair wrote a file that does not read back");
  }
}

void CheckOutcome(int result, const fs::path& input, const fs::path& output) {
  if (result == 0) {
    if (!fs::exists(output)) Fault("a repair reported success without output");
    CheckWholeMp4(output);
    fs::remove(output);
  }
  for (const auto& entry : fs::directory_iterator(meetrix::fuzz::ScratchDir())) {
    if (entry.path() != input) Fault("a repair that wrote nothing left a file behind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const double threshold = fdp.ConsumeIntegralInRange(0, 1000) / 100.0;
  const RecordingStreamInfo info = meetrix::recording::fuzz::MakeInfo(fdp);
  const std::vector<std::uint8_t> recording = fdp.ConsumeRemainingBytes<std::uint8_t>();

  const fs::path input = meetrix::fuzz::ScratchDir() / "recording.mp4";
  const fs::path output = meetrix::fuzz::ScratchDir() / "repaired.mp4";
  meetrix::fuzz::WriteFile(input, recording.data(), recording.size());

  std::ostringstream out;
  meetrix::recording::InitOutputStream(out);
  meetrix::recording::SetF4VDriftThreshold(threshold);
  CF4VManipulator manipulator(out);
  // The failures a hostile file may cause; anything else is a fault.
  auto step = [&](auto&& run) {
    int result = -1;
    try {
      result = run();
    } catch (const meetrix::recording::RecordingError&) {
    } catch (const f4v::Exception&) {
    }
    CheckOutcome(result, input, output);
  };
  step([&] {
    CF4VManipulator::TickCounts counts;
    bool backward = false;
    const bool skew = manipulator.Detect(input.string(), counts, backward, true);
    meetrix::recording::F4VDetectionVerdict(skew, backward, counts, true, out);
    return -1;
  });
  step([&] { return manipulator.HandleSampleTimings(input.string(), output.string(), true); });
  step([&] { return manipulator.ForceRepair(input.string(), output.string(), info); });
  return 0;
}
