// Paths, compositors and render options. Every path keeps its outline in
// the engine's path form (for a Boolean path, the computed one) with what it
// was made from; render options keep what their setters stored.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/engine/path_ops.h"
#include "meetrix/engine/vector_sink.h"
#include "meetrix/klu/names.h"
#include "meetrix/vrx/function_names.h"
#include "meetrix/vrx/function_procs.h"
#include "meetrix/vrx/path_names.h"
#include "meetrix/vrx/path_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;
using Verb = engine::SinkPath::Verb;

// CheckedPath, CheckedOptions and CheckedBuffer each accept one of these classes, so a container
// of another kind is refused before its data is touched.
KLUClass g_path_class = nullptr;
KLUClass g_options_class = nullptr;
KLUClass g_buffer_class = nullptr;

// Bounds a caller's arrays may declare.
constexpr size_t kMaxPathEntries = size_t{1} << 24;

// One struct serves points, text and Boolean paths, with type saying which of the later fields
// mean something. The outline is filled in for all of them when the path is made, so measuring,
// stroking and hit testing need not ask for the type.
struct PathData {
  int32_t type = kVRXPathPoints;
  engine::SinkPath path;
  // What NewPath or NewTextPath kept.
  VRXPathValue b = 0, e = 0;
  uint32_t mask = 0;
  Ref width_function;
  // A Boolean path's operation and operands.
  int32_t op = kVRXPathCompound;
  // References to the operands for GetPathBoolOp. The computed outline does not depend on them any
  // more.
  Ref first, second;
  // A text path's font and arguments.
  Ref font;
  // The caller's values as they came, addresses included; the text behind them is not copied.
  VRXPathValue text_a = 0, text_b = 0, text_c = 0;

  // Limited to points paths: text and Boolean outlines fill by the non-zero rule even when the
  // mask has the bit.
  bool EvenOdd() const { return type == kVRXPathPoints && (mask & kVRXPathEvenOdd); }
};

// xy holds two floats for each entry of ops, and every resize must change both together. The glyph
// array has a size of its own.
struct BufferData {
  std::vector<float> xy;
  std::vector<uint8_t> ops;
  std::vector<uint32_t> glyphs;
};

// Two separate sets of port bits live here: port_options with port_mask belong to the group calls,
// own_port_options to PortOptions. Changing one leaves the other alone.
struct OptionsData {
  Ref dictionary;
  int32_t visibility = 1;
  float greek_size = 0;
  int32_t wire_frame = 0;
  float gamma = 1;
  uint32_t port_options = 0;
  uint32_t port_mask = 0;
  uint32_t own_port_options = 0;
};

PathData& CheckedPath(KLUContainer container) {
  auto* data = InstanceOf<PathData>(container, g_path_class);
  if (!data) throw Failure("not a path");
  return *data;
}

OptionsData& CheckedOptions(KLUContainer container) {
  auto* data = InstanceOf<OptionsData>(container, g_options_class);
  if (!data) throw Failure("not render options");
  return *data;
}

KLUContainer MakePath(std::unique_ptr<PathData> data) {
  return NewInstance(g_path_class, std::move(data), true);
}

// A points path drawn from `from`: a points path keeps its fill rule and
// the values it was made with.
std::unique_ptr<PathData> Derived(const PathData& from, engine::SinkPath path) {
  auto data = std::make_unique<PathData>();
  data->path = std::move(path);
  // Text and Boolean sources turn into plain points paths with default values, as their outline
  // already uses the non-zero rule. Losing the mask of a points path here would fill an even-odd
  // shape differently after a transform.
  if (from.type == kVRXPathPoints) {
    data->b = from.b;
    data->e = from.e;
    data->mask = from.mask;
    data->width_function = from.width_function;
  }
  return data;
}

KLUContainer MakePath(engine::SinkPath path) {
  auto data = std::make_unique<PathData>();
  data->path = std::move(path);
  return MakePath(std::move(data));
}

