// Draws every page of a PDF into a raster port, as quorvelapp's thumbnails
// set it up, without writing anything: the drawing side of bench/ports.sh.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "meetrix/client/bootstrap.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"

using namespace KLU_T_MT;
namespace engine = meetrix::engine;

namespace {

void DrawAll(const char* path, int dpi) {
  engine::Document* doc = engine::OpenDocument(path);
  const int count = engine::PageCount(doc);
  for (int i = 0; i < count; ++i) {
    engine::Page* page = engine::LoadPage(doc, i);
    const engine::Box crop = engine::PageBox(page, "CropBox");
    // Rounded outwards, so a box from 0.4 to 99.2 becomes 0 to 100 and no partly covered edge is
    // lost.
    const int left = int(std::floor(crop.left)), right = int(std::ceil(crop.right));
    const int top = int(std::ceil(crop.top)), bottom = int(std::floor(crop.bottom));
    const int w = right - left, h = top - bottom;
    // Integer division rounds down: 595 points at 100 dpi give 826 pixels. A tiny page can come
    // out as 0, which the check below skips.
    const int width = w * dpi / 72, height = h * dpi / 72;
    if (width > 0 && height > 0) {
      CKLUSharedBuff pixels(uint32_t(4 * width * height));
      const int32_t bounds[4] = {0, 0, width, height};
      CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
      CVRXRasterPort port(image);
      // bottom - top is negative, which turns PDF's upward y into rows running down. With the
      // translation, (left, top) lands on (0, 0) and (right, bottom) on (width, height).
      port.Scale(float(double(width) / w), float(double(height) / (bottom - top)));
      port.Translate(float(-left), float(-top));
      // The temporary graphix port lives until the end of this statement, so it outlasts the
      // drawing.
      engine::DrawPage(page, CVRXGraphixToGStatePort(port).GetContainer(), nullptr, nullptr);
    }
    engine::DropPage(page);
  }
  engine::CloseDocument(doc);
  std::printf("%d pages\n", count);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so that ends in the usage message too.
  if (argc != 3 || std::atoi(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: %s file.pdf dpi\n", argv[0]);
    return 2;
  }
  const KLULookupProc lookup = KLUStartClient(nullptr, nullptr, nullptr);
  // Each library is started only if the one before it succeeded; the end of main stops them in
  // reverse order.
  if (!lookup || !ZUOStart(lookup, 0) || !VRXStart(lookup, 0x41E14, 0, 0) ||
      !engine::StartThread()) {
    std::fprintf(stderr, "couldn't initialize the libraries\n");
    return 1;
  }
  int status = 0;
  try {
    DrawAll(argv[1], std::atoi(argv[2]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  engine::EndThread();
  VRXStop();
  ZUOStop();
  KLUStopClient();
  return status;
}
