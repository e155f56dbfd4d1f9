#pragma once
// The vector device inside the engine: a MuPDF device over a VectorSink.

#include <exception>
#include <memory>

#include "internal.h"
#include "meetrix/engine/vector_device.h"

namespace meetrix::engine {

// A device sending to `sink`; `area` is the target's extent in its own
// space (twips), `stats` (kept by the caller, outliving the device) gathers
// what it flattened. Without `backdrops` nothing is recorded for blends to
// be flattened over (a page without transparency needs none). Raises a
// MuPDF error.
fz_device* NewVectorDevice(fz_context* ctx, const std::shared_ptr<VectorSink>& sink,
                           const VectorOptions& options, fz_rect area, VectorStats* stats,
                           bool backdrops = true);
bool IsVectorDevice(fz_device* device);
void SetVectorDeviceOptions(fz_device* device, const VectorOptions& options);
// The sink's own failure that stopped the drawing, once; null when none.
std::exception_ptr TakeVectorFailure(fz_device* device);
// Appends `path` through `m` to `out`; false when a point is not finite.
// Raises a MuPDF error as EngineError.
bool OutlineToSinkPath(fz_context* ctx, const fz_path* path, fz_matrix m, SinkPath* out);
// The area `stroke` paints along `user` (user space) through `ctm`, in
// device space, to be filled even-odd; a path covering nothing when it
// paints nothing.
SinkPath StrokeClipArea(const SinkPath& user, const fz_stroke_state& stroke, fz_matrix ctm);

}  // namespace meetrix::engine
