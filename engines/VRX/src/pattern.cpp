// Pattern paints: tiling patterns (a display list or a display-graph group
// repeated over a lattice), shading patterns (axial and radial shadings
// sampled through a function of the function family) and soft masks. They
// paint through a port's own drawing, so they look as the port draws.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>

#include "graphics.h"
#include "meetrix/vrx/function_names.h"
#include "meetrix/vrx/function_procs.h"
#include "meetrix/vrx/paint_names.h"
#include "meetrix/vrx/paint_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// Filled in by RegisterPatterns. PatternOf tells these paints from other containers by this class,
// and soft masks share it, so code that must tell the two apart has to look at `type`.
KLUClass g_pattern_class = nullptr;
// Kept as a bare pointer with no Ref, so whoever calls RegisterPatterns must keep the space alive
// for as long as paints are made.
KLUContainer g_rgb = nullptr;  // device RGB, the paints' own

// A pattern needing more cells than this over the area it paints is
// refused, and so is one drawn inside more patterns and masks than
// kMaxNesting (a pattern whose content paints with itself among them): the
// work stays bounded whatever the steps and contents. Cells of nested
// patterns count together.
constexpr double kMaxTiles = 65536;
// Levels are counted before entry, so four may be open at once and the fifth throws.
constexpr int kMaxNesting = 4;

thread_local int t_nesting = 0;
// Running total of cells for the whole outermost drawing. Inner patterns add to it and only a new
// outermost Nesting clears it: with 100 outer cells whose content uses a pattern of 1000 cells,
// the 66th inner use reaches 66100 and is refused.
thread_local double t_tiles = 0;

// One level of pattern or mask drawing on this thread.
class Nesting {
 public:
  Nesting() {
    // The check comes before the increment because a constructor that throws never runs its
    // destructor; counting first would leave the thread one level too deep for good.
    if (t_nesting >= kMaxNesting) throw Failure("patterns and soft masks nested too deeply");
    if (t_nesting++ == 0) t_tiles = 0;
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  ~Nesting() { --t_nesting; }
};

// One record serves every kind of paint here. PaintPattern picks the kind by which member is
// filled, in the order content, components, image, server, and takes a paint with none of them as
// a shading held in `samples`. A new kind must keep that order in step with PatternFlags and
// Describe.
struct Pattern {
  int32_t type = kVRXPatternPaint;
  Ref content;  // display list or group; none for a shading
  Ref colour;   // an uncoloured pattern's paint: its content gives the shape only
  engine::Matrix matrix;
  VRXRect cell{};
  float steps[2] = {0, 0};
  Ref space;
  // Its `function` member is a bare pointer to what the `function` Ref below holds, so the two
  // must be set together.
  VRXPatternShading shading{};
  Ref function;               // the shading's, or a soft mask's transfer
  engine::Shading samples;    // converted with the relative colorimetric intent
  // Kept so that PaintPattern can convert again for another rendering intent without evaluating
  // the function a second time.
  std::vector<float> values;  // the shading's colours before conversion
  int32_t subtype = 0;        // soft mask: 1 luminosity, 0 alpha
  float backdrop[3] = {0, 0, 0};
  // A soft mask's transfer, evaluated once at each of the 256 mask values.
  std::optional<std::array<uint8_t, 256>> transfer;
  // A tiling pattern's content recorded by a display-list port, made for
  // the last caller that asked (under g_content_port_lock): the content may
  // have changed since the one before.
  Ref content_port;
  std::shared_ptr<const ShadingServer> server;  // a shading server's
  // A composite's paints, laid one over another: the first plainly, the
  // others with `blend`.
  std::vector<Ref> components;
  int32_t blend = 0;
  Ref image;  // an image paint's: its unit square placed by `matrix`
  uint32_t id = NextPaintID();
};

std::mutex g_content_port_lock;

Pattern* PatternOf(KLUContainer container) {
  return InstanceOf<Pattern>(container, g_pattern_class);
}

Pattern& CheckedPattern(KLUContainer container) {
  Pattern* pattern = PatternOf(container);
  if (!pattern) throw Failure("not a pattern paint");
  return *pattern;
}

bool Finite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// A null pointer gives the default matrix and is not an error. The translation is called tx and ty
// on the outside and e and f in the engine.
engine::Matrix MatrixFrom(const void* value) {
  if (!value) return {};
  const auto* m = static_cast<const VRXMatrix*>(value);
  if (!Finite({m->a, m->b, m->c, m->d, m->tx, m->ty})) throw Failure("matrix is not finite");
  return {m->a, m->b, m->c, m->d, m->tx, m->ty};
}

void CheckContent(KLUContainer content) {
  if (IsDisplayListContainer(content)) return;
  // Starting at -1 makes both a container that is no graphic and a graphic whose GetType cannot be
  // found fail the test below; only type 1 counts as a group.
  int32_t type = -1;
  if (IsGraphicContainer(content)) {
    const auto get_type = reinterpret_cast<KLUError (*)(KLUContainer, int32_t*)>(
        Base().lookup("VRXGraphicInterface", "GetType", "VRXGraphicGetType"));
    if (get_type) Check(get_type(content, &type));
  }
  if (type != 1) throw Failure("pattern content is neither a display list nor a group");
}

template <typename Proc>
Proc FunctionProc(const char* method, const char* procedure) {
  // An absent lookup and an unknown procedure end in the same Failure, so callers can use the
  // result without testing it.
  auto proc = Base().lookup
                  ? reinterpret_cast<Proc>(Base().lookup("VRXFunctionInterface", method, procedure))
                  : nullptr;
  if (!proc) throw Failure("no function procedures");
  return proc;
}

// The shading's colours, 256 along its parameter, converted to device RGB.
void Sample(Pattern& p) {
  float t0 = p.shading.domain[0], t1 = p.shading.domain[1];
  // A domain of 0 to 0 is read as not given and becomes 0 to 1. Only the local copy changes, so
  // the getters still report the zeros the caller passed.
  if (t0 == 0 && t1 == 0) t1 = 1;
  SampleAlong(p.space.Get(), p.function.Get(), t0, t1, p.samples.rgb, &p.values);
}

// The transfer function evaluated at each mask value i / 255.
std::array<uint8_t, 256> TransferTable(KLUContainer function) {
  int32_t inputs = 0, outputs = 0;
  const auto get_in =
      FunctionProc<KLUError (*)(KLUContainer, int32_t*)>("GetDimIn", "VRXFunctionGetDimInProc");
  const auto get_out =
      FunctionProc<KLUError (*)(KLUContainer, int32_t*)>("GetDimOut", "VRXFunctionGetDimOutProc");
  Check(get_in(function, &inputs));
  Check(get_out(function, &outputs));
  // Tested before the first evaluation, because the loop below gives the function room for one
  // float in and one float out; more outputs would write past `out`.
  if (inputs != 1 || outputs != 1) throw Failure("a soft mask's transfer takes one value to one");
  const auto apply =
      FunctionProc<VRXApplyFunctionProc>("ApplyFunction", "VRXFunctionApplyFunctionProcV2");
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const float in = float(i) / 255.f;
    float out = 0;
    Check(apply(function, &in, &out));
    // Rounds to the nearest byte after clamping: 0.5 gives 127.5 and so 128, 1.7 gives 255, and a
    // NaN or infinite result gives 0. The finite test has to come first, since rounding a NaN to
    // an integer has no defined result.
    table[size_t(i)] =
        std::isfinite(out) ? uint8_t(std::lround(std::clamp(out, 0.f, 1.f) * 255)) : 0;
  }
  return table;
}

