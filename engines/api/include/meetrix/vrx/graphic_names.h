/*
 * Holds the string tables that name the procedures for building a display graph, changing and
 * walking it, and describing the strokes its leaves are drawn with. Groups, leaves and metadata
 * nodes come from the kNew tables; kGraphicBase covers a node's place among its siblings, while
 * kGraphicGroup and kGraphic cover its content and drawing state. Each table follows a struct in
 * graphic_procs.h member for member, so both change together. A name is to be read with its
 * interface: member names such as GetBoundingBox and FlushCache occur in more than one table, and
 * some long names do too.
 */
#pragma once
// The one copy of the graphics library's display-graph names: graphics,
// groups, metadata, iterators, stripe lists and stroke parameters.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// The long names in this file carry no Proc ending of their own; in the two callback entries Proc
// is part of the member name. Slot 3 sets a node's callback or, for a null graphic, the process's,
// and slot 4 reads back the process's alone. Several long names drop the word Graphic from the
// member: RemoveThisGraphic is VRXGraphicBaseRemove.
inline constexpr KLUNamePair kGraphicBasePairs[] = {
    {"GetParentGraphic", "VRXGraphicBaseGetParent"},
    {"SetUserData", "VRXGraphicBaseSetUserDataV2"},
    {"GetUserData", "VRXGraphicBaseGetUserDataV2"},
    {"SetUserDataCallbackProc", "VRXGraphicBaseSetUserDataCallbackProc"},
    {"GetGlobalUserDataCallbackProc", "VRXGraphicBaseGetGlobalUserDataCallbackProc"},
    {"SetOutlining", "VRXGraphicBaseSetOutlining"},
    {"GetOutlining", "VRXGraphicBaseGetOutlining"},
    {"AppendSiblingGraphic", "VRXGraphicBaseAppendSibling"},
    {"PrependSiblingGraphic", "VRXGraphicBasePrependSibling"},
    {"RemoveThisGraphic", "VRXGraphicBaseRemove"},
    {"ReplaceThisGraphic", "VRXGraphicBaseReplace"},
};
inline constexpr KLUInterfaceNames kGraphicBase =
    KLU_INTERFACE_NAMES("VRXGraphicBaseInterface", kGraphicBasePairs);

// Both factories make groups, but NewGroup's starts empty while the other's already holds its fill
// and stroke leaves. They take very different argument lists, so a swap of the two names would
// pair each with the wrong call shape.
inline constexpr KLUNamePair kNewGraphicGroupPairs[] = {
    {"NewGroup", "VRXNewGraphicGroupV3"},
    {"NewFillAndStrokeGroup", "VRXNewGraphicFillAndStrokeGroup"},
};
inline constexpr KLUInterfaceNames kNewGraphicGroup =
    KLU_INTERFACE_NAMES("VRXNewGraphicGroupInterface", kNewGraphicGroupPairs);

