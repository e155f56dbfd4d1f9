#pragma once
// Procedure shapes of the graphics library's ports, in slot order
// (meetrix/vrx/port_names.h). Every procedure takes the port first; those
// that can fail return an error handle. Predicates (IsGStatePort,
// IsRasterPort, ...) and the four raster-port constructors return their
// value directly; the constructors report through an error out-parameter.

#include "meetrix/klu/procs.h"
#include "meetrix/vrx/path_procs.h"
#include "meetrix/vrx/procs.h"

// Two corners of a rectangle in the port's user space.
struct VRXRect {
  float left;
  float top;
  float right;
  float bottom;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct VRXMatrix {
  float a;
  float b;
  float c;
  float d;
  float tx;
  float ty;
};

using VRXPortStatusProc = KLUError (*)(KLUContainer port);
using VRXPortPointProc = KLUError (*)(KLUContainer port, float x, float y);
using VRXPortFloatProc = KLUError (*)(KLUContainer port, float value);
using VRXPortIntProc = KLUError (*)(KLUContainer port, int32_t value);
using VRXPortPredicateProc = int32_t (*)(KLUContainer port);

// Every port.
struct VRXPortProcs {
  int32_t (*GetPortType)(KLUContainer port);
  // An error the port keeps for its caller: the getter gives a new
  // reference (null for none), the setter keeps one of its own.
  KLUError (*GetKLUError)(KLUContainer port, KLUError* out);
  KLUError (*SetKLUError)(KLUContainer port, KLUError error);
  KLUUntypedProc PortOptions;
  KLUUntypedProc SetLinearizationFunction;
  KLUUntypedProc IsSpotColorPlate;
  KLUUntypedProc IsSpotColorCs;
  KLUUntypedProc SetTextGridSize;
  KLUUntypedProc SetTransfer;
  VRXPortFloatProc SetFlat;
  VRXPortFloatProc SetSmoothness;
  KLUUntypedProc SetHalftone;
  KLUError (*SetColorConvertOptions)(KLUContainer port, KLUContainer options);
  KLUError (*GetColorConvertOptions)(KLUContainer port, KLUContainer* out);
  // A rendering intent of the conversion records (kVRXIntentPerceptual to
  // kVRXIntentAbsolute; relative colorimetric until set): constant paints
  // are converted to the port's colours with it, the one in force too, and
  // so are the images and shadings drawn while it is in force. Other values
  // convert as relative colorimetric.
  VRXPortIntProc SetRenderIntent;
  VRXPortIntProc SetOverPrintMode;
  KLUUntypedProc SetUnderColorRemoval;
  KLUUntypedProc SetBlackGeneration;
  VRXPortStatusProc NewPath;
  VRXPortPointProc MoveTo;
  VRXPortPointProc RMoveTo;
  VRXPortPointProc LineTo;
  KLUError (*CurveTo)(KLUContainer port, float x1, float y1, float x2, float y2, float x3,
                      float y3);
  // The first control point is the current point.
  KLUError (*CurveToV)(KLUContainer port, float x2, float y2, float x3, float y3);
  VRXPortStatusProc ClosePath;
  KLUError (*Rect)(KLUContainer port, float left, float top, float right, float bottom);
  VRXPortStatusProc Clip;
  VRXPortStatusProc EOClip;
  // A path of the path family, by its own fill rule; the current path is
  // left as it is.
  KLUError (*ClipPath)(KLUContainer port, KLUContainer path);
  VRXPortFloatProc SetAlpha;
  // A soft-mask paint masking every later mark until removed, in the user
  // space in force when set; saved and restored with the graphics state.
  KLUError (*SetAlphaServer)(KLUContainer port, KLUContainer paint, int32_t reserved1,
                             int32_t reserved2);
  VRXPortStatusProc RemoveAlphaServer;
  KLUError (*StartTransparencyGroup)(KLUContainer port, const VRXRect* area, KLUContainer space,
                                     int32_t isolated, int32_t knockout);
  VRXPortStatusProc EndTransparencyGroup;
  // Overprint as graphics state (kept and read back; RGB devices have no
  // separations to overprint).
  VRXPortIntProc SetOverPrint;
  VRXPortIntProc SetBlendingMode;
  VRXPortStatusProc GSave;
  VRXPortStatusProc GRestore;
  VRXPortPointProc Translate;
  VRXPortPointProc Scale;
  KLUError (*Concat)(KLUContainer port, const VRXMatrix* matrix);
  VRXPortFloatProc Rotate;  // degrees, counter-clockwise in user space
  VRXPortFloatProc SetLineWidth;
  KLUError (*SetLineDash)(KLUContainer port, const float* lengths, int32_t count, float phase);
  VRXPortIntProc SetLineCap;
  VRXPortIntProc SetLineJoin;
  VRXPortFloatProc SetMiterLimit;
  VRXPortIntProc SetStrokeAdjust;
  KLUError (*SetColorServer)(KLUContainer port, KLUContainer paint, int32_t reserved1,
                             int32_t reserved2);
  VRXPortStatusProc Fill;
  VRXPortStatusProc EOFill;
  // As ClipPath: a path of the path family, the current path untouched.
  KLUError (*FillPath)(KLUContainer port, KLUContainer path);
  VRXPortStatusProc Stroke;
  KLUError (*StrokePath)(KLUContainer port, KLUContainer path);
  // An image of the image family (8 bits a component; 32 bits a pixel is
  // a leading unused byte then RGB) drawn as PDF draws one: into the unit
  // square of the user space after `matrix` (null: none), its first row at
  // the top. flags: reserved, 0.
  KLUError (*Image)(KLUContainer port, KLUContainer image, const VRXMatrix* matrix,
                    uintptr_t flags);
  // Text as a path of the path family (a text path's outline is its
  // glyphs), filled with the current paint after `matrix` (null: none).
  // The font library's text lists are not drawn here: both forms take a
  // path. flags: reserved, 0.
  KLUError (*Show)(KLUContainer port, KLUContainer text, const VRXMatrix* matrix, uintptr_t flags);
  KLUError (*ShowNoList)(KLUContainer port, KLUContainer text, const VRXMatrix* matrix,
                         uintptr_t flags);
  // The clip shrinks to the text's outline (non-zero rule).
  KLUError (*TextClip)(KLUContainer port, KLUContainer text);
  KLUError (*TextClipNoList)(KLUContainer port, KLUContainer text, const VRXMatrix* matrix);
  // A shading pattern paint's shading, at the pattern's matrix, wherever
  // the clip lets it.
  KLUError (*ShadingFill)(KLUContainer port, KLUContainer shading);
  // A port is also an option dictionary.
  KLUError (*Clone)(KLUContainer* out, KLUContainer dictionary);
  KLUError (*CopyEntries)(KLUContainer to, KLUContainer from);
  KLUError (*Get)(uintptr_t* value, KLUContainer dictionary, KLUStringAtom key);
  KLUError (*Set)(KLUContainer dictionary, KLUStringAtom key, uintptr_t value, DQEValueProc add_ref,
                  DQEValueProc release);
  KLUUntypedProc BeginGroup;
  KLUUntypedProc EndGroup;
};

// Ports that keep a graphics state: SWF, flattening and raster ports.
struct VRXGStatePortProcs {
  VRXPortPredicateProc IsGStatePort;
  KLUError (*GetMatrix)(KLUContainer port, VRXMatrix* out);
  KLUUntypedProc GetWEHMatrix;
  // Width, cap, join and miter limit, as the path family strokes.
  KLUError (*GetStrokeParams)(KLUContainer port, VRXPathStroke* out);
  KLUError (*GetRenderIntent)(KLUContainer port, int32_t* out);
  KLUError (*GetOverPrintMode)(KLUContainer port, int32_t* out);
  KLUUntypedProc GetUnderColorRemoval;
  KLUUntypedProc GetBlackGeneration;
  // The port's colour-conversion options, a new reference (null for none).
  KLUError (*GetGStateColorOptions)(KLUContainer port, KLUContainer* out);
  // 0 outside any GSave.
  VRXPortPredicateProc CurrentGStateLevel;
  // How many transparency groups are open, and the alpha and blend mode
  // the innermost one is composited with (1 and 0 when none is open).
  KLUError (*GetTransparencyGroupInfo)(KLUContainer port, int32_t* depth, float* alpha,
                                       int32_t* blend);
  KLUError (*GetAlpha)(KLUContainer port, float* out);
  KLUError (*GetBlendingMode)(KLUContainer port, int32_t* out);
  KLUError (*GetOverPrint)(KLUContainer port, int32_t* out);
  // The area stroking the current path would paint, with the current pen,
  // as a path of the path family in user space; the caller's reference.
  KLUError (*StrokePath)(KLUContainer port, KLUContainer* out);
  KLUUntypedProc SimplifyPath;
  KLUUntypedProc IteratePathSegs;
  KLUError (*SetMatrix)(KLUContainer port, const VRXMatrix* matrix);
  // A new reference of the current paint, null when none was set.
  KLUError (*GetColorServer)(KLUContainer port, KLUContainer* out);
  // A new reference of the soft mask in force, null when none.
  KLUError (*GetAlphaServer)(KLUContainer port, KLUContainer* out);
  KLUUntypedProc PSPassThrough;
  KLUUntypedProc AddComment;
};

// Ports of the graphix model, which the PDF library draws into.
struct VRXGraphixPortProcs {
  int32_t (*GetPortType)(KLUContainer port);
  KLUUntypedProc StartGroup;
  KLUUntypedProc EndGroup;
  KLUUntypedProc EndGroupGetImage;
  // Draws the display graph from `graphic` down (render options unused).
  KLUError (*DrawGraphic)(KLUContainer port, KLUContainer graphic, KLUContainer options);
  KLUUntypedProc DrawArtworkIterator;
  // The GState port's colour-conversion options (a new reference out).
  KLUError (*SetColorConvertOptions)(KLUContainer port, KLUContainer options);
  KLUError (*GetColorConvertOptions)(KLUContainer port, KLUContainer* out);
  KLUUntypedProc SetVisibility;
  KLUUntypedProc GetVisibility;
  VRXPortPredicateProc IsMarkingPort;
  KLUUntypedProc StartDrawing;
  KLUUntypedProc StartDrawingArea;
  KLUUntypedProc EndDrawing;
  KLUUntypedProc SetDrawingMatrix;
  KLUUntypedProc PortOptions;
  KLUError (*GetDeviceBounds)(KLUContainer port, VRXRect* out);
  KLUUntypedProc GetGroupDeviceBounds;
  VRXPortStatusProc Erase;
  KLUUntypedProc GetChangedArea;
  KLUUntypedProc CullWithDirtyRects;
  KLUUntypedProc SetGreekInfo;
  KLUUntypedProc GetGreekSize;
  KLUUntypedProc SetWireFrameInfo;
  KLUUntypedProc GetWireFrameMode;
  KLUUntypedProc SetLinearizationGamma;
  KLUUntypedProc GetLinearizationGamma;
  KLUUntypedProc GetLayer;
  // Device RGB, the space every port draws in; a new reference.
  KLUError (*GetPortColorSpace)(KLUContainer port, KLUContainer* out);
  // As the VRX port set's: an error kept for the caller.
  KLUError (*GetKLUError)(KLUContainer port, KLUError* out);
  KLUError (*SetKLUError)(KLUContainer port, KLUError error);
  KLUUntypedProc XORBlendMode;
};

struct VRXNewGStatePortProcs {
  KLUError (*NewPort)(KLUContainer* out);
};
struct VRXNewGStateToGraphixPortProcs {
  KLUError (*NewPort)(KLUContainer* out, KLUContainer port, int32_t flag);
};
struct VRXNewGraphixCapturePortProcs {
  KLUError (*NewPort)(KLUContainer* out, KLUContainer port);
};
struct VRXNewGraphixRasterPortProcs {
  KLUError (*NewPort)(KLUContainer* out, KLUContainer image);
  KLUError (*NewWndPort)(KLUContainer* out, uintptr_t window);
};
struct VRXGraphixRasterPortProcs {
  VRXPortPredicateProc IsGraphixRasterPort;
  KLUUntypedProc GetMarkedBounds;
};
struct VRXNewGraphixToGStatePortProcs {
  // flag 0: the new port keeps drawing into the GState port it was made
  // around.
  KLUError (*NewPort)(KLUContainer* out, KLUContainer gstate_port, int32_t flag);
};
struct VRXGraphixToGStatePortProcs {
  VRXPortPredicateProc IsGraphixToGStatePort;
};
struct VRXNewGraphixResourcePortProcs {
  KLUError (*NewPort)(KLUContainer* out);
};
struct VRXResourcePortProcs {
  KLUUntypedProc HasTransparency;
  KLUUntypedProc HasNonNormalBlendModes;
  KLUUntypedProc HasNonIsolatedBlends;
  KLUUntypedProc HasNonInkPreservingBlendModes;
  KLUUntypedProc HasOverPrint;
  KLUUntypedProc HasText;
  KLUUntypedProc HasGradient;
  KLUUntypedProc HasGradientMesh;
  KLUUntypedProc MarksProcessPlates;
  KLUUntypedProc MarksProcessPlatesNonWhite;
  KLUUntypedProc Has16BPCImage;
  KLUUntypedProc Allow16BPCRasterPort;
  KLUUntypedProc GetNthSpotColor;
};
using VRXGraphixResourcePortProcs = VRXResourcePortProcs;
// The raster-port constructors return the port (one reference for the
// caller) and set *error, which the caller cleared, on failure.
struct VRXNewRasterPortProcs {
  KLUContainer (*NewImagePort)(KLUContainer image, KLUError* error);
  KLUContainer (*NewWindowPort)(uintptr_t a, uintptr_t b, KLUError* error);
  KLUContainer (*NewBitmapPort)(uintptr_t a, uintptr_t b, KLUError* error);
  KLUContainer (*NewCompositePort)(KLUContainer x, KLUContainer y, KLUError* error);
};
struct VRXRasterPortProcs {
  VRXPortPredicateProc IsRasterPort;
  // Paints the whole image white.
  VRXPortStatusProc Erase;
  KLUUntypedProc SourceCopy;
  KLUUntypedProc SourceCopyPath;
  // The current state's clip back to the whole image.
  VRXPortStatusProc InitClip;
  KLUUntypedProc SetDstProfile;
  // A new reference of the image the port draws into.
  KLUError (*GetImage)(KLUContainer port, KLUContainer* out);
  KLUUntypedProc GetImageData;
  // Whether the point (user space) lies in what Fill, EOFill or Stroke of
  // the current path would paint, clips aside; *inside gets 1 or 0.
  KLUError (*InFill)(KLUContainer port, float x, float y, int32_t* inside);
  KLUError (*InEOFill)(KLUContainer port, float x, float y, int32_t* inside);
  KLUError (*InStroke)(KLUContainer port, float x, float y, int32_t* inside);
  KLUUntypedProc InShow;
  // A point from user space to the image's pixels, and back.
  KLUError (*MapPoint)(KLUContainer port, float* x, float* y);
  KLUError (*InverseMapPoint)(KLUContainer port, float* x, float* y);
  // The clip's bounds in the image's pixels (all 0 when nothing shows).
  KLUError (*CurrentClipShapeBounds)(KLUContainer port, VRXRect* out);
  KLUUntypedProc FillDevicePath;
  KLUUntypedProc ClipDevicePath;
  KLUUntypedProc SourceCopyDevicePath;
  KLUUntypedProc CurrentClipDevicePath;
  KLUUntypedProc SetCursorProc;
  KLUUntypedProc SetHalftoneOrigin;
  KLUUntypedProc SetWinDCProc;
  KLUUntypedProc AttachCallbackData;
  KLUUntypedProc GetCallbackData;
  KLUUntypedProc SetPatternCache;
  KLUUntypedProc ClipClass;
  KLUUntypedProc ClipClassDev;
  KLUUntypedProc SetXORMode;
  KLUUntypedProc PlatformDevice;
  KLUUntypedProc PlatformBlit;
  KLUUntypedProc PlatformBitmap;
  KLUUntypedProc DefineSpotColorPlate;
  KLUUntypedProc StartPainting;
  KLUUntypedProc EndPainting;
  KLUUntypedProc GetMarkedBounds;
};
struct VRXNewResourcePortProcs {
  KLUError (*NewPort)(KLUContainer* out, int32_t flag);
};
struct VRXGDIPortProcs {
  KLUUntypedProc NewColorSpaceWinGDIPort;
  KLUUntypedProc IsWinGDIPort;
  KLUUntypedProc SetHDC;
  KLUUntypedProc SetColorSpace;
  KLUUntypedProc SetSmoothShadeResolution;
  KLUUntypedProc SetProgress;
};