void SetShading(Pattern& p, const VRXPatternShading* shading, KLUContainer space) {
  if (!shading) throw Failure("a pattern needs content or a shading");
  if (shading->kind != 2 && shading->kind != 3) throw Failure("unknown shading kind");
  const VRXPatternShading& s = *shading;
  if (!Finite({s.coords[0], s.coords[1], s.coords[2], s.coords[3], s.coords[4], s.coords[5],
               s.domain[0], s.domain[1]})) {
    throw Failure("shading geometry is not finite");
  }
  // For kind 3 the third and sixth coordinates are the two radii. An axial shading does not use
  // them as such, so they are not tested for kind 2.
  if (s.kind == 3 && (s.coords[2] < 0 || s.coords[5] < 0)) throw Failure("negative shading radius");
  if (!space || ColorSpaceProcedures().GetFamily(space) < 0) throw Failure("not a colour space");
  p.shading = s;
  p.space = Ref(space);
  p.function = Ref(s.function);
  // Points the copied struct at the function the paint holds, so that Describe hands out a pointer
  // that lasts as long as the paint.
  p.shading.function = p.function.Get();
  p.samples.kind = s.kind == 2 ? engine::Shading::Kind::kAxial : engine::Shading::Kind::kRadial;
  std::copy(s.coords, s.coords + 6, p.samples.coords);
  p.samples.extend[0] = s.extend[0] != 0;
  p.samples.extend[1] = s.extend[1] != 0;
  // Comes last because it reads the space, function and domain stored above. Sampling here also
  // means that a function that fails is reported when the paint is made and not when it is drawn.
  Sample(p);
}

// The cells of the lattice (i0..i1, j0..j1) that meet the port's clip.
struct Lattice {
  // The defaults describe an empty lattice, with the last index below the first. Cells returns it
  // when there is nothing to paint and PaintTiles tests for it.
  long i0 = 0, i1 = -1, j0 = 0, j1 = -1;
  VRXRect area{};  // the clip in pattern space
};