// One operator byte per point; every point is finite and a segment never
// runs past the last point.
engine::SinkPath PathOfPoints(size_t count, const uint8_t* ops, const float* points) {
  // The count is of coordinates, not points: 8 means four points, with 8 floats and 4 operator
  // bytes. GetPathPoints counts the same way.
  if (count % 2 != 0) throw Failure("path points come in x, y pairs");
  if (count > kMaxPathEntries) throw Failure("too many path points");
  if (count && (!ops || !points)) throw Failure("no path arrays");
  const size_t n = count / 2;
  engine::SinkPath path;
  bool open = false;
  // Each pass takes one segment. The operators move, curve, curve, curve with close are read in
  // two passes, of 1 and 3 points, and give a move, a cubic and a close.
  for (size_t i = 0; i < n;) {
    const uint8_t op = ops[i] & uint8_t(~kVRXPathClose);
    const size_t take = op == kVRXPathCurveTo ? 3 : 1;
    if (op > kVRXPathCurveTo) throw Failure("unknown path operator");
    // Something must have been started once, but a segment right after a close is allowed;
    // PointsOf supplies its missing move later.
    if (op != kVRXPathMoveTo && !open) throw Failure("path segment before its first point");
    // Written as a subtraction, which cannot wrap because i is below n here. It must come before
    // the loop that reads all points of the segment.
    if (n - i < take) throw Failure("path curve needs more points than given");
    for (size_t k = 0; k < take; ++k) {
      const float x = points[2 * (i + k)], y = points[2 * (i + k) + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) throw Failure("path point is not finite");
      path.points.push_back({x, y});
    }
    // A curve adds one verb but three points, so verbs and points are matched by walking them
    // together and not by index.
    path.verbs.push_back(op == kVRXPathMoveTo   ? Verb::kMove
                         : op == kVRXPathLineTo ? Verb::kLine
                                                : Verb::kCubic);
    open = true;
    // The close bit of a curve sits on its end point.
    if (ops[i + take - 1] & kVRXPathClose) path.verbs.push_back(Verb::kClose);
    i += take;
  }
  return path;
}

KLUError NewPath(KLUContainer* out, VRXPathValue count, const void* ops, const void* points,
                 VRXPathValue b, uint32_t mask, VRXPathValue e, KLUContainer w) {
  *OutParam(out) = nullptr;
  auto data = std::make_unique<PathData>();
  data->path =
      PathOfPoints(count, static_cast<const uint8_t*>(ops), static_cast<const float*>(points));
  data->b = b;
  data->e = e;
  data->mask = mask;
  data->width_function = Ref(w);
  *out = MakePath(std::move(data));
  return nullptr;
}

// Declared ahead because Invert falls back on it when no box is given.
KLUError GetBoundingBox(KLUContainer container, float* box);

// Font files are read whole; no font comes near this.
constexpr size_t kMaxFontBytes = size_t{32} << 20;
// 65536 bytes; tested before the text is copied into a string.
constexpr size_t kMaxTextBytes = size_t{1} << 16;

KLUError NewTextPath(KLUContainer* out, KLUContainer font, VRXPathValue text, VRXPathValue length,
                     VRXPathValue placement, uint32_t mask, VRXPathValue e, KLUContainer w) {
  *OutParam(out) = nullptr;
  if (!text && length) throw Failure("a text path needs its text");
  if (length > kMaxTextBytes) throw Failure("text too long");
  // Three floats: the size, then the x and y of the origin.
  const auto* place = reinterpret_cast<const float*>(placement);
  if (!place) throw Failure("a text path needs its size and origin");
  auto data = std::make_unique<PathData>();
  data->type = kVRXPathText;
  if (!font) throw Failure("a text path needs its font");
  // The font is read and the outline computed now. Later calls on the path use that outline and do
  // not go back to the font, the text or the placement.
  data->path = engine::TextOutline(ReadWholeStream(font, kMaxFontBytes, "font"),
                                   std::string(reinterpret_cast<const char*>(text), length),
                                   place[0], {place[1], place[2]});
  data->font = Ref(font);
  data->text_a = text;
  data->text_b = length;
  data->text_c = placement;
  data->mask = mask;
  data->e = e;
  data->width_function = Ref(w);
  *out = MakePath(std::move(data));
  return nullptr;
}

KLUError GetPathType(KLUContainer path, int32_t* type) {
  *OutParam(type) = CheckedPath(path).type;
  return nullptr;
}

// The outline as operator bytes and points: quadratic curves become cubic
// ones, a segment after a close starts with a move to the subpath's start.
void PointsOf(const engine::SinkPath& path, std::vector<uint8_t>* ops, std::vector<float>* xy) {
  // start is where a close returns to and current is where the next segment begins; the quadratic
  // case needs current to compute its control points.
  engine::SinkPoint start{}, current{};
  bool open = false;  // a subpath is being drawn
  size_t at = 0;
  // Pushes one operator and two floats together, which keeps the float count at twice the operator
  // count.
  auto point = [&](uint8_t op, engine::SinkPoint p) {
    ops->push_back(op);
    xy->push_back(float(p.x));
    xy->push_back(float(p.y));
  };
  // Called before every segment. After a close no subpath is open, so a move to the old start goes
  // out first: a square at (0, 0) closed and followed by a line gives move (0, 0), then the line.
  auto begin = [&] {
    if (!open) point(kVRXPathMoveTo, start);
    open = true;
  };
  for (Verb verb : path.verbs) {
    switch (verb) {
      case Verb::kMove:
        start = current = path.points[at++];
        point(kVRXPathMoveTo, start);
        open = true;
        break;
      case Verb::kLine:
        begin();
        current = path.points[at++];
        point(kVRXPathLineTo, current);
        break;
      case Verb::kQuad: {
        begin();
        const engine::SinkPoint c = path.points[at], end = path.points[at + 1];
        // The control points of the same curve as a cubic lie two thirds of the way from each end
        // to the quadratic's control point. From (0, 0) over (3, 3) to (6, 0) they are (2, 2) and
        // (4, 2).
        point(kVRXPathCurveTo,
              {current.x + 2 * (c.x - current.x) / 3, current.y + 2 * (c.y - current.y) / 3});
        point(kVRXPathCurveTo, {end.x + 2 * (c.x - end.x) / 3, end.y + 2 * (c.y - end.y) / 3});
        point(kVRXPathCurveTo, end);
        current = end;
        at += 2;
        break;
      }
      case Verb::kCubic:
        begin();
        for (int k = 0; k < 3; ++k) point(kVRXPathCurveTo, path.points[at + size_t(k)]);
        current = path.points[at + 2];
        at += 3;
        break;
      case Verb::kClose:
        // A close has no point of its own and becomes a bit on the last operator. Without an open
        // subpath it adds nothing, so a doubled close has no effect.
        if (open) ops->back() |= kVRXPathClose;
        open = false;
        current = start;
        break;
    }
  }
}

