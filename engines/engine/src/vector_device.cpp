// The vector device: MuPDF's drawing of a page, form or port sent to a
// VectorSink. MuPDF raises with longjmp, so every MuPDF call made from C++
// here goes through Mu (a MuPDF try turned into a C++ exception), and each
// device entry point wraps its C++ work in Run, which turns an exception back
// into a MuPDF error after the C++ frames have unwound.
//
// Everything drawn is also recorded into a display list of the page, so a
// construct that must be flattened can be drawn with its backdrop.

#include "vector_device.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <climits>
#include <clipper.hpp>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace meetrix::engine {
namespace {

// A point is 1/72 inch and a twip 1/20 point, so an inch is 72 * 20 = 1440 twips. Device space
// here is twips: DrawPageToSink builds its matrix from kTwipsPerPoint, and the widths, tolerances
// and resolutions below are worked out against it.
constexpr double kTwipsPerInch = 1440;
constexpr double kTwipsPerPoint = 20;
// SWF line widths are 16-bit twips.
constexpr double kMaxStrokeWidth = 65535;
// Dash segments one stroke may expand into; beyond, it is drawn solid.
constexpr size_t kMaxDashSegments = 200000;
// Pixels of one image or one flattened region at most, whatever it declares.
constexpr double kMaxImagePixels = 16.0 * 1024 * 1024;
constexpr double kMaxFlattenPixels = 64.0 * 1024 * 1024;
// Clipper works in integers: device twips times this.
constexpr double kClipperScale = 16;

// Marks an error that MuPDF itself raised. Run tells it apart from other exceptions: a MuError
// goes back to MuPDF with its own message and leaves State::failure unset, while anything else is
// kept there so that it can be rethrown unchanged.
class MuError : public EngineError {
 public:
  using EngineError::EngineError;
};

// Runs body (MuPDF calls only, no C++ object needing destruction) and turns
// a MuPDF error into MuError.
template <typename Body>
void Mu(fz_context* ctx, Body&& body) {
  // Set in the catch block and acted on after it, so the C++ throw happens once MuPDF's error
  // stack is back in balance.
  volatile int caught = FZ_ERROR_NONE;
  char message[256] = "";
  fz_try(ctx) {
    // A C++ exception must not leave body: it would skip the code that pops MuPDF's try frame, and
    // the next fz_throw would jump into a dead stack frame. A MuPDF error jumps out of body
    // without running destructors, hence the ban on C++ objects in it.
    body();
  }
  fz_catch(ctx) {
    caught = fz_caught(ctx);
    // The text belongs to the context and a later error may overwrite it, so it is copied before
    // anything else is called.
    std::snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
  }
  // Running out of memory keeps its own type. Since bad_alloc is not a MuError, Run stores it as
  // the device's failure and DrawPageToSink rethrows it, instead of reporting a damaged document.
  if (caught == FZ_ERROR_MEMORY) throw std::bad_alloc();
  if (caught != FZ_ERROR_NONE) throw MuError(kDamaged, message);
}

// Callers test a matrix with this before any geometry is derived from it, because one NaN or
// infinity spreads into each point it transforms and from there into bounds, sizes and integer
// conversions.
bool Finite(fz_matrix m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

SinkMatrix ToSink(fz_matrix m) {
  return SinkMatrix{m.a, m.b, m.c, m.d, m.e, m.f};
}

// Folds v into h. The result depends on the order of the calls, so values must be mixed in the
// same order wherever two keys are to compare equal.
uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// Hashes content for the keys of images and fonts. The size goes into the starting value, so
// buffers that differ in trailing zeros start apart, and a caller's seed adds what the bytes do
// not tell, such as an image's width and height.
uint64_t HashBytes(const uint8_t* data, size_t size, uint64_t seed = 0xcbf29ce484222325ull) {
  uint64_t h = seed ^ (size * 0x100000001b3ull);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t v;
    // Copying through memcpy allows data at any alignment. The eight bytes are read in the
    // machine's own byte order, so keys are comparable between machines of the same byte order.
    std::memcpy(&v, data + i, 8);
    v *= 0x87c37b91114253d5ull;
    v = (v << 31) | (v >> 33);
    h = (h ^ v) * 0x4cf5ad432745937full;
  }
  // The last 0 to 7 bytes are folded in one at a time: a buffer of 19 bytes takes two rounds of
  // eight above and three here.
  for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// ---- paths -------------------------------------------------------------

struct PathBuild {
  SinkPath* out;
  fz_matrix m;
  // The current point and the start of the subpath are kept as the path gives them, before m.
  // WalkCurveV passes current back through Add as a control point, so a transformed copy would
  // have m applied to it twice.
  fz_point current{0, 0};
  fz_point start{0, 0};
  bool finite = true;
};

// Appends one verb and its points. The verb alone tells how many points belong to it (one for a
// move or line, two for a quad, three for a cubic, none for a close), and each reader of a
// SinkPath steps through the points by that count.
void Add(PathBuild* b, SinkPath::Verb verb, std::initializer_list<fz_point> points) {
  b->out->verbs.push_back(verb);
  for (fz_point p : points) {
    const fz_point t = fz_transform_point(p, b->m);
    // The walk goes on after a point that is not finite, and the point is still stored to keep
    // verbs and points in step. ToSinkPath reports the flag at the end, and its callers then leave
    // the path unused.
    if (!std::isfinite(t.x) || !std::isfinite(t.y)) b->finite = false;
    b->out->points.push_back(SinkPoint{t.x, t.y});
  }
}

void WalkMove(fz_context*, void* arg, float x, float y) {
  auto* b = static_cast<PathBuild*>(arg);
  b->current = b->start = fz_make_point(x, y);
  Add(b, SinkPath::Verb::kMove, {b->current});
}
void WalkLine(fz_context*, void* arg, float x, float y) {
  auto* b = static_cast<PathBuild*>(arg);
  b->current = fz_make_point(x, y);
  Add(b, SinkPath::Verb::kLine, {b->current});
}
void WalkCurve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
  auto* b = static_cast<PathBuild*>(arg);
  b->current = fz_make_point(x3, y3);
  Add(b, SinkPath::Verb::kCubic, {fz_make_point(x1, y1), fz_make_point(x2, y2), b->current});
}
void WalkQuad(fz_context*, void* arg, float x1, float y1, float x2, float y2) {
  auto* b = static_cast<PathBuild*>(arg);
  b->current = fz_make_point(x2, y2);
  Add(b, SinkPath::Verb::kQuad, {fz_make_point(x1, y1), b->current});
}
// The short curve form whose first control point is the current point, which is why every walk
// function must keep current up to date.
void WalkCurveV(fz_context* ctx, void* arg, float x2, float y2, float x3, float y3) {
  auto* b = static_cast<PathBuild*>(arg);
  WalkCurve(ctx, arg, b->current.x, b->current.y, x2, y2, x3, y3);
}
// The other short form: the end point serves as second control point too.
void WalkCurveY(fz_context* ctx, void* arg, float x1, float y1, float x3, float y3) {
  WalkCurve(ctx, arg, x1, y1, x3, y3, x3, y3);
}
// After a close the current point is the start of the subpath again, so a curve that follows takes
// its implied control point from there.
void WalkClose(fz_context*, void* arg) {
  auto* b = static_cast<PathBuild*>(arg);
  b->out->verbs.push_back(SinkPath::Verb::kClose);
  b->current = b->start;
}
// A SinkPath has no rectangle verb here, so a rectangle is spelled out as a move, three lines and
// a close. Going through the other walk functions keeps current and start right.
void WalkRect(fz_context* ctx, void* arg, float x1, float y1, float x2, float y2) {
  WalkMove(ctx, arg, x1, y1);
  WalkLine(ctx, arg, x2, y1);
  WalkLine(ctx, arg, x2, y2);
  WalkLine(ctx, arg, x1, y2);
  WalkClose(ctx, arg);
}

// MuPDF calls these by position in the struct: move, line, curve and close first, then the
// optional quad, the two short curve forms and the rectangle.
const fz_path_walker kWalker = {WalkMove, WalkLine,   WalkCurve,  WalkClose,
                                WalkQuad, WalkCurveV, WalkCurveY, WalkRect};

// The path through m; false when a point is not finite.
bool ToSinkPath(fz_context* ctx, const fz_path* path, fz_matrix m, SinkPath* out) {
  PathBuild build{out, m};
  PathBuild* b = &build;
  Mu(ctx, [&] { fz_walk_path(ctx, path, &kWalker, b); });
  return build.finite;
}

void AppendPath(SinkPath* to, const SinkPath& from) {
  to->verbs.insert(to->verbs.end(), from.verbs.begin(), from.verbs.end());
  to->points.insert(to->points.end(), from.points.begin(), from.points.end());
}

double Dist(SinkPoint a, SinkPoint b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

using Polyline = std::vector<SinkPoint>;
struct Subpath {
  Polyline points;
  bool closed = false;
};

// Curves become lines no further than about `tolerance` from them.
std::vector<Subpath> Flatten(const SinkPath& path, double tolerance) {
  std::vector<Subpath> result;
  // Runs through the points in step with the verbs: each case must advance it by exactly the
  // points its verb owns, or all later subpaths read the wrong coordinates.
  const SinkPoint* p = path.points.data();
  SinkPoint current{};
  for (SinkPath::Verb verb : path.verbs) {
    switch (verb) {
      case SinkPath::Verb::kMove:
        result.push_back({{*p}, false});
        current = *p++;
        break;
      case SinkPath::Verb::kLine:
        // A path that starts without a move gets a subpath from the current point, which is the
        // origin at first, so result.back() below is valid.
        if (result.empty()) result.push_back({{current}, false});
        result.back().points.push_back(*p);
        current = *p++;
        break;
      case SinkPath::Verb::kQuad:
      case SinkPath::Verb::kCubic: {
        if (result.empty()) result.push_back({{current}, false});
        const bool cubic = verb == SinkPath::Verb::kCubic;
        const SinkPoint c1 = p[0];
        // A quadratic has one control point. Using it twice makes the middle distance zero, so the
        // length estimate below serves both kinds of curve.
        const SinkPoint c2 = cubic ? p[1] : p[0];
        const SinkPoint end = cubic ? p[2] : p[1];
        const double length = Dist(current, c1) + Dist(c1, c2) + Dist(c2, end);
        // The number of lines grows with the square root of the control polygon's length over the
        // tolerance. A length of 400 with a tolerance of 1 gives sqrt(400) * 0.5 = 10 lines. The
        // clamp gives at least one line, and at most 64 however long the curve is.
        const int n = static_cast<int>(
            std::clamp(std::ceil(std::sqrt(length / std::max(tolerance, 1e-9)) * 0.5), 1.0, 64.0));
        // Starts at 1 because the curve's first point is already the last one in the subpath. The
        // last step has t = 1 and lands on the end point.
        for (int i = 1; i <= n; ++i) {
          const double t = double(i) / n, u = 1 - t;
          SinkPoint q;
          if (cubic) {
            q.x = u * u * u * current.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x +
                  t * t * t * end.x;
            q.y = u * u * u * current.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y +
                  t * t * t * end.y;
          } else {
            q.x = u * u * current.x + 2 * u * t * c1.x + t * t * end.x;
            q.y = u * u * current.y + 2 * u * t * c1.y + t * t * end.y;
          }
          result.back().points.push_back(q);
        }
        p += cubic ? 3 : 2;
        current = end;
        break;
      }
      case SinkPath::Verb::kClose:
        if (!result.empty()) {
          // The first point is not repeated at the end: closed stands for the last edge. Dash,
          // which needs that edge as a real segment, adds the point itself.
          result.back().closed = true;
          current = result.back().points.front();
        }
        break;
    }
  }
  return result;
}

// Rounds each subpath to Clipper's integer grid. Whether a subpath was closed is lost here, so the
// caller must tell Clipper how to treat it, as Union and StrokeOutline do. FromClipper must be
// given the same scale to get the coordinates back.
ClipperLib::Paths ToClipper(const std::vector<Subpath>& subpaths, double scale) {
  ClipperLib::Paths paths;
  for (const Subpath& s : subpaths) {
    ClipperLib::Path path;
    path.reserve(s.points.size());
    // Clipper refuses coordinates beyond its range: hostile ones are held in.
    auto coordinate = [&](double v) {
      return static_cast<ClipperLib::cInt>(std::llround(std::clamp(v * scale, -1e15, 1e15)));
    };
    for (SinkPoint p : s.points) path.emplace_back(coordinate(p.x), coordinate(p.y));
    paths.push_back(std::move(path));
  }
  return paths;
}

SinkPath FromClipper(const ClipperLib::Paths& paths, double scale, fz_matrix m = fz_identity) {
  SinkPath out;
  for (const ClipperLib::Path& path : paths) {
    // A contour of fewer than two points draws nothing and is dropped, so the result can be an
    // empty path, which callers have to check for.
    if (path.size() < 2) continue;
    bool first = true;
    for (const ClipperLib::IntPoint& q : path) {
      const fz_point t = fz_transform_point_xy(float(q.X / scale), float(q.Y / scale), m);
      out.verbs.push_back(first ? SinkPath::Verb::kMove : SinkPath::Verb::kLine);
      out.points.push_back(SinkPoint{t.x, t.y});
      first = false;
    }
    // Clipper's results are areas, so each contour is closed, unlike in FromSubpaths, where open
    // dashes must stay open.
    out.verbs.push_back(SinkPath::Verb::kClose);
  }
  return out;
}

// Clipper gives holes the opposite orientation from outlines, so their signed areas subtract in
// the sum. A square of area 100 with a hole of 36 gives 64. The result is in squared Clipper
// units.
double NetArea(const ClipperLib::Paths& paths) {
  double area = 0;
  for (const ClipperLib::Path& p : paths) area += ClipperLib::Area(p);
  return std::fabs(area);
}

// Resolves overlaps and self-intersections: the result covers what the fill rule covers, with
// contours that can be filled by even-odd.
ClipperLib::Paths Union(const ClipperLib::Paths& paths, ClipperLib::PolyFillType rule) {
  ClipperLib::Clipper clipper;
  // The last argument marks the paths as closed, since a fill joins the end of a subpath to its
  // start even where the path did not close it.
  clipper.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  clipper.Execute(ClipperLib::ctUnion, out, rule, rule);
  return out;
}

// Tells whether the points turn one way and go round just once. Such a polygon covers the same
// area under both fill rules, so EvenOddSafe can skip the two unions for it.
bool ConvexPolygon(const Polyline& points) {
  const size_t n = points.size();
  if (n <= 3) return true;
  int sign = 0;
  double turning = 0;
  for (size_t i = 0; i < n; ++i) {
    const SinkPoint a = points[i], b = points[(i + 1) % n], c = points[(i + 2) % n];
    const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    // Three points in a line, or a repeated point, make no turn and say nothing about direction.
    // If all points lie on one line the turning stays zero and the answer is false, which just
    // leads to the full comparison.
    if (cross == 0) continue;
    const int s = cross > 0 ? 1 : -1;
    if (sign && s != sign) return false;
    sign = s;
    // Adds the signed angle between two successive edges. A square adds four quarter turns, 2 pi
    // in all. A five-pointed star drawn in one stroke also turns one way at each corner but adds
    // up to 4 pi, and is rejected below.
    turning += std::atan2(cross, (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
  }
  // One turn: a convex polygon that does not wind twice.
  return std::fabs(std::fabs(turning) - 2 * M_PI) < 0.1;
}

// A non-zero path made safe for even-odd sinks: kept as it is (curves and
// all) when both rules cover the same area, else replaced by the outline of
// its non-zero area.
void EvenOddSafe(SinkPath* path, FillRule* rule) {
  // An even-odd path already means the same to the sink, so it passes untouched.
  if (*rule == FillRule::kEvenOdd) return;
  bool curves = false;
  size_t moves = 0;
  for (SinkPath::Verb v : path->verbs) {
    if (v == SinkPath::Verb::kMove) ++moves;
    if (v == SinkPath::Verb::kQuad || v == SinkPath::Verb::kCubic) curves = true;
  }
  // The path is in device space here, so the tolerance of 1 is one twip. These lines serve for
  // comparing areas and become the drawn shape if the path is replaced.
  const std::vector<Subpath> subpaths = Flatten(*path, 1.0);
  // The common cheap case: one convex polygon without curves, such as a rectangle.
  if (!curves && subpaths.size() == 1 && ConvexPolygon(subpaths[0].points)) return;
  if (moves == 0 && subpaths.empty()) return;
  const ClipperLib::Paths polygons = ToClipper(subpaths, kClipperScale);
  const ClipperLib::Paths non_zero = Union(polygons, ClipperLib::pftNonZero);
  // Example: two squares of 100 by 100 twips, drawn the same way round and overlapping in 50 by
  // 50, cover 17500 square twips by non-zero but 15000 by even-odd, as the overlap drops out. The
  // areas differ, so the outline of the union takes the path's place.
  const double nz = NetArea(non_zero);
  const double eo = NetArea(Union(polygons, ClipperLib::pftEvenOdd));
  // Areas are in squared Clipper units, 16 * 16 = 256 to a square twip, so the fixed allowance of
  // 4 is 1/64 of a square twip. The relative part takes over above 4e7 units and absorbs rounding
  // on large shapes.
  if (std::fabs(nz - eo) <= std::max(4.0, nz * 1e-7)) return;
  *path = FromClipper(non_zero, kClipperScale);
  *rule = FillRule::kEvenOdd;
}

// The box of all points, control points included. A curve stays within its control points, so the
// box can be larger than the shape but does not cut it.
fz_rect Bounds(const SinkPath& path) {
  fz_rect r = fz_empty_rect;
  for (SinkPoint p : path.points) {
    r = fz_include_point_in_rect(r, fz_make_point(float(p.x), float(p.y)));
  }
  return r;
}

// ---- strokes -----------------------------------------------------------

std::vector<Subpath> Dash(const std::vector<Subpath>& subpaths, const fz_stroke_state* stroke) {
  // At most 32 entries of the dash list are read, and none when the length is negative.
  const int count = std::clamp(stroke->dash_len, 0, 32);
  double total = 0;
  // Negative entries count as zero here and in each later use. The sum has to match the lengths
  // that the loops below step by, or the phase search could run on past one cycle.
  for (int i = 0; i < count; ++i) total += std::max(0.f, stroke->dash_list[i]);
  // Without a positive, finite cycle there is nothing to step by and the loops below would not
  // end, so the stroke stays solid.
  if (count == 0 || !(total > 0) || !std::isfinite(total)) return subpaths;
  std::vector<Subpath> out;
  size_t segments = 0;
  for (const Subpath& s : subpaths) {
    Polyline points = s.points;
    // The closing edge has to be dashed as well. The pieces are then open lines, even where the
    // subpath was closed.
    if (s.closed && !points.empty()) points.push_back(points.front());
    // The phase starts over with every subpath.
    double phase = std::fmod(std::max(0.f, stroke->dash_phase), total);
    int index = 0;
    // Finds the entry the phase falls in. With dashes 3 and 2 and a phase of 4, the first entry is
    // used up, leaving 1 in the second: the line starts in a gap with 2 - 1 = 1 to go. The
    // remainder is below the total, so this ends within one cycle.
    while (phase >= std::max(0.f, stroke->dash_list[index])) {
      phase -= std::max(0.f, stroke->dash_list[index]);
      index = (index + 1) % count;
    }
    double left = std::max(0.f, stroke->dash_list[index]) - phase;
    bool on = index % 2 == 0;
    if (on) out.push_back({{points.front()}, false});
    for (size_t i = 1; i < points.size(); ++i) {
      SinkPoint a = points[i - 1];
      const SinkPoint b = points[i];
      double length = Dist(a, b);
      // Cuts the segment from a to b wherever the current dash or gap ends. For a segment of 10
      // with 3 left, a moves to 3 along it and length falls to 7, so the next cut is measured from
      // the new a.
      while (length > left) {
        const double t = left / length;
        a = SinkPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        length -= left;
        if (on) out.back().points.push_back(a);
        // The state is flipped at each cut, not read from the index, so a list with an odd number
        // of entries alternates between cycles: a single entry of 3 gives 3 drawn, 3 skipped, 3
        // drawn.
        on = !on;
        index = (index + 1) % count;
        left = std::max(0.f, stroke->dash_list[index]);
        if (on) out.push_back({{a}, false});
        // The count runs over all subpaths together. Past the limit the pieces made so far are
        // thrown away and the undashed input is returned, so a stroke is not dashed in one part
        // and solid in another.
        if (++segments > kMaxDashSegments) return subpaths;
      }
      // What remains of the dash or gap carries over into the next segment, so the pattern runs
      // round corners and a dash can contain a corner.
      left -= length;
      if (on) out.back().points.push_back(b);
    }
  }
  return out;
}

// Turns the lines into a path through m. Only subpaths marked closed get a close: pieces cut by
// Dash are open, but a stroke that Dash returned solid keeps its closed subpaths and so its join
// at the start.
SinkPath FromSubpaths(const std::vector<Subpath>& subpaths, fz_matrix m) {
  SinkPath out;
  for (const Subpath& s : subpaths) {
    bool first = true;
    for (SinkPoint p : s.points) {
      const fz_point t = fz_transform_point_xy(float(p.x), float(p.y), m);
      out.verbs.push_back(first ? SinkPath::Verb::kMove : SinkPath::Verb::kLine);
      out.points.push_back(SinkPoint{t.x, t.y});
      first = false;
    }
    if (s.closed) out.verbs.push_back(SinkPath::Verb::kClose);
  }
  return out;
}

// The mean scale of a matrix, from the area it gives a unit square. Scaling by 10 across and 40
// down gives sqrt(400) = 20, and rotation does not change it. It is 0 for a matrix that flattens
// everything to a line, so callers guard their divisions.
double Expansion(fz_matrix m) {
  return std::sqrt(std::fabs(double(m.a) * m.d - double(m.b) * m.c));
}

// A similarity: the same scale in every direction.
bool Uniform(fz_matrix m) {
  const double e = std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)});
  // Written so that NaN fails as well as zero.
  if (!(e > 0)) return false;
  const double eps = e * 1e-3;
  // A rotation with scale has a = d and b = -c, and one with a reflection has a = -d and b = c.
  // Both let a line keep one width in all directions. Differences under a thousandth of the
  // largest entry are taken as rounding.
  return (std::fabs(m.a - m.d) < eps && std::fabs(m.b + m.c) < eps) ||
         (std::fabs(m.a + m.d) < eps && std::fabs(m.b - m.c) < eps);
}

// The area a stroke covers, in device space, as polygons without overlap.
SinkPath StrokeOutline(const std::vector<Subpath>& user, const fz_stroke_state* stroke,
                       fz_matrix ctm) {
  // Keeps the scale and the divisions below finite when the matrix has no area.
  const double expansion = std::max(Expansion(ctm), 1e-9);
  // About an eighth of a twip in user space.
  const double scale = expansion * 8;
  double width = stroke->linewidth;
  // A stroke of no width is given one point in device space, taken back to user space: at an
  // expansion of 20 twips per unit that is 20 / 20 = 1 unit.
  if (!(width > 0)) width = kTwipsPerPoint / expansion;
  ClipperLib::JoinType join = ClipperLib::jtMiter;
  if (stroke->linejoin == FZ_LINEJOIN_ROUND) join = ClipperLib::jtRound;
  if (stroke->linejoin == FZ_LINEJOIN_BEVEL) join = ClipperLib::jtSquare;
  ClipperLib::EndType end = ClipperLib::etOpenButt;
  if (stroke->start_cap == FZ_LINECAP_ROUND) end = ClipperLib::etOpenRound;
  if (stroke->start_cap == FZ_LINECAP_SQUARE) end = ClipperLib::etOpenSquare;
  // Clipper takes a miter limit of at least 1 here. The second value is how far a round join or
  // cap may stray from a true arc: 2 Clipper units, which at 8 units to a twip is a quarter of a
  // twip.
  ClipperLib::ClipperOffset offset(std::max(1.0, double(stroke->miterlimit)), 2.0);
  // The offset is worked out in user space and the outline is transformed afterwards. Under an
  // uneven scale the pen is an ellipse in device space, and this order gives it that shape.
  for (const Subpath& s : user) {
    // A subpath of one point shows only through round or square caps.
    const bool dot = std::all_of(s.points.begin(), s.points.end(), [&](SinkPoint p) {
      return p.x == s.points.front().x && p.y == s.points.front().y;
    });
    if (dot && (s.closed || end == ClipperLib::etOpenButt)) continue;
    ClipperLib::Paths one = ToClipper({s}, scale);
    // A closed subpath is offset as a ring with a join at its start, and an open one gets the
    // stroke's start cap at both ends.
    offset.AddPaths(one, join, s.closed ? ClipperLib::etClosedLine : end);
  }
  ClipperLib::Paths solution;
  // Clipper moves each side of the line out by the distance given, so half the width goes in,
  // brought to the same scale as the points.
  offset.Execute(solution, width / 2 * scale);
  return FromClipper(solution, scale, ctm);
}

// ---- fonts -------------------------------------------------------------

constexpr int32_t kNoWidth = INT32_MIN;
// These are bits because one font may have several of the styles at once. They are part of
// GlyphKey, since each changes the outline MuPDF makes from the same file.
enum : uint8_t { kFakeBold = 1, kFakeItalic = 2, kStretch = 4 };

// What MuPDF makes a glyph from: the font file's bytes and face, the styles
// it synthesises, and the PDF width it stretches a substituted glyph to.
// Content, never an address: no entry can answer for a font that was freed
// and another loaded in its place.
struct GlyphKey {
  std::array<uint8_t, 16> digest{};
  int64_t face = 0;  // in a font collection
  int32_t gid = 0;
  int32_t width = kNoWidth;  // 1/1000 em
  uint8_t style = 0;
  auto operator<=>(const GlyphKey&) const = default;
};

// The first eight bytes of the digest already spread well, being a digest, so they serve as the
// start. Equality still compares the entire key, so a collision costs time and not correctness.
struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const {
    uint64_t h = 0;
    std::memcpy(&h, k.digest.data(), 8);
    h = Mix(h, uint64_t(k.face));
    h = Mix(h, uint64_t(uint32_t(k.gid)) << 32 | uint32_t(k.width));
    return size_t(Mix(h, k.style));
  }
};

