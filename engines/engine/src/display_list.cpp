// Display lists of sink calls, and the sink that draws into a canvas.

#include "meetrix/engine/display_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "canvas_internal.h"
#include "meetrix/engine/vector_device.h"
#include "vector_device.h"

namespace meetrix::engine {
namespace {

// Records drawing calls for later replay, or carries them onto a canvas at once. DisplayListSink
// stores each call as a value in m_calls, and Replay maps its geometry and passes it to another
// VectorSink. NewCanvasSink makes such a receiver: ForwardingSink when the canvas has a sink of
// its own and the caller does not ask for the device, RasterCanvasSink otherwise. Both take
// coordinates to device space inside a given list of outer clips. Clips and groups nest, so they
// must be closed in reverse order, also after a failure.
SinkPoint Apply(const SinkMatrix& m, SinkPoint p) {
  return SinkPoint{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// `first` applied, then `then`.
SinkMatrix Then(const SinkMatrix& first, const SinkMatrix& then) {
  // Points are row vectors, so the translation of `first` passes through the linear part of
  // `then`. A shift by 10 followed by a scale of 2 gives e = 20; with the arguments swapped it
  // would be 10.
  return SinkMatrix{
      first.a * then.a + first.b * then.c,          first.a * then.b + first.b * then.d,
      first.c * then.a + first.d * then.c,          first.c * then.b + first.d * then.d,
      first.e * then.a + first.f * then.c + then.e, first.e * then.b + first.f * then.d + then.f};
}

bool Identity(const SinkMatrix& m) {
  return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}

// An affine map moves a curve exactly as it moves its control points, so the verbs are kept and
// the points alone change. The identity test skips the arithmetic, not the copy.
SinkPath Mapped(const SinkPath& path, const SinkMatrix& m) {
  if (Identity(m)) return path;
  SinkPath out = path;
  for (SinkPoint& p : out.points) p = Apply(m, p);
  return out;
}

// Geometry of a gradient or bitmap stays in its own space; the map is appended to to_target. A
// plain colour has no geometry and comes back unchanged.
Paint Mapped(const Paint& paint, const SinkMatrix& m) {
  if (const auto* g = std::get_if<Gradient>(&paint)) {
    Gradient out = *g;
    out.to_target = Then(g->to_target, m);
    return out;
  }
  if (const auto* b = std::get_if<BitmapPaint>(&paint)) {
    BitmapPaint out = *b;
    out.to_target = Then(b->to_target, m);
    return out;
  }
  return paint;
}

// A stroke width is one number, so a matrix that stretches unevenly has to be reduced to one
// factor, the square root of the area it multiplies. Scales of 2 and 8 give 4. The absolute value
// keeps a mirroring matrix, whose determinant is negative, from giving NaN.
double Scale(const SinkMatrix& m) {
  return std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
}

Matrix ToMatrix(const SinkMatrix& m) {
  return Matrix{float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)};
}

SinkMatrix ToSinkMatrix(const Matrix& m) {
  return SinkMatrix{m.a, m.b, m.c, m.d, m.e, m.f};
}

// Walks verbs and points side by side: a move or line uses one point, a quad two, a cubic three
// and a close none. The points must therefore match the verbs, as nothing here checks the end of
// the array.
Path ToPath(const SinkPath& path) {
  Path out;
  const SinkPoint* p = path.points.data();
  SinkPoint current{};
  for (SinkPath::Verb v : path.verbs) {
    switch (v) {
      case SinkPath::Verb::kMove:
        out.MoveTo(float(p->x), float(p->y));
        current = *p++;
        break;
      case SinkPath::Verb::kLine:
        out.LineTo(float(p->x), float(p->y));
        current = *p++;
        break;
      case SinkPath::Verb::kQuad: {
        // The canvas path has cubics but no quadratics. Each cubic control point lies two thirds
        // of the way from an end point to the quadratic's control point: from (0,0) by (3,3) to
        // (6,0) they are (2,2) and (4,2), which gives the same curve.
        const SinkPoint c = p[0], e = p[1];
        out.CurveTo(float(current.x + 2 * (c.x - current.x) / 3),
                    float(current.y + 2 * (c.y - current.y) / 3), float(e.x + 2 * (c.x - e.x) / 3),
                    float(e.y + 2 * (c.y - e.y) / 3), float(e.x), float(e.y));
        current = e;
        p += 2;
        break;
      }
      case SinkPath::Verb::kCubic:
        out.CurveTo(float(p[0].x), float(p[0].y), float(p[1].x), float(p[1].y), float(p[2].x),
                    float(p[2].y));
        current = p[2];
        p += 3;
        break;
      case SinkPath::Verb::kClose:
        out.Close();
        break;
    }
  }
  return out;
}

// The reverse of ToPath, with `m` applied on the way. Coordinates are widened to double before the
// multiplication, so large offsets do not lose digits in float arithmetic.
SinkPath ToSinkPath(const Path& path, const Matrix& m) {
  SinkPath out;
  const float* c = path.Coords().data();
  // The index counts floats from the current position, not points, which is why a curve reads 0, 2
  // and 4 before `c` moves on by 6.
  auto point = [&](int i) {
    return SinkPoint{double(m.a) * c[i] + double(m.c) * c[i + 1] + m.e,
                     double(m.b) * c[i] + double(m.d) * c[i + 1] + m.f};
  };
  for (Path::Op op : path.Ops()) {
    switch (op) {
      case Path::Op::kMove:
        out.verbs.push_back(SinkPath::Verb::kMove);
        out.points.push_back(point(0));
        c += 2;
        break;
      case Path::Op::kLine:
        out.verbs.push_back(SinkPath::Verb::kLine);
        out.points.push_back(point(0));
        c += 2;
        break;
      case Path::Op::kCurve:
        out.verbs.push_back(SinkPath::Verb::kCubic);
        out.points.insert(out.points.end(), {point(0), point(2), point(4)});
        c += 6;
        break;
      case Path::Op::kClose:
        out.verbs.push_back(SinkPath::Verb::kClose);
        break;
    }
  }
  return out;
}

// A sink clips by fills: a stroke clips by the outline of what it paints.
SinkPath ClipPath(const ClipEntry& clip, FillRule* rule) {
  if (!clip.stroke) {
    *rule = clip.even_odd ? FillRule::kEvenOdd : FillRule::kNonZero;
    // A fill clip goes out in device space, already mapped by its own ctm, so it can be pushed on
    // a sink with no further matrix.
    return ToSinkPath(*clip.path, clip.ctm);
  }
  // The stroke state lives on the stack, so its dash list has the fixed size of the struct, which
  // is passed as the room SetStrokeState may fill. The path is handed over in its own space with
  // the ctm beside it, so the pen is shaped by the matrix together with the path.
  fz_stroke_state stroke{};
  SetStrokeState(&stroke, *clip.stroke, int(std::size(stroke.dash_list)));
  *rule = FillRule::kEvenOdd;
  return StrokeClipArea(ToSinkPath(*clip.path, Matrix{}), stroke, ToFz(clip.ctm));
}

Colour ToColour(const Rgba& c) {
  Colour out;
  out.rgb[0] = c.r / 255.f;
  out.rgb[1] = c.g / 255.f;
  out.rgb[2] = c.b / 255.f;
  out.alpha = c.a / 255.f;
  return out;
}

// Needs stops in ascending order of offset. Before the first and after the last stop their colours
// hold, and a gradient with no stops is transparent. Where two stops share an offset, exactly that
// `t` takes the earlier colour and anything beyond it blends from the later one.
Rgba At(const Gradient& g, double t) {
  const auto& stops = g.stops;
  if (stops.empty()) return Rgba{0, 0, 0, 0};
  if (t <= stops.front().offset) return stops.front().colour;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].offset) {
      const double span = stops[i].offset - stops[i - 1].offset;
      const double f = span > 0 ? (t - stops[i - 1].offset) / span : 0;
      const Rgba a = stops[i - 1].colour, b = stops[i].colour;
      // The difference is an int, so a falling channel gives a negative step rather than wrapping.
      // From 200 to 100 at f = 0.25 the result is 175. Alpha is blended like the colours.
      auto mix = [&](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * f)); };
      return Rgba{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
    }
  }
  return stops.back().colour;
}

