#pragma once
// Procedure shapes of the graphics library's display graph, in slot order
// (meetrix/vrx/graphic_names.h). Factories take the cleared output container
// first; argument letters follow the client's kinds: containers of wrapper
// arguments, plain values passed through unchanged (uintptr_t) and byte
// flags (uint8_t).

#include "meetrix/klu/procs.h"
#include "meetrix/vrx/port_procs.h"

using VRXGraphicValue = uintptr_t;

// A graphic's type as GetType answers it.
inline constexpr int32_t kVRXGraphicLeaf = 0;
inline constexpr int32_t kVRXGraphicGroup = 1;
inline constexpr int32_t kVRXGraphicMetadata = 2;

// A leaf's mark (NewVRXGraphicLeaf's value, the full leaf's b).
inline constexpr uint32_t kVRXGraphicFill = 0;
inline constexpr uint32_t kVRXGraphicEOFill = 1;
inline constexpr uint32_t kVRXGraphicStroke = 2;

// Group options (SetGroupOptions, NewFillAndStrokeGroup's w).
inline constexpr uint32_t kVRXGroupIsolated = 1;
inline constexpr uint32_t kVRXGroupKnockout = 2;

// Flags of the full leaf (s) and of the fill-and-stroke group (r).
inline constexpr uint32_t kVRXGraphicAlphaIsShape = 1;
inline constexpr uint32_t kVRXGraphicColorServerIsShape = 2;
inline constexpr uint32_t kVRXGraphicOutlining = 4;

// A graphic's render intent (SetRenderIntent, the full leaf's h, the
// fill-and-stroke group's h): what its colours convert with when drawn.
// Inherit keeps the one in force where it is drawn (the port's, or an
// enclosing group's); any value not listed is taken as inherit.
inline constexpr int32_t kVRXGraphicIntentInherit = 0;
inline constexpr int32_t kVRXGraphicIntentPerceptual = 1;
inline constexpr int32_t kVRXGraphicIntentRelative = 2;
inline constexpr int32_t kVRXGraphicIntentSaturation = 3;
inline constexpr int32_t kVRXGraphicIntentAbsolute = 4;

// Called when a node that holds user data goes; `graphic` is null then,
// the container being already on its way out.
using VRXGraphicUserDataProc = void (*)(KLUContainer graphic, void* data);
// Called for each child by IterateGraphics; 0 stops the walk.
using VRXGraphicVisitProc = int32_t (*)(KLUContainer graphic, void* data);

// Geometry answers in the space of the node's parent (a group's own matrix
// applied); user space of the port for a root. Boxes are left, top, right,
// bottom. Containers answered through out-parameters are the graph's own
// (no reference for the caller) unless said otherwise.

struct VRXGraphicBaseProcs {
  // The parent group (the graph's own: no reference for the caller), or null.
  KLUError (*GetParentGraphic)(KLUContainer graphic, KLUContainer* parent);
  KLUError (*SetUserData)(KLUContainer graphic, void* data);
  KLUError (*GetUserData)(KLUContainer graphic, void** data);
  // The node's own callback for its user data; a null graphic sets the
  // process's, called for nodes without their own.
  KLUError (*SetUserDataCallbackProc)(KLUContainer graphic, VRXGraphicUserDataProc proc);
  KLUError (*GetGlobalUserDataCallbackProc)(VRXGraphicUserDataProc* proc);
  // An outlined node (or one inside an outlined group) draws its leaves'
  // paths as black hairlines, without paints, alpha or masks.
  KLUError (*SetOutlining)(KLUContainer graphic, int32_t on);
  KLUError (*GetOutlining)(KLUContainer graphic, int32_t* on);
  // `other` (of no parent) goes just after or before `graphic` in its group.
  KLUError (*AppendSiblingGraphic)(KLUContainer graphic, KLUContainer other);
  KLUError (*PrependSiblingGraphic)(KLUContainer graphic, KLUContainer other);
  // Out of its group (the group's reference released).
  KLUError (*RemoveThisGraphic)(KLUContainer graphic);
  KLUError (*ReplaceThisGraphic)(KLUContainer graphic, KLUContainer other);
};

