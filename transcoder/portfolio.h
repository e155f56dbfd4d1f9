#pragma once
// Portfolio conversion ("-f" on a PDF collection): "collection.xml" describes
// the collection's view, navigator and schema; its resources and embedded
// files are written into folders beside it; and each embedded PDF document
// this run wrote is converted again into movies and a first-page thumbnail
// under "ConvertedFiles/".

#include <functional>
#include <iosfwd>
#include <string>

#include "driver.h"
#include "entry.h"
#include "pdf/portfolio_model.h"

namespace quorvel {

// The text of "collection.xml". Lines end with CR LF.
std::string CollectionText(const PortfolioDescription& portfolio);

// A member document's name: its file name cut at the first ".pdf", or, when
// it has none in lower case, without its last four characters.
std::string MemberName(const std::string& fileName);

struct PortfolioServices {
  // One member converted as a document of its own.
  std::function<bool(const ConversionRequest&, bool& needsPassword, bool& aborted)> convertDocument;
  std::function<bool(const ThumbnailRequest&, bool& needsPassword)> createThumbnails;
  // Where skipped entries and failed writes are explained; null for silence.
  std::ostream* diagnostics = nullptr;
};

// Converts the open portfolio `document` for `request` (its output prefix,
// options and page time limit). False when "collection.xml" cannot be
// written or a member fails: the members after it are not converted. A
// member whose run was aborted stops the portfolio with `aborted` set. An
// entry whose name is unsafe, or whose file cannot be written, is reported
// and left out. Raises what the document raises.
bool ConvertPortfolio(PdfDocument& document, const ConversionRequest& request,
                      const PortfolioServices& services, bool& needsPassword, bool& aborted);

// The driver's portfolio conversion over the program's own services: members
// go through ConvertDocument with `services.conversion` and their
// thumbnails through `services.createThumbnails`. `services` must outlive
// the run.
decltype(ConversionServices::convertPortfolio) MakePortfolioConverter(
    const ProgramServices& services, std::ostream* diagnostics);

}  // namespace quorvel
