// quorvelapp: turns a PDF document into one movie per page, or one thumbnail
// per page, described by "layout.xml".

#include <iostream>
#include <string>
#include <vector>

#include "entry.h"
#include "meetrix/platform/exit_code.h"

namespace {

// Stands in until the PDF library is built in: the start-up runs, and any
// document fails to open with a clear message.
class NoPdfEngine : public quorvel::PdfEngine {
 public:
  bool InitThread(const std::optional<std::string>&, KLULookupProc) override { return true; }
  void EndThread() override {}
  std::unique_ptr<quorvel::PdfDocument> Open(const std::string&, const std::string&,
                                             bool&) override {
    throw quorvel::PdfError("Unable to open pdf: this build has no PDF library");
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  NoPdfEngine pdf;
  quorvel::ProgramServices services;
  services.conversion.pdf = &pdf;
  services.conversion.diagnostics = &std::cerr;
  try {
    return meetrix::platform::ToExitStatus(
        quorvel::RunQuorvel(args, services, std::cout, std::cerr));
  } catch (const std::exception& error) {
    std::cerr << "quorvelapp: " << error.what() << '\n';
  } catch (...) {
    std::cerr << "quorvelapp: unexpected failure\n";
  }
  return quorvel::kExitFailed;
}
