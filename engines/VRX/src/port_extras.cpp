// Port procedures over what a port keeps: its option bits and callback
// data, walks and simplification of its current path, and text hit tests.

#include "port_extras.h"

#include <algorithm>
#include <cmath>

#include "graphics.h"
#include "meetrix/vrx/port_names.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// Turns the null of ExtrasOf into a Failure, so the procedures below can use the reference
// unchecked.
PortExtras& Extras(KLUContainer port) {
  PortExtras* extras = ExtrasOf(port);
  if (!extras) throw Failure("not a port");
  return *extras;
}

// Replaces just the option bits that mask selects. The word stored in previous is the whole old
// one, not cut down to the mask, and a mask of 0 reads the options without changing them.
KLUError PortOptions(KLUContainer port, uint32_t bits, uint32_t mask, uint32_t* previous) {
  PortExtras& extras = Extras(port);
  if (previous) *previous = extras.options;
  // With options 0110, mask 0011 and bits 1001, the kept part is 0100 and the new part 0001,
  // giving 0101; the high bit of bits lies outside the mask and is dropped.
  extras.options = (extras.options & ~mask) | (bits & mask);
  return nullptr;
}

// The path is kept in device space, so its points go back through the inverse of the port's matrix
// before proc sees them in user space. A singular matrix is refused before the first call.
KLUError IteratePathSegs(KLUContainer port, VRXPathSegProc proc, void* data) {
  if (!proc) throw Failure("no procedure");
  // A copy: the procedure may draw into the port.
  const engine::Path path = CurrentPathOf(port);
  engine::Matrix to_user;
  if (!InvertMatrix(PortMatrix(port), &to_user)) throw Failure("the matrix cannot be inverted");
  const float* p = path.Coords().data();
  // Room for the three points of a curve. The array is reused for the next segment, so proc must
  // copy points it wants to keep.
  float points[6];
  for (engine::Path::Op op : path.Ops()) {
    // Must match how many points each operation stores, because p moves through the coordinates in
    // step with the operations.
    const int count = op == engine::Path::Op::kCurve ? 3 : op == engine::Path::Op::kClose ? 0 : 1;
    for (int i = 0; i < count; ++i, p += 2) {
      points[2 * i] = to_user.a * p[0] + to_user.c * p[1] + to_user.e;
      points[2 * i + 1] = to_user.b * p[0] + to_user.d * p[1] + to_user.f;
    }
    const int32_t code = op == engine::Path::Op::kMove    ? int32_t{kVRXPathMoveTo}
                         : op == engine::Path::Op::kLine  ? int32_t{kVRXPathLineTo}
                         : op == engine::Path::Op::kCurve ? int32_t{kVRXPathCurveTo}
                                                          : int32_t{kVRXPathClose};
    // A nonzero answer ends the walk early, which still counts as success. A close has no points
    // and passes null.
    if (proc(data, code, count ? points : nullptr)) break;
  }
  return nullptr;
}

// Each curve becomes as many chords as keep it within the flatness: a
// cubic's second differences bound how far a chord strays.
KLUError SimplifyPath(KLUContainer port) {
  engine::Path& path = CurrentPathOf(port);
  // The lower limit keeps the division below finite when the flatness is zero, and holds down the
  // number of chords.
  const float flatness = std::max(PortFlatness(port), 0.01f);
  engine::Path lines;
  const float* p = path.Coords().data();
  // The current point, tracked because a curve stores its two control points and its end but not
  // its start.
  float x = 0, y = 0;
  for (engine::Path::Op op : path.Ops()) {
    switch (op) {
      case engine::Path::Op::kMove:
        lines.MoveTo(x = p[0], y = p[1]);
        p += 2;
        break;
      case engine::Path::Op::kLine:
        lines.LineTo(x = p[0], y = p[1]);
        p += 2;
        break;
      case engine::Path::Op::kClose:
        lines.Close();
        // Closing moves the current point, and a curve may follow without a move, so its start is
        // read back from the new path.
        x = lines.CurrentX();
        y = lines.CurrentY();
        break;
      case engine::Path::Op::kCurve: {
        const double x0 = x, y0 = y, x1 = p[0], y1 = p[1], x2 = p[2], y2 = p[3], x3 = p[4],
                     y3 = p[5];
        // The larger of the two second differences of the control points. The cubic's second
        // derivative is at most 6d, so a chord over 1/n of the curve strays by at most 0.75 * d /
        // n^2.
        const double d = std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                                  std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
        // That bound solved for n. For (0,0), (0,100), (100,100), (100,0) d is about 141.4; at
        // flatness 1 the root is about 10.3, so 11 chords. Evenly spaced points on a line give d =
        // 0, and the lower clamp still draws one chord.
        const int n = std::clamp(int(std::ceil(std::sqrt(0.75 * d / flatness))), 1, 1024);
        // Starts at 1 because the curve's start is already the current point; at i = n, t is 1 and
        // the last chord lands on the curve's end point.
        for (int i = 1; i <= n; ++i) {
          const double t = double(i) / n, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
          lines.LineTo(float(a * x0 + b * x1 + c * x2 + e * x3),
                       float(a * y0 + b * y1 + c * y2 + e * y3));
        }
        x = p[4];
        y = p[5];
        p += 6;
        break;
      }
    }
  }
  // Replaced only after the walk, since p points into the old path's coordinates until then.
  path = std::move(lines);
  return nullptr;
}

