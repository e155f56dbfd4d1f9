// Ports. A port keeps a stack of graphics states and the current path and
// passes its marks to the engine's canvas. Paths are kept in device space:
// each point goes through the matrix in force when it is added, so changing
// the matrix later moves nothing already built (a clip made before a Concat
// stays where it was).
//
// Classes: "VRX.GStatePort" (no pixels: marks are dropped),
// "VRX.RasterPort" (draws into an image), "VRX.SinkPort" (sends its marks
// to a vector sink), "VRX.GraphixToGStatePort" (what the PDF library is
// handed; its marks go to the GState port it was made around).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "graphics.h"
#include "meetrix/engine/canvas.h"
#include "meetrix/engine/vector_device.h"
#include "meetrix/vrx/names.h"
#include "meetrix/vrx/paint_procs.h"
#include "meetrix/vrx/path_names.h"
#include "meetrix/vrx/path_procs.h"
#include "meetrix/vrx/pipeline_names.h"
#include "meetrix/vrx/port_names.h"
#include "meetrix/vrx/port_procs.h"
#include "meetrix/vrx/sink_port_names.h"
#include "meetrix/vrx/sink_port_procs.h"
#include "port_extras.h"
#include "port_fanout.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// Class handles, filled in by RegisterPorts. InstanceOf compares a container with them, so they
// double as the type test for everything below. Instances of the terminal class hold a Terminal;
// those of the other six hold a Port, which is why PortOf treats the terminal apart.
KLUClass g_gstate_class = nullptr;
KLUClass g_raster_class = nullptr;
KLUClass g_graphix_class = nullptr;
KLUClass g_sink_class = nullptr;
KLUClass g_flat_class = nullptr;
KLUClass g_segment_class = nullptr;
KLUClass g_terminal_class = nullptr;

// GetPortType's answers.
constexpr int32_t kGStatePortType = 1;
// GetPortType answers 0 for a container that is no port, so the numbering starts at 1.
constexpr int32_t kRasterPortType = 2;
constexpr int32_t kGraphixToGStatePortType = 3;
constexpr int32_t kSinkPortType = 4;
constexpr int32_t kFlatteningPortType = 5;
constexpr int32_t kSegmentPortType = 6;

// GSave copies this whole struct, so whatever sits here is saved and restored, the path and the
// clips included. What has to outlive a GRestore, such as the canvas, the open groups and the
// conversion options, is kept in Port instead.
struct GState {
  engine::Matrix ctm;
  engine::Path path;  // device space
  // The visible area is the intersection of the entries. A new clip is appended and not merged,
  // and an entry shares its path by pointer, so the copy made by GSave duplicates no coordinates.
  std::vector<engine::ClipEntry> clips;
  engine::StrokeStyle stroke;
  // What the canvas is given for a plain mark. Its rgb is derived from `paint` through the render
  // intent; its alpha and blend mode are set separately. While a pattern is the paint, rgb keeps
  // the last constant colour.
  engine::Colour colour;
  Ref paint;
  // The soft mask and the matrix in force when it was set: its content is
  // placed by that matrix whatever the marks' own.
  Ref alpha_server;
  engine::Matrix alpha_ctm;
  bool stroke_adjust = false;
  // Constant paints are converted to device RGB with it.
  int32_t render_intent = kVRXIntentRelative;
  int32_t overprint_mode = 0;
  bool overprint = false;
  float flatness = 1;
  float smoothness = 0;
};

// The alpha and blend mode in force when a group began. They sit on the port and not in GState, so
// saves and restores inside the group cannot lose them before EndTransparencyGroup puts them back.
struct GroupState {
  float alpha;
  int32_t blend;
};

struct CanvasDeleter {
  void operator()(engine::Canvas* canvas) const { engine::DropCanvas(canvas); }
};

struct Port;

// The end of a port's pipeline: a segment that draws as the port does
// without one. The port does not outlive it knowingly: its end empties it.
struct Terminal {
  // Null once the port has ended. PortOf then answers null for the terminal, and Drawing reports
  // "not a port" instead of reaching freed memory.
  Port* port = nullptr;
};

// One struct serves six of the classes; `type` says which, and fields that belong to another kind
// stay empty. It cannot be copied, because a Terminal keeps a raw pointer to it and the canvas has
// one owner.
struct Port {
  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port();

  int32_t type = kGStatePortType;
  std::vector<GState> stack{GState{}};  // never empty; back() is current
  // Open transparency groups, the outermost first. The size is the nesting depth that
  // GetTransparencyGroupInfo reports.
  std::vector<GroupState> groups;
  // Null in GState, graphix and segment ports. Marking code tests it before it draws, but still
  // consumes the path without one, so the state develops the same way with or without pixels.
  std::unique_ptr<engine::Canvas, CanvasDeleter> canvas;
  Ref image;       // raster port: the image it draws into
  Ref target;      // graphix-to-GState port: the GState port it draws into
  Ref options;     // colour-conversion options
  Ref dictionary;  // the port's own option entries, made on first use
  Ref pipeline;    // the colour pipeline installed in it
  // A flattening port: what it drew, its composite space and settings.
  std::shared_ptr<engine::DisplayListSink> recording;
  float height = 0;
  Ref space;
  Ref settings;
  std::unique_ptr<SegmentData> segment;  // a pipeline segment
  // The program's first segment in the installed pipeline, and the
  // terminal its last one hands on to.
  Ref entry;
  Ref terminal;
  KLUError error = nullptr;  // kept for the caller, one reference
  ListPortNotes notes;       // a flattening port's, as a display-list port
  PortExtras extras;

  // The reference points into a vector: a GSave may move the elements and a GRestore may destroy
  // this one. Code that runs marks or callbacks has to call Current again afterwards and not hold
  // on to the old reference.
  GState& Current() { return stack.back(); }
};

// Ports whose drawing goes to a program's segment: while there are none,
// drawing asks no port for its pipeline.
std::atomic<int> g_piped_ports{0};

// The members are still alive while this body runs, so the terminal can be reached here. Others
// may hold references to it after the port is gone, hence the clearing of its back pointer.
Port::~Port() {
  if (error) Base().errors.Release(error);
  // Balances the count made by SetPipelineEntry. Without it, drawing in the whole process would go
  // on looking up pipelines after the last piped port had ended.
  if (entry.Get()) g_piped_ports.fetch_sub(1, std::memory_order_relaxed);
  if (auto* end = InstanceOf<Terminal>(terminal.Get(), g_terminal_class)) end->port = nullptr;
}

// Tries the classes one after another and answers null when none fits. A terminal stands for the
// port it ends, while a graphix port answers itself and not its target; use Target to follow that
// step.
Port* PortOf(KLUContainer container) {
  if (Port* port = InstanceOf<Port>(container, g_raster_class)) return port;
  if (Port* port = InstanceOf<Port>(container, g_gstate_class)) return port;
  if (Port* port = InstanceOf<Port>(container, g_sink_class)) return port;
  if (Port* port = InstanceOf<Port>(container, g_flat_class)) return port;
  if (Port* port = InstanceOf<Port>(container, g_segment_class)) return port;
  if (auto* end = InstanceOf<Terminal>(container, g_terminal_class)) return end->port;
  return InstanceOf<Port>(container, g_graphix_class);
}

// A port with the VRX port set: a raster or GState port.
Port& Drawing(KLUContainer container) {
  Port* port = PortOf(container);
  // Sinks, flattening ports, segments and live terminals pass as well. The graphix port is turned
  // away because its own state is not the one that draws.
  if (!port || port->type == kGraphixToGStatePortType) throw Failure("not a port");
  return *port;
}

// Tests the class directly, so the terminal of a raster port is refused here although Drawing
// would accept it.
Port& Raster(KLUContainer container) {
  Port* port = InstanceOf<Port>(container, g_raster_class);
  if (!port) throw Failure("not a raster port");
  return *port;
}

Port& Graphix(KLUContainer container) {
  Port* port = InstanceOf<Port>(container, g_graphix_class);
  if (!port) throw Failure("not a graphix-to-GState port");
  return *port;
}

bool Finite(float v) {
  return std::isfinite(v);
}

// Points are row vectors: x picks up a and c, y picks up b and d. With {20, 0, 0, -20, 0, 15840}
// the point (72, 720) becomes (1440, 1440), since -20 * 720 + 15840 is 1440.
void Transform(const engine::Matrix& m, float x, float y, float* ox, float* oy) {
  *ox = m.a * x + m.c * y + m.e;
  *oy = m.b * x + m.d * y + m.f;
}

// On failure `inverse` is left untouched, so callers must test the result. For {2, 0, 0, 4, 10,
// 20} the determinant is 8 and the result {0.5, 0, 0, 0.25, -5, -5}, which takes (10, 20) back to
// (0, 0).
bool Invert(const engine::Matrix& m, engine::Matrix* inverse) {
  const float det = m.a * m.d - m.b * m.c;
  if (det == 0 || !std::isfinite(det)) return false;
  *inverse = {m.d / det,
              -m.b / det,
              -m.c / det,
              m.a / det,
              (m.c * m.f - m.d * m.e) / det,
              (m.b * m.e - m.a * m.f) / det};
  return true;
}

// Points that are not numbers leave the path alone: one bad coordinate must
// not poison the whole fill.
bool Usable(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), Finite);
}

// The new matrix applies to a point first and the old one after it, so later calls work in the
// coordinates set up by earlier ones. After Scale(2, 2), Translate(10, 0) shifts by 20 device
// units.
void Prepend(Port& port, const engine::Matrix& m) {
  GState& g = port.Current();
  g.ctm = engine::Concat(m, g.ctm);
}

std::span<const engine::ClipEntry> Clips(const GState& g) {
  return g.clips;
}

// Procedures of the VRX port set.

int32_t GetPortType(KLUContainer container) {
  Port* port = PortOf(container);
  return port ? port->type : 0;
}

// Ports of either kind (drawing and graphix) keep it.
Port& AnyPort(KLUContainer container) {
  Port* port = PortOf(container);
  if (!port) throw Failure("not a port");
  return *port;
}

KLUError SetOverPrint(KLUContainer container, int32_t overprint) {
  Drawing(container).Current().overprint = overprint != 0;
  return nullptr;
}

KLUError SetFlat(KLUContainer container, float value) {
  Drawing(container).Current().flatness = value;
  return nullptr;
}

KLUError SetSmoothness(KLUContainer container, float value) {
  Drawing(container).Current().smoothness = value;
  return nullptr;
}

// Held by the port and not by the graphics state, so a GRestore does not bring earlier options
// back.
KLUError SetColorConvertOptions(KLUContainer container, KLUContainer options) {
  Drawing(container).options = Ref(options);
  return nullptr;
}

KLUError GetColorConvertOptions(KLUContainer container, KLUContainer* out) {
  Port& port = Drawing(container);
  if (!out) throw Failure("no out-parameter");
  *out = port.options.Share();
  return nullptr;
}

KLUError SetRenderIntent(KLUContainer container, int32_t value) {
  GState& g = Drawing(container).Current();
  float rgb[3], alpha;
  // The colour in force is the paint's through the new intent.
  if (g.paint.Get() && PaintColour(g.paint.Get(), value, rgb, &alpha)) {
    std::copy(rgb, rgb + 3, g.colour.rgb);
  }
  g.render_intent = value;
  return nullptr;
}

KLUError SetOverPrintMode(KLUContainer container, int32_t value) {
  Drawing(container).Current().overprint_mode = value;
  return nullptr;
}

KLUError NewPath(KLUContainer container) {
  Drawing(container).Current().path.Clear();
  return nullptr;
}

KLUError MoveTo(KLUContainer container, float x, float y) {
  GState& g = Drawing(container).Current();
  if (!Usable({x, y})) return nullptr;
  float dx, dy;
  Transform(g.ctm, x, y, &dx, &dy);
  g.path.MoveTo(dx, dy);
  return nullptr;
}

// An offset is a direction, so it goes through the linear part of the matrix without the
// translation. With {2, 0, 0, 2, 100, 100} and the current point at (120, 140), RMoveTo(5, 0)
// leads to (130, 140).
KLUError RMoveTo(KLUContainer container, float x, float y) {
  GState& g = Drawing(container).Current();
  if (!Usable({x, y})) return nullptr;
  // Tested after the coordinates, so an unusable offset on an empty path is ignored and not
  // reported as an error.
  if (!g.path.HasCurrentPoint()) throw Failure("no current point");
  g.path.MoveTo(g.path.CurrentX() + g.ctm.a * x + g.ctm.c * y,
                g.path.CurrentY() + g.ctm.b * x + g.ctm.d * y);
  return nullptr;
}

KLUError LineTo(KLUContainer container, float x, float y) {
  GState& g = Drawing(container).Current();
  if (!Usable({x, y})) return nullptr;
  float dx, dy;
  Transform(g.ctm, x, y, &dx, &dy);
  g.path.LineTo(dx, dy);
  return nullptr;
}

