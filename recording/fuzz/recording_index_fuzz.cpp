// libFuzzer harness: the companion files of a recording made of arbitrary
// bytes: "indexstream.flv" and one "ftstage" file are read as Tavrel reads
// them, and the report is printed. The last four bytes give the length of
// the index file; the stage file gets the rest.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "meetrix/flv/error.h"
#include "meetrix/recording/error.h"
#include "meetrix/recording/recording_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::uint32_t split = fdp.ConsumeIntegral<std::uint32_t>();
  const std::vector<std::uint8_t> files = fdp.ConsumeRemainingBytes<std::uint8_t>();
  const std::size_t index_size = std::min<std::size_t>(split, files.size());
  const auto& dir = meetrix::fuzz::ScratchDir();
  meetrix::fuzz::WriteFile(dir / "indexstream.flv", files.data(), index_size);
  meetrix::fuzz::WriteFile(dir / "ftstage1.flv", files.data() + index_size,
                           files.size() - index_size);

  std::ostringstream out;
  meetrix::recording::InitOutputStream(out);
  const std::string input = (dir / "stream.flv").string();
  try {
    meetrix::recording::RecordingStreamInfo info;
    meetrix::recording::AnalyseRecordingIndex(input, info);
    meetrix::recording::PrintRecordingReport(out, input, info);
  } catch (const meetrix::recording::RecordingError&) {
    // A companion file that is not FLV fails the run with a message.
  } catch (const meetrix::flv::Error&) {
  }
  return 0;
}