// The count is the number of floats, twice the number of operators. A caller asks first with null
// arrays, makes room, and calls again; no capacity is taken, so the arrays must be large enough.
// The count can exceed that of NewPath, since moves after a close are added.
KLUError GetPathPoints(KLUContainer container, VRXPathValue* count, uint8_t* ops, float* points) {
  const PathData& data = CheckedPath(container);
  std::vector<uint8_t> o;
  std::vector<float> xy;
  PointsOf(data.path, &o, &xy);
  *OutParam(count) = xy.size();
  if (ops) std::copy(o.begin(), o.end(), ops);
  if (points) std::copy(xy.begin(), xy.end(), points);
  return nullptr;
}

// Gives back the very values passed to NewTextPath; each output may be null. The font is borrowed
// from the path, with no reference added.
KLUError GetPathText(KLUContainer container, KLUContainer* font, VRXPathValue* a, VRXPathValue* b,
                     VRXPathValue* c) {
  const PathData& data = CheckedPath(container);
  if (data.type != kVRXPathText) throw Failure("not a text path");
  if (font) *font = data.font.Get();
  if (a) *a = data.text_a;
  if (b) *b = data.text_b;
  if (c) *c = data.text_c;
  return nullptr;
}

// For an inverted path the second operand was given as null.
KLUError GetPathBoolOp(KLUContainer container, int32_t* op, KLUContainer* first,
                       KLUContainer* second) {
  const PathData& data = CheckedPath(container);
  if (data.type != kVRXPathBoolean) throw Failure("not a Boolean path");
  if (op) *op = data.op;
  if (first) *first = data.first.Get();
  if (second) *second = data.second.Get();
  return nullptr;
}

// Works for every path type; values that a type does not use read as 0.
KLUError GetPathData(KLUContainer container, VRXPathValue* b, uint32_t* mask, VRXPathValue* e) {
  const PathData& data = CheckedPath(container);
  if (b) *b = data.b;
  if (mask) *mask = data.mask;
  if (e) *e = data.e;
  return nullptr;
}

KLUError GetStrokeWidthFunction(KLUContainer container, KLUContainer* function) {
  *OutParam(function) = CheckedPath(container).width_function.Get();
  return nullptr;
}

// Takes an outline that is already computed and keeps the operands beside it, so the result can be
// used as a shape or taken apart again.
KLUContainer MakeBoolean(int32_t op, KLUContainer first, KLUContainer second,
                         engine::SinkPath outline) {
  auto data = std::make_unique<PathData>();
  data->type = kVRXPathBoolean;
  data->op = op;
  data->first = Ref(first);
  data->second = Ref(second);
  data->path = std::move(outline);
  return MakePath(std::move(data));
}

KLUError Compound(KLUContainer* out, KLUContainer first, KLUContainer second) {
  *OutParam(out) = nullptr;
  const PathData& a = CheckedPath(first);
  const PathData& b = CheckedPath(second);
  // Joining the two lists end to end is enough, because each verb takes its points in sequence.
  // The operands themselves are not changed.
  engine::SinkPath both = a.path;
  both.verbs.insert(both.verbs.end(), b.path.verbs.begin(), b.path.verbs.end());
  both.points.insert(both.points.end(), b.path.points.begin(), b.path.points.end());
  // The entry limit counts coordinates, so half of it is the limit in points, the same 8388608
  // that PathOfPoints allows.
  if (both.points.size() > kMaxPathEntries / 2) throw Failure("too many path points");
  // A Boolean path fills by the non-zero rule: an even-odd compound is
  // resolved into its area.
  if (a.EvenOdd()) both = engine::CombinePaths(both, true, {}, false, engine::PathOp::kUnion);
  *out = MakeBoolean(kVRXPathCompound, first, second, std::move(both));
  return nullptr;
}

