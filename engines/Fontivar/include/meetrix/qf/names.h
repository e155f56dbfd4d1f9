/*
 * Lists the font library's procedures as constant string pairs, each made of a method name and the
 * name of the procedure behind it. Every array is wrapped in a record: an interface record adds
 * the interface's own name, while a method set record is built from the pairs alone. A pair's
 * position in its array is its slot, so sorting or inserting changes the meaning of the entries
 * that follow, even though the file still compiles. The definitions are inline, so many source
 * files can include them and still share one object for each list.
 */
#pragma once
// The one copy of the font library's names: its 21 interfaces and 4
// per-object method sets in slot order. The client binds from these lists and
// the font replacement registers from them.

#include "meetrix/klu/name_list.h"

namespace qf_names {

// The first string is the method's name within its interface, the second the full procedure name.
// Counting slots from 0, AddRef is 0 and Release is 1; swapping the two lines would swap the
// procedures found at those slots.
inline constexpr KLUNamePair kBasePairs[] = {
    {"AddRef", "QFBaseAddRefProc"},
    {"Release", "QFBaseReleaseProc"},
};
// The macro is given the array by name, so the pairs must be declared before the record, as in
// each block below. Renaming the constant kBase affects only C++ code; changing the quoted
// interface name or a pair changes the data both sides work from.
inline constexpr KLUInterfaceNames kBase = KLU_INTERFACE_NAMES("QFBaseInterface", kBasePairs);

// There are 23 slots, 0 to 22. The second string cannot be built from the first by a rule:
// HasSystemFontSet keeps its full name in the procedure, AddSystemFontSet is shortened to
// "QFFontSetAddSystemProc", and NewProcLink gets no extra "Proc" at the end. That is why both
// strings are spelled out for each entry.
inline constexpr KLUNamePair kFontSetPairs[] = {
    {"NewProc", "QFFontSetNewProc"},
    {"NewProcLink", "QFFontSetNewProcLink"},
    {"HasSystemFontSet", "QFFontSetHasSystemFontSetProc"},
    {"AddSystemFontSet", "QFFontSetAddSystemProc"},
    {"AddDirectories", "QFFontSetAddDirectoriesProc"},
    {"AddFont", "QFFontSetAddFontProc"},
    {"AddCMap", "QFFontSetAddCMapProc"},
    {"RemoveFont", "QFFontSetRemoveFontProc"},
    {"FindFontSimple", "QFFontSetFindFontSimpleProc"},
    {"FindFont", "QFFontSetFindFontProc"},
    {"FindFontByID", "QFFontSetFindFontByIDProc"},
    {"SWFDeviceFontLookup", "QFFontSetSWFDeviceFontLookupProc"},
    {"SWFFontLookup", "QFFontSetSWFFontLookupProc"},
    {"FindPSNamePlat", "QFFontSetFindPSNamePlatProc"},
    {"FindPSNameUni", "QFFontSetFindPSNameUniProc"},
    {"FindNames", "QFFontSetFindNamesProc"},
    {"FindCMap", "QFFontSetFindCMapProc"},
    {"FindScript", "QFFontSetFindScriptProc"},
    {"FindCMapFromFontName", "QFFontSetFindCMapFromFontNameProc"},
    {"GetNumAvailableCMaps", "QFFontSetGetNumAvailableCMapsProc"},
    {"GetNthAvailableCMap", "QFFontSetGetNthAvailableCMapProc"},
    {"MemberTest", "QFFontSetMemberTestProc"},
    {"Sync", "QFFontSetSyncProc"},
};
// The quoted interface name follows the same pattern in all interface records of this header, "QF"
// plus a stem plus "Interface", and the constant uses the same stem: kFontSet stands for
// "QFFontSetInterface".
inline constexpr KLUInterfaceNames kFontSet =
    KLU_INTERFACE_NAMES("QFFontSetInterface", kFontSetPairs);

// The longest list, with 196 slots. The three entries FontValuesSetFamilyName,
// FontValuesSetStyleName and FontValuesSetFullName sit at the very end, slots 193 to 195, away
// from the other FontValues entries at 51 to 58. Moving them up to join that group would push
// NewFont from slot 59 to 62 and shift everything after it. Names also differ in small ways that
// matter: FallbackFontSetNewCSS_ at slot 44 and FallbackFontSetNewCSS at 46 are separate entries.
inline constexpr KLUNamePair kFontDictPairs[] = {
    {"Type3FontInfoNewBBoxMatrix", "QFType3FontInfoNewBBoxMatrixProcV2"},
    {"Type3FontInfoNew", "QFType3FontInfoNewProc"},
    {"Type3FontInfoSetFontMatrix", "QFType3FontInfoSetFontMatrixProc"},
    {"Type3FontInfoSetFontBBox", "QFType3FontInfoSetFontBBoxProc"},
    {"Type3FontInfoSetFlags", "QFType3FontInfoSetFlagsProc"},
    {"Type3FontInfoAddGlyph", "QFType3FontInfoAddGlyphProc"},
    {"Type3FontInfoGetFontMatrix", "QFType3FontInfoGetFontMatrixProc"},
    {"Type3FontInfoGetNthGlyphInfo", "QFType3FontInfoGetNthGlyphInfo"},
    {"SVGFontInfoNew", "QFSVGFontInfoNewProc"},
    {"SVGFontInfoSetUnitsPerEm", "QFSVGFontInfoSetUnitsPerEmProc"},
    {"SVGFontInfoAddGlyph", "QFSVGFontInfoAddGlyphProc"},
    {"SVGFontInfoAddKern", "QFSVGFontInfoAddKernProc"},
    {"CSSPreferencesNew", "QFCSSPreferencesNewProc"},
    {"CSSPreferencesAddGenericFontFamily", "QFCSSPreferencesAddGenericFontFamilyProc"},
    {"CSSPreferencesAddLastDitchFont", "QFCSSPreferencesAddLastDitchFontProc"},
    {"CSSFontPropertiesNew", "QFCSSFontPropertiesNewProc"},
    {"CSSFontPropertiesAddFontFamilyName", "QFCSSFontPropertiesAddFontFamilyNameProc"},
    {"CSSFontPropertiesAddFontFamily", "QFCSSFontPropertiesAddFontFamilyProc"},
    {"CSSFontPropertiesAddFontStyle", "QFCSSFontPropertiesAddFontStyleProc"},
    {"CSSFontPropertiesAddFontVariant", "QFCSSFontPropertiesAddFontVariantProc"},
    {"CSSFontPropertiesAddFontWeight", "QFCSSFontPropertiesAddFontWeightProc"},
    {"CSSFontPropertiesAddFontWeightNumber", "QFCSSFontPropertiesAddFontWeightNumberProc"},
    {"CSSFontPropertiesAddFontStretch", "QFCSSFontPropertiesAddFontStretchProc"},
    {"CSSFontPropertiesAddFontSize", "QFCSSFontPropertiesAddFontSizeProc"},
    {"CSSFontPropertiesAddFontSizeInPoints", "QFCSSFontPropertiesAddFontSizeInPointsProc"},
    {"CSSFontPropertiesGetNumFontFamilyValues", "QFCSSFontPropertiesGetNumFontFamilyValuesProc"},
    {"CSSFontPropertiesGetNthFontFamilyValue", "QFCSSFontPropertiesGetNthFontFamilyValueProc"},
    {"CSSFontPropertiesGetNumFontStyles", "QFCSSFontPropertiesGetNumFontStylesProc"},
    {"CSSFontPropertiesGetNthFontStyle", "QFCSSFontPropertiesGetNthFontStyleProc"},
    {"CSSFontPropertiesGetNumFontVariants", "QFCSSFontPropertiesGetNumFontVariantsProc"},
    {"CSSFontPropertiesGetNthFontVariant", "QFCSSFontPropertiesGetNthFontVariantProc"},
    {"CSSFontPropertiesGetNumFontWeightNumbers", "QFCSSFontPropertiesGetNumFontWeightNumbersProc"},
    {"CSSFontPropertiesGetNthFontWeightNumber", "QFCSSFontPropertiesGetNthFontWeightNumberProc"},
    {"CSSFontPropertiesGetNumFontStretchValues", "QFCSSFontPropertiesGetNumFontStretchValuesProc"},
    {"CSSFontPropertiesGetNthFontStretchValue", "QFCSSFontPropertiesGetNthFontStretchValueProc"},
    {"CSSFontDescriptionNew", "QFCSSFontDescriptionNewProc"},
    {"CSSFontDescriptionAdd", "QFCSSFontDescriptionAddProc"},
    {"CSSFontDescriptionSetHasSourceURL", "QFCSSFontDescriptionSetHasSourceURLProc"},
    {"CSSFontDescriptionAddSourceLocal", "QFCSSFontDescriptionAddSourceLocalProc"},
    {"CSSFontDescriptionAddFont", "QFCSSFontDescriptionAddFontProc"},
    {"CSSFontDescriptionsNew", "QFCSSFontDescriptionsNewProc"},
    {"CSSFontDescriptionsAdd", "QFCSSFontDescriptionsAddProc"},
    {"CSSFontDescriptionsGetNumFontDescriptions",
     "QFCSSFontDescriptionsGetNumFontDescriptionsProc"},
    {"CSSFontDescriptionsGetNthFontDescription", "CSSFontDescriptionsGetNthFontDescriptionProc"},
    {"FallbackFontSetNewCSS_", "QFFallbackFontSetNewCSS_Proc"},
    {"FallbackFontSetGetNextFontPartition_", "QFFallbackFontSetGetNextFontPartition_Proc"},
    {"FallbackFontSetNewCSS", "QFFallbackFontSetNewCSSProc"},
    {"FallbackFontSetGetNextFontPartition", "QFFallbackFontSetGetNextFontPartitionProc"},
    {"FallbackFontSetFindFont", "QFFallbackFontSetFindFontProc"},
    {"ComponentFontsNew", "QFComponentFontsNewProc"},
    {"ComponentFontsAdd", "QFComponentFontsAddProc"},
    {"FontValuesNew", "QFFontValuesNewProc"},
    {"FontValuesSetFontName", "QFFontValuesSetFontNameProc"},
    {"FontValuesSetWritingScript", "QFFontValuesSetWritingScriptProc"},
    {"FontValuesSetFontDesc", "QFFontValuesSetFontDescProc"},
    {"FontValuesSetWasEmbedded", "QFFontValuesSetWasEmbeddedProc"},
    {"FontValuesSetSubstituteData", "QFFontValuesSetSubstituteDataProc"},
    {"FontValuesSetWinLOGFONT", "QFFontValuesSetWinLOGFONTProc"},
    {"FontValuesSetCSSFontProperties", "QFFontValuesSetCSSFontPropertiesProc"},
    {"NewFont", "QFFontDictNewFontProcV2"},
    {"NewSizedStreamFont", "QFFontDictNewSizedStreamFontProc"},
    {"NewFauxFont", "QFFontDictNewFauxFontProc"},
    {"NewSyntheticFont", "QFFontDictNewSyntheticFontProc"},
    {"NewCompositeFont", "QFFontDictNewCompositeFontProc"},
    {"NewType3Font", "QFFontDictNewType3FontProc"},
    {"NewSVGFont", "QFFontDictNewSVGFontProc"},
    {"NewCopiedFont", "QFFontDictNewCopiedFontProc"},
    {"NewSubstituteFont", "QFFontDictNewSubstituteFontProcV2"},
    {"GetNumValidGlyphIDRanges", "QFFontDictGetNumValidGlyphIDRangesProc"},
    {"GetNthValidGlyphIDRange", "QFFontDictGetNthValidGlyphIDRangeProc"},
    {"StreamFont", "QFFontDictStreamFontProc"},
    {"GetShadowFont", "QFFontDictGetShadowFontProc"},
    {"GetFontStatus", "QFFontDictGetFontStatusProc"},
    {"SetValue", "QFFontDictSetValueProc"},
    {"GetValue", "QFFontDictGetValueProc"},
    {"IsKeyDefined", "QFFontDictIsKeyDefinedProc"},
    {"UndefineKey", "QFFontDictUndefineKeyProc"},
    {"GetFontName", "QFFontDictGetFontNameProc"},
    {"GetFamilyName", "QFFontDictGetFamilyNameProc"},
    {"GetStyleName", "QFFontDictGetStyleNameProc"},
    {"GetFullName", "QFFontDictGetFullNameProc"},
    {"GetWinMenuName", "QFFontDictGetWinMenuNameProc"},
    {"GetPlatformMenuName", "QFFontDictGetPlatformMenuNameProc"},
    {"GetSWFFontDesc", "QFFontDictGetSWFFontDescProc"},
    {"GetBoldTogglePSName", "QFFontDictGetBoldTogglePSNameProc"},
    {"GetItalicTogglePSName", "QFFontDictGetItalicTogglePSNameProc"},
    {"GetFontTechnology", "QFFontDictGetFontTechnologyProc"},
    {"GetFontType", "QFFontDictGetFontTypeProc"},
    {"IsCFF", "QFFontDictIsCFFProc"},
    {"IsSING", "QFFontDictIsSINGProc"},
    {"IsOpenTypeOrTrueType", "QFFontDictIsOpenTypeOrTrueTypeProc"},
    {"HasOutlines", "QFFontDictHasOutlinesProc"},
    {"WasEmbedded", "QFFontDictWasEmbeddedProc"},
    {"GetSubstituteData", "QFFontDictGetSubstituteDataProc"},
    {"GetPermissions", "QFFontDictGetPermissionsProc"},
    {"GetEmbeddingBitfield", "QFFontDictGetEmbeddingBitfieldProc"},
    {"GetCopyrightString", "QFFontDictGetCopyrightStringProc"},
    {"GetTrademarkString", "QFFontDictGetTrademarkStringProc"},
    {"GetLicenseDescription", "QFFontDictGetLicenseDescriptionProc"},
    {"GetLicenseInfoURL", "QFFontDictGetLicenseInfoURLProc"},
    {"GetVersion", "QFFontDictGetVersionProc"},
    {"GetVersionString", "QFFontDictGetVersionStringProc"},
    {"GetFontID", "QFFontDictGetFontIDProc"},
    {"GetVendorID", "QFFontDictGetVendorIDProc"},
    {"GetWritingScript", "QFFontDictGetWritingScriptProc"},
    {"GetNumCodePages", "QFFontDictGetNumCodePagesProc"},
    {"GetNthCodePage", "QFFontDictGetNthCodePageProc"},
    {"GetROS", "QFFontDictGetROSProc"},
    {"GetNumGlyphs", "QFFontDictGetNumGlyphsProc"},
    {"GetNotdefGlyphID", "QFFontDictGetNotdefGlyphIDProc"},
    {"GetNumGlyphNames", "QFFontDictGetNumGlyphNamesProc"},
    {"GetNthGlyphName", "QFFontDictGetNthGlyphNameProc"},
    {"UsesStandardEncoding", "QFFontDictUsesStandardEncodingProc"},
    {"GetNthDefaultT1EncGlyphName", "QFFontDictGetNthDefaultT1EncGlyphNameProc"},
    {"GetNthPlatformT1EncGlyphName", "QFFontDictGetNthPlatformT1EncGlyphNameProc"},
    {"GetNumAvailablecmaps", "QFFontDictGetNumAvailablecmapsProc"},
    {"GetNthAvailablecmap", "QFFontDictGetNthAvailablecmapProc"},
    {"GetCMapFromFONDName", "QFFontDictGetCMapFromFONDNameProc"},
    {"GetCharSetVariant", "QFFontDictGetCharSetVariantProc"},
    {"GetUnitsPerEm", "QFFontDictGetUnitsPerEmProc"},
    {"GetHorizontalMetrics", "QFFontDictGetHorizontalMetricsProc"},
    {"GetZQXHorizontalMetrics", "QFFontDictGetZQXHorizontalMetricsProc"},
    {"GetPlatformHorizontalMetrics", "QFFontDictGetPlatformHorizontalMetricsProc"},
    {"GetUnderlineInfo", "QFFontDictGetUnderlineInfoProc"},
    {"GetIdeoUnderlineInfo", "QFFontDictGetIdeoUnderlineInfoProc"},
    {"GetIdeoEmBBox", "QFFontDictGetIdeoEmBBoxProc"},
    {"GetICFBox", "QFFontDictGetICFBoxProc"},
    {"GetFontBBox", "QFFontDictGetFontBBoxProc"},
    {"GetZKMBaselineShift", "QFFontDictGetZKMBaselineShiftProc"},
    {"HasWidthsOnly", "QFFontDictHasWidthsOnlyProc"},
    {"HasPropRoman", "QFFontDictHasPropRomanProc"},
    {"CJKHasPropHorizMetrics", "QFFontDictCJKHasPropHorizMetricsProc"},
    {"CJKHasPropVertMetrics", "QFFontDictCJKHasPropVertMetricsProc"},
    {"GetWeightClass", "QFFontDictGetWeightClassProc"},
    {"GetWidthClass", "QFFontDictGetWidthClassProc"},
    {"GetAngleClass", "QFFontDictGetAngleClassProc"},
    {"GetItalicAngle", "QFFontDictGetItalicAngleProc"},
    {"GetStyle", "QFFontDictGetStyleProc"},
    {"GetCSSFontProperties", "QFFontDictGetCSSFontPropertiesProc"},
    {"GetType3FontInfo", "QFFontDictGetType3FontInfoProc"},
    {"GetFontDesc", "QFFontDictGetFontDescProc"},
    {"GetSyntheticStyle", "QFFontDictGetSyntheticStyleProc"},
    {"GetNumZKMComponents", "QFFontDictGetNumZKMComponentsProc"},
    {"GetNthZKMComponent", "QFFontDictGetNthZKMComponentProc"},
    {"GetNthZKMMatrix", "QFFontDictGetNthZKMMatrixProc"},
    {"GetNthZKMEncoding", "QFFontDictGetNthZKMEncodingProc"},
    {"GetZKMRLBL", "QFFontDictGetZKMRLBLProc"},
    {"GetZKMCFMA", "QFFontDictGetZKMCFMAProc"},
    {"BuildZKMV", "QFFontDictBuildZKMVProc"},
    {"GetZKMVMajor", "QFFontDictGetZKMVMajorProc"},
    {"GetZKMVMinor", "QFFontDictGetZKMVMinorProc"},
    {"GetNumZKMVComponents", "QFFontDictGetNumZKMVComponentsProc"},
    {"GetNthZKMVType", "QFFontDictGetNthZKMVTypeProc"},
    {"GetNthZKMVName", "QFFontDictGetNthZKMVNameProc"},
    {"GetNthZKMVVersionString", "QFFontDictGetNthZKMVVersionStringProc"},
    {"GetUnicodeCMapNameAsZKMComponent", "QFFontDictGetUnicodeCMapNameAsZKMComponentProc"},
    {"GetNumDesignAxes", "QFFontDictGetNumDesignAxesProc"},
    {"GetNthDesignAxesName", "QFFontDictGetNthDesignAxesNameProc"},
    {"GetNumInstalledMMInstances", "QFFontDictGetNumInstalledMMInstancesProc"},
    {"GetInstalledMMInstanceDVs", "QFFontDictGetInstalledMMInstanceDVsProc"},
    {"GetNthInstalledMMInstanceName", "QFFontDictGetNthInstalledMMInstanceNameProc"},
    {"GetDesignAxesLimits", "QFFontDictGetDesignAxesLimitsProc"},
    {"GetDefaultDesignVector", "QFFontDictGetDefaultDesignVectorProc"},
    {"IsOSFont", "QFFontDictIsOSFontProc"},
    {"GetWinLOGFONT", "QFFontDictGetWinLOGFONTProc"},
    {"GetNumPaths", "QFFontDictGetNumPathsProc"},
    {"GetNthPath", "QFFontDictGetNthPathProc"},
    {"GetNumAvailableBitmapSizes", "QFFontDictGetNumAvailableBitmapSizesProc"},
    {"GetAvailableBitmapSizes", "QFFontDictGetAvailableBitmapSizesProc"},
    {"QFGlyphIDIsCFFGlyphID", "QFFontDictQFGlyphIDIsCFFGlyphIDProc"},
    {"QFGlyphIDToCFFGlyphID", "QFFontDictQFGlyphIDToCFFGlyphIDProc"},
    {"CFFGlyphIDToQFGlyphID", "QFFontDictCFFGlyphIDToQFGlyphIDProc"},
    {"GetComponentIndexAndGlyphID", "QFFontDictGetComponentIndexAndGlyphIDProc"},
    {"GetZKMGlyphID", "QFFontDictGetZKMGlyphIDProc"},
    {"IsProcessFeaturesCompatible", "QFFontDictIsProcessFeaturesCompatibleProc"},
    {"GetNumLanguageSystems", "QFFontDictGetNumLanguageSystemsProc"},
    {"GetNthLanguageSystem", "QFFontDictGetNthLanguageSystemProc"},
    {"HasFeature", "QFFontDictHasFeatureProc"},
    {"GetNumFeatures", "QFFontDictGetNumFeaturesProc"},
    {"GetNthFeature", "QFFontDictGetNthFeatureProc"},
    {"GetNumAlternates", "QFFontDictGetNumAlternatesProc"},
    {"GetGlyphClassValues", "QFFontDictGetGlyphClassValuesProc"},
    {"GetNumFeatureResults", "QFFontDictGetNumFeatureResultsProc"},
    {"GetNthFeatureResult", "QFFontDictGetNthFeatureResultProc"},
    {"IsScriptPresent", "QFFontDictIsScriptPresentProc"},
    {"IsFeaturePresent", "QFFontDictIsFeaturePresentProc"},
    {"EnumerateUVS", "QFFontDictEnumerateUVSProc"},
    {"StreamForPDF", "QFFontDictStreamForPDFProc"},
    {"StreamOTForPDF", "QFFontDictStreamOTForPDFProc"},
    {"StreamOptimizedTTForPDF", "QFFontDictStreamOptimizedTTForPDFProc"},
    {"StreamForSWF", "QFFontDictStreamForSWFProc"},
    {"StreamForLayout", "QFFontDictStreamForLayoutProc"},
    {"WrapPlainCFFinOT", "QFFontDictWrapPlainCFFinOTProc"},
    {"FontValuesSetFamilyName", "QFFontValuesSetFamilyNameProc"},
    {"FontValuesSetStyleName", "QFFontValuesSetStyleNameProc"},
    {"FontValuesSetFullName", "QFFontValuesSetFullNameProc"},
};
// Procedure names in this interface start with several prefixes, among them "QFType3FontInfo",
// "QFSVGFontInfo", "QFFontValues" and "QFFontDict", so a prefix does not tell which interface a
// procedure belongs to. Only membership in this array does. Spelling is exact, case included: this
// list has GetNumAvailablecmaps, while the font set list has GetNumAvailableCMaps.
inline constexpr KLUInterfaceNames kFontDict =
    KLU_INTERFACE_NAMES("QFFontDictInterface", kFontDictPairs);

// A list of one is still an array, so it goes through the same macro as the longer ones and its
// single entry is slot 0.
inline constexpr KLUNamePair kGDICachePairs[] = {
    {"NewGDICache", "QFGDICacheNewGDICacheProc"},
};
inline constexpr KLUInterfaceNames kGDICache =
    KLU_INTERFACE_NAMES("QFGDICacheInterface", kGDICachePairs);

// Version suffixes belong to single entries, not to the interface: slots 0 and 2 name V3
// procedures, while the two CP entries at slots 1 and 3 name V2 ones. The method names carry no
// version, so a change of version shows only in the second string.
inline constexpr KLUNamePair kNewTextPairs[] = {
    {"NewText", "QFNewTextProcV3"},
    {"NewCPText", "QFNewTextCPProcV2"},
    {"NewFontInstText", "QFNewTextFontInstanceProcV3"},
    {"NewFontInstCPText", "QFNewTextFontInstanceCPProcV2"},
};
inline constexpr KLUInterfaceNames kNewText =
    KLU_INTERFACE_NAMES("QFNewTextInterface", kNewTextPairs);

// NewTextList and NewEmptyTextList appear again, with the same names and slots, in the next
// interface. A method name is therefore unique only within its own list.
inline constexpr KLUNamePair kNewTextListPairs[] = {
    {"NewTextList", "QFNewTextListProc"},
    {"NewEmptyTextList", "QFNewTextListEmptyProc"},
};
inline constexpr KLUInterfaceNames kNewTextList =
    KLU_INTERFACE_NAMES("QFNewTextListInterface", kNewTextListPairs);

// Same two method names as the list before, but slot 0 names "QFNewTextWithCTMListProcV2" instead
// of "QFNewTextListProc". Only the interface name and the procedure strings keep the two apart, so
// an entry copied from one list to the other would still look right while naming the wrong
// procedure.
inline constexpr KLUNamePair kNewTextWithCTMListPairs[] = {
    {"NewTextList", "QFNewTextWithCTMListProcV2"},
    {"NewEmptyTextList", "QFNewTextWithCTMListEmptyProc"},
};
inline constexpr KLUInterfaceNames kNewTextWithCTMList =
    KLU_INTERFACE_NAMES("QFNewTextWithCTMListInterface", kNewTextWithCTMListPairs);

// GetROS is slot 5 here and also a method of the font dictionary list, where its procedure is
// "QFFontDictGetROSProc". The slot number and the procedure both depend on the interface, so
// neither can be carried over from one list to another.
inline constexpr KLUNamePair kCMapPairs[] = {
    {"NewCMap", "QFCMapNewCMapProc"},
    {"NewCMapWithParent", "QFCMapNewCMapWithParentProc"},
    {"StreamCMap", "QFCMapStreamCMapProc"},
    {"GetWritingDirection", "QFCMapGetWritingDirectionProc"},
    {"GetName", "QFCMapGetNameProc"},
    {"GetROS", "QFCMapGetROSProc"},
};
inline constexpr KLUInterfaceNames kCMap = KLU_INTERFACE_NAMES("QFCMapInterface", kCMapPairs);

// Slots 0 to 5 hold the six New entries, and the remaining nine follow up to slot 14.
// NewFromQFCMap at slot 1 and NewFromcmap at slot 4 are different methods whose names are easily
// confused, so the capitals have to be kept as written.
inline constexpr KLUNamePair kEncodingPairs[] = {
    {"NewFromPreDefEncoding", "QFEncodingNewFromPreDefEncodingProc"},
    {"NewFromQFCMap", "QFEncodingNewFromQFCMapProc"},
    {"NewFromGlyphNames", "QFEncodingNewFromGlyphNamesProc"},
    {"NewFromCodePage", "QFEncodingNewFromCodePageProc"},
    {"NewFromcmap", "QFEncodingNewFromcmapProc"},
    {"NewEncodingInstance", "QFEncodingNewEncodingInstanceProc"},
    {"GetWhichPreDefined", "QFEncodingGetWhichPreDefinedProc"},
    {"GetNthName", "QFEncodingGetNthNameProc"},
    {"UseGlyphNamesWithTrueType", "QFEncodingUseGlyphNamesWithTrueTypeProc"},
    {"GetSFNTEncoding", "QFEncodingGetSFNTEncodingProc"},
    {"GetCMap", "QFEncodingGetCMapProc"},
    {"UseCMapWithTrueType", "QFEncodingUseCMapWithTrueTypeProc"},
    {"GetCodePage", "QFEncodingGetCodePageProc"},
    {"GetCharacterBoundaries", "QFEncodingGetCharacterBoundariesProc"},
    {"ResolveGlyphNamesWithPostTable", "QFEncodingResolveGlyphNamesWithPostTableProc"},
};
inline constexpr KLUInterfaceNames kEncoding =
    KLU_INTERFACE_NAMES("QFEncodingInterface", kEncodingPairs);

// This interface holds only the creating entry. The procedures whose names start with
// "QFPSEmitter" are in a method set of their own, kObjPSEmitter, at the end of the header; they
// are not further slots of this list.
inline constexpr KLUNamePair kNewPSEmitterPairs[] = {
    {"NewPSEmitter", "QFNewPSEmitterNewPSEmitterProc"},
};
inline constexpr KLUInterfaceNames kNewPSEmitter =
    KLU_INTERFACE_NAMES("QFNewPSEmitterInterface", kNewPSEmitterPairs);

// The count entry comes before the by-index entry, an order the header keeps for its GetNum and
// GetNth pairs. Here the two fill slots 0 and 1.
inline constexpr KLUNamePair kFamilyPairs[] = {
    {"GetNumFonts", "QFFamilyGetNumFontsProc"},
    {"GetNthFont", "QFFamilyGetNthFontProc"},
};
inline constexpr KLUInterfaceNames kFamily = KLU_INTERFACE_NAMES("QFFamilyInterface", kFamilyPairs);

// Slot 2 shows why the second string must be copied and not derived: the method is GetNumFamilies,
// but its procedure is "QFFamilyListGetNumFamsProc". The other four procedures repeat their method
// name in full.
inline constexpr KLUNamePair kFamilyListPairs[] = {
    {"NewList", "QFFamilyListNewListProc"},
    {"SameBucket", "QFFamilyListSameBucketProc"},
    {"GetNumFamilies", "QFFamilyListGetNumFamsProc"},
    {"FindFamilyIndex", "QFFamilyListFindFamilyIndexProc"},
    {"GetNthFamily", "QFFamilyListGetNthFamilyProc"},
};
inline constexpr KLUInterfaceNames kFamilyList =
    KLU_INTERFACE_NAMES("QFFamilyListInterface", kFamilyListPairs);

// Only the creating entry at slot 0 names a V2 procedure; the other four have no version suffix.
// GetRasterWarningInfo, slot 4 here, is also found in the font instance list and in the text
// method set, each time with a procedure of its own.
inline constexpr KLUNamePair kPSFontGeneratorPairs[] = {
    {"NewPSFontGenerator", "QFPSFontGeneratorNewPSFontGeneratorProcV2"},
    {"StreamProcSet", "QFPSFontGeneratorStreamProcSetProc"},
    {"DownloadIncr", "QFPSFontGeneratorDownloadIncrProc"},
    {"ClearIncrGlyphList", "QFPSFontGeneratorClearIncrGlyphListProc"},
    {"GetRasterWarningInfo", "QFPSFontGeneratorGetRasterWarningInfoProc"},
};
inline constexpr KLUInterfaceNames kPSFontGenerator =
    KLU_INTERFACE_NAMES("QFPSFontGeneratorInterface", kPSFontGeneratorPairs);

// The 17 entries mix three versions: slot 0 names a V3 procedure, slots 6, 7, 8 and 14 name V2
// ones, and the rest have no suffix. GetGlyphID, GetNumGlyphIDs and GetGlyphIDs stand together at
// 6 to 8 and all name V2, whereas ApplyFeatures at 14 is V2 and its neighbour ProcessFeatures is
// not.
inline constexpr KLUNamePair kFontInstancePairs[] = {
    {"NewFontInstance", "QFFontInstanceNewFontInstanceProcV3"},
    {"GetFont", "QFFontInstanceGetFontProc"},
    {"GetMatrix", "QFFontInstanceGetMatrixProc"},
    {"GetWritingDirection", "QFFontInstanceGetWritingDirectionProc"},
    {"GetEncoding", "QFFontInstanceGetEncodingProc"},
    {"GetDesignVector", "QFFontInstanceGetDesignVectorProc"},
    {"GetGlyphID", "QFFontInstanceGetGlyphIDProcV2"},
    {"GetNumGlyphIDs", "QFFontInstanceGetNumGlyphIDsProcV2"},
    {"GetGlyphIDs", "QFFontInstanceGetGlyphIDsProcV2"},
    {"GetWidth", "QFFontInstanceGetWidthProc"},
    {"GetWidths", "QFFontInstanceGetWidthsProc"},
    {"GetXPSVerticalGlyphMetrics", "QFFontInstanceGetXPSVerticalGlyphMetricsProc"},
    {"GetBBox", "QFFontInstanceGetBBoxProc"},
    {"GetBaselineDeltas", "QFFontInstanceGetBaselineDeltasProc"},
    {"ApplyFeatures", "QFFontInstanceApplyFeaturesProcV2"},
    {"ProcessFeatures", "QFFontInstanceProcessFeaturesProc"},
    {"GetRasterWarningInfo", "QFFontInstanceGetRasterWarningInfoProc"},
};
inline constexpr KLUInterfaceNames kFontInstance =
    KLU_INTERFACE_NAMES("QFFontInstanceInterface", kFontInstancePairs);

// GetEncoding and GetFont are slots 1 and 2 here, but 4 and 1 in the font instance list above.
// Code that picks a procedure by number must therefore use the number from the right list.
inline constexpr KLUNamePair kTranslatorPairs[] = {
    {"NewTranslator", "QFTranslatorNewTranslatorProc"},
    {"GetEncoding", "QFTranslatorGetEncodingProc"},
    {"GetFont", "QFTranslatorGetFontProc"},
    {"TranslateEncoding", "QFTranslatorTranslateEncodingProc"},
    {"TranslateGlyphID", "QFTranslatorTranslateGlyphIDProc"},
};
inline constexpr KLUInterfaceNames kTranslator =
    KLU_INTERFACE_NAMES("QFTranslatorInterface", kTranslatorPairs);

// Both procedure names are plain combinations of "QFUniSupport", the method name and "Proc", with
// no version suffix.
inline constexpr KLUNamePair kUniSupportPairs[] = {
    {"GetSupportedVersion", "QFUniSupportGetSupportedVersionProc"},
    {"ConvertUTF", "QFUniSupportConvertUTFProc"},
};
inline constexpr KLUInterfaceNames kUniSupport =
    KLU_INTERFACE_NAMES("QFUniSupportInterface", kUniSupportPairs);

// All twelve entries follow one rule without exception: "QFUniProperties", then the method name,
// then "Proc". GetFoldcaseProperty, for example, gives "QFUniPropertiesGetFoldcasePropertyProc".
// An entry that breaks this pattern after an edit is worth a second look, which cannot be said of
// the less regular lists above.
inline constexpr KLUNamePair kUniPropertiesPairs[] = {
    {"GetGeneralProperty", "QFUniPropertiesGetGeneralPropertyProc"},
    {"GetBidirectionalProperty", "QFUniPropertiesGetBidirectionalPropertyProc"},
    {"GetCombiningClassProperty", "QFUniPropertiesGetCombiningClassPropertyProc"},
    {"GetIsMirroredProperty", "QFUniPropertiesGetIsMirroredPropertyProc"},
    {"GetMirrorProperty", "QFUniPropertiesGetMirrorPropertyProc"},
    {"GetUppercaseProperty", "QFUniPropertiesGetUppercasePropertyProc"},
    {"GetLowercaseProperty", "QFUniPropertiesGetLowercasePropertyProc"},
    {"GetTitlecaseProperty", "QFUniPropertiesGetTitlecasePropertyProc"},
    {"GetFoldcaseProperty", "QFUniPropertiesGetFoldcasePropertyProc"},
    {"GetDisplayableProperty", "QFUniPropertiesGetDisplayablePropertyProc"},
    {"GetTranscodingHintProperty", "QFUniPropertiesGetTranscodingHintPropertyProc"},
    {"GetEastAsianWidthProperty", "QFUniPropertiesGetEastAsianWidthPropertyProc"},
};
inline constexpr KLUInterfaceNames kUniProperties =
    KLU_INTERFACE_NAMES("QFUniPropertiesInterface", kUniPropertiesPairs);

// Seven entries, with the creating one first and the count before its by-index partner:
// GetNumAccessPaths is slot 5 and GetNthAccessPath slot 6. GetGlyphID, slot 1 here, has a
// different procedure and a different slot in the font instance list, where it is 6.
inline constexpr KLUNamePair kGlyphAccessPairs[] = {
    {"NewGlyphAccess", "QFGlyphAccessNewGlyphAccessProc"},
    {"GetGlyphID", "QFGlyphAccessGetGlyphIDProc"},
    {"GetTranslator", "QFGlyphAccessGetTranslatorProc"},
    {"GetFeatures", "QFGlyphAccessGetFeaturesProc"},
    {"GetLanguageSystem", "QFGlyphAccessGetLanguageSystemProc"},
    {"GetNumAccessPaths", "QFGlyphAccessGetNumAccessPathsProc"},
    {"GetNthAccessPath", "QFGlyphAccessGetNthAccessPathProc"},
};
inline constexpr KLUInterfaceNames kGlyphAccess =
    KLU_INTERFACE_NAMES("QFGlyphAccessInterface", kGlyphAccessPairs);

// Unlike most of the interfaces here, this one has no New entry among its six slots. GetGlyphID
// comes last, at slot 5, the third list to use that method name.
inline constexpr KLUNamePair kRasterWarningPairs[] = {
    {"RecoverableWarning", "QFRasterWarningRecoverableWarningProc"},
    {"FontWideWarning", "QFRasterWarningFontWideWarningProc"},
    {"GetText", "QFRasterWarningGetTextProc"},
    {"GetInstance", "QFRasterWarningGetInstanceProc"},
    {"GetPSFontGenerator", "QFRasterWarningGetPSFontGeneratorProc"},
    {"GetGlyphID", "QFRasterWarningGetGlyphIDProc"},
};
inline constexpr KLUInterfaceNames kRasterWarning =
    KLU_INTERFACE_NAMES("QFRasterWarningInterface", kRasterWarningPairs);

// Three slots: the creating entry, then the count, then access by index. The singular in
// GetNthHarvestedGlyph against the plural in GetNumHarvestedGlyphs is part of the exact names.
inline constexpr KLUNamePair kFeatureHarvestPairs[] = {
    {"NewFeatureHarvest", "QFFeatureHarvestNewFeatureHarvestProc"},
    {"GetNumHarvestedGlyphs", "QFFeatureHarvestGetNumHarvestedGlyphsProc"},
    {"GetNthHarvestedGlyph", "QFFeatureHarvestGetNthHarvestedGlyphProc"},
};
inline constexpr KLUInterfaceNames kFeatureHarvest =
    KLU_INTERFACE_NAMES("QFFeatureHarvestInterface", kFeatureHarvestPairs);

// Two creating entries open the list, NewCustomKern at slot 0 and NewFromStream at slot 1. Kern
// pairs and glyph info each have an Add and a Delete entry, at slots 5 and 6 and at slots 8 and 9,
// so a new entry put between them would move StreamKernData away from slot 10.
inline constexpr KLUNamePair kCustomKernPairs[] = {
    {"NewCustomKern", "QFCustomKernNewCustomKernProc"},
    {"NewFromStream", "QFCustomKernNewFromStreamProc"},
    {"GetUnitsPerEm", "QFCustomKernGetUnitsPerEmProc"},
    {"GetNumKernPairs", "QFCustomKernGetNumKernPairsProc"},
    {"GetNthKernPair", "QFCustomKernGetNthKernPairProc"},
    {"AddKernPair", "QFCustomKernAddKernPairProc"},
    {"DeleteKernPair", "QFCustomKernDeleteKernPairProc"},
    {"GetGlyphInfo", "QFCustomKernGetGlyphInfoProc"},
    {"AddGlyphInfo", "QFCustomKernAddGlyphInfoProc"},
    {"DeleteGlyphInfo", "QFCustomKernDeleteGlyphInfoProc"},
    {"StreamKernData", "QFCustomKernStreamKernDataProc"},
};
inline constexpr KLUInterfaceNames kCustomKern =
    KLU_INTERFACE_NAMES("QFCustomKernInterface", kCustomKernPairs);

// Method set _t_QFTextInterface.
inline constexpr KLUNamePair kObjTextPairs[] = {
    {"GetFont", "QFTextGetFont"},
    {"GetCharMatrix", "QFTextGetCharMatrix"},
    {"GetGlyphs", "QFTextGetGlyphsV2"},
    {"GetEncoding", "QFTextGetEncoding"},
    {"GetDesignVector", "QFTextGetDesignVector"},
    {"GetWritingDirection", "QFTextGetWritingDirection"},
    {"HasVertGlyphs", "QFTextHasVertGlyphs"},
    {"GetFlags", "QFTextGetFlags"},
    {"GetBoundingBox", "QFTextGetBoundingBox"},
    {"GetQuickBoundingBox", "QFTextGetQuickBoundingBox"},
    {"GetOrientedBBox", "QFTextGetOrientedBBox"},
    {"HasSyntheticBold", "QFTextHasSyntheticBold"},
    {"GetOutlines", "QFTextGetOutlines"},
    {"DoPlatformShow", "QFTextDoPlatformShow"},
    {"GetRasterWarningInfo", "QFTextGetRasterWarningInfo"},
    {"GetNumGlyphs", "QFTextGetNumGlyphs"},
    {"GetTextGlyphs", "QFTextGetTextGlyphs"},
    {"ReleaseGlyphPointers", "QFTextReleaseGlyphPointers"},
    {"GetVRXSetupInfo", "QFTextGetVRXSetupInfo"},
    {"GetNumType3GlyphDescs", "QFTextGetNumType3GlyphDescs"},
    {"GetNthType3GlyphDesc", "QFTextGetNthType3GlyphDesc"},
    {"GetNthType3GlyphDescV2", "QFTextGetNthType3GlyphDescV2"},
};
// A method set record takes only the pairs, with no name string, so the set's name appears just in
// the comment above its array. Versions are handled in two ways here: GetGlyphs keeps its method
// name and names "QFTextGetGlyphsV2", whereas GetNthType3GlyphDesc and GetNthType3GlyphDescV2 are
// separate methods at slots 20 and 21. Both of those have to stay, since each fills its own slot.
// None of the 22 procedure names ends in "Proc", unlike nearly all of those in the interface
// lists.
inline constexpr KLUMethodSetNames kObjText = KLU_METHOD_SET_NAMES(kObjTextPairs);

// Method set _t_QFTextListInterface.
inline constexpr KLUNamePair kObjTextListPairs[] = {
    {"AddText", "QFTextListAddTextProc"},
    {"GetNumText", "QFTextListGetNumTextProc"},
    {"GetNthText", "QFTextListGetNthTextProc"},
    {"HasSyntheticBold", "QFTextListHasSyntheticBold"},
    {"GetTextImage", "QFTextListGetTextImageV2"},
};
// The endings are mixed within these five entries: the first three procedures end in "Proc",
// HasSyntheticBold has no ending and GetTextImage ends in V2 alone. Making them uniform would
// change the names themselves.
inline constexpr KLUMethodSetNames kObjTextList = KLU_METHOD_SET_NAMES(kObjTextListPairs);

// Method set _t_QFTextWithCTMListInterface.
inline constexpr KLUNamePair kObjTextWithCTMListPairs[] = {
    {"AddText", "QFTextWithCTMListAddTextProcV2"},
    {"GetNumText", "QFTextWithCTMListGetNumTextProc"},
    {"GetNthText", "QFTextWithCTMListGetNthTextProc"},
};
// The three method names and their slots equal the first three of kObjTextList, but AddText names
// a V2 procedure here and the list ends at slot 2. Slots 3 and 4 exist only in the other set, so
// one record cannot stand in for the other.
inline constexpr KLUMethodSetNames kObjTextWithCTMList =
    KLU_METHOD_SET_NAMES(kObjTextWithCTMListPairs);

// Method set _t_QFPSEmitterInterface.
inline constexpr KLUNamePair kObjPSEmitterPairs[] = {
    {"DownloadPSDicts", "QFPSEmitterDownloadPSDictsProc"},
    {"GetPDC", "QFPSEmitterGetPDCProc"},
    {"DocSetup", "QFPSEmitterDocSetupProc"},
    {"DocTrailer", "QFPSEmitterDocTrailerProc"},
    {"PageSetup", "QFPSEmitterPageSetupProc"},
    {"PageTrailer", "QFPSEmitterPageTrailerProc"},
    {"DoCharPath", "QFPSEmitterDoCharPathProcV2"},
    {"EmitPS", "QFPSEmitterEmitPSProcV2"},
};
// Eight slots, with setup before trailer for both document (2 and 3) and page (4 and 5). The last
// two, DoCharPath and EmitPS, are the only ones that name V2 procedures.
inline constexpr KLUMethodSetNames kObjPSEmitter = KLU_METHOD_SET_NAMES(kObjPSEmitterPairs);

}  // namespace qf_names
