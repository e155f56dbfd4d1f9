#pragma once
// Procedure shapes of the colour pipeline, in slot order
// (meetrix/vrx/pipeline_names.h). The manager's NewMgr and Create procedures
// return the new object directly (null when none); the utilities' procedures
// but GetPipelineMgr put the result first and return an error handle. A flag
// is one byte widened to 32 bits.

#include "meetrix/klu/procs.h"

// One group of the image-downsample record: how images of a kind are
// resampled, to what resolution and above which one (pixels per inch).
struct GPLineDownsampleGroup {
  int32_t method;
  int32_t resolution;
  int32_t threshold;
  int32_t enabled;
  int32_t reserved;
};

// The image-downsample record: colour, grey and one-bit images.
struct GPLineDownsampleParams {
  GPLineDownsampleGroup colour;
  GPLineDownsampleGroup gray;
  GPLineDownsampleGroup mono;
};
static_assert(sizeof(GPLineDownsampleParams) == 60);

using GPLineSegmentMakeProc = KLUContainer (*)();
using GPLineUtilsMakeProc = KLUError (*)(KLUContainer* out);

struct GPLineMgrProcs {
  KLUContainer (*NewMgr)();  // new reference, or null
  KLUUntypedProc IsPipelineEnabled;
  KLUUntypedProc EnablePipeline;
  // Both take references of their own.
  KLUError (*AppendSegment)(KLUContainer manager, KLUContainer segment);
  KLUUntypedProc PrePendSegment;
  KLUUntypedProc InsertSegment;
  KLUUntypedProc RemoveSegment;
  KLUUntypedProc GetNthSegment;
  int32_t (*GetSegmentCount)(KLUContainer manager);
  KLUUntypedProc GetEntrySegment;
  KLUUntypedProc SetEntrySegment;
  KLUError (*InstallInVRXPort)(KLUContainer manager, KLUContainer port);
  KLUContainer (*CreateProfileSwapPipe)(KLUContainer space, int32_t a, int32_t b);
  KLUContainer (*CreateGrayToKSegment)(int32_t value, KLUContainer space, int32_t a, int32_t b);
  KLUContainer (*CreateProcessConvSegment)(KLUContainer space, KLUContainer options, int32_t a,
                                           int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                                           int32_t g);
  KLUUntypedProc CreateTagUntagSegment;
  KLUUntypedProc CreateDPOESegment;
  KLUContainer (*CreateInkManageSegment)(KLUContainer ink_utils, KLUContainer options, int32_t a,
                                         int32_t b);
  KLUUntypedProc CreateSimOPSegment;
  KLUUntypedProc CreateAlphaStripSegment;
  GPLineSegmentMakeProc CreateStripOverprintSegment;
  KLUUntypedProc CreateColorConvCacheMUXSegment;
  GPLineSegmentMakeProc CreateMUXTerminatorSegment;
  KLUUntypedProc CreateEPSOnlyProcessingSegment;
  KLUUntypedProc CreateSpotNormalizeSegment;
  KLUUntypedProc CreateEPSDecoderSegment;
  KLUUntypedProc CreatePatternDecoderSegment2;
  KLUUntypedProc CreatePatternDecoderSegment;
  GPLineSegmentMakeProc CreatePatternCollectorSegment;
  KLUContainer (*CreateImageDownsampleSegment)(const GPLineDownsampleParams* params, int32_t size);
  KLUUntypedProc CreateImageCroppingSegment;
  GPLineSegmentMakeProc CreateDecodeNormalizeSegment;
  GPLineSegmentMakeProc CreateMTSegment;
  KLUUntypedProc CreateForceOPMToZeroForCalCMYKSegment;
  GPLineSegmentMakeProc CreateType3FontUnrollSegment;
};

struct GPInkMgrUtilsProcs {
  KLUContainer (*NewInkMgrUtils)(KLUContainer store, int32_t a, KLUContainer space,
                                 KLUContainer options);
  KLUUntypedProc MapColorSpaceAndValue;
  KLUUntypedProc MapImage;
  KLUUntypedProc MapPaint;
  KLUUntypedProc MapShadingPaint;
  KLUUntypedProc MapCompositePaint;
  KLUUntypedProc ValidateNChannelColorSpace;
};