// The port's clip bounds in the space `m` maps to the device; false when
// nothing can be painted.
bool ClipArea(KLUContainer port, const engine::Matrix& m, double* x0, double* y0, double* x1,
              double* y1) {
  const engine::Box device = PortClipBounds(port);
  if (!(device.right > device.left) || !(device.top > device.bottom)) return false;
  const double det = double(m.a) * m.d - double(m.b) * m.c;
  // A matrix without an inverse squeezes the plane to a line or a point, so nothing would show;
  // this also keeps the divisions below from dividing by zero.
  if (det == 0 || !std::isfinite(det)) return false;
  *x0 = *y0 = INFINITY;
  *x1 = *y1 = -INFINITY;
  // The clip's four corners go back through the inverse matrix and their bounding box is taken, so
  // under rotation the result is larger than the clip but never misses part of it. With a scale of
  // 2 and e = 10, device x from 10 to 30 gives u from 0 to 20, det 4 and x from 0 to 10.
  for (const auto& [dx, dy] : {std::pair{device.left, device.bottom},
                               {device.right, device.bottom},
                               {device.left, device.top},
                               {device.right, device.top}}) {
    const double u = dx - m.e, v = dy - m.f;
    const double x = (m.d * u - m.c * v) / det, y = (m.a * v - m.b * u) / det;
    *x0 = std::min(*x0, x);
    *x1 = std::max(*x1, x);
    *y0 = std::min(*y0, y);
    *y1 = std::max(*y1, y);
  }
  return true;
}

Lattice Cells(KLUContainer port, const Pattern& p) {
  Lattice lattice;
  double x0, y0, x1, y1;
  // Pattern space to device is the pattern's matrix followed by the port's current one. The port
  // must not have the pattern's matrix applied yet, or it would count twice.
  if (!ClipArea(port, engine::Concat(p.matrix, PortMatrix(port)), &x0, &y0, &x1, &y1)) {
    return lattice;
  }
  const double xs = std::fabs(p.steps[0]), ys = std::fabs(p.steps[1]);
  // The cell's corners may be given in either order, so they are sorted before the range is worked
  // out.
  const double cl = std::min(p.cell.left, p.cell.right), cr = std::max(p.cell.left, p.cell.right);
  const double ct = std::min(p.cell.top, p.cell.bottom), cb = std::max(p.cell.top, p.cell.bottom);
  // The first index comes from the cell's far edge and the last from its near edge, so a cell that
  // only partly reaches into the clip is included. A cell from 0 to 10 with step 10 over a clip
  // from 25 to 42 gives floor(1.5) = 1 to ceil(4.2) = 5; the end cells may lie just outside, which
  // costs time but paints nothing.
  const double i0 = std::floor((x0 - cr) / xs), i1 = std::ceil((x1 - cl) / xs);
  const double j0 = std::floor((y0 - cb) / ys), j1 = std::ceil((y1 - ct) / ys);
  // Tested while the bounds are still doubles, because casting a huge or non-finite value to long
  // is undefined. The sum is non-finite if one of the bounds is. A lattice of 256 by 256 cells
  // just fits, and one cell more throws.
  if (!std::isfinite(i0 + i1 + j0 + j1) || (t_tiles += (i1 - i0 + 1) * (j1 - j0 + 1)) > kMaxTiles) {
    throw Failure("the pattern needs too many tiles for the area it paints");
  }
  lattice = {long(i0), long(i1), long(j0), long(j1),
             VRXRect{float(x0), float(y0), float(x1), float(y1)}};
  return lattice;
}

engine::SinkPath RectPath(const VRXRect& r) {
  engine::SinkPath path;
  using Verb = engine::SinkPath::Verb;
  path.verbs = {Verb::kMove, Verb::kLine, Verb::kLine, Verb::kLine, Verb::kClose};
  path.points = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  return path;
}

// Relies on CheckContent having run when the paint was made: whatever is not a display list is
// taken to be a group.
void PlayContent(KLUContainer port, KLUContainer content) {
  if (IsDisplayListContainer(content)) {
    PlayDisplayListInto(port, content);
  } else {
    PlayGraphic(port, content);
  }
}

// The port's state saved, given back on every way out.
struct Saved {
  // The comma runs PortSave before the bracket exists, so a save that throws is not followed by a
  // restore that has no partner.
  explicit Saved(KLUContainer port) : restore((PortSave(port), port), &PortRestore) {}
  PortBracket restore;
};

// Expects the pattern's matrix to be on the port already. Rows go in rising j and, within them,
// rising i; where cells overlap the later one lies on top, so changing the loops changes the
// picture.
void PlayCells(KLUContainer port, const Pattern& p, const Lattice& lattice) {
  const engine::SinkPath cell = RectPath(p.cell);
  for (long j = lattice.j0; j <= lattice.j1; ++j) {
    for (long i = lattice.i0; i <= lattice.i1; ++i) {
      // Saved per cell, so that one cell's shift and clip are gone before the next. Without it the
      // shifts would add up.
      const Saved tile(port);
      PortConcat(port, {1, 0, 0, 1, float(i) * p.steps[0], float(j) * p.steps[1]});
      // Set after the shift, so the clip moves with the cell. It cuts off content that runs over
      // the cell's edge and would otherwise spill onto the neighbours.
      PortClip(port, cell, false);
      PlayContent(port, p.content.Get());
    }
  }
}

