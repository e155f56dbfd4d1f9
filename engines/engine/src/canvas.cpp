// The canvas: MuPDF's draw device over the caller's pixels. MuPDF has no
// pixel format with a leading unused byte, so the rows above the last are an
// RGB pixmap with alpha laid over the bytes from the first pixel's R: each
// pixel's alpha is the next pixel's leading byte, kept at 0xFF, so drawing
// there is drawing on an opaque page. The last pixel's alpha would lie past
// the bytes, so the last row is drawn through a one-row RGB shadow. MuPDF
// raises with longjmp: code inside fz_try holds no C++ object that needs
// destroying.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "canvas_internal.h"
#include "vector_device.h"

namespace meetrix::engine {

// A soft mask with a transfer: MuPDF's masks have none, so its content is
// recorded, drawn apart, mapped through the transfer and clipped by as an
// image mask.
struct MaskCapture {
  fz_display_list* list = nullptr;
  fz_device* device = nullptr;  // records into `list`
  fz_rect bounds = fz_empty_rect;
  bool luminosity = false;
  float backdrop[3] = {0, 0, 0};
  uint8_t transfer[256] = {};
};

struct Canvas {
  fz_context* ctx = nullptr;  // the canvas's own clone, for its own marks
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  fz_pixmap* direct = nullptr;  // rows 0 to height - 2 in place; none for one row
  fz_pixmap* edge = nullptr;    // the last row's shadow
  fz_device* device = nullptr;  // over `direct`, or a sink canvas's device
  fz_device* edge_device = nullptr;
  // A failed mark whose devices could not be made again leaves it unusable.
  bool usable = false;
  // Every leading byte that serves as an alpha is 0xFF: set by Erase, or by
  // the first mark that draws in place.
  bool opaque = false;
  // Clips pushed for each open group or mask, innermost last, and what each
  // one is.
  std::vector<int> group_clips;
  std::vector<uint8_t> brackets;
  // Masks with a transfer being recorded, innermost last: marks go to the
  // innermost one's recording.
  std::vector<MaskCapture> captures;
  // A sink canvas has no pixels: its device sends the marks to the sink.
  std::shared_ptr<VectorSink> sink;
  VectorOptions options;
  VectorStats stats;
  fz_rect sink_area = fz_empty_rect;
};

namespace {

std::atomic<PortTargetProc> g_port_target{nullptr};

// What an open bracket of the canvas is.
constexpr uint8_t kGroupBracket = 0;
constexpr uint8_t kMaskBracket = 1;     // its marks make the mask
constexpr uint8_t kMaskedBracket = 2;   // its marks are seen through the mask
constexpr uint8_t kCaptureBracket = 3;  // its marks make a mask with a transfer

[[noreturn]] void Raise(int caught, int32_t code, const char* what, const char* message) {
  if (caught == FZ_ERROR_MEMORY) throw std::bad_alloc();
  throw EngineError(code, std::string(what) + ": " + message);
}

Canvas* Checked(Canvas* canvas) {
  if (!canvas) throw EngineError(kBadParameter, "no canvas");
  if (!canvas->usable) throw EngineError(kGeneral, "the canvas failed and cannot draw");
  return canvas;
}

fz_irect WholeArea(const Canvas* canvas) {
  return fz_make_irect(0, 0, canvas->width, canvas->height);
}

// A device and the pixels it reaches.
struct Band {
  fz_device* device;
  fz_irect area;
};

// The canvas's devices that reach into `area`, at most two.
int Bands(const Canvas* canvas, fz_irect area, Band (&bands)[2]) {
  int count = 0;
  auto add = [&](fz_device* device, fz_irect reach) {
    if (device && !fz_is_empty_irect(fz_intersect_irect(reach, area))) {
      bands[count++] = Band{device, reach};
    }
  };
  if (!canvas->captures.empty()) {
    add(canvas->captures.back().device, WholeArea(canvas));
  } else if (canvas->sink) {
    add(canvas->device, WholeArea(canvas));
  } else {
    const int last = canvas->height - 1;
    add(canvas->device, fz_make_irect(0, 0, canvas->width, last));
    add(canvas->edge_device, fz_make_irect(0, last, canvas->width, canvas->height));
  }
  return count;
}

bool TouchesEdge(const Canvas* canvas, fz_irect area) {
  return canvas->edge && area.y1 >= canvas->height && !fz_is_empty_irect(area);
}

bool TouchesDirect(const Canvas* canvas, fz_irect area) {
  return canvas->direct && area.y0 < canvas->height - 1 && !fz_is_empty_irect(area);
}

// The alpha bytes of the in-place rows: the leading byte after each pixel.
void MakeOpaque(Canvas* canvas) {
  if (canvas->opaque || !canvas->direct) return;
  for (int32_t y = 0; y + 1 < canvas->height; ++y) {
    uint8_t* row = canvas->pixels + ptrdiff_t(y) * canvas->stride;
    for (int32_t x = 1; x <= canvas->width; ++x) row[4 * x] = 0xFF;
  }
  canvas->opaque = true;
}

// The last row's shadow takes the caller's bytes of the area.
void LoadEdge(Canvas* canvas, fz_irect area) {
  if (!TouchesEdge(canvas, area)) return;
  uint8_t* to = fz_pixmap_samples(canvas->ctx, canvas->edge) + 3 * area.x0;
  const uint8_t* from =
      canvas->pixels + ptrdiff_t(canvas->height - 1) * canvas->stride + 4 * area.x0 + 1;
  for (int x = area.x0; x < area.x1; ++x, from += 4, to += 3) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  }
}

// The caller's bytes of the last row take the shadow's; the leading bytes
// are left alone.
void StoreEdge(Canvas* canvas, fz_irect area) {
  if (!TouchesEdge(canvas, area)) return;
  const uint8_t* from = fz_pixmap_samples(canvas->ctx, canvas->edge) + 3 * area.x0;
  uint8_t* to = canvas->pixels + ptrdiff_t(canvas->height - 1) * canvas->stride + 4 * area.x0 + 1;
  for (int x = area.x0; x < area.x1; ++x, from += 3, to += 4) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  }
}

void DropDevice(fz_context* ctx, fz_device* device) {
  fz_try(ctx) {
    if (device) fz_close_device(ctx, device);
  }
  fz_catch(ctx) {
    // The device's results are dropped anyway.
  }
  fz_drop_device(ctx, device);
}

