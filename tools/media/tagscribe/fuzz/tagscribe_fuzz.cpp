// libFuzzer harness: tagscribe run over a file made of arbitrary bytes. The
// XML it writes must read back with libxml2; a status other than 0 or 1, or
// a failed run that leaves an output, is a fault too. Run it with
// -close_fd_mask=2: the program reports on standard error.

#include <libxml/parser.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Program.h"
#include "fuzz_scratch.h"

namespace {

namespace fs = std::filesystem;

void Quiet(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlSetGenericErrorFunc(nullptr, Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path input = meetrix::fuzz::ScratchDir() / "input.flv";
  const fs::path output = meetrix::fuzz::ScratchDir() / "output.xml";
  meetrix::fuzz::WriteFile(input, data, size);
  std::error_code ec;
  fs::remove(output, ec);
  const std::string in_arg = input.string(), out_arg = output.string();
  const char* argv[] = {"tagscribe", "-i", in_arg.c_str(), "-o", out_arg.c_str(), nullptr};
  const int status = tagscribe::RunTagscribe(5, argv);
  if (status != 0 && status != 1) std::abort();
  if (status == 1) {
    if (fs::exists(output)) std::abort();
    return 0;
  }
  xmlDocPtr doc = xmlReadFile(out_arg.c_str(), nullptr, XML_PARSE_NONET);
  if (doc == nullptr) {
    const xmlError* error = xmlGetLastError();
    std::fprintf(stdout, "malformed XML: %s\n", error && error->message ? error->message : "?");
    std::fflush(stdout);
    std::abort();
  }
  xmlFreeDoc(doc);
  return 0;
}
