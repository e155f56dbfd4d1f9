/*
 * Builds compile-time tables that pair each method name of a colour interface or dictionary with
 * the name of its procedure type, which often ends in a version mark. An interface takes two
 * steps: an array of pairs, then a record that ties the array to the interface's own name through
 * KLU_INTERFACE_NAMES. The dictionary's method sets go through KLU_METHOD_SET_NAMES instead, which
 * is given no interface name. Factories sit in interfaces apart from those of the objects they
 * make. Everything is an inline constant, so including the header in many sources still yields one
 * copy of each table.
 */
#pragma once
// The one copy of the graphics library's colour names: the static interfaces
// of colour profiles, spaces, space lists, conversion records and
// dictionaries, and the per-object method sets of a dictionary.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// Versions move row by row: NewRGBProfile stands at V7, NewProfileSequence at V2, and
// NewProfileSequenceTransform carries no mark. Change the mark of one row without touching its
// neighbours. The strings are plain data to the compiler, so a mistyped one still builds.
inline constexpr KLUNamePair kNewColorProfilePairs[] = {
    {"NewRGBProfile", "VRXNewColorProfileRGBProcV7"},
    {"NewGrayProfile", "VRXNewColorProfileGrayProcV7"},
    {"NewCMYKProfile", "VRXNewColorProfileCMYKProcV7"},
    {"NewLabProfile", "VRXNewColorProfileLabProcV7"},
    {"NewICCProfileFromData", "VRXNewColorProfileICCProfileFromDataProcV7"},
    {"NewICCProfileV2", "VRXNewColorProfileICCProfileProcV7"},
    {"NewProfileSequence", "VRXNewColorProfileProfileSequenceProcV2"},
    {"NewProfileSequenceTransform", "VRXNewColorProfileProfileSequenceTransformProc"},
};
// Names the array itself and no length, so a row added above needs no count changed here. The
// array has to be declared first.
inline constexpr KLUInterfaceNames kNewColorProfile =
    KLU_INTERFACE_NAMES("VRXNewColorProfileInterface", kNewColorProfilePairs);

// A type name cannot be worked out from the method name by rule. GetColorSpaceFamily pairs with a
// type ending in GetFamilyProc, and the last rows, from GetUniqueID on, have no Proc at all. Copy
// both strings exactly.
inline constexpr KLUNamePair kColorProfilePairs[] = {
    {"GetColorSpaceFamily", "VRXColorProfileGetFamilyProc"},
    {"GetNumComponents", "VRXColorProfileGetNumComponentsProc"},
    {"GetIntent", "VRXColorProfileGetIntentProcV2"},
    {"GetCalData", "VRXColorProfileGetCalDataProc"},
    {"GetICCProfileData", "VRXColorProfileGetICCProfileDataProc"},
    {"GetZUORange", "VRXColorProfileGetZUORangeProc"},
    {"GetBPC", "VRXColorProfileGetBPCProc"},
    {"GetSequenceLength", "VRXColorProfileGetSequenceLengthProc"},
    {"GetNextProfile", "VRXColorProfileGetNextProfileProc"},
    {"GetLastProfile", "VRXColorProfileGetLastProfileProc"},
    {"GetFirstProfileFamily", "VRXColorProfileGetFirstProfileFamilyProc"},
    {"GetFirstProfileNumComps", "VRXColorProfileGetFirstProfileNumCompsProc"},
    {"GetICCProfile", "VRXColorProfileGetICCProfileProcV2"},
    {"GetUniqueID", "VRXColorProfileGetUniqueID"},
    {"AppendTransformBundle", "VRXColorProfileAppendTransformBundle"},
    {"GetNumTransformBundles", "VRXColorProfileGetNumTransformBundles"},
    {"GetTransformBundle", "VRXColorProfileGetTransformBundle"},
};
inline constexpr KLUInterfaceNames kColorProfile =
    KLU_INTERFACE_NAMES("VRXColorProfileInterface", kColorProfilePairs);