void DropCaptures(Canvas* canvas) {
  for (MaskCapture& capture : canvas->captures) {
    DropDevice(canvas->ctx, capture.device);
    fz_drop_display_list(canvas->ctx, capture.list);
  }
  canvas->captures.clear();
}

// After a failed mark the devices' stacks may be unbalanced: start again
// with fresh devices. Open groups are lost with them.
void ResetDevice(Canvas* canvas) {
  fz_context* ctx = canvas->ctx;
  DropCaptures(canvas);
  DropDevice(ctx, std::exchange(canvas->device, nullptr));
  DropDevice(ctx, std::exchange(canvas->edge_device, nullptr));
  canvas->group_clips.clear();
  canvas->brackets.clear();
  canvas->usable = false;
  fz_try(ctx) {
    if (canvas->sink) {
      canvas->device =
          NewVectorDevice(ctx, canvas->sink, canvas->options, canvas->sink_area, &canvas->stats);
    } else {
      if (canvas->direct) canvas->device = fz_new_draw_device(ctx, fz_identity, canvas->direct);
      canvas->edge_device = fz_new_draw_device(ctx, fz_identity, canvas->edge);
    }
    canvas->usable = true;
  }
  fz_catch(ctx) {
    // Checked refuses the canvas from now on.
  }
}

// A failed mark: a sink's own failure leaves as it was thrown, a MuPDF one
// as EngineError. The devices start again either way.
[[noreturn]] void Fail(Canvas* canvas, int caught, int32_t code, const char* what,
                       const char* message) {
  std::exception_ptr failure = TakeVectorFailure(canvas->device);
  ResetDevice(canvas);
  if (failure) std::rethrow_exception(failure);
  Raise(caught, code, what, message);
}

fz_path* ToFzPath(fz_context* ctx, const Path& path) {
  fz_path* result = fz_new_path(ctx);
  fz_try(ctx) {
    const float* p = path.Coords().data();
    for (Path::Op op : path.Ops()) {
      switch (op) {
        case Path::Op::kMove:
          fz_moveto(ctx, result, p[0], p[1]);
          p += 2;
          break;
        case Path::Op::kLine:
          fz_lineto(ctx, result, p[0], p[1]);
          p += 2;
          break;
        case Path::Op::kCurve:
          fz_curveto(ctx, result, p[0], p[1], p[2], p[3], p[4], p[5]);
          p += 6;
          break;
        case Path::Op::kClose:
          fz_closepath(ctx, result);
          break;
      }
    }
  }
  fz_catch(ctx) {
    fz_drop_path(ctx, result);
    fz_rethrow(ctx);
  }
  return result;
}

// The bounds of the path's points through the matrix: curves stay inside
// the hull of their control points.
fz_rect PointBounds(const Path& path, const Matrix& ctm) {
  fz_rect r = fz_empty_rect;
  const fz_matrix m = ToFz(ctm);
  const std::vector<float>& c = path.Coords();
  for (size_t i = 0; i + 1 < c.size(); i += 2) {
    r = fz_include_point_in_rect(r, fz_transform_point_xy(c[i], c[i + 1], m));
  }
  return r;
}

float Expansion(const Matrix& m) {
  return std::sqrt(std::max(std::fabs(m.a * m.d - m.b * m.c), 1e-12f)) +
         std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)});
}

// Joins reach out by half the width times the miter limit at most.
fz_rect StrokeBounds(const Path& path, const Matrix& ctm, const StrokeStyle& stroke) {
  const float reach =
      std::max(stroke.width, 1.f) * std::max(stroke.miter_limit, 2.f) * Expansion(ctm);
  return fz_expand_rect(PointBounds(path, ctm), std::min(reach, 1e6f));
}

fz_rect ClipBounds(const ClipEntry& clip) {
  return clip.stroke ? StrokeBounds(*clip.path, clip.ctm, *clip.stroke)
                     : PointBounds(*clip.path, clip.ctm);
}

fz_irect DeviceArea(const Canvas* canvas, fz_rect bounds, std::span<const ClipEntry> clips) {
  for (const ClipEntry& clip : clips) {
    if (clip.path) bounds = fz_intersect_rect(bounds, ClipBounds(clip));
  }
  if (fz_is_empty_rect(bounds)) return fz_empty_irect;
  // One pixel more: anti-aliasing touches the pixels a shape's edge crosses.
  const fz_irect area = fz_irect_from_rect(fz_expand_rect(bounds, 1));
  return fz_intersect_irect(area, WholeArea(canvas));
}

struct ClipRun {
  fz_device* device;
  std::span<const ClipEntry> clips;
  fz_rect scissor;
};

fz_stroke_state* NewStrokeState(fz_context* ctx, const StrokeStyle& style) {
  const int dashes = static_cast<int>(std::min<size_t>(style.dash.size(), 1024));
  fz_stroke_state* stroke = fz_new_stroke_state_with_dash_len(ctx, dashes);
  SetStrokeState(stroke, style, dashes);
  return stroke;
}

