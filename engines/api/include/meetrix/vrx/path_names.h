/*
 * Ties the method names of paths, shared point buffers, compositors and render options to their
 * procedure names, as compile-time tables. An interface takes two steps: an array of {method,
 * procedure} pairs, then a KLUInterfaceNames built from the interface's own name and that array.
 * Pair order is slot order and matches the member order of the structs in path_procs.h, so a
 * method added, removed or moved here needs the same change there. Being inline constexpr, a table
 * is one object shared by the translation units that include it.
 */
#pragma once
// The one copy of the graphics library's path, compositor and render-option
// names.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// Procedure names are spelled out in full because no rule derives them from the method: here the
// method name comes a second time and V4 follows without a Proc.
inline constexpr KLUNamePair kNewPathPairs[] = {
    {"NewPath", "VRXNewPathNewPathV4"},
    {"NewTextPath", "VRXNewPathNewTextPathV4"},
};
inline constexpr KLUInterfaceNames kNewPath =
    KLU_INTERFACE_NAMES("VRXNewPathInterface", kNewPathPairs);

// Slots count from 0 as in VRXPathProcs: GetPathType is 0, InPath 16. Compound to Xor stand in the
// order of VRXPathBoolOp, so slot minus 8 gives the operation's value: Xor is 13 - 8 = 5.
inline constexpr KLUNamePair kPathPairs[] = {
    {"GetPathType", "VRXPathGetPathTypeProc"},
    {"GetPathPoints", "VRXPathGetPathPointsProc"},
    {"GetPathText", "VRXPathGetPathTextProc"},
    {"GetPathBoolOp", "VRXPathGetPathBoolOpProc"},
    {"GetPathData", "VRXPathGetPathDataProc"},
    {"GetBoundingBox", "VRXPathGetBoundingBoxProc"},
    {"GetStrokeWidthFunction", "VRXPathGetStrokeWidthFunctionProc"},
    {"Transform", "VRXPathTransformProc"},
    {"Compound", "VRXPathCompoundProc"},
    {"Union", "VRXPathUnionProc"},
    {"Intersect", "VRXPathIntersectProc"},
    {"Invert", "VRXPathInvertProc"},
    {"Subtract", "VRXPathSubtractProc"},
    {"Xor", "VRXPathXorProc"},
    {"Stroke", "VRXPathStrokeProcV3"},
    {"Optimize", "VRXPathOptimizeProc"},
    {"InPath", "VRXPathInPathProcV2"},
};
inline constexpr KLUInterfaceNames kPath = KLU_INTERFACE_NAMES("VRXPathInterface", kPathPairs);

// The maker shares this table with the methods of the buffer it makes: slot 0 takes no buffer,
// slots 1 to 4 take one first. Its method is called NewPath as in kNewPathPairs, so the interface
// name has to tell the two apart.
inline constexpr KLUNamePair kSharedBezierPathPairs[] = {
    {"NewPath", "VRXNewSharedBezierPathProc"},
    {"Realloc", "VRXSharedBezierPathReallocProc"},
    {"ReallocGlyphs", "VRXSharedBezierPathReallocGlyphsProc"},
    {"Reset", "VRXSharedBezierPathResetProc"},
    {"GetState", "VRXSharedBezierPathGetStateProc"},
};
inline constexpr KLUInterfaceNames kSharedBezierPath =
    KLU_INTERFACE_NAMES("VRXSharedBezierPathInterface", kSharedBezierPathPairs);

inline constexpr KLUNamePair kNewCompositorPairs[] = {
    {"NewWindow", "VRXNewCompositorWindowProcV3"},
    {"NewBounds", "VRXNewCompositorBoundsProcV3"},
};
inline constexpr KLUInterfaceNames kNewCompositor =
    KLU_INTERFACE_NAMES("VRXNewCompositorInterface", kNewCompositorPairs);

