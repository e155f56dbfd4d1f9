#include "page_render.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "meetrix/client/errors.h"
#include "meetrix/client/flatten.h"
#include "meetrix/client/paint.h"
#include "meetrix/client/pipeline.h"
#include "pdf/color_pipeline.h"
#include "threads.h"

namespace quorvel {
namespace {

using namespace KLU_T_MT;

// Colour families of the options' default profiles.
constexpr int32_t kGray = 0;
constexpr int32_t kRGB = 1;
constexpr int32_t kCMYK = 2;

// Serialises the flattened drawing of pages among the workers; taken before
// the global condition's mutex, never after it.
std::mutex& DrawingLock() {
  static std::mutex lock;
  return lock;
}

// A 16.16 amount as a single-precision number of points.
float FixedToPoints(int64_t fixed) {
  return static_cast<float>(static_cast<double>(static_cast<float>(fixed)) * (1.0 / 65536.0));
}

int32_t Truncated(float value) {
  return static_cast<int32_t>(value);
}

void InstallPipeline(const CVRXDictionary& colors, const CVRXPort& port) {
  MTCondition::Lock lock(GlobalCondition());
  BuildColorPipeline(colors).InstallInVRXPort(port);
}

// The page's clip and, unless centred, its white background.
void PreparePort(CVRXPort& port, const PageGeometry& page, const CVRXPaint& white, bool centre) {
  if (centre) port.Translate(-page.width / 2, page.height / 2);
  port.Rect({0, 0, page.width, page.height});
  port.Clip();
  if (!centre) {
    port.SetColorServer(white);
    port.Fill();
  }
}

// The page's user space in the port.
void PlacePage(CVRXPort& port, const PageGeometry& page) {
  port.NewPath();
  port.Concat(&page.matrix);
  port.Translate(-FixedToPoints(page.left), -FixedToPoints(page.bottom));
}

// True when the page was drawn before its time ran out.
bool Draw(PdfDocument& document, int32_t index, int32_t seconds, const CVRXPort& port) {
  return document.DrawPage(seconds, index, port.GetContainer());
}

CVRXColorSpace CalibratedSpace(const CVRXDictionary& colors, int32_t family) {
  const CVRXColorProfile profile = colors.GetDefaultProfile(family);
  if (!profile.GetContainer()) ThrowKLUErrorNamed("the colour options have no default profile");
  return CVRXColorSpace(profile, false);
}

}  // namespace

int32_t myClientVRXSWFSymbolContext::GetNameForBlendmodeSymbol(CSWFPortMovieClip, int32_t,
                                                               CKLUString*) {
  return 0;
}

CVRXSWFSymbolContext CreateSymbolContext() {
  return CVRXSWFSymbolContext(new myClientVRXSWFSymbolContext);
}

PageGeometry ComputePageGeometry(const FixedRect& box, int32_t rotation) {
  PageGeometry page;
  page.left = std::min(box.left, box.right);
  page.bottom = std::min(box.top, box.bottom);
  // The differences are taken in 64 bits: a hostile box cannot overflow.
  float w = FixedToPoints(std::abs(int64_t{box.right} - box.left));
  float h = FixedToPoints(std::abs(int64_t{box.top} - box.bottom));
  if (rotation == 90 || rotation == 270) std::swap(w, h);
  page.width = w;
  page.height = h;
  switch (rotation) {
    case 90:
      page.matrix = {0, -1, 1, 0, 0, h};
      break;
    case 180:
      page.matrix = {-1, 0, 0, -1, w, h};
      break;
    case 270:
      page.matrix = {0, 1, -1, 0, w, 0};
      break;
    default:
      break;
  }
  return page;
}

RenderResult RenderPageToPort(const CSWFPortFrame& frame, const CSWFPortAnimation& animation,
                              const CVRXDictionary& colors, PdfDocument& document, int32_t index,
                              bool keepTransparency, int32_t seconds, float width, float height,
                              bool centre) {
  PageGeometry page;
  page.width = width;
  page.height = height;
  if (width == 0 && height == 0) {
    page = ComputePageGeometry(document.CropBox(index), document.Rotation(index));
    animation.SetFrameDimensions(Truncated(page.width), Truncated(page.height));
  }

  CVRXSWFPort port(Truncated(page.width), Truncated(page.height), frame, frame, animation,
                   CreateSymbolContext());
  RenderResult result;
  InstallPipeline(colors, port);

  const float black[4] = {0, 0, 0, 0};
  const CVRXPaint white(CalibratedSpace(colors, kCMYK), black);

  const bool transparent = document.HasTransparency(index);
  if (!transparent || (keepTransparency && document.CanKeepTransparency(index))) {
    result.transparencyKept = transparent;
    PreparePort(port, page, white, centre);
    if (transparent) {
      const VRXRect area{0, 0, page.width, page.height};
      port.StartTransparencyGroup(&area, CalibratedSpace(colors, kRGB));
    }
    PlacePage(port, page);
    // A late page still closes its group, so the frame stays balanced.
    result.timedOut = !Draw(document, index, seconds, port);
    if (transparent) port.EndTransparencyGroup();
  } else {
    CVRXFlatSettings settings(150.0f, 150.0f, 2.0f, 800.0f, 36.0f);
    settings.SetFlatteningLevel(2);
    settings.SetUseComplexRegions(true, 125, true);
    std::lock_guard drawing(DrawingLock());
    const int32_t family = document.GroupColorFamily(index);
    const bool known = family == kGray || family == kRGB || family == kCMYK;
    const float area[4] = {0, 0, page.width, page.height};
    CVRXFlatteningPort flat(CalibratedSpace(colors, known ? family : kRGB), settings, area);
    if (family < 0 || family == kRGB) InstallPipeline(colors, flat);
    flat.Rect({0, 0, page.width, page.height});
    flat.Clip();
    PlacePage(flat, page);
    result.timedOut = !Draw(document, index, seconds, flat);
    if (!result.timedOut) {
      if (centre) {
        port.Translate(-page.width / 2, page.height / 2);
      } else {
        port.Rect({0, 0, page.width, page.height});
        port.SetColorServer(white);
        port.Fill();
      }
      flat.ShowPageB(port, nullptr);
    }
  }
  result.depth = static_cast<uint16_t>(port.GetCurrentDepth() & 0xFFFF);
  return result;
}

}  // namespace quorvel
