// Compositors: an image of the compositor's area and layers of the same
// size, each a raster port over its own image; passes blend the layers into
// the image within the clip area. Images and ports come from the library's
// own published factories, so they are the images and ports callers know.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/image_names.h"
#include "meetrix/vrx/image_procs.h"
#include "meetrix/vrx/path_names.h"
#include "meetrix/vrx/path_procs.h"
#include "meetrix/vrx/port_names.h"
#include "meetrix/vrx/port_procs.h"

namespace vrx {
namespace {

// Each compositor owns one image and a list of layers made on demand, all with the same bounds.
// Two brackets work on it: a pass (StartCompositing, CompositeLayerPort, EndCompositing) resets
// the clip area and blends layers into it, while StartVRXCompositing and EndVRXCompositing let the
// caller draw straight onto the image. Both add the clip area to one changed rectangle, and
// EndCompositing compares it with the bounds to decide whether a full composite is still needed.
// ResizeWindow is refused inside either bracket, because it replaces the image and drops the
// layers and the cache.
KLUClass g_compositor_class = nullptr;

using Rect = std::array<int32_t, 4>;

struct Layer {
  // Both stay null until LayerAt fills the entry; the null port is what marks a layer as not made
  // yet.
  Ref image, port;
};

// Rectangles are left, top, right, bottom, with right and bottom exclusive. Copying is deleted
// because the destructor releases the kept error, and a copy would release it a second time.
struct CompositorData {
  Rect bounds{};
  VRXPathValue window = 0;
  Ref image;
  std::vector<uint8_t> cached;  // where passes start; empty: white
  std::vector<Layer> layers;
  Rect clip{};
  Rect changed{};
  bool passing = false;
  bool drawing = false;
  bool needs_full = true;
  KLUError error = nullptr;