const VRXRasterPortProcs& RasterProcs() {
  // Looked up on the first call and kept, so the raster port set has to be published before
  // anything here asks for it.
  static const VRXRasterPortProcs procs = Published<VRXRasterPortProcs>(vrx_names::kRasterPort);
  return procs;
}

PortExtras& RasterExtras(KLUContainer port) {
  if (!RasterProcs().IsRasterPort(port)) throw Failure("not a raster port");
  return Extras(port);
}

KLUError AttachCallbackData(KLUContainer port, void* data) {
  // Only the pointer is stored; the data behind it stays the caller's to keep alive.
  RasterExtras(port).callback_data = data;
  return nullptr;
}

KLUError GetCallbackData(KLUContainer port, void** out) {
  *OutParam(out) = RasterExtras(port).callback_data;
  return nullptr;
}

// Takes the point back into the text's own space instead of transforming the outline. With a
// matrix that doubles and then shifts x by 10, x = 30 is tested at 10.
KLUError InShow(KLUContainer port, KLUContainer text, const VRXMatrix* matrix, float x, float y,
                int32_t* inside) {
  // Called only for its refusal of ports that are not raster ports.
  RasterExtras(port);
  OutParam(inside);
  // Stays the identity when no matrix is given, so the point is tested as it stands.
  engine::Matrix to_text{1, 0, 0, 1, 0, 0};
  if (matrix && !InvertMatrix({matrix->a, matrix->b, matrix->c, matrix->d, matrix->tx, matrix->ty},
                              &to_text)) {
    *inside = 0;  // a text squashed onto a line paints nothing
    return nullptr;
  }
  const float tx = to_text.a * x + to_text.c * y + to_text.e;
  const float ty = to_text.b * x + to_text.d * y + to_text.f;
  PathOutline(text);  // refuses what is not a path
  *inside = PathContains(text, tx, ty, false) ? 1 : 0;
  return nullptr;
}

// The pixels of the image a raster port draws into, which `keep` holds.
ImagePixels RasterPixels(KLUContainer raster_port, Ref* keep) {
  KLUContainer image = nullptr;
  Check(RasterProcs().GetImage(raster_port, &image));
  *keep = Ref(image);
  // Gives back the reference GetImage handed over, now that keep has its own. The pixels point
  // into the image, so keep must outlive their use.
  if (image) Base().containers.Release(image);
  ImagePixels pixels;
  if (!ImagePixelsOf(image, &pixels)) throw Failure("not an image");
  return pixels;
}