// The four visibility entries, slots 25 to 28, use the plain VRXGraphic long names that
// kGraphicPairs lists at 31 to 34. A long name therefore does not identify one slot in one table,
// and these four must stay spelled alike in both. FlushCache and GetBoundingBox, by contrast, have
// group names of their own. The 2 ending AppendGraphicPath2 and AppendPathPoints2 turns into V2 in
// the long name.
inline constexpr KLUNamePair kGraphicGroupPairs[] = {
    {"SetGroupOptions", "VRXGraphicGroupSetGroupOptions"},
    {"GetGroupOptions", "VRXGraphicGroupGetGroupOptions"},
    {"IsFillAndStroke", "VRXGraphicGroupIsFillAndStroke"},
    {"SetGroupMatrix", "VRXGraphicGroupSetGroupMatrix"},
    {"GetGroupMatrix", "VRXGraphicGroupGetGroupMatrix"},
    {"SetGroupGraphic", "VRXGraphicGroupSetGroupGraphic"},
    {"GetGroupGraphic", "VRXGraphicGroupGetGroupGraphic"},
    {"SetGroupColorSpace", "VRXGraphicGroupSetGroupColorSpace"},
    {"GetGroupColorSpace", "VRXGraphicGroupGetGroupColorSpace"},
    {"SetGroupNamedDict", "VRXGraphicGroupSetGroupNamedDict"},
    {"GetGroupNamedDict", "VRXGraphicGroupGetGroupNamedDict"},
    {"GetBoundingBox", "VRXGraphicGroupGetBoundingBox"},
    {"AppendGraphic", "VRXGraphicGroupAppendGraphic"},
    {"AppendGraphicPath2", "VRXGraphicGroupAppendGraphicPathV2"},
    {"AppendPathPoints2", "VRXGraphicGroupAppendPathPointsV2"},
    {"PrependGraphic", "VRXGraphicGroupPrependGraphic"},
    {"FinalizeGroup", "VRXGraphicGroupFinalizeGroup"},
    {"IsFinalized", "VRXGraphicGroupIsFinalized"},
    {"FlushCache", "VRXGraphicGroupFlushCacheV2"},
    {"ClearDirtyRects", "VRXGraphicGroupClearDirtyRects"},
    {"AddDirtyRects", "VRXGraphicGroupAddDirtyRects"},
    {"InvalidateArtwork", "VRXGraphicGroupInvalidateArtwork"},
    {"IterateGraphics", "VRXGraphicGroupIterateGraphics"},
    {"HitGraphic", "VRXGraphicGroupHitGraphic"},
    {"HitPath", "VRXGraphicGroupHitPath"},
    {"SetVisibility", "VRXGraphicSetVisibility"},
    {"GetVisibility", "VRXGraphicGetVisibility"},
    {"SetBinaryVisibility", "VRXGraphicSetBinaryVisibility"},
    {"GetBinaryVisibility", "VRXGraphicGetBinaryVisibility"},
    {"AttachSymbol", "VRXGraphicGroupAttachSymbol"},
    {"IsSymbolDefinition", "VRXGraphicGroupIsSymbolDefinition"},
    {"IsSymbolInstance", "VRXGraphicGroupIsSymbolInstance"},
    {"SetDimming", "VRXGraphicGroupSetDimming"},
    {"GetDimming", "VRXGraphicGroupGetDimming"},
    {"GetDominantColorSpace", "VRXGraphicGroupGetDominantColorSpace"},
    {"SetPortOptionsAndMask", "VRXGraphicGroupSetPortOptionsAndMask"},
    {"GetPortOptionsAndMask", "VRXGraphicGroupGetPortOptionsAndMask"},
};
inline constexpr KLUInterfaceNames kGraphicGroup =
    KLU_INTERFACE_NAMES("VRXGraphicGroupInterface", kGraphicGroupPairs);

// Slots 0 and 1 make leaves, slots 2 and 3 make nodes that draw nothing. Groups are absent because
// kNewGraphicGroup makes them, although GetType answers for all three kinds.
inline constexpr KLUNamePair kNewGraphicPairs[] = {
    {"NewVRXGraphicLeaf", "VRXNewGraphicNewVRXGraphicLeaf"},
    {"NewVRXFullGraphicLeaf", "VRXNewGraphicNewVRXFullGraphicLeafV2"},
    {"NewVRXGraphicMetadata", "VRXNewGraphicNewVRXGraphicMetadata"},
    {"NewVRXGraphicMetadataDict", "VRXNewGraphicNewVRXGraphicMetadataDict"},
};
inline constexpr KLUInterfaceNames kNewGraphic =
    KLU_INTERFACE_NAMES("VRXNewGraphicInterface", kNewGraphicPairs);

