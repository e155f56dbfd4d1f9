#pragma once
// One SWF conversion run: opens the document, starts the page workers, feeds
// the page queue, joins the workers and writes "layout.xml" (or, when the
// run was aborted, deletes the movies it wrote).

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pdf/libraries.h"
#include "pdf/pdf_engine.h"
#include "run_state.h"
#include "worker.h"

namespace quorvel {

struct ConversionRequest {
  std::string input;
  std::string outputDir;  // a prefix of every output name
  int32_t threads = 1;
  std::string password;
  bool network = false;
  uint32_t minPage = 0;
  uint32_t maxPage = 1000000;
  bool richMedia = false;
  bool portfolio = false;
  bool links = false;
  bool transparency = false;
  bool inlineInput = false;
  int32_t pageTimeLimit = -1;
  int32_t maxFailures = -1;
  bool as2 = false;
};

// The default colour profiles of a run, as absolute paths.
struct ColorProfileFiles {
  std::string rgb;
  std::string cmyk;
};

// What a run calls on that comes from elsewhere.
struct ConversionServices {
  PdfEngine* pdf = nullptr;
  // Builds the colour-conversion options from the default profiles; when
  // empty, the workers get none.
  std::function<std::shared_ptr<const ColorOptions>(const ColorProfileFiles&)> buildColorOptions;
  // The workers' page loop.
  PageProcessor processPages;
  // Converts a portfolio and its members; when empty, a portfolio run
  // fails. `aborted` is set when a member's run was aborted.
  std::function<bool(ConversionContext&, PdfDocument&, const ConversionRequest&,
                     bool& needsPassword, bool& aborted)>
      convertPortfolio;
  // Where failures are explained; null for silence.
  std::ostream* diagnostics = nullptr;
};

// True on success; never raises. needsPassword is set when the document
// asked for a password, aborted when the run ended on its abort flag.
bool ConvertDocument(ConversionContext& context, const ConversionRequest& request,
                     const ConversionServices& services, bool& needsPassword, bool& aborted);

// Runs the workers over the requested pages of an open document. Raises on
// failure.
void ConvertPages(ConversionContext& context, PdfDocument& document,
                  const ConversionRequest& request, const ConversionServices& services);

// The default profiles below the resource folder ("-c", else the common
// files folder); raises "Cannot open <path> for read" when one cannot be read.
ColorProfileFiles FindColorProfiles(const ConversionContext& context);

// What "layout.xml" tells of the document and of the pages of the range
// before any movie is made.
struct LayoutPages {
  struct Page {
    uint32_t number = 0;  // from 1
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string label;
  };
  uint32_t pageCount = 0;
  bool hasForms = false;
  bool collection = false;
  std::vector<Page> pages;
};
LayoutPages ReadLayoutPages(PdfDocument& document, uint32_t minPage, uint32_t maxPage);

// The text of "layout.xml" for the pages of the range, from the page
// outcomes of the run. Lines end with CR LF.
std::string LayoutText(const LayoutPages& layout, const std::map<int32_t, PageOutcome>& pages);
std::string LayoutText(PdfDocument& document, uint32_t minPage, uint32_t maxPage,
                       const std::map<int32_t, PageOutcome>& pages);

// Writes `text` to `path` completely or not at all; raises on failure, and
// when `path` is one of `inputs`.
void WriteFileAtomically(const std::string& path, const std::string& text,
                         std::span<const std::string> inputs = {});

// The base address relative link addresses are joined to ("-g"): the
// document's, read before the workers start; empty when it has none.
void SetDocumentBaseAddress(const std::string& address);
std::string DocumentBaseAddress();

// The name of a page's movie: the output prefix, the page number, ".swf".
std::string MovieName(const std::string& outputDir, int32_t index);

}  // namespace quorvel