// The pixels Erase left white are unmarked; the image's bounds are pixel
// (0, 0). 32-bit pixels are a leading unused byte, then RGB.
VRXRect MarkedBounds(KLUContainer raster_port) {
  Ref image;
  const ImagePixels pixels = RasterPixels(raster_port, &image);
  const int32_t width = pixels.bounds[2] - pixels.bounds[0];
  const int32_t height = pixels.bounds[3] - pixels.bounds[1];
  // Starts inside out, so the first marked pixel sets all four edges.
  int32_t left = width, top = height, right = 0, bottom = 0;
  for (int32_t y = 0; y < height; ++y) {
    // Widened to 64 bits so that the row offset of a large image cannot overflow.
    const uint8_t* row = pixels.base + int64_t{y} * pixels.byte_width;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + 4 * x;
      if (p[1] == 255 && p[2] == 255 && p[3] == 255) continue;
      left = std::min(left, x);
      // The right and bottom edges lie one past the last marked pixel: marks at x = 3 and x = 7 in
      // row 2 give {3, 2, 8, 3}.
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  // A marked pixel makes right at least 1, so 0 means none was found, or the image has no pixels.
  if (right == 0) return {0, 0, 0, 0};
  return {float(left), float(top), float(right), float(bottom)};
}

KLUError GetMarkedBounds(KLUContainer port, VRXRect* out) {
  RasterExtras(port);
  *OutParam(out) = MarkedBounds(port);
  return nullptr;
}

// Graphix ports: groups on their GState port, and what changed in its
// pixels.

KLUContainer CheckedGraphix(KLUContainer port) {
  KLUContainer target = GraphixTarget(port);
  if (!target) throw Failure("not a graphix-to-GState port");
  return target;
}

// Maps all four corners, since a rotation or skew can make any of them the extreme one, and cuts
// their bounding box to the clip. In the result bottom is the smaller y. A quarter turn with a =
// 0, b = 1, c = -1, d = 0, e = 100 takes a 20 by 10 area at the origin to x 90 to 100, y 0 to 20.
engine::Box DeviceBox(const VRXRect& area, const engine::Matrix& m, const engine::Box& clip) {
  float left = INFINITY, bottom = INFINITY, right = -INFINITY, top = -INFINITY;
  for (auto [x, y] : {std::pair{area.left, area.top}, std::pair{area.right, area.top},
                      std::pair{area.left, area.bottom}, std::pair{area.right, area.bottom}}) {
    const float dx = m.a * x + m.c * y + m.e, dy = m.b * x + m.d * y + m.f;
    left = std::min(left, dx);
    right = std::max(right, dx);
    bottom = std::min(bottom, dy);
    top = std::max(top, dy);
  }
  const engine::Box box{std::max(left, clip.left), std::max(bottom, clip.bottom),
                        std::min(right, clip.right), std::min(top, clip.top)};
  // Negated so that a comparison with NaN also counts as empty.
  if (!(box.right > box.left) || !(box.top > box.bottom)) return {};
  return box;
}

KLUError StartGroup(KLUContainer port, const VRXRect* area, float alpha, int32_t blend,
                    int32_t isolated, int32_t knockout) {
  CheckedGraphix(port);
  if (!area) throw Failure("no group area");
  PortExtras& extras = Extras(port);
  // Measured before the group begins, with the matrix and clip in force at the call.
  const engine::Box box = DeviceBox(*area, PortMatrix(port), PortClipBounds(port));
  PortBeginGroup(port, *area, alpha, blend, isolated != 0, knockout != 0);
  // Pushed only once PortBeginGroup has returned, so a group that failed to start leaves no box
  // behind.
  extras.groups.push_back(box);
  return nullptr;
}

KLUError EndGroup(KLUContainer port) {
  CheckedGraphix(port);
  PortExtras& extras = Extras(port);
  if (extras.groups.empty()) throw Failure("no group to end");
  // The box is gone after this, so a caller that needs it copies it first, as EndGroupGetImage
  // does.
  extras.groups.pop_back();
  PortEndGroup(port);
  return nullptr;
}

KLUError EndGroupGetImage(KLUContainer port, KLUContainer* out) {
  const KLUContainer target = CheckedGraphix(port);
  *OutParam(out) = nullptr;
  PortExtras& extras = Extras(port);
  if (extras.groups.empty()) throw Failure("no group to end");
  const engine::Box box = extras.groups.back();
  // Ends the group before the target's pixels are read, so the image is a copy of the target's
  // area, not of the group alone.
  Check(EndGroup(port));
  // The group has ended either way; a target without pixels just yields a null image and success.
  if (!RasterProcs().IsRasterPort(target)) return nullptr;
  Ref image;
  const ImagePixels pixels = RasterPixels(target, &image);
  const int32_t width = pixels.bounds[2] - pixels.bounds[0];
  const int32_t height = pixels.bounds[3] - pixels.bounds[1];
  // Whole pixels the area touches.
  const int32_t left = std::clamp(int32_t(std::floor(box.left)), 0, width);
  // Rounded outwards: a box from 2.3 to 5.1 covers pixels 2 to 5, so left is 2 and right is 6.
  const int32_t right = std::clamp(int32_t(std::ceil(box.right)), 0, width);
  // The box's bottom is its smallest y and so the first image row.
  const int32_t top = std::clamp(int32_t(std::floor(box.bottom)), 0, height);
  const int32_t bottom = std::clamp(int32_t(std::ceil(box.top)), 0, height);
  if (right <= left || bottom <= top) return nullptr;
  Ref copy(NewRGBImage(right - left, bottom - top));
  // The Ref holds its own reference, so the one from creation is dropped and a throw below still
  // frees the image.
  Base().containers.Release(copy.Get());
  std::vector<float> rgb(size_t(right - left) * 3);
  for (int32_t y = top; y < bottom; ++y) {
    const uint8_t* row = pixels.base + int64_t{y} * pixels.byte_width;
    for (int32_t x = left; x < right; ++x) {
      // Skips the unused leading byte and scales each component to 0 to 1; 128 becomes about
      // 0.502.
      for (int c = 0; c < 3; ++c) rgb[size_t(x - left) * 3 + c] = row[4 * x + 1 + c] / 255.f;
    }
    WriteRGBRow(copy.Get(), y - top, rgb.data());
  }
  *out = copy.Share();
  return nullptr;
}

KLUError GetGroupDeviceBounds(KLUContainer port, VRXRect* out) {
  CheckedGraphix(port);
  const PortExtras& extras = Extras(port);
  // The innermost open group's box, or the port's clip bounds when no group is open.
  const engine::Box box = extras.groups.empty() ? PortClipBounds(port) : extras.groups.back();
  *OutParam(out) = {box.left, box.bottom, box.right, box.top};
  return nullptr;
}

KLUError GetChangedArea(KLUContainer port, VRXRect* out) {
  const KLUContainer target = CheckedGraphix(port);
  OutParam(out);
  *out = RasterProcs().IsRasterPort(target) ? MarkedBounds(target) : VRXRect{0, 0, 0, 0};
  return nullptr;
}

// Graphix raster ports: a graphix-to-GState port around a raster port.

int32_t IsGraphixRasterPort(KLUContainer port) {
  const KLUContainer target = GraphixTarget(port);
  // The null test comes first, so IsRasterPort is not asked about a missing target.
  return target && RasterProcs().IsRasterPort(target) ? 1 : 0;
}

KLUError GraphixMarkedBounds(KLUContainer port, VRXRect* out) {
  if (!IsGraphixRasterPort(port)) throw Failure("not a graphix raster port");
  *OutParam(out) = MarkedBounds(GraphixTarget(port));
  return nullptr;
}

KLUError NewGraphixRasterPort(KLUContainer* out, KLUContainer image) {
  *OutParam(out) = nullptr;
  KLUError error = nullptr;
  KLUContainer raster =
      Published<VRXNewRasterPortProcs>(vrx_names::kNewRasterPort).NewImagePort(image, &error);
  Check(error);
  const Ref held(raster);  // the graphix port takes its own
  return Published<VRXNewGraphixToGStatePortProcs>(vrx_names::kNewGraphixToGStatePort)
      .NewPort(out, raster, 0);
}

}  // namespace