KLUError CurveTo(KLUContainer container, float x1, float y1, float x2, float y2, float x3,
                 float y3) {
  GState& g = Drawing(container).Current();
  if (!Usable({x1, y1, x2, y2, x3, y3})) return nullptr;
  float p[6];
  Transform(g.ctm, x1, y1, &p[0], &p[1]);
  Transform(g.ctm, x2, y2, &p[2], &p[3]);
  Transform(g.ctm, x3, y3, &p[4], &p[5]);
  g.path.CurveTo(p[0], p[1], p[2], p[3], p[4], p[5]);
  return nullptr;
}

// The first control point coincides with the current point, as in PDF's v operator. That point is
// already in device space and must not go through the matrix again, so only the two given points
// are transformed.
KLUError CurveToV(KLUContainer container, float x2, float y2, float x3, float y3) {
  GState& g = Drawing(container).Current();
  if (!Usable({x2, y2, x3, y3})) return nullptr;
  if (!g.path.HasCurrentPoint()) throw Failure("no current point");
  float p[4];
  Transform(g.ctm, x2, y2, &p[0], &p[1]);
  Transform(g.ctm, x3, y3, &p[2], &p[3]);
  g.path.CurveTo(g.path.CurrentX(), g.path.CurrentY(), p[0], p[1], p[2], p[3]);
  return nullptr;
}

KLUError ClosePath(KLUContainer container) {
  Drawing(container).Current().path.Close();
  return nullptr;
}

// Adds a closed subpath to whatever the path already holds. The edges are taken in the order given
// and not sorted, so swapping left and right reverses the direction, which counts when shapes
// overlap under the non-zero rule.
KLUError Rect(KLUContainer container, float left, float top, float right, float bottom) {
  GState& g = Drawing(container).Current();
  if (!Usable({left, top, right, bottom})) return nullptr;
  // Four corners: under a rotation the rectangle stays a parallelogram.
  float p[8];
  Transform(g.ctm, left, top, &p[0], &p[1]);
  Transform(g.ctm, right, top, &p[2], &p[3]);
  Transform(g.ctm, right, bottom, &p[4], &p[5]);
  Transform(g.ctm, left, bottom, &p[6], &p[7]);
  g.path.MoveTo(p[0], p[1]);
  g.path.LineTo(p[2], p[3]);
  g.path.LineTo(p[4], p[5]);
  g.path.LineTo(p[6], p[7]);
  g.path.Close();
  return nullptr;
}

// The clip shrinks to the current path; the path stays for a following mark.
KLUError AddClip(KLUContainer container, bool even_odd) {
  GState& g = Drawing(container).Current();
  // The path is copied, so a fill that clears it later does not touch the clip. The matrix is the
  // identity because the points are in device space already, and the null stroke means the area of
  // the path and not its outline. An empty path is accepted; its bounds then leave nothing
  // visible.
  g.clips.push_back(
      {std::make_shared<const engine::Path>(g.path), engine::Matrix{}, even_odd, nullptr});
  return nullptr;
}

KLUError Clip(KLUContainer container) {
  return AddClip(container, false);
}

KLUError EOClip(KLUContainer container) {
  return AddClip(container, true);
}

KLUError SetAlpha(KLUContainer container, float alpha) {
  // A value that is not a finite number counts as opaque. Otherwise -0.5 becomes 0 and 1.7 becomes
  // 1.
  Drawing(container).Current().colour.alpha = Finite(alpha) ? std::clamp(alpha, 0.f, 1.f) : 1.f;
  return nullptr;
}

KLUError StartTransparencyGroup(KLUContainer container, const VRXRect* area, KLUContainer,
                                int32_t isolated, int32_t knockout) {
  Port& port = Drawing(container);
  if (!area) throw Failure("no group area");
  GState& g = port.Current();
  // The corners may come in either order and y may run either way, so the edges are sorted. The
  // box stays in user space, and the matrix goes to the canvas along with it.
  const engine::Box box{std::min(area->left, area->right), std::min(area->top, area->bottom),
                        std::max(area->left, area->right), std::max(area->top, area->bottom)};
  // The canvas has to see the colour before the reset below: it carries the alpha and blend mode
  // with which the finished group is composited.
  if (port.canvas) {
    engine::CanvasBeginGroup(port.canvas.get(), box, g.ctm, isolated != 0, knockout != 0, g.colour,
                             Clips(g));
  }
  // The group is composited with the alpha and blend mode in force now; the
  // marks inside start from opaque and normal.
  port.groups.push_back({g.colour.alpha, g.colour.blend});
  g.colour.alpha = 1;
  g.colour.blend = 0;
  return nullptr;
}

// Pairs with StartTransparencyGroup. The saved values go into whichever state is current now, so
// saves and restores inside the group should balance for them to reach the state that opened it.
KLUError EndTransparencyGroup(KLUContainer container) {
  Port& port = Drawing(container);
  if (port.groups.empty()) throw Failure("no transparency group to end");
  const GroupState saved = port.groups.back();
  port.groups.pop_back();
  GState& g = port.Current();
  g.colour.alpha = saved.alpha;
  g.colour.blend = saved.blend;
  // Asked last, after the port has left the group in its own records. When the canvas reports a
  // loss the caller gets an error, yet alpha, blend mode and depth are already those of the
  // surrounding level.
  if (port.canvas && !engine::CanvasEndGroup(port.canvas.get())) {
    throw Failure("the transparency group was lost by a failed mark");
  }
  return nullptr;
}

// Sixteen modes, 0 to 15, with 0 as normal. The test comes before the lookup of the port, so a bad
// mode changes nothing.
KLUError SetBlendingMode(KLUContainer container, int32_t mode) {
  if (mode < 0 || mode > 15) throw Failure("unknown blending mode");
  Drawing(container).Current().colour.blend = mode;
  return nullptr;
}

KLUError GSave(KLUContainer container) {
  Port& port = Drawing(container);
  // The argument is an element of the vector that grows. push_back has to cope with that even when
  // it reallocates, but references obtained from Current before this call may be stale afterwards.
  port.stack.push_back(port.Current());
  return nullptr;
}

// Restoring below the outermost state keeps it: an unbalanced restore is
// harmless.
KLUError GRestore(KLUContainer container) {
  Port& port = Drawing(container);
  if (port.stack.size() > 1) port.stack.pop_back();
  return nullptr;
}

// A bad number throws here, while a bad path point is merely skipped: a matrix that is not finite
// would spoil each later point, not just one.
KLUError Translate(KLUContainer container, float x, float y) {
  if (!Usable({x, y})) throw Failure("translation is not a number");
  Prepend(Drawing(container), engine::Matrix{1, 0, 0, 1, x, y});
  return nullptr;
}

// Zero is accepted. The matrix then has no inverse, and a stroke made under it consumes the path
// without drawing anything.
KLUError Scale(KLUContainer container, float x, float y) {
  if (!Usable({x, y})) throw Failure("scale is not a number");
  Prepend(Drawing(container), engine::Matrix{x, 0, 0, y, 0, 0});
  return nullptr;
}

KLUError Concat(KLUContainer container, const VRXMatrix* m) {
  if (!m) throw Failure("no matrix");
  if (!Usable({m->a, m->b, m->c, m->d, m->tx, m->ty})) throw Failure("matrix is not a number");
  Prepend(Drawing(container), engine::Matrix{m->a, m->b, m->c, m->d, m->tx, m->ty});
  return nullptr;
}

// Positive angles turn the x axis towards the y axis: 90 degrees gives about {0, 1, -1, 0} and
// takes (1, 0) to (0, 1). Sine and cosine are computed in double and narrowed at the end to keep
// the rounding small.
KLUError Rotate(KLUContainer container, float degrees) {
  if (!Finite(degrees)) throw Failure("rotation is not a number");
  const double r = degrees * std::numbers::pi / 180.0;
  const auto c = static_cast<float>(std::cos(r));
  const auto s = static_cast<float>(std::sin(r));
  Prepend(Drawing(container), engine::Matrix{c, s, -s, c, 0, 0});
  return nullptr;
}

// Kept in user units and unscaled. The matrix in force at the stroke, not the one in force here,
// decides the thickness on the device. Zero is allowed.
KLUError SetLineWidth(KLUContainer container, float width) {
  if (!Finite(width) || width < 0) throw Failure("bad line width");
  Drawing(container).Current().stroke.width = width;
  return nullptr;
}

KLUError SetLineDash(KLUContainer container, const float* lengths, int32_t count, float phase) {
  // The count becomes a pointer offset in the next line, so it is bounded first. A null pointer
  // passes with a count of zero, which is the way to ask for a solid line.
  if (count < 0 || count > 1024 || (count > 0 && !lengths)) throw Failure("bad dash array");
  std::vector<float> dash(lengths, lengths + count);
  float total = 0;
  for (float v : dash) {
    if (!Finite(v) || v < 0) throw Failure("bad dash array");
    total += v;
  }
  // An all-zero array draws a solid line.
  if (total <= 0) dash.clear();
  // The state is touched only after the whole array has passed, so a rejected array leaves the
  // earlier dash in place. A phase that is not a finite number becomes 0 and is not refused.
  engine::StrokeStyle& stroke = Drawing(container).Current().stroke;
  stroke.dash = std::move(dash);
  stroke.dash_phase = Finite(phase) ? phase : 0;
  return nullptr;
}

KLUError SetLineCap(KLUContainer container, int32_t cap) {
  if (cap < 0 || cap > 2) throw Failure("unknown line cap");
  Drawing(container).Current().stroke.cap = cap;
  return nullptr;
}

KLUError SetLineJoin(KLUContainer container, int32_t join) {
  if (join < 0 || join > 2) throw Failure("unknown line join");
  Drawing(container).Current().stroke.join = join;
  return nullptr;
}

KLUError SetMiterLimit(KLUContainer container, float limit) {
  // The limit compares the length of a mitre with the line width, a ratio that cannot fall below
  // 1.
  if (!Finite(limit) || limit < 1) throw Failure("bad miter limit");
  Drawing(container).Current().stroke.miter_limit = limit;
  return nullptr;
}

KLUError SetStrokeAdjust(KLUContainer container, int32_t adjust) {
  Drawing(container).Current().stroke_adjust = adjust != 0;
  return nullptr;
}

// The paint object is kept next to the colour derived from it, so that SetRenderIntent can convert
// it again and GetColorServer can hand it out.
KLUError SetColorServer(KLUContainer container, KLUContainer paint, int32_t, int32_t) {
  GState& g = Drawing(container).Current();
  float rgb[3];
  float alpha = 1;
  // A pattern keeps the colour in force for what is not drawn with it.
  if (IsPatternPaint(paint)) {
    g.paint = Ref(paint);
    return nullptr;
  }
  // The conversion has to succeed before anything is stored: on failure the previous paint and
  // colour both stay. The alpha of the paint is not applied; SetAlpha governs that.
  if (!PaintColour(paint, g.render_intent, rgb, &alpha)) throw Failure("not a paint");
  g.paint = Ref(paint);
  std::copy(rgb, rgb + 3, g.colour.rgb);
  return nullptr;
}

// Nothing is drawn at this point. Masked renders the mask anew for each mark, under the matrix
// recorded here, so a later Concat moves the marks but not the mask.
KLUError SetAlphaServer(KLUContainer container, KLUContainer paint, int32_t, int32_t) {
  if (!IsSoftMaskPaint(paint)) throw Failure("not a soft mask");
  GState& g = Drawing(container).Current();
  g.alpha_server = Ref(paint);
  g.alpha_ctm = g.ctm;
  return nullptr;
}

KLUError RemoveAlphaServer(KLUContainer container) {
  Drawing(container).Current().alpha_server = Ref();
  return nullptr;
}

// The device's drawable area in the user space of `m`; false when `m` maps
// everything onto a line.
bool UserArea(KLUContainer container, const engine::Matrix& m, VRXRect* area) {
  engine::Matrix inverse;
  if (!Invert(m, &inverse)) return false;
  // PortClipBounds gives an all-zero box when the clips leave nothing, and the test below turns
  // that into false as well. The comparison is negated so that values that are not numbers fail it
  // too.
  const engine::Box b = PortClipBounds(container);
  if (!(b.left < b.right && b.bottom < b.top)) return false;
  float l = INFINITY, t = INFINITY, r = -INFINITY, u = -INFINITY;
  // After a rotation the sides of the box are no longer parallel to the axes, so all four corners
  // are mapped and enclosed. A device of 200 by 100 under a scale of 2 gives the area {0, 0, 100,
  // 50}.
  for (const auto& [dx, dy] :
       {std::pair{b.left, b.bottom}, {b.right, b.bottom}, {b.left, b.top}, {b.right, b.top}}) {
    float x, y;
    Transform(inverse, dx, dy, &x, &y);
    l = std::min(l, x);
    t = std::min(t, y);
    r = std::max(r, x);
    u = std::max(u, y);
  }
  *area = {l, t, r, u};
  // A nearly singular matrix can pass Invert and still push the corners to infinity. Such an area
  // is refused.
  return std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(u);
}