// Pushes the clips on the run's device; `pushed` counts the ones in.
void PushClips(fz_context* ctx, const ClipRun& run, volatile int& pushed) {
  for (const ClipEntry& clip : run.clips) {
    if (!clip.path) continue;
    fz_path* path = ToFzPath(ctx, *clip.path);
    fz_stroke_state* stroke = nullptr;
    fz_var(stroke);
    fz_try(ctx) {
      if (clip.stroke) {
        stroke = NewStrokeState(ctx, *clip.stroke);
        fz_clip_stroke_path(ctx, run.device, path, stroke, ToFz(clip.ctm), run.scissor);
      } else {
        fz_clip_path(ctx, run.device, path, clip.even_odd ? 1 : 0, ToFz(clip.ctm), run.scissor);
      }
      pushed = pushed + 1;
    }
    fz_always(ctx) {
      fz_drop_stroke_state(ctx, stroke);
      fz_drop_path(ctx, path);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  }
}

void PopClips(fz_context* ctx, fz_device* device, int count) {
  for (int i = 0; i < count; ++i) fz_pop_clip(ctx, device);
}

// The body on one device, inside the clips.
void RunOnDevice(fz_context* ctx, const ClipRun& run, CanvasBody body, void* data) {
  volatile int pushed = 0;
  fz_try(ctx) {
    PushClips(ctx, run, pushed);
    body(ctx, run.device, data);
  }
  fz_always(ctx) {
    PopClips(ctx, run.device, pushed);
  }
  fz_catch(ctx) {
    fz_rethrow(ctx);
  }
}

void RunOnBands(fz_context* ctx, const Band* bands, int count, fz_irect area,
                std::span<const ClipEntry> clips, CanvasBody body, void* data) {
  for (int i = 0; i < count; ++i) {
    const fz_rect scissor = fz_rect_from_irect(fz_intersect_irect(area, bands[i].area));
    RunOnDevice(ctx, ClipRun{bands[i].device, clips, scissor}, body, data);
  }
}

// One mark over `area`: clips, body, pop on each device it reaches. Outside
// groups the in-place rows are drawn as they stand and the last row goes
// through its shadow.
void RunOnArea(fz_context* ctx, Canvas* canvas, fz_irect area, std::span<const ClipEntry> clips,
               int32_t code, const char* what, CanvasBody body, void* data) {
  Band bands[2];
  const int count = Bands(canvas, area, bands);
  if (count == 0) return;
  const bool direct = canvas->group_clips.empty();
  if (direct) {
    if (TouchesDirect(canvas, area)) MakeOpaque(canvas);
    LoadEdge(canvas, area);
  }
  volatile int caught = FZ_ERROR_NONE;
  char message[256] = "";
  fz_try(ctx) {
    RunOnBands(ctx, bands, count, area, clips, body, data);
  }
  fz_catch(ctx) {
    caught = fz_caught(ctx);
    std::snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
  }
  if (caught != FZ_ERROR_NONE) Fail(canvas, caught, code, what, message);
  if (direct) StoreEdge(canvas, area);
}

struct FillData {
  const Path* path;
  fz_matrix ctm;
  bool even_odd;
  const StrokeStyle* stroke;  // null for a fill
  const Colour* colour;
  fz_rect bounds;
};

void MarkBody(fz_context* ctx, fz_device* device, void* data) {
  const auto* mark = static_cast<const FillData*>(data);
  const Colour& colour = *mark->colour;
  fz_path* path = ToFzPath(ctx, *mark->path);
  fz_stroke_state* stroke = nullptr;
  fz_var(stroke);
  fz_try(ctx) {
    if (mark->stroke) stroke = NewStrokeState(ctx, *mark->stroke);
    // A blend mode other than normal needs a group to blend against.
    if (colour.blend != 0)
      fz_begin_group(ctx, device, mark->bounds, nullptr, 0, 0, colour.blend, 1);
    if (stroke) {
      fz_stroke_path(ctx, device, path, stroke, mark->ctm, fz_device_rgb(ctx), colour.rgb,
                     colour.alpha, fz_default_color_params);
    } else {
      fz_fill_path(ctx, device, path, mark->even_odd ? 1 : 0, mark->ctm, fz_device_rgb(ctx),
                   colour.rgb, colour.alpha, fz_default_color_params);
    }
    if (colour.blend != 0) fz_end_group(ctx, device);
  }
  fz_always(ctx) {
    fz_drop_stroke_state(ctx, stroke);
    fz_drop_path(ctx, path);
  }
  fz_catch(ctx) {
    fz_rethrow(ctx);
  }
}

bool Finite(const Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

void Mark(Canvas* canvas, const Path& path, const Matrix& ctm, bool even_odd,
          const StrokeStyle* stroke, const Colour& colour, std::span<const ClipEntry> clips) {
  Checked(canvas);
  if (path.Empty() || !Finite(ctm)) return;
  const fz_rect bounds = stroke ? StrokeBounds(path, ctm, *stroke) : PointBounds(path, ctm);
  const FillData data{&path, ToFz(ctm), even_odd, stroke, &colour, bounds};
  RunOnArea(canvas->ctx, canvas, DeviceArea(canvas, bounds, clips), clips, kGeneral,
            stroke ? "cannot stroke" : "cannot fill", &MarkBody, const_cast<FillData*>(&data));
}

}  // namespace

void SetStrokeState(fz_stroke_state* stroke, const StrokeStyle& style, int room) {
  const int dashes = static_cast<int>(std::min<size_t>(style.dash.size(), size_t(room)));
  stroke->linewidth = style.width;
  stroke->miterlimit = style.miter_limit;
  const auto cap = static_cast<fz_linecap>(std::clamp(style.cap, 0, 2));
  stroke->start_cap = stroke->dash_cap = stroke->end_cap = cap;
  stroke->linejoin = static_cast<fz_linejoin>(std::clamp(style.join, 0, 2));
  stroke->dash_phase = style.dash_phase;
  stroke->dash_len = dashes;
  for (int i = 0; i < dashes; ++i) stroke->dash_list[i] = style.dash[size_t(i)];
}

Matrix Concat(const Matrix& first, const Matrix& then) {
  const fz_matrix m = fz_concat(ToFz(first), ToFz(then));
  return Matrix{m.a, m.b, m.c, m.d, m.e, m.f};
}

void Path::MoveTo(float x, float y) {
  m_ops.push_back(Op::kMove);
  m_coords.insert(m_coords.end(), {x, y});
  m_current_x = m_start_x = x;
  m_current_y = m_start_y = y;
  m_has_current = true;
}

void Path::LineTo(float x, float y) {
  if (!m_has_current) return MoveTo(x, y);
  m_ops.push_back(Op::kLine);
  m_coords.insert(m_coords.end(), {x, y});
  m_current_x = x;
  m_current_y = y;
}

void Path::CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  if (!m_has_current) MoveTo(x1, y1);
  m_ops.push_back(Op::kCurve);
  m_coords.insert(m_coords.end(), {x1, y1, x2, y2, x3, y3});
  m_current_x = x3;
  m_current_y = y3;
}

void Path::Close() {
  if (!m_has_current) return;
  m_ops.push_back(Op::kClose);
  m_current_x = m_start_x;
  m_current_y = m_start_y;
}

void Path::Rect(float x0, float y0, float x1, float y1) {
  MoveTo(x0, y0);
  LineTo(x1, y0);
  LineTo(x1, y1);
  LineTo(x0, y1);
  Close();
}