struct GPLineUtilsProcs {
  // The manager installed in `port`, or null.
  KLUContainer (*GetPipelineMgr)(KLUContainer port);
  KLUError (*ResampleImage)(KLUContainer* out, KLUContainer image, int32_t a, int32_t b, int32_t c,
                            int32_t d, int32_t e);
  KLUError (*CreateProfileSwapPipe)(KLUContainer* out, KLUContainer space, int32_t a, int32_t b);
  KLUError (*CreateGrayToKSegment)(KLUContainer* out, int32_t value, KLUContainer space, int32_t a,
                                   int32_t b);
  KLUError (*CreateProcessConvSegment)(KLUContainer* out, KLUContainer space, KLUContainer options,
                                       int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                                       int32_t f, int32_t g);
  KLUError (*CreateTagUntagSegment)(KLUContainer* out, KLUContainer space, int32_t a, int32_t b,
                                    int32_t c, int32_t d, int32_t e, const void* further);
  KLUError (*CreateDPOESegment)(KLUContainer* out, KLUContainer space, int32_t a, int32_t b,
                                int32_t c, int32_t d);
  KLUError (*CreateSimOPSegment)(KLUContainer* out, KLUContainer first, KLUContainer second,
                                 int32_t a, int32_t b);
  KLUError (*CreateAlphaStripSegment)(KLUContainer* out, KLUContainer space, int32_t a, int32_t b,
                                      int32_t c);
  GPLineUtilsMakeProc CreateStripOverprintSegment;
  KLUError (*CreateColorConvCacheMUXSegment)(KLUContainer* out, KLUContainer segment);
  GPLineUtilsMakeProc CreateMUXTerminatorSegment;
  KLUError (*CreateEPSOnlyProcessingSegment)(KLUContainer* out, KLUContainer segment);
  KLUError (*CreateSpotNormalizeSegment)(KLUContainer* out, KLUContainer space, int32_t a,
                                         int32_t b, int32_t c, int32_t d);
  KLUError (*CreateEPSDecoderSegment)(KLUContainer* out, int32_t a, int32_t b, int32_t c);
  KLUUntypedProc CreatePatternDecoderSegment2;
  KLUError (*CreatePatternDecoderSegment)(KLUContainer* out, int32_t a, int32_t b);
  GPLineUtilsMakeProc CreatePatternCollectorSegment;
  GPLineUtilsMakeProc CreateMTSegment;
  KLUError (*CreateInkManageSegment)(KLUContainer* out, KLUContainer ink_utils,
                                     KLUContainer options, int32_t a, int32_t b);
  KLUError (*CreateImageDownsampleSegment)(KLUContainer* out, const GPLineDownsampleParams* params,
                                           int32_t size);
  GPLineUtilsMakeProc CreateDecodeNormalizeSegment;
  KLUUntypedProc CreateImageCroppingSegment;
  KLUError (*CreateForceOPMToZeroForCalCMYKSegment)(KLUContainer* out, KLUContainer space,
                                                    int32_t a, int32_t b);
  GPLineUtilsMakeProc CreateType3FontUnrollSegment;
};

struct GPLineSegmentListProcs {
  KLUUntypedProc NewSegmentList;
  KLUUntypedProc AddGPLineSegment;
  KLUUntypedProc GetNumSegments;
  KLUUntypedProc ReserveSize;
  KLUUntypedProc GetNthGPLineSegment;
};

// Segments whose work the program does (`records`: its entry records). Each
// answers the new segment directly, or null when none was made (the
// program's object then not taken).
struct NewGPLineSegmentProcs {
  KLUContainer (*NewExternalGPLineSegment)(void* implementation, KLUContainer next,
                                           const void* record);
  KLUContainer (*NewExternalGPColorConvSegment)(void* implementation, int32_t a, int32_t b,
                                                int32_t c, int32_t d, const void* line_record,
                                                const void* conversion_record);
  KLUContainer (*NewBasicGPLineSegment)();
  KLUContainer (*NewBasicGPColorConvSegment)();
};

// The program's error handler: the library calls `error` with each message
// and frees the program's object through `destroy` when the handler ends.
using GPLineErrorHandlerDestroyProc = void (*)(void* client);
using GPLineErrorHandlerErrorProc = void (*)(void* client, KLUStringAtom message, int32_t flag);
struct GPLineErrorHandlerProcs {
  // The new handler, unowned, or null (the program's object then not taken).
  KLUContainer (*NewGPLineErrorHandler)(void* client, GPLineErrorHandlerDestroyProc destroy,
                                        GPLineErrorHandlerErrorProc error);
  void (*Error)(KLUContainer handler, KLUStringAtom message, int32_t flag, int32_t reserved);
};

// Every segment.
struct GPLineSegmentProcs {
  KLUUntypedProc Clone;
  KLUUntypedProc SetNextSegment;
  KLUUntypedProc OverridesMethod;
  KLUUntypedProc GetNextSegmentForMethod;
  KLUUntypedProc Initialize;
  KLUError (*GetOverPrint)(KLUContainer segment, int32_t* overprint);
  // A new reference of the paint the segment serves, or null.
  KLUError (*GetColorServer)(KLUContainer segment, KLUContainer* out, int32_t a, int32_t b);
  KLUError (*GetAlphaServer)(KLUContainer segment, KLUContainer* out, int32_t a, int32_t b);
};

// Segments that convert colours.
struct GPColorConvSegmentProcs {
  KLUUntypedProc ConvertPaint;
  KLUUntypedProc WillConvert;
  KLUUntypedProc WillConvertColorSpace;
  KLUUntypedProc UsesVRXColorConversion;
  KLUUntypedProc ConvertColors;
  KLUUntypedProc ConvertOneColor;
  KLUUntypedProc GetCurrentOverPrint;
  KLUUntypedProc GetCurrentOverPrintMode;
  KLUUntypedProc CloneToNewCSPossible;
  KLUUntypedProc WillHandleAlphaChannels;
  KLUUntypedProc ConvertPattern;
  KLUUntypedProc ConvertEPSPaint;
  KLUUntypedProc ConvertComposite;
};
