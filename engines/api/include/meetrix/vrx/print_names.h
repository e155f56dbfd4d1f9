/*
 * Pairs the print-production slot names of the graphics library with the full procedure names
 * behind them, as constant data with no code to run. Each pair array is wrapped in a second
 * constant: an interface adds the interface's own name, while a per-object method set has only its
 * pairs. Row order is a contract, because row n describes member n of the matching struct in
 * print_procs.h. Adding, removing or moving a row therefore needs the same change in that struct.
 * The names are plain strings, so the compiler catches no spelling mistake in them.
 */
#pragma once
// The one copy of the graphics library's print-production names: OPI image
// references, EPS artwork containers, PostScript resource information, the
// print device controller, marks, print information, sessions, parameter
// and PPD factories, print records, trap recorder ports and trap previewers.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// The left name is the struct member, and the right one carries the version, which the left need
// not show: slot 1 is plain "NewOPI" but stands for "VRXNewOPIProcV3". The order matters because
// the signatures differ. Slot 0 takes a value pair and a flag after `out`, slot 1 a single value
// and the flag, so swapped rows would lead to calls with the wrong arguments.
inline constexpr KLUNamePair kNewOPIPairs[] = {
    {"NewOPIV4", "VRXNewOPIProcV4"},
    {"NewOPI", "VRXNewOPIProcV3"},
};
// The interface name is separate from the names of its procedures and has no version suffix, even
// where the procedures have one.
inline constexpr KLUInterfaceNames kNewOPI =
    KLU_INTERFACE_NAMES("VRXNewOPIInterface", kNewOPIPairs);

// Seventeen rows for the seventeen members of VRXOPIProcs: the fourteen getters first, then the
// append and the two setters. These procedure names have neither a "Proc" ending nor a version,
// unlike those of the factories that create the records.
inline constexpr KLUNamePair kOPIPairs[] = {
    {"GetFileName", "VRXOPIGetFileName"},
    {"GetImageID", "VRXOPIGetImageID"},
    {"GetBeginDataCmt", "VRXOPIGetBeginDataCmt"},
    {"GetEndDataCmt", "VRXOPIGetEndDataCmt"},
    {"GetCropRect", "VRXOPIGetCropRect"},
    {"GetImageBounds", "VRXOPIGetImageBounds"},
    {"GetTiffASCIIField", "VRXOPIGetTiffASCIIField"},
    {"GetImageWidth", "VRXOPIGetImageWidth"},
    {"GetImageHeight", "VRXOPIGetImageHeight"},
    {"GetProxy", "VRXOPIGetProxy"},
    {"GetOmitImage", "VRXOPIGetOmitImage"},
    {"GetPageNumber", "VRXOPIGetPageNumber"},
    {"GetImageTint", "VRXOPIGetImageTint"},
    {"GetDataType", "VRXOPIGetDataType"},
    {"AppendTiffASCIIField", "VRXOPIAppendTiffASCIIField"},
    {"SetBeginDataCmt", "VRXOPISetBeginDataCmt"},
    {"SetEndDataCmt", "VRXOPISetEndDataCmt"},
};
inline constexpr KLUInterfaceNames kOPI = KLU_INTERFACE_NAMES("VRXOPIInterface", kOPIPairs);

// A one-slot factory. It takes the client object and its callbacks, and the container it returns
// is then used through kEPSContainer below.
inline constexpr KLUNamePair kNewEPSClientPairs[] = {
    {"NewEPSClient", "VRXNewEPSClientProcV5"},
};
inline constexpr KLUInterfaceNames kNewEPSClient =
    KLU_INTERFACE_NAMES("VRXNewEPSClientInterface", kNewEPSClientPairs);

// Old and new forms are separate slots here: "New" and "NewV2", "Draw" and "DrawV2" all keep their
// own rows, so the newer form doesn't replace the older. With two pairs to a line, slot order
// reads left to right, then down.
inline constexpr KLUNamePair kPrintMarksPairs[] = {
    {"New", "VRXPrintMarksNewProc"},           {"NewV2", "VRXPrintMarksNewV2Proc"},
    {"MarkInfo", "VRXPrintMarksMarkInfoProc"}, {"Draw", "VRXPrintMarksDrawProc"},
    {"DrawV2", "VRXPrintMarksDrawV2Proc"},
};
inline constexpr KLUInterfaceNames kPrintMarks =
    KLU_INTERFACE_NAMES("VRXPrintMarksInterface", kPrintMarksPairs);