void Path::Clear() {
  m_ops.clear();
  m_coords.clear();
  m_has_current = false;
}

Canvas* NewCanvas(uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
  if (!pixels || width <= 0 || height <= 0 || stride / 4 < width) {
    throw EngineError(kBadParameter, "no pixels for a canvas");
  }
  auto* canvas = new Canvas;
  canvas->pixels = pixels;
  canvas->width = width;
  canvas->height = height;
  canvas->stride = stride;
  canvas->ctx = NewClonedContext();
  if (!canvas->ctx) {
    delete canvas;
    throw std::bad_alloc();
  }
  fz_context* ctx = canvas->ctx;
  volatile int caught = FZ_ERROR_NONE;
  char message[256] = "";
  fz_try(ctx) {
    if (height > 1) {
      canvas->direct = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), width, height - 1, nullptr,
                                               1, stride, pixels + 1);
    }
    canvas->edge = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx),
                                           fz_make_irect(0, height - 1, width, height), nullptr, 0);
  }
  fz_catch(ctx) {
    caught = fz_caught(ctx);
    std::snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
  }
  if (caught == FZ_ERROR_NONE) ResetDevice(canvas);
  if (!canvas->usable) {
    DropCanvas(canvas);
    if (caught != FZ_ERROR_NONE) Raise(caught, kGeneral, "cannot make a canvas", message);
    throw EngineError(kGeneral, "cannot make a canvas");
  }
  return canvas;
}

void DropCanvas(Canvas* canvas) noexcept {
  if (!canvas) return;
  fz_context* ctx = canvas->ctx;
  if (ctx) {
    // Nothing more reaches the caller's bytes.
    DropCaptures(canvas);
    DropDevice(ctx, canvas->device);
    DropDevice(ctx, canvas->edge_device);
    fz_drop_pixmap(ctx, canvas->direct);
    fz_drop_pixmap(ctx, canvas->edge);
    fz_drop_context(ctx);
  }
  delete canvas;
}

int32_t CanvasWidth(const Canvas* canvas) {
  return canvas ? canvas->width : 0;
}

int32_t CanvasHeight(const Canvas* canvas) {
  return canvas ? canvas->height : 0;
}

void CanvasErase(Canvas* canvas) {
  Checked(canvas);
  // A sink's target starts blank.
  if (canvas->sink) return;
  const size_t row_bytes = 4 * size_t(canvas->width);
  for (int32_t y = 0; y < canvas->height; ++y) {
    uint8_t* row = canvas->pixels + ptrdiff_t(y) * canvas->stride;
    std::memset(row, 0xFF, row_bytes);
    // The last pixel's alpha in a padded in-place row.
    if (y + 1 < canvas->height && size_t(canvas->stride) > row_bytes) row[row_bytes] = 0xFF;
  }
  canvas->opaque = true;
}

void CanvasFill(Canvas* canvas, const Path& path, const Matrix& ctm, bool even_odd,
                const Colour& colour, std::span<const ClipEntry> clips) {
  Mark(canvas, path, ctm, even_odd, nullptr, colour, clips);
}

void CanvasStroke(Canvas* canvas, const Path& path, const Matrix& ctm, const StrokeStyle& style,
                  const Colour& colour, std::span<const ClipEntry> clips) {
  Mark(canvas, path, ctm, false, &style, colour, clips);
}

namespace {

// The area of a group or mask on the canvas.
fz_rect BracketBounds(const Canvas* canvas, const Box& area, const Matrix& ctm,
                      std::span<const ClipEntry> clips) {
  fz_rect bounds = fz_empty_rect;
  if (Finite(ctm)) {
    bounds =
        fz_transform_rect(fz_make_rect(area.left, area.bottom, area.right, area.top), ToFz(ctm));
  }
  for (const ClipEntry& clip : clips) {
    if (clip.path) bounds = fz_intersect_rect(bounds, ClipBounds(clip));
  }
  return fz_intersect_rect(bounds, fz_rect_from_irect(WholeArea(canvas)));
}

int ClipCount(std::span<const ClipEntry> clips) {
  return int(std::count_if(clips.begin(), clips.end(),
                           [](const ClipEntry& clip) { return clip.path != nullptr; }));
}

// One step of a group or mask on every device, so that each one's stack
// stays balanced.
void OnEveryBand(Canvas* canvas, const char* what, void (*step)(fz_context*, const Band&, void*),
                 void* data) {
  fz_context* ctx = canvas->ctx;
  Band bands[2];
  const int count = Bands(canvas, WholeArea(canvas), bands);
  volatile int caught = FZ_ERROR_NONE;
  char message[256] = "";
  fz_try(ctx) {
    for (int i = 0; i < count; ++i) step(ctx, bands[i], data);
  }
  fz_catch(ctx) {
    caught = fz_caught(ctx);
    std::snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
  }
  if (caught != FZ_ERROR_NONE) Fail(canvas, caught, kGeneral, what, message);
}

struct BracketStart {
  std::span<const ClipEntry> clips;
  fz_rect bounds;
  const Colour* colour;  // a group's
  bool isolated, knockout;
  bool luminosity;  // a mask's
  const float* backdrop;
};

// Opens a bracket: the first takes the bytes over, and marks inside reach
// them when the outermost one closes.
void OpenBracket(Canvas* canvas, uint8_t kind, const BracketStart& start,
                 void (*begin)(fz_context*, const Band&, void*)) {
  if (canvas->group_clips.empty()) {
    MakeOpaque(canvas);
    LoadEdge(canvas, WholeArea(canvas));
  }
  canvas->group_clips.reserve(canvas->group_clips.size() + 1);
  canvas->brackets.reserve(canvas->brackets.size() + 1);
  OnEveryBand(canvas, kind == kGroupBracket ? "cannot start a group" : "cannot start a soft mask",
              begin, const_cast<BracketStart*>(&start));
  canvas->group_clips.push_back(ClipCount(start.clips));
  canvas->brackets.push_back(kind);
}

// Closes the innermost bracket, when it is of `kind`.
bool CloseBracket(Canvas* canvas, uint8_t kind, void (*end)(fz_context*, const Band&, void*)) {
  Checked(canvas);
  if (canvas->brackets.empty() || canvas->brackets.back() != kind) return false;
  int pushed = canvas->group_clips.back();
  OnEveryBand(canvas, kind == kGroupBracket ? "cannot end a group" : "cannot end a soft mask", end,
              &pushed);
  canvas->group_clips.pop_back();
  canvas->brackets.pop_back();
  if (canvas->group_clips.empty()) StoreEdge(canvas, WholeArea(canvas));
  return true;
}

void PushBracketClips(fz_context* ctx, const Band& band, const BracketStart& s) {
  volatile int pushed = 0;
  PushClips(ctx, ClipRun{band.device, s.clips, fz_rect_from_irect(band.area)}, pushed);
}

}  // namespace