// The gradient parameter at a point of gradient space; false outside what
// it paints.
bool GradientT(const Gradient& g, double u, double v, double* t) {
  if (g.kind == Gradient::Kind::kLinear) {
    // Projects the point onto the line from p0 to p1: with p0 at (0,0), p1 at (10,0) and u = 5, t
    // is 50 / 100 = 0.5. If both ends coincide there is no direction and nothing is painted.
    const double dx = g.p1.x - g.p0.x, dy = g.p1.y - g.p0.y;
    const double length = dx * dx + dy * dy;
    if (!(length > 0)) return false;
    *t = ((u - g.p0.x) * dx + (v - g.p0.y) * dy) / length;
  } else {
    // The largest t with |p - c(t)| = r(t), r(t) >= 0.
    const double cdx = g.p1.x - g.p0.x, cdy = g.p1.y - g.p0.y, dr = g.r1 - g.r0;
    const double pdx = u - g.p0.x, pdy = v - g.p0.y;
    // Squaring the circle equation gives a*t*t - 2*b*t + c = 0. When `a` is almost zero the
    // equation is linear, and the general formula would divide by it.
    const double a = cdx * cdx + cdy * cdy - dr * dr;
    const double b = pdx * cdx + pdy * cdy + g.r0 * dr;
    const double c = pdx * pdx + pdy * pdy - g.r0 * g.r0;
    if (std::fabs(a) < 1e-12) {
      if (b == 0) return false;
      *t = c / (2 * b);
    } else {
      const double disc = b * b - a * c;
      if (disc < 0) return false;
      *t = (b + std::sqrt(disc)) / a;
      // The first root can belong to a circle of negative radius. With a common centre, r0 = 0, r1
      // = 10 and a point 5 away, a = -100, b = 0 and c = 25: the first root is -0.5 with radius
      // -5, so the other, 0.5, is taken.
      if (g.r0 + *t * dr < 0) *t = (b - std::sqrt(disc)) / a;
    }
  }
  return (*t >= 0 || g.extend_start) && (*t <= 1 || g.extend_end);
}

