// Raster ports in device space: device paths filled and clipped to, the
// clip handed back as a device path, pixels copied in unblended, and the
// pixels themselves.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics.h"
#include "meetrix/engine/path_ops.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;
using Verb = engine::SinkPath::Verb;

// Five verbs but four points, because a close takes no point. The corners run left-top, right-top,
// right-bottom, left-bottom, which makes one closed contour.
engine::SinkPath Rectangle(double left, double top, double right, double bottom) {
  engine::SinkPath path;
  path.verbs = {Verb::kMove, Verb::kLine, Verb::kLine, Verb::kLine, Verb::kClose};
  path.points = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  return path;
}

// A clip's outline on the device: its path through its matrix, or the
// area its stroke covers.
engine::SinkPath DeviceOutline(const engine::ClipEntry& clip) {
  engine::SinkPath path;
  // Coords is one flat list of x, y pairs that runs beside the ops: a move or line uses one pair,
  // a curve three, a close none. The index at carries the position from op to op, so each case
  // must consume exactly its own pairs.
  const std::vector<float>& c = clip.path->Coords();
  const engine::Matrix& m = clip.ctm;
  size_t at = 0;
  auto point = [&] {
    // With a = d = 2, b = c = 0, e = 10 and f = 20, the point (3, 4) becomes (16, 28).
    const float x = c[at], y = c[at + 1];
    at += 2;
    path.points.push_back({m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f});
  };
  for (engine::Path::Op op : clip.path->Ops()) {
    switch (op) {
      case engine::Path::Op::kMove:
        path.verbs.push_back(Verb::kMove);
        point();
        break;
      case engine::Path::Op::kLine:
        path.verbs.push_back(Verb::kLine);
        point();
        break;
      case engine::Path::Op::kCurve:
        path.verbs.push_back(Verb::kCubic);
        // A curve's three pairs are pushed in path order, two control points and then the end
        // point.
        point();
        point();
        point();
        break;
      case engine::Path::Op::kClose:
        path.verbs.push_back(Verb::kClose);
        break;
    }
  }
  // For a plain clip the path's own fill rule still applies; ClipArea passes it along as even_odd.
  if (!clip.stroke) return path;
  engine::SinkStroke stroke;
  // A pen the matrix does not keep round is taken at its widest.
  const double scale = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
  // The path is already in device space, so the pen must be scaled to match. With a = 2, d = 3 and
  // no skew the scale is 3, and a pen of width 1 becomes 3 wide. A negative width counts as 0.
  stroke.width = std::max(double(clip.stroke->width), 0.0) * scale;
  // Clamped before the cast so that an odd value still gives one of the three styles: 7 becomes 2
  // and -1 becomes 0.
  stroke.cap = static_cast<engine::SinkStroke::Cap>(std::clamp(clip.stroke->cap, 0, 2));
  stroke.join = static_cast<engine::SinkStroke::Join>(std::clamp(clip.stroke->join, 0, 2));
  stroke.miter_limit = clip.stroke->miter_limit;
  return engine::StrokeArea(path, stroke);
}

// Size comes from the bounds, but pixels are addressed from 0, 0 at the base. Bounds of {10, 20,
// 110, 70} make an image 100 wide and 50 high.
struct Pixels {
  ImagePixels pixels;
  int32_t width = 0, height = 0;
};

// Demands 32 bits a pixel because CopyPixels steps four bytes for each pixel. The caller supplies
// the message, so a bad source and a bad port can be told apart.
Pixels PixelsOf(KLUContainer image, const char* refusal) {
  Pixels p;
  if (!ImagePixelsOf(image, &p.pixels) || p.pixels.bits_per_pixel != 32) throw Failure(refusal);
  p.width = p.pixels.bounds[2] - p.pixels.bounds[0];
  p.height = p.pixels.bounds[3] - p.pixels.bounds[1];
  return p;
}

// What the port's clip shows of its image, as one outline.
engine::SinkPath ClipArea(KLUContainer port) {
  const Pixels target = PixelsOf(RasterPortImage(port), "not a raster port");
  // Starts from the whole image, so a port without clips shows everything. Each clip can then only
  // shrink the area.
  engine::SinkPath area = Rectangle(0, 0, target.width, target.height);
  for (const engine::ClipEntry& clip : PortClipEntries(port)) {
    if (!clip.path) continue;
    // The area built so far is always read as non-zero (the first false), while each clip brings
    // its own rule. Passing the clip's rule for the area as well would misread the earlier result.
    area = engine::CombinePaths(area, false, DeviceOutline(clip), clip.even_odd,
                                engine::PathOp::kIntersect);
  }
  return area;
}