inline constexpr KLUNamePair kPrintInfoPairs[] = {
    {"New", "VRXPrintInfoNewProc"},
    {"Info", "VRXPrintInfoInfoProc"},
};
inline constexpr KLUInterfaceNames kPrintInfo =
    KLU_INTERFACE_NAMES("VRXPrintInfoInterface", kPrintInfoPairs);

// The factory for the objects whose methods are listed in kPrintPSResInfo; it is an interface,
// whereas that list is a per-object set.
inline constexpr KLUNamePair kNewPrintPSResInfoPairs[] = {
    {"NewPrintPSResInfoClient", "VRXNewPrintPSResInfoClientProc"},
};
inline constexpr KLUInterfaceNames kNewPrintPSResInfo =
    KLU_INTERFACE_NAMES("VRXNewPrintPSResInfoInterface", kNewPrintPSResInfoPairs);

// The suffixes don't follow one pattern, so a right-hand name can't be derived from its left.
// "NewPrintRecordW" maps to "...NewPrintRecordProcV1" and "NewPrintRecordDCW" to
// "...NewPrintRecordDCProcV2", where a version stands in for the W, yet "IsPrinterPostScriptW"
// keeps its W before "Proc".
inline constexpr KLUNamePair kPrintSessionPairs[] = {
    {"New", "VRXPrintSessionNewProc"},
    {"ShowOSPrintDialog", "VRXPrintSessionShowOSPrintDialogProc"},
    {"BeginPrintPrintRec", "VRXPrintSessionBeginPrintPrintRecProcV1"},
    {"BeginPrint", "VRXPrintSessionBeginPrintProcV1"},
    {"GetNextPrintEvent", "VRXPrintSessionGetNextPrintEventProc"},
    {"SetPrintPageParams", "VRXPrintSessionSetPrintPageParamsProcV1"},
    {"NewDefaultPrintRecord", "VRXPrintSessionNewDefaultPrintRecordProc"},
    {"NewPrintRecord", "VRXPrintSessionNewPrintRecordProc"},
    {"NewPrintRecordW", "VRXPrintSessionNewPrintRecordProcV1"},
    {"NewPrintRecordDC", "VRXPrintSessionNewPrintRecordDCProcV1"},
    {"NewPrintRecordDCW", "VRXPrintSessionNewPrintRecordDCProcV2"},
    {"RestorePrintRecord", "VRXPrintSessionRestorePrintRecordProc"},
    {"GetExportFeatureAvailDict", "VRXPrintSessionGetExportFeatureAvailDictProc"},
    {"GetDirectFeatureAvailDict", "VRXPrintSessionGetDirectFeatureAvailDictProc"},
    {"GetAvailablePPDFiles", "VRXPrintSessionGetAvailablePPDFilesProc"},
    {"GetAvailablePPDFiles2", "VRXPrintSessionGetAvailablePPDFilesProcV2"},
    {"CreatePrinterListDict", "VRXPrintSessionCreatePrinterListDictProc"},
    {"PreflightPrintRec", "VRXPrintSessionPreflightPrintRecProc"},
    {"Preflight", "VRXPrintSessionPreflightProc"},
    {"RegisterResources", "VRXPrintSessionRegisterResourcesProc"},
    {"IsPrinterPostScriptW", "VRXPrintSessionIsPrinterPostScriptWProc"},
    {"ShowOSPageSetUpDialog", "VRXPrintSessionShowOSPageSetUpDialogProc"},
    {"IsPrinterXingW", "VRXPrintSessionIsPrinterXingWProc"},
    {"IsPDFDriver", "VRXPrintSessionIsPDFDriverProc"},
    {"CanConsumePDF", "VRXPrintSessionCanConsumePDFProc"},
};
inline constexpr KLUInterfaceNames kPrintSession =
    KLU_INTERFACE_NAMES("VRXPrintSessionInterface", kPrintSessionPairs);

