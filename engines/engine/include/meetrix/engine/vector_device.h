#pragma once
// The vector device: what a PDF page, a form or a port draws, sent to a
// VectorSink as paths, glyph runs, images and brackets. What the sink cannot
// take (mesh and function shadings, tiling patterns, soft masks, knockout
// groups, blend modes it lacks, groups when it keeps no live transparency)
// is flattened: drawn by MuPDF into bitmaps over the area it covers.

#include <cstdint>
#include <memory>

#include "meetrix/engine/canvas.h"
#include "meetrix/engine/vector_sink.h"

namespace meetrix::engine {

struct VectorOptions {
  // Images finer than `image_threshold_ppi` are resampled to
  // `image_target_ppi`; 0 keeps every image as it is.
  int32_t image_threshold_ppi = 0;
  int32_t image_target_ppi = 0;
  // Resolution of flattened regions, pixels per inch.
  float flatten_ppi = 150;
  // Memory of one flattened bitmap; larger regions are cut into tiles.
  int64_t flatten_tile_bytes = 16 << 20;
};

struct VectorStats {
  // Area sent to the flattener, square points.
  double flattened_area = 0;
  int32_t flattened_regions = 0;
  int32_t images = 0;
  int32_t jpeg_pass_through = 0;
};

// Draws the page into the sink: twips, y down, origin at the top-left corner
// of the crop box, /Rotate applied. A sink failure (its exception) or a
// damaged page (EngineError) reaches the caller after every bracket the
// device pushed has been popped.
MEETRIX_ENGINE_API VectorStats DrawPageToSink(Page* page, const std::shared_ptr<VectorSink>& sink,
                                              const VectorOptions& options = {});

// A canvas whose marks go to a sink instead of pixels, width x height
// points. Its device space is the sink's (twips, y down): a port over it maps
// PDF user space with [20 0 0 -20 0 20 x height]. The canvas keeps the sink
// alive.
MEETRIX_ENGINE_API Canvas* NewSinkCanvas(const std::shared_ptr<VectorSink>& sink, float width,
                                         float height, const VectorOptions& options = {});
// The sink of a canvas made by NewSinkCanvas, else null.
MEETRIX_ENGINE_API VectorSink* CanvasSink(const Canvas* canvas);
// What the canvas's device flattened and kept since it was made.
MEETRIX_ENGINE_API VectorStats CanvasSinkStats(const Canvas* canvas);
MEETRIX_ENGINE_API void SetCanvasSinkOptions(Canvas* canvas, const VectorOptions& options);

// Draws a bitmap into a canvas (either kind): pixel space as in
// BitmapPaint mapped by `ctm` to the canvas's device space. Unsmoothed
// bitmaps drawn larger keep square pixels, as a player shows them.
MEETRIX_ENGINE_API void CanvasDrawImage(Canvas* canvas, const SinkImage& image, const Matrix& ctm,
                                        float alpha, std::span<const ClipEntry> clips,
                                        bool smooth = true);

}  // namespace meetrix::engine