struct VRXNewGraphicGroupProcs {
  // A new empty group; the values and the container pass through.
  KLUError (*NewGroup)(KLUContainer* out, VRXGraphicValue a, VRXGraphicValue b, VRXGraphicValue c,
                       VRXGraphicValue d, VRXGraphicValue e, VRXGraphicValue f, VRXGraphicValue g,
                       KLUContainer h);
  // A group of a fill leaf then a stroke leaf over one path: a path, b fill
  // rule (0 non-zero, 1 even-odd), c fill paint (null: no fill), d blend
  // mode, e const float* alpha (null: 1), f fill overprint, g stroke
  // parameters, h render intent, i overprint mode, j stroke overprint, k
  // stroke paint (null: no stroke), l stroke blend mode, m visible, n
  // binary visible, o source copy, p fixed size, q user data (void*), r
  // kVRXGraphic flags, s alpha server (a soft mask), t black generation,
  // u under-colour removal (functions), v the group's colour space, w
  // group options. Alpha, blend mode and mask apply to the group as a whole.
  KLUError (*NewFillAndStrokeGroup)(KLUContainer* out, KLUContainer a, VRXGraphicValue b,
                                    KLUContainer c, VRXGraphicValue d, VRXGraphicValue e, uint8_t f,
                                    KLUContainer g, VRXGraphicValue h, VRXGraphicValue i, uint8_t j,
                                    KLUContainer k, VRXGraphicValue l, uint8_t m, uint8_t n,
                                    uint8_t o, uint8_t p, VRXGraphicValue q, VRXGraphicValue r,
                                    KLUContainer s, KLUContainer t, KLUContainer u, KLUContainer v,
                                    VRXGraphicValue w);
};

struct VRXGraphicGroupProcs {
  KLUError (*SetGroupOptions)(KLUContainer group, uint32_t options);
  KLUError (*GetGroupOptions)(KLUContainer group, uint32_t* options);
  KLUError (*IsFillAndStroke)(KLUContainer group, int32_t* answer);
  // Maps the group's content to its parent's space.
  KLUError (*SetGroupMatrix)(KLUContainer group, const VRXMatrix* matrix);
  KLUError (*GetGroupMatrix)(KLUContainer group, VRXMatrix* matrix);
  // A leaf (not in any group) whose path clips the group's content by its
  // fill rule; null for none.
  KLUError (*SetGroupGraphic)(KLUContainer group, KLUContainer clip);
  KLUError (*GetGroupGraphic)(KLUContainer group, KLUContainer* clip);
  KLUError (*SetGroupColorSpace)(KLUContainer group, KLUContainer space);
  KLUError (*GetGroupColorSpace)(KLUContainer group, KLUContainer* space);
  KLUError (*SetGroupNamedDict)(KLUContainer group, KLUContainer dictionary);
  KLUError (*GetGroupNamedDict)(KLUContainer group, KLUContainer* dictionary);
  // All 0 for a group that draws nothing.
  KLUError (*GetBoundingBox)(KLUContainer group, float* box);
  // The group keeps a reference of the child; a node has one parent.
  KLUError (*AppendGraphic)(KLUContainer group, KLUContainer graphic);
  // A new leaf of the path (or of a points path: `count` floats, one
  // operator byte per point) appended; `leaf`, when not null, gets it.
  KLUError (*AppendGraphicPath2)(KLUContainer group, KLUContainer path, uint32_t mark,
                                 KLUContainer paint, KLUContainer* leaf);
  KLUError (*AppendPathPoints2)(KLUContainer group, uintptr_t count, const void* ops,
                                const void* points, uint32_t mark, KLUContainer paint,
                                KLUContainer* leaf);
  KLUError (*PrependGraphic)(KLUContainer group, KLUContainer graphic);
  // A finalized group's children can no longer be added or taken out.
  KLUError (*FinalizeGroup)(KLUContainer group);
  KLUError (*IsFinalized)(KLUContainer group, int32_t* answer);
  KLUError (*FlushCache)(KLUContainer group);
  // Areas (parent space) waiting to be drawn again.
  KLUError (*ClearDirtyRects)(KLUContainer group);
  KLUError (*AddDirtyRects)(KLUContainer group, const VRXRect* rects, int32_t count);
  KLUError (*InvalidateArtwork)(KLUContainer group);  // its whole bounds
  KLUError (*IterateGraphics)(KLUContainer group, VRXGraphicVisitProc proc, void* data);
  // The topmost visible leaf under (x, y), parent space; null for none.
  KLUError (*HitGraphic)(KLUContainer group, float x, float y, KLUContainer* leaf);
  // That leaf's path.
  KLUError (*HitPath)(KLUContainer group, float x, float y, KLUContainer* path);
  KLUError (*SetVisibility)(KLUContainer graphic, int32_t visible);
  KLUError (*GetVisibility)(KLUContainer graphic, int32_t* visible);
  KLUError (*SetBinaryVisibility)(KLUContainer graphic, int32_t visible);
  KLUError (*GetBinaryVisibility)(KLUContainer graphic, int32_t* visible);
  // The instance draws the definition's children, through its own matrix,
  // in place of its own.
  KLUError (*AttachSymbol)(KLUContainer instance, KLUContainer definition);
  KLUError (*IsSymbolDefinition)(KLUContainer group, int32_t* answer);
  KLUError (*IsSymbolInstance)(KLUContainer group, int32_t* answer);
  // 0 to 1: a dimmed group draws faded by that much towards nothing.
  KLUError (*SetDimming)(KLUContainer group, float dimming);
  KLUError (*GetDimming)(KLUContainer group, float* dimming);
  // The group's colour space, else the one most of its leaves' paints use.
  KLUError (*GetDominantColorSpace)(KLUContainer group, KLUContainer* space);
  KLUError (*SetPortOptionsAndMask)(KLUContainer group, uint32_t options, uint32_t mask);
  KLUError (*GetPortOptionsAndMask)(KLUContainer group, uint32_t* options, uint32_t* mask);
};

