#pragma once
// What the transcoder needs of the PDF library: a per-thread instance and
// documents with their page geometry and labels. The library itself plugs
// in behind PdfEngine.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "meetrix/klu/types.h"
#include "portfolio_model.h"

namespace quorvel {

// Raised when a document cannot be opened or read.
class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A rectangle in 16.16 fixed point, as the library reports boxes.
struct FixedRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// One open document; closed when the object goes. Used only on the thread
// that opened it.
class PdfDocument {
 public:
  virtual ~PdfDocument() = default;
  virtual uint32_t PageCount() = 0;
  virtual FixedRect CropBox(int32_t index) = 0;
  // Degrees: 0, 90, 180 or 270.
  virtual int32_t Rotation(int32_t index) = 0;
  // UTF-8; empty when the page has no label.
  virtual std::string PageLabel(int32_t index) = 0;
  // The catalog has an interactive form.
  virtual bool HasForms() = 0;
  // The document is a portfolio (a PDF collection).
  virtual bool IsCollection() = 0;

  // Page drawing, for the page workers. A document that cannot draw raises
  // PdfError.
  //
  // The page's content uses transparency.
  virtual bool HasTransparency(int32_t index);
  // The page's transparency can be passed on to the movie: its group and
  // those of the forms it reaches blend in RGB.
  virtual bool CanKeepTransparency(int32_t index);
  // The colour family of the page group's colour space (0 gray, 1 RGB,
  // 2 CMYK, 3 Lab), or -1 when the page has no group colour space.
  virtual int32_t GroupColorFamily(int32_t index);
  // Draws the page into the port (a VRX port container); false when the
  // time limit (seconds, none when 0 or less) ran out first.
  virtual bool DrawPage(int32_t seconds, int32_t index, KLUContainer port);
  // The base address of the document's links (the catalog's URI Base), when
  // it has one.
  virtual std::optional<std::string> BaseAddress();

  // Portfolios, for the portfolio conversion; a document that cannot give
  // them raises PdfError.
  //
  // The collection's view, navigator and schema.
  virtual PortfolioDescription DescribePortfolio();
  // Calls `visit` for each entry of the tree, in order, until it answers
  // false; a tree the document does not have has no entries. What `visit`
  // raises leaves the walk.
  virtual void WalkPortfolioTree(PortfolioTree tree, const PortfolioVisitor& visit);
};

class PdfEngine {
 public:
  virtual ~PdfEngine() = default;
  // Starts the library's instance on the calling thread; false when it
  // cannot. The resource directory is the "-c" folder, or none.
  virtual bool InitThread(const std::optional<std::string>& resourceDir, KLULookupProc lookup) = 0;
  // Ends the calling thread's instance.
  virtual void EndThread() = 0;
  // Opens the document; raises PdfError("Unable to open pdf") when it
  // cannot, with needsPassword set when the document asked for a password.
  virtual std::unique_ptr<PdfDocument> Open(const std::string& path, const std::string& password,
                                            bool& needsPassword) = 0;
};

// Ends the calling thread's instance when it goes.
class PdfEngineContext {
 public:
  explicit PdfEngineContext(PdfEngine& engine) : m_engine(&engine) {}
  PdfEngineContext(const PdfEngineContext&) = delete;
  PdfEngineContext& operator=(const PdfEngineContext&) = delete;
  ~PdfEngineContext() { m_engine->EndThread(); }

 private:
  PdfEngine* m_engine;
};

}  // namespace quorvel
