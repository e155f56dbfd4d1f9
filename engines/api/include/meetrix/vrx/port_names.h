/*
 * Lists, as constant tables, the method names and procedure type names of the graphics library's
 * ports. An entry's position is its slot number, and the structs in meetrix/vrx/port_procs.h
 * declare their members in the same order, so a table and its struct have to change together. Each
 * array of pairs is wrapped straight away: the three per-object sets become a KLUMethodSetNames,
 * which takes the array alone, while static interfaces become a KLUInterfaceNames, which adds the
 * interface's own name. Everything is inline constexpr, so the many sources that include the
 * header share one definition of each table and nothing has to be set up at run time.
 */
#pragma once
// The one copy of the graphics library's port names: the three per-object
// method sets a port answers by class (every port, GState ports, graphix
// ports) and the fourteen static port interfaces.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// Per-object method sets of a port.
inline constexpr KLUNamePair kPortPairs[] = {
    {"GetPortType", "VRXPortGetPortTypeProc"},
    {"GetKLUError", "VRXPortGetKLUErrorProc"},
    {"SetKLUError", "VRXPortSetKLUErrorProc"},
    {"PortOptions", "VRXPortOptionsProcV3"},
    {"SetLinearizationFunction", "VRXPortSetLinearizationFunctionProc"},
    {"IsSpotColorPlate", "VRXPortIsSpotColorPlateProc"},
    {"IsSpotColorCs", "VRXPortIsSpotColorCsProc"},
    {"SetTextGridSize", "VRXPortSetTextGridSizeProc"},
    {"SetTransfer", "VRXPortSetTransferProc"},
    {"SetFlat", "VRXPortSetFlatProc"},
    {"SetSmoothness", "VRXPortSetSmoothnessProc"},
    {"SetHalftone", "VRXPortSetHalftoneProc"},
    {"SetColorConvertOptions", "VRXPortSetColorConvertOptionsProc"},
    {"GetColorConvertOptions", "VRXPortGetColorConvertOptionsProc"},
    {"SetRenderIntent", "VRXPortSetRenderIntentProc"},
    {"SetOverPrintMode", "VRXPortSetOverPrintModeProc"},
    {"SetUnderColorRemoval", "VRXPortSetUnderColorRemovalProc"},
    {"SetBlackGeneration", "VRXPortSetBlackGenerationProc"},
    {"NewPath", "VRXPortNewPathProc"},
    {"MoveTo", "VRXPortMoveToProc"},
    {"RMoveTo", "VRXPortRMoveToProc"},
    {"LineTo", "VRXPortLineToProc"},
    {"CurveTo", "VRXPortCurveToProc"},
    {"CurveToV", "VRXPortCurveToVProc"},
    {"ClosePath", "VRXPortClosePathProc"},
    {"Rect", "VRXPortRectProc"},
    {"Clip", "VRXPortClipProcV2"},
    {"EOClip", "VRXPortEOClipProcV2"},
    {"ClipPath", "VRXPortClipPathProc"},
    {"SetAlpha", "VRXPortSetAlphaProc"},
    {"SetAlphaServer", "VRXPortSetAlphaServerProcV4"},
    {"RemoveAlphaServer", "VRXPortRemoveAlphaServerProc"},
    {"StartTransparencyGroup", "VRXPortStartTransparencyGroupProcV2"},
    {"EndTransparencyGroup", "VRXPortEndTransparencyGroupProcV2"},
    {"SetOverPrint", "VRXPortSetOverPrintProc"},
    {"SetBlendingMode", "VRXPortSetBlendingModeProc"},
    {"GSave", "VRXPortGSaveProc"},
    {"GRestore", "VRXPortGRestoreProc"},
    {"Translate", "VRXPortTranslateProc"},
    {"Scale", "VRXPortScaleProc"},
    {"Concat", "VRXPortConcatProc"},
    {"Rotate", "VRXPortRotateProc"},
    {"SetLineWidth", "VRXPortSetLineWidthProc"},
    {"SetLineDash", "VRXPortSetLineDashProc"},
    {"SetLineCap", "VRXPortSetLineCapProc"},
    {"SetLineJoin", "VRXPortSetLineJoinProc"},
    {"SetMiterLimit", "VRXPortSetMiterLimitProc"},
    {"SetStrokeAdjust", "VRXPortSetStrokeAdjustProc"},
    {"SetColorServer", "VRXPortSetColorServerProcV4"},
    {"Fill", "VRXPortFillProcV2"},
    {"EOFill", "VRXPortEOFillProcV2"},
    {"FillPath", "VRXPortFillPathProc"},
    {"Stroke", "VRXPortStrokeProcV2"},
    {"StrokePath", "VRXPortStrokePathProc"},
    {"Image", "VRXPortImageProcV2"},
    {"Show", "VRXPortShowProcV5"},
    {"ShowNoList", "VRXPortShowNoListProcV5"},
    {"TextClip", "VRXPortTextListClipProc"},
    {"TextClipNoList", "VRXPortTextNoListClipProc"},
    {"ShadingFill", "VRXPortShadingFillProcV2"},
    {"Clone", "DQEDictionaryCloneProc"},
    {"CopyEntries", "DQEDictionaryCopyEntriesProc"},
    {"Get", "DQEDictionaryGetProc"},
    {"Set", "DQEDictionarySetProc"},
    {"BeginGroup", "VRXPortBeginGroupProc"},
    {"EndGroup", "VRXPortEndGroupProc"},
};
// Sixty-six slots, laid out as VRXPortProcs. Counting from 0, Fill is slot 49 and EOFill slot 50;
// both have the shape VRXPortStatusProc, so swapping the two entries would still compile, yet each
// name would then stand for the other's fill rule. Clone, CopyEntries, Get and Set (slots 60 to
// 63) carry DQEDictionary type names because a port is also an option dictionary. Type names can't
// be derived from method names: TextClip goes with VRXPortTextListClipProc, and PortOptions with
// VRXPortOptionsProcV3.
inline constexpr KLUMethodSetNames kPort = KLU_METHOD_SET_NAMES(kPortPairs);