// A mark under a soft mask: the mask's content is drawn first, then the
// mark through it. Each mark is masked on its own, as PDF masks objects.
template <typename Mark>
KLUError Masked(KLUContainer container, Mark&& mark) {
  Port& port = Drawing(container);
  // The common case costs one test. Ports without a canvas also take this way, since there is
  // nothing to mask.
  if (!port.canvas || !port.Current().alpha_server.Get()) return mark();
  // The mask's own marks, and the mark's inner ones, are not masked again.
  struct Unmask {
    // Puts the mask back on every way out, exceptions included. It remembers the level as an index
    // and not as a reference, because nested saves can move the stack; if that level is gone by
    // then, nothing is restored.
    Port& port;
    size_t level;
    Ref server;
    ~Unmask() {
      if (level < port.stack.size()) port.stack[level].alpha_server = std::move(server);
    }
  } unmask{port, port.stack.size() - 1, std::move(port.Current().alpha_server)};
  // Emptied explicitly, whatever the move left behind. Marks nested in this one find no server,
  // take the direct way at the top and are not masked a second time.
  port.Current().alpha_server = Ref();
  const engine::Matrix ctm = port.Current().ctm;
  const engine::Matrix at = port.Current().alpha_ctm;
  VRXRect area;
  if (!UserArea(container, at, &area)) {
    // Nothing shows through a mask squeezed flat.
    port.Current().path.Clear();
    return nullptr;
  }
  // The mask's content builds paths of its own in this same state, which would wipe out the path
  // still waiting to be filled. It is set aside here and returned by put_back.
  engine::Path path = std::move(port.Current().path);
  port.Current().path.Clear();
  // The content of the mask is placed by the matrix recorded in SetAlphaServer, whatever the
  // current one is.
  port.Current().ctm = at;
  auto put_back = [&] {
    port.Current().ctm = ctm;
    port.Current().path = std::move(path);
  };
  try {
    // A failure here has to leave the caller's matrix and path as they were, so the handler
    // restores both before the exception goes on. The mask itself comes back through `unmask`.
    BeginSoftMask(container, unmask.server.Get(), area);
  } catch (...) {
    put_back();
    throw;
  }
  // Has to precede the mark, which needs its own matrix and path again and not those of the mask.
  put_back();
  PortBracket pop(container, PortPopMask);
  // The error is held until the mask has been popped, so a failed mark does not leave the mask
  // lying over later ones.
  const KLUError error = mark();
  pop.Close();
  return error;
}

bool HasPattern(const GState& g) {
  return g.paint.Get() && IsPatternPaint(g.paint.Get());
}

// The clip's area on the device; a stroke's joins reach out by half the
// width times the miter limit at most.
engine::Box ClipBox(const engine::ClipEntry& clip) {
  const std::vector<float>& c = clip.path->Coords();
  // Starts inside out, so the first point sets all four sides. A path without points stays that
  // way, and PortClipBounds turns it into an empty box.
  engine::Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (size_t i = 0; i + 1 < c.size(); i += 2) {
    float x, y;
    Transform(clip.ctm, c[i], c[i + 1], &x, &y);
    b = {std::min(b.left, x), std::min(b.bottom, y), std::max(b.right, x), std::max(b.top, y)};
  }
  if (clip.stroke) {
    const engine::Matrix& m = clip.ctm;
    // The largest entry stands for the stretch of the matrix, whose true value can be up to twice
    // as much. The full width is used below instead of half of it, which makes up for that. Width
    // 2, limit 10 and scale 3 give a reach of 60. The result is meant to enclose the stroke, not
    // to measure it.
    const float scale = std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)});
    const float reach = std::min(
        std::max(clip.stroke->width, 1.f) * std::max(clip.stroke->miter_limit, 2.f) * scale, 1e6f);
    b = {b.left - reach, b.bottom - reach, b.right + reach, b.top + reach};
  }
  return b;
}

// The path clips, the pattern paints through it.
void PaintWithPattern(KLUContainer container, Port& port, engine::ClipEntry clip) {
  // A reference of its own, because the pattern's drawing may change the paint of the state it
  // runs in.
  const Ref paint = port.Current().paint;
  const float alpha = port.Current().colour.alpha;
  // The pattern runs in a copy of the state. Popping it afterwards removes the added clip and
  // whatever the pattern changed. The copy starts without a path, so the outline being painted
  // does not mix with the pattern's own paths.
  port.stack.push_back(port.Current());
  port.Current().path.Clear();
  // A blend mode needs the pattern's marks as one group to blend; the group
  // opens outside the path's clip, which would hide what lies beneath.
  const engine::Colour group = port.Current().colour;
  const bool blended = group.blend != 0;
  bool opened = false;
  try {
    if (blended) {
      // Opened on the canvas directly, so the port's `groups` list does not change and the pattern
      // is not counted as nested. The bounds come from ClipBox in device space, hence the identity
      // matrix.
      engine::CanvasBeginGroup(port.canvas.get(), ClipBox(clip), engine::Matrix{}, false, false,
                               group, Clips(port.Current()));
      opened = true;
    }
    port.Current().clips.push_back(std::move(clip));
    // When a group is open it already carries the alpha. Passing it again would apply it twice:
    // 0.5 would come out as 0.25.
    PaintPattern(container, paint.Get(), blended ? 1.f : alpha);
    if (opened) {
      // Cleared before the call: if CanvasEndGroup throws, the handler must not end the same group
      // again.
      opened = false;
      engine::CanvasEndGroup(port.canvas.get());
    }
  } catch (...) {
    if (opened) {
      try {
        engine::CanvasEndGroup(port.canvas.get());
      } catch (...) {
        // The first failure is the one reported.
      }
    }
    // The same clean-up as on success, so a failed pattern leaves the stack at its old depth and
    // the path consumed.
    port.stack.pop_back();
    port.Current().path.Clear();
    throw;
  }
  port.stack.pop_back();
  // After the pop this is the caller's state. Its path is cleared because painting uses it up,
  // just as a plain fill does.
  port.Current().path.Clear();
}

// Three cases with one outcome, an empty path: a pattern is painted through the path as a clip, a
// plain colour goes to the canvas, and a port without a canvas draws nothing. An empty path skips
// the pattern altogether.
KLUError FillUnmasked(KLUContainer container, bool even_odd) {
  Port& port = Drawing(container);
  GState& g = port.Current();
  if (HasPattern(g)) {
    if (port.canvas && !g.path.Empty()) {
      PaintWithPattern(
          container, port,
          {std::make_shared<const engine::Path>(g.path), engine::Matrix{}, even_odd, nullptr});
    } else {
      g.path.Clear();
    }
    return nullptr;
  }
  if (port.canvas) {
    // The points are in device space already, so they pass with the identity matrix.
    engine::CanvasFill(port.canvas.get(), g.path, engine::Matrix{}, even_odd, g.colour, Clips(g));
  }
  g.path.Clear();
  return nullptr;
}

// The way into filling for Fill, EOFill, FillPath and PortMark. Calling FillUnmasked directly
// would skip the soft mask.
KLUError FillWith(KLUContainer container, bool even_odd) {
  return Masked(container, [&] { return FillUnmasked(container, even_odd); });
}

KLUError Fill(KLUContainer container) {
  return FillWith(container, false);
}

KLUError EOFill(KLUContainer container) {
  return FillWith(container, true);
}

// The pen is shaped by the matrix in force now: the device-space path goes
// back to user space and is stroked through the matrix.
KLUError StrokeUnmasked(KLUContainer container) {
  Port& port = Drawing(container);
  GState& g = port.Current();
  const engine::Matrix m = g.ctm;
  const float det = m.a * m.d - m.b * m.c;
  // A matrix that flattens everything gives the pen no shape. Nothing is drawn then and no error
  // is raised, but the path is still cleared below.
  if (port.canvas && det != 0 && std::isfinite(det)) {
    const engine::Matrix inverse{m.d / det,
                                 -m.b / det,
                                 -m.c / det,
                                 m.a / det,
                                 (m.c * m.f - m.d * m.e) / det,
                                 (m.b * m.e - m.a * m.f) / det};
    // Stroking in user space lets an uneven matrix distort the pen. With width 2 under Scale(1,
    // 3), horizontal lines come out 6 thick and vertical ones 2; a stroke of the device path with
    // a single width could not do that.
    engine::Path user;
    const float* p = g.path.Coords().data();
    auto back = [&](int i, float* x, float* y) { Transform(inverse, p[i], p[i + 1], x, y); };
    // Coordinates are stored apart from the operations, so `p` has to advance by what each one
    // owns: one point for a move or a line, three for a curve, none for a close.
    for (engine::Path::Op op : g.path.Ops()) {
      float x[3], y[3];
      switch (op) {
        case engine::Path::Op::kMove:
          back(0, &x[0], &y[0]);
          user.MoveTo(x[0], y[0]);
          p += 2;
          break;
        case engine::Path::Op::kLine:
          back(0, &x[0], &y[0]);
          user.LineTo(x[0], y[0]);
          p += 2;
          break;
        case engine::Path::Op::kCurve:
          for (int i = 0; i < 3; ++i) back(2 * i, &x[i], &y[i]);
          user.CurveTo(x[0], y[0], x[1], y[1], x[2], y[2]);
          p += 6;
          break;
        case engine::Path::Op::kClose:
          user.Close();
          break;
      }
    }
    if (HasPattern(g)) {
      // As PDF strokes with a pattern colour: the pattern fills the stroke's outline.
      PaintWithPattern(container, port,
                       {std::make_shared<const engine::Path>(std::move(user)), m, false,
                        std::make_shared<const engine::StrokeStyle>(g.stroke)});
      return nullptr;
    }
    engine::CanvasStroke(port.canvas.get(), user, m, g.stroke, g.colour, Clips(g));
  }
  g.path.Clear();
  return nullptr;
}

KLUError Stroke(KLUContainer container) {
  return Masked(container, [&] { return StrokeUnmasked(container); });
}

// Marks of a path of the path family: its outline becomes the current path
// for one operation, and the port's own path comes back after it.
template <typename Mark>
KLUError WithPath(KLUContainer container, KLUContainer path, Mark&& mark) {
  const engine::SinkPath& outline = PathOutline(path);
  const bool even_odd = PathFillsEvenOdd(path);
  GState& g = Drawing(container).Current();
  // Moved out and not copied. The outline is then built in the same state, through the current
  // matrix, just as MoveTo and LineTo would have placed it.
  engine::Path own = std::move(g.path);
  g.path.Clear();
  const engine::Matrix& m = g.ctm;
  auto at = [&](size_t i, float* x, float* y) {
    Transform(m, float(outline.points[i].x), float(outline.points[i].y), x, y);
  };
  size_t i = 0;
  float x0 = 0, y0 = 0;
  for (engine::SinkPath::Verb verb : outline.verbs) {
    float p[6];
    switch (verb) {
      case engine::SinkPath::Verb::kMove:
        at(i++, &p[0], &p[1]);
        g.path.MoveTo(p[0], p[1]);
        break;
      case engine::SinkPath::Verb::kLine:
        at(i++, &p[0], &p[1]);
        g.path.LineTo(p[0], p[1]);
        break;
      case engine::SinkPath::Verb::kQuad:
        // Raised to a cubic from the current point.
        x0 = g.path.CurrentX();
        y0 = g.path.CurrentY();
        // The control point goes to p[0] and p[1], the end point to p[4] and p[5]; the slots
        // between stay unused for this verb.
        at(i++, &p[0], &p[1]);
        at(i++, &p[4], &p[5]);
        // Each cubic control point lies two thirds of the way from an end of the curve to the
        // quadratic's control point. From (0, 0) by (3, 6) to (6, 0) they are (2, 4) and (4, 4).
        // Doing this after the transformation gives the same curve, since an affine map keeps such
        // ratios.
        g.path.CurveTo(x0 + 2 * (p[0] - x0) / 3, y0 + 2 * (p[1] - y0) / 3,
                       p[4] + 2 * (p[0] - p[4]) / 3, p[5] + 2 * (p[1] - p[5]) / 3, p[4], p[5]);
        break;
      case engine::SinkPath::Verb::kCubic:
        at(i++, &p[0], &p[1]);
        at(i++, &p[2], &p[3]);
        at(i++, &p[4], &p[5]);
        g.path.CurveTo(p[0], p[1], p[2], p[3], p[4], p[5]);
        break;
      case engine::SinkPath::Verb::kClose:
        g.path.Close();
        break;
    }
  }
  struct Restore {
    KLUContainer container;
    engine::Path& own;
    ~Restore() {
      // The port is looked up again and `g` is not reused, because the mark may have pushed states
      // and moved the stack. As a destructor this also runs when the mark throws.
      if (Port* port = PortOf(container)) port->Current().path = std::move(own);
    }
  } restore{container, own};
  return mark(even_odd);
}

// AddClip copies the outline into the clip entry, so the clip remains when the port's own path
// returns.
KLUError ClipPath(KLUContainer container, KLUContainer path) {
  return WithPath(container, path, [&](bool even_odd) { return AddClip(container, even_odd); });
}

KLUError FillPath(KLUContainer container, KLUContainer path) {
  return WithPath(container, path, [&](bool even_odd) { return FillWith(container, even_odd); });
}

KLUError StrokePath(KLUContainer container, KLUContainer path) {
  return WithPath(container, path, [&](bool) { return Stroke(container); });
}

// Images, text and shadings.