  CompositorData() = default;
  CompositorData(const CompositorData&) = delete;
  CompositorData& operator=(const CompositorData&) = delete;
  ~CompositorData() {
    if (error) Base().errors.Release(error);
  }
};

CompositorData& Checked(KLUContainer container) {
  auto* data = InstanceOf<CompositorData>(container, g_compositor_class);
  if (!data) throw Failure("not a compositor");
  return *data;
}

bool Empty(const Rect& r) {
  return r[2] <= r[0] || r[3] <= r[1];
}

// Disjoint rectangles must come out as zeros: {0,0,100,100} with {120,10,150,20} gives
// {120,10,100,20}, whose width of -20 would turn into a huge size_t in ForRows.
Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
  return Empty(r) ? Rect{} : r;
}

// The result is the bounding box. An empty side is skipped, since {} joined with {50,50,60,60}
// would otherwise reach back to the origin.
Rect Union(const Rect& a, const Rect& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

// An erased 32-bit image of the compositor's area and, when asked, a raster
// port onto it.
Layer NewLayer(const Rect& bounds, bool with_port) {
  const auto images = Published<VRXNewImageProcs>(vrx_names::kNewImage);
  const auto ports = Published<VRXNewRasterPortProcs>(vrx_names::kNewRasterPort);
  if (!images.NewImage || !ports.NewImagePort) throw Failure("images are not available");
  KLUContainer image = nullptr;
  Check(images.NewImage(&image, nullptr, bounds.data(), 32, nullptr, 0, 0, 0, 0, nullptr, 0));
  Layer layer;
  // The Ref takes its reference before the factory's one is released, so the layer ends up as the
  // sole owner; the other order could delete the image in between.
  layer.image = Ref(image);
  Base().containers.Release(image);
  ImagePixels pixels;
  ImagePixelsOf(image, &pixels);
  const size_t bytes = size_t(pixels.byte_width) * size_t(bounds[3] - bounds[1]);
  // 0xFF in the four bytes of a pixel is opaque white, which is also what CompositeLayerPort
  // treats as no ink.
  std::fill(pixels.base, pixels.base + bytes, uint8_t{0xFF});
  if (with_port) {
    KLUError error = nullptr;
    KLUContainer port = ports.NewImagePort(image, &error);
    Check(error);
    if (!port) throw Failure("no raster port");
    layer.port = Ref(port);
  }
  return layer;
}

void CheckSide(int64_t side) {
  if (side <= 0 || side > kVRXMaxCompositorSide) throw Failure("bad compositor size");
}

KLUContainer Make(const Rect& bounds, VRXPathValue window) {
  // Subtracted in 64 bits: {-2000000000, 0, 2000000000, 10} has a width of 4000000000, which would
  // overflow an int32_t before the range check.
  CheckSide(int64_t{bounds[2]} - bounds[0]);
  CheckSide(int64_t{bounds[3]} - bounds[1]);
  auto data = std::make_unique<CompositorData>();
  data->bounds = bounds;
  data->clip = bounds;
  data->window = window;
  data->image = NewLayer(bounds, false).image;
  return NewInstance(g_compositor_class, std::move(data), true);
}

KLUError NewWindow(KLUContainer* out, VRXPathValue window, VRXPathValue width, VRXPathValue height,
                   VRXPathValue, VRXPathValue, VRXPathValue) {
  *OutParam(out) = nullptr;
  // Compared before narrowing: with a 64-bit VRXPathValue a width of 4294967297 would become 1 and
  // pass. A zero gets through here and is refused by CheckSide in Make.
  if (width > VRXPathValue(kVRXMaxCompositorSide) || height > VRXPathValue(kVRXMaxCompositorSide)) {
    throw Failure("bad compositor size");
  }
  *out = Make({0, 0, int32_t(width), int32_t(height)}, window);
  return nullptr;
}

KLUError NewBounds(KLUContainer* out, VRXPathValue rect, VRXPathValue, VRXPathValue, VRXPathValue,
                   VRXPathValue, VRXPathValue) {
  *OutParam(out) = nullptr;
  const auto* r = reinterpret_cast<const int32_t*>(rect);
  if (!r) throw Failure("no compositor bounds");
  *out = Make({r[0], r[1], r[2], r[3]}, 0);
  return nullptr;
}

void CopyRect(const Rect& r, int32_t* out) {
  std::copy(r.begin(), r.end(), OutParam(out));
}

KLUError GetBounds(KLUContainer compositor, int32_t* rect) {
  CopyRect(Checked(compositor).bounds, rect);
  return nullptr;
}

KLUError NeedsFullWindowCompositing(KLUContainer compositor, int32_t* needs) {
  *OutParam(needs) = Checked(compositor).needs_full ? 1 : 0;
  return nullptr;
}

ImagePixels PixelsOf(const Ref& image) {
  ImagePixels pixels;
  if (!ImagePixelsOf(image.Get(), &pixels)) throw Failure("not an image");
  return pixels;
}

// Each row of `r` (compositor coordinates) in both images.
template <typename Row>
void ForRows(const CompositorData& data, const Rect& r, const ImagePixels& to,
             const ImagePixels* from, Row&& row) {
  const size_t width = size_t(r[2] - r[0]);
  for (int32_t y = r[1]; y < r[3]; ++y) {
    // For bounds {10,20,110,70} and r {15,22,30,24} the first row starts 2 * byte_width + 20 bytes
    // in and is 15 pixels wide. One offset serves both images because they share their origin;
    // each has its own row length.
    const size_t offset = size_t(r[0] - data.bounds[0]) * 4;
    uint8_t* d = to.base + size_t(y - data.bounds[1]) * size_t(to.byte_width) + offset;
    const uint8_t* s =
        from ? from->base + size_t(y - data.bounds[1]) * size_t(from->byte_width) + offset
             : nullptr;
    row(d, s, width);
  }
}

KLUError StartCompositing(KLUContainer compositor) {
  CompositorData& data = Checked(compositor);
  if (data.passing) throw Failure("compositing already started");
  const ImagePixels image = PixelsOf(data.image);
  ForRows(data, data.clip, image, nullptr, [&](uint8_t* d, const uint8_t*, size_t width) {
    if (data.cached.empty()) {
      std::fill(d, d + 4 * width, uint8_t{0xFF});
    } else {
      // The cache is a byte-for-byte copy of the image, so the distance from the image's base
      // finds the same pixels in it.
      std::copy_n(data.cached.begin() + (d - image.base), 4 * width, d);
    }
  });
  data.passing = true;
  data.changed = {};
  return nullptr;
}

KLUError EndCompositing(KLUContainer compositor) {
  CompositorData& data = Checked(compositor);
  if (!data.passing) throw Failure("compositing not started");
  data.passing = false;
  // Exact equality: with bounds {0,0,100,100}, a changed area of {0,0,100,50} leaves the flag set.
  // Once cleared it stays so until a resize.
  if (data.changed == data.bounds) data.needs_full = false;
  return nullptr;
}

KLUError GetChangedArea(KLUContainer compositor, int32_t* rect) {
  CopyRect(Checked(compositor).changed, rect);
  return nullptr;
}

KLUError SetClipArea(KLUContainer compositor, const int32_t* rect) {
  CompositorData& data = Checked(compositor);
  // A null rectangle restores the whole area. With bounds {0,0,100,100}, {-10,20,50,200} becomes
  // {0,20,50,100}. The new clip also holds for the rest of an open pass.
  data.clip = rect ? Intersect(data.bounds, {rect[0], rect[1], rect[2], rect[3]}) : data.bounds;
  return nullptr;
}

KLUError ResizeWindow(KLUContainer compositor, int32_t width, int32_t height) {
  CompositorData& data = Checked(compositor);
  if (data.passing || data.drawing) throw Failure("cannot resize while compositing");
  CheckSide(width);
  CheckSide(height);
  const Rect bounds{data.bounds[0], data.bounds[1], data.bounds[0] + width,
                    data.bounds[1] + height};
  // Made first because it can throw; the old image, layers and bounds are then still intact.
  Ref image = NewLayer(bounds, false).image;
  data.bounds = bounds;
  data.image = std::move(image);
  // Layers and cache have the old size and row layout; LayerAt makes layers afresh at the new
  // bounds.
  data.layers.clear();
  data.cached.clear();
  data.clip = bounds;
  data.changed = {};
  data.needs_full = true;
  return nullptr;
}

KLUError StartVRXCompositing(KLUContainer compositor, KLUContainer* port) {
  *OutParam(port) = nullptr;
  CompositorData& data = Checked(compositor);
  if (data.drawing) throw Failure("drawing already started");
  const auto ports = Published<VRXNewRasterPortProcs>(vrx_names::kNewRasterPort);
  if (!ports.NewImagePort) throw Failure("ports are not available");
  KLUError error = nullptr;
  KLUContainer made = ports.NewImagePort(data.image.Get(), &error);
  Check(error);
  if (!made) throw Failure("no raster port");
  // Ports come out unowned: this reference is the caller's.
  *port = made;
  Base().containers.AddRef(made);
  data.drawing = true;
  return nullptr;
}

KLUError EndVRXCompositing(KLUContainer compositor) {
  CompositorData& data = Checked(compositor);
  if (!data.drawing) throw Failure("drawing not started");
  data.drawing = false;
  // What was drawn is not tracked: the clip in force at the end counts as changed as a whole.
  data.changed = Union(data.changed, data.clip);
  return nullptr;
}

Layer& LayerAt(CompositorData& data, int32_t n) {
  if (n < 0 || n >= kVRXMaxCompositorLayers) throw Failure("layer out of range");
  // Asking for layer 3 first makes four entries, of which just the last gets an image. Growing can
  // move the entries, so a Layer reference must not be held across another call.
  if (size_t(n) >= data.layers.size()) data.layers.resize(size_t(n) + 1);
  Layer& layer = data.layers[size_t(n)];
  if (!layer.port.Get()) layer = NewLayer(data.bounds, true);
  return layer;
}

// The port is lent without an added reference, unlike the one from StartVRXCompositing.
KLUError GetLayerPort(KLUContainer compositor, int32_t n, KLUContainer* port) {
  *OutParam(port) = nullptr;
  *port = LayerAt(Checked(compositor), n).port.Get();
  return nullptr;
}

// One 8-bit channel: the layer's `s` over the image's `d`.
uint8_t Blend(int32_t mode, uint8_t d, uint8_t s) {
  switch (mode) {
    case 1:
      // Adding 127 before dividing by 255 rounds to nearest: 200 and 128 give 25727 / 255 = 100.
      return uint8_t((d * s + 127) / 255);
    case 2:
      return uint8_t(d + s - (d * s + 127) / 255);
    case 3:
      // The image's value picks the formula: d = 100, s = 200 gives 157, while d = 200, s = 100
      // gives 255 - 67 = 188.
      return d < 128 ? uint8_t((2 * d * s + 127) / 255)
                     : uint8_t(255 - (2 * (255 - d) * (255 - s) + 127) / 255);
    case 4:
      return std::min(d, s);
    case 5:
      return std::max(d, s);
    case 10:
      return uint8_t(std::abs(d - s));
    case kVRXCompositeXor:
      return uint8_t(d ^ s);
    default:
      return s;
  }
}

KLUError CompositeLayerPort(KLUContainer compositor, int32_t n, int32_t blend, float opacity) {
  CompositorData& data = Checked(compositor);
  if (!data.passing) throw Failure("compositing not started");
  // Kept in step with Blend: a mode it does not know falls to its default and replaces the image,
  // as mode 0 does.
  static constexpr int32_t kModes[] = {
      0, 1, 2, 3, 4, 5, 10, kVRXCompositeHighlight, kVRXCompositeXor};
  if (std::find(std::begin(kModes), std::end(kModes), blend) == std::end(kModes)) {
    throw Failure("unknown blend mode");
  }
  // NaN slips past both comparisons, hence the separate test; the weight `a` then stays within 0
  // to 255.
  if (!std::isfinite(opacity) || opacity < 0 || opacity > 1) throw Failure("bad opacity");
  const Layer& layer = LayerAt(data, n);
  const ImagePixels to = PixelsOf(data.image), from = PixelsOf(layer.image);
  const int32_t a = int32_t(std::lround(opacity * 255));
  ForRows(data, data.clip, to, &from, [&](uint8_t* d, const uint8_t* s, size_t width) {
    for (size_t i = 0; i < width; ++i, d += 4, s += 4) {
      // Byte 0 is the (opaque) alpha; RGB follow.
      const bool ink = s[1] != 0xFF || s[2] != 0xFF || s[3] != 0xFF;
      for (int k = 1; k < 4; ++k) {
        // Highlighting uses the layer only as a mask: where it has ink the image is inverted,
        // whatever the ink's colour.
        const uint8_t b = blend == kVRXCompositeHighlight ? uint8_t(ink ? 255 - d[k] : d[k])
                                                          : Blend(blend, d[k], s[k]);
        // With d = 100, b = 200 and opacity 0.5, a is 128 and the result 38427 / 255 = 150. At a =
        // 255 this is exactly b.
        d[k] = uint8_t((d[k] * (255 - a) + b * a + 127) / 255);
      }
    }
  });
  data.changed = Union(data.changed, data.clip);
  return nullptr;
}

KLUError GetCompositorImage(KLUContainer compositor, KLUContainer* image) {
  *OutParam(image) = Checked(compositor).image.Get();
  return nullptr;
}

KLUError CacheCompositorImage(KLUContainer compositor, int32_t keep) {
  CompositorData& data = Checked(compositor);
  data.cached.clear();
  if (!keep) return nullptr;
  // The image's rows are packed: its bytes are copied whole.
  const ImagePixels image = PixelsOf(data.image);
  data.cached.assign(
      image.base, image.base + size_t(image.byte_width) * size_t(data.bounds[3] - data.bounds[1]));
  return nullptr;
}

KLUError HighlightBlendMode(KLUContainer compositor, int32_t* blend) {
  Checked(compositor);
  *OutParam(blend) = kVRXCompositeHighlight;
  return nullptr;
}

KLUError XORBlendMode(KLUContainer compositor, int32_t* blend) {
  Checked(compositor);
  *OutParam(blend) = kVRXCompositeXor;
  return nullptr;
}

KLUError StartGDICompositing(KLUContainer compositor, VRXPathValue) {
  Checked(compositor);
  throw Failure("device-context compositing is not available on this system");
}

KLUError EndGDICompositing(KLUContainer compositor) {
  Checked(compositor);
  throw Failure("device-context compositing is not available on this system");
}

}  // namespace

bool RegisterCompositors(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc desc{sizeof(KLUClassDesc), "VRX.Compositor", nullptr, 0, nullptr};
  if (Base().containers.RegisterInterface(&g_compositor_class, &desc)) return false;
  // Filled by position: procedures of the same signature, such as GetBounds and GetChangedArea,
  // can be swapped without a compile error.
  const VRXCompositorProcs compositor{kSafe<GetKeptError<Checked>>,
                                      kSafe<SetKeptError<Checked>>,
                                      kSafe<GetBounds>,
                                      kSafe<NeedsFullWindowCompositing>,
                                      kSafe<StartCompositing>,
                                      kSafe<EndCompositing>,
                                      kSafe<GetChangedArea>,
                                      kSafe<SetClipArea>,
                                      kSafe<ResizeWindow>,
                                      kSafe<StartVRXCompositing>,
                                      kSafe<EndVRXCompositing>,
                                      kSafe<GetLayerPort>,
                                      kSafe<CompositeLayerPort>,
                                      kSafe<GetCompositorImage>,
                                      kSafe<CacheCompositorImage>,
                                      kSafe<HighlightBlendMode>,
                                      kSafe<XORBlendMode>,
                                      kSafe<StartGDICompositing>,
                                      kSafe<EndGDICompositing>};
  return registrar.Register<vrx_names::kNewCompositor>(
             VRXNewCompositorProcs{kSafe<NewWindow>, kSafe<NewBounds>}) &&
         registrar.Register<vrx_names::kCompositor>(compositor);
}

}  // namespace vrx
