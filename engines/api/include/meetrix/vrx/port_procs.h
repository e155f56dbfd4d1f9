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
using VRXPathSegProc = int32_t (*)(void* data, int32_t op, const float* points);

// Every port.
struct VRXPortProcs {
  int32_t (*GetPortType)(KLUContainer port);
  // An error the port keeps for its caller: the getter gives a new
  // reference (null for none), the setter keeps one of its own.
  KLUError (*GetKLUError)(KLUContainer port, KLUError* out);
  KLUError (*SetKLUError)(KLUContainer port, KLUError error);
  // The port's option bits, as render options keep theirs: the bits of
  // `mask` become those of `bits` (mask 0 only asks); *previous (may be
  // null) gets the bits before. A port keeps them for those drawing into it.
  KLUError (*PortOptions)(KLUContainer port, uint32_t bits, uint32_t mask, uint32_t* previous);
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
  // The current path's curves become lines, within the flatness SetFlat
  // set (device pixels; 1 until set).
  VRXPortStatusProc SimplifyPath;
  // Calls `proc` for each segment of the current path, in user space:
  // kVRXPathMoveTo and kVRXPathLineTo with one point, kVRXPathCurveTo with
  // three, kVRXPathClose with none. A non-zero answer stops the walk.
  KLUError (*IteratePathSegs)(KLUContainer port, VRXPathSegProc proc, void* data);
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
  // A transparency group on the GState port: `area` in its user space, the
  // group composited with `alpha` and `blend` when it ends.
  KLUError (*StartGroup)(KLUContainer port, const VRXRect* area, float alpha, int32_t blend,
                         int32_t isolated, int32_t knockout);
  VRXPortStatusProc EndGroup;
  // EndGroup, then the group's area on the device as it now shows, a
  // 24-bit device-RGB image (the caller's reference); null when the port
  // has no pixels or the area is empty.
  KLUError (*EndGroupGetImage)(KLUContainer port, KLUContainer* image);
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
  // As the VRX port set's: option bits kept for those drawing into it.
  KLUError (*PortOptions)(KLUContainer port, uint32_t bits, uint32_t mask, uint32_t* previous);
  KLUError (*GetDeviceBounds)(KLUContainer port, VRXRect* out);
  // The innermost open group's area on the device (pixels, within the
  // clip in force when it started), or the clip's when no group is open.
  KLUError (*GetGroupDeviceBounds)(KLUContainer port, VRXRect* out);
  VRXPortStatusProc Erase;
  // Over a raster port: the bounds of the pixels that are no longer the
  // white Erase paints (all 0 when none, or for a port without pixels).
  KLUError (*GetChangedArea)(KLUContainer port, VRXRect* out);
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
// A GState port drawing into a graphix port (a graphix-to-GState port:
// into its GState port; a graphix resource port: into its resource port).
// It keeps a state of its own, as a multiplex port does; flag: reserved, 0.
// The new port is unowned.
struct VRXNewGStateToGraphixPortProcs {
  KLUError (*NewPort)(KLUContainer* out, KLUContainer port, int32_t flag);
};
struct VRXNewGraphixCapturePortProcs {
  KLUError (*NewPort)(KLUContainer* out, KLUContainer port);
};
struct VRXNewGraphixRasterPortProcs {
  // With one reference for the caller, as graphix ports come.
  KLUError (*NewPort)(KLUContainer* out, KLUContainer image);
  KLUError (*NewWndPort)(KLUContainer* out, uintptr_t window);
};
// A graphix port drawing into a raster port on an image.
struct VRXGraphixRasterPortProcs {
  VRXPortPredicateProc IsGraphixRasterPort;
  // As the raster port's GetMarkedBounds.
  KLUError (*GetMarkedBounds)(KLUContainer port, VRXRect* out);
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
// What a resource port saw drawn into it. The predicates answer 1 or 0
// (0 for anything that is not a resource port).
// - HasTransparency: a mark with alpha below 1, a soft mask, a group
//   composited with alpha or a blend mode, or an image with transparent
//   pixels.
// - HasNonNormalBlendModes: a blend mode other than normal was used.
// - HasNonIsolatedBlends: a transparency group that is not isolated.
// - HasNonInkPreservingBlendModes: one of the non-separable modes (hue,
//   saturation, colour, luminosity), which mix the inks of a colour.
// - HasOverPrint: a mark drawn with overprint on.
// - HasText: text drawn or clipped to (Show, TextClip and their forms, or
//   glyphs of a page).
// - HasGradient: a shading (ShadingFill or a shading paint).
// - HasGradientMesh: a mesh shading; none can be made yet, so 0.
// - MarksProcessPlates: a mark in a process colour (anything but a
//   separation or DeviceN paint); ...NonWhite: one that is not white.
// - Has16BPCImage: an image of 16 bits a component (recorded, not drawn).
// - Allow16BPCRasterPort: the port was made with its flag set and saw a
//   16-bit image, so a 16-bit raster would keep detail.
// GetNthSpotColor: the n-th separation or DeviceN space marks were drawn in
// (from 0, each space once, in order of first use), a new reference; null
// past the last.
struct VRXResourcePortProcs {
  VRXPortPredicateProc HasTransparency;
  VRXPortPredicateProc HasNonNormalBlendModes;
  VRXPortPredicateProc HasNonIsolatedBlends;
  VRXPortPredicateProc HasNonInkPreservingBlendModes;
  VRXPortPredicateProc HasOverPrint;
  VRXPortPredicateProc HasText;
  VRXPortPredicateProc HasGradient;
  VRXPortPredicateProc HasGradientMesh;
  VRXPortPredicateProc MarksProcessPlates;
  VRXPortPredicateProc MarksProcessPlatesNonWhite;
  VRXPortPredicateProc Has16BPCImage;
  VRXPortPredicateProc Allow16BPCRasterPort;
  KLUError (*GetNthSpotColor)(KLUContainer port, int32_t n, KLUContainer* space);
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
  // The pixels of `source` (an image of 32 bits a pixel) replace the port's
  // where its clip shows, unblended: source pixel (x, y), counted from its
  // top-left, lands on device pixel (x + dx, y + dy). `rect` {left, top,
  // right, bottom} limits the source pixels (null: all). A pixel is copied
  // when its centre lies inside.
  KLUError (*SourceCopy)(KLUContainer port, KLUContainer source, const int32_t* rect, int32_t dx,
                         int32_t dy);
  // The same, within a path of the path family (user space, its own fill
  // rule).
  KLUError (*SourceCopyPath)(KLUContainer port, KLUContainer source, KLUContainer path, int32_t dx,
                             int32_t dy);
  // The current state's clip back to the whole image.
  VRXPortStatusProc InitClip;
  KLUUntypedProc SetDstProfile;
  // A new reference of the image the port draws into.
  KLUError (*GetImage)(KLUContainer port, KLUContainer* out);
  // The pixels the port draws into: the first row's address (borrowed, as
  // long as the image), the bytes a row and left, top, right, bottom.
  KLUError (*GetImageData)(KLUContainer port, uint8_t** base, int32_t* row_bytes, int32_t* bounds);
  // Whether the point (user space) lies in what Fill, EOFill or Stroke of
  // the current path would paint, clips aside; *inside gets 1 or 0.
  KLUError (*InFill)(KLUContainer port, float x, float y, int32_t* inside);
  KLUError (*InEOFill)(KLUContainer port, float x, float y, int32_t* inside);
  KLUError (*InStroke)(KLUContainer port, float x, float y, int32_t* inside);
  // Whether the point (user space) lies in what Show of `text` (a path of
  // the path family) after `matrix` (null: none) would paint.
  KLUError (*InShow)(KLUContainer port, KLUContainer text, const VRXMatrix* matrix, float x,
                     float y, int32_t* inside);
  // A point from user space to the image's pixels, and back.
  KLUError (*MapPoint)(KLUContainer port, float* x, float* y);
  KLUError (*InverseMapPoint)(KLUContainer port, float* x, float* y);
  // The clip's bounds in the image's pixels (all 0 when nothing shows).
  KLUError (*CurrentClipShapeBounds)(KLUContainer port, VRXRect* out);
  // Device paths (meetrix/vrx/display_list_procs.h): filled with the
  // current paint within the clip, or clipped to, as Fill and Clip do.
  KLUError (*FillDevicePath)(KLUContainer port, KLUContainer path);
  KLUError (*ClipDevicePath)(KLUContainer port, KLUContainer path);
  // SourceCopy within a device path.
  KLUError (*SourceCopyDevicePath)(KLUContainer port, KLUContainer source, KLUContainer path,
                                   int32_t dx, int32_t dy);
  // The area the clip shows, as a new device path (the caller's reference).
  KLUError (*CurrentClipDevicePath)(KLUContainer port, KLUContainer* out);
  KLUUntypedProc SetCursorProc;
  KLUUntypedProc SetHalftoneOrigin;
  KLUUntypedProc SetWinDCProc;
  // A value the caller keeps with the port (null until attached).
  KLUError (*AttachCallbackData)(KLUContainer port, void* data);
  KLUError (*GetCallbackData)(KLUContainer port, void** out);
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
  // The bounds, in the image's pixels, of the pixels that are no longer the
  // white Erase paints (right and bottom exclusive; all 0 when none).
  KLUError (*GetMarkedBounds)(KLUContainer port, VRXRect* out);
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