// Pixels of a canvas, drawn as a player shows the calls.
class RasterCanvasSink : public VectorSink {
 public:
  // The clips are copied, since PushClip and FillPath change the list. The canvas is borrowed and
  // must outlive the sink.
  RasterCanvasSink(Canvas* canvas, const Matrix& to_device, std::span<const ClipEntry> clips,
                   SinkCapabilities caps)
      : m_canvas(canvas),
        m_to_device(to_device),
        m_clips(clips.begin(), clips.end()),
        m_caps(caps) {}

  SinkCapabilities Capabilities() const override { return m_caps; }

  void FillPath(const SinkPath& path, FillRule rule, const Paint& paint) override {
    const Path p = ToPath(path);
    const bool even_odd = rule == FillRule::kEvenOdd;
    if (const auto* c = std::get_if<Rgba>(&paint)) {
      CanvasFill(m_canvas, p, m_to_device, even_odd, ToColour(*c), m_clips);
      return;
    }
    if (VectorSink* direct = CanvasSink(m_canvas)) {
      // A sink takes gradients and bitmap fills as they are.
      return Direct(*direct, [&] {
        direct->FillPath(Mapped(path, ToSinkMatrix(m_to_device)), rule,
                         Mapped(paint, ToSinkMatrix(m_to_device)));
      });
    }
    // Gradients and bitmaps are drawn as images, so the path to fill becomes the innermost clip
    // while that happens. It has to come off again on both ways out, or later calls would stay
    // clipped to this path.
    m_clips.push_back({std::make_shared<const Path>(p), m_to_device, even_odd, nullptr});
    try {
      if (const auto* g = std::get_if<Gradient>(&paint)) {
        DrawGradient(*g, path);
      } else if (const auto* b = std::get_if<BitmapPaint>(&paint)) {
        DrawImage(b->image, b->to_target, 1, b->smooth);
      }
    } catch (...) {
      m_clips.pop_back();
      throw;
    }
    m_clips.pop_back();
  }

  void StrokePath(const SinkPath& path, const SinkStroke& stroke, const Rgba& colour) override {
    // The width stays in the caller's units because m_to_device goes to CanvasStroke along with
    // the path. Cap and join are passed on by number, so the sink's enum values have to agree with
    // what StrokeStyle takes.
    StrokeStyle style;
    style.width = float(stroke.width);
    style.cap = int32_t(stroke.cap);
    style.join = int32_t(stroke.join);
    style.miter_limit = float(stroke.miter_limit);
    CanvasStroke(m_canvas, ToPath(path), m_to_device, style, ToColour(colour), m_clips);
  }

  void DrawGlyphs(const GlyphRun& run) override {
    SinkPath outline;
    for (const SinkGlyph& g : run.glyphs) {
      if (!run.font || !run.font->Outline(g.glyph, &outline)) continue;
      // The glyph's origin replaces the translation of em_to_target, leaving its scale and slant.
      // Glyphs with no outline, and runs with no font, are passed over without an error.
      Matrix m = ToMatrix(run.em_to_target);
      m.e = float(g.origin.x);
      m.f = float(g.origin.y);
      CanvasFill(m_canvas, ToPath(outline), Concat(m, m_to_device), false, ToColour(run.colour),
                 m_clips);
    }
  }

