// Shape records, fill and line styles, and the fitting of gradients to what
// SWF can hold.

#include "meetrix/swf/shape.h"

#include <algorithm>
#include <cmath>

namespace meetrix::swf {

using engine::SinkPath;

// The first point sets all four edges, so whatever the fields held while empty was true never
// enters a min or max.
void Bounds::Add(int32_t x, int32_t y) {
  if (empty) {
    xmin = xmax = x;
    ymin = ymax = y;
    empty = false;
    return;
  }
  xmin = std::min(xmin, x);
  xmax = std::max(xmax, x);
  ymin = std::min(ymin, y);
  ymax = std::max(ymax, y);
}

void Bounds::Add(const Bounds& other) {
  // The edges of an empty box are not points; adding them would stretch this box to places where
  // nothing was drawn.
  if (other.empty) return;
  Add(other.xmin, other.ymin);
  Add(other.xmax, other.ymax);
}

// The sums are made in double, so they cannot overflow int32 before ToTwips checks their range. An
// empty box stays empty.
void Bounds::Grow(int32_t by) {
  if (empty) return;
  xmin = ToTwips(double(xmin) - by, "shape bounds");
  ymin = ToTwips(double(ymin) - by, "shape bounds");
  xmax = ToTwips(double(xmax) + by, "shape bounds");
  ymax = ToTwips(double(ymax) + by, "shape bounds");
}

// Gradients ----------------------------------------------------------------

namespace {

Colour ToColour(const engine::Rgba& c) {
  return Colour{c.r, c.g, c.b, c.a};
}

// A stop held in double, channels still on the 0 to 255 scale, so that remapping and fitting round
// nothing until the ratios and colours are written at the end.
struct Stop {
  double offset;
  double rgba[4];
};

double Lerp(double a, double b, double t) {
  return a + (b - a) * t;
}

// Colour error of dropping stop i (judged against its two neighbours).
double DropCost(const std::vector<Stop>& stops, size_t i) {
  // Both neighbours must exist, so i has to be an inner index.
  const Stop& l = stops[i - 1];
  const Stop& r = stops[i + 1];
  const double span = r.offset - l.offset;
  // Neighbours at the same offset leave no span to divide by, so the stop is judged against their
  // midpoint.
  const double t = span > 0 ? (stops[i].offset - l.offset) / span : 0.5;
  double cost = 0;
  // With red 0, 100 and 255 at offsets 0, 0.5 and 1, the blend gives 127.5 at the middle, so red
  // adds 27.5 to the cost of dropping that stop.
  for (int k = 0; k < 4; ++k) cost += std::fabs(Lerp(l.rgba[k], r.rgba[k], t) - stops[i].rgba[k]);
  return cost;
}

// Removes the inner stops whose loss shows least until at most `limit` stay.
void FitStops(std::vector<Stop>& stops, size_t limit) {
  // One stop goes per pass, and the costs are worked out again because a removal changes its
  // neighbours' neighbours. The first and last stops are never candidates, so the limit must be at
  // least 2; GradientFill passes 13 to 15.
  while (stops.size() > limit) {
    size_t best = 1;
    double best_cost = DropCost(stops, 1);
    for (size_t i = 2; i + 1 < stops.size(); ++i) {
      const double cost = DropCost(stops, i);
      if (cost < best_cost) {
        best_cost = cost;
        best = i;
      }
    }
    stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(best));
  }
}

Matrix FromSink(const engine::SinkMatrix& m) {
  return Matrix{m.a, m.b, m.c, m.d, m.e, m.f};
}

constexpr double kSquare = 16384.0;  // half the side of SWF's gradient square
// The stop count is written in a 4-bit field, which ends at 15.
constexpr size_t kMaxStops = 15;

}  // namespace