// Calls span(y, from, to) for each run of pixels of row y whose centres the
// outline covers (non-zero), within `width` x `height`.
template <typename Span>
void ForEachSpan(const engine::SinkPath& outline, int32_t width, int32_t height, Span&& span) {
  struct Edge {
    double x0, y0, x1, y1;
  };
  std::vector<Edge> edges;
  double top = INFINITY, bottom = -INFINITY;
  ForEachChord(outline, true, [&](engine::SinkPoint a, engine::SinkPoint b) {
    // A horizontal edge cannot cross a row's centre line, and it would divide by zero in the
    // crossing formula below.
    if (a.y == b.y) return;
    edges.push_back({a.x, a.y, b.x, b.y});
    top = std::min({top, a.y, b.y});
    bottom = std::max({bottom, a.y, b.y});
  });
  // Without edges, top and bottom are still infinite and there is nothing to cover.
  if (edges.empty()) return;
  // Clamped while still a double, since converting a value outside int32_t is undefined. With top
  // 2.7 and bottom 5.2 the rows are 2 to 5; row 2 is visited but has no crossing at its centre,
  // 2.5.
  const int32_t first = std::max<int32_t>(0, int32_t(std::clamp(std::floor(top), -1.0, 1e9)));
  const int32_t last = std::min<int32_t>(height, int32_t(std::clamp(std::ceil(bottom), -1.0, 1e9)));
  std::vector<std::pair<double, int>> crossings;
  for (int32_t y = first; y < last; ++y) {
    const double cy = y + 0.5;
    crossings.clear();
    for (const Edge& e : edges) {
      // An edge counts when exactly one end lies at or before the centre line, so a vertex on the
      // line is not counted twice. At cy = 2.5 an edge from 0 to 2.5 is skipped, and the next one,
      // from 2.5 to 5, is counted.
      if ((e.y0 <= cy) == (e.y1 <= cy)) continue;
      // The x where the edge meets the centre line, with +1 for an edge running towards larger y
      // and -1 otherwise. The edge (0, 0) to (4, 2) crosses cy = 0.5 at x = 1.
      crossings.push_back(
          {e.x0 + (cy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.y1 > e.y0 ? 1 : -1});
    }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    // Each step covers the gap between two neighbouring crossings, so the last crossing only ends
    // a gap. Two crossings at the same x give an empty run, whichever sorts first.
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].second;
      if (winding == 0) continue;
      // Pixels whose centres lie in [from, to).
      const double from = std::ceil(crossings[i].first - 0.5);
      // Crossings at 1.2 and 4.6 give 1 and 5, so pixels 1 to 4 with centres 1.5 to 4.5. The same
      // rounding at both ends lets neighbouring areas meet without a gap or a pixel covered twice.
      const double to = std::ceil(crossings[i + 1].first - 0.5);
      // Kept within 0 and width, so a callback may index the row without its own check.
      const int32_t a = int32_t(std::clamp(from, 0.0, double(width)));
      const int32_t b = int32_t(std::clamp(to, 0.0, double(width)));
      if (a < b) span(y, a, b);
    }
  }
}

// Copies the source's pixels into the port where `area` (device space)
// and the clip let them.
void CopyPixels(KLUContainer port, KLUContainer source, const int32_t* rect, int32_t dx, int32_t dy,
                const engine::SinkPath* area) {
  // The source pixel (x, y) lands on the device pixel (x + dx, y + dy). The copy is whole pixels,
  // alpha included.
  const Pixels from = PixelsOf(source, "the source is not an image of 32 bits a pixel");
  const Pixels to = PixelsOf(RasterPortImage(port), "not a raster port");
  int32_t left = 0, top = 0, right = from.width, bottom = from.height;
  // A null rect means the whole source. A given one is cut down to the source, so the reads below
  // stay inside it.
  if (rect) {
    left = std::max(left, rect[0]);
    top = std::max(top, rect[1]);
    right = std::min(right, rect[2]);
    bottom = std::min(bottom, rect[3]);
  }
  // An empty rectangle copies nothing, and the buffer sizes below can rely on positive widths and
  // heights.
  if (left >= right || top >= bottom) return;
  // In 64 bits: the offsets are the caller's.
  engine::SinkPath region =
      Rectangle(double(left) + dx, double(top) + dy, double(right) + dx, double(bottom) + dy);
  region = engine::CombinePaths(region, false, ClipArea(port), false, engine::PathOp::kIntersect);
  if (area) {
    region = engine::CombinePaths(region, false, *area, false, engine::PathOp::kIntersect);
  }
  // The source may be the port's own image: read from a copy of its rows.
  std::vector<uint8_t> rows(size_t(bottom - top) * size_t(right - left) * 4);
  // The copied rows are packed to (right - left) * 4 bytes, without the source's row padding.
  // Reading straight from the source could pick up rows this same copy has already overwritten.
  for (int32_t y = top; y < bottom; ++y) {
    std::memcpy(rows.data() + size_t(y - top) * size_t(right - left) * 4,
                from.pixels.base + size_t(y) * from.pixels.byte_width + size_t(left) * 4,
                size_t(right - left) * 4);
  }
  ForEachSpan(region, to.width, to.height, [&](int32_t y, int32_t a, int32_t b) {
    // Rounding at the region's edge never reaches past the source.
    const int64_t sy = int64_t(y) - dy;
    const int64_t from_x = std::max<int64_t>(a, int64_t(left) + dx);
    const int64_t to_x = std::min<int64_t>(b, int64_t(right) + dx);
    if (sy < top || sy >= bottom || from_x >= to_x) return;
    // Row and column are counted from the rectangle's corner. With left 10, top 5, width 20, dx
    // 100 and dy 50, device pixel (112, 57) reads source row 7, which is packed row 2, column 2:
    // byte (2 * 20 + 2) * 4 = 168.
    std::memcpy(
        to.pixels.base + size_t(y) * to.pixels.byte_width + size_t(from_x) * 4,
        rows.data() + (size_t(sy - top) * size_t(right - left) + size_t(from_x - dx - left)) * 4,
        size_t(to_x - from_x) * 4);
  });
}

