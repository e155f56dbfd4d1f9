// quorvelapp: turns a PDF document into one movie per page, or one thumbnail
// per page, described by "layout.xml".

#include <malloc.h>

#include <iostream>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "entry.h"
#include "meetrix/client/errors.h"
#include "meetrix/platform/exit_code.h"
#include "page_worker.h"
#include "pdf/pdf_layer.h"
#include "pdf/portfolio_layer.h"
#include "portfolio.h"
#include "rich_media.h"
#include "test_movie.h"
#include "thumbnails.h"

namespace {

// One open document of the PDF library, seen through the driver's interface.
class LibraryDocument : public quorvel::PdfDocument {
 public:
  LibraryDocument(const std::string& path, const char* password, bool& needsPassword)
      : m_doc(path, password, needsPassword) {}
  uint32_t PageCount() override { return static_cast<uint32_t>(m_doc.PageCount()); }
  quorvel::FixedRect CropBox(int32_t index) override {
    const VMRKFixedRect box = m_doc.CropBox(index);
    return {box.left, box.top, box.right, box.bottom};
  }
  int32_t Rotation(int32_t index) override { return m_doc.Rotation(index); }
  std::string PageLabel(int32_t index) override { return m_doc.PageLabel(index).value_or(""); }
  bool HasForms() override { return quorvel::pdf::HasForms(m_doc.Handle()); }
  bool HasTransparency(int32_t index) override {
    return Library([&] { return quorvel::pdf::PageHasTransparency(m_doc.Handle(), index); });
  }
  bool CanKeepTransparency(int32_t index) override {
    return Library([&] { return quorvel::pdf::CanKeepTransparency(m_doc.Handle(), index); });
  }
  int32_t GroupColorFamily(int32_t index) override {
    return Library([&] { return quorvel::pdf::PageGroupColorFamily(m_doc.Handle(), index); });
  }
  bool DrawPage(int32_t seconds, int32_t index, KLUContainer port) override {
    return Library([&] {
      return quorvel::pdf::DrawPageWithTimeLimit(seconds, m_doc.Handle(), index,
                                                 KLU_T_MT::TKLUContainerHolder(port));
    });
  }
  std::optional<std::string> BaseAddress() override {
    return Library([&] { return quorvel::pdf::ReadDocumentBaseAddress(m_doc.Handle()); });
  }
  VMRKDocument Handle() const { return m_doc.Handle(); }
  bool IsCollection() override {
    return Library([&] { return quorvel::pdf::IsCollection(m_doc.Handle()); });
  }
  quorvel::PortfolioDescription DescribePortfolio() override {
    return Library([&] { return quorvel::pdf::DescribePortfolio(m_doc.Handle()); });
  }
  void WalkPortfolioTree(quorvel::PortfolioTree tree,
                         const quorvel::PortfolioVisitor& visit) override {
    Library([&] { quorvel::pdf::WalkPortfolioTree(m_doc.Handle(), tree, visit); });
  }

 private:
  // A raise of the PDF library is the page's end, not the worker's.
  template <typename Fn>
  static std::invoke_result_t<Fn> Library(Fn&& fn) {
    try {
      return fn();
    } catch (const quorvel::pdf::PdfLibraryError& error) {
      throw quorvel::PdfError(error.what());
    }
  }

  quorvel::pdf::PdfDocument m_doc;
};

class LibraryEngine : public quorvel::PdfEngine {
 public:
  bool InitThread(const std::optional<std::string>& resourceDir, KLULookupProc lookup) override {
    // The library's start-up is not safe to run on two threads at once.
    std::lock_guard<std::mutex> lock(m_start);
    return quorvel::pdf::InitPdfEngine(resourceDir, lookup) == 0;
  }
  void EndThread() override {
    quorvel::pdf::EndPdfEngineContext(new quorvel::pdf::PdfEngineContext);
  }
  std::unique_ptr<quorvel::PdfDocument> Open(const std::string& path, const std::string& password,
                                             bool& needsPassword) override {
    try {
      return std::make_unique<LibraryDocument>(path, password.empty() ? nullptr : password.c_str(),
                                               needsPassword);
    } catch (const WEHException& error) {
      throw quorvel::PdfError(error.what());
    }
  }

 private:
  std::mutex m_start;
};

}  // namespace

int main(int argc, char** argv) {
  // Every page allocates and frees blocks of a few hundred kilobytes; kept
  // in the heap instead of fresh mappings they are not faulted in and zeroed
  // again for each page (100 pages on one worker: 8.5 s against 3.2 s), and
  // the workers do not stall each other unmapping them.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  std::vector<std::string> args(argv + 1, argv + argc);
  LibraryEngine pdf;
  quorvel::ProgramServices services;
  services.conversion.pdf = &pdf;
  services.conversion.diagnostics = &std::cerr;
  services.startColorEngine = &quorvel::StartColorEngine;
  services.conversion.buildColorOptions = [](const quorvel::ColorProfileFiles& files) {
    return std::make_shared<const quorvel::ColorOptions>(
        quorvel::BuildColorOptions(files.rgb, files.cmyk));
  };
  quorvel::PageServices pages;
  pages.diagnostics = &std::cerr;
  // Every document of the page workers is one LibraryEngine opened.
  pages.convertRichMedia = [](const quorvel::RichMediaRequest& request) {
    const auto* document = static_cast<const LibraryDocument*>(request.document);
    try {
      return quorvel::ConvertRichMedia(document->Handle(), request, &std::cerr);
    } catch (const quorvel::pdf::PdfLibraryError& error) {
      throw quorvel::PdfError(error.what());
    }
  };
  services.conversion.processPages = quorvel::MakePageProcessor(pages);
  services.createThumbnails = [](quorvel::ConversionContext& context,
                                 const quorvel::ThumbnailRequest& request, bool& needsPassword) {
    return quorvel::CreateThumbnails(context, request, needsPassword, &std::cerr);
  };
  services.conversion.convertPortfolio = quorvel::MakePortfolioConverter(services, &std::cerr);
  services.createTestSWF = [&](quorvel::ConversionContext& context) {
    return quorvel::CreateTestSWF(context,
                                  {&pdf, services.conversion.buildColorOptions, &std::cerr});
  };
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