// The cells' coverage masks the pattern's own colour, so whatever colours
// the content paints with, it shows in that one.
void PaintUncoloured(KLUContainer port, const Pattern& p, const Lattice& lattice, float alpha) {
  // The third argument is the luminosity flag, as BeginSoftMask passes it; false makes the mask
  // from coverage, and no backdrop is needed.
  PortBeginMask(port, lattice.area, false, nullptr);
  // A failure leaves the mask closed, so the port's device stays balanced.
  PortBracket mask(port, [](KLUContainer target) {
    PortEndMask(target);
    PortPopMask(target);
  });
  PlayCells(port, p, lattice);
  // From here the mask is closed step by step, so the bracket is released first; otherwise its own
  // end and pop would come on top of the calls below.
  mask.Release();
  PortEndMask(port);
  PortBracket pop(port, &PortPopMask);
  PortMarkStyle style;
  style.paint = p.colour.Get();
  style.alpha = alpha;
  // One rectangle over the whole area is painted through the finished mask, so alpha applies once
  // even where cells overlap and no group is needed as in PaintTiles.
  PortMark(port, RectPath(lattice.area), style);
  pop.Close();
}

void PaintTiles(KLUContainer port, const Pattern& p, float alpha) {
  // Must come before the PortConcat below, since Cells adds the pattern's matrix to the port's
  // itself. The area it returns is in pattern space and so only fits the port after that
  // PortConcat.
  const Lattice lattice = Cells(port, p);
  if (lattice.i1 < lattice.i0 || lattice.j1 < lattice.j0) return;
  // Declared before the group, so on a failure the group ends first and the port's state is
  // restored after it.
  const Saved saved(port);
  PortConcat(port, p.matrix);
  if (p.colour.Get()) return PaintUncoloured(port, p, lattice, alpha);
  // Cells overlap where the steps are smaller than the cell: together they
  // take the paint's alpha once.
  std::optional<PortBracket> group;
  if (alpha < 1) {
    PortBeginGroup(port, lattice.area, alpha, 0, false, false);
    group.emplace(port, &PortEndGroup);
  }
  PlayCells(port, p, lattice);
  if (group) group->Close();
}

// Each paint of the composite over the clip's area, in one group when the
// composite itself is not opaque.
void PaintComposite(KLUContainer port, const Pattern& p, float alpha) {
  double x0, y0, x1, y1;
  // The area is in the port's current space, as no composite matrix is applied. Bounds that are
  // not finite paint nothing here, where a tiling pattern would throw.
  if (!ClipArea(port, PortMatrix(port), &x0, &y0, &x1, &y1) || !std::isfinite(x0 + y0 + x1 + y1)) {
    return;
  }
  const VRXRect area{float(x0), float(y0), float(x1), float(y1)};
  std::optional<PortBracket> group;
  if (alpha < 1) {
    PortBeginGroup(port, area, alpha, 0, false, false);
    group.emplace(port, &PortEndGroup);
  }
  for (size_t i = 0; i < p.components.size(); ++i) {
    PortMarkStyle style;
    style.paint = p.components[i].Get();
    // The first paint has nothing of the composite beneath it, so it is laid with blend 0. The
    // marks carry no alpha of their own from here; the group applies it to the finished stack.
    style.blend = i ? p.blend : 0;
    PortMark(port, RectPath(area), style);
  }
  if (group) group->Close();
}

KLUContainer MakePattern(std::unique_ptr<Pattern> pattern) {
  return NewInstance(g_pattern_class, std::move(pattern), true);
}

}  // namespace

bool IsPatternPaint(KLUContainer paint) {
  const Pattern* p = PatternOf(paint);
  return p && p->type != kVRXSoftMaskPaint;
}

bool IsSoftMaskPaint(KLUContainer paint) {
  const Pattern* p = PatternOf(paint);
  return p && p->type == kVRXSoftMaskPaint;
}

int32_t PatternPaintType(KLUContainer paint) {
  const Pattern* p = PatternOf(paint);
  return p ? p->type : -1;
}

void PaintPattern(KLUContainer port, KLUContainer paint, float alpha) {
  const Pattern& p = CheckedPattern(paint);
  if (p.type == kVRXSoftMaskPaint) throw Failure("a soft mask does not paint");
  const Nesting nesting;
  // Tiles and composites leave before the save and PortConcat below: PaintTiles applies the matrix
  // itself after counting cells, and a composite has none.
  if (p.content.Get()) return PaintTiles(port, p, alpha);
  if (!p.components.empty()) return PaintComposite(port, p, alpha);
  const int32_t intent = PortRenderIntent(port);
  const Saved saved(port);
  PortConcat(port, p.matrix);
  if (p.image.Get()) {
    const auto rgba = ImageAsRGBA(p.image.Get(), intent);
    // Pixel space to the unit square, the first row at the top.
    return PortDrawImage(port, *rgba,
                         {1.f / float(rgba->width), 0, 0, -1.f / float(rgba->height), 0, 1});
  }
  // A server brings its shading ready to fill. The conversion below is for paints made by
  // SetShading, which alone filled `values`.
  if (p.server) return PortFillShading(port, p.server->shading, alpha);
  // Made with the relative intent; another one in force converts again.
  std::optional<engine::Shading> converted;
  if (intent >= kVRXIntentPerceptual && intent <= kVRXIntentAbsolute &&
      intent != kVRXIntentRelative) {
    // Converts into a copy, because the paint is const and may be used again with the relative
    // intent. An intent outside the known range falls through to the stored samples.
    converted = p.samples;
    ConvertToRGB(p.space.Get(), p.values.data(), 256, intent, converted->rgb[0]);
  }
  PortFillShading(port, converted ? *converted : p.samples, alpha);
}

