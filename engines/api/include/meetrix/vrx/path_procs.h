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
  KLUError (*NewTextPath)(KLUContainer* out, KLUContainer text, VRXPathValue a, VRXPathValue b,
                          VRXPathValue c, uint32_t mask, VRXPathValue e, KLUContainer w);
};

struct VRXPathProcs {
  // 0 for a path of points.
  KLUError (*GetPathType)(KLUContainer path, int32_t* type);
  KLUUntypedProc GetPathPoints;
  KLUUntypedProc GetPathText;
  KLUUntypedProc GetPathBoolOp;
  KLUUntypedProc GetPathData;
  // left, top, right, bottom of the points, controls included; all 0 for
  // an empty path.
  KLUError (*GetBoundingBox)(KLUContainer path, float* box);
  KLUUntypedProc GetStrokeWidthFunction;
  // A new path (the caller's reference): the points through a, b, c, d, e, f
  // (x' = a x + c y + e, y' = b x + d y + f).
  KLUError (*Transform)(KLUContainer* out, KLUContainer path, const float* matrix);
  KLUUntypedProc Compound;
  KLUUntypedProc Union;
  KLUUntypedProc Intersect;
  KLUUntypedProc Invert;
  KLUUntypedProc Subtract;
  KLUUntypedProc Xor;
  KLUUntypedProc Stroke;
  KLUUntypedProc Optimize;
  // Whether (x, y) is inside the path, by the non-zero rule (or even-odd).
  KLUError (*InPath)(KLUContainer path, float x, float y, int32_t even_odd, int32_t* inside);
};

struct VRXSharedBezierPathProcs {
  KLUUntypedProc NewPath;
  KLUUntypedProc Realloc;
  KLUUntypedProc ReallocGlyphs;
  KLUUntypedProc Reset;
  KLUUntypedProc GetState;
};

struct VRXNewCompositorProcs {
  KLUError (*NewWindow)(KLUContainer* out, VRXPathValue a, VRXPathValue b, VRXPathValue c,
                        VRXPathValue d, VRXPathValue e, VRXPathValue f);
  KLUError (*NewBounds)(KLUContainer* out, VRXPathValue a, VRXPathValue b, VRXPathValue c,
                        VRXPathValue d, VRXPathValue e, VRXPathValue f);
};

struct VRXCompositorProcs {
  KLUUntypedProc GetKLUError;
  KLUUntypedProc SetKLUError;
  KLUUntypedProc GetBounds;
  KLUUntypedProc NeedsFullWindowCompositing;
  KLUUntypedProc StartCompositing;
  KLUUntypedProc EndCompositing;
  KLUUntypedProc GetChangedArea;
  KLUUntypedProc SetClipArea;
  KLUUntypedProc ResizeWindow;
  KLUUntypedProc StartVRXCompositing;
  KLUUntypedProc EndVRXCompositing;
  KLUUntypedProc GetLayerPort;
  KLUUntypedProc CompositeLayerPort;
  KLUUntypedProc GetCompositorImage;
  KLUUntypedProc CacheCompositorImage;
  KLUUntypedProc HighlightBlendMode;
  KLUUntypedProc XORBlendMode;
  KLUUntypedProc StartGDICompositing;
  KLUUntypedProc EndGDICompositing;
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
  KLUUntypedProc PortOptions;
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
