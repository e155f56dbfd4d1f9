#pragma once
// A drawing canvas over a caller's pixels: 4 bytes per pixel, a leading byte
// that holds no colour, then R, G, B; row 0 is the top. Marks are rasterised
// by MuPDF's draw device straight into the bytes, so what a port draws looks
// as MuPDF draws it.
//
// Each mark writes the area it may have touched into the caller's bytes
// before it returns, drawing over what the bytes hold then. The leading bytes
// are the canvas's own: it keeps them 0xFF (Erase, or the first mark when
// the bytes were never erased), and a caller that changes them changes how
// later marks blend. Inside a transparency group the marks collect in the
// group and reach the bytes when the outermost group ends.
//
// A canvas is used by one thread at a time and needs no PDF-library start on
// that thread. Failures raise EngineError (std::bad_alloc for memory); a
// failure while marks are being painted may leave part of them in the bytes.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "meetrix/engine/pdf.h"

namespace meetrix::engine {

// x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// `first` applied, then `then`.
MEETRIX_ENGINE_API Matrix Concat(const Matrix& first, const Matrix& then);

// A path in user space: segments with their points.
class MEETRIX_ENGINE_API Path {
 public:
  enum class Op : uint8_t { kMove, kLine, kCurve, kClose };

  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void CurveTo(float x1, float y1, float x2, float y2, float x3, float y3);
  void Close();
  // A closed rectangle from one corner to the other.
  void Rect(float x0, float y0, float x1, float y1);
  void Clear();

  bool Empty() const { return m_ops.empty(); }
  bool HasCurrentPoint() const { return m_has_current; }
  float CurrentX() const { return m_current_x; }
  float CurrentY() const { return m_current_y; }
  const std::vector<Op>& Ops() const { return m_ops; }
  // Two numbers per point: one point for a move or line, three for a curve.
  const std::vector<float>& Coords() const { return m_coords; }