// After GetType come setter and getter pairs with the setter on the odd slot: SetAlpha is 11,
// GetAlpha 12. The run breaks at slots 19 to 22, four entries without a setter, and the pairs
// start again at 23 with SetRenderIntent, again on odd slots. A single entry put in the middle
// would shift all that follow, so this table and VRXGraphicProcs have to be edited as one.
inline constexpr KLUNamePair kGraphicPairs[] = {
    {"GetType", "VRXGraphicGetType"},
    {"SetOverPrint", "VRXGraphicSetOverPrint"},
    {"GetOverPrint", "VRXGraphicGetOverPrint"},
    {"SetBlendingMode", "VRXGraphicSetBlendingMode"},
    {"GetBlendingMode", "VRXGraphicGetBlendingMode"},
    {"SetColorServer", "VRXGraphicSetColorServer"},
    {"GetColorServer", "VRXGraphicGetColorServer"},
    {"SetColorServerAIS", "VRXGraphicSetColorServerAIS"},
    {"GetColorServerAIS", "VRXGraphicGetColorServerAIS"},
    {"SetAlphaServer", "VRXGraphicSetAlphaServer"},
    {"GetAlphaServer", "VRXGraphicGetAlphaServer"},
    {"SetAlpha", "VRXGraphicSetAlpha"},
    {"GetAlpha", "VRXGraphicGetAlpha"},
    {"SetAlphaAIS", "VRXGraphicSetAlphaAIS"},
    {"GetAlphaAIS", "VRXGraphicGetAlphaAIS"},
    {"SetPath", "VRXGraphicSetPath"},
    {"GetPath", "VRXGraphicGetPath"},
    {"SetSourceCopy", "VRXGraphicSetSourceCopyV2"},
    {"GetSourceCopy", "VRXGraphicGetSourceCopy"},
    {"GetMatteBeforeColorConvert", "VRXGraphicGetMatteBeforeColorConvert"},
    {"GetBoundingBox", "VRXGraphicGetBoundingBox"},
    {"InPath", "VRXGraphicInPathV2"},
    {"FlushCache", "VRXGraphicFlushCache"},
    {"SetRenderIntent", "VRXGraphicSetRenderIntent"},
    {"GetRenderIntent", "VRXGraphicGetRenderIntent"},
    {"SetOverPrintMode", "VRXGraphicSetOverPrintMode"},
    {"GetOverPrintMode", "VRXGraphicGetOverPrintMode"},
    {"SetBlackGeneration", "VRXGraphicSetBlackGeneration"},
    {"GetBlackGeneration", "VRXGraphicGetBlackGeneration"},
    {"SetUnderColorRemoval", "VRXGraphicSetUnderColorRemoval"},
    {"GetUnderColorRemoval", "VRXGraphicGetUnderColorRemoval"},
    {"SetVisibility", "VRXGraphicSetVisibility"},
    {"GetVisibility", "VRXGraphicGetVisibility"},
    {"SetBinaryVisibility", "VRXGraphicSetBinaryVisibility"},
    {"GetBinaryVisibility", "VRXGraphicGetBinaryVisibility"},
    {"SetDrawFixedSize", "VRXGraphicSetDrawFixedSize"},
    {"GetDrawFixedSize", "VRXGraphicGetDrawFixedSize"},
};
inline constexpr KLUInterfaceNames kGraphic =
    KLU_INTERFACE_NAMES("VRXGraphicInterface", kGraphicPairs);

// The long names begin with VRXGraphicGet, not with the interface's own VRXGraphicMetadata, so a
// prefix does not show which table a name is from.
inline constexpr KLUNamePair kGraphicMetadataPairs[] = {
    {"GetMetadataType", "VRXGraphicGetMetadataType"},
    {"GetMetadataGState", "VRXGraphicGetMetadataGState"},
    {"GetMetadataDict", "VRXGraphicGetMetadataDict"},
};
inline constexpr KLUInterfaceNames kGraphicMetadata =
    KLU_INTERFACE_NAMES("VRXGraphicMetadataInterface", kGraphicMetadataPairs);

inline constexpr KLUNamePair kNewGraphicIteratorPairs[] = {
    {"NewVRXGraphicIterator", "VRXNewGraphicIteratorNewVRXGraphicIterator"},
};
inline constexpr KLUInterfaceNames kNewGraphicIterator =
    KLU_INTERFACE_NAMES("VRXNewGraphicIteratorInterface", kNewGraphicIteratorPairs);