void CanvasBeginGroup(Canvas* canvas, const Box& area, const Matrix& ctm, bool isolated,
                      bool knockout, const Colour& colour, std::span<const ClipEntry> clips) {
  Checked(canvas);
  const BracketStart start{
      clips, BracketBounds(canvas, area, ctm, clips), &colour, isolated, knockout, false, nullptr};
  OpenBracket(canvas, kGroupBracket, start, [](fz_context* ctx, const Band& band, void* data) {
    const auto& s = *static_cast<const BracketStart*>(data);
    PushBracketClips(ctx, band, s);
    fz_begin_group(ctx, band.device, s.bounds, nullptr, s.isolated ? 1 : 0, s.knockout ? 1 : 0,
                   std::clamp(s.colour->blend, 0, 15), s.colour->alpha);
  });
}

bool CanvasEndGroup(Canvas* canvas) {
  return CloseBracket(canvas, kGroupBracket, [](fz_context* ctx, const Band& band, void* data) {
    fz_end_group(ctx, band.device);
    PopClips(ctx, band.device, *static_cast<int*>(data));
  });
}

namespace {

// A mask drawn apart is kept to this many pixels: a larger one is drawn
// coarser.
constexpr double kMaxMaskPixels = 16.0 * 1024 * 1024;

void BeginCapture(Canvas* canvas, const BracketStart& start, const uint8_t* transfer) {
  fz_context* ctx = canvas->ctx;
  fz_display_list* list = nullptr;
  fz_device* device = nullptr;
  fz_var(list);
  fz_var(device);
  volatile int caught = FZ_ERROR_NONE;
  char message[256] = "";
  fz_try(ctx) {
    list = fz_new_display_list(ctx, start.bounds);
    device = fz_new_list_device(ctx, list);
  }
  fz_catch(ctx) {
    caught = fz_caught(ctx);
    std::snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
  }
  auto drop = [&] {
    DropDevice(ctx, device);
    fz_drop_display_list(ctx, list);
  };
  if (caught != FZ_ERROR_NONE) {
    drop();
    Raise(caught, kGeneral, "cannot start a soft mask", message);
  }
  MaskCapture capture;
  capture.list = list;
  capture.device = device;
  capture.bounds = start.bounds;
  capture.luminosity = start.luminosity;
  if (start.backdrop) std::copy(start.backdrop, start.backdrop + 3, capture.backdrop);
  std::copy(transfer, transfer + 256, capture.transfer);
  try {
    canvas->captures.reserve(canvas->captures.size() + 1);
    // The clips in force hold on the devices beneath: they clip the mask.
    OpenBracket(canvas, kCaptureBracket, start, [](fz_context* mu, const Band& band, void* data) {
      PushBracketClips(mu, band, *static_cast<const BracketStart*>(data));
    });
  } catch (...) {
    drop();
    throw;
  }
  canvas->captures.push_back(capture);
}

// Mask pixels per canvas unit: a sink's canvas counts twips, its masks are
// drawn at the flattening resolution.
double MaskScale(const Canvas* canvas, double units) {
  double scale = 1;
  if (canvas->sink) scale = std::clamp(double(canvas->options.flatten_ppi), 9.0, 2400.0) / 1440;
  const double pixels = units * scale * scale;
  if (pixels > kMaxMaskPixels) scale *= std::sqrt(kMaxMaskPixels / pixels);
  return scale;
}

// The recorded mask drawn into gray pixels, each mapped through the
// transfer; `place` maps the image's unit square onto the canvas. Raises a
// MuPDF error.
fz_image* MaskImage(fz_context* ctx, const Canvas* canvas, const MaskCapture& c, fz_matrix* place) {
  const fz_rect area = fz_intersect_rect(c.bounds, fz_rect_from_irect(WholeArea(canvas)));
  const bool empty = fz_is_empty_rect(area);
  const double scale =
      MaskScale(canvas, empty ? 0 : double(area.x1 - area.x0) * (area.y1 - area.y0));
  const fz_matrix to_mask = fz_scale(float(scale), float(scale));
  fz_irect box = empty ? fz_empty_irect : fz_round_rect(fz_transform_rect(area, to_mask));
  const bool nothing = fz_is_empty_irect(box);
  if (nothing) box = fz_make_irect(0, 0, 1, 1);
  const float s = float(scale);
  *place = fz_make_matrix(float(box.x1 - box.x0) / s, 0, 0, float(box.y1 - box.y0) / s,
                          float(box.x0) / s, float(box.y0) / s);
  fz_pixmap* drawn = c.luminosity
                         ? fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), box, nullptr, 0)
                         : fz_new_pixmap_with_bbox(ctx, nullptr, box, nullptr, 1);
  fz_pixmap* mask = nullptr;
  fz_device* draw = nullptr;
  fz_image* image = nullptr;
  fz_var(mask);
  fz_var(draw);
  fz_try(ctx) {
    if (c.luminosity) {
      const float* bc = c.backdrop;
      fz_clear_pixmap_with_value(
          ctx, drawn, int(std::lround(255 * (0.3 * bc[0] + 0.59 * bc[1] + 0.11 * bc[2]))));
    } else {
      fz_clear_pixmap(ctx, drawn);
    }
    if (!nothing) {
      draw = fz_new_draw_device(ctx, fz_identity, drawn);
      fz_run_display_list(ctx, c.list, draw, to_mask, fz_rect_from_irect(box), nullptr);
      fz_close_device(ctx, draw);
    }
    // An image mask is an alpha-only image: its values are the coverage.
    mask = c.luminosity ? fz_new_pixmap_with_bbox(ctx, nullptr, box, nullptr, 1)
                        : fz_keep_pixmap(ctx, drawn);
    const int w = fz_pixmap_width(ctx, mask), h = fz_pixmap_height(ctx, mask);
    for (int y = 0; y < h; ++y) {
      const uint8_t* from = fz_pixmap_samples(ctx, drawn) + y * fz_pixmap_stride(ctx, drawn);
      uint8_t* to = fz_pixmap_samples(ctx, mask) + y * fz_pixmap_stride(ctx, mask);
      for (int x = 0; x < w; ++x) to[x] = nothing ? 0 : c.transfer[from[x]];
    }
    image = fz_new_image_from_pixmap(ctx, mask, nullptr);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, draw);
    fz_drop_pixmap(ctx, mask);
    fz_drop_pixmap(ctx, drawn);
  }
  fz_catch(ctx) {
    fz_rethrow(ctx);
  }
  return image;
}