inline constexpr KLUNamePair kPrintParamsFactoryPairs[] = {
    {"CreateDefaultPrintJobParams", "VRXPrintParamsFactoryCreateDefaultPrintJobParamsProc"},
    {"CreateDefaultPrintJobParamsNonPS",
     "VRXPrintParamsFactoryCreateDefaultPrintJobParamsNonPSProc"},
    {"CreateDefaultPrintPageParams", "VRXPrintParamsFactoryCreateDefaultPrintPageParamsProc"},
};
inline constexpr KLUInterfaceNames kPrintParamsFactory =
    KLU_INTERFACE_NAMES("VRXPrintParamsFactoryInterface", kPrintParamsFactoryPairs);

inline constexpr KLUNamePair kPPDFactoryPairs[] = {
    {"CreatePPDFromPPDFile", "VRXPPDFactoryCreatePPDFromPPDFileProc"},
    {"CreatePPDFileInfo", "VRXPPDFactoryCreatePPDFileInfoProc"},
};
inline constexpr KLUInterfaceNames kPPDFactory =
    KLU_INTERFACE_NAMES("VRXPPDFactoryInterface", kPPDFactoryPairs);

// "UpdatePrintRecord" maps to a name with "Dict" in it; the two sides are independent strings, and
// the struct member follows the left one.
inline constexpr KLUNamePair kPrintRecordPairs[] = {
    {"GetPrintRecordDict", "VRXPrintRecordGetPrintRecordDictProc"},
    {"UpdatePrintRecord", "VRXPrintRecordUpdatePrintRecordDictProc"},
    {"Flatten", "VRXPrintRecordFlattenProc"},
    {"GetPrintEnvironmentVariables", "VRXPrintRecordGetPrintEnvironmentVariablesProc"},
};
inline constexpr KLUInterfaceNames kPrintRecord =
    KLU_INTERFACE_NAMES("VRXPrintRecordInterface", kPrintRecordPairs);

// The unusual capitals in "TransParency" appear on both sides and in the struct member, so a
// respelling in one place would break the match.
inline constexpr KLUNamePair kTrapRecorderPortPairs[] = {
    {"NewPort", "VRXTrapRecorderPortNewPortProcV4"},
    {"GetTrapDisplayList", "VRXTrapRecorderPortGetTrapDisplayListProc"},
    {"GetVimbTransParencyTrappingData", "VRXTrapRecorderPortGetVimbTransParencyTrappingDataProc"},
};
inline constexpr KLUInterfaceNames kTrapRecorderPort =
    KLU_INTERFACE_NAMES("VRXTrapRecorderPortInterface", kTrapRecorderPortPairs);

// Only the first row's procedure name ends in "Proc"; the other two are written without it.
inline constexpr KLUNamePair kPrintTrapPreviewerPairs[] = {
    {"NewTrapGenerator", "VRXPrintTrapPreviewerNewTrapGeneratorProc"},
    {"GetTrapRecorderForPage", "VRXPrintTrapPreviewerGetTrapRecorderForPage"},
    {"ComputeAndInjectTraps", "VRXPrintTrapPreviewerComputeAndInjectTraps"},
};
inline constexpr KLUInterfaceNames kPrintTrapPreviewer =
    KLU_INTERFACE_NAMES("VRXPrintTrapPreviewerInterface", kPrintTrapPreviewerPairs);

// Per-object method sets.
inline constexpr KLUNamePair kEPSContainerPairs[] = {
    {"GetType", "VRXEPSContainerGetType"},
    {"PlayArtwork", "VRXEPSContainerPlayArtworkV2"},
    {"GetInjectionType", "VRXEPSContainerGetInjectionType"},
    {"GetEPSResourceServer", "VRXEPSContainerGetEPSResourceServer"},
    {"GetOPI", "VRXEPSContainerGetOPI"},
    {"GetFontPSStream", "VRXEPSContainerGetFontPSStream"},
    {"InjectEPSContent", "VRXEPSContainerInjectEPSContent"},
    {"ExamineArtwork", "VRXEPSContainerExamineArtworkForProperties"},
    {"PlayEPS", "VRXEPSContainerPlayEPSV2"},
};
// The order follows VRXEPSContainerProcs, not VRXEPSClientCallbacks. Counting from 0,
// ExamineArtwork is slot 7 and PlayEPS slot 8 here, while the callbacks have them the other way
// round. Their second parameters differ, an int32_t pointer against a container, so rows copied
// from the callback order would mismatch.
inline constexpr KLUMethodSetNames kEPSContainer = KLU_METHOD_SET_NAMES(kEPSContainerPairs);