// Builds the fill in stages: stops are put in order, the geometry becomes a matrix from the
// gradient square to the target, offsets are squeezed into lo to hi, surplus stops are dropped,
// transparent edges are added, and ratios are rounded last. Geometry too small to give a direction
// or radius yields just the last stop's colour.
FillStyle GradientFill(const engine::Gradient& g) {
  if (g.stops.size() < 2) throw Error("gradient with fewer than two stops");
  std::vector<Stop> stops;
  stops.reserve(g.stops.size() + 2);
  double previous = 0;
  for (const auto& s : g.stops) {
    if (!std::isfinite(s.offset)) throw Error("gradient stop is not a finite number");
    // Offsets may not run backwards: 0.6, 0.4, 1.2 become 0.6, 0.6, 1. The finite check has to
    // come first, since clamp would let a NaN through.
    const double offset = std::clamp<double>(s.offset, previous, 1.0);
    previous = offset;
    stops.push_back({offset, {double(s.colour.r), double(s.colour.g), double(s.colour.b),
                              double(s.colour.a)}});
  }
  for (double v : {g.p0.x, g.p0.y, g.p1.x, g.p1.y, g.r0, g.r1, g.to_target.a, g.to_target.b,
                   g.to_target.c, g.to_target.d, g.to_target.e, g.to_target.f}) {
    if (!std::isfinite(v)) throw Error("gradient geometry is not finite");
  }

  FillStyle fill;
  const Matrix to_target = FromSink(g.to_target);
  const bool linear = g.kind == engine::Gradient::Kind::kLinear;
  // Where an end does not extend, the stops are pulled in by one step and a
  // transparent stop painted beyond it; the geometry widens to match.
  const double lo = (linear && !g.extend_start) ? 1.0 / 255 : 0;
  const double hi = g.extend_end ? 1 : 254.0 / 255;
  double dx = 0, dy = 0;
  if (linear) {
    dx = g.p1.x - g.p0.x;
    dy = g.p1.y - g.p0.y;
    if (std::hypot(dx, dy) < 1e-9) {
      fill.colour = ToColour(g.stops.back().colour);
      return fill;
    }
    fill.kind = FillStyle::Kind::kLinear;
    // Ratio 0 and 255 at the ends of the widened axis.
    const double span = hi - lo;
    // With p0.x = 0, dx = 253 and neither end extended, lo is 1/255 and span 253/255, so the axis
    // runs from -1 to 254. That is 255 long, which puts p0 on ratio 1 and p1 on ratio 254.
    const double sx = g.p0.x - dx * lo / span, sy = g.p0.y - dy * lo / span;
    const double ex = g.p0.x + dx * (1 - lo) / span, ey = g.p0.y + dy * (1 - lo) / span;
    // (ux, uy) carries the square's x axis onto the gradient axis: x = -16384 lands on the start
    // and 16384 on the end. (-uy, ux) is the same vector turned a quarter, which keeps lines of
    // equal colour at right angles to the axis before to_target is applied.
    const double ux = (ex - sx) / (2 * kSquare), uy = (ey - sy) / (2 * kSquare);
    fill.matrix = Multiply(to_target, Matrix{ux, uy, -uy, ux, (sx + ex) / 2, (sy + ey) / 2});
  } else {
    if (!(g.r1 > 1e-9)) {
      fill.colour = ToColour(g.stops.back().colour);
      return fill;
    }
    const double fx = g.p0.x - g.p1.x, fy = g.p0.y - g.p1.y;
    const double distance = std::hypot(fx, fy);
    // Widened so that a last stop at hi still lies on r1: with r1 = 254 and no extension the
    // radius is 255.
    const double radius = g.r1 / hi;
    const double s = radius / kSquare;
    // The direction is divided by distance below, so nearly concentric circles take the plain
    // radial branch instead.
    if (distance > 1e-6 * g.r1) {
      fill.kind = FillStyle::Kind::kFocal;
      // The matrix turns the square's x axis from p1 towards p0, so the focus lies on its positive
      // side. A distance of 50 in a radius of 100 gives 0.5; the clamp keeps the focus off the
      // rim.
      fill.focal = std::clamp(distance / radius, -0.98, 0.98);
      const double cs = fx / distance, sn = fy / distance;
      fill.matrix =
          Multiply(to_target, Matrix{cs * s, sn * s, -sn * s, cs * s, g.p1.x, g.p1.y});
    } else {
      fill.kind = FillStyle::Kind::kRadial;
      fill.matrix = Multiply(to_target, Matrix{s, 0, 0, s, g.p1.x, g.p1.y});
      // A start circle with a radius: the colours begin at its edge.
      const double r0 = std::clamp(g.r0, 0.0, g.r1);
      // With r0 = 20 and r1 = 100, offsets 0, 0.5 and 1 become 0.2, 0.6 and 1.
      for (Stop& stop : stops) stop.offset = (r0 + stop.offset * (g.r1 - r0)) / g.r1;
    }
  }
  for (Stop& stop : stops) stop.offset = lo + stop.offset * (hi - lo);
  // Room is kept for the edge stops added below, so the total stays within kMaxStops.
  FitStops(stops, kMaxStops - (lo > 0 ? 1 : 0) - (hi < 1 ? 1 : 0));
  if (lo > 0) {
    Stop edge = stops.front();
    edge.offset = 0;
    // Just the alpha is cleared. Keeping the neighbour's colour means the one-step fade does not
    // drift towards another hue.
    edge.rgba[3] = 0;
    stops.insert(stops.begin(), edge);
  }
  if (hi < 1) {
    Stop edge = stops.back();
    edge.offset = 1;
    edge.rgba[3] = 0;
    stops.push_back(edge);
  }
  int last = 0;
  for (const Stop& stop : stops) {
    // Offsets lie in 0 to 1, so the ratio fits a byte: 0.5 gives 127.5 and rounds to 128. The max
    // keeps ratios from ever decreasing.
    const int ratio = std::max(last, static_cast<int>(std::lround(stop.offset * 255)));
    last = ratio;
    fill.stops.push_back({static_cast<uint8_t>(ratio),
                          Colour{static_cast<uint8_t>(std::lround(stop.rgba[0])),
                                 static_cast<uint8_t>(std::lround(stop.rgba[1])),
                                 static_cast<uint8_t>(std::lround(stop.rgba[2])),
                                 static_cast<uint8_t>(std::lround(stop.rgba[3]))}});
  }
  return fill;
}

