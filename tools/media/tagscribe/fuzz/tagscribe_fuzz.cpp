// libFuzzer harness: tagscribe run over a file made of arbitrary bytes. The
// XML it writes must read back with libxml2; a status other than 0 or 1, or
// a failed run that leaves an output, is a fault too. Run it with
// -close_fd_mask=2: the program reports on standard error.

#include <libxml/parser.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Program.h"

namespace {

namespace fs = std::filesystem;

const fs::path& WorkDir() {
  static const fs::path dir = [] {
    // Under TMPDIR: run-fuzz.sh points it at its work folder and empties it
    // afterwards, since libFuzzer ends a timed run without atexit handlers.
    std::string name = fs::temp_directory_path().string();
    name += "/tagscribe-fuzz-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(WorkDir(), ec);
    });
    return fs::path(name);
  }();
  return dir;
}

void Quiet(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlSetGenericErrorFunc(nullptr, Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path input = WorkDir() / "input.flv";
  const fs::path output = WorkDir() / "output.xml";
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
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