// The font's own part of its glyphs' keys.
GlyphKey SourceOf(fz_context* ctx, fz_font* font) {
  GlyphKey key;
  Mu(ctx, [&] { fz_font_digest(ctx, font, key.digest.data()); });
  if (font->ft_face) key.face = static_cast<FT_Face>(font->ft_face)->face_index;
  key.style = uint8_t((font->flags.fake_bold ? kFakeBold : 0) |
                      (font->flags.fake_italic ? kFakeItalic : 0) |
                      (font->flags.ft_stretch ? kStretch : 0));
  return key;
}

// The width the document gives a glyph, or kNoWidth for a font without a width table. Glyphs past
// the table's end get the default width, so a table of 256 entries answers gid 300 with
// width_default.
int32_t PdfWidth(const fz_font* font, int gid) {
  if (!font->width_table) return kNoWidth;
  return gid < font->width_count ? font->width_table[gid] : font->width_default;
}

// Outlines and advances this thread already had from MuPDF, kept across
// pages and documents: MuPDF answers them under the one FreeType lock that
// every drawing thread shares. Emptied when full.
class GlyphCache {
 public:
  struct Outline {
    bool drawn = false;
    SinkPath path;  // em units, y down
  };

  // One cache per thread, so looking something up needs no lock.
  static GlyphCache& OfThisThread() {
    thread_local GlyphCache cache;
    return cache;
  }

