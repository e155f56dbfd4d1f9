/*
 * Ties the colour pipeline's method names to their procedure names, as compile-time tables in the
 * slot order of the structs in pipeline_procs.h. A static interface joins its pair array to an
 * interface name; the two segment sets are built from the pairs alone, as they belong to segment
 * objects. Segments come from the manager, the utilities or the segment factories, are strung
 * together by a manager, and then answer the per-object sets. A change to an array's order or
 * length has to be made in the matching struct too, or names and shapes stop lining up.
 */
#pragma once
// The one copy of the graphics library's colour-pipeline names: the six
// static interfaces of the pipeline manager, its utilities, segment lists,
// segment factories and error handler, and the two per-object method sets a
// segment answers. Their shapes are in meetrix/vrx/pipeline_procs.h.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// Slots 0 to 11 make and run a manager, 12 to 34 are factories that take no manager. Procedure
// names follow no single pattern: NewMgr's ends in Proc, the others do not, and some carry V2, V3
// or a plain 2. A trailing 2 can also be part of the method name: CreatePatternDecoderSegment2
// (slot 26) and CreatePatternDecoderSegment (slot 27) are separate methods, and the second one's
// procedure ends in V3.
inline constexpr KLUNamePair kGPLineMgrPairs[] = {
    {"NewMgr", "GPLineMgrNewProc"},
    {"IsPipelineEnabled", "GPLineMgrIsPipelineEnabled"},
    {"EnablePipeline", "GPLineMgrEnablePipeline"},
    {"AppendSegment", "GPLineMgrAppendSegment"},
    {"PrePendSegment", "GPLineMgrPrePendSegment"},
    {"InsertSegment", "GPLineMgrInsertSegment"},
    {"RemoveSegment", "GPLineMgrRemoveSegment"},
    {"GetNthSegment", "GPLineMgrGetNthSegment"},
    {"GetSegmentCount", "GPLineMgrGetSegmentCount"},
    {"GetEntrySegment", "GPLineMgrGetEntrySegment"},
    {"SetEntrySegment", "GPLineMgrSetEntrySegment"},
    {"InstallInVRXPort", "GPLineMgrInstallInVRXPort"},
    {"CreateProfileSwapPipe", "GPLineMgrCreateProfileSwapPipe"},
    {"CreateGrayToKSegment", "GPLineMgrCreateGrayToKSegmentV2"},
    {"CreateProcessConvSegment", "GPLineMgrCreateProcessConvSegmentV2"},
    {"CreateTagUntagSegment", "GPLineMgrCreateTagUntagSegmentV2"},
    {"CreateDPOESegment", "GPLineMgrCreateDPOESegment"},
    {"CreateInkManageSegment", "GPLineMgrCreateInkManageSegment"},
    {"CreateSimOPSegment", "GPLineMgrCreateSimOPSegment"},
    {"CreateAlphaStripSegment", "GPLineMgrCreateAlphaStripSegment"},
    {"CreateStripOverprintSegment", "GPLineMgrCreateStripOverprintSegment"},
    {"CreateColorConvCacheMUXSegment", "GPLineMgrCreateColorConvCacheMUXSegment"},
    {"CreateMUXTerminatorSegment", "GPLineMgrCreateMUXTerminatorSegment"},
    {"CreateEPSOnlyProcessingSegment", "GPLineMgrCreateEPSOnlyProcessingSegment"},
    {"CreateSpotNormalizeSegment", "GPLineMgrCreateSpotNormalizeSegment"},
    {"CreateEPSDecoderSegment", "GPLineMgrCreateEPSDecoderSegment"},
    {"CreatePatternDecoderSegment2", "GPLineMgrCreatePatternDecoderSegment2"},
    {"CreatePatternDecoderSegment", "GPLineMgrCreatePatternDecoderSegmentV3"},
    {"CreatePatternCollectorSegment", "GPLineMgrCreatePatternCollectorSegment"},
    {"CreateImageDownsampleSegment", "GPLineMgrCreateImageDownsampleSegment2"},
    {"CreateImageCroppingSegment", "GPLineMgrCreateImageCroppingSegment"},
    {"CreateDecodeNormalizeSegment", "GPLineMgrCreateDecodeNormalizeSegment"},
    {"CreateMTSegment", "GPLineMgrCreateMTSegment"},
    {"CreateForceOPMToZeroForCalCMYKSegment", "GPLineMgrCreateForceOPMToZeroForCalCMYKSegment"},
    {"CreateType3FontUnrollSegment", "GPLineMgrCreateType3FontUnrollSegment"},
};
// The array goes in by name with no count beside it, so adding a pair needs no edit on this line.
inline constexpr KLUInterfaceNames kGPLineMgr =
    KLU_INTERFACE_NAMES("GPLineMgrInterface", kGPLineMgrPairs);

