#pragma once
// Thumbnail mode ("-t dpi"): one PNG per selected page, drawn at the
// requested resolution from the page's crop box, named by appending the page
// number and ".png" to the output prefix.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

#include "entry.h"
#include "pdf/pdf_engine.h"

namespace KLU_T_MT {
class CKLUSharedBuff;
}

namespace quorvel {

// Where one page lands in its raster. The crop box is rounded outwards to
// whole points (L, T, R, B); a page point (x, y) lands on column
// (x - L) * W / w and row (T - y) * H / h.
struct ThumbnailGeometry {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width = 0;        // w = R - L, in points
  int32_t height = 0;       // h = T - B, in points
  int64_t pixelWidth = 0;   // W = w * dpi / 72, truncated
  int64_t pixelHeight = 0;  // H = h * dpi / 72, truncated
  // The port's Scale before its Translate(-L, -T); scaleY is negative.
  float scaleX = 0;
  float scaleY = 0;

  bool Empty() const { return pixelWidth <= 0 || pixelHeight <= 0; }
  // 4 * W * H, or nullopt when that passes kMaxRasterBytes.
  std::optional<uint32_t> RasterBytes() const;
};

// The largest raster one page is drawn into: 64 million pixels (8000 x 8000,
// an A0 sheet at 150 dpi is 35 million). Two rasters may be alive at once,
// and the drawing needs about as much again: a larger page is refused rather
// than let a small file ask for gigabytes.
inline constexpr uint32_t kMaxRasterBytes = 256u << 20;

// The geometry of a crop box given in 16.16 fixed point.
ThumbnailGeometry ComputeThumbnailGeometry(const FixedRect& cropBox, int32_t dpi);

// The output prefix, the page number and ".png"; nullopt when the name does
// not fit 519 bytes, which the page is refused for rather than truncated.
std::optional<std::string> ThumbnailFileName(const std::string& outputDir, uint32_t pageNumber);

// Packs 4-byte pixels (one unused byte, then R, G, B) into 3-byte RGB pixels
// in place, from the front: no pixel overwrites bytes not yet read.
void PackRasterToRGB(uint8_t* raster, size_t pixels);

// A page that did not draw within its time limit: it is reported and not
// written, and the other pages still run.
class PageTimedOut : public std::runtime_error {
 public:
  PageTimedOut() : std::runtime_error("the page took longer than its time limit") {}
};

// What the page loop needs of an open document.
class ThumbnailPages {
 public:
  virtual ~ThumbnailPages() = default;
  virtual uint32_t PageCount() = 0;
  virtual FixedRect CropBox(int32_t index) = 0;
  // Draws the page into `raster` (4 * W * H bytes: one unused byte, then R,
  // G, B per pixel, row 0 at the top of the page) through the geometry's
  // transformation. Raises when the page cannot be drawn.
  virtual void Draw(int32_t index, const ThumbnailGeometry& geometry,
                    const KLU_T_MT::CKLUSharedBuff& raster) = 0;
};

struct ThumbnailJob {
  std::string outputDir;  // a prefix of every file name
  int32_t dpi = 72;
  uint32_t minPage = 0;
  uint32_t maxPage = 1000000;
  bool firstPageOnly = false;
  std::string input = {};  // the document, never to be overwritten
};

// Writes the thumbnail of every selected page. A page whose box rounds to no
// pixels is skipped. A page that cannot be written (too large, a name too
// long, a libpng error) is reported and the other pages still run; the
// result is then false. Raises what ends the whole run (a stream error, the
// document failing); pages written before stay on disk.
bool WriteThumbnails(ThumbnailPages& pages, const ThumbnailJob& job, std::ostream* diagnostics);

// Thumbnail mode over the PDF library: opens the document, creates the
// output folder (one level) and writes the pages. False, with the reason on
// `diagnostics`, when the document cannot be opened (needsPassword is then
// set when it asked for a password), the run failed, or a page was not
// written. Never raises.
bool CreateThumbnails(ConversionContext& context, const ThumbnailRequest& request,
                      bool& needsPassword, std::ostream* diagnostics);

}  // namespace quorvel
