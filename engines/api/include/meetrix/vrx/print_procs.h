#pragma once
// Procedure shapes of the graphics library's print-production interfaces, in
// slot order (meetrix/vrx/print_names.h). Plain values the client passes
// through are uintptr_t. The program's EPS and resource-information clients
// are registered as an object and plain callbacks, each taking the object
// first; the library frees the object through the release callback.

#include "meetrix/klu/procs.h"
#include "meetrix/vrx/port_procs.h"  // VRXRect

using VRXPrintValue = uintptr_t;

// An OPI record: what the OPI comments of an image in PostScript say
// (version 1.3 "%ALD..." and version 2.0 "%%..." comments alike). The
// factories read the comments from text: NewOPI from a NUL-terminated text
// `a`, NewOPIV4 from `b` bytes at `a`; a null `a` makes an empty record.
// `flag` non-zero marks the image to be omitted (the proxy prints as it is).
// Comments the record does not know are skipped; a known one whose values
// cannot be read is refused with the line it is on. At most 1 MiB of text.
struct VRXNewOPIProcs {
  KLUError (*NewOPIV4)(KLUContainer* out, VRXPrintValue a, VRXPrintValue b, uint8_t flag);
  KLUError (*NewOPI)(KLUContainer* out, VRXPrintValue a, uint8_t flag);
};

// Texts handed out are kept by the record until it changes or goes.
struct VRXOPIProcs {
  KLUError (*GetFileName)(KLUContainer opi, const char** out);  // "" when none
  KLUError (*GetImageID)(KLUContainer opi, const char** out);
  // The "%%BeginData:" and "%%EndData" comment lines, as they stand.
  KLUError (*GetBeginDataCmt)(KLUContainer opi, const char** out);
  KLUError (*GetEndDataCmt)(KLUContainer opi, const char** out);
  // In the image's pixels; the whole image when no crop is given.
  KLUError (*GetCropRect)(KLUContainer opi, VRXRect* out);
  // The box around the image's four corners on the page ("%ALDImagePosition").
  KLUError (*GetImageBounds)(KLUContainer opi, VRXRect* out);
  // The text of a TIFF ASCII tag ("%%TIFFASCIITag: tag text"), null when absent.
  KLUError (*GetTiffASCIIField)(KLUContainer opi, int32_t tag, const char** out);
  KLUError (*GetImageWidth)(KLUContainer opi, int32_t* out);
  KLUError (*GetImageHeight)(KLUContainer opi, int32_t* out);
  // 1 when image data (the low-resolution proxy) comes with the comments.
  KLUError (*GetProxy)(KLUContainer opi, int32_t* out);
  KLUError (*GetOmitImage)(KLUContainer opi, int32_t* out);
  // The ordinal of the "%%Page:" comment before the image; 0 when none.
  KLUError (*GetPageNumber)(KLUContainer opi, int32_t* out);
  KLUError (*GetImageTint)(KLUContainer opi, float* out);  // 1 when not given
  // The data's encoding from the "%%BeginData:" comment ("Binary", "Hex",
  // "ASCII85"...); "" when none.
  KLUError (*GetDataType)(KLUContainer opi, const char** out);
  KLUError (*AppendTiffASCIIField)(KLUContainer opi, int32_t tag, const char* text);
  KLUError (*SetBeginDataCmt)(KLUContainer opi, const char* comment);
  KLUError (*SetEndDataCmt)(KLUContainer opi, const char* comment);
};

// The EPS client's callbacks. Those with an error result answer 0 on
// success; containers handed out carry one reference for the library.
struct VRXEPSClientCallbacks {
  KLUError (*GetType)(void* client, int32_t* out);
  KLUError (*PlayArtwork)(void* client, KLUContainer port);
  KLUError (*GetInjectionType)(void* client, int32_t* out);
  KLUError (*GetEPSResourceServer)(void* client, KLUContainer* out);
  KLUError (*GetOPI)(void* client, KLUContainer* out);
  KLUError (*GetFontPSStream)(void* client, int32_t value, KLUContainer* out);
  KLUError (*InjectEPSContent)(void* client, KLUContainer stream, int32_t value);
  KLUError (*PlayEPS)(void* client, KLUContainer gstate_port);
  KLUError (*ExamineArtwork)(void* client, int32_t* out);
  void (*Release)(void* client);
};

