// libFuzzer harness: open, page count, crop boxes and labels of any bytes
// through the program's layer. A library error is an expected answer; a
// crash, hang or sanitizer report is a fault.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "meetrix/client/bootstrap.h"
#include "meetrix/engines/fontivar.h"
#include "pdf_layer.h"

namespace {

bool StartOnce() {
  static const bool started = [] {
    KLULookupProc lookup = KLU_T_MT::KLUStartClient(nullptr, nullptr, nullptr);
    return lookup && FontivarStart(lookup, 0x12, 0, nullptr) != 0 &&
           quorvel::pdf::InitPdfEngine(std::nullopt, lookup) == 0;
  }();
  return started;
}

std::string InputPath() {
  return "/tmp/meetrix-pdf-fuzz-" + std::to_string(getpid()) + ".pdf";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartOnce()) return 0;
  static const std::string path = InputPath();
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  try {
    bool needs_password = false;
    quorvel::pdf::PdfDocument doc(path, nullptr, needs_password);
    const int32_t count = doc.PageCount();
    for (int32_t i = 0; i < count && i < 8; ++i) {
      try {
        doc.CropBox(i);
        doc.Rotation(i);
        doc.PageLabel(i);
      } catch (const quorvel::pdf::PdfLibraryError&) {
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