// Laid out as VRXGStatePortProcs. The five entries from GetRenderIntent to GetGStateColorOptions
// have type names starting with VRXPort, the others with VRXGStatePort; keep each spelling as it
// is. StrokePath is also a method of kPort, but with another meaning: there (slot 53) it strokes a
// path it is given, here (slot 14) it hands back the stroked area of the current path as a new
// path.
inline constexpr KLUNamePair kGStatePortPairs[] = {
    {"IsGStatePort", "VRXGStatePortIsGStatePortProc"},
    {"GetMatrix", "VRXGStatePortGetMatrixProc"},
    {"GetWEHMatrix", "VRXGStatePortGetWEHMatrixProc"},
    {"GetStrokeParams", "VRXGStatePortGetStrokeParamsProc"},
    {"GetRenderIntent", "VRXPortGetRenderIntentProc"},
    {"GetOverPrintMode", "VRXPortGetOverPrintModeProc"},
    {"GetUnderColorRemoval", "VRXPortGetUnderColorRemovalProc"},
    {"GetBlackGeneration", "VRXPortGetBlackGenerationProc"},
    {"GetGStateColorOptions", "VRXPortGetGStateColorOptionsProc"},
    {"CurrentGStateLevel", "VRXGStatePortCurrentGStateLevelProc"},
    {"GetTransparencyGroupInfo", "VRXGStatePortGetTransparencyGroupInfoProc"},
    {"GetAlpha", "VRXGStatePortGetAlphaProc"},
    {"GetBlendingMode", "VRXGStatePortGetBlendingModeProc"},
    {"GetOverPrint", "VRXGStatePortGetOverPrintProc"},
    {"StrokePath", "VRXGStatePortStrokePathProc"},
    {"SimplifyPath", "VRXGStatePortSimplifyPathProc"},
    {"IteratePathSegs", "VRXGStatePortIteratePathSegsProc"},
    {"SetMatrix", "VRXGStatePortSetMatrixProc"},
    {"GetColorServer", "VRXGStatePortGetColorServerProcV3"},
    {"GetAlphaServer", "VRXGStatePortGetAlphaServerProcV3"},
    {"PSPassThrough", "VRXGStatePortPSPassThroughProcV2"},
    {"AddComment", "VRXGStatePortAddCommentProc"},
};
// A set of its own beside kPort, with slots counted from 0 again, so a slot number means something
// only together with its set: slot 1 is GetMatrix here and GetKLUError in kPort.
inline constexpr KLUMethodSetNames kGStatePort = KLU_METHOD_SET_NAMES(kGStatePortPairs);