struct MaskClip {
  fz_image* image;
  fz_matrix place;
};

// The recording ends; the mask it makes clips the devices beneath.
void EndCapture(Canvas* canvas) {
  fz_context* ctx = canvas->ctx;
  const MaskCapture capture = canvas->captures.back();
  canvas->captures.pop_back();
  MaskClip clip{nullptr, fz_identity};
  volatile int caught = FZ_ERROR_NONE;
  char message[256] = "";
  fz_try(ctx) {
    fz_close_device(ctx, capture.device);
    clip.image = MaskImage(ctx, canvas, capture, &clip.place);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, capture.device);
    fz_drop_display_list(ctx, capture.list);
  }
  fz_catch(ctx) {
    caught = fz_caught(ctx);
    std::snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
  }
  if (caught != FZ_ERROR_NONE) Fail(canvas, caught, kGeneral, "cannot end a soft mask", message);
  try {
    OnEveryBand(
        canvas, "cannot end a soft mask",
        [](fz_context* mu, const Band& band, void* data) {
          const auto* c = static_cast<const MaskClip*>(data);
          fz_clip_image_mask(mu, band.device, c->image, c->place, fz_rect_from_irect(band.area));
        },
        &clip);
  } catch (...) {
    fz_drop_image(ctx, clip.image);
    throw;
  }
  fz_drop_image(ctx, clip.image);
}

}  // namespace

void CanvasBeginMask(Canvas* canvas, const Box& area, const Matrix& ctm, bool luminosity,
                     const float* backdrop, std::span<const ClipEntry> clips,
                     const uint8_t* transfer) {
  Checked(canvas);
  const BracketStart start{
      clips, BracketBounds(canvas, area, ctm, clips), nullptr, false, false, luminosity, backdrop};
  if (transfer) return BeginCapture(canvas, start, transfer);
  OpenBracket(canvas, kMaskBracket, start, [](fz_context* ctx, const Band& band, void* data) {
    const auto& s = *static_cast<const BracketStart*>(data);
    PushBracketClips(ctx, band, s);
    const float black[3] = {0, 0, 0};
    fz_begin_mask(ctx, band.device, s.bounds, s.luminosity ? 1 : 0, fz_device_rgb(ctx),
                  s.backdrop ? s.backdrop : black, fz_default_color_params);
  });
}

bool CanvasEndMask(Canvas* canvas) {
  Checked(canvas);
  if (canvas->brackets.empty()) return false;
  if (canvas->brackets.back() == kCaptureBracket) {
    EndCapture(canvas);
    canvas->brackets.back() = kMaskedBracket;
    return true;
  }
  if (canvas->brackets.back() != kMaskBracket) return false;
  OnEveryBand(
      canvas, "cannot end a soft mask",
      [](fz_context* ctx, const Band& band, void*) { fz_end_mask(ctx, band.device); }, nullptr);
  canvas->brackets.back() = kMaskedBracket;
  return true;
}

bool CanvasPopMask(Canvas* canvas) {
  return CloseBracket(canvas, kMaskedBracket, [](fz_context* ctx, const Band& band, void* data) {
    fz_pop_clip(ctx, band.device);
    PopClips(ctx, band.device, *static_cast<int*>(data));
  });
}

namespace {

struct ShadeMark {
  const Shading* shading;
  fz_matrix ctm;
  float alpha;
};

// The shading's own description in MuPDF's terms; everything it holds is
// allocated here, so fz_drop_shade frees it.
void DescribeShade(fz_context* ctx, fz_shade* shade, const Shading& s) {
  using Kind = Shading::Kind;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) shade->function[i][c] = s.rgb[i][c];
    shade->function[i][3] = 1;
  }
  switch (s.kind) {
    case Kind::kAxial:
    case Kind::kRadial:
      shade->use_function = 1;
      shade->type = s.kind == Kind::kAxial ? FZ_LINEAR : FZ_RADIAL;
      shade->u.l_or_r.extend[0] = s.extend[0] ? 1 : 0;
      shade->u.l_or_r.extend[1] = s.extend[1] ? 1 : 0;
      if (s.kind == Kind::kAxial) {
        shade->u.l_or_r.coords[0][0] = s.coords[0];
        shade->u.l_or_r.coords[0][1] = s.coords[1];
        shade->u.l_or_r.coords[1][0] = s.coords[2];
        shade->u.l_or_r.coords[1][1] = s.coords[3];
      } else {
        for (int k = 0; k < 3; ++k) {
          shade->u.l_or_r.coords[0][k] = s.coords[k];
          shade->u.l_or_r.coords[1][k] = s.coords[3 + k];
        }
      }
      return;
    case Kind::kFunction:
      shade->type = FZ_FUNCTION_BASED;
      shade->u.f.matrix = ToFz(s.matrix);
      shade->u.f.xdivs = shade->u.f.ydivs = s.divisions;
      shade->u.f.domain[0][0] = s.domain[0];
      shade->u.f.domain[1][0] = s.domain[1];
      shade->u.f.domain[0][1] = s.domain[2];
      shade->u.f.domain[1][1] = s.domain[3];
      shade->u.f.fn_vals = static_cast<float*>(fz_malloc(ctx, s.grid.size() * sizeof(float)));
      std::copy(s.grid.begin(), s.grid.end(), shade->u.f.fn_vals);
      return;
    default:
      break;
  }
  shade->type = FZ_MESH_TYPE4 + int(s.kind) - int(Kind::kFreeForm);
  shade->use_function = s.parametric ? 1 : 0;
  shade->u.m.vprow = s.vertices_per_row;
  shade->u.m.bpflag = 8;
  shade->u.m.bpcoord = 32;
  shade->u.m.bpcomp = 16;
  shade->u.m.x0 = s.decode[0];
  shade->u.m.x1 = s.decode[1];
  shade->u.m.y0 = s.decode[2];
  shade->u.m.y1 = s.decode[3];
  for (int c = 0; c < (s.parametric ? 1 : 3); ++c) {
    shade->u.m.c0[c] = s.decode[4 + 2 * c];
    shade->u.m.c1[c] = s.decode[5 + 2 * c];
  }
  shade->buffer = fz_malloc_struct(ctx, fz_compressed_buffer);
  shade->buffer->params.type = FZ_IMAGE_RAW;
  shade->buffer->buffer = fz_new_buffer_from_copied_data(ctx, s.mesh.data(), s.mesh.size());
}

