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
  // A manager is enabled when made; a disabled one installed in a port
  // leaves the port drawing as without a pipeline.
  int32_t (*IsPipelineEnabled)(KLUContainer manager);
  KLUError (*EnablePipeline)(KLUContainer manager, int32_t enable);
  // Append, PrePend and Insert take references of their own; Insert puts
  // the segment before the one at `index` (0 to the count).
  KLUError (*AppendSegment)(KLUContainer manager, KLUContainer segment);
  KLUError (*PrePendSegment)(KLUContainer manager, KLUContainer segment);
  KLUError (*InsertSegment)(KLUContainer manager, KLUContainer segment, int32_t index);
  // Its first occurrence; "not in the pipeline" when absent.
  KLUError (*RemoveSegment)(KLUContainer manager, KLUContainer segment);
  KLUContainer (*GetNthSegment)(KLUContainer manager, int32_t index);  // borrowed, or null
  int32_t (*GetSegmentCount)(KLUContainer manager);
  // Where drawing enters the pipeline: segments before it are passed by.
  // Borrowed; the first segment (or null) until one is set. Setting null
  // goes back to the first; removing the entry does too.
  KLUContainer (*GetEntrySegment)(KLUContainer manager);
  KLUError (*SetEntrySegment)(KLUContainer manager, KLUContainer segment);
  KLUError (*InstallInVRXPort)(KLUContainer manager, KLUContainer port);
  KLUContainer (*CreateProfileSwapPipe)(KLUContainer space, int32_t a, int32_t b);
  KLUContainer (*CreateGrayToKSegment)(int32_t value, KLUContainer space, int32_t a, int32_t b);
  KLUContainer (*CreateProcessConvSegment)(KLUContainer space, KLUContainer options, int32_t a,
                                           int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                                           int32_t g);
  KLUContainer (*CreateTagUntagSegment)(KLUContainer space, int32_t a, int32_t b, int32_t c,
                                        int32_t d, int32_t e, const void* further);
  KLUContainer (*CreateDPOESegment)(KLUContainer space, int32_t a, int32_t b, int32_t c, int32_t d);
  KLUContainer (*CreateInkManageSegment)(KLUContainer ink_utils, KLUContainer options, int32_t a,
                                         int32_t b);
  KLUContainer (*CreateSimOPSegment)(KLUContainer first, KLUContainer second, int32_t a, int32_t b);
  KLUContainer (*CreateAlphaStripSegment)(KLUContainer space, int32_t a, int32_t b, int32_t c);
  GPLineSegmentMakeProc CreateStripOverprintSegment;
  KLUContainer (*CreateColorConvCacheMUXSegment)(KLUContainer segment);
  GPLineSegmentMakeProc CreateMUXTerminatorSegment;
  KLUContainer (*CreateEPSOnlyProcessingSegment)(KLUContainer segment);
  KLUContainer (*CreateSpotNormalizeSegment)(KLUContainer space, int32_t a, int32_t b, int32_t c,
                                             int32_t d);
  KLUContainer (*CreateEPSDecoderSegment)(int32_t a, int32_t b, int32_t c);
  // Its arguments are not ours to know: it answers null.
  GPLineSegmentMakeProc CreatePatternDecoderSegment2;
  KLUContainer (*CreatePatternDecoderSegment)(int32_t a, int32_t b);
  GPLineSegmentMakeProc CreatePatternCollectorSegment;
  KLUContainer (*CreateImageDownsampleSegment)(const GPLineDownsampleParams* params, int32_t size);
  // Its arguments are not ours to know: it answers null.
  GPLineSegmentMakeProc CreateImageCroppingSegment;
  GPLineSegmentMakeProc CreateDecodeNormalizeSegment;
  GPLineSegmentMakeProc CreateMTSegment;
  KLUContainer (*CreateForceOPMToZeroForCalCMYKSegment)(KLUContainer space, int32_t a, int32_t b);
  GPLineSegmentMakeProc CreateType3FontUnrollSegment;
};