// Slot 0 makes the utilities object and slots 1 to 6 take that object first. MapCompositePaint,
// slot 5, is a KLUUntypedProc in GPInkMgrUtilsProcs, yet it must keep its entry: without it
// ValidateNChannelColorSpace would move from slot 6 to 5.
inline constexpr KLUNamePair kGPInkMgrUtilsPairs[] = {
    {"NewInkMgrUtils", "GPInkMgrUtilsNewProc"},
    {"MapColorSpaceAndValue", "GPInkMgrUtilsMapColorSpaceAndValueProc"},
    {"MapImage", "GPInkMgrUtilsMapImageProc"},
    {"MapPaint", "GPInkMgrUtilsMapPaintProc"},
    {"MapShadingPaint", "GPInkMgrUtilsMapShadingPaintProc"},
    {"MapCompositePaint", "GPInkMgrUtilsMapCompositePaintProc"},
    {"ValidateNChannelColorSpace", "GPInkMgrUtilsValidateNChannelColorSpaceProc"},
};
inline constexpr KLUInterfaceNames kGPInkMgrUtils =
    KLU_INTERFACE_NAMES("GPInkMgrUtilsInterface", kGPInkMgrUtilsPairs);

// Offers the manager's factories again, but with the result put first and an error returned, so a
// procedure from one table can't be called through the other's shape. The order differs as well:
// CreateInkManageSegment is slot 19 here and 17 in kGPLineMgrPairs, and CreateMTSegment is 18 here
// and 32 there. A slot number is therefore good for its own table only, and a new factory has to
// be placed in each separately.
inline constexpr KLUNamePair kGPLineUtilsPairs[] = {
    {"GetPipelineMgr", "GPLineUtilsGetPipelineMgrProc"},
    {"ResampleImage", "GPLineUtilsResampleImageProc2"},
    {"CreateProfileSwapPipe", "GPLineUtilsCreateProfileSwapPipeProc"},
    {"CreateGrayToKSegment", "GPLineUtilsCreateGrayToKSegmentProc"},
    {"CreateProcessConvSegment", "GPLineUtilsCreateProcessConvSegmentProc"},
    {"CreateTagUntagSegment", "GPLineUtilsCreateTagUntagSegmentProc"},
    {"CreateDPOESegment", "GPLineUtilsCreateDPOESegmentProc"},
    {"CreateSimOPSegment", "GPLineUtilsCreateSimOPSegmentProc"},
    {"CreateAlphaStripSegment", "GPLineUtilsCreateAlphaStripSegmentProc"},
    {"CreateStripOverprintSegment", "GPLineUtilsCreateStripOverprintSegmentProc"},
    {"CreateColorConvCacheMUXSegment", "GPLineUtilsCreateColorConvCacheMUXSegmentProc"},
    {"CreateMUXTerminatorSegment", "GPLineUtilsCreateMUXTerminatorSegmentProc"},
    {"CreateEPSOnlyProcessingSegment", "GPLineUtilsCreateEPSOnlyProcessingSegmentProc"},
    {"CreateSpotNormalizeSegment", "GPLineUtilsCreateSpotNormalizeSegmentProc"},
    {"CreateEPSDecoderSegment", "GPLineUtilsCreateEPSDecoderSegmentProc"},
    {"CreatePatternDecoderSegment2", "GPLineUtilsCreatePatternDecoderSegmentProc2"},
    {"CreatePatternDecoderSegment", "GPLineUtilsCreatePatternDecoderSegmentProcV3"},
    {"CreatePatternCollectorSegment", "GPLineUtilsCreatePatternCollectorSegmentProc"},
    {"CreateMTSegment", "GPLineUtilsCreateMTSegmentProc"},
    {"CreateInkManageSegment", "GPLineUtilsCreateInkManageSegmentProc"},
    {"CreateImageDownsampleSegment", "GPLineUtilsCreateImageDownsampleSegmentProc2"},
    {"CreateDecodeNormalizeSegment", "GPLineUtilsCreateDecodeNormalizeSegmentProc"},
    {"CreateImageCroppingSegment", "GPLineUtilsCreateImageCroppingSegmentProc"},
    {"CreateForceOPMToZeroForCalCMYKSegment",
     "GPLineUtilsCreateForceOPMToZeroForCalCMYKSegmentProc"},
    {"CreateType3FontUnrollSegment", "GPLineUtilsCreateType3FontUnrollSegmentProc"},
};
inline constexpr KLUInterfaceNames kGPLineUtils =
    KLU_INTERFACE_NAMES("GPLineUtilsInterface", kGPLineUtilsPairs);