void ShadeBody(fz_context* ctx, fz_device* device, void* data) {
  const auto* mark = static_cast<const ShadeMark*>(data);
  const Shading& s = *mark->shading;
  fz_shade* shade = fz_malloc_struct(ctx, fz_shade);
  FZ_INIT_STORABLE(shade, 1, fz_drop_shade_imp);
  shade->colorspace = fz_keep_colorspace(ctx, fz_device_rgb(ctx));
  shade->bbox = s.bounded ? fz_make_rect(s.bbox.left, s.bbox.bottom, s.bbox.right, s.bbox.top)
                          : fz_infinite_rect;
  shade->matrix = fz_identity;
  fz_try(ctx) {
    DescribeShade(ctx, shade, s);
    fz_fill_shade(ctx, device, shade, mark->ctm, mark->alpha, fz_default_color_params);
  }
  fz_always(ctx) {
    fz_drop_shade(ctx, shade);
  }
  fz_catch(ctx) {
    fz_rethrow(ctx);
  }
}

}  // namespace

void CanvasFillShading(Canvas* canvas, const Shading& shading, const Matrix& ctm, float alpha,
                       std::span<const ClipEntry> clips) {
  Checked(canvas);
  if (!Finite(ctm)) return;
  auto finite = [](std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  };
  if (!finite(shading.coords) || !finite(shading.domain) || !finite(shading.decode) ||
      !Finite(shading.matrix)) {
    throw EngineError(kBadParameter, "shading geometry is not finite");
  }
  const auto side = size_t(shading.divisions) + 1;
  if (shading.kind == Shading::Kind::kFunction &&
      (shading.divisions < 1 || shading.divisions > 1024 ||
       shading.grid.size() != side * side * 3)) {
    throw EngineError(kBadParameter, "the shading's samples do not fill its grid");
  }
  if (shading.kind == Shading::Kind::kLattice && shading.vertices_per_row < 2) {
    throw EngineError(kBadParameter, "a lattice needs two vertices a row");
  }
  const ShadeMark mark{&shading, ToFz(ctm), std::clamp(alpha, 0.f, 1.f)};
  RunOnCanvas(canvas->ctx, canvas, clips, kGeneral, "cannot paint the shading", &ShadeBody,
              const_cast<ShadeMark*>(&mark));
}

int32_t CanvasGroupDepth(const Canvas* canvas) {
  return canvas ? static_cast<int32_t>(canvas->group_clips.size()) : 0;
}

// The body runs on each device the area reaches, so a page is read twice
// when it covers the last row: keeping its marks to play them twice would
// take memory in proportion to its content, which a small file can make huge.
void RunOnCanvas(fz_context* ctx, Canvas* canvas, std::span<const ClipEntry> clips, int32_t code,
                 const char* what, CanvasBody body, void* data) {
  Checked(canvas);
  RunOnArea(ctx, canvas, DeviceArea(canvas, fz_rect_from_irect(WholeArea(canvas)), clips), clips,
            code, what, body, data);
}

void SetPortTargetProc(PortTargetProc proc) {
  g_port_target.store(proc);
}

PortTarget FindPortTarget(void* port) {
  PortTarget target;
  const PortTargetProc proc = g_port_target.load();
  if (!port || !proc || !proc(port, &target) || !target.canvas) {
    throw EngineError(kBadParameter, "the port cannot be drawn into");
  }
  return target;
}

Canvas* NewSinkCanvas(const std::shared_ptr<VectorSink>& sink, float width, float height,
                      const VectorOptions& options) {
  if (!sink || !(width > 0) || !(height > 0) || width > 1e6f || height > 1e6f) {
    throw EngineError(kBadParameter, "no sink for a canvas");
  }
  auto* canvas = new Canvas;
  canvas->width = std::max(1, int(std::lround(width * 20)));
  canvas->height = std::max(1, int(std::lround(height * 20)));
  canvas->sink = sink;
  canvas->options = options;
  canvas->sink_area = fz_make_rect(0, 0, float(canvas->width), float(canvas->height));
  canvas->ctx = NewClonedContext();
  if (!canvas->ctx) {
    delete canvas;
    throw std::bad_alloc();
  }
  ResetDevice(canvas);
  if (!canvas->usable) {
    DropCanvas(canvas);
    throw EngineError(kGeneral, "cannot make a canvas");
  }
  return canvas;
}

VectorSink* CanvasSink(const Canvas* canvas) {
  return canvas ? canvas->sink.get() : nullptr;
}

VectorStats CanvasSinkStats(const Canvas* canvas) {
  return canvas ? canvas->stats : VectorStats{};
}

void SetCanvasSinkOptions(Canvas* canvas, const VectorOptions& options) {
  if (!canvas || !canvas->sink) return;
  canvas->options = options;
  SetVectorDeviceOptions(canvas->device, options);
}