  void DrawImage(const std::shared_ptr<const SinkImage>& image, const SinkMatrix& to_target,
                 float alpha, bool smooth) override {
    if (!image) return;
    CanvasDrawImage(m_canvas, *image, Concat(ToMatrix(to_target), m_to_device), alpha, m_clips,
                    smooth);
  }

  void PushClip(const SinkPath& path, FillRule rule) override {
    m_clips.push_back({std::make_shared<const Path>(ToPath(path)), m_to_device,
                       rule == FillRule::kEvenOdd, nullptr});
  }
  void PopClip() override {
    if (!m_clips.empty()) m_clips.pop_back();
  }
  void BeginGroup(const SinkGroup& group) override {
    Colour c;
    c.alpha = group.alpha;
    c.blend = int32_t(group.blend);
    // The group's box is the whole canvas in device units, hence the default matrix; the clips do
    // the narrowing.
    CanvasBeginGroup(m_canvas,
                     Box{0, 0, float(CanvasWidth(m_canvas)), float(CanvasHeight(m_canvas))},
                     Matrix{}, group.isolated, group.knockout, c, m_clips);
  }
  void EndGroup() override { CanvasEndGroup(m_canvas); }

 private:
  // A call made straight to the canvas's sink inside the clips.
  template <typename F>
  void Direct(VectorSink& sink, F&& call) {
    // Counts the clips that really went in, because entries without a path are skipped and a push
    // may fail halfway. Popping that many leaves the sink as it was. During a failure, errors from
    // popping are swallowed so that the first one reaches the caller.
    size_t pushed = 0;
    try {
      for (const ClipEntry& clip : m_clips) {
        if (!clip.path) continue;
        FillRule rule = FillRule::kNonZero;
        SinkPath path = ClipPath(clip, &rule);
        sink.PushClip(path, rule);
        ++pushed;
      }
      call();
    } catch (...) {
      for (; pushed > 0; --pushed) {
        try {
          sink.PopClip();
        } catch (...) {
        }
      }
      throw;
    }
    for (; pushed > 0; --pushed) sink.PopClip();
  }

  // The gradient evaluated at every device pixel of the path's bounds, drawn
  // through the path (the innermost clip).
  void DrawGradient(const Gradient& g, const SinkPath& path) {
    // Curves stay within the hull of their control points, so the bounds of all points cover the
    // shape, if sometimes loosely.
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (const SinkPoint& q : path.points) {
      const double x = m_to_device.a * q.x + m_to_device.c * q.y + m_to_device.e;
      const double y = m_to_device.b * q.x + m_to_device.d * q.y + m_to_device.f;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
    // Rounds outwards to whole pixels and cuts to the canvas: bounds from 2.3 to 5.1 give pixels 2
    // to 5, with px1 = 6 exclusive.
    const int px0 = std::max(0, int(std::floor(x0))), py0 = std::max(0, int(std::floor(y0)));
    const int px1 = std::min(CanvasWidth(m_canvas), int(std::ceil(x1)));
    const int py1 = std::min(CanvasHeight(m_canvas), int(std::ceil(y1)));
    if (px1 <= px0 || py1 <= py0 || double(px1 - px0) * (py1 - py0) > 64e6) return;
    // Device pixel -> gradient space.
    const SinkMatrix m = Then(g.to_target, ToSinkMatrix(m_to_device));
    const double det = m.a * m.d - m.b * m.c;
    // The loop below runs the matrix backwards, which is impossible once it has flattened the
    // plane to a line.
    if (det == 0 || !std::isfinite(det)) return;
    SinkImage image;
    image.width = px1 - px0;
    image.height = py1 - py0;
    image.opaque = false;
    image.rgba.resize(size_t(image.width) * size_t(image.height) * 4);
    for (int y = py0; y < py1; ++y) {
      for (int x = px0; x < px1; ++x) {
        // Samples at the pixel's centre and applies the inverse matrix. With a scale of 2 and a
        // shift of 10, pixel 14 gives tx = 4.5 and u = 2 * 4.5 / 4 = 2.25.
        const double tx = x + 0.5 - m.e, ty = y + 0.5 - m.f;
        const double u = (m.d * tx - m.c * ty) / det, v = (-m.b * tx + m.a * ty) / det;
        double t = 0;
        // GradientT has already refused a `t` beyond an end that does not extend, so clamping here
        // gives the extended ends their end colour.
        const Rgba c = GradientT(g, u, v, &t) ? At(g, std::clamp(t, 0.0, 1.0)) : Rgba{0, 0, 0, 0};
        uint8_t* to = &image.rgba[(size_t(y - py0) * image.width + size_t(x - px0)) * 4];
        to[0] = c.r;
        to[1] = c.g;
        to[2] = c.b;
        to[3] = c.a;
      }
    }
    CanvasDrawImage(m_canvas, image, Matrix{1, 0, 0, 1, float(px0), float(py0)}, 1, m_clips);
  }

  Canvas* m_canvas;
  Matrix m_to_device;
  std::vector<ClipEntry> m_clips;
  SinkCapabilities m_caps;
};

// Another sink (a sink canvas's): calls mapped onto its space, inside the
// clips given, which it holds pushed while it lives.
class ForwardingSink : public VectorSink {
 public:
  // The destructor does not run when a constructor throws, so clips pushed before a failure are
  // removed here. The target is borrowed and must outlive this object.
  ForwardingSink(VectorSink* to, const Matrix& to_device, std::span<const ClipEntry> clips)
      : m_to(to), m_m(ToSinkMatrix(to_device)) {
    try {
      for (const ClipEntry& clip : clips) {
        if (!clip.path) continue;
        FillRule rule = FillRule::kNonZero;
        SinkPath path = ClipPath(clip, &rule);
        m_to->PushClip(path, rule);
        ++m_pushed;
      }
    } catch (...) {
      PopAll();
      throw;
    }
  }
  ~ForwardingSink() override { PopAll(); }