// Slots 4, 5 and 7 have one signature but different ownership: PeekCurGraphic lends the graph's
// node, while CloneCurGraphic and RemoveAndKeepCurGraphic give the caller a reference. Swapping
// Peek with Clone would still compile, yet callers would then release a node they do not own or
// leak the new one. The four moves at slots 0 to 3 are just as alike to the compiler.
inline constexpr KLUNamePair kGraphicIteratorPairs[] = {
    {"Descend", "VRXGraphicIteratorDescend"},
    {"Ascend", "VRXGraphicIteratorAscend"},
    {"Advance", "VRXGraphicIteratorAdvance"},
    {"Retreat", "VRXGraphicIteratorRetreat"},
    {"PeekCurGraphic", "VRXGraphicIteratorPeekCurGraphic"},
    {"CloneCurGraphic", "VRXGraphicIteratorCloneCurGraphic"},
    {"RemoveCurGraphic", "VRXGraphicIteratorRemoveCurGraphic"},
    {"RemoveAndKeepCurGraphic", "VRXGraphicIteratorRemoveAndKeepCurGraphic"},
    {"AppendToCurGraphic", "VRXGraphicIteratorAppendToCurGraphic"},
    {"PrependToCurGraphic", "VRXGraphicIteratorPrependToCurGraphic"},
    {"ReplaceCurGraphic", "VRXGraphicIteratorReplaceCurGraphic"},
};
inline constexpr KLUInterfaceNames kGraphicIterator =
    KLU_INTERFACE_NAMES("VRXGraphicIteratorInterface", kGraphicIteratorPairs);

// From here on the table for existing objects stands before its factory table. That order is free;
// what matters is that each array is declared before the record that uses it.
inline constexpr KLUNamePair kStripeListPairs[] = {
    {"IsSymmetric", "VRXStripeListIsSymmetric"},
    {"AddStripe", "VRXStripeListAddStripe"},
    {"GetNumStripes", "VRXStripeListGetNumStripes"},
    {"GetNthStripe", "VRXStripeListGetNthStripe"},
};
inline constexpr KLUInterfaceNames kStripeList =
    KLU_INTERFACE_NAMES("VRXStripeListInterface", kStripeListPairs);

// These long names begin with VRXStripeListNew although the interface is
// VRXNewStripeListInterface; the stroke parameter factories turn the words round in the same way.
inline constexpr KLUNamePair kNewStripeListPairs[] = {
    {"NewEmptyStripeList", "VRXStripeListNewEmptyStripeList"},
    {"NewSingleStripeList", "VRXStripeListNewSingleStripeList"},
};
inline constexpr KLUInterfaceNames kNewStripeList =
    KLU_INTERFACE_NAMES("VRXNewStripeListInterface", kNewStripeListPairs);

// The first two names are easily crossed: GetStrokeOptions answers the flag bits, while
// GetStrokeParams fills a VRXStrokeOptions with the pen. GetNumStripes is also a member of
// kStripeListPairs, where it takes a stripe list instead of stroke parameters.
inline constexpr KLUNamePair kStrokeParameterPairs[] = {
    {"GetStrokeOptions", "VRXStrokeParameterGetStrokeOptions"},
    {"GetStrokeParams", "VRXStrokeParameterGetStrokeParams"},
    {"GetStripes", "VRXStrokeParameterGetStripes"},
    {"GetNumStripes", "VRXStrokeParameterGetNumStripes"},
    {"IsCompoundStroke", "VRXStrokeParameterIsCompoundStroke"},
    {"HasSymmetricStripes", "VRXStrokeParameterHasSymmetricStripes"},
    {"EnumerateStripes", "VRXStrokeParameterEnumerateStripes"},
};
inline constexpr KLUInterfaceNames kStrokeParameter =
    KLU_INTERFACE_NAMES("VRXStrokeParameterInterface", kStrokeParameterPairs);

// The second factory puts the stripe list first, so the pen and the flags move from a and b to b
// and c.
inline constexpr KLUNamePair kNewStrokeParameterPairs[] = {
    {"NewStrokeParameters", "VRXStrokeParameterNewStrokeParameters"},
    {"NewStrokeStripesAndParameters", "VRXStrokeParameterNewStrokeStripesAndParameters"},
};
inline constexpr KLUInterfaceNames kNewStrokeParameter =
    KLU_INTERFACE_NAMES("VRXNewStrokeParameterInterface", kNewStrokeParameterPairs);

}  // namespace vrx_names
