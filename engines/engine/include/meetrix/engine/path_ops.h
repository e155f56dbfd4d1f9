#pragma once
// Area operations on outlines: Boolean combinations of two filled outlines
// and the area a stroke covers. Curves are flattened to within
// kPathTolerance first; results are closed polygons without overlaps, so
// the non-zero and even-odd rules fill them alike.

#include <functional>

#include "meetrix/engine/pdf.h"
#include "meetrix/engine/vector_sink.h"

namespace meetrix::engine {

// Coordinates are kept to 1/1024 of a unit; curves stay within this of
// their chords.
inline constexpr double kPathTolerance = 1.0 / 256;

enum class PathOp : uint8_t { kUnion, kIntersect, kSubtract, kXor };

// The area of `a` op `b`, each filled by its own rule.
MEETRIX_ENGINE_API SinkPath CombinePaths(const SinkPath& a, bool a_even_odd, const SinkPath& b,
                                         bool b_even_odd, PathOp op);

// The area `stroke` covers along `path` (open subpaths get the caps, closed
// ones join all round). Bevel joins are cut square at half the width.
MEETRIX_ENGINE_API SinkPath StrokeArea(const SinkPath& path, const SinkStroke& stroke);

// The area a stroke of varying width covers: at a point a fraction t of
// the way along its subpath, the width is stroke.width * width_at(t) (below
// 0 counts as 0). Joins and caps are round.
MEETRIX_ENGINE_API SinkPath VariableStrokeArea(const SinkPath& path, const SinkStroke& stroke,
                                               const std::function<double(double)>& width_at);

// The area `path` covers under its fill rule.
MEETRIX_ENGINE_API double FilledArea(const SinkPath& path, bool even_odd);

}  // namespace meetrix::engine

namespace meetrix::engine {

// The outlines of `utf8` set in the font file `font` (TrueType, OpenType,
// Type 1, CFF) at `size` units per em, the baseline starting at `origin`
// and advancing by the glyphs' widths, y growing downwards. Characters the
// font lacks take its missing glyph; malformed UTF-8 takes U+FFFD. Raises
// kBadParameter for a font that cannot be read.
MEETRIX_ENGINE_API SinkPath TextOutline(const std::vector<uint8_t>& font, const std::string& utf8,
                                        double size, SinkPoint origin);

}  // namespace meetrix::engine