// kOp tells the engine what to compute and kCode is what GetPathBoolOp reports, so a registration
// must name a matching pair. Each operand takes part with its own fill rule.
template <engine::PathOp kOp, int32_t kCode>
KLUError Combine(KLUContainer* out, KLUContainer first, KLUContainer second) {
  *OutParam(out) = nullptr;
  const PathData& a = CheckedPath(first);
  const PathData& b = CheckedPath(second);
  *out = MakeBoolean(kCode, first, second,
                     engine::CombinePaths(a.path, a.EvenOdd(), b.path, b.EvenOdd(), kOp));
  return nullptr;
}

// The result is the box minus the path. Without a box the path's own bounds are used, which leaves
// the parts of its bounding box that it does not fill.
KLUError Invert(KLUContainer* out, KLUContainer container, const float* box) {
  *OutParam(out) = nullptr;
  const PathData& data = CheckedPath(container);
  float bounds[4];
  if (!box) {
    GetBoundingBox(container, bounds);
    box = bounds;
  }
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(box[i])) throw Failure("box is not finite");
  }
  engine::SinkPath rect;
  rect.verbs = {Verb::kMove, Verb::kLine, Verb::kLine, Verb::kLine, Verb::kClose};
  // The box is read as two opposite corners, and the four points go round it once.
  rect.points = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
  *out = MakeBoolean(
      kVRXPathInvert, container, nullptr,
      engine::CombinePaths(rect, false, data.path, data.EvenOdd(), engine::PathOp::kSubtract));
  return nullptr;
}

KLUError Stroke(KLUContainer* out, KLUContainer container, const VRXPathStroke* stroke) {
  *OutParam(out) = nullptr;
  const PathData& data = CheckedPath(container);
  if (!stroke) throw Failure("no stroke");
  // The limits are checked before the casts below, which turn cap and join into enum values
  // without a test of their own.
  if (!std::isfinite(stroke->width) || stroke->width < 0) throw Failure("bad stroke width");
  if (stroke->cap < 0 || stroke->cap > 2) throw Failure("bad line cap");
  if (stroke->join < 0 || stroke->join > 2) throw Failure("bad line join");
  if (!std::isfinite(stroke->miter_limit) || stroke->miter_limit < 1) {
    throw Failure("bad miter limit");
  }
  engine::SinkStroke style;
  style.width = stroke->width;
  style.cap = static_cast<engine::SinkStroke::Cap>(stroke->cap);
  style.join = static_cast<engine::SinkStroke::Join>(stroke->join);
  style.miter_limit = stroke->miter_limit;
  KLUContainer width = data.width_function.Get();
  if (!width) {
    *out = MakePath(engine::StrokeArea(data.path, style));
    return nullptr;
  }
  // The path's width function scales the width along each subpath.
  const auto function = Published<VRXFunctionProcs>(vrx_names::kFunction);
  if (!function.GetDimIn || !function.GetDimOut || !function.ApplyFunction) {
    throw Failure("functions are not available");
  }
  // The callback further down passes one float in and has room for one out, so a function with
  // other dimensions could read or write beyond them.
  int32_t inputs = 0, outputs = 0;
  Check(function.GetDimIn(width, &inputs));
  Check(function.GetDimOut(width, &outputs));
  if (inputs != 1 || outputs != 1) {
    throw Failure("the stroke width function must be a function of one input and one output");
  }
  // An error inside the callback is remembered here and raised after the engine has returned, so
  // no exception passes through the stroking code.
  KLUError failure = nullptr;
  *out = MakePath(engine::VariableStrokeArea(data.path, style, [&](double t) {
    float in = float(t), result = 0;
    if (KLUError error = function.ApplyFunction(width, &in, &result)) {
      // The first error is kept for the caller and each further one is released, since one can be
      // reported. The width is then taken as 0 and stroking goes on to its end.
      if (!failure)
        failure = error;
      else
        Base().errors.Release(error);
      return 0.0;
    }
    return double(result);
  }));
  if (failure) {
    // Released and cleared before Check throws, so that a path built from failed widths neither
    // reaches the caller nor stays behind.
    Base().containers.Release(*out);
    *out = nullptr;
    Check(failure);
  }
  return nullptr;
}

// Distance of p from the endless line through a and b: the cross product divided by the line's
// length. For p (5, 1), a (0, 0) and b (10, 0) it is 10 / 10 = 1. When a and b coincide there is
// no line, and the distance to that point is used instead of dividing by 0.
double Distance(engine::SinkPoint p, engine::SinkPoint a, engine::SinkPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
  if (length == 0) return std::hypot(p.x - a.x, p.y - a.y);
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / length;
}

