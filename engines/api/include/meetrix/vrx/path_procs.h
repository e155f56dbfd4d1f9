#pragma once
// Procedure shapes of the graphics library's paths, compositors and render
// options, in slot order (meetrix/vrx/path_names.h). Factories take the
// cleared output container first; values the client passes through
// unchanged are uintptr_t.

#include "meetrix/klu/procs.h"

using VRXPathValue = uintptr_t;

// Path flags as the client combines them.
inline constexpr uint32_t kVRXPathFlag1 = 1;
inline constexpr uint32_t kVRXPathFlag2 = 2;
inline constexpr uint32_t kVRXPathFlag3 = 4;
inline constexpr uint32_t kVRXPathFlag4 = 8;
// A points path with flag 1 fills by the even-odd rule where it enters a
// Boolean operation or a compound; the other bits are kept for the caller.
inline constexpr uint32_t kVRXPathEvenOdd = kVRXPathFlag1;

// Path types.
inline constexpr int32_t kVRXPathPoints = 0;
inline constexpr int32_t kVRXPathText = 1;
inline constexpr int32_t kVRXPathBoolean = 2;

// How a Boolean path was made. Invert has no second operand.
enum VRXPathBoolOp : int32_t {
  kVRXPathCompound = 0,
  kVRXPathUnion = 1,
  kVRXPathIntersect = 2,
  kVRXPathInvert = 3,
  kVRXPathSubtract = 4,
  kVRXPathXor = 5,
};

// A stroke as Stroke outlines it; cap: butt, round, square; join: miter,
// round, bevel.
struct VRXPathStroke {
  float width;
  int32_t cap;
  int32_t join;
  float miter_limit;
};

// A points path has one operator byte per point: a move starts a subpath,
// a line ends a segment, a curve's byte marks the first of its three points
// (two controls, the end). The close bit closes the subpath after the point
// it is set on (for a curve, its end point).
enum VRXPathOp : uint8_t {
  kVRXPathMoveTo = 0,
  kVRXPathLineTo = 1,
  kVRXPathCurveTo = 2,
};
inline constexpr uint8_t kVRXPathClose = 0x80;

struct VRXNewPathProcs {
  // A path of points: `count` 32-bit float entries of `points` (x, y pairs)
  // and one operator byte of `ops` per point. b, e pass through.
  KLUError (*NewPath)(KLUContainer* out, VRXPathValue count, const void* ops, const void* points,
                      VRXPathValue b, uint32_t mask, VRXPathValue e, KLUContainer w);
  // The glyph outlines of a text: `font` a stream whose remaining bytes are
  // a font file (TrueType, OpenType, Type 1, CFF; at most 32 MiB); a: const
  // char* UTF-8 text of b bytes (at most 64 KiB); c: const float* size (units
  // per em), then the baseline's start x, y, with y growing downwards. The
  // path holds the stream; mask, e, w are kept.
  KLUError (*NewTextPath)(KLUContainer* out, KLUContainer font, VRXPathValue a, VRXPathValue b,
                          VRXPathValue c, uint32_t mask, VRXPathValue e, KLUContainer w);
};