struct GPInkMgrUtilsProcs {
  KLUContainer (*NewInkMgrUtils)(KLUContainer store, int32_t a, KLUContainer space,
                                 KLUContainer options);
  // The Map procedures bring what is in a spot space (separation, DeviceN,
  // NChannel, or indexed over one) into the utilities' process space,
  // through the space's alternate and tint transform; what is in another
  // space comes back as it is. Each answer carries a reference for the
  // caller.
  // `out_values` gets the out space's components (`count` at least).
  KLUError (*MapColorSpaceAndValue)(KLUContainer ink, KLUContainer space, const float* values,
                                    KLUContainer* out_space, float* out_values, uint32_t count);
  // An image: a new one of 8 bits a component, its soft mask kept.
  KLUError (*MapImage)(KLUContainer ink, KLUContainer image, KLUContainer* out);
  // A constant paint.
  KLUError (*MapPaint)(KLUContainer ink, KLUContainer paint, KLUContainer* out);
  // A shading pattern: a new one of the same geometry and matrix whose
  // function gives the process colours of the shading's, sampled along it.
  KLUError (*MapShadingPaint)(KLUContainer ink, KLUContainer paint, KLUContainer* out);
  KLUUntypedProc MapCompositePaint;
  // 1 when the utilities can map every colorant of the DeviceN or NChannel
  // space: a process colorant of the process space, a spot colorant through
  // its own separation or the space's tint transform, or "None".
  KLUError (*ValidateNChannelColorSpace)(KLUContainer ink, KLUContainer space, int32_t* valid);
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

// A list of segments, each held with a reference of the list's own.
struct GPLineSegmentListProcs {
  KLUError (*NewSegmentList)(KLUContainer* out);  // new reference
  KLUError (*AddGPLineSegment)(KLUContainer list, KLUContainer segment);
  int32_t (*GetNumSegments)(KLUContainer list);
  KLUError (*ReserveSize)(KLUContainer list, int32_t size);
  KLUContainer (*GetNthGPLineSegment)(KLUContainer list, int32_t index);  // borrowed, or null
};

// Segments whose work the program does. The program hands the library two
// records of entry points and its object's address, which every entry gets
// first. Plain values (GPLineValue) pass unchanged: integers, or addresses
// (a matrix, a rectangle, a dash array) where the port's own procedure
// takes one. Status entries answer 0 whatever happened (a failure reaches
// the base library's error report); handle entries answer null and bool
// entries 0 after a failure. A handle the library passes in is borrowed.
using GPLineValue = uintptr_t;
struct GPLineExternalSegmentProcs {
  uint32_t size;  // sizeof(GPLineExternalSegmentProcs)
  // Ends the program's object; the library calls it once, when the segment
  // ends.
  void (*Release)(void* object);
  // A new segment, unowned (as from a factory), or null.
  KLUContainer (*Clone)(void* object);
  void (*SetNextSegment)(void* object, KLUContainer next);
  int32_t (*OverridesMethod)(void* object, GPLineValue method);
  KLUContainer (*GetNextSegmentForMethod)(void* object, GPLineValue method);  // borrowed
  void (*Initialize)(void* object, KLUContainer segment, KLUContainer list, KLUContainer manager,
                     KLUContainer port);
  // Answered by the segment the program's object hands its work to.
  void (*GetOverPrint)(void* object, int32_t* out);
  void (*GetColorServer)(void* object, KLUContainer* out, GPLineValue a, GPLineValue b);
  void (*GetAlphaServer)(void* object, KLUContainer* out, GPLineValue a, GPLineValue b);
  // The drawing operations, as the port's procedures of the same name.
  void (*NewPath)(void* object);
  void (*MoveTo)(void* object, float x, float y);
  void (*RMoveTo)(void* object, float x, float y);
  void (*LineTo)(void* object, float x, float y);
  void (*CurveTo)(void* object, float x1, float y1, float x2, float y2, float x3, float y3);
  void (*CurveToV)(void* object, float x2, float y2, float x3, float y3);
  void (*ClosePath)(void* object);
  void (*Rect)(void* object, float left, float top, float right, float bottom);
  int32_t (*Clip)(void* object);
  int32_t (*EOClip)(void* object);
  int32_t (*ClipPath)(void* object, GPLineValue path);
  // area: const VRXRect*; space: the group's colour space, borrowed.
  int32_t (*StartTransparencyGroup)(void* object, GPLineValue area, GPLineValue space,
                                    int32_t isolated, int32_t knockout);
  int32_t (*EndTransparencyGroup)(void* object);
  // flag: the alpha holds for fills and strokes alike (the port's SetAlpha
  // passes 1).
  void (*SetAlpha)(void* object, float alpha, int32_t flag);
  void (*SetAlphaServer)(void* object, KLUContainer paint, GPLineValue a, GPLineValue b);
  void (*RemoveAlphaServer)(void* object);
  void (*SetOverPrint)(void* object, int32_t overprint);
  void (*SetBlendingMode)(void* object, GPLineValue mode);
  void (*SetFlat)(void* object, float flatness);
  void (*SetSmoothness)(void* object, float smoothness);
  void (*GSave)(void* object);
  void (*GRestore)(void* object);
  void (*Translate)(void* object, float x, float y);
  void (*Scale)(void* object, float x, float y);
  void (*Concat)(void* object, GPLineValue matrix);  // const VRXMatrix*
  void (*Rotate)(void* object, float degrees);
  void (*SetLineWidth)(void* object, float width);
  // lengths: const float*, count of them.
  void (*SetLineDash)(void* object, float phase, GPLineValue lengths, GPLineValue count);
  void (*SetLineCap)(void* object, GPLineValue cap);
  void (*SetLineJoin)(void* object, GPLineValue join);
  void (*SetMiterLimit)(void* object, float limit);
  void (*SetStrokeAdjust)(void* object, int32_t adjust);
  void (*SetColorServer)(void* object, KLUContainer paint, GPLineValue a, GPLineValue b);
  int32_t (*Fill)(void* object);
  int32_t (*EOFill)(void* object);
  int32_t (*FillPath)(void* object, GPLineValue path);
  int32_t (*Stroke)(void* object);
  int32_t (*StrokePath)(void* object, GPLineValue path);
  int32_t (*Image)(void* object, GPLineValue a, GPLineValue b, GPLineValue c);
  int32_t (*Show)(void* object, GPLineValue a, GPLineValue b, GPLineValue c);
  int32_t (*ShowNoList)(void* object, GPLineValue a, GPLineValue b, GPLineValue c);
  int32_t (*TextClip)(void* object, GPLineValue a);
  int32_t (*TextClipNoList)(void* object, GPLineValue a, GPLineValue b);
  int32_t (*ShadingFill)(void* object, GPLineValue a);
  int32_t (*BeginGroup)(void* object, GPLineValue a, GPLineValue b, GPLineValue c);
  int32_t (*EndGroup)(void* object, GPLineValue a, GPLineValue b, GPLineValue c);
  int32_t (*SetColorConvertOptions)(void* object, KLUContainer options);
  int32_t (*GetColorConvertOptions)(void* object, KLUContainer* out);  // borrowed
  int32_t (*SetOverPrintMode)(void* object, int32_t mode);
  int32_t (*SetRenderIntent)(void* object, GPLineValue intent);
};

// The second record of a colour-converting segment. Outputs are written
// only on success; a bool output is 1 or 0.
struct GPColorConvExternalSegmentProcs {
  uint32_t size;  // sizeof(GPColorConvExternalSegmentProcs)
  void (*Release)(void* object);
  // A paint or colour space handed to the library with its reference, or
  // null for "not converted".
  int32_t (*ConvertPaint)(void* object, KLUContainer* out, KLUContainer paint, int32_t a, int32_t b,
                          GPLineValue c);
  // changed (optional): whether the result differs from what came in.
  int32_t (*ConvertPattern)(void* object, KLUContainer* out, KLUContainer paint, int32_t a,
                            int32_t* changed);
  int32_t (*ConvertColorSpace)(void* object, KLUContainer* out, KLUContainer space, int32_t a,
                               int32_t* changed);
  int32_t (*WillConvertColorSpace)(void* object, int32_t* out, KLUContainer space);
  // count colours of `from` (in: const float*, its components each) to
  // colours of `to` (out: float*); stride_in/stride_out: floats from one
  // colour to the next; flags: reserved, 0.
  int32_t (*ConvertColors)(void* object, KLUContainer from, KLUContainer to, GPLineValue in,
                           GPLineValue out, GPLineValue count, GPLineValue stride_in,
                           GPLineValue stride_out, GPLineValue flags);
  // One colour: in: const float*, out: float*; flags: reserved, 0.
  int32_t (*ConvertOneColor)(void* object, KLUContainer from, KLUContainer to, GPLineValue in,
                             GPLineValue out, GPLineValue flags);
  int32_t (*UsesVRXColorConversion)(void* object, int32_t* out);
  int32_t (*WillHandleAlphaChannels)(void* object, int32_t* out);
  int32_t (*WillConvert)(void* object, int32_t* out, KLUContainer paint);
  int32_t (*CloneToNewCSPossible)(void* object, int32_t* out);
};

// Each answers the new segment, unowned (as from a factory), or null when
// none was made: the program's object is then not taken. A paint that
// reaches a colour-converting segment of the program's through a port's
// pipeline is converted before the segment sees it: when WillConvert
// answers 1, ConvertOneColor turns its colour into device RGB and the
// segment's SetColorServer gets a paint of that colour.
struct NewGPLineSegmentProcs {
  KLUContainer (*NewExternalGPLineSegment)(void* object, KLUContainer next,
                                           const GPLineExternalSegmentProcs* record);
  // a to d: kept with the segment, the library reads none of them.
  KLUContainer (*NewExternalGPColorConvSegment)(void* object, int32_t a, int32_t b, int32_t c,
                                                int32_t d,
                                                const GPLineExternalSegmentProcs* line_record,
                                                const GPColorConvExternalSegmentProcs* record);
  // Segments that pass everything on unchanged.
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
  // A new segment, unowned, or null.
  KLUContainer (*Clone)(KLUContainer segment);
  KLUError (*SetNextSegment)(KLUContainer segment, KLUContainer next);
  int32_t (*OverridesMethod)(KLUContainer segment, GPLineValue method);
  KLUContainer (*GetNextSegmentForMethod)(KLUContainer segment, GPLineValue method);  // borrowed
  KLUError (*Initialize)(KLUContainer segment, KLUContainer list, KLUContainer manager,
                         KLUContainer port);
  KLUError (*GetOverPrint)(KLUContainer segment, int32_t* overprint);
  // A new reference of the paint the segment serves, or null.
  KLUError (*GetColorServer)(KLUContainer segment, KLUContainer* out, int32_t a, int32_t b);
  KLUError (*GetAlphaServer)(KLUContainer segment, KLUContainer* out, int32_t a, int32_t b);
};

// Segments that convert colours.
// Segments that convert colours; the shapes of their program-implemented
// entries, the segment first, a result first where there is one.
struct GPColorConvSegmentProcs {
  KLUError (*ConvertPaint)(KLUContainer segment, KLUContainer* out, KLUContainer paint, int32_t a,
                           int32_t b, GPLineValue c);
  KLUError (*WillConvert)(KLUContainer segment, int32_t* out, KLUContainer paint);
  KLUError (*WillConvertColorSpace)(KLUContainer segment, int32_t* out, KLUContainer space);
  KLUError (*UsesVRXColorConversion)(KLUContainer segment, int32_t* out);
  KLUError (*ConvertColors)(KLUContainer segment, KLUContainer from, KLUContainer to,
                            GPLineValue in, GPLineValue out, GPLineValue count,
                            GPLineValue stride_in, GPLineValue stride_out, GPLineValue flags);
  KLUError (*ConvertOneColor)(KLUContainer segment, KLUContainer from, KLUContainer to,
                              GPLineValue in, GPLineValue out, GPLineValue flags);
  KLUUntypedProc GetCurrentOverPrint;
  KLUUntypedProc GetCurrentOverPrintMode;
  KLUError (*CloneToNewCSPossible)(KLUContainer segment, int32_t* out);
  KLUError (*WillHandleAlphaChannels)(KLUContainer segment, int32_t* out);
  KLUError (*ConvertPattern)(KLUContainer segment, KLUContainer* out, KLUContainer paint, int32_t a,
                             int32_t* changed);
  KLUUntypedProc ConvertEPSPaint;
  KLUUntypedProc ConvertComposite;
};