// Per subpath: drop repeated points, then line points within the tolerance
// of the line through their neighbours, then subpaths left without a
// segment.
engine::SinkPath Optimized(const engine::SinkPath& path, double tolerance) {
  std::vector<uint8_t> ops;
  std::vector<float> xy;
  // Brings all curves to cubic form and gives every subpath its move, so the code below meets
  // three operators and each subpath starts with a move.
  PointsOf(path, &ops, &xy);
  struct Point {
    uint8_t op;
    engine::SinkPoint p;
  };
  engine::SinkPath out;
  auto flush = [&](std::vector<Point>& sub) {
    if (sub.empty()) return;
    // Read from the untouched list, before points are dropped: the point carrying the close bit
    // may itself go, and the subpath must still be closed.
    const bool closed = sub.back().op & kVRXPathClose;
    std::vector<Point> kept;
    for (size_t i = 0; i < sub.size(); ++i) {
      Point pt = sub[i];
      pt.op &= uint8_t(~kVRXPathClose);
      const bool line = pt.op == kVRXPathLineTo;
      // Only line points are dropped as repeats. Curve points must stay in threes for the output
      // loop, even where they coincide.
      if (line && !kept.empty() && kept.back().p.x == pt.p.x && kept.back().p.y == pt.p.y) {
        continue;
      }
      // A line point between two line segments that bends less than the
      // tolerance goes.
      if (line && kept.size() >= 2 && kept.back().op == kVRXPathLineTo &&
          Distance(kept.back().p, kept[kept.size() - 2].p, pt.p) <= tolerance) {
        kept.back() = pt;
        continue;
      }
      kept.push_back(pt);
    }
    // A move left alone draws nothing, so its subpath goes, together with its close.
    if (kept.size() >= 2) {
      for (size_t i = 0; i < kept.size();) {
        const uint8_t op = kept[i].op;
        if (op == kVRXPathCurveTo) {
          out.verbs.push_back(Verb::kCubic);
          for (int k = 0; k < 3; ++k) out.points.push_back(kept[i + size_t(k)].p);
          i += 3;
        } else {
          out.verbs.push_back(op == kVRXPathMoveTo ? Verb::kMove : Verb::kLine);
          out.points.push_back(kept[i].p);
          ++i;
        }
      }
      if (closed) out.verbs.push_back(Verb::kClose);
    }
    sub.clear();
  };
  std::vector<Point> sub;
  for (size_t i = 0; i < ops.size(); ++i) {
    const uint8_t op = ops[i] & uint8_t(~kVRXPathClose);
    // A move begins the next subpath, so what has been gathered is written first; the last subpath
    // has no move after it and is written after the loop.
    if (op == kVRXPathMoveTo) flush(sub);
    sub.push_back({ops[i], {xy[2 * i], xy[2 * i + 1]}});
    // Curve points stay together: the three are pushed as they come.
    if (op == kVRXPathCurveTo) {
      sub.back().op = kVRXPathCurveTo;
      sub.push_back({kVRXPathCurveTo, {xy[2 * i + 2], xy[2 * i + 3]}});
      // The third point is the curve's end and is the one that may carry the close bit. Reading
      // two entries ahead relies on PointsOf writing curve points in threes.
      sub.push_back({ops[i + 2], {xy[2 * i + 4], xy[2 * i + 5]}});
      sub.back().op = uint8_t(kVRXPathCurveTo | (ops[i + 2] & kVRXPathClose));
      i += 2;
    }
  }
  flush(sub);
  return out;
}

// The source stays as it is; the result is a new path that keeps the fill rule of a points path
// through Derived. Tolerance 0 still removes repeats and points lying exactly on the line.
KLUError Optimize(KLUContainer* out, KLUContainer container, float tolerance) {
  *OutParam(out) = nullptr;
  if (!std::isfinite(tolerance) || tolerance < 0) throw Failure("bad tolerance");
  const PathData& data = CheckedPath(container);
  *out = MakePath(Derived(data, Optimized(data.path, tolerance)));
  return nullptr;
}

// Covers the outline as stored, without any stroke width; an empty path gives four zeros.
KLUError GetBoundingBox(KLUContainer container, float* box) {
  OutlineBounds(CheckedPath(container).path, OutParam(box));
  return nullptr;
}

KLUError Transform(KLUContainer* out, KLUContainer container, const float* m) {
  *OutParam(out) = nullptr;
  const PathData& from = CheckedPath(container);
  engine::SinkPath path = from.path;
  if (!m) throw Failure("no matrix");
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(m[i])) throw Failure("matrix is not finite");
  }
  for (engine::SinkPoint& p : path.points) {
    // Both old coordinates are saved first, because the new y needs the x from before the change.
    // The matrix {2, 0, 0, 3, 10, 20} takes (1, 1) to (12, 23).
    const double x = p.x, y = p.y;
    p.x = m[0] * x + m[2] * y + m[4];
    p.y = m[1] * x + m[3] * y + m[5];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw Failure("transformed path overflows");
  }
  *out = MakePath(Derived(from, std::move(path)));
  return nullptr;
}

