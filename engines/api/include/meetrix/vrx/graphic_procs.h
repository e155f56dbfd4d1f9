#pragma once
// Procedure shapes of the graphics library's display graph, in slot order
// (meetrix/vrx/graphic_names.h). Factories take the cleared output container
// first; argument letters follow the client's kinds: containers of wrapper
// arguments, plain values passed through unchanged (uintptr_t) and byte
// flags (uint8_t).

#include "meetrix/klu/procs.h"

using VRXGraphicValue = uintptr_t;

// A graphic's type as GetType answers it.
inline constexpr int32_t kVRXGraphicLeaf = 0;
inline constexpr int32_t kVRXGraphicGroup = 1;
inline constexpr int32_t kVRXGraphicMetadata = 2;

struct VRXGraphicBaseProcs {
  // The parent group (the graph's own: no reference for the caller), or null.
  KLUError (*GetParentGraphic)(KLUContainer graphic, KLUContainer* parent);
  KLUUntypedProc SetUserData;
  KLUUntypedProc GetUserData;
  KLUUntypedProc SetUserDataCallbackProc;
  KLUUntypedProc GetGlobalUserDataCallbackProc;
  KLUUntypedProc SetOutlining;
  KLUUntypedProc GetOutlining;
  KLUUntypedProc AppendSiblingGraphic;
  KLUUntypedProc PrependSiblingGraphic;
  KLUUntypedProc RemoveThisGraphic;
  KLUUntypedProc ReplaceThisGraphic;
};

struct VRXNewGraphicGroupProcs {
  // A new empty group; the values and the container pass through.
  KLUError (*NewGroup)(KLUContainer* out, VRXGraphicValue a, VRXGraphicValue b, VRXGraphicValue c,
                       VRXGraphicValue d, VRXGraphicValue e, VRXGraphicValue f, VRXGraphicValue g,
                       KLUContainer h);
  KLUError (*NewFillAndStrokeGroup)(KLUContainer* out, KLUContainer a, VRXGraphicValue b,
                                    KLUContainer c, VRXGraphicValue d, VRXGraphicValue e, uint8_t f,
                                    KLUContainer g, VRXGraphicValue h, VRXGraphicValue i, uint8_t j,
                                    KLUContainer k, VRXGraphicValue l, uint8_t m, uint8_t n,
                                    uint8_t o, uint8_t p, VRXGraphicValue q, VRXGraphicValue r,
                                    KLUContainer s, KLUContainer t, KLUContainer u, KLUContainer v,
                                    VRXGraphicValue w);
};

struct VRXGraphicGroupProcs {
  KLUUntypedProc SetGroupOptions;
  KLUUntypedProc GetGroupOptions;
  KLUUntypedProc IsFillAndStroke;
  KLUUntypedProc SetGroupMatrix;
  KLUUntypedProc GetGroupMatrix;
  KLUUntypedProc SetGroupGraphic;
  KLUUntypedProc GetGroupGraphic;
  KLUUntypedProc SetGroupColorSpace;
  KLUUntypedProc GetGroupColorSpace;
  KLUUntypedProc SetGroupNamedDict;
  KLUUntypedProc GetGroupNamedDict;
  KLUUntypedProc GetBoundingBox;
  // The group keeps a reference of the child; a node has one parent.
  KLUError (*AppendGraphic)(KLUContainer group, KLUContainer graphic);
  KLUUntypedProc AppendGraphicPath2;
  KLUUntypedProc AppendPathPoints2;
  KLUError (*PrependGraphic)(KLUContainer group, KLUContainer graphic);
  KLUUntypedProc FinalizeGroup;
  KLUUntypedProc IsFinalized;
  KLUUntypedProc FlushCache;
  KLUUntypedProc ClearDirtyRects;
  KLUUntypedProc AddDirtyRects;
  KLUUntypedProc InvalidateArtwork;
  KLUUntypedProc IterateGraphics;
  KLUUntypedProc HitGraphic;
  KLUUntypedProc HitPath;
  KLUUntypedProc SetVisibility;
  KLUUntypedProc GetVisibility;
  KLUUntypedProc SetBinaryVisibility;
  KLUUntypedProc GetBinaryVisibility;
  KLUUntypedProc AttachSymbol;
  KLUUntypedProc IsSymbolDefinition;
  KLUUntypedProc IsSymbolInstance;
  KLUUntypedProc SetDimming;
  KLUUntypedProc GetDimming;
  KLUUntypedProc GetDominantColorSpace;
  KLUUntypedProc SetPortOptionsAndMask;
  KLUUntypedProc GetPortOptionsAndMask;
};