struct VRXNewGraphicProcs {
  // a: the leaf's path (a path of the path family), b: its mark
  // (kVRXGraphicFill, EOFill or Stroke, drawn with a pen of width 1),
  // c: the paint it is drawn with.
  KLUError (*NewVRXGraphicLeaf)(KLUContainer* out, KLUContainer a, VRXGraphicValue b,
                                KLUContainer c);
  // a path, b mark, c paint, d blend mode, e const float* alpha (null: 1),
  // f overprint, g stroke parameters (null: a pen of width 1), h render
  // intent, i visible, j binary visible, k source copy, l fixed size, m
  // overprint mode, n user data (void*), o alpha server (a soft mask), p
  // black generation, q under-colour removal, r null, s kVRXGraphic flags.
  KLUError (*NewVRXFullGraphicLeaf)(KLUContainer* out, KLUContainer a, VRXGraphicValue b,
                                    KLUContainer c, VRXGraphicValue d, VRXGraphicValue e, uint8_t f,
                                    KLUContainer g, VRXGraphicValue h, uint8_t i, uint8_t j,
                                    uint8_t k, uint8_t l, VRXGraphicValue m, VRXGraphicValue n,
                                    KLUContainer o, KLUContainer p, KLUContainer q, KLUContainer r,
                                    VRXGraphicValue s);
  // A node that draws nothing: a its type, b a value, c a graphics state.
  KLUError (*NewVRXGraphicMetadata)(KLUContainer* out, VRXGraphicValue a, VRXGraphicValue b,
                                    KLUContainer c);
  // Likewise with a dictionary a (its type kVRXMetadataDictType).
  KLUError (*NewVRXGraphicMetadataDict)(KLUContainer* out, KLUContainer a, KLUContainer b);
};
inline constexpr int32_t kVRXMetadataDictType = -1;