struct VRXNewEPSClientProcs {
  // The new EPS container, unowned (its first holder's reference makes the
  // owner), or null; on null the library has not taken the client object.
  KLUContainer (*NewEPSClient)(void* client, decltype(VRXEPSClientCallbacks::GetType) get_type,
                               decltype(VRXEPSClientCallbacks::PlayArtwork) play_artwork,
                               decltype(VRXEPSClientCallbacks::GetInjectionType) injection_type,
                               decltype(VRXEPSClientCallbacks::GetEPSResourceServer) resources,
                               decltype(VRXEPSClientCallbacks::GetOPI) get_opi,
                               decltype(VRXEPSClientCallbacks::GetFontPSStream) font_stream,
                               decltype(VRXEPSClientCallbacks::InjectEPSContent) inject,
                               decltype(VRXEPSClientCallbacks::PlayEPS) play_eps,
                               decltype(VRXEPSClientCallbacks::ExamineArtwork) examine,
                               decltype(VRXEPSClientCallbacks::Release) release);
};

struct VRXPrintMarksProcs {
  KLUUntypedProc New;
  KLUUntypedProc NewV2;
  KLUUntypedProc MarkInfo;
  KLUUntypedProc Draw;
  KLUUntypedProc DrawV2;
};

struct VRXPrintInfoProcs {
  KLUUntypedProc New;
  KLUUntypedProc Info;
};

// The resource-information client's callbacks: they answer nothing.
struct VRXPrintPSResInfoCallbacks {
  void (*FontNeeded)(void* client, VRXPrintValue a, VRXPrintValue b);
  void (*FontSupplied)(void* client, VRXPrintValue a, VRXPrintValue b);
  void (*ProcNeeded)(void* client, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c,
                     VRXPrintValue d);
  void (*ProcSupplied)(void* client, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c,
                       VRXPrintValue d);
  void (*Ink)(void* client, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c);
  void (*NInk)(void* client, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c);
  void (*RGBColor)(void* client, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c);
  void (*CMYKCustomColor)(void* client, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c);
  void (*CMYKProcessColor)(void* client, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c);
  void (*ProcessColorsUsed)(void* client, uint8_t* cyan, uint8_t* magenta, uint8_t* yellow,
                            uint8_t* black);
  void (*Release)(void* client);
};

struct VRXNewPrintPSResInfoProcs {
  // As NewEPSClient.
  KLUContainer (*NewPrintPSResInfoClient)(
      void* client, decltype(VRXPrintPSResInfoCallbacks::FontNeeded) font_needed,
      decltype(VRXPrintPSResInfoCallbacks::FontSupplied) font_supplied,
      decltype(VRXPrintPSResInfoCallbacks::ProcNeeded) proc_needed,
      decltype(VRXPrintPSResInfoCallbacks::ProcSupplied) proc_supplied,
      decltype(VRXPrintPSResInfoCallbacks::Ink) ink,
      decltype(VRXPrintPSResInfoCallbacks::NInk) n_ink,
      decltype(VRXPrintPSResInfoCallbacks::RGBColor) rgb,
      decltype(VRXPrintPSResInfoCallbacks::CMYKCustomColor) cmyk_custom,
      decltype(VRXPrintPSResInfoCallbacks::CMYKProcessColor) cmyk_process,
      decltype(VRXPrintPSResInfoCallbacks::ProcessColorsUsed) colors_used,
      decltype(VRXPrintPSResInfoCallbacks::Release) release);
};

struct VRXPrintSessionProcs {
  KLUUntypedProc New;
  KLUUntypedProc ShowOSPrintDialog;
  KLUUntypedProc BeginPrintPrintRec;
  KLUUntypedProc BeginPrint;
  KLUUntypedProc GetNextPrintEvent;
  KLUUntypedProc SetPrintPageParams;
  KLUUntypedProc NewDefaultPrintRecord;
  KLUUntypedProc NewPrintRecord;
  KLUUntypedProc NewPrintRecordW;
  KLUUntypedProc NewPrintRecordDC;
  KLUUntypedProc NewPrintRecordDCW;
  KLUUntypedProc RestorePrintRecord;
  KLUUntypedProc GetExportFeatureAvailDict;
  KLUUntypedProc GetDirectFeatureAvailDict;
  KLUUntypedProc GetAvailablePPDFiles;
  KLUUntypedProc GetAvailablePPDFiles2;
  KLUUntypedProc CreatePrinterListDict;
  KLUUntypedProc PreflightPrintRec;
  KLUUntypedProc Preflight;
  KLUUntypedProc RegisterResources;
  KLUUntypedProc IsPrinterPostScriptW;
  KLUUntypedProc ShowOSPageSetUpDialog;
  KLUUntypedProc IsPrinterXingW;
  KLUUntypedProc IsPDFDriver;
  KLUUntypedProc CanConsumePDF;
};

