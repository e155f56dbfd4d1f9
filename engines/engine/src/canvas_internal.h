#pragma once
// What the engine's PDF drawing needs of the canvas: MuPDF's devices behind a
// port, with its clips pushed.

#include <span>

#include "internal.h"
#include "meetrix/engine/canvas.h"

namespace meetrix::engine {

inline fz_matrix ToFz(const Matrix& m) {
  return fz_make_matrix(m.a, m.b, m.c, m.d, m.e, m.f);
}

// The style as MuPDF's stroke state, whose dash list has room for `room`
// lengths (the rest are dropped).
void SetStrokeState(fz_stroke_state* stroke, const StrokeStyle& style, int room);

// Runs body(ctx, device, data) inside a MuPDF try on ctx, with the clips
// pushed, once on each of the canvas's devices that its area reaches. The
// body makes MuPDF calls only and may raise; its error leaves as EngineError
// (`code`, `what`), and what it drew before stays in the bytes.
using CanvasBody = void (*)(fz_context* ctx, fz_device* device, void* data);
void RunOnCanvas(fz_context* ctx, Canvas* canvas, std::span<const ClipEntry> clips, int32_t code,
                 const char* what, CanvasBody body, void* data);

}  // namespace meetrix::engine