  // The pointer stays good until KeepOutline clears the cache, so the caller should copy what it
  // needs before keeping another outline.
  const Outline* FindOutline(const GlyphKey& key) const {
    auto found = m_outlines.find(key);
    return found == m_outlines.end() ? nullptr : &found->second;
  }

  void KeepOutline(const GlyphKey& key, const Outline& outline) {
    // An estimate of what the entry costs in memory, with 32 bytes added for the map's own node.
    // It counts the sizes in use, not what the vectors have reserved.
    const size_t bytes = sizeof(GlyphKey) + sizeof(Outline) + 32 + outline.path.verbs.size() +
                         outline.path.points.size() * sizeof(SinkPoint);
    // An outline of more than a sixteenth of the budget, 512 KiB of 8 MiB, is not kept, since a
    // few of them would push out everything else.
    if (bytes > kMaxOutlineBytes / 16) return;
    if (m_outline_bytes + bytes > kMaxOutlineBytes) {
      m_outlines.clear();
      m_outline_bytes = 0;
    }
    // A key that is already present is left as it is and must not be counted twice, or the total
    // would drift away from what the map holds.
    if (m_outlines.emplace(key, outline).second) m_outline_bytes += bytes;
  }

  std::optional<float> FindAdvance(const GlyphKey& key) const {
    auto found = m_advances.find(key);
    if (found == m_advances.end()) return std::nullopt;
    return found->second;
  }

  void KeepAdvance(const GlyphKey& key, float advance) {
    // Clearing the map at 65536 entries bounds its memory without tracking which entries were used
    // last. Their cost is only that they are asked of MuPDF again.
    if (m_advances.size() >= kMaxAdvances) m_advances.clear();
    m_advances.emplace(key, advance);
  }

 private:
  static constexpr size_t kMaxOutlineBytes = size_t(8) << 20;
  static constexpr size_t kMaxAdvances = size_t(1) << 16;
  std::unordered_map<GlyphKey, Outline, GlyphKeyHash> m_outlines;
  size_t m_outline_bytes = 0;
  std::unordered_map<GlyphKey, float, GlyphKeyHash> m_advances;
};

// The font object handed to the sink with a glyph run. It answers outlines on demand through the
// device's context. DropCb empties the two pointers when the device goes, so a sink that still
// holds the object gets false for each outline instead of reaching a released font.
class Font final : public SinkFont {
 public:
  bool Outline(uint32_t glyph, SinkPath* out) const override {
    fz_context* ctx = context;
    fz_font* f = font;
    if (!ctx || !f || !out || glyph > uint32_t(INT_MAX)) return false;
    // Starts from the font's part of the key, which FontFor filled in once, and adds the glyph.
    GlyphKey key = source;
    key.gid = int32_t(glyph);
    // Only a stretched substitute's outline depends on its PDF width.
    if (f->flags.ft_stretch) key.width = PdfWidth(f, key.gid);
    GlyphCache& cache = GlyphCache::OfThisThread();
    if (const GlyphCache::Outline* kept = cache.FindOutline(key)) {
      // A glyph known to have no outline is cached too, with drawn false, so spaces are not asked
      // for again and again.
      if (kept->drawn) *out = kept->path;
      return kept->drawn;
    }
    fz_path* path = nullptr;
    try {
      Mu(ctx, [&] { path = fz_outline_glyph(ctx, f, int(glyph), fz_identity); });
      GlyphCache::Outline made;
      if (path) {
        // Em units, y down.
        const bool finite = ToSinkPath(ctx, path, fz_scale(1, -1), &made.path);
        fz_drop_path(ctx, path);
        path = nullptr;
        made.drawn = finite && !made.path.verbs.empty();
      }
      // A path that was not finite is cleared before it is cached, so the entry holds no unusable
      // points.
      if (!made.drawn) made.path = SinkPath{};
      // The cache takes its copy first; the path is moved out to the caller only afterwards.
      cache.KeepOutline(key, made);
      if (made.drawn) *out = std::move(made.path);
      return made.drawn;
    } catch (...) {
      // Reached with path either null or still owned here, since it is set to null after its
      // normal release. The failure is not cached, so the next request tries again.
      fz_drop_path(ctx, path);
      return false;
    }
  }

  GlyphKey source;
  fz_font* font = nullptr;  // dropped by the device when it ends
  fz_context* context = nullptr;
};

// ---- device state ------------------------------------------------------

enum class Kind : uint8_t { kNone, kClip, kGroup, kFlatten, kSuppressed };

struct Bracket {
  Kind kind = Kind::kNone;
  // Already cut to the brackets around it, because Push intersects it with the enclosing clip. The
  // innermost bracket therefore answers for all of them.
  fz_rect clip = fz_infinite_rect;  // device bounds marks inside may reach
};

// The outermost construct being flattened.
struct Flattening {
  bool backdrop = false;  // drawn with what lies under it
  fz_rect area = fz_empty_rect;
  // The count of brackets before this one was pushed. An end belongs to this construct just when
  // bracket + 1 equals the number of brackets now open, which is how the pop and end callbacks
  // find the one that finishes it.
  size_t bracket = 0;  // index of its bracket
  // The construct's own recording. Both this and the recorder stay null when the construct is
  // drawn with its backdrop, as the page's recording then supplies everything.
  fz_display_list* list = nullptr;
  fz_device* recorder = nullptr;
  // A soft-mask image clip followed by one image on the same place is sent
  // as one bitmap.
  fz_image* mask = nullptr;
  fz_matrix mask_ctm = fz_identity;
  fz_image* image = nullptr;
  float image_alpha = 1;
  // Counts everything drawn inside the construct, nested brackets included. EndFlatten sends a
  // masked image as one bitmap only if this is 1.
  int marks = 0;
};

// An image as it will be sent: the pixel size after any reduction, the mask and the stencil colour
// are part of the key, so one source image drawn at two resolutions has two entries. The images
// are identified by address, which works because kept_images holds a reference to each.
struct ImageKey {
  fz_image* image;
  fz_image* mask;
  int32_t width;
  int32_t height;
  uint32_t colour;
  auto operator<=>(const ImageKey&) const = default;
};

struct State {
  std::shared_ptr<VectorSink> sink;
  SinkCapabilities caps;
  VectorOptions options;
  VectorStats* stats = nullptr;
  fz_rect area = fz_infinite_rect;
  // Both are null when the device was made without backdrops. BeginFlatten then falls back to
  // recording the construct alone.
  fz_display_list* page_list = nullptr;
  fz_device* page_recorder = nullptr;
  // Every clip, mask, group and tile now open, outermost first, including those the sink knows
  // nothing of. Each opening callback must push exactly one entry, since each closing one pops
  // one.
  std::vector<Bracket> brackets;
  std::optional<Flattening> flattening;
  std::vector<Kind> sink_open;  // brackets the sink has open, innermost last
  // The first exception that did not come from MuPDF. While it is set, Run refuses all further
  // work, so the sink gets no more marks after failing. TakeVectorFailure hands it over and clears
  // it.
  std::exception_ptr failure;
  // By what shapes their glyphs: the source and, for a stretched
  // substitute, its widths.
  std::map<std::pair<GlyphKey, uint64_t>, std::shared_ptr<Font>> fonts;
  // Horizontal glyph advances by font (each font kept), NaN until asked:
  // MuPDF answers every ask under the one FreeType lock all drawing threads
  // share, so a page asks once per glyph, not once per character drawn.
  std::unordered_map<fz_font*, std::vector<float>> advances;
  std::map<ImageKey, std::shared_ptr<const SinkImage>> images;
  // Holds a reference to each image and mask that serves as a key in images. Without it a freed
  // image's address could be given to another, which would then be found under the old key.
  std::vector<fz_image*> kept_images;
  // The nesting of Type 3 glyph programs being run. Above zero the page's recording is paused,
  // because it already holds the text these glyphs came from.
  int t3_depth = 0;
  bool t3_uncoloured = false;
  Rgba t3_colour;
  bool closed = false;
  // Groups the sink is blending itself at this moment. While there are any, no construct is
  // flattened with its backdrop.
  int live_groups = 0;

  fz_rect Clip() const { return brackets.empty() ? area : brackets.back().clip; }
};

struct VectorDevice {
  // Must stay the first member: MuPDF handles the device through a pointer to this base, and St
  // casts that pointer back to the entire struct.
  fz_device super;
  State* state;
};

State* St(fz_device* device) {
  return reinterpret_cast<VectorDevice*>(device)->state;
}

template <typename F>
void Run(fz_context* ctx, State* s, F&& f) {
  // Once the sink has failed, later callbacks raise an error without doing anything, so a caller
  // inside MuPDF that swallows one error does not bring the sink back into use.
  bool failed = s->failure != nullptr;
  char message[256] = "the vector sink failed";
  if (!failed) {
    try {
      f();
    } catch (const MuError& e) {
      std::snprintf(message, sizeof message, "%s", e.what());
      failed = true;
    } catch (...) {
      if (!s->failure) s->failure = std::current_exception();
      failed = true;
    }
  }
  // Outside the try block on purpose: fz_throw jumps over stack frames, so all C++ objects of f
  // must have been destroyed before it is called.
  if (failed) fz_throw(ctx, FZ_ERROR_GENERIC, "%s", message);
}

// Every mark and bracket is recorded for flattening: into the page's
// recording, except what Type 3 glyphs draw (their text is there already),
// and into the recording of the construct being flattened.
template <typename F>
void Record(fz_context* ctx, State* s, F&& call) {
  // The page's recording gets each call once, in page order, so at any moment it holds exactly
  // what lies under the next mark. Callbacks therefore record before they draw or return early.
  fz_device* page = s->t3_depth > 0 ? nullptr : s->page_recorder;
  fz_device* construct = s->flattening ? s->flattening->recorder : nullptr;
  if (!page && !construct) return;
  Mu(ctx, [&] {
    if (page) call(page);
    if (construct) call(construct);
  });
}

Rgba ToRgba(fz_context* ctx, State* s, fz_colorspace* cs, const float* colour, float alpha,
            fz_color_params params) {
  // An uncoloured Type 3 glyph takes the colour of the text it belongs to, whatever its own
  // program asks for. The alpha of the mark still applies on top: a text alpha of 200 with a mark
  // at 0.5 gives 100.
  if (s->t3_depth > 0 && s->t3_uncoloured) {
    Rgba c = s->t3_colour;
    c.a = uint8_t(std::lround(c.a * std::clamp(alpha, 0.f, 1.f)));
    return c;
  }
  float rgb[3] = {0, 0, 0};
  // Without a colour space or colour values the mark is black.
  if (cs && colour) {
    Mu(ctx, [&] { fz_convert_color(ctx, cs, colour, fz_device_rgb(ctx), rgb, nullptr, params); });
  }
  auto byte = [](float v) {
    // NaN is turned into 0 before the clamp, since clamping does not remove it and rounding it to
    // an integer has no defined result.
    return uint8_t(std::lround(std::clamp(std::isfinite(v) ? v : 0.f, 0.f, 1.f) * 255));
  };
  return Rgba{byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), byte(alpha)};
}

// ---- sink brackets -----------------------------------------------------

void Push(State* s, Kind kind, fz_rect clip) {
  // Passing an infinite rectangle means the bracket adds no limit of its own: the intersection is
  // then the clip already in force.
  s->brackets.push_back(Bracket{kind, fz_intersect_rect(clip, s->Clip())});
}

void SinkPushClip(State* s, const SinkPath& path, FillRule rule) {
  // Entered before the sink is called, so that the entry cannot fail to be made once the sink has
  // the clip open. If the sink throws, it is taken out again and the exception goes on.
  s->sink_open.push_back(Kind::kClip);
  try {
    s->sink->PushClip(path, rule);
  } catch (...) {
    s->sink_open.pop_back();
    throw;
  }
}