// Shape records -------------------------------------------------------------

ShapeBuilder::ShapeBuilder(double tolerance, double scale)
    : m_tolerance(tolerance), m_scale(scale) {
  // Zero is allowed: cubics that are not exactly quadratic then split down to kMaxCubicDepth.
  if (!std::isfinite(tolerance) || tolerance < 0) throw Error("curve tolerance out of range");
}

namespace {
// Four bits reach 15, so an edge delta has at most 17 signed bits, from -65536 to 65535. Longer
// edges are split.
constexpr unsigned kMaxEdgeBits = 17;  // a 4-bit count of bits minus 2
}

// Starts a sub-path. Positions here are absolute, while edges are written as differences from the
// pen. The style is selected in the first record only and stays in force for later moves.
void ShapeBuilder::StyleChange(int32_t x, int32_t y) {
  m_records.UB(0, 1);  // non-edge record
  m_records.UB(0, 1);  // no new styles
  const bool set_style = m_first_style;
  m_records.UB(set_style && m_line_bits, 1);
  m_records.UB(0, 1);  // fill style 1
  m_records.UB(set_style && m_fill_bits, 1);
  m_records.UB(1, 1);  // move to
  const unsigned bits = std::max(SignedBits(x), SignedBits(y));
  m_records.UB(bits, 5);
  m_records.SB(x, bits);
  m_records.SB(y, bits);
  // The values follow in their own order, fill before line, though the line flag was written
  // before the fill flags.
  if (set_style && m_fill_bits) m_records.UB(1, m_fill_bits);
  if (set_style && m_line_bits) m_records.UB(1, m_line_bits);
  m_first_style = false;
}

void ShapeBuilder::StraightEdge(int32_t dx, int32_t dy) {
  // An edge that rounds to nothing writes no record and leaves the bounds and m_edges alone.
  if (dx == 0 && dy == 0) return;
  // The width is stored less 2, so a smaller one would wrap below zero.
  const unsigned bits = std::max({SignedBits(dx), SignedBits(dy), 2u});
  if (bits > kMaxEdgeBits) {
    const int32_t hx = dx / 2, hy = dy / 2;
    StraightEdge(hx, hy);
    // The second half takes the remainder, so no unit is lost: 100001 needs 18 bits and becomes
    // 50000 and 50001, which need 17.
    StraightEdge(dx - hx, dy - hy);
    return;
  }
  m_records.UB(1, 1);
  m_records.UB(1, 1);
  m_records.UB(bits - 2, 4);
  if (dx != 0 && dy != 0) {
    m_records.UB(1, 1);
    m_records.SB(dx, bits);
    m_records.SB(dy, bits);
  } else {
    m_records.UB(0, 1);
    // An edge along one axis stores a single delta; this bit is 1 when it is vertical.
    m_records.UB(dx == 0, 1);
    m_records.SB(dx == 0 ? dy : dx, bits);
  }
  m_pen_x += dx;
  m_pen_y += dy;
  m_bounds.Add(m_pen_x, m_pen_y);
  m_edges = true;
}

