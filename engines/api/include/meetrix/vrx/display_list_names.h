/*
 * Pairs of method and procedure strings are grouped into one named interface per array, with
 * factories kept apart from the methods of data sources and device paths. Row order must equal
 * member order in the procedure structs, since an untyped lookup result gives the compiler nothing
 * to check. Version endings such as "V3" are part of the string to match and follow no common
 * pattern.
 */
#pragma once
// The one copy of the graphics library's names for data sources, device
// paths, display lists and display-list ports. Their shapes are in
// meetrix/vrx/display_list_procs.h; flattening is in flatten_names.h.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// NewFloatArrayMeshDataSource ends in "V2" while its four neighbours end in "V3".
inline constexpr KLUNamePair kNewDataSourcePairs[] = {
    {"NewSampleFunctionDataSource", "VRXNewSampleFunctionDataSourceProcV3"},
    {"NewStreamMeshDataSource", "VRXNewStreamMeshDataSourceProcV3"},
    {"NewFloatStreamMeshDataSource", "VRXNewFloatStreamMeshDataSourceProcV3"},
    {"NewFloatArrayMeshDataSource", "VRXNewFloatArrayMeshDataSourceProcV2"},
    {"NewBitArrayMeshDataSource", "VRXNewBitArrayMeshDataSourceProcV3"},
};
inline constexpr KLUInterfaceNames kNewDataSource =
    KLU_INTERFACE_NAMES("VRXNewDataSourceInterface", kNewDataSourcePairs);

// Getters keep the factories' order, two slots later: a stream mesh source is made by factory slot
// 1, reports type 2 and is read through slot 3 here.
inline constexpr KLUNamePair kDataSourcePairs[] = {
    {"DataSourceEqual", "VRXDataSourceDataSourceEqualProc"},
    {"GetDataSourceType", "VRXDataSourceGetDataSourceTypeProc"},
    {"GetSampleFunctionDataSourceParameters",
     "VRXDataSourceGetSampleFunctionDataSourceParametersProc"},
    {"GetStreamMeshDataSourceParameters", "VRXDataSourceGetStreamMeshDataSourceParametersProc"},
    {"GetFloatStreamMeshDataSourceParameters",
     "VRXDataSourceGetFloatStreamMeshDataSourceParametersProc"},
    {"GetFloatArrayMeshDataSourceParameters",
     "VRXDataSourceGetFloatArrayMeshDataSourceParametersProc"},
    {"GetBitArrayMeshDataSourceParameters", "VRXDataSourceGetBitArrayMeshDataSourceParametersProc"},
};
inline constexpr KLUInterfaceNames kDataSource =
    KLU_INTERFACE_NAMES("VRXDataSourceInterface", kDataSourcePairs);

inline constexpr KLUNamePair kNewDevicePathPairs[] = {
    {"NewPathPoints", "VRXNewDevicePathNewPathPointsV2"},
    {"NewPathPath", "VRXNewDevicePathNewPathPathV2"},
};
inline constexpr KLUInterfaceNames kNewDevicePath =
    KLU_INTERFACE_NAMES("VRXNewDevicePathInterface", kNewDevicePathPairs);

// Union, Intersect and Xor, slots 3 to 5, share one shape and return new paths, whereas Translate,
// slot 2, changes the path it is given.
inline constexpr KLUNamePair kDevicePathPairs[] = {
    {"GetBoundingBox", "VRXDevicePathGetBoundingBoxProc"},
    {"GetAllocSize", "VRXDevicePathGetAllocSizeProc"},
    {"Translate", "VRXDevicePathTranslateProc"},
    {"Union", "VRXDevicePathUnionProc"},
    {"Intersect", "VRXDevicePathIntersectProc"},
    {"Xor", "VRXDevicePathXorProc"},
    {"InPath", "VRXDevicePathInPathProc"},
};
inline constexpr KLUInterfaceNames kDevicePath =
    KLU_INTERFACE_NAMES("VRXDevicePathInterface", kDevicePathPairs);

// The display-list port has a PlayDisplayList too, with the same argument types but a port as
// source and a procedure name ending in "V3"; the two are not interchangeable.
inline constexpr KLUNamePair kDisplayListPairs[] = {
    {"PlayDisplayList", "VRXDisplayListPlayDisplayListProc"},
};
inline constexpr KLUInterfaceNames kDisplayList =
    KLU_INTERFACE_NAMES("VRXDisplayListInterface", kDisplayListPairs);

// NewPort is slot 0 and puts its out-parameter first, but GetDisplayList, slot 2, takes the port
// first and the out-parameter second.
inline constexpr KLUNamePair kDisplayListPortPairs[] = {
    {"NewPort", "VRXDisplayListPortNewPortProcV7"},
    {"IsDisplayListPort", "VRXDisplayListPortIsDisplayListPortProc"},
    {"GetDisplayList", "VRXDisplayListPortGetDisplayListProc"},
    {"PlayDisplayList", "VRXDisplayListPortPlayDisplayListProcV3"},
    {"AddComment", "VRXDisplayListPortAddCommentProc"},
    {"GetOptions", "VRXDisplayListPortGetOptionsProc"},
};
inline constexpr KLUInterfaceNames kDisplayListPort =
    KLU_INTERFACE_NAMES("VRXDisplayListPortInterface", kDisplayListPortPairs);

}  // namespace vrx_names