KLUError FillDevicePath(KLUContainer port, KLUContainer path) {
  RasterPortImage(port);
  // The outline is in device coordinates already, so the port's matrix is not applied, unlike in
  // SourceCopyPath.
  PortFillDevice(port, DevicePathOutline(path));
  return nullptr;
}

KLUError ClipDevicePath(KLUContainer port, KLUContainer path) {
  RasterPortImage(port);
  PortClipDevice(port, DevicePathOutline(path));
  return nullptr;
}

// The result is null until ClipArea has succeeded. A port without clips gives the rectangle of its
// image, not an empty path.
KLUError CurrentClipDevicePath(KLUContainer port, KLUContainer* out) {
  *OutParam(out) = nullptr;
  *out = NewDevicePath(ClipArea(port));
  return nullptr;
}

KLUError SourceCopy(KLUContainer port, KLUContainer source, const int32_t* rect, int32_t dx,
                    int32_t dy) {
  CopyPixels(port, source, rect, dx, dy, nullptr);
  return nullptr;
}

KLUError SourceCopyPath(KLUContainer port, KLUContainer source, KLUContainer path, int32_t dx,
                        int32_t dy) {
  const engine::SinkPath& outline = PathOutline(path);
  // Must be read from the path itself, because CopyPixels treats its area as non-zero and has no
  // way to be told otherwise.
  const bool even_odd = PathFillsEvenOdd(path);
  // To the device through the port's matrix, resolved to one non-zero area.
  const engine::Matrix m = PortMatrix(port);
  // A copy, because the outline belongs to the path and must keep its user space points.
  engine::SinkPath device = outline;
  for (engine::SinkPoint& p : device.points) {
    const double x = p.x, y = p.y;
    p = {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
  }
  // A union with an empty path changes only the fill rule. Two nested squares drawn in the same
  // direction under even-odd come out as a ring with a real hole, where non-zero would have filled
  // the middle.
  device = engine::CombinePaths(device, even_odd, {}, false, engine::PathOp::kUnion);
  CopyPixels(port, source, nullptr, dx, dy, &device);
  return nullptr;
}

// Takes the device path's outline as non-zero and without a matrix, so it can go to CopyPixels
// directly.
KLUError SourceCopyDevicePath(KLUContainer port, KLUContainer source, KLUContainer path, int32_t dx,
                              int32_t dy) {
  CopyPixels(port, source, nullptr, dx, dy, &DevicePathOutline(path));
  return nullptr;
}

// Hands out the address of the port's own pixels, not a copy, so writing there changes the image.
// Unlike PixelsOf it does not insist on 32 bits a pixel. The outputs are written only once the
// image is known to have pixels.
KLUError GetImageData(KLUContainer port, uint8_t** base, int32_t* row_bytes, int32_t* bounds) {
  ImagePixels pixels;
  if (!ImagePixelsOf(RasterPortImage(port), &pixels)) throw Failure("not a raster port");
  *OutParam(base) = pixels.base;
  *OutParam(row_bytes) = pixels.byte_width;
  std::copy(pixels.bounds, pixels.bounds + 4, OutParam(bounds));
  return nullptr;
}

}  // namespace

// Sets only the device space entries and leaves the rest of the table as the caller filled it.
void AddRasterDeviceProcs(VRXRasterPortProcs& procs) {
  procs.SourceCopy = kSafe<SourceCopy>;
  procs.SourceCopyPath = kSafe<SourceCopyPath>;
  procs.GetImageData = kSafe<GetImageData>;
  procs.FillDevicePath = kSafe<FillDevicePath>;
  procs.ClipDevicePath = kSafe<ClipDevicePath>;
  procs.SourceCopyDevicePath = kSafe<SourceCopyDevicePath>;
  procs.CurrentClipDevicePath = kSafe<CurrentClipDevicePath>;
}

}  // namespace vrx