void ShapeBuilder::MoveTo(double x, double y) {
  // A filled sub-path left open is closed before the pen moves away. This must precede the style
  // change, which ends that outline.
  if (m_open && m_fill) LineTo(m_start_x, m_start_y);
  const int32_t ix = ToTwips(x, "path coordinate"), iy = ToTwips(y, "path coordinate");
  StyleChange(ix, iy);
  m_pen_x = m_sub_x = ix;
  m_pen_y = m_sub_y = iy;
  m_cur_x = m_start_x = x;
  m_cur_y = m_start_y = y;
  m_bounds.Add(ix, iy);
  m_open = true;
}

void ShapeBuilder::LineTo(double x, double y) {
  const int32_t ix = ToTwips(x, "path coordinate"), iy = ToTwips(y, "path coordinate");
  // The delta is taken between rounded absolute positions, so rounding errors do not add up:
  // points at 0.4, 0.8 and 1.2 land on 0, 1 and 1.
  StraightEdge(ix - m_pen_x, iy - m_pen_y);
  m_cur_x = x;
  m_cur_y = y;
}

// Writes one curved edge: the control point relative to the pen, then the end relative to the
// control point. Splitting works on the unrounded m_cur position, while the record uses the
// integer pen.
void ShapeBuilder::QuadTo(double cx, double cy, double x, double y, int depth) {
  const int32_t icx = ToTwips(cx, "path coordinate"), icy = ToTwips(cy, "path coordinate");
  const int32_t ix = ToTwips(x, "path coordinate"), iy = ToTwips(y, "path coordinate");
  // The difference of two int32 values can pass the int32 range, so it is held in 64 bits until
  // the width is known.
  const int64_t d[4] = {int64_t(icx) - m_pen_x, int64_t(icy) - m_pen_y, int64_t(ix) - icx,
                        int64_t(iy) - icy};
  unsigned bits = 2;
  for (int64_t v : d) bits = std::max(bits, SignedBits(v));
  if (bits > kMaxEdgeBits) {
    if (depth > 40) throw Error("curve too long");
    // Split at the middle and write both halves.
    const double ax = (m_cur_x + cx) / 2, ay = (m_cur_y + cy) / 2;
    const double bx = (cx + x) / 2, by = (cy + y) / 2;
    const double mx = (ax + bx) / 2, my = (ay + by) / 2;
    QuadTo(ax, ay, mx, my, depth + 1);
    // This half starts at m_cur, which the call before it has moved to the middle; the two calls
    // cannot be swapped.
    QuadTo(bx, by, x, y, depth + 1);
    return;
  }
  if (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0) return;
  // A control point on either end makes the curve a straight line, which takes a shorter record.
  if ((d[0] == 0 && d[1] == 0) || (d[2] == 0 && d[3] == 0)) {
    LineTo(x, y);
    return;
  }
  m_records.UB(1, 1);
  m_records.UB(0, 1);
  m_records.UB(bits - 2, 4);
  for (int64_t v : d) m_records.SB(static_cast<int32_t>(v), bits);
  // A quadratic stays within the hull of its points, so adding the control point covers the curve,
  // though the box may be larger than needed.
  m_bounds.Add(icx, icy);
  m_pen_x = ix;
  m_pen_y = iy;
  m_cur_x = x;
  m_cur_y = y;
  m_bounds.Add(ix, iy);
  m_edges = true;
}

