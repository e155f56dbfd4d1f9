// libFuzzer harness: the companion files of a recording made of arbitrary
// bytes: "indexstream.flv" and one "ftstage" file are read as Tavrel reads
// them, and the report is printed. The last four bytes give the length of
// the index file; the stage file gets the rest.

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/flv/error.h"
#include "meetrix/recording/error.h"
#include "meetrix/recording/recording_index.h"

namespace {

namespace fs = std::filesystem;

const fs::path& WorkDir() {
  static const fs::path dir = [] {
    // Under TMPDIR: run-fuzz.sh points it at its work folder and empties it
    // afterwards, since libFuzzer ends a timed run without atexit handlers.
    std::string name = fs::temp_directory_path().string();
    name += "/recording-index-fuzz-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    std::atexit([] { std::error_code ec; fs::remove_all(WorkDir(), ec); });
    return fs::path(name);
  }();
  return dir;
}

void Save(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::uint32_t split = fdp.ConsumeIntegral<std::uint32_t>();
  const std::vector<std::uint8_t> files = fdp.ConsumeRemainingBytes<std::uint8_t>();
  const std::size_t index_size = std::min<std::size_t>(split, files.size());
  Save(WorkDir() / "indexstream.flv", files.data(), index_size);
  Save(WorkDir() / "ftstage1.flv", files.data() + index_size, files.size() - index_size);

  std::ostringstream out;
  meetrix::recording::InitOutputStream(out);
  const std::string input = (WorkDir() / "stream.flv").string();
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