// On success the mask is finished but still in force, and the caller has to pop it with
// PortPopMask once the masked drawing is done. On a failure it has been popped already. The
// nesting level covers only the mask's content, not what is later drawn through it.
void BeginSoftMask(KLUContainer port, KLUContainer paint, const VRXRect& area) {
  const Pattern& p = CheckedPattern(paint);
  if (p.type != kVRXSoftMaskPaint) throw Failure("not a soft mask");
  const Nesting nesting;
  PortBeginMask(port, area, p.subtype == 1, p.backdrop, p.transfer ? p.transfer->data() : nullptr);
  // A failure leaves the mask closed, so the port's device stays balanced.
  PortBracket mask(port, [](KLUContainer target) {
    PortEndMask(target);
    PortPopMask(target);
  });
  {
    // The inner block ends before PortEndMask, so the content's matrix and clip are undone while
    // the mask is still open and saves and masks stay properly nested.
    const Saved saved(port);
    PortConcat(port, p.matrix);
    PlayContent(port, p.content.Get());
  }
  mask.Release();
  PortEndMask(port);
}

// The pointer arguments arrive as integers and are cast back here. `out` is cleared first and set
// only at the end, so a failure leaves null. With content the paint tiles, and `space` and
// `shading` are not looked at; without it both are needed.
KLUError NewPatternServer(KLUContainer* out, KLUContainer content, VRXPaintValue matrix,
                          VRXPaintValue cell, VRXPaintValue steps, KLUContainer space,
                          VRXPaintValue paint_type, VRXPaintValue colour, VRXPaintValue shading) {
  *OutParam(out) = nullptr;
  if (paint_type > 2) throw Failure("unknown pattern paint type");
  auto p = std::make_unique<Pattern>();
  if (paint_type == 2) {
    const auto paint = reinterpret_cast<KLUContainer>(colour);
    float rgb[3], alpha;
    if (!content) throw Failure("a shading pattern has its own colours");
    // PaintColour serves only as a test that the paint is one constant colour. The paint itself is
    // kept, and PaintUncoloured marks with it.
    if (!paint || !PaintColour(paint, rgb, &alpha)) {
      throw Failure("an uncoloured pattern needs a colour paint");
    }
    p->colour = Ref(paint);
  }
  p->matrix = MatrixFrom(reinterpret_cast<const void*>(matrix));
  if (content) {
    CheckContent(content);
    const auto* c = reinterpret_cast<const VRXRect*>(cell);
    const auto* s = reinterpret_cast<const float*>(steps);
    if (!c || !s) throw Failure("a tiling pattern needs its cell and steps");
    if (!Finite({c->left, c->top, c->right, c->bottom, s[0], s[1]})) {
      throw Failure("pattern cell is not finite");
    }
    // Cells divides by the steps, so zero has to be refused here.
    if (s[0] == 0 || s[1] == 0) throw Failure("pattern step is zero");
    p->content = Ref(content);
    p->cell = *c;
    std::copy(s, s + 2, p->steps);
  } else {
    SetShading(*p, reinterpret_cast<const VRXPatternShading*>(shading), space);
  }
  *out = MakePattern(std::move(p));
  return nullptr;
}

KLUError NewSoftMaskServer(KLUContainer* out, KLUContainer content, VRXPaintValue matrix,
                           VRXPaintValue subtype, VRXPaintValue backdrop, KLUContainer space,
                           VRXPaintValue, KLUContainer transfer) {
  *OutParam(out) = nullptr;
  if (!content) throw Failure("a soft mask needs content");
  CheckContent(content);
  if (subtype > 1) throw Failure("unknown soft-mask subtype");
  auto p = std::make_unique<Pattern>();
  if (transfer) {
    // Evaluated once now, so drawing a mask never calls the function and a function that fails is
    // reported here. The function itself is kept for the getters to report.
    p->transfer = TransferTable(transfer);
    p->function = Ref(transfer);
  }
  p->type = kVRXSoftMaskPaint;
  p->content = Ref(content);
  p->matrix = MatrixFrom(reinterpret_cast<const void*>(matrix));
  p->subtype = int32_t(subtype);
  p->space = Ref(space ? space : g_rgb);
  if (const auto* bc = reinterpret_cast<const float*>(backdrop)) {
    const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
    // The space decides how many floats are read from `backdrop`, so the count is checked before
    // the caller's array is touched. Without a backdrop the mask keeps the default black.
    const int32_t n = spaces.NumComponents(p->space.Get());
    if (n <= 0 || n > 32) throw Failure("unsupported colour space for a soft mask");
    std::vector<float> values(bc, bc + n);
    for (float& v : values) v = std::isfinite(v) ? v : 0;
    // Stored as device RGB whatever space it was given in; the clamp below catches conversions
    // that land slightly outside 0 to 1.
    Check(spaces.ConvertOneColor(p->space.Get(), values.data(), g_rgb, p->backdrop));
    for (float& c : p->backdrop) c = std::clamp(c, 0.f, 1.f);
  }
  *out = MakePattern(std::move(p));
  return nullptr;
}