// Writes a cubic as quadratics, halving it until the error fits the tolerance or the depth limit
// is met. Each halving cuts the third difference to an eighth, so few levels are usually needed.
void ShapeBuilder::CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y,
                           int depth) {
  const double x0 = m_cur_x, y0 = m_cur_y;
  // Distance between the cubic and its best single quadratic, bounded by
  // sqrt(3)/36 of the third difference.
  const double ex = x - 3 * c2x + 3 * c1x - x0, ey = y - 3 * c2y + 3 * c1y - y0;
  // A third difference of 100 gives an error of about 4.81, and about 0.60 after one split.
  const double error = std::sqrt(3.0) / 36.0 * std::hypot(ex, ey);
  if (!std::isfinite(error)) throw Error("path coordinate is not a finite number");
  if (error <= m_tolerance || depth >= kMaxCubicDepth) {
    // For a cubic that is really a quadratic this gives back its control point: 0, 20, 40, 60
    // yields (180 - 60) / 4 = 30.
    QuadTo((3 * (c1x + c2x) - x0 - x) / 4, (3 * (c1y + c2y) - y0 - y) / 4, x, y);
    return;
  }
  // Repeated midpoints split the cubic exactly. The points on both sides of the middle lie on one
  // line with it, so the halves join smoothly.
  const double ax = (x0 + c1x) / 2, ay = (y0 + c1y) / 2;
  const double bx = (c1x + c2x) / 2, by = (c1y + c2y) / 2;
  const double cx = (c2x + x) / 2, cy = (c2y + y) / 2;
  const double abx = (ax + bx) / 2, aby = (ay + by) / 2;
  const double bcx = (bx + cx) / 2, bcy = (by + cy) / 2;
  const double mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
  CubicTo(ax, ay, abx, aby, mx, my, depth + 1);
  CubicTo(bcx, bcy, cx, cy, x, y, depth + 1);
}

// Coordinates are multiplied by m_scale here. One builder should take paths of one kind only,
// since the style is selected once and DefineShape4 writes the last bit counts for all records.
void ShapeBuilder::AddPath(const SinkPath& path, bool fill) {
  m_fill = fill;
  m_fill_bits = fill ? 1 : 0;
  m_line_bits = fill ? 0 : 1;
  size_t p = 0;
  auto point = [&](size_t k) {
    // Every verb checks its points before p moves on; points left over after the last verb are
    // ignored.
    if (p + k >= path.points.size()) throw Error("path has too few points");
    return path.points[p + k];
  };
  for (auto verb : path.verbs) {
    switch (verb) {
      case SinkPath::Verb::kMove: {
        const auto a = point(0);
        MoveTo(a.x * m_scale, a.y * m_scale);
        p += 1;
        break;
      }
      case SinkPath::Verb::kLine: {
        const auto a = point(0);
        // Drawing without a move starts at the current point, which is already scaled and must not
        // be scaled again.
        if (!m_open) MoveTo(m_cur_x, m_cur_y);
        LineTo(a.x * m_scale, a.y * m_scale);
        p += 1;
        break;
      }
      case SinkPath::Verb::kQuad: {
        const auto c = point(0), a = point(1);
        if (!m_open) MoveTo(m_cur_x, m_cur_y);
        QuadTo(c.x * m_scale, c.y * m_scale, a.x * m_scale, a.y * m_scale);
        p += 2;
        break;
      }
      case SinkPath::Verb::kCubic: {
        const auto c1 = point(0), c2 = point(1), a = point(2);
        if (!m_open) MoveTo(m_cur_x, m_cur_y);
        CubicTo(c1.x * m_scale, c1.y * m_scale, c2.x * m_scale, c2.y * m_scale, a.x * m_scale,
                a.y * m_scale);
        p += 3;
        break;
      }
      case SinkPath::Verb::kClose:
        if (m_open) {
          // Closing uses the rounded start, so the outline meets itself exactly. m_open stays
          // true, and a line that follows continues from the start point.
          StraightEdge(m_sub_x - m_pen_x, m_sub_y - m_pen_y);
          m_cur_x = m_start_x;
          m_cur_y = m_start_y;
        }
        break;
    }
  }
  // Fills must end closed, while strokes keep their open ends. If the path is already closed the
  // edge has no length and is dropped.
  if (m_open && m_fill) LineTo(m_start_x, m_start_y);
  m_open = false;
}

