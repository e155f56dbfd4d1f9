// libFuzzer harness: any bytes through the SWF header and tag reader, then
// through the swfinfo run over a file holding them, as the program reads it.
// A crash, hang or sanitizer report is a fault, and so is a tag walk that
// leaves the data or stands still, or a failed run that printed a report.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz_scratch.h"
#include "meetrix/swf/swf_header.h"
#include "swf_info.h"

namespace {

using namespace meetrix::swf;

void WalkTags(std::span<const std::uint8_t> data) {
  SwfMovieHeader header;
  if (ParseMovieHeader(data, header) != HeaderStatus::kOk) return;
  if (header.size > data.size() || header.size > kSwfMaxHeaderSize) std::abort();
  for (std::size_t offset = header.size;;) {
    const auto tag = ReadTag(data, offset);
    if (!tag) return;
    if (tag->next <= offset || tag->next > data.size()) std::abort();
    if (tag->body.data() < data.data() ||
        tag->body.data() + tag->body.size() > data.data() + data.size()) {
      std::abort();
    }
    if (tag->code == kSwfEndTag) return;
    offset = tag->next;
  }
}

void RunProgram(const std::uint8_t* data, std::size_t size) {
  static std::FILE* const err = std::fopen("/dev/null", "w");
  static const std::string path = (meetrix::fuzz::ScratchDir() / "input.swf").string();
  meetrix::fuzz::WriteFile(path, data, size);
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  if (!out || !err) std::abort();
  const int status = RunSwfInfo(path.c_str(), out, err);
  std::fclose(out);
  if ((status == 0) != (length > 0)) std::abort();
  std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WalkTags({data, size});
  RunProgram(data, size);
  return 0;
}