namespace {

// The group forms take a display-graph group only.
void CheckGroup(KLUContainer content) {
  // CheckContent alone would let a display list through, so this test has to stand beside it.
  if (!IsGraphicContainer(content)) throw Failure("pattern content is not a group");
  CheckContent(content);
}

}  // namespace

KLUError NewPatternGroupServer(KLUContainer* out, KLUContainer group, VRXPaintValue matrix,
                               VRXPaintValue cell, VRXPaintValue steps, KLUContainer space,
                               VRXPaintValue paint_type) {
  *OutParam(out) = nullptr;
  CheckGroup(group);
  // No colour and no shading are passed on, so paint type 2 ends in the Failure that asks for a
  // colour paint; the group form makes coloured tilings only.
  return NewPatternServer(out, group, matrix, cell, steps, space, paint_type, 0, 0);
}

KLUError NewSoftMaskGroupServer(KLUContainer* out, KLUContainer group, VRXPaintValue matrix,
                                VRXPaintValue subtype, KLUContainer space, VRXPaintValue backdrop,
                                KLUContainer transfer) {
  *OutParam(out) = nullptr;
  CheckGroup(group);
  // The two forms take `space` and `backdrop` in opposite order, so they change places here.
  return NewSoftMaskServer(out, group, matrix, subtype, backdrop, space, 0, transfer);
}

namespace {

// The outputs both getters share; null pointers are skipped.
void Describe(const Pattern& p, VRXPaintValue matrix, VRXPaintValue cell, VRXPaintValue steps,
              KLUContainer* paint_out, VRXPaintValue kind, VRXPaintValue shading,
              KLUContainer* space, VRXPaintValue subtype, KLUContainer* function) {
  if (auto* m = reinterpret_cast<VRXMatrix*>(matrix)) {
    *m = {p.matrix.a, p.matrix.b, p.matrix.c, p.matrix.d, p.matrix.e, p.matrix.f};
  }
  if (auto* c = reinterpret_cast<VRXRect*>(cell)) *c = p.cell;
  if (auto* s = reinterpret_cast<float*>(steps)) std::copy(p.steps, p.steps + 2, s);
  // The containers given out here come from Get and belong to the paint; they should not be relied
  // on after it is gone.
  if (paint_out) *paint_out = p.colour.Get();
  if (auto* k = reinterpret_cast<int32_t*>(kind)) *k = p.type;
  if (auto* s = reinterpret_cast<VRXPatternShading*>(shading)) *s = p.shading;
  if (space) *space = p.space.Get();
  // For a soft mask this is its own subtype, 0 or 1. Otherwise it names the sort of pattern: 1 for
  // tiling, 2 for a shading, 3 for a composite or an image.
  if (auto* s = reinterpret_cast<int32_t*>(subtype)) {
    *s = p.type == kVRXSoftMaskPaint              ? p.subtype
         : p.content.Get()                        ? 1
         : p.components.empty() && !p.image.Get() ? 2
                                                  : 3;
  }
  if (function) *function = p.function.Get();
}

}  // namespace

namespace {

// The cell's content drawn once into a display-list port over the cell,
// whose user space is the cell's. Shadings and soft masks have no cell.
KLUContainer ContentPort(Pattern& p) {
  if (p.type != kVRXPatternPaint || !p.content.Get()) return nullptr;
  const float area[4] = {p.cell.left, p.cell.top, p.cell.right, p.cell.bottom};
  Ref port(MakeFlatteningPort(nullptr, nullptr, area, 0));
  {
    // Drawing into this port counts as a level like painting does, so content that paints with its
    // own pattern is stopped here too.
    const Nesting nesting;
    const Saved saved(port.Get());
    PortClip(port.Get(), RectPath(p.cell), false);
    PlayContent(port.Get(), p.content.Get());
  }
  // Taken only for the swap. The content is played before it, so slow drawing does not hold up
  // other threads, and drawing that led back here would not wait on a lock its own thread holds.
  const std::lock_guard lock(g_content_port_lock);
  p.content_port = std::move(port);
  return p.content_port.Get();
}

}  // namespace

KLUError GetPatternParameters(KLUContainer paint, KLUContainer* content, VRXPaintValue matrix,
                              VRXPaintValue cell, VRXPaintValue steps, KLUContainer* paint_out,
                              VRXPaintValue kind, VRXPaintValue shading, KLUContainer* space,
                              VRXPaintValue subtype, KLUContainer* function, VRXPaintValue) {
  Pattern& p = CheckedPattern(paint);
  // Gives a newly recorded port and not the container the paint was made from;
  // GetPatternParameters2 gives that one. Asking again replaces the port, so a caller should
  // finish with one before asking for the next.
  if (content) *content = ContentPort(p);
  Describe(p, matrix, cell, steps, paint_out, kind, shading, space, subtype, function);
  return nullptr;
}