// Two numbers can meet in one row and mean different things: in NewSeparation3ColorSpace the 3
// belongs to the method's name, while the V4 at the end of its type marks the version of the
// procedure type. Raising one does not raise the other.
inline constexpr KLUNamePair kNewColorSpacePairs[] = {
    {"NewBaseColorSpace", "VRXNewColorSpaceBaseProcV5"},
    {"NewUcrBgColorSpace", "VRXNewColorSpaceUcrBgProcV3"},
    {"NewCalColorSpace", "VRXNewColorSpaceCalProcV5"},
    {"NewSeparationColorSpace", "VRXNewColorSpaceSeparationProcV5"},
    {"NewSeparation2ColorSpace", "VRXNewColorSpaceSeparation2ProcV5"},
    {"NewSeparation3ColorSpace", "VRXNewColorSpaceSeparation3ProcV4"},
    {"NewDeviceNColorSpace", "VRXNewColorSpaceDeviceNProcV5"},
    {"NewNChannelColorSpace", "VRXNewColorSpaceNChannelProcV2"},
    {"NewIndexedColorSpace", "VRXNewColorSpaceIndexedProcV5"},
};
inline constexpr KLUInterfaceNames kNewColorSpace =
    KLU_INTERFACE_NAMES("VRXNewColorSpaceInterface", kNewColorSpacePairs);

// Method names are unique only within their own interface. ConvertColors stands here with
// VRXColorSpaceConvertColorsV4 and again in kColorConvertInfoPairs with another type, and
// GetUniqueID is shared with the colour profiles, so a lookup needs the interface as well as the
// method.
inline constexpr KLUNamePair kColorSpacePairs[] = {
    {"GetFamily", "VRXColorSpaceGetFamilyProc"},
    {"NumComponents", "VRXColorSpaceNumComponentsProc"},
    {"NumColorComponents", "VRXColorSpaceNumColorComponentsProc"},
    {"HasAlpha", "VRXColorSpaceHasAlphaProc"},
    {"CloneAlpha", "VRXColorSpaceCloneAlphaProc"},
    {"GetBaseFamily", "VRXColorSpaceGetBaseFamilyProc"},
    {"GetProfile", "VRXColorSpaceGetProfileProcV2"},
    {"GetRange", "VRXColorSpaceGetRangeProc"},
    {"GetBaseCs", "VRXColorSpaceGetBaseCsProcV2"},
    {"GetUCR", "VRXColorSpaceGetUCRProcV2"},
    {"GetBG", "VRXColorSpaceGetBGProcV2"},
    {"GetOPM", "VRXColorSpaceGetOPMProcV2"},
    {"ConvertOneColor", "VRXColorSpaceConvertOneColorV3"},
    {"ConvertColors", "VRXColorSpaceConvertColorsV4"},
    {"ConvertLocColors", "VRXColorSpaceConvertLocColors"},
    {"GetDontSwapProfile", "VRXColorSpaceGetDontSwapProfileProc"},
    {"GetNoSameFamilyConversion", "VRXColorSpaceGetNoSameFamilyConversionProc"},
    {"GetIndexedTable", "VRXColorSpaceGetIndexedTableProc"},
    {"GetIndexedNumEntries", "VRXColorSpaceGetIndexedNumEntriesProcV2"},
    {"GetIndexedNumComps", "VRXColorSpaceGetIndexedNumCompsProcV2"},
    {"GetIndexedEncoding", "VRXColorSpaceGetIndexedEncodingProc"},
    {"GetAltColors", "VRXColorSpaceGetAltColorsProc"},
    {"GetInkSolidity", "VRXColorSpaceGetInkSolidityProc"},
    {"GetSeparationIsSpotColor", "VRXColorSpaceGetSeparationIsSpotColorProc"},
    {"GetTintTransform", "VRXColorSpaceGetTintTransformProcV2"},
    {"GetDeviceNColorant", "VRXColorSpaceGetDeviceNColorantProc"},
    {"GetCsList", "VRXColorSpaceGetCsListProc"},
    {"GetNChannelCsList", "VRXColorSpaceGetNChannelCsListProc"},
    {"GetNChannelDef", "VRXColorSpaceGetNChannelDefProc"},
    {"NumProcessComponents", "VRXColorSpaceNumProcessComponentsProc"},
    {"NumSpotComponents", "VRXColorSpaceNumSpotComponentsProc"},
    {"HasFullSetOfProcessComponents", "VRXColorSpaceHasFullSetOfProcessComponentsProc"},
    {"WillBehaveAsNChannel", "VRXColorSpaceWillBehaveAsNChannelProc"},
    {"GetUniqueID", "VRXColorSpaceGetUniqueID"},
    {"ColorSpaceEqual", "VRXColorSpaceColorSpaceEqualProc"},
    {"FillColorTab", "VRXColorSpaceFillColorTabProc"},
    {"GetSubSpaceChannels", "VRXColorSpaceGetSubSpaceChannelsProc"},
};
inline constexpr KLUInterfaceNames kColorSpace =
    KLU_INTERFACE_NAMES("VRXColorSpaceInterface", kColorSpacePairs);