// Laid out as VRXGraphixPortProcs. Several methods share a name with kPort but not a slot or a
// type name: PortOptions is slot 15 here and 3 there, GetKLUError 29 here and 1 there. GetPortType
// is slot 0 in both. The type name of GetPortColorSpace has no Proc ending, unlike its neighbours,
// so don't build these strings from a pattern.
inline constexpr KLUNamePair kGraphixPortPairs[] = {
    {"GetPortType", "VRXGraphixPortGetPortTypeProc"},
    {"StartGroup", "VRXGraphixPortStartGroupProc"},
    {"EndGroup", "VRXGraphixPortEndGroupProc"},
    {"EndGroupGetImage", "VRXGraphixPortEndGroupGetImageProc"},
    {"DrawGraphic", "VRXGraphixPortDrawGraphicProc"},
    {"DrawArtworkIterator", "VRXGraphixPortDrawArtworkIteratorProc"},
    {"SetColorConvertOptions", "VRXGraphixPortSetColorConvertOptionsProc"},
    {"GetColorConvertOptions", "VRXGraphixPortGetColorConvertOptionsProc"},
    {"SetVisibility", "VRXGraphixPortSetVisibilityProc"},
    {"GetVisibility", "VRXGraphixPortGetVisibilityProc"},
    {"IsMarkingPort", "VRXGraphixPortIsMarkingPortProc"},
    {"StartDrawing", "VRXGraphixPortStartDrawingProcV3"},
    {"StartDrawingArea", "VRXGraphixPortStartDrawingAreaProcV4"},
    {"EndDrawing", "VRXGraphixPortEndDrawingProc"},
    {"SetDrawingMatrix", "VRXGraphixPortSetDrawingMatrixProc"},
    {"PortOptions", "VRXGraphixPortPortOptionsProc"},
    {"GetDeviceBounds", "VRXGraphixPortGetDeviceBoundsProc"},
    {"GetGroupDeviceBounds", "VRXGraphixPortGetGroupDeviceBoundsProc"},
    {"Erase", "VRXGraphixPortEraseProc"},
    {"GetChangedArea", "VRXGraphixPortGetChangedAreaProc"},
    {"CullWithDirtyRects", "VRXGraphixPortCullWithDirtyRectsProc"},
    {"SetGreekInfo", "VRXGraphixPortSetGreekInfoProc"},
    {"GetGreekSize", "VRXGraphixPortGetGreekSizeProc"},
    {"SetWireFrameInfo", "VRXGraphixPortSetWireFrameInfoProc"},
    {"GetWireFrameMode", "VRXGraphixPortGetWireFrameModeProc"},
    {"SetLinearizationGamma", "VRXGraphixPortSetLinearizationGammaProc"},
    {"GetLinearizationGamma", "VRXGraphixPortGetLinearizationGammaProc"},
    {"GetLayer", "VRXGraphixPortGetLayerProcV2"},
    {"GetPortColorSpace", "VRXGraphixPortGetPortColorSpace"},
    {"GetKLUError", "VRXGraphixPortGetKLUErrorProc"},
    {"SetKLUError", "VRXGraphixPortSetKLUErrorProc"},
    {"XORBlendMode", "VRXGraphixPortXORBlendModeProc"},
};
// The last of the per-object sets. Like the other two it has no interface name, since a port
// answers these methods by its class; the tables from here on are named interfaces.
inline constexpr KLUMethodSetNames kGraphixPort = KLU_METHOD_SET_NAMES(kGraphixPortPairs);

// Static port interfaces.
inline constexpr KLUNamePair kNewGStatePortPairs[] = {
    {"NewPort", "VRXNewGStatePortProc"},
};
// The interface string belongs to the whole table, while each pair names one method's procedure
// type. Here the two differ only in their endings, Interface and Proc, so take care not to mix
// them up.
inline constexpr KLUInterfaceNames kNewGStatePort =
    KLU_INTERFACE_NAMES("VRXNewGStatePortInterface", kNewGStatePortPairs);

// NewPort is the method name in seven of these interfaces, and its parameters differ from one to
// the next. The type name tells them apart: this one takes an existing port and a flag after the
// out-parameter, whereas VRXNewGStatePortProc takes the out-parameter alone.
inline constexpr KLUNamePair kNewGStateToGraphixPortPairs[] = {
    {"NewPort", "VRXNewGStateToGraphixPortProc"},
};
inline constexpr KLUInterfaceNames kNewGStateToGraphixPort =
    KLU_INTERFACE_NAMES("VRXNewGStateToGraphixPortInterface", kNewGStateToGraphixPortPairs);