engine::Matrix MatrixOf(const VRXMatrix* m) {
  // No matrix means the identity. Bad numbers throw, as they do in Concat.
  if (!m) return {};
  if (!Usable({m->a, m->b, m->c, m->d, m->tx, m->ty})) throw Failure("matrix is not a number");
  return {m->a, m->b, m->c, m->d, m->tx, m->ty};
}

KLUError ImageUnmasked(KLUContainer container, KLUContainer image, const VRXMatrix* matrix) {
  const Port& port = Drawing(container);
  const engine::Matrix placed = MatrixOf(matrix);
  // A port without pixels only checks what it is given.
  if (!port.canvas) {
    const ImageRows checked(image);
    return nullptr;
  }
  const auto rgba = ImageAsRGBA(image, port.stack.back().render_intent);
  // Pixel space to the unit square, the first row at the top.
  const engine::Matrix unit{1.f / float(rgba->width), 0, 0, -1.f / float(rgba->height), 0, 1};
  PortDrawImage(container, *rgba, engine::Concat(unit, placed));
  return nullptr;
}

KLUError Image(KLUContainer container, KLUContainer image, const VRXMatrix* matrix, uintptr_t) {
  return Masked(container, [&] { return ImageUnmasked(container, image, matrix); });
}

// The text's outline in the user space, through `matrix`.
engine::SinkPath TextOutline(KLUContainer text, const VRXMatrix* matrix) {
  const engine::Matrix m = MatrixOf(matrix);
  // A copy, because the points are moved below while the text object keeps its own outline.
  engine::SinkPath outline = PathOutline(text);
  for (engine::SinkPoint& p : outline.points) {
    // Both coordinates are computed into a temporary before the assignment, so the second still
    // reads the old x.
    p = {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
  }
  return outline;
}

KLUError Show(KLUContainer container, KLUContainer text, const VRXMatrix* matrix, uintptr_t) {
  const GState& g = Drawing(container).Current();
  // The style is read from the state before anything is drawn. PortMark then works under its own
  // GSave and sets the paint, alpha and blend mode from the style, so the text comes out as the
  // current state would have painted it.
  PortMarkStyle style;
  style.paint = g.paint.Get();
  style.alpha = g.colour.alpha;
  style.blend = g.colour.blend;
  // PortMark fills through FillWith and so arrives at Masked again. By then the server has been
  // taken out of the state, and the text is masked just once.
  return Masked(container, [&] {
    PortMark(container, TextOutline(text, matrix), style);
    return KLUError{nullptr};
  });
}

KLUError ShowNoList(KLUContainer container, KLUContainer text, const VRXMatrix* matrix,
                    uintptr_t flags) {
  return Show(container, text, matrix, flags);
}

KLUError TextClipNoList(KLUContainer container, KLUContainer text, const VRXMatrix* matrix) {
  // Called for its check alone: PortClip would follow a graphix port to its target, while this
  // procedure accepts drawing ports only.
  Drawing(container);
  PortClip(container, TextOutline(text, matrix), false);
  return nullptr;
}

KLUError TextClip(KLUContainer container, KLUContainer text) {
  return TextClipNoList(container, text, nullptr);
}

KLUError ShadingFill(KLUContainer container, KLUContainer shading) {
  Port& port = Drawing(container);
  if (!IsShadingPaint(shading)) throw Failure("not a shading");
  return Masked(container, [&] {
    // No path is involved: the shading covers the clip area, as PDF's sh operator does, with the
    // alpha in force.
    if (port.canvas) PaintPattern(container, shading, port.Current().colour.alpha);
    return KLUError{nullptr};
  });
}

// Procedures of the GState-port set.

int32_t IsGStatePort(KLUContainer container) {
  // A raster, sink or flattening port counts as a GState port too, since each has the full state.
  // NewGraphixToGStatePort relies on this test to accept them and to refuse another graphix port.
  Port* port = PortOf(container);
  return port && port->type != kGraphixToGStatePortType ? 1 : 0;
}

KLUError GetMatrix(KLUContainer container, VRXMatrix* out) {
  const engine::Matrix& m = Drawing(container).Current().ctm;
  if (!out) throw Failure("no out-parameter");
  *out = VRXMatrix{m.a, m.b, m.c, m.d, m.e, m.f};
  return nullptr;
}

KLUError SetMatrix(KLUContainer container, const VRXMatrix* m) {
  if (!m) throw Failure("no matrix");
  if (!Usable({m->a, m->b, m->c, m->d, m->tx, m->ty})) throw Failure("matrix is not a number");
  Drawing(container).Current().ctm = engine::Matrix{m->a, m->b, m->c, m->d, m->tx, m->ty};
  return nullptr;
}

KLUError GetRenderIntent(KLUContainer container, int32_t* out) {
  if (!out) throw Failure("no out-parameter");
  *out = Drawing(container).Current().render_intent;
  return nullptr;
}

KLUError GetOverPrintMode(KLUContainer container, int32_t* out) {
  if (!out) throw Failure("no out-parameter");
  *out = Drawing(container).Current().overprint_mode;
  return nullptr;
}

int32_t CurrentGStateLevel(KLUContainer container) {
  Port* port = PortOf(container);
  // The outermost state is level 0 and one GSave makes it 1. A container that is no port also
  // gives 0, so the answer alone does not prove there is a port.
  return port ? static_cast<int32_t>(port->stack.size()) - 1 : 0;
}

KLUError GetAlpha(KLUContainer container, float* out) {
  if (!out) throw Failure("no out-parameter");
  *out = Drawing(container).Current().colour.alpha;
  return nullptr;
}

KLUError GetBlendingMode(KLUContainer container, int32_t* out) {
  if (!out) throw Failure("no out-parameter");
  *out = Drawing(container).Current().colour.blend;
  return nullptr;
}

KLUError GetOverPrint(KLUContainer container, int32_t* out) {
  *OutParam(out) = Drawing(container).Current().overprint ? 1 : 0;
  return nullptr;
}

// Answers the outline of the current stroke as a new path object. Unlike Stroke it draws nothing
// and leaves the current path in place.
KLUError GStateStrokePath(KLUContainer container, KLUContainer* out) {
  *OutParam(out) = nullptr;
  const GState& g = Drawing(container).Current();
  engine::Matrix inverse;
  if (!Invert(g.ctm, &inverse)) throw Failure("the matrix cannot be inverted");
  // The current path (device space) back in user space, as a points path.
  std::vector<uint8_t> ops;
  std::vector<float> points;
  const float* p = g.path.Coords().data();
  auto point = [&](uint8_t op) {
    float x, y;
    Transform(inverse, p[0], p[1], &x, &y);
    ops.push_back(op);
    points.insert(points.end(), {x, y});
    p += 2;
  };
  for (engine::Path::Op op : g.path.Ops()) {
    switch (op) {
      case engine::Path::Op::kMove:
        point(kVRXPathMoveTo);
        break;
      case engine::Path::Op::kLine:
        point(kVRXPathLineTo);
        break;
      case engine::Path::Op::kCurve:
        // A curve is stored as three operations, one for each of its points, so there are always
        // exactly two floats for each entry in `ops`.
        for (int i = 0; i < 3; ++i) point(kVRXPathCurveTo);
        break;
      case engine::Path::Op::kClose:
        // A close has no point of its own and becomes a flag on the last operation. One that comes
        // before any point has nothing to mark and is dropped.
        if (!ops.empty()) ops.back() |= kVRXPathClose;
        break;
    }
  }
  const KLUContainer made = NewPointsPath(points.size(), ops.data(), points.data());
  // `source` takes its hold before the reference that came with the new path is given up; the
  // other way round the path could be freed in between. From here on it is released automatically,
  // also when Check throws.
  const Ref source(made);
  Base().containers.Release(made);
  const auto paths = Published<VRXPathProcs>(vrx_names::kPath);
  if (!paths.Stroke) throw Failure("paths are not available");
  // The pen is given in user units, to match the points, which were brought back to user space
  // above. It has no field for the dash.
  const VRXPathStroke pen{g.stroke.width, g.stroke.cap, g.stroke.join, g.stroke.miter_limit};
  Check(paths.Stroke(out, source.Get(), &pen));
  return nullptr;
}

KLUError GetStrokeParams(KLUContainer container, VRXPathStroke* out) {
  const engine::StrokeStyle& pen = Drawing(container).Current().stroke;
  *OutParam(out) = {pen.width, pen.cap, pen.join, pen.miter_limit};
  return nullptr;
}

KLUError GetTransparencyGroupInfo(KLUContainer container, int32_t* depth, float* alpha,
                                  int32_t* blend) {
  const Port& port = Drawing(container);
  // Outside any group the answer is depth 0 with alpha 1 and blend mode 0. Inside, it gives the
  // values with which the innermost group will be composited, not those of the marks within it.
  const GroupState innermost = port.groups.empty() ? GroupState{1, 0} : port.groups.back();
  *OutParam(depth) = static_cast<int32_t>(port.groups.size());
  *OutParam(alpha) = innermost.alpha;
  *OutParam(blend) = innermost.blend;
  return nullptr;
}

KLUError GetAlphaServer(KLUContainer container, KLUContainer* out) {
  *OutParam(out) = Drawing(container).Current().alpha_server.Share();
  return nullptr;
}

KLUError GetColorServer(KLUContainer container, KLUContainer* out) {
  if (!out) throw Failure("no out-parameter");
  *out = Drawing(container).Current().paint.Share();
  return nullptr;
}

// Procedures of the graphix-port set.

int32_t IsMarkingPort(KLUContainer container) {
  Port* port = InstanceOf<Port>(container, g_graphix_class);
  if (!port) return 0;
  Port* target = PortOf(port->target.Get());
  // Asks whether marks end up anywhere: the graphix port has no canvas itself, so its target's
  // decides.
  return target && target->canvas ? 1 : 0;
}

KLUError GetDeviceBounds(KLUContainer container, VRXRect* out) {
  Port& port = Graphix(container);
  if (!out) throw Failure("no out-parameter");
  Port* target = PortOf(port.target.Get());
  const engine::Canvas* canvas = target ? target->canvas.get() : nullptr;
  *out = VRXRect{0, 0, static_cast<float>(engine::CanvasWidth(canvas)),
                 static_cast<float>(engine::CanvasHeight(canvas))};
  return nullptr;
}

KLUError GraphixErase(KLUContainer container) {
  Port& port = Graphix(container);
  Port* target = PortOf(port.target.Get());
  if (target && target->canvas) engine::CanvasErase(target->canvas.get());
  return nullptr;
}

// The options live in the target, so setting them through either port has the same effect.
KLUError GraphixSetColorConvertOptions(KLUContainer container, KLUContainer options) {
  return SetColorConvertOptions(Graphix(container).target.Get(), options);
}

KLUError GraphixGetColorConvertOptions(KLUContainer container, KLUContainer* out) {
  return GetColorConvertOptions(Graphix(container).target.Get(), out);
}

KLUError GetPortColorSpace(KLUContainer container, KLUContainer* out) {
  // Called for its check alone; the answer is device RGB whichever target lies behind the port.
  Graphix(container);
  *OutParam(out) = Ref(DeviceRGBSpace()).Share();
  return nullptr;
}

// A port is also an option dictionary: its entries live in a dictionary of
// the library's own, whose methods are bound once at registration.
DQEConstDictionaryProcs g_dictionary_const{};
DQEDictionaryProcs g_dictionary_set{};

// Passes a plain dictionary through unchanged, which lets the procedures below work between a port
// and a dictionary in either direction. A port gets its dictionary on first use, and reading is
// enough to create it.
KLUContainer DictionaryOf(KLUContainer container) {
  Port* port = PortOf(container);
  if (!port) return container;  // a plain dictionary
  if (!port->dictionary.Get()) {
    KLUContainer made = nullptr;
    Check(NewDictionaryProcedures().NewDictionary(&made));
    port->dictionary = Ref(made);
  }
  return port->dictionary.Get();
}

KLUError DictionaryClone(KLUContainer* out, KLUContainer container) {
  return g_dictionary_const.Clone(out, DictionaryOf(container));
}

KLUError DictionaryCopyEntries(KLUContainer to, KLUContainer from) {
  return g_dictionary_const.CopyEntries(DictionaryOf(to), DictionaryOf(from));
}

KLUError DictionaryGet(uintptr_t* value, KLUContainer container, KLUStringAtom key) {
  return g_dictionary_const.Get(value, DictionaryOf(container), key);
}

KLUError DictionarySet(KLUContainer container, KLUStringAtom key, uintptr_t value,
                       DQEValueProc add_ref, DQEValueProc release) {
  return g_dictionary_set.Set(DictionaryOf(container), key, value, add_ref, release);
}

// The method sets are read off a temporary dictionary and later called with other dictionaries.
// This has to succeed before the four procedures above can be used, so RegisterPorts gives up when
// it fails.
bool BindDictionaryMethods() {
  KLUContainer dictionary = nullptr;
  if (KLUError error = NewDictionaryProcedures().NewDictionary(&dictionary)) {
    Base().errors.Release(error);
    return false;
  }
  // Holds the temporary dictionary while its methods are bound; the matching Release lets it go on
  // success and failure alike.
  Base().containers.AddRef(dictionary);
  const bool bound = BindMethods(dictionary, vrx_names::kConstDictionary, g_dictionary_const) &&
                     BindMethods(dictionary, vrx_names::kDictionary, g_dictionary_set);
  Base().containers.Release(dictionary);
  return bound;
}

// Static interfaces.

KLUContainer NewPortInstance(KLUClass cls, std::unique_ptr<Port> port, bool owned) {
  return NewInstance(cls, std::move(port), owned);
}

// Comes out unowned: the caller's wrapper takes the first reference.
KLUError NewGStatePort(KLUContainer* out) {
  if (!out) throw Failure("no out-parameter");
  *out = nullptr;
  *out = NewPortInstance(g_gstate_class, std::make_unique<Port>(), false);
  return nullptr;
}

// Comes out with one reference for the caller.
KLUError NewGraphixToGStatePort(KLUContainer* out, KLUContainer gstate_port, int32_t) {
  if (!out) throw Failure("no out-parameter");
  *out = nullptr;
  // Since a graphix port is refused here, a target is never a graphix port itself. Code that
  // follows `target` therefore needs one step and no loop.
  if (!IsGStatePort(gstate_port)) throw Failure("not a GState port");
  auto port = std::make_unique<Port>();
  port->type = kGraphixToGStatePortType;
  // The reference keeps the GState port alive as long as the graphix port exists.
  port->target = Ref(gstate_port);
  *out = NewPortInstance(g_graphix_class, std::move(port), true);
  return nullptr;
}

int32_t IsGraphixToGStatePort(KLUContainer container) {
  return InstanceOf<Port>(container, g_graphix_class) ? 1 : 0;
}

// The canvas draws straight into the image's own pixels and copies nothing, so the port holds a
// reference to the image to keep that memory in place.
KLUContainer MakeImagePort(KLUContainer image) {
  ImagePixels pixels;
  if (!ImagePixelsOf(image, &pixels)) throw Failure("not an image");
  if (pixels.bits_per_pixel != 32) throw Failure("a raster port needs 32 bits per pixel");
  auto port = std::make_unique<Port>();
  port->type = kRasterPortType;
  port->image = Ref(image);
  // The bounds hold the two low edges and then the two high ones. {10, 20, 110, 70} gives a canvas
  // of 100 by 50, and the starting matrix takes the point (10, 20) to pixel (0, 0).
  const int32_t width = pixels.bounds[2] - pixels.bounds[0];
  const int32_t height = pixels.bounds[3] - pixels.bounds[1];
  port->canvas.reset(engine::NewCanvas(pixels.base, width, height, pixels.byte_width));
  // Device space is the image's own: its top-left bound is pixel (0, 0).
  port->Current().ctm = engine::Matrix{
      1, 0, 0, 1, -static_cast<float>(pixels.bounds[0]), -static_cast<float>(pixels.bounds[1])};
  return NewPortInstance(g_raster_class, std::move(port), false);
}

// The raster-port constructors answer the port, unowned (the caller's
// wrapper takes the first reference), and report through `error`.
template <typename Make>
KLUContainer Construct(KLUError* error, Make&& make) noexcept {
  // These procedures return a container and not an error, so failures are turned into `error`
  // here. A null result signals the failure even when the caller passed no place for the error.
  try {
    return make();
  } catch (const std::bad_alloc&) {
    if (error) *error = OutOfMemory();
  } catch (const std::exception& caught) {
    if (error) *error = Error(caught.what());
  }
  return nullptr;
}

KLUContainer NewImagePort(KLUContainer image, KLUError* error) {
  return Construct(error, [&] { return MakeImagePort(image); });
}

KLUContainer NewWindowPort(uintptr_t, uintptr_t, KLUError* error) {
  return Construct(error, []() -> KLUContainer {
    throw Failure("not implemented: VRXRasterPortNewWindowPortV3Proc");
  });
}

KLUContainer NewBitmapPort(uintptr_t, uintptr_t, KLUError* error) {
  return Construct(error, []() -> KLUContainer {
    throw Failure("not implemented: VRXRasterPortNewBitmapPortV3Proc");
  });
}

KLUContainer NewCompositePort(KLUContainer, KLUContainer, KLUError* error) {
  return Construct(error, []() -> KLUContainer {
    throw Failure("not implemented: VRXRasterPortNewCompositePortV4Proc");
  });
}

int32_t IsRasterPort(KLUContainer container) {
  return InstanceOf<Port>(container, g_raster_class) ? 1 : 0;
}

KLUError Erase(KLUContainer container) {
  engine::CanvasErase(Raster(container).canvas.get());
  return nullptr;
}

// Clears the clips of the current state alone. A GRestore to an outer state brings back the clips
// saved there.
KLUError InitClip(KLUContainer container) {
  Raster(container).Current().clips.clear();
  return nullptr;
}

KLUError MapPoint(KLUContainer container, float* x, float* y) {
  const engine::Matrix& m = Raster(container).Current().ctm;
  // The coordinates are passed by value, so writing the new x over the old one does not disturb
  // the computation of y.
  Transform(m, *OutParam(x), *OutParam(y), x, y);
  return nullptr;
}

KLUError InverseMapPoint(KLUContainer container, float* x, float* y) {
  engine::Matrix inverse;
  if (!Invert(Raster(container).Current().ctm, &inverse)) {
    throw Failure("the matrix cannot be inverted");
  }
  Transform(inverse, *OutParam(x), *OutParam(y), x, y);
  return nullptr;
}

// The current path (device space) as chords, curves cut into 16.
engine::SinkPath AsSinkPath(const engine::Path& path) {
  engine::SinkPath sink;
  const float* p = path.Coords().data();
  using Verb = engine::SinkPath::Verb;
  for (engine::Path::Op op : path.Ops()) {
    // The number of points to take from the coordinate list. Curves stay cubics in the result;
    // ForEachChord is what yields the chords.
    const int points = op == engine::Path::Op::kCurve ? 3 : op == engine::Path::Op::kClose ? 0 : 1;
    sink.verbs.push_back(op == engine::Path::Op::kMove    ? Verb::kMove
                         : op == engine::Path::Op::kLine  ? Verb::kLine
                         : op == engine::Path::Op::kCurve ? Verb::kCubic
                                                          : Verb::kClose);
    for (int i = 0; i < points; ++i, p += 2) sink.points.push_back({p[0], p[1]});
  }
  return sink;
}

// Sends a ray from the point towards larger x and sums the edges it crosses, each counted by its
// direction. The test is made in device space, where the path is stored, so the point goes through
// the matrix first.
KLUError InFillWith(KLUContainer container, float x, float y, int32_t* inside, bool even_odd) {
  const GState& g = Raster(container).Current();
  float dx, dy;
  Transform(g.ctm, x, y, &dx, &dy);
  int winding = 0;
  ForEachChord(AsSinkPath(g.path), true, [&](engine::SinkPoint a, engine::SinkPoint b) {
    // One end of the range is included and the other is not, so a corner shared by two edges
    // counts once when the outline passes through it. A horizontal edge fails the test, which also
    // keeps the division below from dividing by zero.
    if ((a.y <= dy) != (b.y <= dy)) {
      const double at = a.x + (dy - a.y) * (b.x - a.x) / (b.y - a.y);
      // For a square from (0, 0) to (10, 10) and the point (5, 5), the side at x = 10 counts and
      // the side at x = 0 does not. The sum is 1 or -1, depending on the direction of the outline,
      // and the point is inside under both rules.
      if (at > dx) winding += b.y > a.y ? 1 : -1;
    }
  });
  *OutParam(inside) = (even_odd ? winding % 2 != 0 : winding != 0) ? 1 : 0;
  return nullptr;
}

KLUError InFill(KLUContainer container, float x, float y, int32_t* inside) {
  return InFillWith(container, x, y, inside, false);
}

KLUError InEOFill(KLUContainer container, float x, float y, int32_t* inside) {
  return InFillWith(container, x, y, inside, true);
}

// Within half the line width (user space) of the path, joins and caps
// taken as round.
KLUError InStroke(KLUContainer container, float x, float y, int32_t* inside) {
  const GState& g = Raster(container).Current();
  engine::Matrix inverse;
  bool near = false;
  // When the matrix has no inverse the answer is "not inside", matching Stroke, which draws
  // nothing in that case.
  if (Invert(g.ctm, &inverse)) {
    // A line of width 0 would be impossible to hit, so the test assumes at least a thousandth of a
    // unit.
    const double reach = std::max(g.stroke.width, 1e-3f) / 2;
    ForEachChord(AsSinkPath(g.path), false, [&](engine::SinkPoint a, engine::SinkPoint b) {
      float ax, ay, bx, by;
      // The chords go back to user space, where the pen is a circle of radius `reach`, and the
      // given point is in user space already.
      Transform(inverse, float(a.x), float(a.y), &ax, &ay);
      Transform(inverse, float(b.x), float(b.y), &bx, &by);
      const double vx = bx - ax, vy = by - ay, wx = x - ax, wy = y - ay;
      const double length = vx * vx + vy * vy;
      // `length` is the squared length, and t marks the nearest place on the chord, held between
      // its ends. From (0, 0) to (10, 0) with the point (4, 1), t is 0.4 and the distance 1, which
      // is just inside for width 2. A chord without length is treated as a point.
      const double t = length > 0 ? std::clamp((wx * vx + wy * vy) / length, 0.0, 1.0) : 0;
      near = near || std::hypot(wx - t * vx, wy - t * vy) <= reach;
    });
  }
  *OutParam(inside) = near ? 1 : 0;
  return nullptr;
}

KLUError CurrentClipShapeBounds(KLUContainer container, VRXRect* out) {
  // Called for its check alone: PortClipBounds accepts other ports too. The result is in device
  // space, and the smaller y goes into the second field of the rectangle.
  Raster(container);
  const engine::Box box = PortClipBounds(container);
  *OutParam(out) = {box.left, box.bottom, box.right, box.top};
  return nullptr;
}

KLUError GetImage(KLUContainer container, KLUContainer* out) {
  Port& port = Raster(container);
  if (!out) throw Failure("no out-parameter");
  *out = port.image.Share();
  return nullptr;
}

// A port over a vector sink; its user space starts as PDF's: points, origin
// bottom-left, y up, mapped to the sink's twips with y down.
KLUError NewSinkPort(KLUContainer* out, const std::shared_ptr<engine::VectorSink>& sink,
                     float width, float height) {
  if (!out) throw Failure("no out-parameter");
  *out = nullptr;
  if (!sink) throw Failure("no sink");
  // The comparisons are negated so that a value that is not a number is refused along with zero
  // and negative sizes.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    throw Failure("no port size");
  }
  auto port = std::make_unique<Port>();
  port->type = kSinkPortType;
  port->canvas.reset(engine::NewSinkCanvas(sink, width, height));
  // There are 20 twips to a point. With height 792 the offset is 15840: the top left corner (0,
  // 792) lands on (0, 0) and the bottom left corner (0, 0) on (0, 15840).
  port->Current().ctm = engine::Matrix{20, 0, 0, -20, 0, 20 * height};
  *out = NewPortInstance(g_sink_class, std::move(port), false);
  return nullptr;
}

