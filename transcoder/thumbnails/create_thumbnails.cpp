// Thumbnail mode over the PDF library: each page is drawn into a raster port
// over the page's own buffer.

#include <sys/stat.h>

#include <ostream>

#include "driver.h"
#include "meetrix/client/color.h"
#include "meetrix/client/dictionary.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "pdf/libraries.h"
#include "pdf/pdf_layer.h"
#include "thumbnails.h"

namespace quorvel {
namespace {

// The base colour space the raster is drawn in: family 1 (RGB).
constexpr int32_t kRGBFamily = 1;

class LibraryPages : public ThumbnailPages {
 public:
  LibraryPages(const pdf::PdfDocument& document, const KLU_T_MT::CVRXDictionary& colors,
               int32_t timeLimit)
      : m_document(document), m_colors(colors), m_timeLimit(timeLimit) {}

  uint32_t PageCount() override {
    const int32_t count = m_document.PageCount();
    return count > 0 ? static_cast<uint32_t>(count) : 0;
  }

  FixedRect CropBox(int32_t index) override {
    const VMRKFixedRect box = m_document.CropBox(index);
    return {box.left, box.top, box.right, box.bottom};
  }

  void Draw(int32_t index, const ThumbnailGeometry& geometry,
            const KLU_T_MT::CKLUSharedBuff& raster) override {
    const int32_t bounds[4] = {0, 0, static_cast<int32_t>(geometry.pixelWidth),
                               static_cast<int32_t>(geometry.pixelHeight)};
    KLU_T_MT::CVRXImage image;
    {
      // The image keeps its own reference of the colour space.
      const KLU_T_MT::CVRXColorSpace space(kRGBFamily, false);
      image = KLU_T_MT::CVRXImage(bounds, raster, space);
    }
    KLU_T_MT::CVRXRasterPort port(image);
    // The page's colours are converted with the run's default profiles, as
    // the movies' are.
    if (KLUError error = port.PortProcs()->SetColorConvertOptions(port.GetContainer(),
                                                                  m_colors.GetContainer())) {
      KLU_T_MT::ThrowKLUError(error);
    }
    port.Scale(geometry.scaleX, geometry.scaleY);
    port.Translate(-static_cast<float>(geometry.left), -static_cast<float>(geometry.top));
    if (!pdf::DrawPageWithTimeLimit(m_timeLimit, m_document.Handle(), index,
                                    KLU_T_MT::TKLUContainerHolder(port.GetContainer()))) {
      throw PageTimedOut();
    }
  }

 private:
  const pdf::PdfDocument& m_document;
  const KLU_T_MT::CVRXDictionary& m_colors;
  int32_t m_timeLimit;
};

}  // namespace

bool CreateThumbnails(ConversionContext& context, const ThumbnailRequest& request,
                      bool& needsPassword, std::ostream* diagnostics) {
  try {
    const pdf::PdfDocument document(request.input,
                                    request.password.empty() ? nullptr : request.password.c_str(),
                                    needsPassword);
    // One level, as a prefix "dir/name" names a folder "name" too; an
    // existing folder or any error is left to the first file's open.
    ::mkdir(request.outputDir.c_str(), 0777);
    const ColorProfileFiles profiles = FindColorProfiles(context);
    const KLU_T_MT::CVRXDictionary colors = BuildColorOptions(profiles.rgb, profiles.cmyk);
    LibraryPages pages(document, colors, request.pageTimeLimit);
    // A damaged file whose page tree is lost opens, but has nothing to give.
    if (pages.PageCount() == 0) throw PdfError("the document has no pages that can be read");
    const ThumbnailJob job{.outputDir = request.outputDir,
                           .dpi = request.dpi,
                           .minPage = request.minPage,
                           .maxPage = request.maxPage,
                           .firstPageOnly = request.firstPageOnly,
                           .input = request.input};
    return WriteThumbnails(pages, job, diagnostics);
  } catch (const std::exception& error) {
    if (diagnostics) *diagnostics << "quorvelapp: " << error.what() << '\n';
  } catch (...) {
    if (diagnostics) *diagnostics << "quorvelapp: the thumbnails could not be made\n";
  }
  return false;
}

}  // namespace quorvel
