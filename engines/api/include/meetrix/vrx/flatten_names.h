/*
 * Pairs each procedure's member name with its longer library name, and ties each table of pairs to
 * its interface's name in one record. Nothing runs here: the tables are compile-time constants,
 * and being inline they are one object however many sources include them. Order is a contract:
 * pair n names member n of the matching struct in flatten_procs.h, so an entry must be added,
 * moved or dropped in both places together.
 */
#pragma once
// The one copy of the graphics library's flattening names: the flattening
// port, its tile manager and its settings. Their shapes are in
// meetrix/vrx/flatten_procs.h.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// DefineSpotColorPlate is untyped in VRXFlatteningPortProcs but still holds slot 4, counting from
// 0; dropping it would move GetSettings from 5 to 4.
inline constexpr KLUNamePair kFlatteningPortPairs[] = {
    {"NewFlatPort", "VRXFlatteningPortNewPortProc"},
    {"GetCompositeColorSpace", "VRXFlatteningPortGetCompositeColorSpaceProc"},
    {"IsFlatteningPort", "VRXFlatteningPortIsFlatteningPortProc"},
    {"ShowPageB", "VRXFlatteningPortShowPageBProcV2"},
    {"DefineSpotColorPlate", "VRXFlatteningPortDefineSpotColorPlateProc"},
    {"GetSettings", "VRXFlatteningPortGetSettingsProc"},
};
inline constexpr KLUInterfaceNames kFlatteningPort =
    KLU_INTERFACE_NAMES("VRXFlatteningPortInterface", kFlatteningPortPairs);

// Long names cannot be built from member names: GetFlatteningPortForCurrentTile loses its
// ForCurrentTile in the second string.
inline constexpr KLUNamePair kFlatteningPortManagerPairs[] = {
    {"NewManager", "VRXFlatteningPortManagerNewManagerProc"},
    {"IsComplexityRun", "VRXFlatteningPortManagerIsComplexityRunProc"},
    {"NextTile", "VRXFlatteningPortManagerNextTileProc"},
    {"GetCurrentTile", "VRXFlatteningPortManagerGetCurrentTileProc"},
    {"GetNumberOfTiles", "VRXFlatteningPortManagerGetNumberOfTilesProc"},
    {"GetFlatteningPortForCurrentTile", "VRXFlatteningPortManagerGetFlatteningPortProc"},
    {"GetSettings", "VRXFlatteningPortManagerGetSettingsProc"},
};
inline constexpr KLUInterfaceNames kFlatteningPortManager =
    KLU_INTERFACE_NAMES("VRXFlatteningPortManagerInterface", kFlatteningPortManagerPairs);

// One factory, eight setters, then eight getters in the setters' order, so a getter sits 8 slots
// after its setter: SetFlatteningLevel is 2, GetFlatteningLevel 10. A setter added after
// SetMinimumStrokePath moves every getter down by one.
inline constexpr KLUNamePair kFlatSettingsPairs[] = {
    {"NewSettings", "VRXFlatSettingsNewSettingsProcV2"},
    {"SetUseComplexRegions", "VRXFlatSettingsSetUseComplexRegionsProc"},
    {"SetFlatteningLevel", "VRXFlatSettingsSetFlatteningLevelProc"},
    {"SetTextOptions", "VRXFlatSettingsSetTextOptionsProc"},
    {"SetPlanarMapOptions", "VRXFlatSettingsSetPlanarMapOptionsProc"},
    {"SetMaxImageSize", "VRXFlatSettingsSetMaxImageSizeProc"},
    {"SetFlattenerEventsHandler20", "VRXFlatSettingsSetFlattenerEventsHandler20Proc"},
    {"SetAdaptiveThreshold", "VRXFlatSettingsSetAdaptiveThresholdProc"},
    {"SetMinimumStrokePath", "VRXFlatSettingsSetMinStrokePathProc"},
    {"GetUseComplexRegions", "VRXFlatSettingsGetUseComplexRegionsProc"},
    {"GetFlatteningLevel", "VRXFlatSettingsGetFlatteningLevelProc"},
    {"GetTextOptions", "VRXFlatSettingsGetTextOptionsProc"},
    {"GetPlanarMapOptions", "VRXFlatSettingsGetPlanarMapOptionsProc"},
    {"GetMaxImageSize", "VRXFlatSettingsGetMaxImageSizeProc"},
    {"GetFlattenerEventsHandler", "VRXFlatSettingsGetFlattenerEventsHandlerProcV3"},
    {"GetAdaptiveThreshold", "VRXFlatSettingsGetAdaptiveThresholdProc"},
    {"GetMinimumStrokePath", "VRXFlatSettingsGetMinStrokePathProc"},
};
inline constexpr KLUInterfaceNames kFlatSettings =
    KLU_INTERFACE_NAMES("VRXFlatSettingsInterface", kFlatSettingsPairs);

}  // namespace vrx_names