// Answers null for a port of another kind. It is noexcept, so whatever the lookup throws also has
// to end as null.
engine::VectorSink* GetSink(KLUContainer container) noexcept {
  try {
    Port* port = InstanceOf<Port>(container, g_sink_class);
    return port ? engine::CanvasSink(port->canvas.get()) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// Segment methods: a segment draws nothing itself and serves no paint.
KLUError SegmentGetOverPrint(KLUContainer container, int32_t* overprint) {
  if (!SegmentOf(container)) throw Failure("not a pipeline segment");
  if (!overprint) throw Failure("no out-parameter");
  *overprint = 0;
  return nullptr;
}

KLUError SegmentGetServer(KLUContainer container, KLUContainer* out, int32_t, int32_t) {
  if (!SegmentOf(container)) throw Failure("not a pipeline segment");
  if (!out) throw Failure("no out-parameter");
  *out = nullptr;
  return nullptr;
}

// Drawing through a port with the program's segments in its pipeline goes
// to the first of them; the terminal's procedures are the plain ones. A
// segment that draws into the port it serves comes back here: the depth is
// bounded so that loop ends in an error, not in a stack overflow.
thread_local int t_pipeline_depth = 0;
constexpr int kMaxPipelineDepth = 64;

// Wraps a plain procedure. `Fn` is that procedure and `Slot` the member of the port set that names
// the same operation in the segment; the specialisation takes the argument list from the signature
// of `Fn`, so one template serves them all.
template <auto Fn, auto Slot>
struct Piped;
template <typename... A, KLUError (*Fn)(KLUContainer, A...), auto Slot>
struct Piped<Fn, Slot> {
  static KLUError Run(KLUContainer container, A... args) {
    // With a count of zero no port has an entry, so the lookup of the container can be skipped on
    // each drawing call.
    if (g_piped_ports.load(std::memory_order_relaxed) == 0) return Fn(container, args...);
    // PortOf answers the owning port for a terminal as well. That is why the terminal class must
    // be given the plain procedures: with these it would send each mark back to the start of the
    // pipeline.
    Port* port = PortOf(container);
    if (!port || !port->entry.Get()) return Fn(container, args...);
    // A reference of its own, since the segment may replace the pipeline's entry during the call
    // and would otherwise be freed while running.
    const Ref entry = port->entry;
    // Tested before the count goes up, so the throw leaves the counter balanced. From there on
    // `Leave` brings it down however the call ends.
    if (t_pipeline_depth >= kMaxPipelineDepth) throw Failure("the pipeline calls itself");
    ++t_pipeline_depth;
    struct Leave {
      ~Leave() { --t_pipeline_depth; }
    } leave;
    return (ExternalSegmentPortProcs().*Slot)(entry.Get(), args...);
  }
};
// Pairs the function with the member of the same name, so an operation cannot be routed to a
// different slot by mistake.
#define MEETRIX_PIPED(name) kSafe<&Piped<&name, &VRXPortProcs::name>::Run>

// Terminal segment methods: what reaches the device is drawn with the
// port's current state.
KLUError TerminalGetOverPrint(KLUContainer container, int32_t* overprint) {
  *OutParam(overprint) = Drawing(container).Current().overprint ? 1 : 0;
  return nullptr;
}

KLUError TerminalGetServer(KLUContainer container, KLUContainer* out, int32_t, int32_t) {
  return GetColorServer(container, out);
}

KLUError TerminalGetAlphaServer(KLUContainer container, KLUContainer* out, int32_t, int32_t) {
  return GetAlphaServer(container, out);
}

// The terminal is the pipeline's end: it does every operation itself and
// cannot be cloned or followed.
KLUContainer TerminalClone(KLUContainer) noexcept {
  return nullptr;
}

KLUError TerminalSetNext(KLUContainer container, KLUContainer) {
  // Called for its check: a terminal whose port has ended reports "not a port" before the message
  // below comes into play.
  Drawing(container);
  throw Failure("the end of a pipeline has no next segment");
}

int32_t TerminalOverrides(KLUContainer, GPLineValue) noexcept {
  return 1;
}

KLUContainer TerminalNext(KLUContainer, GPLineValue) noexcept {
  return nullptr;
}

KLUError TerminalInitialize(KLUContainer container, KLUContainer, KLUContainer, KLUContainer) {
  Drawing(container);
  return nullptr;
}

// The display graph drawn through the graphix port into its GState port.
KLUError DrawGraphic(KLUContainer container, KLUContainer graphic, KLUContainer) {
  Port& port = Graphix(container);
  PlayGraphic(port.target.Get(), graphic);
  return nullptr;
}

// The engine's lookup of a port for PDF drawing: a raster port, or a
// graphix-to-GState port around one.
bool PortTarget(void* handle, engine::PortTarget* target) {
  try {
    Port* port = PortOf(static_cast<KLUContainer>(handle));
    if (port && port->type == kGraphixToGStatePortType) port = PortOf(port->target.Get());
    if (!port || !port->canvas || !target) return false;
    const GState& g = port->Current();
    target->canvas = port->canvas.get();
    target->ctm = g.ctm;
    target->clips = g.clips;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Fills the method tables, registers the classes with them, and then publishes the interfaces. The
// order matters: the interfaces create and test ports through the class handles, which are set by
// the class registration.
bool RegisterPorts(meetrix::engines::Registrar& registrar) {
  VRXPortProcs port{};
  port.GetPortType = &GetPortType;
  port.GetKLUError = kSafe<GetKeptError<AnyPort>>;
  port.SetKLUError = kSafe<SetKeptError<AnyPort>>;
  port.SetOverPrint = kSafe<SetOverPrint>;
  port.SetFlat = kSafe<SetFlat>;
  port.SetSmoothness = kSafe<SetSmoothness>;
  port.SetColorConvertOptions = kSafe<SetColorConvertOptions>;
  port.GetColorConvertOptions = kSafe<GetColorConvertOptions>;
  port.SetRenderIntent = kSafe<SetRenderIntent>;
  port.SetOverPrintMode = kSafe<SetOverPrintMode>;
  port.NewPath = kSafe<NewPath>;
  port.MoveTo = kSafe<MoveTo>;
  port.RMoveTo = kSafe<RMoveTo>;
  port.LineTo = kSafe<LineTo>;
  port.CurveTo = kSafe<CurveTo>;
  port.CurveToV = kSafe<CurveToV>;
  port.ClosePath = kSafe<ClosePath>;
  port.Rect = kSafe<Rect>;
  port.Clip = kSafe<Clip>;
  port.EOClip = kSafe<EOClip>;
  port.SetAlpha = kSafe<SetAlpha>;
  port.StartTransparencyGroup = kSafe<StartTransparencyGroup>;
  port.EndTransparencyGroup = kSafe<EndTransparencyGroup>;
  port.SetBlendingMode = kSafe<SetBlendingMode>;
  port.GSave = kSafe<GSave>;
  port.GRestore = kSafe<GRestore>;
  port.Translate = kSafe<Translate>;
  port.Scale = kSafe<Scale>;
  port.Concat = kSafe<Concat>;
  port.Rotate = kSafe<Rotate>;
  port.SetLineWidth = kSafe<SetLineWidth>;
  port.SetLineDash = kSafe<SetLineDash>;
  port.SetLineCap = kSafe<SetLineCap>;
  port.SetLineJoin = kSafe<SetLineJoin>;
  port.SetMiterLimit = kSafe<SetMiterLimit>;
  port.SetStrokeAdjust = kSafe<SetStrokeAdjust>;
  port.SetColorServer = kSafe<SetColorServer>;
  port.SetAlphaServer = kSafe<SetAlphaServer>;
  port.RemoveAlphaServer = kSafe<RemoveAlphaServer>;
  port.Fill = kSafe<Fill>;
  port.EOFill = kSafe<EOFill>;
  port.Stroke = kSafe<Stroke>;
  port.ClipPath = kSafe<ClipPath>;
  port.FillPath = kSafe<FillPath>;
  port.StrokePath = kSafe<StrokePath>;
  port.Image = kSafe<Image>;
  port.Show = kSafe<Show>;
  port.ShowNoList = kSafe<ShowNoList>;
  port.TextClip = kSafe<TextClip>;
  port.TextClipNoList = kSafe<TextClipNoList>;
  port.ShadingFill = kSafe<ShadingFill>;
  // Has to succeed before the four dictionary procedures are offered, because they call through
  // the tables bound here.
  if (!BindDictionaryMethods()) return false;
  port.Clone = kSafe<DictionaryClone>;
  port.CopyEntries = kSafe<DictionaryCopyEntries>;
  port.Get = kSafe<DictionaryGet>;
  port.Set = kSafe<DictionarySet>;
  // The terminal draws with these; every other port first offers its
  // drawing to its pipeline.
  AddPortExtras(port);
  // The copy has to be taken after the extras have been added and before the first wrapper goes
  // in. Taken later, it would hand the terminal the wrapped procedures and the pipeline would run
  // in a circle.
  const VRXPortProcs plain = port;
  // Operations that change the state or leave marks are wrapped. Queries and the dictionary
  // procedures keep their plain versions and are answered by the port itself. A new drawing
  // operation has to be added both above and here, or it bypasses the pipeline.
  port.SetOverPrint = MEETRIX_PIPED(SetOverPrint);
  port.SetFlat = MEETRIX_PIPED(SetFlat);
  port.SetSmoothness = MEETRIX_PIPED(SetSmoothness);
  port.SetColorConvertOptions = MEETRIX_PIPED(SetColorConvertOptions);
  port.SetRenderIntent = MEETRIX_PIPED(SetRenderIntent);
  port.SetOverPrintMode = MEETRIX_PIPED(SetOverPrintMode);
  port.NewPath = MEETRIX_PIPED(NewPath);
  port.MoveTo = MEETRIX_PIPED(MoveTo);
  port.RMoveTo = MEETRIX_PIPED(RMoveTo);
  port.LineTo = MEETRIX_PIPED(LineTo);
  port.CurveTo = MEETRIX_PIPED(CurveTo);
  port.CurveToV = MEETRIX_PIPED(CurveToV);
  port.ClosePath = MEETRIX_PIPED(ClosePath);
  port.Rect = MEETRIX_PIPED(Rect);
  port.Clip = MEETRIX_PIPED(Clip);
  port.EOClip = MEETRIX_PIPED(EOClip);
  port.SetAlpha = MEETRIX_PIPED(SetAlpha);
  port.StartTransparencyGroup = MEETRIX_PIPED(StartTransparencyGroup);
  port.EndTransparencyGroup = MEETRIX_PIPED(EndTransparencyGroup);
  port.SetBlendingMode = MEETRIX_PIPED(SetBlendingMode);
  port.GSave = MEETRIX_PIPED(GSave);
  port.GRestore = MEETRIX_PIPED(GRestore);
  port.Translate = MEETRIX_PIPED(Translate);
  port.Scale = MEETRIX_PIPED(Scale);
  port.Concat = MEETRIX_PIPED(Concat);
  port.Rotate = MEETRIX_PIPED(Rotate);
  port.SetLineWidth = MEETRIX_PIPED(SetLineWidth);
  port.SetLineDash = MEETRIX_PIPED(SetLineDash);
  port.SetLineCap = MEETRIX_PIPED(SetLineCap);
  port.SetLineJoin = MEETRIX_PIPED(SetLineJoin);
  port.SetMiterLimit = MEETRIX_PIPED(SetMiterLimit);
  port.SetStrokeAdjust = MEETRIX_PIPED(SetStrokeAdjust);
  port.SetColorServer = MEETRIX_PIPED(SetColorServer);
  port.SetAlphaServer = MEETRIX_PIPED(SetAlphaServer);
  port.RemoveAlphaServer = MEETRIX_PIPED(RemoveAlphaServer);
  port.Fill = MEETRIX_PIPED(Fill);
  port.EOFill = MEETRIX_PIPED(EOFill);
  port.Stroke = MEETRIX_PIPED(Stroke);
  port.ClipPath = MEETRIX_PIPED(ClipPath);
  port.FillPath = MEETRIX_PIPED(FillPath);
  port.StrokePath = MEETRIX_PIPED(StrokePath);
  port.Image = MEETRIX_PIPED(Image);
  port.Show = MEETRIX_PIPED(Show);
  port.ShowNoList = MEETRIX_PIPED(ShowNoList);
  port.TextClip = MEETRIX_PIPED(TextClip);
  port.TextClipNoList = MEETRIX_PIPED(TextClipNoList);
  port.ShadingFill = MEETRIX_PIPED(ShadingFill);
#undef MEETRIX_PIPED

  VRXGStatePortProcs gstate{};
  gstate.IsGStatePort = &IsGStatePort;
  gstate.GetMatrix = kSafe<GetMatrix>;
  gstate.GetRenderIntent = kSafe<GetRenderIntent>;
  gstate.GetOverPrintMode = kSafe<GetOverPrintMode>;
  gstate.CurrentGStateLevel = &CurrentGStateLevel;
  gstate.GetAlpha = kSafe<GetAlpha>;
  gstate.GetBlendingMode = kSafe<GetBlendingMode>;
  gstate.SetMatrix = kSafe<SetMatrix>;
  gstate.GetColorServer = kSafe<GetColorServer>;
  gstate.GetAlphaServer = kSafe<GetAlphaServer>;
  gstate.GetOverPrint = kSafe<GetOverPrint>;
  gstate.GetStrokeParams = kSafe<GetStrokeParams>;
  gstate.StrokePath = kSafe<GStateStrokePath>;
  gstate.GetTransparencyGroupInfo = kSafe<GetTransparencyGroupInfo>;
  gstate.GetGStateColorOptions = kSafe<GetColorConvertOptions>;
  AddGStatePortExtras(gstate);

  VRXGraphixPortProcs graphix{};
  graphix.GetPortType = &GetPortType;
  graphix.IsMarkingPort = &IsMarkingPort;
  graphix.GetDeviceBounds = kSafe<GetDeviceBounds>;
  graphix.Erase = kSafe<GraphixErase>;
  graphix.DrawGraphic = kSafe<DrawGraphic>;
  graphix.SetColorConvertOptions = kSafe<GraphixSetColorConvertOptions>;
  graphix.GetColorConvertOptions = kSafe<GraphixGetColorConvertOptions>;
  graphix.GetPortColorSpace = kSafe<GetPortColorSpace>;
  graphix.GetKLUError = kSafe<GetKeptError<AnyPort>>;
  graphix.SetKLUError = kSafe<SetKeptError<AnyPort>>;
  AddGraphixPortExtras(graphix);

  // One list serves four classes: GState, raster, sink and flattening ports. They differ in their
  // Port data and not in their methods. The class descriptions point into these vectors, which
  // therefore must not grow once the descriptions have been made.
  std::vector<KLUMethodDesc> drawing;
  AppendMethodSet<vrx_names::kPort>(drawing, port);
  AppendMethodSet<vrx_names::kGStatePort>(drawing, gstate);
  std::vector<KLUMethodDesc> graphix_methods;
  AppendMethodSet<vrx_names::kGraphixPort>(graphix_methods, graphix);
  const KLUClassDesc gstate_desc{sizeof(KLUClassDesc), "VRX.GStatePort", drawing.data(),
                                 drawing.size(), nullptr};
  const KLUClassDesc raster_desc{sizeof(KLUClassDesc), "VRX.RasterPort", drawing.data(),
                                 drawing.size(), nullptr};
  const KLUClassDesc sink_desc{sizeof(KLUClassDesc), "VRX.SinkPort", drawing.data(), drawing.size(),
                               nullptr};
  const KLUClassDesc flat_desc{sizeof(KLUClassDesc), "VRX.FlatteningPort", drawing.data(),
                               drawing.size(), nullptr};
  GPLineSegmentProcs segment_procs = LibrarySegmentProcs();
  segment_procs.GetOverPrint = kSafe<SegmentGetOverPrint>;
  segment_procs.GetColorServer = kSafe<SegmentGetServer>;
  segment_procs.GetAlphaServer = kSafe<SegmentGetServer>;
  std::vector<KLUMethodDesc> segment_methods;
  // A segment gets the wrapped procedures and the terminal, further down, the plain ones. That
  // difference is what makes the terminal the end of the line.
  AppendMethodSet<vrx_names::kPort>(segment_methods, port);
  AppendMethodSet<vrx_names::kGStatePort>(segment_methods, gstate);
  AppendMethodSet<vrx_names::kGPLineSegment>(segment_methods, segment_procs);
  AppendMethodSet<vrx_names::kGPColorConvSegment>(segment_methods, LibraryConversionProcs());
  const KLUClassDesc segment_desc{sizeof(KLUClassDesc), "GPLine.Segment", segment_methods.data(),
                                  segment_methods.size(), nullptr};
  GPLineSegmentProcs terminal_procs{};
  terminal_procs.Clone = &TerminalClone;
  terminal_procs.SetNextSegment = kSafe<TerminalSetNext>;
  terminal_procs.OverridesMethod = &TerminalOverrides;
  terminal_procs.GetNextSegmentForMethod = &TerminalNext;
  terminal_procs.Initialize = kSafe<TerminalInitialize>;
  terminal_procs.GetOverPrint = kSafe<TerminalGetOverPrint>;
  terminal_procs.GetColorServer = kSafe<TerminalGetServer>;
  terminal_procs.GetAlphaServer = kSafe<TerminalGetAlphaServer>;
  std::vector<KLUMethodDesc> terminal_methods;
  AppendMethodSet<vrx_names::kPort>(terminal_methods, plain);
  AppendMethodSet<vrx_names::kGStatePort>(terminal_methods, gstate);
  AppendMethodSet<vrx_names::kGPLineSegment>(terminal_methods, terminal_procs);
  const KLUClassDesc terminal_desc{sizeof(KLUClassDesc), "GPLine.Terminal", terminal_methods.data(),
                                   terminal_methods.size(), nullptr};
  const KLUClassDesc graphix_desc{sizeof(KLUClassDesc), "VRX.GraphixToGStatePort",
                                  graphix_methods.data(), graphix_methods.size(), nullptr};
  const KLUContainerProcs& containers = Base().containers;
  // A result other than zero is a failure, and the chain stops at the first. No interface has been
  // published at that point.
  if (containers.RegisterInterface(&g_gstate_class, &gstate_desc) ||
      containers.RegisterInterface(&g_raster_class, &raster_desc) ||
      containers.RegisterInterface(&g_sink_class, &sink_desc) ||
      containers.RegisterInterface(&g_flat_class, &flat_desc) ||
      containers.RegisterInterface(&g_segment_class, &segment_desc) ||
      containers.RegisterInterface(&g_terminal_class, &terminal_desc) ||
      containers.RegisterInterface(&g_graphix_class, &graphix_desc)) {
    return false;
  }

  VRXNewGStatePortProcs new_gstate{kSafe<NewGStatePort>};
  VRXNewGraphixToGStatePortProcs new_graphix_to_gstate{kSafe<NewGraphixToGStatePort>};
  VRXGraphixToGStatePortProcs graphix_to_gstate{&IsGraphixToGStatePort};
  const VRXGraphixRasterPortProcs graphix_raster = GraphixRasterPortProcs();
  // These four are not wrapped in kSafe, since they return a container; Construct handles their
  // exceptions.
  VRXNewRasterPortProcs new_raster{&NewImagePort, &NewWindowPort, &NewBitmapPort,
                                   &NewCompositePort};
  VRXRasterPortProcs raster{};
  raster.IsRasterPort = &IsRasterPort;
  raster.Erase = kSafe<Erase>;
  raster.GetImage = kSafe<GetImage>;
  raster.InitClip = kSafe<InitClip>;
  raster.InFill = kSafe<InFill>;
  raster.InEOFill = kSafe<InEOFill>;
  raster.InStroke = kSafe<InStroke>;
  raster.MapPoint = kSafe<MapPoint>;
  raster.InverseMapPoint = kSafe<InverseMapPoint>;
  raster.CurrentClipShapeBounds = kSafe<CurrentClipShapeBounds>;
  AddRasterDeviceProcs(raster);
  AddRasterPortExtras(raster);
  using namespace vrx_names;
  const bool registered =
      registrar.Register<kNewGStatePort>(new_gstate) &&
      registrar.Register<kNewGStateToGraphixPort>(NewGStateToGraphixPortProcs()) &&
      registrar.Register<kNewGraphixCapturePort>(VRXNewGraphixCapturePortProcs{}) &&
      registrar.Register<kNewGraphixRasterPort>(NewGraphixRasterPortProcs()) &&
      registrar.Register<kGraphixRasterPort>(graphix_raster) &&
      registrar.Register<kNewGraphixToGStatePort>(new_graphix_to_gstate) &&
      registrar.Register<kGraphixToGStatePort>(graphix_to_gstate) &&
      registrar.Register<kNewRasterPort>(new_raster) && registrar.Register<kRasterPort>(raster) &&
      registrar.Register<kGDIPort>(VRXGDIPortProcs{}) &&
      registrar.Register<kSinkPort>(VRXSinkPortProcs{kSafe<NewSinkPort>, &GetSink}) &&
      RegisterMultiPlexPorts(registrar) && RegisterResourcePorts(registrar);
  // Installed last and only on success, because PortTarget depends on the class handles.
  // ReleasePorts takes it out again.
  if (registered) meetrix::engine::SetPortTargetProc(&PortTarget);
  return registered;
}

void ReleasePorts() {
  meetrix::engine::SetPortTargetProc(nullptr);
}

KLUContainer MakeFlatteningPort(KLUContainer space, KLUContainer settings, const float* area,
                                float ppi) {
  // Without an area the page is 612 by 792 points, which is 8.5 by 11 inches.
  float width = 612, height = 792;
  if (area) {
    // The corners may come in either order. The sizes are then checked as in NewSinkPort.
    width = std::fabs(area[2] - area[0]);
    height = std::fabs(area[3] - area[1]);
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
      throw Failure("no flattening area");
    }
  }
  auto port = std::make_unique<Port>();
  port->type = kFlatteningPortType;
  // Transparency the recording cannot keep is flattened as it is drawn.
  port->recording = std::make_shared<engine::DisplayListSink>();
  port->height = height;
  engine::VectorOptions options;
  // A resolution that is not positive and finite leaves the default of VectorOptions in force.
  if (ppi > 0 && std::isfinite(ppi)) options.flatten_ppi = ppi;
  port->canvas.reset(engine::NewSinkCanvas(port->recording, width, height, options));
  port->Current().ctm = engine::Matrix{20, 0, 0, -20, 0, 20 * height};
  if (area) {
    // Moves the lower left corner of the area to the origin before the scaling to twips. For {100,
    // 200, 400, 600} the page is 300 by 400: (100, 200) goes to (0, 8000) and (100, 600) to (0,
    // 0).
    port->Current().ctm = engine::Concat(
        engine::Matrix{1, 0, 0, 1, -std::min(area[0], area[2]), -std::min(area[1], area[3])},
        port->Current().ctm);
  }
  port->space = Ref(space);
  port->settings = Ref(settings);
  return NewPortInstance(g_flat_class, std::move(port), false);
}

bool IsFlatteningPortContainer(KLUContainer port) {
  return InstanceOf<Port>(port, g_flat_class) != nullptr;
}

KLUContainer FlatteningPortSpace(KLUContainer container) {
  Port* port = InstanceOf<Port>(container, g_flat_class);
  if (!port) throw Failure("not a flattening port");
  return port->space.Get();
}

KLUContainer FlatteningPortSettings(KLUContainer container) {
  Port* port = InstanceOf<Port>(container, g_flat_class);
  if (!port) throw Failure("not a flattening port");
  return port->settings.Get();
}

// The recording is shared and not copied, so marks made on the port later still show up in it. For
// another kind of port the answer is null and `height` stays untouched. The height is in points,
// the unit PlayIntoPort expects.
std::shared_ptr<engine::DisplayListSink> PortRecording(KLUContainer container, float* height) {
  Port* port = InstanceOf<Port>(container, g_flat_class);
  if (!port) return nullptr;
  if (height) *height = port->height;
  return port->recording;
}

ListPortNotes* PortListNotes(KLUContainer container) {
  Port* port = InstanceOf<Port>(container, g_flat_class);
  return port ? &port->notes : nullptr;
}

void PlayIntoPort(KLUContainer container, const engine::DisplayListSink& list, float height) {
  Port* port = PortOf(container);
  // The list is played into the port that draws, so a graphix port is replaced by its target
  // first. A target without a canvas is no error; there is simply nothing to play into.
  if (port && port->type == kGraphixToGStatePortType) port = PortOf(port->target.Get());
  if (!port) throw Failure("not a port");
  if (!port->canvas) return;
  // The recording is in twips, 20 to a point, so the scale is 0.05 and the height turns y over
  // again. With height 792, (1440, 1440) comes back as (72, 720), and the current matrix takes it
  // from there to the device.
  const GState& g = port->Current();
  // Twips, y down, back to the PDF user space of the port.
  const engine::Matrix to_device =
      engine::Concat(engine::Matrix{0.05f, 0, 0, -0.05f, 0, height}, g.ctm);
  const auto sink = engine::NewCanvasSink(port->canvas.get(), to_device, g.clips,
                                          engine::SinkCapabilities{}, true);
  list.Replay(*sink);
}

// A segment is a Port too, with a graphics state but without a canvas, so the ordinary port
// procedures can be called on it. What it does in a pipeline is held in `data`, which it owns.
KLUContainer MakeSegment(std::unique_ptr<SegmentData> data) {
  auto port = std::make_unique<Port>();
  port->type = kSegmentPortType;
  port->segment = std::move(data);
  return NewPortInstance(g_segment_class, std::move(port), false);
}

const SegmentData* SegmentOf(KLUContainer container) {
  Port* port = InstanceOf<Port>(container, g_segment_class);
  return port ? port->segment.get() : nullptr;
}

KLUContainer PortPipeline(KLUContainer container) {
  Port* port = PortOf(container);
  return port ? port->pipeline.Get() : nullptr;
}

// Records the pipeline and passes its options to the canvas. The segment that drawing goes to is
// set separately, by SetPipelineEntry.
void InstallPipeline(KLUContainer container, KLUContainer manager,
                     const engine::VectorOptions& options) {
  Port& port = Drawing(container);
  port.pipeline = Ref(manager);
  if (port.canvas) engine::SetCanvasSinkOptions(port.canvas.get(), options);
}

KLUContainer PortTerminal(KLUContainer container) {
  Port& port = Drawing(container);
  // Made once and then kept, so repeated calls answer the same terminal. The port holds a
  // reference to the terminal while the terminal has only a raw pointer back; two references would
  // keep each other alive for ever.
  if (!port.terminal.Get()) {
    auto end = std::make_unique<Terminal>();
    end->port = &port;
    port.terminal = Ref(NewInstance(g_terminal_class, std::move(end), false));
  }
  return port.terminal.Get();
}

void SetPipelineEntry(KLUContainer container, KLUContainer segment) {
  Port& port = Drawing(container);
  Ref entry(segment);
  // The change is 1 when a first entry is set, -1 when it is removed, and 0 when one segment
  // replaces another or null replaces null. It is worked out before the move, while both old and
  // new can still be seen.
  const int change = (entry.Get() != nullptr) - (port.entry.Get() != nullptr);
  port.entry = std::move(entry);
  g_piped_ports.fetch_add(change, std::memory_order_relaxed);
}

}  // namespace vrx

namespace vrx {
namespace {

// The port that draws: a drawing port, or the GState port of a graphix one.
Port& Target(KLUContainer container) {
  Port* port = PortOf(container);
  // Differs from Drawing in that a graphix port is followed to its target and not refused. The
  // helpers below use it so that they work with either kind.
  if (port && port->type == kGraphixToGStatePortType) port = PortOf(port->target.Get());
  if (!port || port->type == kGraphixToGStatePortType) throw Failure("not a port");
  return *port;
}

// The same step as Target, but it answers the container, since the port procedures take
// containers. Something that is no port is passed through for them to reject.
KLUContainer TargetContainer(KLUContainer container) {
  Port* port = PortOf(container);
  return port && port->type == kGraphixToGStatePortType ? port->target.Get() : container;
}

// The path in the current user space, as the port keeps it (device space).
void AddUserPath(KLUContainer container, const engine::SinkPath& path) {
  const KLUContainer target = TargetContainer(container);
  // Starts by discarding the port's current path. The procedures called here are the plain ones
  // and not the wrapped ones, so these helpers draw on the port itself even when it has a
  // pipeline.
  Check(NewPath(target));
  size_t at = 0;
  const auto& p = path.points;
  auto f = [](double v) { return static_cast<float>(v); };
  for (engine::SinkPath::Verb verb : path.verbs) {
    switch (verb) {
      case engine::SinkPath::Verb::kMove:
        Check(MoveTo(target, f(p[at].x), f(p[at].y)));
        at += 1;
        break;
      case engine::SinkPath::Verb::kLine:
        Check(LineTo(target, f(p[at].x), f(p[at].y)));
        at += 1;
        break;
      case engine::SinkPath::Verb::kQuad: {
        // Raised to a cubic from the current point.
        const GState& g = Target(container).Current();
        const engine::Matrix& m = g.ctm;
        const float det = m.a * m.d - m.b * m.c;
        if (det == 0 || !std::isfinite(det)) throw Failure("the matrix cannot be inverted");
        // The stored current point is in device space but the outline's points are in user space,
        // so it is brought back before they are mixed. With {2, 0, 0, 2, 10, 10} and the device
        // point (30, 50), the offsets are 20 and 40, the determinant is 4, and the point is (10,
        // 20).
        const float dx = g.path.CurrentX() - m.e, dy = g.path.CurrentY() - m.f;
        const double x0 = (m.d * dx - m.c * dy) / det, y0 = (m.a * dy - m.b * dx) / det;
        // The control point and the end point. The new control points lie two thirds of the way
        // towards `c`, as in WithPath, but CurveTo still has to transform them.
        const engine::SinkPoint c = p[at], e = p[at + 1];
        Check(CurveTo(target, f(x0 + 2 * (c.x - x0) / 3), f(y0 + 2 * (c.y - y0) / 3),
                      f(e.x + 2 * (c.x - e.x) / 3), f(e.y + 2 * (c.y - e.y) / 3), f(e.x), f(e.y)));
        at += 2;
        break;
      }
      case engine::SinkPath::Verb::kCubic:
        Check(CurveTo(target, f(p[at].x), f(p[at].y), f(p[at + 1].x), f(p[at + 1].y),
                      f(p[at + 2].x), f(p[at + 2].y)));
        at += 3;
        break;
      case engine::SinkPath::Verb::kClose:
        Check(ClosePath(target));
        break;
    }
  }
}

}  // namespace

void PortSave(KLUContainer port) {
  Check(GSave(TargetContainer(port)));
}

void PortRestore(KLUContainer port) {
  Check(GRestore(TargetContainer(port)));
}

void PortConcat(KLUContainer port, const engine::Matrix& m) {
  const VRXMatrix vm{m.a, m.b, m.c, m.d, m.e, m.f};
  Check(Concat(TargetContainer(port), &vm));
}

engine::Matrix PortMatrix(KLUContainer port) {
  return Target(port).Current().ctm;
}

void PortClip(KLUContainer port, const engine::SinkPath& path, bool even_odd) {
  AddUserPath(port, path);
  Check(AddClip(TargetContainer(port), even_odd));
  // Clears the outline so that the next fill does not paint it; the clip holds a copy. The port's
  // earlier path is not kept, in contrast to PortClipDevice.
  Check(NewPath(TargetContainer(port)));
}

void PortMark(KLUContainer port, const engine::SinkPath& path, const PortMarkStyle& style) {
  const KLUContainer target = TargetContainer(port);
  // Everything set from the style lives in this saved level. The port's own path was saved with
  // it, so it reappears after the restore although AddUserPath starts a new one.
  Check(GSave(target));
  struct Restore {
    KLUContainer port;
    ~Restore() {
      // A destructor must not throw, so an error from the restore is released and not reported.
      if (KLUError error = GRestore(port)) Base().errors.Release(error);
    }
  } restore{target};
  if (style.paint) {
    Check(SetColorServer(target, style.paint, 0, 0));
  } else {
    // No paint means black. The old paint has to go as well: a pattern left in the state would be
    // used in place of the colour.
    GState& g = Target(port).Current();
    g.paint = Ref();
    std::fill(g.colour.rgb, g.colour.rgb + 3, 0.f);
  }
  Target(port).Current().colour.alpha = std::clamp(style.alpha, 0.f, 1.f);
  Check(SetBlendingMode(target, style.blend));
  Target(port).Current().stroke = style.pen;
  AddUserPath(port, path);
  // Both ways go through Masked, so a soft mask set on the port applies to the mark too.
  Check(style.stroke ? Stroke(target) : FillWith(target, style.even_odd));
}

void PortBeginGroup(KLUContainer port, const VRXRect& area, float alpha, int32_t blend,
                    bool isolated, bool knockout) {
  const KLUContainer target = TargetContainer(port);
  // StartTransparencyGroup takes the group's alpha and blend mode from the state, so they are set
  // first. They are also what PortEndGroup puts back, so they stay in force after the group; a
  // caller that wants its old values has to save and restore around the pair.
  Target(port).Current().colour.alpha = std::clamp(alpha, 0.f, 1.f);
  Check(SetBlendingMode(target, blend));
  Check(StartTransparencyGroup(target, &area, nullptr, isolated ? 1 : 0, knockout ? 1 : 0));
}

void PortEndGroup(KLUContainer port) {
  Check(EndTransparencyGroup(TargetContainer(port)));
}

void PortBeginMask(KLUContainer port, const VRXRect& area, bool luminosity, const float* backdrop,
                   const uint8_t* transfer) {
  Port& p = Target(port);
  const GState& g = p.Current();
  const engine::Box box{std::min(area.left, area.right), std::min(area.top, area.bottom),
                        std::max(area.left, area.right), std::max(area.top, area.bottom)};
  // Without a canvas this does nothing, and PortEndMask and PortPopMask are then silent too, so
  // the same sequence of calls works on a port without pixels.
  if (p.canvas) {
    engine::CanvasBeginMask(p.canvas.get(), box, g.ctm, luminosity, backdrop, g.clips, transfer);
  }
}

void PortEndMask(KLUContainer port) {
  Port& p = Target(port);
  if (p.canvas && !engine::CanvasEndMask(p.canvas.get())) throw Failure("no soft mask to end");
}

void PortPopMask(KLUContainer port) {
  Port& p = Target(port);
  if (p.canvas && !engine::CanvasPopMask(p.canvas.get())) throw Failure("no soft mask to end");
}

// `to_user` applies first and the current matrix after it. The alpha comes from the current state.
void PortDrawImage(KLUContainer port, const engine::SinkImage& image,
                   const engine::Matrix& to_user) {
  Port& p = Target(port);
  const GState& g = p.Current();
  if (p.canvas) {
    engine::CanvasDrawImage(p.canvas.get(), image, engine::Concat(to_user, g.ctm), g.colour.alpha,
                            g.clips, false);
  }
}

bool IsShadingPaint(KLUContainer paint) {
  int32_t subtype = 0;
  // The parameters are asked for only once the paint is known to be a pattern. PDF numbers tiling
  // patterns 1 and shading patterns 2.
  if (!IsPatternPaint(paint)) return false;
  Check(GetPatternParameters(paint, nullptr, 0, 0, 0, nullptr, 0, 0, nullptr,
                             reinterpret_cast<uintptr_t>(&subtype), nullptr, 0));
  return subtype == 2;
}

// The alpha is an argument and not read from the state, so a pattern drawn inside a group can pass
// 1 while the group carries the real one.
void PortFillShading(KLUContainer port, const engine::Shading& shading, float alpha) {
  Port& p = Target(port);
  const GState& g = p.Current();
  if (p.canvas) engine::CanvasFillShading(p.canvas.get(), shading, g.ctm, alpha, g.clips);
}

// The port keeps its paths in device space: a device outline becomes its
// current path as it stands, the port's own put back after.
template <typename Mark>
void WithDevicePath(KLUContainer container, const engine::SinkPath& outline, Mark&& mark) {
  GState& g = Target(container).Current();
  engine::Path own = std::move(g.path);
  g.path.Clear();
  struct Restore {
    KLUContainer container;
    engine::Path& own;
    ~Restore() {
      // Found again through the container, as in WithPath: a mark may have moved the stack, and
      // `g` may then no longer be valid.
      if (Port* port = PortOf(TargetContainer(container))) port->Current().path = std::move(own);
    }
  } restore{container, own};
  size_t at = 0;
  const auto& p = outline.points;
  auto f = [](double v) { return static_cast<float>(v); };
  for (engine::SinkPath::Verb verb : outline.verbs) {
    switch (verb) {
      case engine::SinkPath::Verb::kMove:
        g.path.MoveTo(f(p[at].x), f(p[at].y));
        at += 1;
        break;
      case engine::SinkPath::Verb::kLine:
        g.path.LineTo(f(p[at].x), f(p[at].y));
        at += 1;
        break;
      case engine::SinkPath::Verb::kQuad: {
        // Both the current point and the outline are in device space here, so no inverse is
        // needed, unlike in AddUserPath.
        const double x0 = g.path.CurrentX(), y0 = g.path.CurrentY();
        const engine::SinkPoint c = p[at], e = p[at + 1];
        g.path.CurveTo(f(x0 + 2 * (c.x - x0) / 3), f(y0 + 2 * (c.y - y0) / 3),
                       f(e.x + 2 * (c.x - e.x) / 3), f(e.y + 2 * (c.y - e.y) / 3), f(e.x), f(e.y));
        at += 2;
        break;
      }
      case engine::SinkPath::Verb::kCubic:
        g.path.CurveTo(f(p[at].x), f(p[at].y), f(p[at + 1].x), f(p[at + 1].y), f(p[at + 2].x),
                       f(p[at + 2].y));
        at += 3;
        break;
      case engine::SinkPath::Verb::kClose:
        g.path.Close();
        break;
    }
  }
  Check(mark(TargetContainer(container)));
}

// Fills with the non-zero rule and the current paint. It goes through FillWith, so the soft mask
// and a pattern paint both apply.
void PortFillDevice(KLUContainer port, const engine::SinkPath& outline) {
  WithDevicePath(port, outline, [](KLUContainer target) { return FillWith(target, false); });
}

void PortClipDevice(KLUContainer port, const engine::SinkPath& outline) {
  WithDevicePath(port, outline, [](KLUContainer target) { return AddClip(target, false); });
}

// Returned by value, so clips added or restored later do not alter what the caller holds.
std::vector<engine::ClipEntry> PortClipEntries(KLUContainer port) {
  return Target(port).Current().clips;
}

KLUContainer RasterPortImage(KLUContainer port) {
  return Raster(port).image.Get();
}

int32_t PortRenderIntent(KLUContainer port) {
  return Target(port).Current().render_intent;
}

void PortSetRenderIntent(KLUContainer port, int32_t intent) {
  // Goes through SetRenderIntent and does not write the field, so the colour in force is converted
  // again with the new intent.
  Check(SetRenderIntent(TargetContainer(port), intent));
}

engine::Box PortClipBounds(KLUContainer port) {
  Port& p = Target(port);
  if (!p.canvas) return {};
  // Starts from the whole canvas and cuts it by the bounding box of each clip. The result encloses
  // the visible area but may be larger than it, for instance under a round clip. A canvas 100 wide
  // and a clip from 20 to 150 leave 20 to 100.
  engine::Box box{0, 0, float(engine::CanvasWidth(p.canvas.get())),
                  float(engine::CanvasHeight(p.canvas.get()))};
  for (const engine::ClipEntry& clip : p.Current().clips) {
    if (!clip.path) continue;
    const engine::Box b = ClipBox(clip);
    box = {std::max(box.left, b.left), std::max(box.bottom, b.bottom), std::min(box.right, b.right),
           std::min(box.top, b.top)};
  }
  // Clips that do not overlap give edges in the wrong order. They are turned into the all-zero
  // box, the same answer as for a port without a canvas.
  if (!(box.right > box.left) || !(box.top > box.bottom)) return {};
  return box;
}

// For a graphix port these are its own extras and not its target's. The pointer is good as long as
// the port lives.
PortExtras* ExtrasOf(KLUContainer container) {
  Port* port = PortOf(container);
  return port ? &port->extras : nullptr;
}

// The path can be changed through this reference, and its points must be in device space. A GSave
// or GRestore on the port may leave the reference stale.
engine::Path& CurrentPathOf(KLUContainer port) {
  return Drawing(port).Current().path;
}

float PortFlatness(KLUContainer port) {
  return Drawing(port).Current().flatness;
}

// Filled by BindDictionaryMethods during registration; before that the table is empty.
const DQEConstDictionaryProcs& DictionaryConstProcs() {
  return g_dictionary_const;
}

const DQEDictionaryProcs& DictionarySetProcs() {
  return g_dictionary_set;
}

// Null for a container that is not a graphix port, so it also serves as the test for one.
KLUContainer GraphixTarget(KLUContainer container) {
  Port* port = InstanceOf<Port>(container, g_graphix_class);
  return port ? port->target.Get() : nullptr;
}

}  // namespace vrx
