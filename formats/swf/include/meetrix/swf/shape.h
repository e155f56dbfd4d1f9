#pragma once
// Shapes as SWF stores them: one fill or one line style, edges in whole twips
// with cubic curves stood for by quadratic ones within a tolerance.

#include <cstdint>
#include <vector>

#include "meetrix/engine/vector_sink.h"
#include "meetrix/swf/tag_writer.h"

namespace meetrix::swf {

using CharacterId = uint16_t;

struct GradientStop {
  uint8_t ratio = 0;
  Colour colour;
};

struct FillStyle {
  enum class Kind : uint8_t { kSolid, kLinear, kRadial, kFocal, kBitmap };
  Kind kind = Kind::kSolid;
  Colour colour;
  Matrix matrix;                     // gradient square or bitmap pixels to shape space
  std::vector<GradientStop> stops;   // 1 to 15, ratios rising
  double focal = 0;                  // -1 to 1
  CharacterId bitmap = 0;
  bool repeat = false;
  bool smooth = false;
};

struct LineStyle {
  uint16_t width = 20;
  engine::SinkStroke::Cap cap = engine::SinkStroke::Cap::kButt;
  engine::SinkStroke::Join join = engine::SinkStroke::Join::kMiter;
  double miter_limit = 10;
  Colour colour;
};

struct Bounds {
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool empty = true;
  void Add(int32_t x, int32_t y);
  void Add(const Bounds& other);
  void Grow(int32_t by);
};

// The largest number of quadratic pieces one cubic becomes, so the work per
// curve stays bounded whatever the tolerance.
inline constexpr int kMaxCubicDepth = 10;

// Maps the sink's gradient onto SWF's (at most 15 stops, fitted); the linear
// part of `to_shape` places the gradient's own space in the shape.
FillStyle GradientFill(const engine::Gradient& gradient);

class ShapeBuilder {
 public:
  // `scale` multiplies every input coordinate (20480 for glyphs in em units).
  ShapeBuilder(double tolerance, double scale = 1);

  // Edges of the path; fills close every sub-path, strokes keep open ones
  // open. Style 1 of the fill or line array is used.
  void AddPath(const engine::SinkPath& path, bool fill);
  bool HasEdges() const { return m_edges; }
  const Bounds& EdgeBounds() const { return m_bounds; }

  // The body of a DefineShape4 with this single style, after the id.
  Bytes DefineShape4(const FillStyle* fill, const LineStyle* line);
  // A glyph's SHAPE for DefineFont3 (one fill bit, no line bits).
  Bytes GlyphShape();

 private:
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void QuadTo(double cx, double cy, double x, double y, int depth = 0);
  void CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y, int depth = 0);
  void StraightEdge(int32_t dx, int32_t dy);
  void StyleChange(int32_t x, int32_t y);

  double m_tolerance;
  double m_scale;
  bool m_fill = true;
  unsigned m_fill_bits = 0;
  unsigned m_line_bits = 0;
  BitWriter m_records;
  bool m_first_style = true;
  bool m_edges = false;
  bool m_open = false;  // a sub-path has begun
  double m_start_x = 0, m_start_y = 0, m_cur_x = 0, m_cur_y = 0;  // scaled, unrounded
  int32_t m_pen_x = 0, m_pen_y = 0;                                // rounded pen
  int32_t m_sub_x = 0, m_sub_y = 0;                                // rounded sub-path start
  Bounds m_bounds;
};

}  // namespace meetrix::swf
