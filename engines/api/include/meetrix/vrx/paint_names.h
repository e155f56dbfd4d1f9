/*
 * Pairs the paint library's method names with their procedure type names, row for row in the order
 * in which paint_procs.h declares its function pointers. The two sides are tied by position only,
 * so adding, moving or removing a row calls for the same change in the matching struct; the
 * compiler compares neither. The tables share the namespace of the colour names, so a new constant
 * must not reuse a name from either header.
 */
#pragma once
// The one copy of the graphics library's paint names: multiplex ports, the
// paint-server factories, paints and paint lists.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// The version mark comes before Proc here (NullPortV2Proc), not after it as in the paint factories
// below. Both forms are in use, so neither can be assumed.
inline constexpr KLUNamePair kMultiPlexPortPairs[] = {
    {"NullPort", "VRXMultiPlexPortNullPortV2Proc"},
    {"NewPort", "VRXMultiPlexPortNewPortV2Proc"},
    {"AppendPort", "VRXMultiPlexPortAppendPortProc"},
    {"RemovePort", "VRXMultiPlexPortRemovePortProc"},
};
inline constexpr KLUInterfaceNames kMultiPlexPort =
    KLU_INTERFACE_NAMES("VRXMultiPlexPortInterface", kMultiPlexPortPairs);

// Row numbers show outside this table, since GetType answers the slot of a factory. Counting from
// 0, NewPatternServer is row 6 (kVRXPatternPaint), NewSoftMaskServer row 8 and NewCompositeServer
// row 12. A row put in above them would shift them away from those constants.
inline constexpr KLUNamePair kNewPaintPairs[] = {
    {"NewConstantServer", "VRXNewConstantServerProcV3"},
    {"NewAxialShadingServer", "VRXNewAxialShadingServerProcV3"},
    {"NewRadialShadingServer", "VRXNewRadialShadingServerProcV3"},
    {"NewFunctionShadingServer", "VRXNewFunctionShadingServerProcV3"},
    {"NewMeshShadingServer", "VRXNewMeshShadingServerProcV4"},
    {"NewLatticeShadingServer", "VRXNewLatticeShadingServerProcV4"},
    {"NewPatternServer", "VRXNewPatternServerProcV8"},
    {"NewPatternGroupServer", "VRXNewPatternGroupServerProcV2"},
    {"NewSoftMaskServer", "VRXNewSoftMaskServerProcV3"},
    {"NewSoftMaskGroupServer", "VRXNewSoftMaskGroupServerProc"},
    {"NewImageServer", "VRXNewImageServerProcV4"},
    {"NewGradientServer", "VRXNewGradientServerProcV6"},
    {"NewCompositeServer", "VRXNewCompositeServerProcV4"},
    {"NewCompositeServer2", "VRXNewCompositeServer2Proc"},
    {"NewEPSServer", "VRXNewEPSServerProcV4"},
    {"NewEPSServer2", "VRXNewEPSServer2ProcV3"},
    {"NewEPSServer3", "VRXNewEPSServer3Proc"},
};
inline constexpr KLUInterfaceNames kNewPaint =
    KLU_INTERFACE_NAMES("VRXNewPaintInterface", kNewPaintPairs);

// Do not sort these rows: GetEPSParameters2 comes before GetEPSParameters, while
// GetPatternParameters comes before GetPatternParameters2, just as in VRXPaintProcs.
inline constexpr KLUNamePair kPaintPairs[] = {
    {"GetType", "VRXPaintGetTypeProc"},
    {"GetFlags", "VRXPaintGetFlagsProc"},
    {"GetColorSpace", "VRXPaintGetColorSpaceProcV2"},
    {"GetBoundingBox", "VRXPaintGetBoundingBoxProc"},
    {"Equal", "VRXPaintEqualProc"},
    {"GetUniqueID", "VRXPaintGetUniqueIDProc"},
    {"GetConstantValues", "VRXPaintGetConstantValuesProc"},
    {"GetConstantColorValues", "VRXPaintGetConstantColorValuesProc"},
    {"GetConstantAlpha", "VRXPaintGetConstantAlphaProc"},
    {"GetImageParameters", "VRXPaintGetImageParametersV4Proc"},
    {"PatternHasGraphics", "VRXPaintPatternHasGraphicsProc"},
    {"GetPatternParameters", "VRXPaintGetPatternParametersV4Proc"},
    {"GetPatternParameters2", "VRXPaintGetPatternParameters2V2Proc"},
    {"GetAxialShadingParameters", "VRXPaintGetAxialShadingParametersV2Proc"},
    {"GetRadialShadingParameters", "VRXPaintGetRadialShadingParametersV2Proc"},
    {"GetFunctionShadingParameters", "VRXPaintGetFunctionShadingParametersV2Proc"},
    {"GetTriangleShadingParameters", "VRXPaintGetTriangleShadingParametersV3Proc"},
    {"GetLatticeShadingParameters", "VRXPaintGetLatticeShadingParametersV3Proc"},
    {"GetEPSParameters2", "VRXPaintGetEPSParameters2Proc"},
    {"GetEPSParameters", "VRXPaintGetEPSParametersProcV3"},
    {"GetEPSClient", "VRXPaintGetEPSClientProc"},
    {"NumCompositePaintServers", "VRXPaintNumCompositePaintServersProc"},
    {"GetPaintServerFromComposite", "VRXPaintGetPaintServerFromCompositeProc"},
    {"ConvertCompositeToProcess", "VRXPaintConvertCompositeToProcessProcV7"},
    {"IsGrayRGB", "VRXPaintIsGrayRGBProc"},
    {"EmitsNonBinaryColor", "VRXPaintEmitsNonBinaryColorProc"},
    {"EmitsNonBinaryAlpha", "VRXPaintEmitsNonBinaryAlphaProc"},
    {"Clone", "VRXPaintCloneProcV2"},
    {"CloneToNewCs", "VRXPaintCloneToNewCsProcV4"},
};
inline constexpr KLUInterfaceNames kPaint = KLU_INTERFACE_NAMES("VRXPaintInterface", kPaintPairs);

inline constexpr KLUNamePair kNewPaintListPairs[] = {
    {"NewPaintList", "VRXNewPaintListProc"},
};
inline constexpr KLUInterfaceNames kNewPaintList =
    KLU_INTERFACE_NAMES("VRXNewPaintListInterface", kNewPaintListPairs);

// A pair says nothing of the signature. AddPaint answers a KLUError, but GetNumPaints answers the
// count and GetNthPaint the paint directly, so take the shapes from VRXPaintListProcs.
inline constexpr KLUNamePair kPaintListPairs[] = {
    {"AddPaint", "VRXPaintListAddPaintProc"},
    {"GetNumPaints", "VRXPaintListGetNumPaintsProc"},
    {"GetNthPaint", "VRXPaintListGetNthPaintProc"},
};
inline constexpr KLUInterfaceNames kPaintList =
    KLU_INTERFACE_NAMES("VRXPaintListInterface", kPaintListPairs);

}  // namespace vrx_names
