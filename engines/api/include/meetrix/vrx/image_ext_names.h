/*
 * Constant tables pair each method's short name with a longer procedure name, and an interface or
 * method-set constant wraps each table. Rows stand in slot order, the same order as the function
 * pointers in the matching struct of image_ext_procs.h, so a row's position matters as much as its
 * text. Being inline constexpr, the tables can be included in many sources and still have one
 * definition.
 */
#pragma once
// The one copy of the names of the graphics library's image lists, layers,
// changed areas and virtual images, and of the per-object method sets of
// virtual-image iterators, tiles and producers.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

inline constexpr KLUNamePair kNewImageListPairs[] = {
    {"NewImageList", "VRXNewImageListProcV3"},
};
inline constexpr KLUInterfaceNames kNewImageList =
    KLU_INTERFACE_NAMES("VRXNewImageListInterface", kNewImageListPairs);

// Row position is the slot: GetNthImage is row 2 counting from 0, and the third pointer of
// VRXImageListProcs. Insert or move a row only together with that struct.
inline constexpr KLUNamePair kImageListPairs[] = {
    {"AddImage", "VRXImageListAddImageProcV2"},
    {"GetNumImages", "VRXImageListGetNumImagesProc"},
    {"GetNthImage", "VRXImageListGetNthImageProcV2"},
};
inline constexpr KLUInterfaceNames kImageList =
    KLU_INTERFACE_NAMES("VRXImageListInterface", kImageListPairs);

// All four slots have the same signature, so swapping two rows still compiles, and a caller could
// get the wrong container without a type error.
inline constexpr KLUNamePair kLayerPairs[] = {
    {"GetImage", "VRXLayerGetImageProc"},
    {"GetImageList", "VRXLayerGetImageListProc"},
    {"GetAlphaImage", "VRXLayerGetAlphaImageProc"},
    {"GetChangedArea", "VRXLayerGetChangedAreaProc"},
};
inline constexpr KLUInterfaceNames kLayer = KLU_INTERFACE_NAMES("VRXLayerInterface", kLayerPairs);

inline constexpr KLUNamePair kNewChangedAreaPairs[] = {
    {"NewChangedArea", "VRXNewChangedArea"},
};
inline constexpr KLUInterfaceNames kNewChangedArea =
    KLU_INTERFACE_NAMES("VRXNewChangedAreaInterface", kNewChangedAreaPairs);

// The second names here have no Proc ending, unlike the image list's, so they can't be built from
// the first by a rule; keep each spelled out.
inline constexpr KLUNamePair kChangedAreaPairs[] = {
    {"AddDeviceRect", "VRXChangedAreaAddDeviceRect"},
    {"EraseAll", "VRXChangedAreaEraseAll"},
    {"NumDeviceRects", "VRXChangedAreaNumDeviceRects"},
    {"GetNthDeviceRect", "VRXChangedAreaGetNthDeviceRect"},
};
inline constexpr KLUInterfaceNames kChangedArea =
    KLU_INTERFACE_NAMES("VRXChangedAreaInterface", kChangedAreaPairs);

inline constexpr KLUNamePair kNewVirtualImagePairs[] = {
    {"NewVirtualImageIterator", "VRXNewVirtualImageIteratorProc"},
    {"NewVirtualImageTile", "VRXNewVirtualImageTileProcV2"},
    {"NewVirtualImageProducer", "VRXNewVirtualImageProducerProcV3"},
};
inline constexpr KLUInterfaceNames kNewVirtualImage =
    KLU_INTERFACE_NAMES("VRXNewVirtualImageInterface", kNewVirtualImagePairs);

// Per-object method sets.
inline constexpr KLUNamePair kVirtualImageIteratorPairs[] = {
    {"GetTile", "VRXVirtualImageIteratorContainerGetTile"},
    {"GetTileImage", "VRXVirtualImageIteratorContainerGetTileImage"},
};
// A method set is built from the pairs alone, with no interface name as the tables above have.
inline constexpr KLUMethodSetNames kVirtualImageIterator =
    KLU_METHOD_SET_NAMES(kVirtualImageIteratorPairs);

// Tiles and producers answer the same set.
inline constexpr KLUNamePair kVirtualImageTilePairs[] = {
    {"GetProducer", "VRXVirtualImageGetProducerProc"},
    {"GetBuffer", "VRXVirtualImageTileGetBuffer"},
    {"GetBounds", "VRXVirtualImageTileGetBounds"},
    {"GetByteWidth", "VRXVirtualImageTileGetByteWidth"},
};
inline constexpr KLUMethodSetNames kVirtualImageTile = KLU_METHOD_SET_NAMES(kVirtualImageTilePairs);

}  // namespace vrx_names