void SinkPop(State* s) {
  const Kind kind = s->sink_open.back();
  // Removed before the sink is called, so a sink that throws here is not asked to close the same
  // bracket twice, and the loop in Unwind comes to an end.
  s->sink_open.pop_back();
  if (kind == Kind::kClip) {
    s->sink->PopClip();
  } else {
    s->sink->EndGroup();
  }
}

// Pops what the sink still has open; its further failures are not reported.
void Unwind(State* s) noexcept {
  while (!s->sink_open.empty()) {
    try {
      SinkPop(s);
    } catch (...) {
    }
  }
}

// ---- flattening --------------------------------------------------------

struct RenderJob {
  // What RenderTile draws: this display list, or the shading below when the list is null.
  fz_display_list* list;
  // Brackets the list leaves open (the page's, around the construct),
  // innermost last: closed after it is run.
  const Kind* open;
  size_t open_count;
  fz_shade* shade;
  fz_matrix shade_ctm;
  float alpha;
};

void EmitPixmap(fz_context* ctx, State* s, fz_pixmap* pix, fz_matrix to_target, bool count) {
  auto image = std::make_shared<SinkImage>();
  image->width = fz_pixmap_width(ctx, pix);
  image->height = fz_pixmap_height(ctx, pix);
  // The sizes are widened before they are multiplied, so the product is not limited to the range
  // of int.
  image->rgba.resize(size_t(image->width) * size_t(image->height) * 4);
  const uint8_t* samples = fz_pixmap_samples(ctx, pix);
  const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
  const int n = fz_pixmap_components(ctx, pix);  // alpha included
  const bool alpha = fz_pixmap_alpha(ctx, pix) != 0;
  bool opaque = true;
  uint8_t* to = image->rgba.data();
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* from = samples + y * stride;
    for (int x = 0; x < image->width; ++x, from += n, to += 4) {
      // Without an alpha component each pixel is opaque. Components are stored as red, green, blue
      // and then alpha, and n is the step from one pixel to the next.
      const uint8_t a = alpha ? from[3] : 255;
      // Both ends are handled apart: at 255 the colours are already right, and at 0 there is
      // nothing to divide by, so the colour is set to black. Equal bitmaps then have equal bytes
      // and so equal keys.
      if (a == 255 || a == 0) {
        to[0] = a ? from[0] : 0;
        to[1] = a ? from[1] : 0;
        to[2] = a ? from[2] : 0;
      } else {
        // MuPDF's pixels are premultiplied.
        for (int c = 0; c < 3; ++c) to[c] = uint8_t(std::min(255, (from[c] * 255 + a / 2) / a));
      }
      to[3] = a;
      opaque = opaque && a == 255;
    }
  }
  image->opaque = opaque;
  // Width and height seed the hash, so a bitmap of 2 by 8 pixels and one of 4 by 4 with the same
  // bytes get different keys.
  image->key = HashBytes(image->rgba.data(), image->rgba.size(),
                         Mix(uint64_t(image->width), uint64_t(image->height)));
  if (count) ++s->stats->images;
  s->sink->DrawImage(image, ToSink(to_target), 1.f, true);
}

void RenderTile(fz_context* ctx, const RenderJob& job, fz_pixmap* pix, fz_matrix scale,
                bool backdrop) {
  fz_device* draw = nullptr;
  // Keeps the pointer out of a register, because the always block must see the value assigned
  // after the try began, even when an error jumped there.
  fz_var(draw);
  fz_try(ctx) {
    if (backdrop) {
      // With a backdrop the bitmap starts as white paper and has no alpha, so it replaces what the
      // sink has under it. Without one it starts transparent, and the sink lays it over what was
      // drawn before.
      fz_clear_pixmap_with_value(ctx, pix, 0xFF);
    } else {
      fz_clear_pixmap(ctx, pix);
    }
    draw = fz_new_draw_device(ctx, fz_identity, pix);
    if (job.list) {
      fz_run_display_list(ctx, job.list, draw, scale, fz_rect_from_irect(fz_pixmap_bbox(ctx, pix)),
                          nullptr);
      // The page's recording is still being written when a backdrop is drawn from it, so it ends
      // with brackets open. The drawing device needs each one closed, from the inside out, for its
      // contents to reach the bitmap. A kNone is a group in the recording even though the sink
      // never saw it.
      for (size_t i = job.open_count; i > 0; --i) {
        if (job.open[i - 1] == Kind::kClip) {
          fz_pop_clip(ctx, draw);
        } else if (job.open[i - 1] == Kind::kGroup || job.open[i - 1] == Kind::kNone) {
          fz_end_group(ctx, draw);
        }
      }
    } else {
      fz_fill_shade(ctx, draw, job.shade, fz_concat(job.shade_ctm, scale), job.alpha,
                    fz_default_color_params);
    }
    fz_close_device(ctx, draw);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, draw);
  }
  fz_catch(ctx) {
    fz_rethrow(ctx);
  }
}

// Draws the job over `area` (device space, clipped to what is visible) into
// bitmaps at the flattening resolution, a tile at a time, and sends them.
void Render(fz_context* ctx, State* s, const RenderJob& job, fz_rect area, bool backdrop) {
  // Only what can be seen is drawn: the clip in force and the page's area limit the region.
  // Nothing is sent for an empty region, and an infinite one has no size to make a bitmap of.
  area = fz_intersect_rect(area, s->Clip());
  area = fz_intersect_rect(area, s->area);
  if (fz_is_empty_rect(area) || fz_is_infinite_rect(area)) return;
  // Pixels per twip. At 144 pixels per inch this is 144 / 1440 = 0.1, so one pixel covers 10
  // twips. The clamp keeps unusable settings within 9 to 2400 pixels per inch.
  double ppt = std::clamp(double(s->options.flatten_ppi), 9.0, 2400.0) / kTwipsPerInch;
  const double pixels = double(area.x1 - area.x0) * (area.y1 - area.y0) * ppt * ppt;
  // Pixels grow with the square of the resolution, so it is lowered by the root of the excess: a
  // region of four times the limit is drawn at half the resolution.
  if (pixels > kMaxFlattenPixels) ppt *= std::sqrt(kMaxFlattenPixels / pixels);
  const fz_matrix scale = fz_scale(float(ppt), float(ppt));
  // The tile grid is set in pixels of the entire region, so neighbouring tiles meet on the same
  // pixel edge and leave no gap.
  const fz_irect whole = fz_round_rect(fz_transform_rect(area, scale));
  if (fz_is_empty_irect(whole)) return;
  const int64_t tile_pixels = std::max<int64_t>(s->options.flatten_tile_bytes / 4, 64 * 64);
  const int tile_w = int(std::min<int64_t>(whole.x1 - whole.x0, 4096));
  // Four bytes to a pixel. A budget of 4 MiB is 1048576 pixels, which for a region 2048 pixels
  // wide makes tiles of 512 rows. At least 64 * 64 pixels and one row are allowed, so the loops
  // below advance under any setting.
  const int tile_h = int(std::max<int64_t>(1, std::min<int64_t>(tile_pixels / tile_w, 4096)));
  ++s->stats->flattened_regions;
  for (int y = whole.y0; y < whole.y1; y += tile_h) {
    for (int x = whole.x0; x < whole.x1; x += tile_w) {
      const fz_irect tile =
          fz_make_irect(x, y, std::min(x + tile_w, whole.x1), std::min(y + tile_h, whole.y1));
      fz_pixmap* pix = nullptr;
      Mu(ctx, [&] {
        // The bitmap is made for the tile's own rectangle, so the same scale matrix serves every
        // tile and MuPDF cuts the drawing to it.
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), tile, nullptr, backdrop ? 0 : 1);
        // The inner try is there to drop the bitmap when drawing fails. Outside Mu the pointer
        // could not be relied on after the jump.
        fz_try(ctx) {
          RenderTile(ctx, job, pix, scale, backdrop);
        }
        fz_catch(ctx) {
          fz_drop_pixmap(ctx, pix);
          fz_rethrow(ctx);
        }
      });
      const double inv = 1 / ppt;
      // Takes the bitmap's pixels back to twips: one pixel becomes 1 / ppt twips, and the tile's
      // corner moves to its place. At 0.1 pixels per twip, a tile starting at pixel 300 lands at
      // 3000.
      const fz_matrix to_target =
          fz_make_matrix(float(inv), 0, 0, float(inv), float(tile.x0 * inv), float(tile.y0 * inv));
      try {
        EmitPixmap(ctx, s, pix, to_target, false);
      } catch (...) {
        fz_drop_pixmap(ctx, pix);
        throw;
      }
      fz_drop_pixmap(ctx, pix);
      // Pixels over the square of pixels per twip are square twips, and 20 * 20 of those make a
      // square point, so the total does not depend on the resolution.
      s->stats->flattened_area += double(tile.x1 - tile.x0) * (tile.y1 - tile.y0) /
                                  (ppt * ppt * kTwipsPerPoint * kTwipsPerPoint);
    }
  }
}

// Releases everything the construct holds and resets it, whether it finished or was given up
// halfway. It must not raise, since it runs from a destructor in EndFlatten and from the closing
// callbacks.
void DropFlatteningData(fz_context* ctx, Flattening& f) noexcept {
  fz_try(ctx) {
    if (f.recorder) fz_close_device(ctx, f.recorder);
  }
  fz_catch(ctx) {
    // The recording is dropped anyway.
  }
  fz_drop_device(ctx, f.recorder);
  fz_drop_display_list(ctx, f.list);
  fz_drop_image(ctx, f.mask);
  fz_drop_image(ctx, f.image);
  f = Flattening{};
}

void DropFlattening(fz_context* ctx, State* s) noexcept {
  if (!s->flattening) return;
  DropFlatteningData(ctx, *s->flattening);
  s->flattening.reset();
}

void BeginFlatten(fz_context* ctx, State* s, fz_rect area, bool backdrop) {
  Flattening f;
  // Inside a live group the backdrop would be drawn twice; inside a Type 3
  // glyph the page's recording holds the glyph's text, not its marks.
  f.backdrop = backdrop && s->live_groups == 0 && s->t3_depth == 0;
  f.area = fz_intersect_rect(area, s->Clip());
  // Taken before the push below, so it is the index the new bracket is about to get.
  f.bracket = s->brackets.size();
  // With a backdrop, the page's recording already contains both the construct and what lies under
  // it, so no second recording is made. Otherwise the construct gets its own, and callers must
  // record its opening call after this function returns so that it goes in there too.
  if (!f.backdrop || !s->page_list) {
    f.backdrop = false;
    fz_display_list* list = nullptr;
    fz_device* recorder = nullptr;
    const fz_rect bounds = s->area;
    Mu(ctx, [&] {
      list = fz_new_display_list(ctx, bounds);
      fz_try(ctx) {
        recorder = fz_new_list_device(ctx, list);
      }
      fz_catch(ctx) {
        fz_drop_display_list(ctx, list);
        fz_rethrow(ctx);
      }
    });
    f.list = list;
    f.recorder = recorder;
  }
  s->flattening = f;
  // The construct itself sets no clip. Its extent is in area, and the clip around it is what
  // Render looks at once this bracket is gone.
  Push(s, Kind::kFlatten, fz_infinite_rect);
}

std::shared_ptr<const SinkImage> ImageFor(fz_context* ctx, State* s, fz_image* image,
                                          fz_image* mask, fz_matrix ctm, const Rgba* colour);

// Finishes the construct whose closing call has just been recorded. It draws either a single
// masked image or the recording, as bitmaps, into the brackets that are still open in the sink.
void EndFlatten(fz_context* ctx, State* s) {
  struct Owned {
    fz_context* ctx;
    Flattening f;
    ~Owned() { DropFlatteningData(ctx, f); }
  } owned{ctx, *s->flattening};
  // The state is put back to what it was before the construct first. Clip then gives the
  // surrounding clip, and if drawing fails the device does not still believe it is flattening.
  s->flattening.reset();
  s->brackets.pop_back();
  const Flattening& f = owned.f;
  if (f.recorder) {
    fz_device* recorder = f.recorder;
    // Closed before it is run, so that the list is complete.
    Mu(ctx, [&] { fz_close_device(ctx, recorder); });
  }
  // The image was accepted by FillImageCb as the first mark, and a total of 1 shows that nothing
  // followed it. Sending it directly keeps its own resolution instead of the flattening one.
  if (f.mask && f.image && f.marks == 1) {
    // A masked image: one bitmap with the mask as its alpha.
    const auto image = ImageFor(ctx, s, f.image, f.mask, f.mask_ctm, nullptr);
    if (image) {
      ++s->stats->images;
      const fz_matrix to_target =
          fz_pre_scale(f.mask_ctm, 1.f / float(image->width), 1.f / float(image->height));
      s->sink->DrawImage(image, ToSink(to_target), f.image_alpha, f.image->interpolate != 0);
    }
    return;
  }
  std::vector<Kind> open;
  if (f.backdrop) {
    // The page's recording has these brackets open at this point, and RenderTile needs their kinds
    // to close them. A construct's own recording is balanced, so the list stays empty for it.
    for (const Bracket& b : s->brackets) open.push_back(b.kind);
  }
  RenderJob job{
      f.backdrop ? s->page_list : f.list, open.data(), open.size(), nullptr, fz_identity, 1};
  Render(ctx, s, job, f.area, f.backdrop);
}