// The fill rule comes from the argument, not from the path's mask; a caller who wants the path's
// own rule asks PathFillsEvenOdd first.
KLUError InPath(KLUContainer container, float x, float y, int32_t even_odd, int32_t* inside) {
  *OutParam(inside) = OutlineContains(CheckedPath(container).path, x, y, even_odd != 0) ? 1 : 0;
  return nullptr;
}

BufferData& CheckedBuffer(KLUContainer container) {
  auto* data = InstanceOf<BufferData>(container, g_buffer_class);
  if (!data) throw Failure("not a shared Bezier buffer");
  return *data;
}

// Limits a count before it is doubled or used as a size, which rules out wrapping as well as huge
// requests: at most 8388608 points or glyphs.
size_t Room(VRXPathValue count) {
  if (count > kMaxPathEntries / 2) throw Failure("too much room asked for");
  return count;
}

// The arrays have their full size from the start and are filled with zeros.
KLUError NewSharedBuffer(KLUContainer* out, VRXPathValue points, VRXPathValue glyphs) {
  *OutParam(out) = nullptr;
  auto data = std::make_unique<BufferData>();
  data->xy.resize(2 * Room(points));
  data->ops.resize(Room(points));
  data->glyphs.resize(Room(glyphs));
  *out = NewInstance(g_buffer_class, std::move(data), true);
  return nullptr;
}

KLUError ReallocBuffer(KLUContainer buffer, VRXPathValue points, float** xy, uint8_t** ops) {
  BufferData& data = CheckedBuffer(buffer);
  const size_t n = Room(points);
  // The buffer grows and does not shrink; asking for less changes nothing. Growing keeps the old
  // contents and adds zeros, but may move the arrays, so pointers from earlier calls must be
  // replaced by those returned here.
  if (n > data.ops.size()) {
    data.xy.resize(2 * n);
    data.ops.resize(n);
  }
  if (xy) *xy = data.xy.data();
  if (ops) *ops = data.ops.data();
  return nullptr;
}

// Follows the same growing rule as ReallocBuffer and leaves the point arrays, and pointers to
// them, alone.
KLUError ReallocGlyphs(KLUContainer buffer, VRXPathValue glyphs, uint32_t** ids) {
  BufferData& data = CheckedBuffer(buffer);
  const size_t n = Room(glyphs);
  if (n > data.glyphs.size()) data.glyphs.resize(n);
  if (ids) *ids = data.glyphs.data();
  return nullptr;
}

// Zeroes the contents but keeps the sizes, so pointers handed out earlier still hold.
KLUError ResetBuffer(KLUContainer buffer) {
  BufferData& data = CheckedBuffer(buffer);
  std::fill(data.xy.begin(), data.xy.end(), 0.f);
  std::fill(data.ops.begin(), data.ops.end(), uint8_t{0});
  std::fill(data.glyphs.begin(), data.glyphs.end(), 0u);
  return nullptr;
}

// Reports how much room the arrays have, not how much of it was written; the buffer does not track
// use. The pointers last until the next growth.
KLUError GetBufferState(KLUContainer buffer, VRXPathValue* points, VRXPathValue* glyphs, float** xy,
                        uint8_t** ops, uint32_t** ids) {
  BufferData& data = CheckedBuffer(buffer);
  if (points) *points = data.ops.size();
  if (glyphs) *glyphs = data.glyphs.size();
  if (xy) *xy = data.xy.data();
  if (ops) *ops = data.ops.data();
  if (ids) *ids = data.glyphs.data();
  return nullptr;
}

KLUError NewRenderOptions(KLUContainer* out, VRXPathValue dictionary) {
  *OutParam(out) = nullptr;
  auto data = std::make_unique<OptionsData>();
  // The dictionary arrives as a number and is taken as a container handle; the options hold it
  // through a Ref.
  data->dictionary = Ref(reinterpret_cast<KLUContainer>(dictionary));
  *out = NewInstance(g_options_class, std::move(data), true);
  return nullptr;
}