// Takes the port to work with but no flag, unlike the GState-to-graphix constructor above.
inline constexpr KLUNamePair kNewGraphixCapturePortPairs[] = {
    {"NewPort", "VRXNewGraphixCapturePortProc"},
};
inline constexpr KLUInterfaceNames kNewGraphixCapturePort =
    KLU_INTERFACE_NAMES("VRXNewGraphixCapturePortInterface", kNewGraphixCapturePortPairs);

// Two constructors for two targets: slot 0 takes an image container, slot 1 a window passed as an
// integer. Swapping the entries would have one kind of value read as the other.
inline constexpr KLUNamePair kNewGraphixRasterPortPairs[] = {
    {"NewPort", "VRXNewGraphixRasterPortProc"},
    {"NewWndPort", "VRXNewGraphixRasterPortWndProc"},
};
inline constexpr KLUInterfaceNames kNewGraphixRasterPort =
    KLU_INTERFACE_NAMES("VRXNewGraphixRasterPortInterface", kNewGraphixRasterPortPairs);

// Its GetMarkedBounds answers as the raster port's does, but the slots differ: 1 here, 34 in
// kRasterPort.
inline constexpr KLUNamePair kGraphixRasterPortPairs[] = {
    {"IsGraphixRasterPort", "VRXGraphixRasterPortIsGraphixRasterPortProc"},
    {"GetMarkedBounds", "VRXGraphixRasterPortGetMarkedBoundsProc"},
};
inline constexpr KLUInterfaceNames kGraphixRasterPort =
    KLU_INTERFACE_NAMES("VRXGraphixRasterPortInterface", kGraphixRasterPortPairs);

// The type name carries V2, the only versioned one among the NewPort entries. The version is part
// of the string, so a change of procedure shape has to show in the name as well as in the struct.
inline constexpr KLUNamePair kNewGraphixToGStatePortPairs[] = {
    {"NewPort", "VRXNewGraphixToGStatePortProcV2"},
};
inline constexpr KLUInterfaceNames kNewGraphixToGStatePort =
    KLU_INTERFACE_NAMES("VRXNewGraphixToGStatePortInterface", kNewGraphixToGStatePortPairs);

// A single predicate that tells this kind of graphix port from others; the constructor is in the
// separate interface above. Most port kinds here are split that way, one table to make a port and
// one to work on it.
inline constexpr KLUNamePair kGraphixToGStatePortPairs[] = {
    {"IsGraphixToGStatePort", "VRXGraphixToGStatePortIsGraphixToGStatePortProc"},
};
inline constexpr KLUInterfaceNames kGraphixToGStatePort =
    KLU_INTERFACE_NAMES("VRXGraphixToGStatePortInterface", kGraphixToGStatePortPairs);

// Takes only the out-parameter, while the plain resource port's NewPort further down also takes a
// flag.
inline constexpr KLUNamePair kNewGraphixResourcePortPairs[] = {
    {"NewPort", "VRXNewGraphixResourcePortProc"},
};
inline constexpr KLUInterfaceNames kNewGraphixResourcePort =
    KLU_INTERFACE_NAMES("VRXNewGraphixResourcePortInterface", kNewGraphixResourcePortPairs);