// Inside a flattened construct marks are only recorded.
bool Suppressed(State* s) {
  if (!s->flattening) return false;
  ++s->flattening->marks;
  return true;
}

// ---- images ------------------------------------------------------------

bool BaselineJpeg(const uint8_t* data, size_t size, int* components) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t i = 2;
  bool untransformed_rgb = false;
  while (i + 4 <= size) {
    if (data[i] != 0xFF) return false;
    const uint8_t marker = data[i + 1];
    // Markers may be preceded by extra FF bytes, so one is skipped and the next byte is looked at
    // again.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    const size_t length = (size_t(data[i + 2]) << 8) | data[i + 3];
    // The length counts its own two bytes, so less than 2 is malformed and would stop the walk
    // from advancing as it should. The segment must also end within the data before its body is
    // read.
    if (length < 2 || i + 2 + length > size) return false;
    const uint8_t* body = data + i + 4;
    if (marker == 0xEE && length >= 14 && std::memcmp(body, "Adobe", 5) == 0) {
      untransformed_rgb = body[11] == 0;  // stored without a colour transform
    }
    // The baseline frame header, which settles the answer. Its body holds the precision at offset
    // 0 and the number of components at 5, so a length of 8 is the least that makes both readable.
    if (marker == 0xC0) {
      if (length < 8) return false;
      *components = body[5];
      return !(untransformed_rgb && *components == 3) && (*components == 1 || *components == 3) &&
             body[0] == 8;
    }
    // The other frame types, progressive among them, are turned down. C4, C8 and CC lie in the
    // same range but are not frame headers, so they are passed over.
    if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return false;
    }
    // Scan data before any frame header: there is nothing left to judge by.
    if (marker == 0xDA) return false;
    i += 2 + length;
  }
  return false;
}

struct ImageRender {
  fz_image* image;
  fz_image* mask;
  float colour[3];
  bool is_mask;
  int w, h;
};

// Draws the image (through its mask, or as a stencil in a colour) into a
// transparent w x h bitmap.
fz_pixmap* RenderImage(fz_context* ctx, const ImageRender& r) {
  fz_pixmap* pix = nullptr;
  fz_device* draw = nullptr;
  fz_var(pix);
  fz_var(draw);
  fz_try(ctx) {
    pix =
        fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), fz_make_irect(0, 0, r.w, r.h), nullptr, 1);
    fz_clear_pixmap(ctx, pix);
    draw = fz_new_draw_device(ctx, fz_identity, pix);
    // MuPDF draws an image into the unit square, so scaling that by w and h fills the bitmap
    // exactly and resamples the image where the sizes differ.
    const fz_matrix ctm = fz_scale(float(r.w), float(r.h));
    // The mask is applied as a clip around the image, so its values end up in the bitmap's alpha.
    if (r.mask) fz_clip_image_mask(ctx, draw, r.mask, ctm, fz_infinite_rect);
    if (r.is_mask) {
      fz_fill_image_mask(ctx, draw, r.image, ctm, fz_device_rgb(ctx), r.colour, 1,
                         fz_default_color_params);
    } else {
      fz_fill_image(ctx, draw, r.image, ctm, 1, fz_default_color_params);
    }
    if (r.mask) fz_pop_clip(ctx, draw);
    fz_close_device(ctx, draw);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, draw);
  }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, pix);
    fz_rethrow(ctx);
  }
  return pix;
}

// The bitmap an image is sent as: its JPEG bytes when they can pass, else
// its pixels, resampled when finer than the options allow. `colour` makes a
// stencil mask into that colour.
std::shared_ptr<const SinkImage> ImageFor(fz_context* ctx, State* s, fz_image* image,
                                          fz_image* mask, fz_matrix ctm, const Rgba* colour) {
  int w = std::max(1, image->w), h = std::max(1, image->h);
  bool resampled = false;
  const VectorOptions& o = s->options;
  if (o.image_threshold_ppi > 0 && o.image_target_ppi > 0) {
    const double inches_x = std::hypot(ctm.a, ctm.b) / kTwipsPerInch;
    const double inches_y = std::hypot(ctm.c, ctm.d) / kTwipsPerInch;
    // The finer of the two directions decides. An image 3000 pixels wide shown over 5 inches has
    // 600 pixels per inch there; with a threshold of 450 and a target of 300 the factor is 0.5 and
    // it is sent 1500 wide. Between target and threshold nothing is changed.
    const double ppi = std::max(w / std::max(inches_x, 1e-9), h / std::max(inches_y, 1e-9));
    if (ppi > o.image_threshold_ppi) {
      const double f = o.image_target_ppi / ppi;
      w = std::max(1, int(std::ceil(w * f)));
      h = std::max(1, int(std::ceil(h * f)));
      resampled = true;
    }
  }
  // The upper limit holds even with resampling switched off. The root spreads the reduction over
  // both sides, so four times too many pixels halves each, and the shape is kept.
  if (double(w) * h > kMaxImagePixels) {
    const double f = std::sqrt(kMaxImagePixels / (double(w) * h));
    w = std::max(1, int(w * f));
    h = std::max(1, int(h * f));
    resampled = true;
  }
  const uint32_t colour_key =
      colour
          ? (uint32_t(colour->r) << 24 | uint32_t(colour->g) << 16 | uint32_t(colour->b) << 8 | 1u)
          : 0;
  const ImageKey key{image, mask, w, h, colour_key};
  if (auto it = s->images.find(key); it != s->images.end()) return it->second;

  auto result = std::make_shared<SinkImage>();
  result->width = w;
  result->height = h;
  // JPEG bytes pass when the player would decode them to the same colours.
  fz_compressed_buffer* compressed = nullptr;
  // The bytes can stand for the image only if nothing has to be changed in it: no new size, no
  // stencil colour, no decode array and no colour key.
  if (!resampled && !colour && !image->imagemask && !image->use_decode && !image->use_colorkey) {
    Mu(ctx, [&] { compressed = fz_compressed_image_buffer(ctx, image); });
  }
  int components = 0;
  if (compressed && compressed->params.type == FZ_IMAGE_JPEG && compressed->buffer &&
      compressed->params.u.jpeg.color_transform != 0 &&
      (fz_colorspace_is_rgb(ctx, image->colorspace) ||
       fz_colorspace_is_gray(ctx, image->colorspace))) {
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, compressed->buffer, &data);
    // The component count in the data must match what the document says about the image, otherwise
    // the two would be decoded to different colours.
    if (BaselineJpeg(data, size, &components) && components == image->n) {
      result->jpeg.assign(data, data + size);
      result->key = HashBytes(data, size);
    }
  }
  ImageRender r{image, mask, {0, 0, 0}, colour != nullptr, w, h};
  if (colour) {
    r.colour[0] = colour->r / 255.f;
    r.colour[1] = colour->g / 255.f;
    r.colour[2] = colour->b / 255.f;
  }
  // Pixels are needed when there are no JPEG bytes to pass, and also for a masked JPEG, where just
  // the alpha of the rendering is used and the colours stay in the JPEG.
  if (result->jpeg.empty() || mask) {
    fz_pixmap* pix = nullptr;
    Mu(ctx, [&] { pix = RenderImage(ctx, r); });
    const uint8_t* samples = fz_pixmap_samples(ctx, pix);
    const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    bool opaque = true;
    if (!result->jpeg.empty()) {
      result->jpeg_alpha.resize(size_t(w) * size_t(h));
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // The bitmap is RGB with alpha, four bytes a pixel, and alpha comes last. Its size is
          // that of the JPEG, since a resampled image does not take this path.
          const uint8_t a = samples[y * stride + x * 4 + 3];
          result->jpeg_alpha[size_t(y) * w + x] = a;
          opaque = opaque && a == 255;
        }
      }
      // The JPEG's own key seeds the new one, so the same photograph under two masks gives two
      // different keys.
      result->key = HashBytes(result->jpeg_alpha.data(), result->jpeg_alpha.size(), result->key);
    } else {
      result->rgba.resize(size_t(w) * size_t(h) * 4);
      uint8_t* to = result->rgba.data();
      for (int y = 0; y < h; ++y) {
        const uint8_t* from = samples + y * stride;
        for (int x = 0; x < w; ++x, from += 4, to += 4) {
          const uint8_t a = from[3];
          for (int c = 0; c < 3; ++c) {
            // The same division by alpha as in EmitPixmap, with fully transparent pixels set to
            // black.
            to[c] = a ? uint8_t(std::min(255, (from[c] * 255 + a / 2) / a)) : 0;
          }
          to[3] = a;
          opaque = opaque && a == 255;
        }
      }
      result->key = HashBytes(result->rgba.data(), result->rgba.size(), Mix(w, h));
    }
    fz_drop_pixmap(ctx, pix);
    result->opaque = opaque;
  }
  if (!result->jpeg.empty()) ++s->stats->jpeg_pass_through;
  // Room is made first, so that adding to the list cannot fail after a reference has been taken
  // and leave it without an owner.
  s->kept_images.reserve(s->kept_images.size() + 2);
  s->kept_images.push_back(fz_keep_image(ctx, image));
  if (mask) s->kept_images.push_back(fz_keep_image(ctx, mask));
  s->images.emplace(key, result);
  return result;
}

// ---- marks -------------------------------------------------------------

void FillSinkPath(State* s, SinkPath path, FillRule rule, const Paint& paint) {
  if (path.verbs.empty()) return;
  EvenOddSafe(&path, &rule);
  // Tested again because the replacement made from the non-zero area can be empty where the
  // original was not.
  if (path.verbs.empty()) return;
  s->sink->FillPath(path, rule, paint);
}

void DoStroke(fz_context* ctx, State* s, const fz_path* path, const fz_stroke_state* stroke,
              fz_matrix ctm, Rgba colour) {
  if (!Finite(ctm)) return;
  const double expansion = Expansion(ctm);
  // A line width of 2 at 20 twips per unit becomes 40 twips. For an uneven matrix this is just a
  // mean, and such strokes are drawn as outlines instead.
  double width = stroke->linewidth * expansion;
  const bool hairline = !(stroke->linewidth > 0);
  if (hairline) width = kTwipsPerPoint;
  const bool dashed = stroke->dash_len > 0;
  // A stroke becomes a filled shape when one width cannot describe it: the matrix scales unevenly,
  // or the width is over the limit. Hairlines have a fixed width in device space whatever the
  // matrix, so they remain strokes.
  const bool outline = !hairline && (!Uniform(ctm) || width > kMaxStrokeWidth);
  // The simple case keeps the path with its curves and sends it as a stroke.
  if (!dashed && !outline) {
    SinkPath device;
    if (!ToSinkPath(ctx, path, ctm, &device) || device.verbs.empty()) return;
    SinkStroke st;
    st.width = width;
    st.cap = static_cast<SinkStroke::Cap>(std::clamp(int(stroke->start_cap), 0, 2));
    st.join = static_cast<SinkStroke::Join>(std::clamp(int(stroke->linejoin), 0, 2));
    st.miter_limit = std::max(1.f, stroke->miterlimit);
    s->sink->StrokePath(device, st, colour);
    return;
  }
  SinkPath user;
  if (!ToSinkPath(ctx, path, fz_identity, &user) || user.verbs.empty()) return;
  // Half a twip in device space, expressed in user units: at 20 twips per unit it is 0.025.
  const double tolerance = 0.5 / std::max(expansion, 1e-9);
  // Dash lengths are in user space, like the line width, so the path is flattened and cut before
  // it is transformed.
  std::vector<Subpath> lines = Dash(Flatten(user, tolerance), stroke);
  if (outline) {
    SinkPath area = StrokeOutline(lines, stroke, ctm);
    // The outline comes from Clipper without overlaps, so even-odd fills it correctly.
    if (!area.verbs.empty()) s->sink->FillPath(area, FillRule::kEvenOdd, colour);
    return;
  }
  SinkStroke st;
  st.width = width;
  // The ends seen here are mostly the ends of dashes, so the dash cap is used in place of the
  // start cap.
  st.cap = static_cast<SinkStroke::Cap>(std::clamp(int(stroke->dash_cap), 0, 2));
  st.join = static_cast<SinkStroke::Join>(std::clamp(int(stroke->linejoin), 0, 2));
  st.miter_limit = std::max(1.f, stroke->miterlimit);
  const SinkPath device = FromSubpaths(lines, ctm);
  if (!device.verbs.empty()) s->sink->StrokePath(device, st, colour);
}

std::shared_ptr<Font> FontFor(fz_context* ctx, State* s, fz_font* font) {
  // The source is worked out on each call because it comes from the font's content: two fonts
  // loaded from the same bytes can then share one Font.
  const GlyphKey source = SourceOf(ctx, font);
  uint64_t widths = 0;
  // Only a stretched substitute has outlines that follow the PDF widths. The default width goes
  // into the seed, since it decides the glyphs beyond the table. For all other fonts widths stays
  // 0 and does not split them up.
  if (font->flags.ft_stretch && font->width_table && font->width_count > 0) {
    widths = HashBytes(reinterpret_cast<const uint8_t*>(font->width_table),
                       size_t(font->width_count) * sizeof(font->width_table[0]),
                       uint64_t(uint16_t(font->width_default)) + 1);
  }
  auto& slot = s->fonts[{source, widths}];
  if (!slot) {
    auto f = std::make_shared<Font>();
    uint64_t key = 0;
    // The plain case uses the digest's first eight bytes as the key. The other values are mixed in
    // only when one of them differs from zero.
    std::memcpy(&key, source.digest.data(), 8);
    // The same file drawn another way is another font.
    if (source.face != 0 || source.style != 0 || widths != 0) {
      key = Mix(Mix(Mix(key, uint64_t(source.face)), source.style), widths);
    }
    f->key = key;
    f->source = source;
    f->name = fz_font_name(ctx, font);
    f->bold = fz_font_is_bold(ctx, font) != 0;
    f->italic = fz_font_is_italic(ctx, font) != 0;
    // The reference is released in DropCb, which goes through all entries of fonts.
    f->font = fz_keep_font(ctx, font);
    slot = std::move(f);
  }
  // Refreshed at each use, since Outline works with whatever context the device was last called
  // with.
  slot->context = ctx;
  return slot;
}