struct VRXNewGraphicProcs {
  // a: the leaf's path (a path of the path family), b: passed through,
  // c: the paint it is filled with.
  KLUError (*NewVRXGraphicLeaf)(KLUContainer* out, KLUContainer a, VRXGraphicValue b,
                                KLUContainer c);
  KLUError (*NewVRXFullGraphicLeaf)(KLUContainer* out, KLUContainer a, VRXGraphicValue b,
                                    KLUContainer c, VRXGraphicValue d, VRXGraphicValue e, uint8_t f,
                                    KLUContainer g, VRXGraphicValue h, uint8_t i, uint8_t j,
                                    uint8_t k, uint8_t l, VRXGraphicValue m, VRXGraphicValue n,
                                    KLUContainer o, KLUContainer p, KLUContainer q, KLUContainer r,
                                    VRXGraphicValue s);
  KLUError (*NewVRXGraphicMetadata)(KLUContainer* out, VRXGraphicValue a, VRXGraphicValue b,
                                    KLUContainer c);
  KLUError (*NewVRXGraphicMetadataDict)(KLUContainer* out, KLUContainer a, KLUContainer b);
};

struct VRXGraphicProcs {
  // 1 for a group.
  KLUError (*GetType)(KLUContainer graphic, int32_t* type);
  KLUUntypedProc SetOverPrint;
  KLUUntypedProc GetOverPrint;
  KLUUntypedProc SetBlendingMode;
  KLUUntypedProc GetBlendingMode;
  KLUUntypedProc SetColorServer;
  KLUUntypedProc GetColorServer;
  KLUUntypedProc SetColorServerAIS;
  KLUUntypedProc GetColorServerAIS;
  KLUUntypedProc SetAlphaServer;
  KLUUntypedProc GetAlphaServer;
  KLUUntypedProc SetAlpha;
  KLUUntypedProc GetAlpha;
  KLUUntypedProc SetAlphaAIS;
  KLUUntypedProc GetAlphaAIS;
  KLUUntypedProc SetPath;
  KLUUntypedProc GetPath;
  KLUUntypedProc SetSourceCopy;
  KLUUntypedProc GetSourceCopy;
  KLUUntypedProc GetMatteBeforeColorConvert;
  KLUUntypedProc GetBoundingBox;
  KLUUntypedProc InPath;
  KLUUntypedProc FlushCache;
  KLUUntypedProc SetRenderIntent;
  KLUUntypedProc GetRenderIntent;
  KLUUntypedProc SetOverPrintMode;
  KLUUntypedProc GetOverPrintMode;
  KLUUntypedProc SetBlackGeneration;
  KLUUntypedProc GetBlackGeneration;
  KLUUntypedProc SetUnderColorRemoval;
  KLUUntypedProc GetUnderColorRemoval;
  KLUUntypedProc SetVisibility;
  KLUUntypedProc GetVisibility;
  KLUUntypedProc SetBinaryVisibility;
  KLUUntypedProc GetBinaryVisibility;
  KLUUntypedProc SetDrawFixedSize;
  KLUUntypedProc GetDrawFixedSize;
};

struct VRXGraphicMetadataProcs {
  KLUUntypedProc GetMetadataType;
  KLUUntypedProc GetMetadataGState;
  KLUUntypedProc GetMetadataDict;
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

struct VRXStripeListProcs {
  KLUUntypedProc IsSymmetric;
  KLUUntypedProc AddStripe;
  KLUUntypedProc GetNumStripes;
  KLUUntypedProc GetNthStripe;
};

struct VRXNewStripeListProcs {
  KLUError (*NewEmptyStripeList)(KLUContainer* out, uint8_t a);
  KLUError (*NewSingleStripeList)(KLUContainer* out, VRXGraphicValue a, uint8_t b);
};

struct VRXStrokeParameterProcs {
  KLUUntypedProc GetStrokeOptions;
  KLUUntypedProc GetStrokeParams;
  KLUUntypedProc GetStripes;
  KLUUntypedProc GetNumStripes;
  KLUUntypedProc IsCompoundStroke;
  KLUUntypedProc HasSymmetricStripes;
  KLUUntypedProc EnumerateStripes;
};

struct VRXNewStrokeParameterProcs {
  KLUError (*NewStrokeParameters)(KLUContainer* out, VRXGraphicValue a, VRXGraphicValue b);
  KLUError (*NewStrokeStripesAndParameters)(KLUContainer* out, KLUContainer a, VRXGraphicValue b,
                                            VRXGraphicValue c);
};