void AddGraphixPortExtras(VRXGraphixPortProcs& graphix) {
  // The same procedure fills the slot in AddPortExtras, so both sets work on one options word.
  graphix.PortOptions = kSafe<PortOptions>;
  graphix.StartGroup = kSafe<StartGroup>;
  graphix.EndGroup = kSafe<EndGroup>;
  graphix.GetGroupDeviceBounds = kSafe<GetGroupDeviceBounds>;
  graphix.EndGroupGetImage = kSafe<EndGroupGetImage>;
  graphix.GetChangedArea = kSafe<GetChangedArea>;
}

VRXGraphixRasterPortProcs GraphixRasterPortProcs() {
  // The first slot answers with a number and not a KLUError, so it is set directly, without kSafe.
  return {&IsGraphixRasterPort, kSafe<GraphixMarkedBounds>};
}

VRXNewGraphixRasterPortProcs NewGraphixRasterPortProcs() {
  VRXNewGraphixRasterPortProcs procs{};
  procs.NewPort = kSafe<NewGraphixRasterPort>;
  return procs;
}

void AddPortExtras(VRXPortProcs& port) {
  port.PortOptions = kSafe<PortOptions>;
}

void AddGStatePortExtras(VRXGStatePortProcs& gstate) {
  gstate.SimplifyPath = kSafe<SimplifyPath>;
  gstate.IteratePathSegs = kSafe<IteratePathSegs>;
}

void AddRasterPortExtras(VRXRasterPortProcs& raster) {
  raster.AttachCallbackData = kSafe<AttachCallbackData>;
  raster.GetCallbackData = kSafe<GetCallbackData>;
  raster.InShow = kSafe<InShow>;
  raster.GetMarkedBounds = kSafe<GetMarkedBounds>;
}

}  // namespace vrx
