/*
 * Two name tables, one for making images and one for working on an existing image, each wrapped
 * with its interface name. Their rows follow the field order of VRXNewImageProcs and VRXImageProcs
 * in image_procs.h, so a change to either side needs the same change in the other.
 */
#pragma once
// The one copy of the graphics library's image names: the image factory and
// the image object's static interface.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// Only NewImage has a typed slot in VRXNewImageProcs; the other three are untyped and cast by
// callers, so the compiler can't notice a row out of place.
inline constexpr KLUNamePair kNewImagePairs[] = {
    {"NewAlloc", "VRXNewImageAllocProcV5"},
    {"NewImage", "VRXNewImageProcV6"},
    {"NewImageProducer", "VRXNewImageProducerProcV2"},
    {"NewDDB", "VRXNewImageDDBProc"},
};
inline constexpr KLUInterfaceNames kNewImage =
    KLU_INTERFACE_NAMES("VRXNewImageInterface", kNewImagePairs);

// Positions run from 0 for GetColorSpace to 27 for Resample. Neighbours such as IsGPUImage and
// IsLost share a signature, so a swap would compile. Version endings differ by row and belong to
// the name.
inline constexpr KLUNamePair kImagePairs[] = {
    {"GetColorSpace", "VRXImageGetColorSpaceV3"},
    {"GetSharedBuffer", "VRXImageGetSharedBuffer"},
    {"PeekBaseAddr", "VRXImagePeekBaseAddr"},
    {"IsGPUImage", "VRXImageIsGPUImage"},
    {"IsLost", "VRXImageIsLost"},
    {"GetCPUPixels", "VRXImageGetCPUPixels"},
    {"GetBounds", "VRXImageGetBounds"},
    {"GetBufferSize", "VRXImageGetBufferSize"},
    {"InitBuffer", "VRXImageInitBuffer"},
    {"GetChromaKey", "VRXImageGetChromaKey"},
    {"GetMatteColor", "VRXImageGetMatteColor"},
    {"GetBitsPerPixel", "VRXImageGetBitsPerPixelV2"},
    {"GetByteWidth", "VRXImageGetByteWidth"},
    {"GetBaseColorSpace", "VRXImageGetBaseColorSpaceV3"},
    {"GetDecode", "VRXImageGetDecode"},
    {"GetOPI", "VRXImageGetOPI"},
    {"GetEncoding", "VRXImageGetEncoding"},
    {"IsVirtual", "VRXImageIsVirtual"},
    {"AnalyzeImage", "VRXImageAnalyzeImage"},
    {"IsSmoothKestrune", "VRXImageIsSmoothKestrune"},
    {"UsesLessThan256Colors", "VRXImageUsesLessThan256Colors"},
    {"ColorizeAlphaGrayImage", "VRXImageColorizeAlphaGrayImage"},
    {"GetVirtualImage", "VRXImageGetVirtualImage"},
    {"GetExistingCompressionParams", "VRXImageGetExistingCompressionParams"},
    {"IsJPEGProgressive", "VRXImageIsJPEGProgressive"},
    {"GetExistingCompressionStream", "VRXImageGetExistingCompressionStream"},
    {"InstantiateImage", "VRXImageInstantiateImageV3"},
    {"Resample", "VRXImageResampleV3"},
};
inline constexpr KLUInterfaceNames kImage = KLU_INTERFACE_NAMES("VRXImageInterface", kImagePairs);

}  // namespace vrx_names