 private:
  std::vector<Op> m_ops;
  std::vector<float> m_coords;
  float m_current_x = 0, m_current_y = 0;
  float m_start_x = 0, m_start_y = 0;
  bool m_has_current = false;
};

struct StrokeStyle {
  float width = 1;
  float miter_limit = 10;
  int32_t cap = 0;   // 0 butt, 1 round, 2 square
  int32_t join = 0;  // 0 miter, 1 round, 2 bevel
  std::vector<float> dash;
  float dash_phase = 0;
};

// One clip of a graphics state: the path as it was given and the matrix in
// force then. With a stroke style the clip is the area that stroke would
// paint (a stroke with a pattern paints through it).
struct ClipEntry {
  std::shared_ptr<const Path> path;
  Matrix ctm;
  bool even_odd = false;
  std::shared_ptr<const StrokeStyle> stroke;
};

// Separable and non-separable blend modes, in PDF's order (0 normal, 1
// multiply, 2 screen, ... 15 luminosity).
struct Colour {
  float rgb[3] = {0, 0, 0};
  float alpha = 1;
  int32_t blend = 0;
};

struct Canvas;

// A canvas over width x height pixels starting at `pixels`, rows `stride`
// bytes apart (at least 4 x width). The bytes must outlive the canvas.
MEETRIX_ENGINE_API Canvas* NewCanvas(uint8_t* pixels, int32_t width, int32_t height,
                                     int32_t stride);
MEETRIX_ENGINE_API void DropCanvas(Canvas* canvas) noexcept;
MEETRIX_ENGINE_API int32_t CanvasWidth(const Canvas* canvas);
MEETRIX_ENGINE_API int32_t CanvasHeight(const Canvas* canvas);

// Paints every pixel white (the leading bytes too).
MEETRIX_ENGINE_API void CanvasErase(Canvas* canvas);
MEETRIX_ENGINE_API void CanvasFill(Canvas* canvas, const Path& path, const Matrix& ctm,
                                   bool even_odd, const Colour& colour,
                                   std::span<const ClipEntry> clips);
MEETRIX_ENGINE_API void CanvasStroke(Canvas* canvas, const Path& path, const Matrix& ctm,
                                     const StrokeStyle& style, const Colour& colour,
                                     std::span<const ClipEntry> clips);
// A transparency group over `area` (user space through ctm), clipped by the
// clips; the group's marks are composited with alpha and blend mode when it
// ends. Groups nest.
MEETRIX_ENGINE_API void CanvasBeginGroup(Canvas* canvas, const Box& area, const Matrix& ctm,
                                         bool isolated, bool knockout, const Colour& colour,
                                         std::span<const ClipEntry> clips);
// False when no group is open.
MEETRIX_ENGINE_API bool CanvasEndGroup(Canvas* canvas);
MEETRIX_ENGINE_API int32_t CanvasGroupDepth(const Canvas* canvas);

// A shading of one of PDF's seven types in its own space, its colours in
// device RGB. Axial and radial shadings, and meshes whose colours are a
// parameter, are sampled in 256 colours along the parameter (as PDF samples
// a shading's function).
struct Shading {
  enum class Kind : uint8_t { kAxial, kRadial, kFunction, kFreeForm, kLattice, kCoons, kTensor };
  Kind kind = Kind::kAxial;
  float coords[6] = {};  // x0 y0 x1 y1 (axial); x0 y0 r0 x1 y1 r1 (radial)
  bool extend[2] = {false, false};
  float rgb[256][3] = {};
  // Function-based: (divisions + 1)^2 RGB samples, rows of x from domain
  // x0 to x1 at y from y0 to y1, the domain mapped by `matrix`.
  float domain[4] = {0, 1, 0, 1};  // x0 x1 y0 y1
  Matrix matrix;
  int32_t divisions = 0;
  std::vector<float> grid;
  // Meshes: PDF's stream layout with 8-bit flags, 32-bit coordinates and
  // 16-bit colour values; 3 RGB values a vertex, or 1 parameter when
  // `parametric` (rgb spans the parameter from decode[4] to decode[5]).
  std::vector<uint8_t> mesh;
  bool parametric = false;
  int32_t vertices_per_row = 0;  // lattices
  float decode[10] = {};         // x0 x1 y0 y1, then two per colour value
  // Nothing is painted outside `bbox` (shading space) when set.
  bool bounded = false;
  Box bbox;
};
// Paints the shading through ctm wherever the clips let it.
MEETRIX_ENGINE_API void CanvasFillShading(Canvas* canvas, const Shading& shading, const Matrix& ctm,
                                          float alpha, std::span<const ClipEntry> clips);
// A soft mask over `area` (user space through ctm): marks until
// CanvasEndMask make the mask (by luminosity over `backdrop` RGB, or by
// alpha), marks after it are seen through the mask until CanvasPopMask.
// Masks nest with groups; false when no mask is open at that level. With a
// transfer (256 values, indexed by the mask value 0..255), each mask value
// is mapped through it before the mask is used.
MEETRIX_ENGINE_API void CanvasBeginMask(Canvas* canvas, const Box& area, const Matrix& ctm,
                                        bool luminosity, const float* backdrop,
                                        std::span<const ClipEntry> clips,
                                        const uint8_t* transfer = nullptr);
MEETRIX_ENGINE_API bool CanvasEndMask(Canvas* canvas);
MEETRIX_ENGINE_API bool CanvasPopMask(Canvas* canvas);

// What a port offers the PDF library to draw into: its canvas, where PDF user
// space lands on it, and its clips. Borrowed from the port for one call.
struct PortTarget {
  Canvas* canvas = nullptr;
  Matrix ctm;
  std::vector<ClipEntry> clips;
};
// Registered by the graphics library: fills the target for a port of its
// own, false for anything else.
using PortTargetProc = bool (*)(void* port, PortTarget* target);
MEETRIX_ENGINE_API void SetPortTargetProc(PortTargetProc proc);
// The one lookup every drawing of PDF content into a port goes through.
// Raises kBadParameter for a port that cannot be drawn into.
MEETRIX_ENGINE_API PortTarget FindPortTarget(void* port);

}  // namespace meetrix::engine