struct VRXGraphicProcs {
  // 1 for a group.
  KLUError (*GetType)(KLUContainer graphic, int32_t* type);
  KLUError (*SetOverPrint)(KLUContainer graphic, int32_t on);
  KLUError (*GetOverPrint)(KLUContainer graphic, int32_t* on);
  KLUError (*SetBlendingMode)(KLUContainer graphic, int32_t mode);  // PDF's order, 0 to 15
  KLUError (*GetBlendingMode)(KLUContainer graphic, int32_t* mode);
  // A leaf's paint; a group's is that of the leaves without their own.
  KLUError (*SetColorServer)(KLUContainer graphic, KLUContainer paint);
  KLUError (*GetColorServer)(KLUContainer graphic, KLUContainer* paint);
  KLUError (*SetColorServerAIS)(KLUContainer graphic, int32_t is_shape);
  KLUError (*GetColorServerAIS)(KLUContainer graphic, int32_t* is_shape);
  // A soft mask the node is seen through; null for none.
  KLUError (*SetAlphaServer)(KLUContainer graphic, KLUContainer mask);
  KLUError (*GetAlphaServer)(KLUContainer graphic, KLUContainer* mask);
  KLUError (*SetAlpha)(KLUContainer graphic, float alpha);
  KLUError (*GetAlpha)(KLUContainer graphic, float* alpha);
  KLUError (*SetAlphaAIS)(KLUContainer graphic, int32_t is_shape);
  KLUError (*GetAlphaAIS)(KLUContainer graphic, int32_t* is_shape);
  KLUError (*SetPath)(KLUContainer leaf, KLUContainer path);
  KLUError (*GetPath)(KLUContainer leaf, KLUContainer* path);
  KLUError (*SetSourceCopy)(KLUContainer graphic, int32_t on);
  KLUError (*GetSourceCopy)(KLUContainer graphic, int32_t* on);
  KLUError (*GetMatteBeforeColorConvert)(KLUContainer graphic, int32_t* answer);  // 0
  KLUError (*GetBoundingBox)(KLUContainer graphic, float* box);
  // Whether (x, y) lies on what the node draws (parent space).
  KLUError (*InPath)(KLUContainer graphic, float x, float y, int32_t* inside);
  KLUError (*FlushCache)(KLUContainer graphic);
  KLUError (*SetRenderIntent)(KLUContainer graphic, int32_t intent);
  KLUError (*GetRenderIntent)(KLUContainer graphic, int32_t* intent);
  KLUError (*SetOverPrintMode)(KLUContainer graphic, int32_t mode);
  KLUError (*GetOverPrintMode)(KLUContainer graphic, int32_t* mode);
  KLUError (*SetBlackGeneration)(KLUContainer graphic, KLUContainer function);
  KLUError (*GetBlackGeneration)(KLUContainer graphic, KLUContainer* function);
  KLUError (*SetUnderColorRemoval)(KLUContainer graphic, KLUContainer function);
  KLUError (*GetUnderColorRemoval)(KLUContainer graphic, KLUContainer* function);
  // A hidden node draws nothing and is not hit.
  KLUError (*SetVisibility)(KLUContainer graphic, int32_t visible);
  KLUError (*GetVisibility)(KLUContainer graphic, int32_t* visible);
  KLUError (*SetBinaryVisibility)(KLUContainer graphic, int32_t visible);
  KLUError (*GetBinaryVisibility)(KLUContainer graphic, int32_t* visible);
  KLUError (*SetDrawFixedSize)(KLUContainer graphic, int32_t on);
  KLUError (*GetDrawFixedSize)(KLUContainer graphic, int32_t* on);
};

struct VRXGraphicMetadataProcs {
  KLUError (*GetMetadataType)(KLUContainer graphic, int32_t* type);
  KLUError (*GetMetadataGState)(KLUContainer graphic, KLUContainer* gstate);
  KLUError (*GetMetadataDict)(KLUContainer graphic, KLUContainer* dictionary);
};

struct VRXNewGraphicIteratorProcs {
  // An iterator over the children of the group a, on its first child.
  KLUError (*NewVRXGraphicIterator)(KLUContainer* out, KLUContainer a, VRXGraphicValue b,
                                    VRXGraphicValue c);
};