// "MakePSVMAvail" and "MakePSVMAvailV2" are two slots, but "QueryPrinterRes" is one slot that
// already stands for a V2 procedure.
inline constexpr KLUNamePair kPrintDeviceControllerPairs[] = {
    {"MakePSVMAvail", "VRXPrintDeviceControllerMakePSVMAvail"},
    {"MakePSVMAvailV2", "VRXPrintDeviceControllerMakePSVMAvailV2"},
    {"FindPSResource", "VRXPrintDeviceControllerFindPSResource"},
    {"RegisterPSResource", "VRXPrintDeviceControllerRegisterPSResource"},
    {"GetASCIIStream", "VRXPrintDeviceControllerGetASCIIStream"},
    {"GetBinaryStream", "VRXPrintDeviceControllerGetBinaryStream"},
    {"GetCanDoBinary", "VRXPrintDeviceControllerGetCanDoBinary"},
    {"SetCanDoBinary", "VRXPrintDeviceControllerSetCanDoBinary"},
    {"GetTTFontDownload", "VRXPrintDeviceControllerGetTTFontDownload"},
    {"GetTTCIDFontAsType2", "VRXPrintDeviceControllerGetTTCIDFontAsType2"},
    {"GetDownloadAsianFonts", "VRXPrintDeviceControllerGetDownloadAsianFonts"},
    {"GetPSFontDownload", "VRXPrintDeviceControllerGetPSFontDownload"},
    {"GetPSSupportLevel", "VRXPrintDeviceControllerGetPSSupportLevel"},
    {"SetPSSupportLevel", "VRXPrintDeviceControllerSetPSSupportLevel"},
    {"GetPSVersion", "VRXPrintDeviceControllerGetPSVersion"},
    {"QueryPrinterRes", "VRXPrintDeviceControllerQueryPrinterResV2"},
    {"FontResStatusChngV2", "VRXPrintDeviceControllerFontResStatusChngV2"},
    {"GetProgress", "VRXPrintDeviceControllerGetProgress"},
    {"AbortJob", "VRXPrintDeviceControllerAbortJob"},
    {"GetFontSubstitutionPolicy", "VRXPrintDeviceControllerGetFontSubstitutionPolicy"},
    {"EmitType3GlyphDesc", "VRXPrintDeviceControllerEmitType3GlyphDesc"},
};
inline constexpr KLUMethodSetNames kPrintDeviceController =
    KLU_METHOD_SET_NAMES(kPrintDeviceControllerPairs);

inline constexpr KLUNamePair kPrintPSResInfoPairs[] = {
    {"FontNeeded", "VRXPrintPSResInfoFontNeeded"},
    {"FontSupplied", "VRXPrintPSResInfoFontSupplied"},
    {"ProcNeeded", "VRXPrintPSResInfoProcNeeded"},
    {"ProcSupplied", "VRXPrintPSResInfoProcSupplied"},
    {"Ink", "VRXPrintPSResInfoInk"},
    {"NInk", "VRXPrintPSResInfoNInk"},
    {"RGBColor", "VRXPrintPSResInfoRGBColor"},
    {"CMYKCustomColor", "VRXPrintPSResInfoCMYKCustomColor"},
    {"CMYKProcessColor", "VRXPrintPSResInfoCMYKProcessColor"},
    {"ProcessColorsUsed", "VRXPrintPSResInfoProcessColorsUsed"},
    {"GetClient", "VRXPrintPSResInfoGetClient"},
};
// Eleven slots, as many as VRXPrintPSResInfoCallbacks has members, but the last differs: GetClient
// here, Release there. An equal count therefore doesn't make the two layouts interchangeable.
inline constexpr KLUMethodSetNames kPrintPSResInfo = KLU_METHOD_SET_NAMES(kPrintPSResInfoPairs);

}  // namespace vrx_names