// Has to keep the same methods in the same order as kResourcePortPairs, because
// VRXGraphixResourcePortProcs is an alias of VRXResourcePortProcs. A method added to one table
// alone would leave the other out of step with the shared struct.
inline constexpr KLUNamePair kGraphixResourcePortPairs[] = {
    {"HasTransparency", "VRXGraphixResourcePortHasTransparencyProc"},
    {"HasNonNormalBlendModes", "VRXGraphixResourcePortHasNonNormalBlendModesProc"},
    {"HasNonIsolatedBlends", "VRXGraphixResourcePortHasNonIsolatedBlendsProc"},
    {"HasNonInkPreservingBlendModes", "VRXGraphixResourcePortHasNonInkPreservingBlendModesProc"},
    {"HasOverPrint", "VRXGraphixResourcePortHasOverPrintProc"},
    {"HasText", "VRXGraphixResourcePortHasTextProc"},
    {"HasGradient", "VRXGraphixResourcePortHasGradientProc"},
    {"HasGradientMesh", "VRXGraphixResourcePortHasGradientMeshProc"},
    {"MarksProcessPlates", "VRXGraphixResourcePortMarksProcessPlatesProc"},
    {"MarksProcessPlatesNonWhite", "VRXGraphixResourcePortMarksProcessPlatesNonWhiteProc"},
    {"Has16BPCImage", "VRXGraphixResourcePortHas16BPCImageProc"},
    {"Allow16BPCRasterPort", "VRXGraphixResourcePortAllow16BPCRasterPortProc"},
    {"GetNthSpotColor", "VRXGraphixResourcePortGetNthSpotColorProcV2"},
};
// Slots 0 to 11 are predicates of one shape, so the compiler can't catch two of them changing
// places; only GetNthSpotColor, slot 12, has a shape of its own.
inline constexpr KLUInterfaceNames kGraphixResourcePort =
    KLU_INTERFACE_NAMES("VRXGraphixResourcePortInterface", kGraphixResourcePortPairs);

// These return the new port directly and report failure through an error out-parameter, unlike the
// NewPort methods, which return the error. The version comes before Proc in these type names
// (PortV3Proc), where other tables put it after (ProcV3). NewWindowPort and NewBitmapPort have
// identical parameters, so their order rests on this list and the struct alone.
inline constexpr KLUNamePair kNewRasterPortPairs[] = {
    {"NewImagePort", "VRXRasterPortNewImagePortV3Proc"},
    {"NewWindowPort", "VRXRasterPortNewWindowPortV3Proc"},
    {"NewBitmapPort", "VRXRasterPortNewBitmapPortV3Proc"},
    {"NewCompositePort", "VRXRasterPortNewCompositePortV4Proc"},
};
inline constexpr KLUInterfaceNames kNewRasterPort =
    KLU_INTERFACE_NAMES("VRXNewRasterPortInterface", kNewRasterPortPairs);

// Thirty-five slots, laid out as VRXRasterPortProcs. Methods whose struct member is a
// KLUUntypedProc, such as SetDstProfile at slot 5, still need their entry: dropping it would move
// GetImage from slot 6 to 5 and shift everything after it. In SetCursorProc and SetWinDCProc the
// word Proc belongs to the method name, and the type name doesn't repeat it.
inline constexpr KLUNamePair kRasterPortPairs[] = {
    {"IsRasterPort", "VRXRasterPortIsRasterPortProc"},
    {"Erase", "VRXRasterPortEraseProc"},
    {"SourceCopy", "VRXRasterPortSourceCopyProc"},
    {"SourceCopyPath", "VRXRasterPortSourceCopyPathProc"},
    {"InitClip", "VRXRasterPortInitClipProc"},
    {"SetDstProfile", "VRXRasterPortSetDstProfileProcV3"},
    {"GetImage", "VRXRasterPortGetImageProcV4"},
    {"GetImageData", "VRXRasterPortGetImageDataProcV2"},
    {"InFill", "VRXRasterPortInFillProc"},
    {"InEOFill", "VRXRasterPortInEOFillProc"},
    {"InStroke", "VRXRasterPortInStrokeProc"},
    {"InShow", "VRXRasterPortInShowProcV4"},
    {"MapPoint", "VRXRasterPortMapPointProc"},
    {"InverseMapPoint", "VRXRasterPortInverseMapPointProc"},
    {"CurrentClipShapeBounds", "VRXRasterPortCurrentClipShapeBoundsProc"},
    {"FillDevicePath", "VRXRasterPortFillDevicePathProc"},
    {"ClipDevicePath", "VRXRasterPortClipDevicePathProc"},
    {"SourceCopyDevicePath", "VRXRasterPortSourceCopyDevicePathProc"},
    {"CurrentClipDevicePath", "VRXRasterPortCurrentClipDevicePathProc"},
    {"SetCursorProc", "VRXRasterPortSetCursorProc"},
    {"SetHalftoneOrigin", "VRXRasterPortSetHalftoneOriginProc"},
    {"SetWinDCProc", "VRXRasterPortSetWinDCProcV2"},
    {"AttachCallbackData", "VRXRasterPortAttachCallbackDataProc"},
    {"GetCallbackData", "VRXRasterPortGetCallbackDataProc"},
    {"SetPatternCache", "VRXRasterPortSetPatternCacheProc"},
    {"ClipClass", "VRXRasterPortClipClassProc"},
    {"ClipClassDev", "VRXRasterPortClipClassDevProc"},
    {"SetXORMode", "VRXRasterPortSetXORModeProc"},
    {"PlatformDevice", "VRXRasterPortPlatformDeviceProcV2"},
    {"PlatformBlit", "VRXRasterPortPlatformBlitProcV2"},
    {"PlatformBitmap", "VRXRasterPortPlatformBitmapProcV2"},
    {"DefineSpotColorPlate", "VRXRasterPortDefineSpotColorPlateProc"},
    {"StartPainting", "VRXRasterPortStartPaintingProc"},
    {"EndPainting", "VRXRasterPortEndPaintingProc"},
    {"GetMarkedBounds", "VRXRasterPortGetMarkedBoundsProc"},
};
// Covers what needs pixels or a device, such as copying, hit tests and clip bounds. Path building
// and painting stay in kPort, which every port answers.
inline constexpr KLUInterfaceNames kRasterPort =
    KLU_INTERFACE_NAMES("VRXRasterPortInterface", kRasterPortPairs);