  SinkCapabilities Capabilities() const override { return m_to->Capabilities(); }
  void FillPath(const SinkPath& path, FillRule rule, const Paint& paint) override {
    m_to->FillPath(Mapped(path, m_m), rule, Mapped(paint, m_m));
  }
  void StrokePath(const SinkPath& path, const SinkStroke& stroke, const Rgba& colour) override {
    SinkStroke s = stroke;
    s.width *= Scale(m_m);
    m_to->StrokePath(Mapped(path, m_m), s, colour);
  }
  void DrawGlyphs(const GlyphRun& run) override {
    GlyphRun out = run;
    // Origins are mapped in full, so the matrix of the run may take the linear part alone;
    // otherwise the shift would enter both.
    SinkMatrix linear = m_m;
    linear.e = linear.f = 0;
    out.em_to_target = Then(run.em_to_target, linear);
    for (SinkGlyph& g : out.glyphs) g.origin = Apply(m_m, g.origin);
    m_to->DrawGlyphs(out);
  }
  void DrawImage(const std::shared_ptr<const SinkImage>& image, const SinkMatrix& to_target,
                 float alpha, bool smooth) override {
    m_to->DrawImage(image, Then(to_target, m_m), alpha, smooth);
  }
  void PushClip(const SinkPath& path, FillRule rule) override {
    m_to->PushClip(Mapped(path, m_m), rule);
  }
  void PopClip() override { m_to->PopClip(); }
  void BeginGroup(const SinkGroup& group) override { m_to->BeginGroup(group); }
  void EndGroup() override { m_to->EndGroup(); }

 private:
  // The clips it pushed, taken off quietly.
  void PopAll() noexcept {
    for (; m_pushed > 0; --m_pushed) {
      try {
        m_to->PopClip();
      } catch (...) {
        // The target failed already; nothing more reaches it.
      }
    }
  }

  VectorSink* m_to;
  SinkMatrix m_m;
  int m_pushed = 0;
};

}  // namespace

// GCC 12 with ThreadSanitizer's instrumentation warns of the inactive
// members of a Paint moved into the list: a false report on std::variant.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

void DisplayListSink::FillPath(const SinkPath& path, FillRule rule, const Paint& paint) {
  m_calls.emplace_back(Fill{path, rule, paint});
}

void DisplayListSink::StrokePath(const SinkPath& path, const SinkStroke& stroke,
                                 const Rgba& colour) {
  m_calls.emplace_back(Stroke{path, stroke, colour});
}

