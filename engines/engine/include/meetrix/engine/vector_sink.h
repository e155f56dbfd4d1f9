#pragma once
// The drawing interface between the vector device, which turns what a page
// or a port draws into marks, and whatever keeps those marks as vectors (the
// SWF movie writer, a test's recorder).
//
// Geometry is in twips (1/20 point) of the target, y down, origin at the
// target's top-left corner. Every coordinate, width and matrix entry the
// device sends is finite; a sink still refuses what it cannot store.
//
// The device sends, in drawing order: fills and strokes of paths, glyph runs,
// images, and brackets (clips, groups) that nest properly and are balanced at
// every exit, failures included. Clips intersect: a mark is seen only inside
// every clip pushed and not yet popped.
//
// A sink reports a failure by throwing (std::exception); the device stops the
// drawing at once, pops what it pushed, and the failure reaches the caller of
// the drawing. Sinks are used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace meetrix::engine {

// x' = a x + c y + e, y' = b x + d y + f.
struct SinkMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

struct SinkPoint {
  double x = 0;
  double y = 0;
};

// Segments with their points: one point for a move or a line, two for a
// quadratic curve (control, end), three for a cubic (two controls, end).
struct SinkPath {
  enum class Verb : uint8_t { kMove, kLine, kQuad, kCubic, kClose };
  std::vector<Verb> verbs;
  std::vector<SinkPoint> points;
};

// Not premultiplied.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct GradientStop {
  float offset = 0;  // 0 to 1, rising
  Rgba colour;
};

// Geometry in the gradient's own space, placed by `to_target`. Linear: from
// point 0 to point 1 (radii unused). Radial: from circle 0 to circle 1, so a
// focal gradient has a small circle 0 inside circle 1. Outside the two ends
// the end colours extend where the flags say, else nothing is painted.
struct Gradient {
  enum class Kind : uint8_t { kLinear, kRadial };
  Kind kind = Kind::kLinear;
  SinkPoint p0, p1;
  double r0 = 0, r1 = 0;
  SinkMatrix to_target;
  std::vector<GradientStop> stops;  // at least two
  bool extend_start = true;
  bool extend_end = true;
};

// A bitmap: RGBA pixels, or the bytes of a JPEG file kept as they were (then
// `rgba` may be empty, and `jpeg_alpha`, when not empty, is one alpha byte a
// pixel). Row 0 is the top. `key` is the same for the same content, so a
// sink can store one bitmap once however often it is drawn.
struct SinkImage {
  uint64_t key = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4, not premultiplied
  std::vector<uint8_t> jpeg;
  std::vector<uint8_t> jpeg_alpha;
  bool opaque = true;  // every alpha byte is 255
};

// A bitmap as paint: `to_target` maps pixel space (x right, y down, pixel
// (0, 0) covering the unit square at the origin) to the target.
struct BitmapPaint {
  std::shared_ptr<const SinkImage> image;
  SinkMatrix to_target;
  bool repeat = false;  // tiled over the whole area, else clipped to the image
  bool smooth = false;
};

using Paint = std::variant<Rgba, Gradient, BitmapPaint>;

// The non-zero rule is only sent where even-odd covers the same area, so a
// sink that fills by even-odd alone may ignore the rule.
enum class FillRule : uint8_t { kNonZero, kEvenOdd };

struct SinkStroke {
  double width = 20;  // twips; the device sends only widths that are the same in every direction
  enum class Cap : uint8_t { kButt, kRound, kSquare } cap = Cap::kButt;
  enum class Join : uint8_t { kMiter, kRound, kBevel } join = Join::kMiter;
  double miter_limit = 10;
};

// PDF's blend modes in PDF's order.
enum class BlendMode : uint8_t {
  kNormal,
  kMultiply,
  kScreen,
  kOverlay,
  kDarken,
  kLighten,
  kColorDodge,
  kColorBurn,
  kHardLight,
  kSoftLight,
  kDifference,
  kExclusion,
  kHue,
  kSaturation,
  kColor,
  kLuminosity,
};
inline constexpr int kBlendModeCount = 16;

// One font's glyphs, shared by every run drawn with it. `key` is the same
// for the same font content, whichever document object it came from.
class SinkFont {
 public:
  virtual ~SinkFont() = default;
  uint64_t key = 0;
  std::string name;
  bool bold = false;
  bool italic = false;
  // The glyph's outline in em units (1.0 = the font size), y down, origin on
  // the baseline at the glyph's origin; false when the glyph has none. Only
  // valid while the run that carries the font is being received.
  virtual bool Outline(uint32_t glyph, SinkPath* out) const = 0;
};

struct SinkGlyph {
  uint32_t glyph = 0;    // glyph id in the font
  uint32_t unicode = 0;  // 0 when not known
  SinkPoint origin;      // in the target
  double advance = 0;    // em units along the run's x axis
};

// Glyphs of one font and colour. `em_to_target` is the linear part that maps
// em units (y down) to the target at each glyph's origin; its translation is
// 0.
struct GlyphRun {
  std::shared_ptr<const SinkFont> font;
  SinkMatrix em_to_target;
  std::vector<SinkGlyph> glyphs;
  Rgba colour;
};

struct SinkGroup {
  BlendMode blend = BlendMode::kNormal;
  float alpha = 1;  // constant alpha applied to the group as a whole
  bool isolated = false;
  bool knockout = false;
};

// What a sink can take; the device sends nothing it cannot.
struct SinkCapabilities {
  int32_t swf_version = 9;
  // Groups with a blend mode the target has, and constant alpha, are kept as
  // groups; otherwise the device flattens them.
  bool live_transparency = false;
  // The blend modes the target has natively, a bit per BlendMode.
  uint32_t native_blend_modes = 1u;
  // Further blend modes the target can draw through a shader of its own.
  uint32_t shader_blend_modes = 0;
};

class VectorSink {
 public:
  virtual ~VectorSink() = default;

  virtual SinkCapabilities Capabilities() const = 0;

  virtual void FillPath(const SinkPath& path, FillRule rule, const Paint& paint) = 0;
  virtual void StrokePath(const SinkPath& path, const SinkStroke& stroke, const Rgba& colour) = 0;
  virtual void DrawGlyphs(const GlyphRun& run) = 0;
  // `to_target` as in BitmapPaint; `alpha` multiplies the image's own.
  virtual void DrawImage(const std::shared_ptr<const SinkImage>& image, const SinkMatrix& to_target,
                         float alpha, bool smooth) = 0;

  virtual void PushClip(const SinkPath& path, FillRule rule) = 0;
  virtual void PopClip() = 0;

  virtual void BeginGroup(const SinkGroup& group) = 0;
  virtual void EndGroup() = 0;
};

}  // namespace meetrix::engine