KLUError GetPatternParameters2(KLUContainer paint, KLUContainer* list, VRXPaintValue matrix,
                               VRXPaintValue cell, VRXPaintValue steps, KLUContainer* paint_out,
                               VRXPaintValue kind, VRXPaintValue shading, KLUContainer* space,
                               VRXPaintValue subtype, KLUContainer* function,
                               KLUContainer* graphic) {
  const Pattern& p = CheckedPattern(paint);
  const KLUContainer c = p.content.Get();
  // At most one of `list` and `graphic` is set, by the kind of content; a paint without content
  // gives null for both.
  if (list) *list = IsDisplayListContainer(c) ? c : nullptr;
  if (graphic) *graphic = c && !IsDisplayListContainer(c) ? c : nullptr;
  Describe(p, matrix, cell, steps, paint_out, kind, shading, space, subtype, function);
  return nullptr;
}

KLUError PatternColorSpace(KLUContainer paint, KLUContainer* out) {
  *OutParam(out) = CheckedPattern(paint).space.Share();
  return nullptr;
}

KLUContainer ClonePattern(KLUContainer paint) {
  const Pattern& from = CheckedPattern(paint);
  auto p = std::make_unique<Pattern>(from);
  // A copy must not pass for the paint it came from wherever paints are told apart by ID. The
  // copied shading's bare function pointer stays right, because the copied Ref holds the same
  // function.
  p->id = NextPaintID();
  return MakePattern(std::move(p));
}

KLUContainer NewShadingPaint(std::shared_ptr<const ShadingServer> server) {
  auto p = std::make_unique<Pattern>();
  p->type = server->slot;
  p->space = server->space;
  p->function = server->function;
  p->shading.kind = server->kind;
  std::copy(server->coords, server->coords + 6, p->shading.coords);
  std::copy(server->domain, server->domain + 2, p->shading.domain);
  // Bit 0 extends the start and bit 1 the end: a value of 2 gives 0 and 1.
  p->shading.extend[0] = server->extend & 1;
  p->shading.extend[1] = (server->extend >> 1) & 1;
  p->shading.function = p->function.Get();
  // Moved last, since the lines above still read from `server`. `samples` stays unfilled, because
  // PaintPattern draws the server's shading instead.
  p->server = std::move(server);
  return MakePattern(std::move(p));
}

const ShadingServer* ShadingServerOf(KLUContainer paint) {
  const Pattern* p = PatternOf(paint);
  return p ? p->server.get() : nullptr;
}

uint32_t PatternFlags(KLUContainer paint) {
  const Pattern& p = CheckedPattern(paint);
  if (p.type == kVRXSoftMaskPaint) return kVRXPaintFlagSoftMask;
  if (!p.components.empty()) return kVRXPaintFlagComposite;
  if (p.image.Get()) return kVRXPaintFlagImage | kVRXPaintFlagBounded;
  if (p.content.Get()) return kVRXPaintFlagTiling | (p.colour.Get() ? kVRXPaintFlagUncoloured : 0);
  uint32_t flags = kVRXPaintFlagShading;
  if (p.server && p.server->antialias) flags |= kVRXPaintFlagAntiAlias;
  // A server without bounds has an infinite extent, so testing one side is enough to tell.
  // PatternBounds returns the same extent.
  if (p.server && std::isfinite(p.server->extent.left)) flags |= kVRXPaintFlagBounded;
  return flags;
}

engine::Box PatternBounds(KLUContainer paint) {
  const Pattern& p = CheckedPattern(paint);
  if (p.server) return p.server->extent;
  if (p.image.Get()) {
    const engine::Matrix& m = p.matrix;
    engine::Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    // The unit square's corners go through the matrix, and the box around them also holds for
    // rotated or mirrored images. With a = 100, d = 50, e = 10, f = 20 and no skew it runs from
    // 10, 20 to 110, 70.
    for (const auto& [u, v] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}}) {
      const float x = m.a * u + m.c * v + m.e, y = m.b * u + m.d * v + m.f;
      box = {std::min(box.left, x), std::min(box.bottom, y), std::max(box.right, x),
             std::max(box.top, y)};
    }
    return box;
  }
  // Tilings, composites, soft masks and shadings without a server report no limit.
  return {-INFINITY, -INFINITY, INFINITY, INFINITY};
}

uint32_t PatternID(KLUContainer paint) {
  return CheckedPattern(paint).id;
}