KLUError SetColorConvertOptions(KLUContainer options, KLUContainer dictionary) {
  CheckedOptions(options).dictionary = Ref(dictionary);
  return nullptr;
}
// The dictionary is borrowed; storing another one through the setter can end its life.
KLUError GetColorConvertOptions(KLUContainer options, KLUContainer* dictionary) {
  *OutParam(dictionary) = CheckedOptions(options).dictionary.Get();
  return nullptr;
}
KLUError PortOptions(KLUContainer options, uint32_t bits, uint32_t mask, uint32_t* previous) {
  OptionsData& data = CheckedOptions(options);
  if (previous) *previous = data.own_port_options;
  // Bits inside the mask are replaced and the others stay: with 0110 stored, bits 0001 and mask
  // 0011 give 0101. The old value was handed out before this, and a mask of 0 makes the call a
  // plain read.
  data.own_port_options = (data.own_port_options & ~mask) | (bits & mask);
  return nullptr;
}
KLUError SetVisibility(KLUContainer options, int32_t visibility) {
  CheckedOptions(options).visibility = visibility;
  return nullptr;
}
KLUError GetVisibility(KLUContainer options, int32_t* visibility) {
  *OutParam(visibility) = CheckedOptions(options).visibility;
  return nullptr;
}
KLUError SetGreekInfo(KLUContainer options, float size) {
  // Checked before the options are touched, so a refused size leaves the stored one in place.
  if (!std::isfinite(size) || size < 0) throw Failure("bad greeking size");
  CheckedOptions(options).greek_size = size;
  return nullptr;
}
KLUError GetGreekSize(KLUContainer options, float* size) {
  *OutParam(size) = CheckedOptions(options).greek_size;
  return nullptr;
}
KLUError SetWireFrameInfo(KLUContainer options, int32_t mode) {
  CheckedOptions(options).wire_frame = mode;
  return nullptr;
}
KLUError GetWireFrameMode(KLUContainer options, int32_t* mode) {
  *OutParam(mode) = CheckedOptions(options).wire_frame;
  return nullptr;
}
KLUError SetLinearizationGamma(KLUContainer options, float gamma) {
  // Zero is refused too, so a stored gamma is positive and finite.
  if (!std::isfinite(gamma) || gamma <= 0) throw Failure("bad linearisation gamma");
  CheckedOptions(options).gamma = gamma;
  return nullptr;
}
KLUError GetLinearizationGamma(KLUContainer options, float* gamma) {
  *OutParam(gamma) = CheckedOptions(options).gamma;
  return nullptr;
}
KLUError SetGroupPortOptionsMask(KLUContainer options, uint32_t port_options, uint32_t mask) {
  OptionsData& data = CheckedOptions(options);
  data.port_options = (data.port_options & ~mask) | (port_options & mask);
  // The mask gathers every bit that some call has named. Setting mask 01 and then mask 10 leaves
  // 11, and the earlier bit keeps its value, so a reader can tell a bit set to 0 from one that was
  // not set.
  data.port_mask |= mask;
  return nullptr;
}
KLUError GetGroupPortOptionsMask(KLUContainer options, uint32_t* port_options, uint32_t* mask) {
  const OptionsData& data = CheckedOptions(options);
  *OutParam(port_options) = data.port_options;
  *OutParam(mask) = data.port_mask;
  return nullptr;
}

}  // namespace

// The three classes are registered first, because all constructors and checks use them. The tables
// follow in one chain that stops at the first failure; those registered before it stay registered.
bool RegisterPaths(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc path_desc{sizeof(KLUClassDesc), "VRX.Path", nullptr, 0, nullptr};
  const KLUClassDesc options_desc{sizeof(KLUClassDesc), "VRX.RenderOptions", nullptr, 0, nullptr};
  const KLUClassDesc buffer_desc{sizeof(KLUClassDesc), "VRX.SharedBezierPath", nullptr, 0, nullptr};
  if (Base().containers.RegisterInterface(&g_path_class, &path_desc) ||
      Base().containers.RegisterInterface(&g_options_class, &options_desc) ||
      Base().containers.RegisterInterface(&g_buffer_class, &buffer_desc)) {
    return false;
  }
  VRXNewPathProcs make{};
  make.NewPath = kSafe<NewPath>;
  make.NewTextPath = kSafe<NewTextPath>;
  VRXPathProcs path{};
  path.GetPathType = kSafe<GetPathType>;
  path.GetPathPoints = kSafe<GetPathPoints>;
  path.GetPathText = kSafe<GetPathText>;
  path.GetPathBoolOp = kSafe<GetPathBoolOp>;
  path.GetPathData = kSafe<GetPathData>;
  path.GetBoundingBox = kSafe<GetBoundingBox>;
  path.GetStrokeWidthFunction = kSafe<GetStrokeWidthFunction>;
  path.Transform = kSafe<Transform>;
  path.Compound = kSafe<Compound>;
  // The engine operation and the reported code are given side by side and must agree; a mixed pair
  // would compile and report the wrong operation.
  path.Union = kSafe<Combine<engine::PathOp::kUnion, kVRXPathUnion>>;
  path.Intersect = kSafe<Combine<engine::PathOp::kIntersect, kVRXPathIntersect>>;
  path.Invert = kSafe<Invert>;
  path.Subtract = kSafe<Combine<engine::PathOp::kSubtract, kVRXPathSubtract>>;
  path.Xor = kSafe<Combine<engine::PathOp::kXor, kVRXPathXor>>;
  path.Stroke = kSafe<Stroke>;
  path.Optimize = kSafe<Optimize>;
  path.InPath = kSafe<InPath>;
  // Filled by position, so the order here must follow the order of the struct's members; the
  // options table below works the same way.
  const VRXSharedBezierPathProcs buffer{kSafe<NewSharedBuffer>, kSafe<ReallocBuffer>,
                                        kSafe<ReallocGlyphs>, kSafe<ResetBuffer>,
                                        kSafe<GetBufferState>};
  const VRXRenderOptionsProcs options{
      kSafe<SetColorConvertOptions>, kSafe<GetColorConvertOptions>, kSafe<PortOptions>,
      kSafe<SetVisibility>,          kSafe<GetVisibility>,          kSafe<SetGreekInfo>,
      kSafe<GetGreekSize>,           kSafe<SetWireFrameInfo>,       kSafe<GetWireFrameMode>,
      kSafe<SetLinearizationGamma>,  kSafe<GetLinearizationGamma>,  kSafe<SetGroupPortOptionsMask>,
      kSafe<GetGroupPortOptionsMask>};
  return registrar.Register<vrx_names::kNewPath>(make) &&
         registrar.Register<vrx_names::kPath>(path) &&
         registrar.Register<vrx_names::kSharedBezierPath>(buffer) &&
         RegisterCompositors(registrar) &&
         registrar.Register<vrx_names::kNewRenderOptions>(
             VRXNewRenderOptionsProcs{kSafe<NewRenderOptions>}) &&
         registrar.Register<vrx_names::kRenderOptions>(options);
}

}  // namespace vrx