// Boolean and stroked paths are outlines: closed polygons without overlaps
// (curves flattened to within 1/256 unit), filled alike by either rule.
// Getters hand out the path's own objects: no reference for the caller.
struct VRXPathProcs {
  // kVRXPathPoints, kVRXPathText or kVRXPathBoolean.
  KLUError (*GetPathType)(KLUContainer path, int32_t* type);
  // The outline as NewPath takes it, of any path: `count` gets its number
  // of float entries; ops (count / 2 bytes) and points are filled when
  // given.
  KLUError (*GetPathPoints)(KLUContainer path, VRXPathValue* count, uint8_t* ops, float* points);
  // A text path's font buffer and the a, b, c it was made with.
  KLUError (*GetPathText)(KLUContainer path, KLUContainer* font, VRXPathValue* a, VRXPathValue* b,
                          VRXPathValue* c);
  // A Boolean path's operation and operands (the second null for Invert).
  KLUError (*GetPathBoolOp)(KLUContainer path, int32_t* op, KLUContainer* first,
                            KLUContainer* second);
  // The values NewPath or NewTextPath kept (b, the mask, e); 0 for others.
  KLUError (*GetPathData)(KLUContainer path, VRXPathValue* b, uint32_t* mask, VRXPathValue* e);
  // left, top, right, bottom of the points, controls included; all 0 for
  // an empty path.
  KLUError (*GetBoundingBox)(KLUContainer path, float* box);
  // The w the path was made with (a function, or null): the width profile
  // Stroke follows.
  KLUError (*GetStrokeWidthFunction)(KLUContainer path, KLUContainer* function);
  // A new path (the caller's reference): the points through a, b, c, d, e, f
  // (x' = a x + c y + e, y' = b x + d y + f).
  KLUError (*Transform)(KLUContainer* out, KLUContainer path, const float* matrix);
  // New Boolean paths (the caller's reference) holding their operands.
  // Compound keeps both outlines as they are, filled by the first's rule.
  KLUError (*Compound)(KLUContainer* out, KLUContainer first, KLUContainer second);
  KLUError (*Union)(KLUContainer* out, KLUContainer first, KLUContainer second);
  KLUError (*Intersect)(KLUContainer* out, KLUContainer first, KLUContainer second);
  // What of `box` (left, top, right, bottom; null: the path's own bounds)
  // the path leaves uncovered.
  KLUError (*Invert)(KLUContainer* out, KLUContainer path, const float* box);
  // first minus second.
  KLUError (*Subtract)(KLUContainer* out, KLUContainer first, KLUContainer second);
  KLUError (*Xor)(KLUContainer* out, KLUContainer first, KLUContainer second);
  // A new points path: the area the stroke covers along the path. A path
  // made with a width function w (one input, one output) is stroked
  // width x w(t) wide, t the fraction of the way along each subpath, with
  // round joins and caps.
  KLUError (*Stroke)(KLUContainer* out, KLUContainer path, const VRXPathStroke* stroke);
  // A new points path drawing the same: without empty subpaths, zero-length
  // lines and points within `tolerance` of the straight line through their
  // neighbours.
  KLUError (*Optimize)(KLUContainer* out, KLUContainer path, float tolerance);
  // Whether (x, y) is inside the path, by the non-zero rule (or even-odd).
  KLUError (*InPath)(KLUContainer path, float x, float y, int32_t even_odd, int32_t* inside);
};

// A buffer a caller fills with points (x, y floats and one operator byte
// each, as NewPath takes them) and glyph numbers, reused from path to path.
// Arrays handed out stay valid until the next Realloc of their kind or the
// buffer's end.
struct VRXSharedBezierPathProcs {
  // Room for `points` points and `glyphs` glyphs.
  KLUError (*NewPath)(KLUContainer* out, VRXPathValue points, VRXPathValue glyphs);
  // Room for at least `points` points, what was there kept.
  KLUError (*Realloc)(KLUContainer buffer, VRXPathValue points, float** xy, uint8_t** ops);
  KLUError (*ReallocGlyphs)(KLUContainer buffer, VRXPathValue glyphs, uint32_t** ids);
  // Clears the content; the room stays.
  KLUError (*Reset)(KLUContainer buffer);
  // The room for points and glyphs and the arrays (each output may be null).
  KLUError (*GetState)(KLUContainer buffer, VRXPathValue* points, VRXPathValue* glyphs, float** xy,
                       uint8_t** ops, uint32_t** ids);
};

// A compositor keeps a 32-bit image of its area (opaque RGB, white when
// erased) and up to 64 layers, each a raster port over an image of the same
// area; a pass (StartCompositing .. EndCompositing) blends layers into the
// image within the clip area. Rectangles are left, top, right, bottom.
inline constexpr int32_t kVRXMaxCompositorLayers = 64;
inline constexpr int32_t kVRXMaxCompositorSide = 32768;

struct VRXNewCompositorProcs {
  // a: the window's handle (kept, never drawn to: there are no windows
  // here); b, c: its width and height; d, e, f pass through.
  KLUError (*NewWindow)(KLUContainer* out, VRXPathValue a, VRXPathValue b, VRXPathValue c,
                        VRXPathValue d, VRXPathValue e, VRXPathValue f);
  // a: const int32_t* rectangle; b to f pass through.
  KLUError (*NewBounds)(KLUContainer* out, VRXPathValue a, VRXPathValue b, VRXPathValue c,
                        VRXPathValue d, VRXPathValue e, VRXPathValue f);
};

// Blend modes of CompositeLayerPort: PDF's separable modes (0 normal, 1
// multiply, 2 screen, 3 overlay, 4 darken, 5 lighten, 10 difference) and
// the two the compositor names.
inline constexpr int32_t kVRXCompositeHighlight = 100;  // inverts where the layer has ink
inline constexpr int32_t kVRXCompositeXor = 101;        // bytes exclusive-or'ed

