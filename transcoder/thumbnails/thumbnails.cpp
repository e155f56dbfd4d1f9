#include "thumbnails.h"

#include <cmath>
#include <limits>
#include <ostream>

#include "meetrix/client/shared_buff.h"
#include "png_writer.h"

namespace quorvel {
namespace {

// The file name is handed on in a buffer of this many bytes, its NUL included.
constexpr size_t kFileNameBuffer = 520;

float FixedToFloat(int32_t value) {
  return static_cast<float>(static_cast<double>(value) * (1.0 / 65536.0));
}

// Each quotient is formed in double precision from the float values of its
// operands, then kept as a float.
float Quotient(int64_t numerator, int64_t denominator) {
  return static_cast<float>(static_cast<double>(static_cast<float>(numerator)) /
                            static_cast<double>(static_cast<float>(denominator)));
}

void Report(std::ostream* diagnostics, uint32_t page, const std::string& text) {
  if (diagnostics) *diagnostics << "quorvelapp: page " << page << ": " << text << '\n';
}

}  // namespace

std::optional<uint32_t> ThumbnailGeometry::RasterBytes() const {
  if (Empty()) return uint32_t{0};
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  const auto w = static_cast<uint64_t>(pixelWidth);
  const auto h = static_cast<uint64_t>(pixelHeight);
  if (w > kMax / 4 || h > kMax / 4 / w) return std::nullopt;
  return static_cast<uint32_t>(4 * w * h);
}

ThumbnailGeometry ComputeThumbnailGeometry(const FixedRect& cropBox, int32_t dpi) {
  ThumbnailGeometry g;
  g.left = static_cast<int32_t>(std::floor(FixedToFloat(cropBox.left)));
  g.right = static_cast<int32_t>(std::ceil(FixedToFloat(cropBox.right)));
  g.top = static_cast<int32_t>(std::ceil(FixedToFloat(cropBox.top)));
  g.bottom = static_cast<int32_t>(std::floor(FixedToFloat(cropBox.bottom)));
  g.width = g.right - g.left;
  g.height = g.top - g.bottom;
  g.pixelWidth = int64_t{g.width} * dpi / 72;
  g.pixelHeight = int64_t{g.height} * dpi / 72;
  // An empty page gets no scale: it would divide by zero.
  if (!g.Empty()) {
    g.scaleX = Quotient(g.pixelWidth, g.width);
    g.scaleY = Quotient(g.pixelHeight, int64_t{g.bottom} - g.top);
  }
  return g;
}

std::optional<std::string> ThumbnailFileName(const std::string& outputDir, uint32_t pageNumber) {
  std::string name = outputDir + std::to_string(pageNumber) + ".png";
  if (name.size() + 1 > kFileNameBuffer) return std::nullopt;
  return name;
}

void PackRasterToRGB(uint8_t* raster, size_t pixels) {
  for (size_t k = 0; k < pixels; ++k) {
    raster[3 * k] = raster[4 * k + 1];
    raster[3 * k + 1] = raster[4 * k + 2];
    raster[3 * k + 2] = raster[4 * k + 3];
  }
}

bool WriteThumbnails(ThumbnailPages& pages, const ThumbnailJob& job, std::ostream* diagnostics) {
  uint32_t count = pages.PageCount();
  if (job.firstPageOnly && count != 0) count = 1;
  bool allWritten = true;
  for (uint32_t index = 0; index < count; ++index) {
    const uint32_t number = index + 1;
    if (number < job.minPage || number > job.maxPage) continue;

    const auto page = static_cast<int32_t>(index);
    const ThumbnailGeometry geometry = ComputeThumbnailGeometry(pages.CropBox(page), job.dpi);
    if (geometry.Empty()) {
      // Not a failure: there is nothing to draw.
      Report(diagnostics, number,
             "the crop box has no pixels at " + std::to_string(job.dpi) + " dpi; skipped");
      continue;
    }
    const std::optional<uint32_t> bytes = geometry.RasterBytes();
    if (!bytes) {
      Report(diagnostics, number,
             "too large for a thumbnail at " + std::to_string(job.dpi) + " dpi");
      allWritten = false;
      continue;
    }
    const std::optional<std::string> name = ThumbnailFileName(job.outputDir, number);
    if (!name) {
      Report(diagnostics, number, "the thumbnail's file name is too long");
      allWritten = false;
      continue;
    }

    const KLU_T_MT::CKLUSharedBuff raster(*bytes);
    pages.Draw(page, geometry, raster);
    PackRasterToRGB(raster.Data(), static_cast<size_t>(*bytes) / 4);
    if (!WritePNG(raster.Data(), *name, static_cast<int32_t>(geometry.pixelWidth),
                  static_cast<int32_t>(geometry.pixelHeight))) {
      Report(diagnostics, number, *name + " could not be written");
      allWritten = false;
    }
  }
  return allWritten;
}

}  // namespace quorvel