// A font's outlines are valid only while its run is received: the glyphs
// are kept as filled outlines.
void DisplayListSink::DrawGlyphs(const GlyphRun& run) {
  // The run becomes one path and one fill, so where glyphs overlap, a translucent colour is laid
  // down once. Placement happens now, and the font is not needed at replay.
  SinkPath all;
  SinkPath outline;
  for (const SinkGlyph& g : run.glyphs) {
    if (!run.font || !run.font->Outline(g.glyph, &outline)) continue;
    SinkMatrix m = run.em_to_target;
    m.e = g.origin.x;
    m.f = g.origin.y;
    const SinkPath placed = Mapped(outline, m);
    all.verbs.insert(all.verbs.end(), placed.verbs.begin(), placed.verbs.end());
    all.points.insert(all.points.end(), placed.points.begin(), placed.points.end());
  }
  if (!all.verbs.empty())
    m_calls.emplace_back(Fill{std::move(all), FillRule::kNonZero, run.colour});
}

void DisplayListSink::DrawImage(const std::shared_ptr<const SinkImage>& image,
                                const SinkMatrix& to_target, float alpha, bool smooth) {
  // Stores the shared pointer, not the pixels, so a list that repeats an image holds it once.
  m_calls.emplace_back(Image{image, to_target, alpha, smooth});
}

void DisplayListSink::PushClip(const SinkPath& path, FillRule rule) {
  m_calls.emplace_back(Clip{path, rule});
}

void DisplayListSink::PopClip() {
  m_calls.emplace_back(Pop{});
}

void DisplayListSink::BeginGroup(const SinkGroup& group) {
  m_calls.emplace_back(group);
}

void DisplayListSink::EndGroup() {
  m_calls.emplace_back(End{});
}

#pragma GCC diagnostic pop

// Leaves the list unchanged, so it can be replayed many times with different matrices. A width is
// scaled by the single factor from Scale, since the target receives no matrix for the stroke.
void DisplayListSink::Replay(VectorSink& to, const SinkMatrix& m) const {
  // Brackets the target has open, so a failure leaves it balanced.
  std::vector<bool> open;  // true: a group
  try {
    for (const Call& call : m_calls) {
      if (const auto* f = std::get_if<Fill>(&call)) {
        to.FillPath(Mapped(f->path, m), f->rule, Mapped(f->paint, m));
      } else if (const auto* s = std::get_if<Stroke>(&call)) {
        SinkStroke stroke = s->stroke;
        stroke.width *= Scale(m);
        to.StrokePath(Mapped(s->path, m), stroke, s->colour);
      } else if (const auto* i = std::get_if<Image>(&call)) {
        to.DrawImage(i->image, Then(i->to_target, m), i->alpha, i->smooth);
      } else if (const auto* c = std::get_if<Clip>(&call)) {
        to.PushClip(Mapped(c->path, m), c->rule);
        // Noted after the call succeeds, so a push that throws is not popped later.
        open.push_back(false);
      } else if (std::holds_alternative<Pop>(call)) {
        // A close that does not match the innermost open bracket is skipped. For clip, group, pop,
        // end, the pop is ignored because a group is innermost, the end closes the group, and the
        // clip is closed after the loop.
        if (open.empty() || open.back()) continue;
        open.pop_back();
        to.PopClip();
      } else if (const auto* g = std::get_if<SinkGroup>(&call)) {
        to.BeginGroup(*g);
        open.push_back(true);
      } else if (std::holds_alternative<End>(call)) {
        if (open.empty() || !open.back()) continue;
        open.pop_back();
        to.EndGroup();
      }
    }
  } catch (...) {
    while (!open.empty()) {
      try {
        if (open.back()) {
          to.EndGroup();
        } else {
          to.PopClip();
        }
      } catch (...) {
      }
      open.pop_back();
    }
    throw;
  }
  // A list cut short is closed here.
  while (!open.empty()) {
    if (open.back()) {
      to.EndGroup();
    } else {
      to.PopClip();
    }
    open.pop_back();
  }
}

// `caps` matters to the raster sink alone; a forwarding sink reports what its target can do. Clips
// given here enclose whatever the caller later pushes.
std::unique_ptr<VectorSink> NewCanvasSink(Canvas* canvas, const Matrix& to_device,
                                          std::span<const ClipEntry> clips, SinkCapabilities caps,
                                          bool through_device) {
  if (!canvas) throw EngineError(kBadParameter, "no canvas");
  VectorSink* sink = CanvasSink(canvas);
  if (sink && !through_device) {
    return std::make_unique<ForwardingSink>(sink, to_device, clips);
  }
  return std::make_unique<RasterCanvasSink>(canvas, to_device, clips, caps);
}

}  // namespace meetrix::engine