// The outlines of the text's glyphs in device space.
SinkPath TextOutline(fz_context* ctx, const fz_text* text, fz_matrix ctm) {
  SinkPath out;
  for (const fz_text_span* span = text->head; span; span = span->next) {
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& item = span->items[i];
      // A negative gid stands for characters without a glyph of their own, so there is nothing to
      // outline.
      if (item.gid < 0) continue;
      fz_matrix trm = span->trm;
      // The span's matrix holds size and slant for all its glyphs; the position comes from each
      // item.
      trm.e = item.x;
      trm.f = item.y;
      const fz_matrix m = fz_concat(trm, ctm);
      if (span->font->t3procs) {
        // Type 3 glyphs have no outline: their box stands for them.
        fz_rect box = fz_empty_rect;
        fz_font* font = span->font;
        Mu(ctx, [&] { box = fz_bound_glyph(ctx, font, item.gid, m); });
        // A glyph without usable bounds adds nothing. The box is already in the space of m, so its
        // corners are added as they are.
        if (fz_is_empty_rect(box) || fz_is_infinite_rect(box)) continue;
        out.verbs.insert(out.verbs.end(),
                         {SinkPath::Verb::kMove, SinkPath::Verb::kLine, SinkPath::Verb::kLine,
                          SinkPath::Verb::kLine, SinkPath::Verb::kClose});
        out.points.insert(out.points.end(),
                          {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}});
        continue;
      }
      fz_path* path = nullptr;
      fz_font* font = span->font;
      Mu(ctx, [&] { path = fz_outline_glyph(ctx, font, item.gid, m); });
      if (!path) continue;
      SinkPath glyph;
      bool finite = false;
      try {
        finite = ToSinkPath(ctx, path, fz_identity, &glyph);
      } catch (...) {
        fz_drop_path(ctx, path);
        throw;
      }
      fz_drop_path(ctx, path);
      // A glyph with points that are not finite is left out and the others are kept.
      if (finite) AppendPath(&out, glyph);
    }
  }
  return out;
}

// Draws Type 3 glyphs by running their programs against this same device, so their marks come back
// through the callbacks below while t3_depth is raised.
void RunType3(fz_context* ctx, State* s, fz_device* device, const fz_text_span* span, fz_matrix ctm,
              Rgba colour) {
  fz_font* font = span->font;
  for (int i = 0; i < span->len; ++i) {
    const fz_text_item& item = span->items[i];
    // A Type 3 font has at most 256 glyphs, and t3flags is indexed with this number.
    if (item.gid < 0 || item.gid > 255) continue;
    fz_matrix trm = span->trm;
    trm.e = item.x;
    trm.f = item.y;
    const fz_matrix m = fz_concat(trm, ctm);
    // The flag says the glyph's program describes a shape and not colours. ToRgba then answers
    // each of its marks with the text's colour.
    const bool uncoloured = font->t3flags && (font->t3flags[item.gid] & FZ_DEVFLAG_MASK);
    // Saved on the stack for each glyph, as a glyph's program may itself show Type 3 text. Each
    // level puts back what it found, also when the glyph fails.
    const int saved_flags = device->flags;
    const bool saved_uncoloured = s->t3_uncoloured;
    const Rgba saved_colour = s->t3_colour;
    if (uncoloured) {
      s->t3_uncoloured = true;
      s->t3_colour = colour;
      device->flags |= FZ_DEVFLAG_MASK;
    }
    ++s->t3_depth;
    const int gid = item.gid;
    try {
      Mu(ctx, [&] { fz_run_t3_glyph(ctx, font, gid, m, device); });
    } catch (...) {
      --s->t3_depth;
      device->flags = saved_flags;
      s->t3_uncoloured = saved_uncoloured;
      s->t3_colour = saved_colour;
      throw;
    }
    --s->t3_depth;
    device->flags = saved_flags;
    s->t3_uncoloured = saved_uncoloured;
    s->t3_colour = saved_colour;
  }
}

// Fonts with more glyphs than this are asked every time.
constexpr int kMaxCachedGlyphs = 1 << 17;

// `source` is the font's part of its glyphs' keys.
float Advance(fz_context* ctx, State* s, const GlyphKey& source, fz_font* font, int gid,
              int wmode) {
  // Two caches lie before MuPDF: a table per font for this device, indexed by glyph, and the
  // thread's cache, which outlives the device and goes by content. A null pointer here means
  // neither is used, as for vertical writing or a gid out of range.
  float* cached = nullptr;
  if (wmode == 0 && gid >= 0 && gid < font->glyph_count && font->glyph_count <= kMaxCachedGlyphs) {
    auto found = s->advances.find(font);
    if (found == s->advances.end()) {
      std::vector<float> values(size_t(font->glyph_count), std::numeric_limits<float>::quiet_NaN());
      found = s->advances.emplace(font, std::move(values)).first;
      // The table is keyed by the font's address, so the font is kept until DropCb to stop that
      // address being used for another.
      fz_keep_font(ctx, font);
    }
    cached = &found->second[size_t(gid)];
    if (!std::isnan(*cached)) return *cached;
  }
  GlyphKey key = source;
  key.gid = gid;
  // Here the width is part of the key for every font, unlike in Outline, so that equal files with
  // different width tables do not share advances.
  key.width = PdfWidth(font, gid);
  GlyphCache& cache = GlyphCache::OfThisThread();
  if (cached) {
    if (std::optional<float> kept = cache.FindAdvance(key)) return *cached = *kept;
  }
  float advance = 0;
  Mu(ctx, [&] { advance = fz_advance_glyph(ctx, font, gid, wmode); });
  // Must come before the value is stored: NaN in the table means not asked yet, and would make
  // MuPDF be asked again for each character.
  if (!std::isfinite(advance)) advance = 0;
  if (cached) {
    *cached = advance;
    cache.KeepAdvance(key, advance);
  }
  return advance;
}

void DoFillText(fz_context* ctx, State* s, fz_device* device, const fz_text* text, fz_matrix ctm,
                Rgba colour) {
  if (!Finite(ctm)) return;
  for (const fz_text_span* span = text->head; span; span = span->next) {
    if (!span->font || span->len <= 0) continue;
    if (span->font->t3procs) {
      RunType3(ctx, s, device, span, ctm, colour);
      continue;
    }
    GlyphRun run;
    const std::shared_ptr<Font> font = FontFor(ctx, s, span->font);
    run.font = font;
    run.colour = colour;
    // Takes the sink's outlines, in em units with y down, to twips. The flip undoes the one made
    // in Font::Outline. A size of 12 at 20 twips to the point gives 240 twips to the em.
    fz_matrix linear = fz_concat(fz_concat(fz_scale(1, -1), span->trm), ctm);
    // The run shares one matrix without a position, since each glyph carries its own origin in
    // device space.
    linear.e = linear.f = 0;
    if (!Finite(linear)) continue;
    run.em_to_target = ToSink(linear);
    run.glyphs.reserve(size_t(span->len));
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& item = span->items[i];
      if (item.gid < 0) continue;
      const fz_point origin = fz_transform_point_xy(item.x, item.y, ctm);
      if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) continue;
      // The advance is passed as MuPDF gives it, without the matrix applied.
      const float advance = Advance(ctx, s, font->source, span->font, item.gid, span->wmode);
      // A character code that is unknown or negative is passed as 0.
      run.glyphs.push_back(SinkGlyph{uint32_t(item.gid), item.ucs > 0 ? uint32_t(item.ucs) : 0u,
                                     SinkPoint{origin.x, origin.y}, advance});
    }
    if (!run.glyphs.empty()) s->sink->DrawGlyphs(run);
  }
}

// ---- gradients ---------------------------------------------------------

std::vector<GradientStop> Stops(fz_context* ctx, fz_shade* shade, float alpha) {
  std::array<Rgba, 256> samples;
  for (int i = 0; i < 256; ++i) {
    float rgb[3] = {0, 0, 0};
    const float* c = shade->function[i];
    fz_colorspace* cs = shade->colorspace;
    Mu(ctx, [&] {
      fz_convert_color(ctx, cs, c, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params);
    });
    auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
    samples[size_t(i)] = Rgba{byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), byte(alpha)};
  }
  // Greedy: add the sample farthest from the line through the chosen ones.
  std::vector<int> chosen = {0, 255};
  while (chosen.size() < 15) {
    int worst = -1;
    // An error has to exceed 2 of 255 in some channel before it earns a stop, so a plain
    // two-colour blend stays at its two ends.
    int worst_error = 2;
    for (size_t k = 0; k + 1 < chosen.size(); ++k) {
      const int a = chosen[k], b = chosen[k + 1];
      for (int i = a + 1; i < b; ++i) {
        // The colour a blend between the neighbouring stops would show at sample i. Halfway
        // between 0 and 200 that is 100; if the table has 130 there, the error is 30.
        const double t = double(i - a) / (b - a);
        int error = 0;
        const Rgba& ca = samples[size_t(a)];
        const Rgba& cb = samples[size_t(b)];
        const Rgba& ci = samples[size_t(i)];
        error = std::max({std::abs(int(std::lround(ca.r + (cb.r - ca.r) * t)) - ci.r),
                          std::abs(int(std::lround(ca.g + (cb.g - ca.g) * t)) - ci.g),
                          std::abs(int(std::lround(ca.b + (cb.b - ca.b) * t)) - ci.b)});
        if (error > worst_error) {
          worst_error = error;
          worst = i;
        }
      }
    }
    if (worst < 0) break;
    // Kept in ascending order, as the loop above measures between neighbours and the stops must
    // come out by rising offset. At most 15 are chosen.
    chosen.insert(std::upper_bound(chosen.begin(), chosen.end(), worst), worst);
  }
  std::vector<GradientStop> stops;
  for (int i : chosen) stops.push_back(GradientStop{float(i) / 255.f, samples[size_t(i)]});
  return stops;
}

// An axial or radial shading as a gradient; nullopt when the sink's
// gradients cannot show it.
std::optional<Gradient> ToGradient(fz_context* ctx, fz_shade* shade, fz_matrix ctm, float alpha) {
  // Mesh and function shadings, and those without a colour table, have no counterpart among the
  // gradients and are left to Render.
  if ((shade->type != FZ_LINEAR && shade->type != FZ_RADIAL) || !shade->use_function) {
    return std::nullopt;
  }
  Gradient g;
  const float* c0 = shade->u.l_or_r.coords[0];
  const float* c1 = shade->u.l_or_r.coords[1];
  g.p0 = SinkPoint{c0[0], c0[1]};
  g.p1 = SinkPoint{c1[0], c1[1]};
  g.extend_start = shade->u.l_or_r.extend[0] != 0;
  g.extend_end = shade->u.l_or_r.extend[1] != 0;
  const fz_matrix to_target = fz_concat(shade->matrix, ctm);
  if (!Finite(to_target)) return std::nullopt;
  g.to_target = ToSink(to_target);
  g.stops = Stops(ctx, shade, alpha);
  if (shade->type == FZ_LINEAR) {
    g.kind = Gradient::Kind::kLinear;
    // Without a distance between the ends there is no axis to blend along.
    if (Dist(g.p0, g.p1) <= 0) return std::nullopt;
    return g;
  }
  g.kind = Gradient::Kind::kRadial;
  const double r0 = c0[2], r1 = c1[2];
  if (!(r1 > 0) || r0 < 0) return std::nullopt;
  const double d = Dist(g.p0, g.p1);
  // A cone from a point that lies inside the end circle: the start is the focal point and the
  // stops need no change.
  if (r0 == 0 && d < r1) {
    g.r0 = 0;
    g.r1 = r1;
    return g;
  }
  // The inner disc has to be painted with the first colour for this to be the same picture, and
  // that is what extending the start means.
  if (d == 0 && r0 < r1 && g.extend_start) {
    // Concentric: the inner circle becomes the centre, the stops move out.
    const double inner = r0 / r1;
    // With radii 20 and 80 the inner share is 0.25, so a stop at 0.5 moves to 0.25 + 0.5 * 0.75 =
    // 0.625. The first stop lands at 0.25, and a copy of it at 0 fills the disc.
    for (GradientStop& stop : g.stops) stop.offset = float(inner + stop.offset * (1 - inner));
    if (inner > 0) g.stops.insert(g.stops.begin(), GradientStop{0, g.stops.front().colour});
    g.r0 = 0;
    g.r1 = r1;
    return g;
  }
  return std::nullopt;
}

// ---- device entry points -----------------------------------------------