// The flag this NewPort takes is the one Allow16BPCRasterPort later depends on: that predicate
// answers 1 only if the flag was set and a 16-bit image was seen.
inline constexpr KLUNamePair kNewResourcePortPairs[] = {
    {"NewPort", "VRXNewResourcePortProc"},
};
inline constexpr KLUInterfaceNames kNewResourcePort =
    KLU_INTERFACE_NAMES("VRXNewResourcePortInterface", kNewResourcePortPairs);

// The plain counterpart of kGraphixResourcePortPairs, with type names starting VRXResourcePort in
// place of VRXGraphixResourcePort.
inline constexpr KLUNamePair kResourcePortPairs[] = {
    {"HasTransparency", "VRXResourcePortHasTransparencyProc"},
    {"HasNonNormalBlendModes", "VRXResourcePortHasNonNormalBlendModesProc"},
    {"HasNonIsolatedBlends", "VRXResourcePortHasNonIsolatedBlendsProc"},
    {"HasNonInkPreservingBlendModes", "VRXResourcePortHasNonInkPreservingBlendModesProc"},
    {"HasOverPrint", "VRXResourcePortHasOverPrintProc"},
    {"HasText", "VRXResourcePortHasTextProc"},
    {"HasGradient", "VRXResourcePortHasGradientProc"},
    {"HasGradientMesh", "VRXResourcePortHasGradientMeshProc"},
    {"MarksProcessPlates", "VRXResourcePortMarksProcessPlatesProc"},
    {"MarksProcessPlatesNonWhite", "VRXResourcePortMarksProcessPlatesNonWhiteProc"},
    {"Has16BPCImage", "VRXResourcePortHas16BPCImageProc"},
    {"Allow16BPCRasterPort", "VRXResourcePortAllow16BPCRasterPortProc"},
    {"GetNthSpotColor", "VRXResourcePortGetNthSpotColorProcV2"},
};
inline constexpr KLUInterfaceNames kResourcePort =
    KLU_INTERFACE_NAMES("VRXResourcePortInterface", kResourcePortPairs);

// Holds constructor, predicate and setters in one table, so the predicate is slot 1 here, not slot
// 0 as in the other port interfaces that have one. All six members of VRXGDIPortProcs are untyped,
// so the compiler can't check any of these entries against a signature.
inline constexpr KLUNamePair kGDIPortPairs[] = {
    {"NewColorSpaceWinGDIPort", "VRXGDIPortNewColorSpaceWinGDIPortProc"},
    {"IsWinGDIPort", "VRXGDIPortIsWinGDIPortProc"},
    {"SetHDC", "VRXGDIPortSetHDCProc"},
    {"SetColorSpace", "VRXGDIPortSetColorSpaceProc"},
    {"SetSmoothShadeResolution", "VRXGDIPortSetSmoothShadeResolutionProc"},
    {"SetProgress", "VRXGDIPortSetProgressProc"},
};
inline constexpr KLUInterfaceNames kGDIPort =
    KLU_INTERFACE_NAMES("VRXGDIPortInterface", kGDIPortPairs);

}  // namespace vrx_names