struct VRXCompositorProcs {
  // The failure last recorded (a reference for the caller), or null.
  KLUError (*GetKLUError)(KLUContainer compositor, KLUError* error);
  // Records a failure (the compositor keeps a reference); null clears.
  KLUError (*SetKLUError)(KLUContainer compositor, KLUError error);
  KLUError (*GetBounds)(KLUContainer compositor, int32_t* rect);
  // 1 until a pass has composited the whole area, and again after a resize.
  KLUError (*NeedsFullWindowCompositing)(KLUContainer compositor, int32_t* needs);
  // Begins a pass: the clip area starts from the cached image, or white.
  KLUError (*StartCompositing)(KLUContainer compositor);
  KLUError (*EndCompositing)(KLUContainer compositor);
  // What the pass changed so far (all 0 for nothing).
  KLUError (*GetChangedArea)(KLUContainer compositor, int32_t* rect);
  // Within the bounds; null: all of them.
  KLUError (*SetClipArea)(KLUContainer compositor, const int32_t* rect);
  // New size from the same top-left; images and layers start over, erased.
  KLUError (*ResizeWindow)(KLUContainer compositor, int32_t width, int32_t height);
  // A raster port straight onto the compositor's image (the caller's
  // reference), for drawing between Start and EndVRXCompositing; the end
  // counts the clip area as changed.
  KLUError (*StartVRXCompositing)(KLUContainer compositor, KLUContainer* port);
  KLUError (*EndVRXCompositing)(KLUContainer compositor);
  // Layer `n`'s port, made erased on first ask (the compositor's own).
  KLUError (*GetLayerPort)(KLUContainer compositor, int32_t n, KLUContainer* port);
  // Blends layer `n` into the image within the clip area, during a pass.
  KLUError (*CompositeLayerPort)(KLUContainer compositor, int32_t n, int32_t blend, float opacity);
  // The compositor's image (its own).
  KLUError (*GetCompositorImage)(KLUContainer compositor, KLUContainer* image);
  // keep 1: the image as it stands becomes where passes start; 0: passes
  // start from white again.
  KLUError (*CacheCompositorImage)(KLUContainer compositor, int32_t keep);
  KLUError (*HighlightBlendMode)(KLUContainer compositor, int32_t* blend);
  KLUError (*XORBlendMode)(KLUContainer compositor, int32_t* blend);
  // Device-context compositing: not available on this system.
  KLUError (*StartGDICompositing)(KLUContainer compositor, VRXPathValue context);
  KLUError (*EndGDICompositing)(KLUContainer compositor);
};

struct VRXNewRenderOptionsProcs {
  // a: the options' colour-conversion dictionary, or 0.
  KLUError (*NewRenderOptions)(KLUContainer* out, VRXPathValue a);
};

// Settings a graphix port renders with; a getter answers what the last
// setter stored (defaults: visible, no greeking, no wire frame, gamma 1).
struct VRXRenderOptionsProcs {
  // The options keep a reference of the dictionary; the getter hands out
  // the options' own (no reference for the caller).
  KLUError (*SetColorConvertOptions)(KLUContainer options, KLUContainer dictionary);
  KLUError (*GetColorConvertOptions)(KLUContainer options, KLUContainer* dictionary);
  // The option bits the options give a port: the bits of `mask` become
  // those of `bits` (mask 0 only asks); `previous` gets the bits before.
  KLUError (*PortOptions)(KLUContainer options, uint32_t bits, uint32_t mask, uint32_t* previous);
  KLUError (*SetVisibility)(KLUContainer options, int32_t visibility);
  KLUError (*GetVisibility)(KLUContainer options, int32_t* visibility);
  // Text below `size` points is drawn greeked.
  KLUError (*SetGreekInfo)(KLUContainer options, float size);
  KLUError (*GetGreekSize)(KLUContainer options, float* size);
  KLUError (*SetWireFrameInfo)(KLUContainer options, int32_t mode);
  KLUError (*GetWireFrameMode)(KLUContainer options, int32_t* mode);
  KLUError (*SetLinearizationGamma)(KLUContainer options, float gamma);
  KLUError (*GetLinearizationGamma)(KLUContainer options, float* gamma);
  KLUError (*SetGroupPortOptionsMask)(KLUContainer options, uint32_t port_options, uint32_t mask);
  KLUError (*GetGroupPortOptionsMask)(KLUContainer options, uint32_t* port_options, uint32_t* mask);
};