namespace {

struct ImageMark {
  fz_image* image;
  fz_matrix ctm;
  float alpha;
};

void ImageBody(fz_context* ctx, fz_device* device, void* data) {
  const auto* mark = static_cast<const ImageMark*>(data);
  fz_fill_image(ctx, device, mark->image, mark->ctm, mark->alpha, fz_default_color_params);
}

// The bitmap as MuPDF keeps pixels: RGB with premultiplied alpha (a JPEG
// decoded, its alpha bytes applied), each pixel repeated zoom_x x zoom_y
// times so an unsmoothed bitmap keeps square pixels when drawn larger.
fz_pixmap* ToPixmap(fz_context* ctx, const SinkImage& image, int zoom_x, int zoom_y) {
  const int w = image.width, h = image.height;
  fz_pixmap* result = nullptr;
  fz_pixmap* decoded = nullptr;
  fz_image* jpeg = nullptr;
  fz_buffer* buffer = nullptr;
  fz_var(result);
  fz_var(decoded);
  fz_var(jpeg);
  fz_var(buffer);
  const uint8_t* rgba = nullptr;
  const uint8_t* rgb = nullptr;
  ptrdiff_t rgb_stride = 0;
  int rgb_n = 0;
  fz_var(rgba);
  fz_var(rgb);
  fz_var(rgb_stride);
  fz_var(rgb_n);
  fz_try(ctx) {
    if (!image.jpeg.empty()) {
      buffer = fz_new_buffer_from_copied_data(ctx, image.jpeg.data(), image.jpeg.size());
      jpeg = fz_new_image_from_buffer(ctx, buffer);
      fz_pixmap* raw = fz_get_pixmap_from_image(ctx, jpeg, nullptr, nullptr, nullptr, nullptr);
      fz_try(ctx) {
        decoded = fz_convert_pixmap(ctx, raw, fz_device_rgb(ctx), nullptr, nullptr,
                                    fz_default_color_params, 0);
      }
      fz_always(ctx) {
        fz_drop_pixmap(ctx, raw);
      }
      fz_catch(ctx) {
        fz_rethrow(ctx);
      }
      if (fz_pixmap_width(ctx, decoded) != w || fz_pixmap_height(ctx, decoded) != h) {
        fz_throw(ctx, FZ_ERROR_GENERIC, "the JPEG is not the bitmap's size");
      }
      rgb = fz_pixmap_samples(ctx, decoded);
      rgb_stride = fz_pixmap_stride(ctx, decoded);
      rgb_n = fz_pixmap_components(ctx, decoded);
    } else {
      if (image.rgba.size() != size_t(w) * size_t(h) * 4) {
        fz_throw(ctx, FZ_ERROR_GENERIC, "the bitmap has no pixels");
      }
      rgba = image.rgba.data();
    }
    const bool has_alpha = image.jpeg_alpha.size() == size_t(w) * size_t(h);
    result = fz_new_pixmap(ctx, fz_device_rgb(ctx), w * zoom_x, h * zoom_y, nullptr, 1);
    uint8_t* to = fz_pixmap_samples(ctx, result);
    const ptrdiff_t stride = fz_pixmap_stride(ctx, result);
    for (int y = 0; y < h * zoom_y; ++y) {
      uint8_t* row = to + y * stride;
      const int sy = y / zoom_y;
      for (int x = 0; x < w * zoom_x; ++x, row += 4) {
        const int sx = x / zoom_x;
        uint8_t c[3];
        int a = 255;
        if (rgba) {
          const uint8_t* from = rgba + (size_t(sy) * w + sx) * 4;
          c[0] = from[0];
          c[1] = from[1];
          c[2] = from[2];
          a = from[3];
        } else {
          const uint8_t* from = rgb + sy * rgb_stride + sx * rgb_n;
          c[0] = from[0];
          c[1] = from[1];
          c[2] = from[2];
          if (has_alpha) a = image.jpeg_alpha[size_t(sy) * w + sx];
        }
        row[0] = uint8_t((c[0] * a + 127) / 255);
        row[1] = uint8_t((c[1] * a + 127) / 255);
        row[2] = uint8_t((c[2] * a + 127) / 255);
        row[3] = uint8_t(a);
      }
    }
  }
  fz_always(ctx) {
    fz_drop_pixmap(ctx, decoded);
    fz_drop_image(ctx, jpeg);
    fz_drop_buffer(ctx, buffer);
  }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, result);
    fz_rethrow(ctx);
  }
  return result;
}

}  // namespace

void CanvasDrawImage(Canvas* canvas, const SinkImage& image, const Matrix& ctm, float alpha,
                     std::span<const ClipEntry> clips, bool smooth) {
  Checked(canvas);
  if (!Finite(ctm) || image.width <= 0 || image.height <= 0) return;
  // A player shows an unsmoothed bitmap drawn larger with square pixels.
  int zoom_x = 1, zoom_y = 1;
  if (!smooth && ctm.b == 0 && ctm.c == 0 && !canvas->sink) {
    zoom_x = std::clamp(int(std::fabs(ctm.a)), 1, 64);
    zoom_y = std::clamp(int(std::fabs(ctm.d)), 1, 64);
    if (double(image.width) * zoom_x * image.height * zoom_y > 64e6) zoom_x = zoom_y = 1;
  }
  fz_context* ctx = canvas->ctx;
  fz_image* fzimage = nullptr;
  volatile int caught = FZ_ERROR_NONE;
  char message[256] = "";
  fz_try(ctx) {
    fz_pixmap* pix = ToPixmap(ctx, image, zoom_x, zoom_y);
    fz_try(ctx) {
      fzimage = fz_new_image_from_pixmap(ctx, pix, nullptr);
    }
    fz_always(ctx) {
      fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
      fz_rethrow(ctx);
    }
  }
  fz_catch(ctx) {
    caught = fz_caught(ctx);
    std::snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
  }
  if (caught != FZ_ERROR_NONE) Raise(caught, kGeneral, "cannot draw the bitmap", message);
  const fz_matrix unit = fz_pre_scale(ToFz(ctm), float(image.width), float(image.height));
  const ImageMark mark{fzimage, unit, std::clamp(alpha, 0.f, 1.f)};
  try {
    RunOnArea(ctx, canvas, DeviceArea(canvas, fz_transform_rect(fz_unit_rect, unit), clips), clips,
              kGeneral, "cannot draw the bitmap", &ImageBody, const_cast<ImageMark*>(&mark));
  } catch (...) {
    fz_drop_image(ctx, fzimage);
    throw;
  }
  fz_drop_image(ctx, fzimage);
}

}  // namespace meetrix::engine