void FillPathCb(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                fz_colorspace* cs, const float* colour, float alpha, fz_color_params params) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) {
      fz_fill_path(ctx, d, path, even_odd, ctm, cs, colour, alpha, params);
    });
    // The usual order in the drawing callbacks: record first, then stop if a construct is being
    // flattened, then draw. Leaving before the recording would make the mark missing from later
    // backdrops.
    if (Suppressed(s) || !Finite(ctm)) return;
    SinkPath device;
    if (!ToSinkPath(ctx, path, ctm, &device)) return;
    FillSinkPath(s, std::move(device), even_odd ? FillRule::kEvenOdd : FillRule::kNonZero,
                 ToRgba(ctx, s, cs, colour, alpha, params));
  });
}

void StrokePathCb(fz_context* ctx, fz_device* dev, const fz_path* path,
                  const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* cs,
                  const float* colour, float alpha, fz_color_params params) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) {
      fz_stroke_path(ctx, d, path, stroke, ctm, cs, colour, alpha, params);
    });
    if (Suppressed(s)) return;
    DoStroke(ctx, s, path, stroke, ctm, ToRgba(ctx, s, cs, colour, alpha, params));
  });
}

void PushSinkClip(State* s, SinkPath path, FillRule rule) {
  // Taken before the fill rule is dealt with, and used to limit what is flattened inside the clip.
  const fz_rect bounds = Bounds(path);
  EvenOddSafe(&path, &rule);
  // The sink goes first: if it throws, no bracket has been added and the device's list still
  // matches the sink's.
  SinkPushClip(s, path, rule);
  Push(s, Kind::kClip, bounds);
}

// A clip whose path cannot be shown clips everything.
SinkPath NothingPath() {
  SinkPath p;
  p.verbs = {SinkPath::Verb::kMove, SinkPath::Verb::kLine, SinkPath::Verb::kLine,
             SinkPath::Verb::kClose};
  // Three equal points enclose no area, so the clip lets nothing through. An actual path is needed
  // because the pop that follows expects the sink to have a clip open.
  p.points = {{0, 0}, {0, 0}, {0, 0}};
  return p;
}

void ClipPathCb(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                fz_rect scissor) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) { fz_clip_path(ctx, d, path, even_odd, ctm, scissor); });
    // Inside a flattened construct the sink is not told of the clip, but a bracket must still be
    // pushed for the matching pop to take off.
    if (s->flattening) return Push(s, Kind::kSuppressed, fz_infinite_rect);
    SinkPath device;
    if (!Finite(ctm) || !ToSinkPath(ctx, path, ctm, &device) || device.verbs.empty()) {
      device = NothingPath();
    }
    PushSinkClip(s, std::move(device), even_odd ? FillRule::kEvenOdd : FillRule::kNonZero);
  });
}

void ClipStrokePathCb(fz_context* ctx, fz_device* dev, const fz_path* path,
                      const fz_stroke_state* stroke, fz_matrix ctm, fz_rect scissor) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) { fz_clip_stroke_path(ctx, d, path, stroke, ctm, scissor); });
    if (s->flattening) return Push(s, Kind::kSuppressed, fz_infinite_rect);
    SinkPath user;
    const bool usable = Finite(ctm) && ToSinkPath(ctx, path, fz_identity, &user);
    // The area comes from the stroke's outline with its dashes, and is already free of overlaps,
    // hence even-odd.
    PushSinkClip(s, usable ? StrokeClipArea(user, *stroke, ctm) : NothingPath(),
                 FillRule::kEvenOdd);
  });
}

void FillTextCb(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                fz_colorspace* cs, const float* colour, float alpha, fz_color_params params) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s,
           [&](fz_device* d) { fz_fill_text(ctx, d, text, ctm, cs, colour, alpha, params); });
    if (Suppressed(s)) return;
    DoFillText(ctx, s, dev, text, ctm, ToRgba(ctx, s, cs, colour, alpha, params));
  });
}

void StrokeTextCb(fz_context* ctx, fz_device* dev, const fz_text* text,
                  const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* cs,
                  const float* colour, float alpha, fz_color_params params) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) {
      fz_stroke_text(ctx, d, text, stroke, ctm, cs, colour, alpha, params);
    });
    if (Suppressed(s) || !Finite(ctm)) return;
    // Glyph outlines in user space, stroked as one path.
    const SinkPath outline = TextOutline(ctx, text, fz_identity);
    if (outline.verbs.empty()) return;
    fz_path* path = nullptr;
    Mu(ctx, [&] { path = fz_new_path(ctx); });
    try {
      const SinkPoint* p = outline.points.data();
      for (SinkPath::Verb v : outline.verbs) {
        Mu(ctx, [&] {
          switch (v) {
            case SinkPath::Verb::kMove:
              fz_moveto(ctx, path, float(p[0].x), float(p[0].y));
              break;
            case SinkPath::Verb::kLine:
              fz_lineto(ctx, path, float(p[0].x), float(p[0].y));
              break;
            case SinkPath::Verb::kQuad:
              fz_quadto(ctx, path, float(p[0].x), float(p[0].y), float(p[1].x), float(p[1].y));
              break;
            case SinkPath::Verb::kCubic:
              fz_curveto(ctx, path, float(p[0].x), float(p[0].y), float(p[1].x), float(p[1].y),
                         float(p[2].x), float(p[2].y));
              break;
            case SinkPath::Verb::kClose:
              fz_closepath(ctx, path);
              break;
          }
        });
        // Moves past the points this verb used, after Mu has returned, so an error cannot leave
        // the step half done.
        p += v == SinkPath::Verb::kClose   ? 0
             : v == SinkPath::Verb::kQuad  ? 2
             : v == SinkPath::Verb::kCubic ? 3
                                           : 1;
      }
      // User-space outlines and the original matrix go in together, so width and dashes are scaled
      // just as for an ordinary path.
      DoStroke(ctx, s, path, stroke, ctm, ToRgba(ctx, s, cs, colour, alpha, params));
    } catch (...) {
      fz_drop_path(ctx, path);
      throw;
    }
    fz_drop_path(ctx, path);
  });
}

void ClipTextCb(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                fz_rect scissor) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) { fz_clip_text(ctx, d, text, ctm, scissor); });
    if (s->flattening) return Push(s, Kind::kSuppressed, fz_infinite_rect);
    SinkPath outline;
    if (Finite(ctm)) outline = TextOutline(ctx, text, ctm);
    if (outline.verbs.empty()) outline = NothingPath();
    // Glyphs may overlap one another, so the text is one non-zero path, and PushSinkClip converts
    // it if even-odd would leave holes where they do.
    PushSinkClip(s, std::move(outline), FillRule::kNonZero);
  });
}

void ClipStrokeTextCb(fz_context* ctx, fz_device* dev, const fz_text* text,
                      const fz_stroke_state* stroke, fz_matrix ctm, fz_rect scissor) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) { fz_clip_stroke_text(ctx, d, text, stroke, ctm, scissor); });
    if (s->flattening) return Push(s, Kind::kSuppressed, fz_infinite_rect);
    SinkPath area;
    if (Finite(ctm)) {
      const SinkPath outline = TextOutline(ctx, text, fz_identity);
      const double tolerance = 0.5 / std::max(Expansion(ctm), 1e-9);
      area = StrokeOutline(Flatten(outline, tolerance), stroke, ctm);
    }
    if (area.verbs.empty()) area = NothingPath();
    PushSinkClip(s, std::move(area), FillRule::kEvenOdd);
  });
}

void IgnoreTextCb(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  State* s = St(dev);
  // Invisible text marks nothing.
  Run(ctx, s, [&] { Record(ctx, s, [&](fz_device* d) { fz_ignore_text(ctx, d, text, ctm); }); });
}

void FillShadeCb(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                 fz_color_params params) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) { fz_fill_shade(ctx, d, shade, ctm, alpha, params); });
    if (Suppressed(s) || !Finite(ctm)) return;
    fz_rect bounds = fz_infinite_rect;
    Mu(ctx, [&] { bounds = fz_bound_shade(ctx, shade, ctm); });
    // A shading covers everything the clip lets through, so the clip's bounds decide how large the
    // shape or bitmap has to be.
    bounds = fz_intersect_rect(fz_intersect_rect(bounds, s->Clip()), s->area);
    if (fz_is_empty_rect(bounds) || fz_is_infinite_rect(bounds)) return;
    if (std::optional<Gradient> gradient = ToGradient(ctx, shade, ctm, alpha)) {
      SinkPath rect;
      rect.verbs = {SinkPath::Verb::kMove, SinkPath::Verb::kLine, SinkPath::Verb::kLine,
                    SinkPath::Verb::kLine, SinkPath::Verb::kClose};
      rect.points = {{bounds.x0, bounds.y0},
                     {bounds.x1, bounds.y0},
                     {bounds.x1, bounds.y1},
                     {bounds.x0, bounds.y1}};
      // The rectangle is only a carrier for the gradient; the sink's open clips give it its
      // visible shape.
      s->sink->FillPath(rect, FillRule::kEvenOdd, Paint{std::move(*gradient)});
      return;
    }
    // The shading is drawn straight from the job without a recording, on a transparent bitmap that
    // goes over what is there.
    RenderJob job{nullptr, nullptr, 0, shade, ctm, alpha};
    Render(ctx, s, job, bounds, false);
  });
}

void FillImageCb(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                 fz_color_params params) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) { fz_fill_image(ctx, d, image, ctm, alpha, params); });
    if (s->flattening) {
      Flattening& f = *s->flattening;
      ++f.marks;
      // Remembers the image if it is the first mark, lies directly inside the mask's clip and not
      // in a bracket within it, and has exactly the mask's matrix, so the two cover the same
      // place. Any later mark raises the count and EndFlatten uses the recording.
      if (f.mask && !f.image && f.marks == 1 && s->brackets.size() == f.bracket + 1 &&
          std::memcmp(&ctm, &f.mask_ctm, sizeof ctm) == 0) {
        f.image = fz_keep_image(ctx, image);
        f.image_alpha = alpha;
      }
      return;
    }
    if (!Finite(ctm) || !image) return;
    const auto sink_image = ImageFor(ctx, s, image, nullptr, ctm, nullptr);
    ++s->stats->images;
    // Changes from the unit square to the bitmap's own pixels. An image 200 pixels wide shown 4000
    // twips wide gets 4000 / 200 = 20 twips a pixel. The bitmap's size is used, not the source's,
    // as ImageFor may have reduced it.
    const fz_matrix to_target =
        fz_pre_scale(ctm, 1.f / float(sink_image->width), 1.f / float(sink_image->height));
    s->sink->DrawImage(sink_image, ToSink(to_target), std::clamp(alpha, 0.f, 1.f),
                       image->interpolate != 0);
  });
}

void FillImageMaskCb(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                     fz_colorspace* cs, const float* colour, float alpha, fz_color_params params) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) {
      fz_fill_image_mask(ctx, d, image, ctm, cs, colour, alpha, params);
    });
    if (Suppressed(s) || !Finite(ctm) || !image) return;
    // The colour is made with an alpha of 1 because the stencil's alpha is passed to DrawImage.
    // Bitmaps for different alphas can then be shared.
    const Rgba c = ToRgba(ctx, s, cs, colour, 1, params);
    const auto sink_image = ImageFor(ctx, s, image, nullptr, ctm, &c);
    ++s->stats->images;
    const fz_matrix to_target =
        fz_pre_scale(ctm, 1.f / float(sink_image->width), 1.f / float(sink_image->height));
    s->sink->DrawImage(sink_image, ToSink(to_target), std::clamp(alpha, 0.f, 1.f),
                       image->interpolate != 0);
  });
}

void ClipImageMaskCb(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                     fz_rect scissor) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    if (s->flattening) {
      Record(ctx, s, [&](fz_device* d) { fz_clip_image_mask(ctx, d, image, ctm, scissor); });
      return Push(s, Kind::kSuppressed, fz_infinite_rect);
    }
    // An image fills the unit square, so its transformed box is all the mask can reveal. An empty
    // box for an unusable matrix makes Render send nothing.
    fz_rect area = fz_transform_rect(fz_unit_rect, ctm);
    if (!Finite(ctm)) area = fz_empty_rect;
    BeginFlatten(ctx, s, area, false);
    s->flattening->mask = fz_keep_image(ctx, image);
    s->flattening->mask_ctm = ctm;
    // Recorded after BeginFlatten so that the construct's own recording begins with this clip. The
    // pop that ends it is recorded there as well, which leaves the recording balanced.
    Record(ctx, s, [&](fz_device* d) { fz_clip_image_mask(ctx, d, image, ctm, scissor); });
  });
}

void PopClipCb(fz_context* ctx, fz_device* dev) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    // Recorded before the construct is finished, while its recorder still exists.
    Record(ctx, s, [&](fz_device* d) { fz_pop_clip(ctx, d); });
    if (s->brackets.empty()) return;
    const Kind kind = s->brackets.back().kind;
    if (kind == Kind::kFlatten && s->flattening &&
        s->flattening->bracket + 1 == s->brackets.size()) {
      return EndFlatten(ctx, s);
    }
    s->brackets.pop_back();
    if (kind == Kind::kClip && !s->sink_open.empty()) SinkPop(s);
  });
}