struct VRXPrintParamsFactoryProcs {
  KLUUntypedProc CreateDefaultPrintJobParams;
  KLUUntypedProc CreateDefaultPrintJobParamsNonPS;
  KLUUntypedProc CreateDefaultPrintPageParams;
};

struct VRXPPDFactoryProcs {
  KLUUntypedProc CreatePPDFromPPDFile;
  KLUUntypedProc CreatePPDFileInfo;
};

struct VRXPrintRecordProcs {
  KLUUntypedProc GetPrintRecordDict;
  KLUUntypedProc UpdatePrintRecord;
  KLUUntypedProc Flatten;
  KLUUntypedProc GetPrintEnvironmentVariables;
};

struct VRXTrapRecorderPortProcs {
  KLUUntypedProc NewPort;
  KLUUntypedProc GetTrapDisplayList;
  KLUUntypedProc GetVimbTransParencyTrappingData;
};

struct VRXPrintTrapPreviewerProcs {
  KLUUntypedProc NewTrapGenerator;
  KLUUntypedProc GetTrapRecorderForPage;
  KLUUntypedProc ComputeAndInjectTraps;
};

// Per-object sets. The EPS container's procedures take it first.
struct VRXEPSContainerProcs {
  KLUError (*GetType)(KLUContainer eps, int32_t* out);
  KLUError (*PlayArtwork)(KLUContainer eps, KLUContainer port);
  KLUError (*GetInjectionType)(KLUContainer eps, int32_t* out);
  // The resource server with one reference for the caller, or null.
  KLUError (*GetEPSResourceServer)(KLUContainer eps, KLUContainer* out);
  KLUError (*GetOPI)(KLUContainer eps, KLUContainer* out);
  KLUError (*GetFontPSStream)(KLUContainer eps, int32_t value, KLUContainer* out);
  KLUError (*InjectEPSContent)(KLUContainer eps, KLUContainer stream, int32_t value);
  KLUError (*ExamineArtwork)(KLUContainer eps, int32_t* out);
  KLUError (*PlayEPS)(KLUContainer eps, KLUContainer gstate_port);
};

struct VRXPrintDeviceControllerProcs {
  KLUUntypedProc MakePSVMAvail;
  KLUUntypedProc MakePSVMAvailV2;
  KLUUntypedProc FindPSResource;
  KLUUntypedProc RegisterPSResource;
  KLUUntypedProc GetASCIIStream;
  KLUUntypedProc GetBinaryStream;
  KLUUntypedProc GetCanDoBinary;
  KLUUntypedProc SetCanDoBinary;
  KLUUntypedProc GetTTFontDownload;
  KLUUntypedProc GetTTCIDFontAsType2;
  KLUUntypedProc GetDownloadAsianFonts;
  KLUUntypedProc GetPSFontDownload;
  KLUUntypedProc GetPSSupportLevel;
  KLUUntypedProc SetPSSupportLevel;
  KLUUntypedProc GetPSVersion;
  KLUUntypedProc QueryPrinterRes;
  KLUUntypedProc FontResStatusChngV2;
  KLUUntypedProc GetProgress;
  KLUUntypedProc AbortJob;
  KLUUntypedProc GetFontSubstitutionPolicy;
  KLUUntypedProc EmitType3GlyphDesc;
};

struct VRXPrintPSResInfoProcs {
  void (*FontNeeded)(KLUContainer info, VRXPrintValue a, VRXPrintValue b);
  void (*FontSupplied)(KLUContainer info, VRXPrintValue a, VRXPrintValue b);
  void (*ProcNeeded)(KLUContainer info, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c,
                     VRXPrintValue d);
  void (*ProcSupplied)(KLUContainer info, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c,
                       VRXPrintValue d);
  void (*Ink)(KLUContainer info, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c);
  void (*NInk)(KLUContainer info, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c);
  void (*RGBColor)(KLUContainer info, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c);
  void (*CMYKCustomColor)(KLUContainer info, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c);
  void (*CMYKProcessColor)(KLUContainer info, VRXPrintValue a, VRXPrintValue b, VRXPrintValue c);
  void (*ProcessColorsUsed)(KLUContainer info, uint8_t* cyan, uint8_t* magenta, uint8_t* yellow,
                            uint8_t* black);
  // The program's object when its release callback is `release`, else null.
  void* (*GetClient)(KLUContainer info, decltype(VRXPrintPSResInfoCallbacks::Release) release);
};