// An array even for a single pair, because the macro below is used with an array in each case.
inline constexpr KLUNamePair kNewColorSpaceListPairs[] = {
    {"NewColorSpaceList", "VRXNewColorSpaceListProcV2"},
};
inline constexpr KLUInterfaceNames kNewColorSpaceList =
    KLU_INTERFACE_NAMES("VRXNewColorSpaceListInterface", kNewColorSpaceListPairs);

inline constexpr KLUNamePair kColorSpaceListPairs[] = {
    {"AddColorSpace", "VRXColorSpaceListAddColorSpaceProcV2"},
    {"GetNumColorSpaces", "VRXColorSpaceListGetNumColorSpacesProc"},
    {"GetNthColorSpace", "VRXColorSpaceListGetNthColorSpaceProc"},
};
inline constexpr KLUInterfaceNames kColorSpaceList =
    KLU_INTERFACE_NAMES("VRXColorSpaceListInterface", kColorSpaceListPairs);

inline constexpr KLUNamePair kNewColorConvertInfoPairs[] = {
    {"NewColorConvertInfo", "VRXNewColorConvertInfoProc"},
};
inline constexpr KLUInterfaceNames kNewColorConvertInfo =
    KLU_INTERFACE_NAMES("VRXNewColorConvertInfoInterface", kNewColorConvertInfoPairs);

// Begins with ConvertColors, which in kColorSpacePairs comes only at index 13. An index found for
// one interface therefore means nothing in another, even when the method name is the same.
inline constexpr KLUNamePair kColorConvertInfoPairs[] = {
    {"ConvertColors", "VRXColorConvertInfoConvertColorsProc"},
    {"GetConvertData", "VRXColorConvertInfoGetConvertDataProc"},
    {"GetSrcColorSpace", "VRXColorConvertInfoGetSrcColorSpaceProc"},
    {"GetDstColorSpace", "VRXColorConvertInfoGetDstColorSpaceProc"},
};
inline constexpr KLUInterfaceNames kColorConvertInfo =
    KLU_INTERFACE_NAMES("VRXColorConvertInfoInterface", kColorConvertInfoPairs);

// Only the factory belongs to a named interface. The dictionary it is named for is described by
// the two method sets below, whose type names start with DQE rather than VRX.
inline constexpr KLUNamePair kNewDictionaryPairs[] = {
    {"NewDictionary", "VRXNewDictionaryProc"},
};
inline constexpr KLUInterfaceNames kNewDictionary =
    KLU_INTERFACE_NAMES("VRXNewDictionaryInterface", kNewDictionaryPairs);

// Per-object method sets of a dictionary.
inline constexpr KLUNamePair kConstDictionaryPairs[] = {
    {"Clone", "DQEDictionaryCloneProc"},
    {"CopyEntries", "DQEDictionaryCopyEntriesProc"},
    {"Get", "DQEDictionaryGetProc"},
};
// Holds the methods that leave the entries alone, such as Get, and no Set. The record has no
// interface name, so the constant itself is what tells this set from the next.
inline constexpr KLUMethodSetNames kConstDictionary = KLU_METHOD_SET_NAMES(kConstDictionaryPairs);
inline constexpr KLUNamePair kDictionaryPairs[] = {{"Set", "DQEDictionarySetProc"}};
// Holds Set alone and does not repeat Get, Clone or CopyEntries. Code that both reads and writes a
// dictionary needs the names of both sets.
inline constexpr KLUMethodSetNames kDictionary = KLU_METHOD_SET_NAMES(kDictionaryPairs);

}  // namespace vrx_names