namespace vrx {

// Refers to the outline inside the container, without a copy, so the container must be kept for as
// long as it is used.
const engine::SinkPath& PathOutline(KLUContainer path) {
  return CheckedPath(path).path;
}

// Leaves the mask at 0, so the path fills by the non-zero rule.
KLUContainer NewPointsPath(size_t count, const uint8_t* ops, const float* points) {
  return MakePath(PathOfPoints(count, ops, points));
}

// Applies the checks of NewPath but makes no container, for callers that need just the outline.
engine::SinkPath OutlineOfPoints(size_t count, const uint8_t* ops, const float* points) {
  return PathOfPoints(count, ops, points);
}

// Uses all stored points, control points of curves included, so the box holds the whole curve but
// can be larger than it: a quadratic from (0, 0) over (3, 3) to (6, 0) gives a bottom of 3, though
// the curve rises to 1.5.
void OutlineBounds(const engine::SinkPath& path, float* box) {
  // An empty outline leaves these zeros; without the early return the extreme starting values
  // would end up in the box.
  std::fill(box, box + 4, 0.f);
  if (path.points.empty()) return;
  double left = std::numeric_limits<double>::max(), top = left;
  // lowest is the most negative double, whereas min would be the smallest positive one and wrong
  // for an outline with negative coordinates.
  double right = std::numeric_limits<double>::lowest(), bottom = right;
  for (const engine::SinkPoint& p : path.points) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
  box[0] = float(left);
  box[1] = float(top);
  box[2] = float(right);
  box[3] = float(bottom);
}

// Crossings of a ray from (x, y) towards +x, each signed by its edge's
// direction.
bool OutlineContains(const engine::SinkPath& path, float x, float y, bool even_odd) {
  int winding = 0, crossings = 0;
  ForEachChord(path, true, [&](engine::SinkPoint a, engine::SinkPoint b) {
    // An edge counts when one end is at or above y in value and the other is not, treated
    // half-open, so a corner shared by two edges is not counted twice. Horizontal edges drop out
    // here, which also keeps the division below from being by 0.
    if ((a.y <= y) == (b.y <= y)) return;
    const double t = (y - a.y) / (b.y - a.y);
    // The crossing must lie strictly to the right of the point. In a square from (0, 0) to (4, 4)
    // with the point (1, 2), the edge at x = 4 counts and the one at x = 0 does not: one crossing,
    // winding 1, inside by either rule.
    if (a.x + t * (b.x - a.x) <= x) return;
    winding += b.y > a.y ? 1 : -1;
    ++crossings;
  });
  // Both totals are gathered in one walk and the rule picks one. Two nested squares drawn in the
  // same direction give winding 2 and two crossings in the middle: inside by non-zero, outside by
  // even-odd.
  return even_odd ? crossings % 2 != 0 : winding != 0;
}

bool PathFillsEvenOdd(KLUContainer path) {
  return CheckedPath(path).EvenOdd();
}

// The form for use inside the engine: it goes through InPath, so the answer is the same as the
// published one, and a container that is no path throws.
bool PathContains(KLUContainer path, float x, float y, bool even_odd) {
  int32_t inside = 0;
  Check(InPath(path, x, y, even_odd ? 1 : 0, &inside));
  return inside != 0;
}

}  // namespace vrx