struct VRXGraphicIteratorProcs {
  // Each move answers through `moved` whether there was somewhere to go:
  // into the current group's first child, out to the parent, to the next or
  // to the previous sibling.
  KLUError (*Descend)(KLUContainer iterator, int32_t* moved);
  KLUError (*Ascend)(KLUContainer iterator, int32_t* moved);
  KLUError (*Advance)(KLUContainer iterator, int32_t* moved);
  KLUError (*Retreat)(KLUContainer iterator, int32_t* moved);
  // The graph's own node: no reference for the caller.
  KLUError (*PeekCurGraphic)(KLUContainer iterator, KLUContainer* graphic);
  // A new node: the caller's reference.
  KLUError (*CloneCurGraphic)(KLUContainer iterator, KLUContainer* graphic);
  KLUError (*RemoveCurGraphic)(KLUContainer iterator);
  // The node taken out: the caller's reference.
  KLUError (*RemoveAndKeepCurGraphic)(KLUContainer iterator, KLUContainer* graphic);
  KLUError (*AppendToCurGraphic)(KLUContainer iterator, KLUContainer graphic);
  KLUError (*PrependToCurGraphic)(KLUContainer iterator, KLUContainer graphic);
  KLUError (*ReplaceCurGraphic)(KLUContainer iterator, KLUContainer graphic);
};

// A stripe runs across a compound stroke's width from `start` to `end`
// (0 the left edge, 1 the right, looking along the path with y up); a
// symmetric list mirrors each stripe about the centre line. A stripe off the
// centre line is drawn along the path moved sideways (curves as chords).
struct VRXStripeListProcs {
  KLUError (*IsSymmetric)(KLUContainer list, int32_t* answer);
  KLUError (*AddStripe)(KLUContainer list, float start, float end);
  KLUError (*GetNumStripes)(KLUContainer list, int32_t* count);
  KLUError (*GetNthStripe)(KLUContainer list, int32_t n, float* start, float* end);
};

struct VRXNewStripeListProcs {
  // a: symmetric.
  KLUError (*NewEmptyStripeList)(KLUContainer* out, uint8_t a);
  // a: const float[2], the stripe's start and end; b: symmetric.
  KLUError (*NewSingleStripeList)(KLUContainer* out, VRXGraphicValue a, uint8_t b);
};

// A pen. The dash array is copied.
struct VRXStrokeOptions {
  float width;
  float miter_limit;
  int32_t cap;   // 0 butt, 1 round, 2 square
  int32_t join;  // 0 miter, 1 round, 2 bevel
  int32_t dash_count;
  const float* dash;
  float dash_phase;
};
inline constexpr uint32_t kVRXStrokeAdjust = 1;

using VRXStripeVisitProc = int32_t (*)(float start, float end, void* data);  // 0 stops

struct VRXStrokeParameterProcs {
  KLUError (*GetStrokeOptions)(KLUContainer params, uint32_t* flags);
  // The pen; its dash array is the parameters' own.
  KLUError (*GetStrokeParams)(KLUContainer params, VRXStrokeOptions* options);
  KLUError (*GetStripes)(KLUContainer params, KLUContainer* stripes);  // null for none
  KLUError (*GetNumStripes)(KLUContainer params, int32_t* count);
  KLUError (*IsCompoundStroke)(KLUContainer params, int32_t* answer);
  KLUError (*HasSymmetricStripes)(KLUContainer params, int32_t* answer);
  // Every stripe as drawn (mirrored ones included).
  KLUError (*EnumerateStripes)(KLUContainer params, VRXStripeVisitProc proc, void* data);
};

struct VRXNewStrokeParameterProcs {
  // a: const VRXStrokeOptions*; b: kVRXStroke flags.
  KLUError (*NewStrokeParameters)(KLUContainer* out, VRXGraphicValue a, VRXGraphicValue b);
  // A compound stroke: a the stripe list, b and c as above.
  KLUError (*NewStrokeStripesAndParameters)(KLUContainer* out, KLUContainer a, VRXGraphicValue b,
                                            VRXGraphicValue c);
};
