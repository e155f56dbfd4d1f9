/*
 * Runs one page worker from library start to the end of its page loop, and gives the document
 * operations default bodies that raise PdfError, apart from the base address, which is reported as
 * absent. In Run, control passes from the per-thread library start through the barrier to a
 * document opened for this worker alone, which goes to the page callback together with the worker.
 */
#include "worker.h"

#include <stdexcept>

#include "pdf/libraries.h"

namespace quorvel {

bool PdfDocument::HasTransparency(int32_t) {
  throw PdfError("this document cannot draw pages");
}
bool PdfDocument::CanKeepTransparency(int32_t) {
  throw PdfError("this document cannot draw pages");
}
int32_t PdfDocument::GroupColorFamily(int32_t) {
  throw PdfError("this document cannot draw pages");
}
bool PdfDocument::DrawPage(int32_t, int32_t, KLUContainer) {
  throw PdfError("this document cannot draw pages");
}
std::optional<std::string> PdfDocument::BaseAddress() {
  return std::nullopt;
}
PortfolioDescription PdfDocument::DescribePortfolio() {
  throw PdfError("this document cannot describe a portfolio");
}
void PdfDocument::WalkPortfolioTree(PortfolioTree, const PortfolioVisitor&) {
  throw PdfError("this document cannot give a portfolio's files");
}

MySWFThread::MySWFThread(WorkerSettings settings, MTQueue& queue,
                         std::shared_ptr<const ColorOptions> colors, PdfEngine& pdf,
                         PageProcessor processPages)
    : m_settings(std::move(settings)),
      m_queue(queue),
      m_colors(std::move(colors)),
      m_pdf(pdf),
      m_processPages(std::move(processPages)) {}

// Joining in a base destructor would come too late, since the members declared here are destroyed
// before it runs.
MySWFThread::~MySWFThread() {
  Join();
}

void MySWFThread::Run() {
  // Declared before the document so that it outlives it, also when an exception unwinds the
  // function.
  std::unique_ptr<PdfEngineContext> instance;
  {
    // Arriving counts down the barrier even when the start below fails, so
    // the others are not kept waiting.
    mycondition barrier(GlobalCondition());
    // Under the global mutex: the library's per-thread starts run one at a
    // time.
    if (!m_pdf.InitThread(m_settings.resourceDir, KeptLookup())) {
      throw std::runtime_error("couldn't initialize pfd library");
    }
    instance = std::make_unique<PdfEngineContext>(m_pdf);
    barrier.Wait();
  }
  bool needsPassword = false;
  std::unique_ptr<PdfDocument> document =
      m_pdf.Open(m_settings.documentPath, m_settings.password, needsPassword);
  // An empty callback is allowed: the document is then just opened and closed.
  if (m_processPages) m_processPages(*this, *document);
  document.reset();
}

}  // namespace quorvel