// The maker's procedure is GPLineSegmentListProc, with no New in it, while the other four repeat
// their method name between the prefix and Proc. ReserveSize stands between the count and the
// getter, so the two readers are slots 2 and 4, not neighbours.
inline constexpr KLUNamePair kGPLineSegmentListPairs[] = {
    {"NewSegmentList", "GPLineSegmentListProc"},
    {"AddGPLineSegment", "GPLineSegmentListAddGPLineSegmentProc"},
    {"GetNumSegments", "GPLineSegmentListGetNumSegmentsProc"},
    {"ReserveSize", "GPLineSegmentListReserveSizeProc"},
    {"GetNthGPLineSegment", "GPLineSegmentListGetNthGPLineSegmentProc"},
};
inline constexpr KLUInterfaceNames kGPLineSegmentList =
    KLU_INTERFACE_NAMES("GPLineSegmentListInterface", kGPLineSegmentListPairs);

// Two ways to get a segment: the External entries wrap an object of the program's with its records
// of entry points, the Basic ones take no arguments and pass everything on. In each way the plain
// segment comes before the colour-converting one.
inline constexpr KLUNamePair kNewGPLineSegmentPairs[] = {
    {"NewExternalGPLineSegment", "NewExternalGPLineSegmentProcV3"},
    {"NewExternalGPColorConvSegment", "NewExternalGPColorConvSegmentProcV4"},
    {"NewBasicGPLineSegment", "NewBasicGPLineSegmentProc"},
    {"NewBasicGPColorConvSegment", "NewBasicGPColorConvSegmentProc"},
};
inline constexpr KLUInterfaceNames kNewGPLineSegment =
    KLU_INTERFACE_NAMES("NewGPLineSegmentInterface", kNewGPLineSegmentPairs);

// The maker and the call on the made handler share one table: slot 0 takes the program's object
// and its two callbacks, slot 1 takes the handler.
inline constexpr KLUNamePair kGPLineErrorHandlerPairs[] = {
    {"NewGPLineErrorHandler", "GPLineErrorHandlerNewProc"},
    {"Error", "GPLineErrorHandlerErrorProc"},
};
inline constexpr KLUInterfaceNames kGPLineErrorHandler =
    KLU_INTERFACE_NAMES("GPLineErrorHandlerInterface", kGPLineErrorHandlerPairs);

// Per-object method sets of a segment.
inline constexpr KLUNamePair kGPLineSegmentPairs[] = {
    {"Clone", "GPLineSegmentClone"},
    {"SetNextSegment", "GPLineSegmentSetNextSegment"},
    {"OverridesMethod", "GPLineSegmentOverridesMethod"},
    {"GetNextSegmentForMethod", "GPLineSegmentGetNextSegmentForMethod"},
    {"Initialize", "GPLineSegmentInitialize"},
    {"GetOverPrint", "GPLineSegmentGetOverPrint"},
    {"GetColorServer", "GPLineSegmentGetColorServer"},
    {"GetAlphaServer", "GPLineSegmentGetAlphaServer"},
};
// A method set has no interface name to be found by, hence the other macro and type. These eight
// methods hold for segments of either kind; what only colour converters answer is in
// kGPColorConvSegment.
inline constexpr KLUMethodSetNames kGPLineSegment = KLU_METHOD_SET_NAMES(kGPLineSegmentPairs);

// The order is that of GPColorConvSegmentProcs, not of the record a program fills in:
// ConvertPattern is slot 10 here but comes right after ConvertPaint in
// GPColorConvExternalSegmentProcs. Slots 6, 7, 11 and 12 (the two GetCurrentOverPrint entries,
// ConvertEPSPaint and ConvertComposite) are untyped there and have no counterpart in that record,
// yet they hold their places so that the typed slots 8 to 10 stay where they are.
inline constexpr KLUNamePair kGPColorConvSegmentPairs[] = {
    {"ConvertPaint", "GPColorConvSegmentConvertPaint"},
    {"WillConvert", "GPColorConvSegmentWillConvert"},
    {"WillConvertColorSpace", "GPColorConvSegmentWillConvertColorSpace"},
    {"UsesVRXColorConversion", "GPColorConvSegmentUsesVRXColorConversion"},
    {"ConvertColors", "GPColorConvSegmentConvertColors"},
    {"ConvertOneColor", "GPColorConvSegmentConvertOneColor"},
    {"GetCurrentOverPrint", "GPColorConvSegmentGetCurrentOverPrint"},
    {"GetCurrentOverPrintMode", "GPColorConvSegmentGetCurrentOverPrintMode"},
    {"CloneToNewCSPossible", "GPColorConvSegmentCloneToNewCSPossible"},
    {"WillHandleAlphaChannels", "GPColorConvSegmentWillHandleAlphaChannels"},
    {"ConvertPattern", "GPColorConvSegmentConvertPattern"},
    {"ConvertEPSPaint", "GPColorConvSegmentConvertEPSPaint"},
    {"ConvertComposite", "GPColorConvSegmentConvertComposite"},
};
// Kept apart from kGPLineSegment, so slot 0 means Clone in that set and ConvertPaint in this one.
inline constexpr KLUMethodSetNames kGPColorConvSegment =
    KLU_METHOD_SET_NAMES(kGPColorConvSegmentPairs);

}  // namespace vrx_names