void BeginMaskCb(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                 const float* bc, fz_color_params params) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    if (s->flattening) {
      Record(ctx, s,
             [&](fz_device* d) { fz_begin_mask(ctx, d, area, luminosity, cs, bc, params); });
      return Push(s, Kind::kSuppressed, fz_infinite_rect);
    }
    // A soft mask: what it masks is flattened up to the pop that ends it.
    BeginFlatten(ctx, s, s->Clip(), false);
    Record(ctx, s, [&](fz_device* d) { fz_begin_mask(ctx, d, area, luminosity, cs, bc, params); });
  });
}

void EndMaskCb(fz_context* ctx, fz_device* dev) {
  State* s = St(dev);
  // The bracket stays: in MuPDF the end of a mask's definition turns it into a clip for what
  // follows, and a later pop ends it. So the one bracket pushed by BeginMaskCb is taken off by
  // PopClipCb.
  Run(ctx, s, [&] { Record(ctx, s, [&](fz_device* d) { fz_end_mask(ctx, d); }); });
}

// A page's backdrop is transparent where nothing was drawn, but a movie's
// stage is opaque white: only modes that leave a colour over white as it is
// (normal, multiply, darken) may be blended by the sink.
bool BlendInSink(const State* s, int blend) {
  if (blend != FZ_BLEND_NORMAL && blend != FZ_BLEND_MULTIPLY && blend != FZ_BLEND_DARKEN) {
    return false;
  }
  // The capabilities hold one bit per blend mode, numbered as MuPDF numbers them. It does not
  // matter here whether the sink blends natively or by a shader.
  const uint32_t bit = 1u << blend;
  return ((s->caps.native_blend_modes | s->caps.shader_blend_modes) & bit) != 0;
}

void BeginGroupCb(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated,
                  int knockout, int blend, float alpha) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    if (s->flattening) {
      Record(ctx, s, [&](fz_device* d) {
        fz_begin_group(ctx, d, area, cs, isolated, knockout, blend, alpha);
      });
      return Push(s, Kind::kSuppressed, fz_infinite_rect);
    }
    // Such a group changes nothing about how its contents look to the sink, so it is passed over
    // there. It is still recorded, and its kNone bracket tells RenderTile to end it when the
    // recording is cut short.
    const bool plain = blend == FZ_BLEND_NORMAL && alpha >= 1 && !knockout;
    if (plain) {
      Record(ctx, s, [&](fz_device* d) {
        fz_begin_group(ctx, d, area, cs, isolated, knockout, blend, alpha);
      });
      return Push(s, Kind::kNone, fz_infinite_rect);
    }
    // Knockout groups are excluded here, so they reach the flattening below whatever their blend
    // mode.
    if (s->caps.live_transparency && !knockout && BlendInSink(s, blend)) {
      Record(ctx, s, [&](fz_device* d) {
        fz_begin_group(ctx, d, area, cs, isolated, knockout, blend, alpha);
      });
      SinkGroup group;
      group.blend = static_cast<BlendMode>(std::clamp(blend, 0, kBlendModeCount - 1));
      group.alpha = std::clamp(alpha, 0.f, 1.f);
      group.isolated = isolated != 0;
      // Noted before the sink is called and taken back if it throws, as in SinkPushClip.
      // live_groups rises only once the group is really open.
      s->sink_open.push_back(Kind::kGroup);
      try {
        s->sink->BeginGroup(group);
      } catch (...) {
        s->sink_open.pop_back();
        throw;
      }
      ++s->live_groups;
      return Push(s, Kind::kGroup, fz_infinite_rect);
    }
    // A blend mode needs what lies under the group.
    BeginFlatten(ctx, s, area, blend != FZ_BLEND_NORMAL);
    Record(ctx, s, [&](fz_device* d) {
      fz_begin_group(ctx, d, area, cs, isolated, knockout, blend, alpha);
    });
  });
}

void EndGroupCb(fz_context* ctx, fz_device* dev) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) { fz_end_group(ctx, d); });
    if (s->brackets.empty()) return;
    const Kind kind = s->brackets.back().kind;
    if (kind == Kind::kFlatten && s->flattening &&
        s->flattening->bracket + 1 == s->brackets.size()) {
      return EndFlatten(ctx, s);
    }
    s->brackets.pop_back();
    if (kind == Kind::kGroup && !s->sink_open.empty()) {
      // Must match the increase made when the group opened, or later blend modes would be
      // flattened without their backdrop.
      --s->live_groups;
      SinkPop(s);
    }
  });
}

int BeginTileCb(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep,
                float ystep, fz_matrix ctm, int id) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    if (s->flattening) {
      Record(ctx, s,
             [&](fz_device* d) { fz_begin_tile_id(ctx, d, area, view, xstep, ystep, ctm, id); });
      return Push(s, Kind::kSuppressed, fz_infinite_rect);
    }
    // The tiled area (the clip's) is flattened: every cell is recorded and
    // drawn.
    BeginFlatten(ctx, s, s->Clip(), false);
    Record(ctx, s,
           [&](fz_device* d) { fz_begin_tile_id(ctx, d, area, view, xstep, ystep, ctm, id); });
  });
  // Zero tells MuPDF that no cell is cached, so it goes on to send the cell's contents.
  return 0;
}

void EndTileCb(fz_context* ctx, fz_device* dev) {
  State* s = St(dev);
  Run(ctx, s, [&] {
    Record(ctx, s, [&](fz_device* d) { fz_end_tile(ctx, d); });
    if (s->brackets.empty()) return;
    const Kind kind = s->brackets.back().kind;
    if (kind == Kind::kFlatten && s->flattening &&
        s->flattening->bracket + 1 == s->brackets.size()) {
      return EndFlatten(ctx, s);
    }
    s->brackets.pop_back();
  });
}

// Ends the drawing: a construct left open is given up without being drawn, the sink's open
// brackets are closed, and the page's recording is finished. After an error this may not be
// reached, so DropCb repeats the first two steps, which do nothing the second time.
void CloseCb(fz_context* ctx, fz_device* dev) {
  State* s = St(dev);
  s->closed = true;
  DropFlattening(ctx, s);
  Unwind(s);
  fz_device* recorder = s->page_recorder;
  if (recorder) fz_close_device(ctx, recorder);
}

void DropCb(fz_context* ctx, fz_device* dev) {
  State* s = St(dev);
  if (!s) return;
  DropFlattening(ctx, s);
  Unwind(s);
  fz_drop_device(ctx, s->page_recorder);
  fz_drop_display_list(ctx, s->page_list);
  // Each font was kept once when its table was made in Advance, separately from the reference
  // FontFor takes.
  for (auto& [font, values] : s->advances) fz_drop_font(ctx, font);
  for (auto& [identity, font] : s->fonts) {
    fz_drop_font(ctx, font->font);
    // The sink may hold on to the Font object after the device is gone. With these null its
    // Outline returns false.
    font->font = nullptr;
    font->context = nullptr;
  }
  for (fz_image* image : s->kept_images) fz_drop_image(ctx, image);
  delete s;
  // Makes the later checks in IsVectorDevice's callers, which test St as well, see that the state
  // is gone.
  reinterpret_cast<VectorDevice*>(dev)->state = nullptr;
}

}  // namespace

// The area a stroked clip lets through, in device space. The result is never an empty path: a
// stroke that covers nothing, or a matrix that is not finite, gives a clip that hides everything.
SinkPath StrokeClipArea(const SinkPath& user, const fz_stroke_state& stroke, fz_matrix ctm) {
  SinkPath area;
  if (Finite(ctm)) {
    const double tolerance = 0.5 / std::max(Expansion(ctm), 1e-9);
    area = StrokeOutline(Dash(Flatten(user, tolerance), &stroke), &stroke, ctm);
  }
  return area.verbs.empty() ? NothingPath() : area;
}

bool OutlineToSinkPath(fz_context* ctx, const fz_path* path, fz_matrix m, SinkPath* out) {
  return ToSinkPath(ctx, path, m, out);
}

// Makes the device with its state. It reports failure as a MuPDF error, so C++ callers must wrap
// it. The options are copied, but stats is only pointed to and has to outlive the device; the sink
// is shared.
fz_device* NewVectorDevice(fz_context* ctx, const std::shared_ptr<VectorSink>& sink,
                           const VectorOptions& options, fz_rect area, VectorStats* stats,
                           bool backdrops) {
  auto* state = new State;
  state->sink = sink;
  state->caps = sink->Capabilities();
  state->options = options;
  state->stats = stats;
  state->area = area;
  VectorDevice* dev = nullptr;
  fz_try(ctx) {
    // The recording costs memory for each mark, so it is made only when the caller expects
    // constructs that need a backdrop.
    if (backdrops) {
      state->page_list = fz_new_display_list(ctx, area);
      state->page_recorder = fz_new_list_device(ctx, state->page_list);
    }
    dev = fz_new_derived_device(ctx, VectorDevice);
  }
  fz_catch(ctx) {
    // The device is the last thing created in the try block, so on failure there is none to drop,
    // just the recording and the state.
    fz_drop_device(ctx, state->page_recorder);
    fz_drop_display_list(ctx, state->page_list);
    delete state;
    fz_rethrow(ctx);
  }
  // From here nothing can fail, so the callbacks never meet a device without its state while
  // drawing.
  dev->state = state;
  dev->super.close_device = CloseCb;
  dev->super.drop_device = DropCb;
  dev->super.fill_path = FillPathCb;
  dev->super.stroke_path = StrokePathCb;
  dev->super.clip_path = ClipPathCb;
  dev->super.clip_stroke_path = ClipStrokePathCb;
  dev->super.fill_text = FillTextCb;
  dev->super.stroke_text = StrokeTextCb;
  dev->super.clip_text = ClipTextCb;
  dev->super.clip_stroke_text = ClipStrokeTextCb;
  dev->super.ignore_text = IgnoreTextCb;
  dev->super.fill_shade = FillShadeCb;
  dev->super.fill_image = FillImageCb;
  dev->super.fill_image_mask = FillImageMaskCb;
  dev->super.clip_image_mask = ClipImageMaskCb;
  dev->super.pop_clip = PopClipCb;
  dev->super.begin_mask = BeginMaskCb;
  dev->super.end_mask = EndMaskCb;
  dev->super.begin_group = BeginGroupCb;
  dev->super.end_group = EndGroupCb;
  dev->super.begin_tile = BeginTileCb;
  dev->super.end_tile = EndTileCb;
  return &dev->super;
}

bool IsVectorDevice(fz_device* device) {
  // The drop callback identifies the device's type, since MuPDF devices carry no type of their
  // own. St may be applied only after this has answered true.
  return device && device->drop_device == DropCb;
}

void SetVectorDeviceOptions(fz_device* device, const VectorOptions& options) {
  // Takes effect from the next mark. Images already made are found again only if the new options
  // lead to the same pixel size, as that is part of their key.
  if (IsVectorDevice(device) && St(device)) St(device)->options = options;
}

std::exception_ptr TakeVectorFailure(fz_device* device) {
  if (!IsVectorDevice(device) || !St(device)) return nullptr;
  std::exception_ptr failure = St(device)->failure;
  // Cleared as it is handed over, so the same failure is reported once and Run accepts work again.
  St(device)->failure = nullptr;
  return failure;
}

VectorStats DrawPageToSink(Page* page, const std::shared_ptr<VectorSink>& sink,
                           const VectorOptions& options) {
  fz_context* ctx = Ctx();
  if (!page || !page->page) throw EngineError(kBadParameter, "no page");
  if (!sink) throw EngineError(kBadParameter, "no sink");
  VectorStats stats;
  fz_rect bounds = fz_empty_rect;
  fz_page* fzpage = &page->page->super;
  Guarded(ctx, kDamaged, "cannot draw the page", [&] { bounds = fz_bound_page(ctx, fzpage); });
  const fz_matrix twips = fz_scale(float(kTwipsPerPoint), float(kTwipsPerPoint));
  // The page's top-left corner at the origin.
  const fz_matrix ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0), twips);
  const fz_rect area = fz_transform_rect(bounds, ctm);
  fz_device* device = nullptr;
  // Pages without transparency have no blend mode to show, so they are drawn without the page
  // recording.
  const bool transparency = page->page->transparency != 0;
  Guarded(ctx, kDamaged, "cannot draw the page",
          [&] { device = NewVectorDevice(ctx, sink, options, area, &stats, transparency); });
  volatile int caught = FZ_ERROR_NONE;
  char message[256] = "";
  fz_try(ctx) {
    fz_run_page(ctx, fzpage, device, ctm, nullptr);
    // Part of the try block because closing finishes the recording and may raise too. If drawing
    // fails it is skipped, and the drop below clears up what is open.
    fz_close_device(ctx, device);
  }
  fz_catch(ctx) {
    caught = fz_caught(ctx);
    std::snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
  }
  // Taken before the device is dropped, as the failure is stored in its state.
  std::exception_ptr failure = TakeVectorFailure(device);
  fz_drop_device(ctx, device);
  if (failure) std::rethrow_exception(failure);
  if (caught == FZ_ERROR_MEMORY) throw std::bad_alloc();
  if (caught != FZ_ERROR_NONE) {
    throw EngineError(kDamaged, std::string("cannot draw the page: ") + message);
  }
  return stats;
}

}  // namespace meetrix::engine