// A version suffix belongs to one entry, not to the set: StartVRXCompositing has V2 while its
// EndVRXCompositing has none.
inline constexpr KLUNamePair kCompositorPairs[] = {
    {"GetKLUError", "VRXCompositorGetKLUErrorProc"},
    {"SetKLUError", "VRXCompositorSetKLUErrorProc"},
    {"GetBounds", "VRXCompositorGetBoundsProc"},
    {"NeedsFullWindowCompositing", "VRXCompositorNeedsFullWindowCompositingProc"},
    {"StartCompositing", "VRXCompositorStartCompositingProc"},
    {"EndCompositing", "VRXCompositorEndCompositingProc"},
    {"GetChangedArea", "VRXCompositorGetChangedAreaProc"},
    {"SetClipArea", "VRXCompositorSetClipAreaProc"},
    {"ResizeWindow", "VRXCompositorResizeWindowProc"},
    {"StartVRXCompositing", "VRXCompositorStartVRXCompositingProcV2"},
    {"EndVRXCompositing", "VRXCompositorEndVRXCompositingProc"},
    {"GetLayerPort", "VRXCompositorGetLayerPortProcV4"},
    {"CompositeLayerPort", "VRXCompositorCompositeLayerPortProcV3"},
    {"GetCompositorImage", "VRXCompositorGetCompositorImageProcV2"},
    {"CacheCompositorImage", "VRXCompositorCacheCompositorImageProc"},
    {"HighlightBlendMode", "VRXCompositorHighlightBlendModeProc"},
    {"XORBlendMode", "VRXCompositorXORBlendModeProc"},
    {"StartGDICompositing", "VRXCompositorStartGDICompositingProc"},
    {"EndGDICompositing", "VRXCompositorEndGDICompositingProc"},
};
inline constexpr KLUInterfaceNames kCompositor =
    KLU_INTERFACE_NAMES("VRXCompositorInterface", kCompositorPairs);

inline constexpr KLUNamePair kNewRenderOptionsPairs[] = {
    {"NewRenderOptions", "VRXNewRenderOptionsProc"},
};
inline constexpr KLUInterfaceNames kNewRenderOptions =
    KLU_INTERFACE_NAMES("VRXNewRenderOptionsInterface", kNewRenderOptionsPairs);

// PortOptions at slot 2 both sets and asks, which breaks the setter, getter alternation:
// GetColorConvertOptions is slot 1, but GetVisibility is slot 4.
inline constexpr KLUNamePair kRenderOptionsPairs[] = {
    {"SetColorConvertOptions", "VRXRenderOptionsSetColorConvertOptionsProc"},
    {"GetColorConvertOptions", "VRXRenderOptionsGetColorConvertOptionsProc"},
    {"PortOptions", "VRXRenderOptionsPortOptionsProc"},
    {"SetVisibility", "VRXRenderOptionsSetVisibilityProc"},
    {"GetVisibility", "VRXRenderOptionsGetVisibilityProc"},
    {"SetGreekInfo", "VRXRenderOptionsSetGreekInfoProc"},
    {"GetGreekSize", "VRXRenderOptionsGetGreekSizeProc"},
    {"SetWireFrameInfo", "VRXRenderOptionsSetWireFrameInfoProc"},
    {"GetWireFrameMode", "VRXRenderOptionsGetWireFrameModeProc"},
    {"SetLinearizationGamma", "VRXRenderOptionsSetLinearizationGammaProc"},
    {"GetLinearizationGamma", "VRXRenderOptionsGetLinearizationGammaProc"},
    {"SetGroupPortOptionsMask", "VRXRenderOptionsSetGroupPortOptionsMaskProc"},
    {"GetGroupPortOptionsMask", "VRXRenderOptionsGetGroupPortOptionsMaskProc"},
};
inline constexpr KLUInterfaceNames kRenderOptions =
    KLU_INTERFACE_NAMES("VRXRenderOptionsInterface", kRenderOptionsPairs);

}  // namespace vrx_names