KLUError NewCompositeServer(KLUContainer* out, KLUContainer list, VRXPaintValue blend) {
  *OutParam(out) = nullptr;
  if (blend > 15) throw Failure("unknown blend mode");
  const auto lists = Published<VRXPaintListProcs>(vrx_names::kPaintList);
  // A missing procedure counts as an empty list and is refused by the same test.
  const int32_t count = lists.GetNumPaints ? lists.GetNumPaints(list) : 0;
  if (count <= 0) throw Failure("a composite needs a list of paints");
  auto p = std::make_unique<Pattern>();
  p->type = blend == kVRXCompositeInks ? kVRXCompositePaint2 : kVRXCompositePaint;
  p->blend = int32_t(blend);
  for (int32_t i = 0; i < count; ++i) {
    const KLUContainer paint = lists.GetNthPaint(list, i);
    // Refused now, because PaintPattern would otherwise throw only when the composite is drawn.
    // Other patterns, composites among them, are allowed and fall under the nesting limit.
    if (IsSoftMaskPaint(paint)) throw Failure("a soft mask does not paint");
    p->components.emplace_back(paint);
  }
  *out = MakePattern(std::move(p));
  return nullptr;
}

KLUError NewCompositeServer2(KLUContainer* out, KLUContainer list) {
  return NewCompositeServer(out, list, kVRXCompositeInks);
}

KLUError NewImageServer(KLUContainer* out, KLUContainer image, VRXPaintValue matrix,
                        VRXPaintValue mode, VRXPaintValue) {
  *OutParam(out) = nullptr;
  if (mode != 0) throw Failure("unknown image paint mode");
  const ImageRows checked(image);
  auto p = std::make_unique<Pattern>();
  p->type = kVRXImagePaint;
  p->image = Ref(image);
  p->space = checked.space;
  p->matrix = MatrixFrom(reinterpret_cast<const void*>(matrix));
  *out = MakePattern(std::move(p));
  return nullptr;
}

KLUError GetImageParameters(KLUContainer paint, KLUContainer* image, VRXMatrix* matrix,
                            int32_t* mode) {
  const Pattern* p = PatternOf(paint);
  if (!p || !p->image.Get()) throw Failure("not an image paint");
  if (image) *image = p->image.Get();
  if (matrix)
    *matrix = {p->matrix.a, p->matrix.b, p->matrix.c, p->matrix.d, p->matrix.e, p->matrix.f};
  if (mode) *mode = 0;
  return nullptr;
}

KLUError NumCompositePaintServers(KLUContainer paint, int32_t* count) {
  float rgb[3], alpha;
  const Pattern* p = PatternOf(paint);
  // A constant colour is a valid paint with no components, so it answers 0, as does a pattern that
  // is no composite. Only something that is neither fails.
  if (!p && !PaintColour(paint, rgb, &alpha)) throw Failure("not a paint");
  *OutParam(count) = p ? int32_t(p->components.size()) : 0;
  return nullptr;
}

KLUError GetPaintServerFromComposite(KLUContainer paint, int32_t index, KLUContainer* out) {
  const Pattern& p = CheckedPattern(paint);
  *OutParam(out) = nullptr;
  // The negative test must come before the cast, which would turn -1 into a huge index.
  if (index < 0 || size_t(index) >= p.components.size()) throw Failure("no such paint");
  *out = p.components[size_t(index)].Get();
  return nullptr;
}

KLUError ConvertCompositeToProcess(KLUContainer* out, KLUContainer paint, KLUContainer space) {
  *OutParam(out) = nullptr;
  const Pattern& p = CheckedPattern(paint);
  if (p.components.empty()) throw Failure("not a composite");
  if (p.blend != 0 && p.blend != kVRXCompositeInks) {
    throw Failure("only laid or overprinted composites convert to one colour");
  }
  const VRXColorSpaceProcs spaces = ColorSpaceProcedures();
  if (!space || spaces.GetFamily(space) < 0) throw Failure("not a colour space");
  const int32_t n = spaces.NumComponents(space);
  if (n <= 0 || n > 32) throw Failure("unsupported colour space for a paint");
  // White is the neutral start for multiplying. When the paints are simply laid over one another,
  // the first replaces it.
  float mixed[3] = {1, 1, 1};
  for (const Ref& component : p.components) {
    float rgb[3], alpha;
    if (!PaintColour(component.Get(), rgb, &alpha)) {
      throw Failure("only a composite of constant colours converts to one colour");
    }
    // With inks the channels multiply, so reds of 0.5 and 0.8 give 0.4. With blend 0 each colour
    // replaces the one before and the last remains. The check above has ruled out other blends.
    for (int c = 0; c < 3; ++c) mixed[c] = p.blend ? mixed[c] * rgb[c] : rgb[c];
  }
  std::vector<float> values(size_t(n), 0.f);
  Check(spaces.ConvertOneColor(g_rgb, mixed, space, values.data()));
  // Received in a local, so `out` stays null if making the paint fails.
  KLUContainer made = nullptr;
  Check(Published<VRXNewPaintProcs>(vrx_names::kNewPaint)
            .NewConstantServer(&made, space, values.data()));
  *out = made;
  return nullptr;
}

// Has to run before a paint is made or tested, as both the class and the RGB space come from here.
// RegisterInterface returns an error or null, so the result is true on success.
bool RegisterPatterns(KLUContainer device_rgb) {
  const KLUClassDesc desc{sizeof(KLUClassDesc), "VRX.PatternPaint", nullptr, 0, nullptr};
  g_rgb = device_rgb;
  return !Base().containers.RegisterInterface(&g_pattern_class, &desc);
}

}  // namespace vrx
