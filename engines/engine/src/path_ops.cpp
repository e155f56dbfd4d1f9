/*
 * Combines, strokes and measures vector paths by turning them into integer polygons for the
 * Clipper library. Every operation first flattens curves into chords and scales the coordinates
 * up; those that return a path scale the polygons back down, so a curve comes out as short
 * straight lines. Filling treats each subpath as closed, while stroking respects whether it was.
 * Nothing is kept between calls. A path whose verbs need more points than it has, or that flattens
 * into too many, raises a standard exception instead of giving a result.
 */
#include "meetrix/engine/path_ops.h"

#include <algorithm>
#include <clipper.hpp>
#include <cmath>
#include <stdexcept>

namespace meetrix::engine {
namespace {

using Verb = SinkPath::Verb;

// Clipper units per path unit: 1.5 becomes 1536, and results lie on a grid of 1/1024. Scaling in,
// scaling out and the area must all use the same factor.
constexpr double kScale = 1024;
// Bounds the chords one curve may become, whatever its controls say, and
// the points a whole outline may become.
constexpr int kMaxChords = 1024;
constexpr size_t kMaxFlatPoints = size_t{1} << 22;

// Holds at least one point from the moment Flatten makes it; the calls to front() and back() below
// rely on that.
struct Polyline {
  std::vector<SinkPoint> points;
  bool closed = false;
};

SinkPoint Lerp(SinkPoint a, SinkPoint b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Chords enough to keep a curve of control points `p` within tolerance:
// its second differences bound how far it bends.
int Chords(const SinkPoint* p, int order) {
  double bend = 0;
  for (int i = 0; i + 2 <= order; ++i) {
    bend = std::max(bend, std::hypot(p[i].x - 2 * p[i + 1].x + p[i + 2].x,
                                     p[i].y - 2 * p[i + 1].y + p[i + 2].y));
  }
  // The distance from chord to curve falls with the square of the chord count, hence the root. For
  // a quadratic through (0,0), (50,100), (100,0) the bend is 200; with a tolerance of 0.5 that
  // gives sqrt(200 * 2 / 4) = 10 chords.
  const double n = std::ceil(std::sqrt(bend * order * (order - 1) / (8 * kPathTolerance)));
  // The limit is applied before the cast because converting a double too large for int is
  // undefined. A straight curve has no bend and still gets one chord.
  return std::isfinite(n) ? std::clamp(int(std::min(n, double(kMaxChords))), 1, kMaxChords)
                          : kMaxChords;
}

// de Casteljau at t over `order + 1` control points.
SinkPoint CurveAt(const SinkPoint* p, int order, double t) {
  SinkPoint q[4];
  std::copy(p, p + order + 1, q);
  for (int k = order; k > 0; --k) {
    for (int i = 0; i < k; ++i) q[i] = Lerp(q[i], q[i + 1], t);
  }
  return q[0];
}

std::vector<Polyline> Flatten(const SinkPath& path) {
  std::vector<Polyline> out;
  size_t at = 0;
  auto need = [&](size_t n) {
    // `at` never passes the size, as each advance follows a successful check, so the unsigned
    // subtraction cannot wrap.
    if (path.points.size() - at < n) throw std::invalid_argument("path verbs outrun its points");
  };
  // The subpath that the next segment extends. A path that begins with a segment instead of a move
  // starts at the origin.
  auto current = [&]() -> Polyline& {
    if (out.empty() || out.back().closed) {
      // A segment after a close starts where the closed subpath started.
      const SinkPoint start = out.empty() ? SinkPoint{} : out.back().points.front();
      out.push_back({{start}, false});
    }
    return out.back();
  };
  size_t total = 0;
  for (Verb verb : path.verbs) {
    if (++total > kMaxFlatPoints) throw std::length_error("path too complex");
    switch (verb) {
      case Verb::kMove:
        need(1);
        out.push_back({{path.points[at++]}, false});
        break;
      case Verb::kLine:
        need(1);
        current().points.push_back(path.points[at++]);
        break;
      case Verb::kQuad:
      case Verb::kCubic: {
        const int order = verb == Verb::kQuad ? 2 : 3;
        need(size_t(order));
        Polyline& line = current();
        SinkPoint p[4] = {line.points.back()};
        std::copy(path.points.begin() + long(at), path.points.begin() + long(at) + order, p + 1);
        const int n = Chords(p, order);
        // Counted before any chord point is stored, so an oversized path stops before it takes the
        // memory.
        total += size_t(n);
        if (total > kMaxFlatPoints) throw std::length_error("path too complex");
        // Starts at 1 because the curve's first point already ends the polyline.
        for (int i = 1; i <= n; ++i) line.points.push_back(CurveAt(p, order, double(i) / n));
        at += size_t(order);
        break;
      }
      case Verb::kClose:
        if (!out.empty()) out.back().closed = true;
        break;
    }
  }
  return out;
}

ClipperLib::cInt Coordinate(double v) {
  // Clipper refuses coordinates beyond its range: hostile ones are held in.
  return static_cast<ClipperLib::cInt>(std::llround(std::clamp(v * kScale, -1e15, 1e15)));
}

ClipperLib::Path ToClipper(const Polyline& line) {
  ClipperLib::Path path;
  path.reserve(line.points.size());
  for (SinkPoint p : line.points) path.emplace_back(Coordinate(p.x), Coordinate(p.y));
  return path;
}

ClipperLib::Paths Polygons(const SinkPath& path) {
  ClipperLib::Paths out;
  for (const Polyline& line : Flatten(path)) {
    // Fewer than three points enclose nothing. The closed flag is not consulted, as a fill closes
    // open subpaths too.
    if (line.points.size() >= 3) out.push_back(ToClipper(line));
  }
  return out;
}

// Clipper winds holes opposite to the outlines around them, so the subpaths written here keep
// their holes under the non-zero rule as well as even-odd.
SinkPath FromClipper(const ClipperLib::Paths& paths) {
  SinkPath out;
  for (const ClipperLib::Path& path : paths) {
    if (path.size() < 3) continue;
    bool first = true;
    for (const ClipperLib::IntPoint& q : path) {
      out.verbs.push_back(first ? Verb::kMove : Verb::kLine);
      out.points.push_back(SinkPoint{double(q.X) / kScale, double(q.Y) / kScale});
      first = false;
    }
    out.verbs.push_back(Verb::kClose);
  }
  return out;
}

ClipperLib::PolyFillType Rule(bool even_odd) {
  return even_odd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
}

}  // namespace

SinkPath CombinePaths(const SinkPath& a, bool a_even_odd, const SinkPath& b, bool b_even_odd,
                      PathOp op) {
  // Indexed by the value of PathOp, so the order here must match that enum.
  static constexpr ClipperLib::ClipType kTypes[] = {ClipperLib::ctUnion, ClipperLib::ctIntersection,
                                                    ClipperLib::ctDifference, ClipperLib::ctXor};
  ClipperLib::Clipper clipper;
  // `a` is the subject and `b` the clip, which matters for the difference: it is a minus b.
  clipper.AddPaths(Polygons(a), ClipperLib::ptSubject, true);
  clipper.AddPaths(Polygons(b), ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  clipper.Execute(kTypes[size_t(op)], out, Rule(a_even_odd), Rule(b_even_odd));
  return FromClipper(out);
}

SinkPath StrokeArea(const SinkPath& path, const SinkStroke& stroke) {
  // Written as a negated comparison so that a NaN width is turned away too.
  if (!(stroke.width > 0) || !std::isfinite(stroke.width)) return {};
  ClipperLib::JoinType join = ClipperLib::jtMiter;
  if (stroke.join == SinkStroke::Join::kRound) join = ClipperLib::jtRound;
  if (stroke.join == SinkStroke::Join::kBevel) join = ClipperLib::jtSquare;
  ClipperLib::EndType end = ClipperLib::etOpenButt;
  if (stroke.cap == SinkStroke::Cap::kRound) end = ClipperLib::etOpenRound;
  if (stroke.cap == SinkStroke::Cap::kSquare) end = ClipperLib::etOpenSquare;
  const double miter = std::isfinite(stroke.miter_limit) ? stroke.miter_limit : 1;
  // Clipper offsets to each side of the line, hence half the width: a width of 3 gives 1.5 * 1024
  // = 1536.
  const double delta = std::min(stroke.width, 1e12) / 2 * kScale;
  // Round joins and caps take steps by the arc tolerance: a wide stroke's
  // grows with it, so no arc needs more than about 150 steps a turn.
  ClipperLib::ClipperOffset offset(std::clamp(miter, 1.0, 1e4),
                                   std::max(kPathTolerance * kScale, delta / 4096));
  for (const Polyline& line : Flatten(path)) {
    // A subpath of one point shows only through round or square caps.
    const bool dot = std::all_of(line.points.begin(), line.points.end(), [&](SinkPoint p) {
      return p.x == line.points.front().x && p.y == line.points.front().y;
    });
    if (dot && (line.closed || end == ClipperLib::etOpenButt)) continue;
    // etClosedLine strokes the ring on both its sides and leaves the inside open; the cap applies
    // to open subpaths only.
    offset.AddPath(ToClipper(line), join, line.closed ? ClipperLib::etClosedLine : end);
  }
  ClipperLib::Paths out;
  offset.Execute(out, delta);
  return FromClipper(out);
}

// `width_at` gets the fraction of the subpath's length covered so far, from 0 to 1, and returns a
// factor on stroke.width. The fraction starts again at 0 for each subpath. The join, cap and miter
// settings of the stroke are not read.
SinkPath VariableStrokeArea(const SinkPath& path, const SinkStroke& stroke,
                            const std::function<double(double)>& width_at) {
  if (!(stroke.width > 0) || !std::isfinite(stroke.width)) return {};
  // Discs at the points and quadrilaterals between them, united: round
  // joins and caps that follow the width.
  constexpr int kDiscSides = 32;
  ClipperLib::Paths pieces;
  auto half = [&](double t) {
    const double w = stroke.width * width_at(std::clamp(t, 0.0, 1.0));
    // A negative or non-finite width becomes 0, which leaves a gap in the stroke there.
    return std::isfinite(w) ? std::clamp(w, 0.0, 1e12) / 2 : 0.0;
  };
  // The width is sampled at least this often along a subpath.
  constexpr double kSamples = 64;
  for (Polyline& flat : Flatten(path)) {
    // Makes the closing segment explicit, so it counts towards the length and is drawn like the
    // others.
    if (flat.closed) flat.points.push_back(flat.points.front());
    double total = 0;
    for (size_t i = 1; i < flat.points.size(); ++i) {
      total += std::hypot(flat.points[i].x - flat.points[i - 1].x,
                          flat.points[i].y - flat.points[i - 1].y);
    }
    Polyline line{{flat.points.front()}, flat.closed};
    for (size_t i = 1; i < flat.points.size(); ++i) {
      const SinkPoint a = flat.points[i - 1], b = flat.points[i];
      const double share = total > 0 ? std::hypot(b.x - a.x, b.y - a.y) / total : 0;
      // Segments are split in proportion to their length: one that is a quarter of the subpath
      // gets 16 pieces, a very short one stays whole.
      const int pieces_here = std::max(1, int(std::ceil(std::min(share, 1.0) * kSamples)));
      for (int k = 1; k <= pieces_here; ++k)
        line.points.push_back(Lerp(a, b, double(k) / pieces_here));
    }
    std::vector<double> along{0};
    for (size_t i = 1; i < line.points.size(); ++i) {
      const SinkPoint a = line.points[i - 1], b = line.points[i];
      along.push_back(along.back() + std::hypot(b.x - a.x, b.y - a.y));
    }
    const double length = along.back();
    std::vector<double> h;
    // Half-width at each point, matching line.points index for index. A subpath without length
    // takes the width at 0 throughout.
    for (double d : along) h.push_back(half(length > 0 ? d / length : 0));
    for (size_t i = 0; i < line.points.size(); ++i) {
      const SinkPoint p = line.points[i];
      if (h[i] > 0) {
        ClipperLib::Path disc;
        for (int k = 0; k < kDiscSides; ++k) {
          const double angle = 2 * M_PI * k / kDiscSides;
          disc.emplace_back(Coordinate(p.x + h[i] * std::cos(angle)),
                            Coordinate(p.y + h[i] * std::sin(angle)));
        }
        pieces.push_back(std::move(disc));
      }
      if (i == 0) continue;
      const SinkPoint a = line.points[i - 1];
      const double dx = p.x - a.x, dy = p.y - a.y, d = std::hypot(dx, dy);
      // Repeated points give no direction to divide by; the disc already covers them.
      if (!(d > 0)) continue;
      // Unit normal of the segment. From (0,0) to (10,0) it is (0,1), so the corners are (0,h0),
      // (10,h1), (10,-h1) and (0,-h0): a trapezoid that tapers with the width.
      const double nx = -dy / d, ny = dx / d;
      pieces.push_back({{Coordinate(a.x + nx * h[i - 1]), Coordinate(a.y + ny * h[i - 1])},
                        {Coordinate(p.x + nx * h[i]), Coordinate(p.y + ny * h[i])},
                        {Coordinate(p.x - nx * h[i]), Coordinate(p.y - ny * h[i])},
                        {Coordinate(a.x - nx * h[i - 1]), Coordinate(a.y - ny * h[i - 1])}});
    }
  }
  // One orientation for all, so overlaps add up instead of cancelling.
  for (ClipperLib::Path& piece : pieces) {
    if (!ClipperLib::Orientation(piece)) ClipperLib::ReversePath(piece);
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(pieces, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  clipper.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return FromClipper(out);
}

double FilledArea(const SinkPath& path, bool even_odd) {
  ClipperLib::Paths out;
  ClipperLib::Clipper clipper;
  clipper.AddPaths(Polygons(path), ClipperLib::ptSubject, true);
  // Uniting the path with itself under its own fill rule removes overlaps, so no region is counted
  // twice.
  clipper.Execute(ClipperLib::ctUnion, out, Rule(even_odd), Rule(even_odd));
  double area = 0;
  // Areas are signed and holes have the opposite sign, so the sum subtracts them.
  for (const ClipperLib::Path& p : out) area += ClipperLib::Area(p);
  // Both axes were scaled, so the factor is squared: a unit square measures 1048576 in Clipper
  // units and comes out as 1.
  return std::fabs(area) / (kScale * kScale);
}

}  // namespace meetrix::engine