namespace {

void WriteFill(BitWriter& w, const FillStyle& f) {
  switch (f.kind) {
    case FillStyle::Kind::kSolid:
      w.U8(0x00);
      w.Rgba(f.colour);
      return;
    case FillStyle::Kind::kLinear:
    case FillStyle::Kind::kRadial:
    case FillStyle::Kind::kFocal: {
      w.U8(f.kind == FillStyle::Kind::kLinear ? 0x10 : f.kind == FillStyle::Kind::kRadial ? 0x12
                                                                                           : 0x13);
      w.WriteMatrix(f.matrix);
      if (f.stops.empty() || f.stops.size() > kMaxStops) throw Error("gradient stop count");
      w.UB(0, 2);  // pad
      w.UB(0, 2);  // normal RGB interpolation
      w.UB(static_cast<uint32_t>(f.stops.size()), 4);
      for (const auto& s : f.stops) {
        w.U8(s.ratio);
        w.Rgba(s.colour);
      }
      if (f.kind == FillStyle::Kind::kFocal) {
        if (!std::isfinite(f.focal) || std::fabs(f.focal) > 1) throw Error("focal point");
        // Stored with 8 fraction bits: 0.98 becomes 251.
        w.S16(std::lround(f.focal * 256));
      }
      return;
    }
    case FillStyle::Kind::kBitmap:
      // Smooth and repeating gives 0x40; neither gives 0x43.
      w.U8(0x40 | (f.repeat ? 0 : 1) | (f.smooth ? 0 : 2));
      w.U16(f.bitmap);
      w.WriteMatrix(f.matrix);
      return;
  }
}

uint32_t CapCode(engine::SinkStroke::Cap cap) {
  switch (cap) {
    case engine::SinkStroke::Cap::kRound:
      return 0;
    case engine::SinkStroke::Cap::kButt:
      return 1;
    case engine::SinkStroke::Cap::kSquare:
      return 2;
  }
  return 1;
}

void WriteLine(BitWriter& w, const LineStyle& l) {
  w.U16(l.width);
  const uint32_t cap = CapCode(l.cap);
  const uint32_t join = l.join == engine::SinkStroke::Join::kRound   ? 0
                        : l.join == engine::SinkStroke::Join::kBevel ? 1
                                                                     : 2;
  w.UB(cap, 2);
  w.UB(join, 2);
  w.UB(0, 1);  // no fill
  w.UB(0, 1);  // scales horizontally
  w.UB(0, 1);  // and vertically
  w.UB(0, 1);  // no pixel hinting
  w.UB(0, 5);
  w.UB(0, 1);  // closes
  w.UB(cap, 2);
  // The limit is present only for mitred joins. The upper clamp keeps it inside 16 bits: 255 * 256
  // = 65280.
  if (join == 2) w.Fixed8(std::clamp(l.miter_limit, 1.0, 255.0));
  w.Rgba(l.colour);
}

}  // namespace

// Puts bounds, styles and bit counts before the collected records. The builder itself is left
// unchanged, so more paths can still be added afterwards.
Bytes ShapeBuilder::DefineShape4(const FillStyle* fill, const LineStyle* line) {
  Bounds shape_bounds = m_bounds;
  // Half the width is rounded up: a width of 5 grows the box by 3.
  if (line) shape_bounds.Grow((line->width + 1) / 2);
  BitWriter w;
  w.Rect(shape_bounds.xmin, shape_bounds.xmax, shape_bounds.ymin, shape_bounds.ymax);
  w.Rect(m_bounds.xmin, m_bounds.xmax, m_bounds.ymin, m_bounds.ymax);
  w.UB(0, 5);
  w.UB(0, 1);  // even-odd fills
  w.UB(0, 1);  // no non-scaling strokes
  w.UB(line ? 1 : 0, 1);
  w.U8(fill ? 1 : 0);
  if (fill) WriteFill(w, *fill);
  w.U8(line ? 1 : 0);
  if (line) WriteLine(w, *line);
  w.UB(m_fill_bits, 4);
  w.UB(m_line_bits, 4);
  // The records start on a byte boundary both here and in their own writer.
  BitWriter tail = m_records;
  tail.UB(0, 6);  // end of shape
  w.Append(tail.Take());
  return w.Take();
}

// Writes the records with no bounds or styles. The bit counts are fixed at one fill bit and no
// line bit, so the builder must have been given filled paths.
Bytes ShapeBuilder::GlyphShape() {
  BitWriter w;
  w.UB(1, 4);
  w.UB(0, 4);
  BitWriter tail = m_records;
  tail.UB(0, 6);
  w.Append(tail.Take());
  return w.Take();
}

}  // namespace meetrix::swf
