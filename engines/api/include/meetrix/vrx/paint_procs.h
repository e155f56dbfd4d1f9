#pragma once
// Procedure shapes of the graphics library's paint servers, in slot order
// (meetrix/vrx/paint_names.h). Factories take the cleared output container
// first; plain values the client passes through unchanged are uintptr_t,
// byte flags uint8_t.

#include "meetrix/klu/procs.h"

// A multiplex port hands every drawing operation to each of its ports in
// the order they were added, and keeps a graphics state of its own, which
// answers the GState-port queries; with no port it draws nowhere. Every
// port gets each call; the first failure is the one answered. Ports are
// held while in it. New ports come out unowned, as from every port
// constructor.
struct VRXMultiPlexPortProcs {
  KLUError (*NullPort)(KLUContainer* out);
  // Into `first` and `second`, either of which may be null.
  KLUError (*NewPort)(KLUContainer* out, KLUContainer first, KLUContainer second);
  // A port already in it, or one that draws into it, is refused.
  KLUError (*AppendPort)(KLUContainer multiplex, KLUContainer port);
  // The first occurrence; "not in the multiplex port" for another.
  KLUError (*RemovePort)(KLUContainer multiplex, KLUContainer port);
};

using VRXPaintValue = uintptr_t;

// What GetType answers: the factory slot that made the paint.
inline constexpr int32_t kVRXConstantPaint = 0;
inline constexpr int32_t kVRXPatternPaint = 6;
inline constexpr int32_t kVRXSoftMaskPaint = 8;

// The shading of a shading pattern, as PDF's axial (2) and radial (3)
// shadings: geometry in pattern space, the function's parameter running
// from domain[0] at the start to domain[1] at the end (0 and 1 when both
// are 0), and a function of one input giving one value per component of
// the pattern's colour space.
struct VRXPatternShading {
  int32_t kind;
  float coords[6];  // x0 y0 x1 y1 (axial); x0 y0 r0 x1 y1 r1 (radial)
  float domain[2];
  int32_t extend[2];
  KLUContainer function;
};

// Pattern paints.
//
// NewPatternServer(out, content, matrix, cell, steps, space, paint_type,
// colour, shading):
// a tiling pattern when `content` is a display list or a display-graph group
// (`cell`: const VRXRect*, the cell's clip in pattern space; `steps`: const
// float[2], the lattice's x and y steps; `shading` 0), a shading pattern when
// `content` is null (`shading`: const VRXPatternShading*; `space` the colour
// space of its function's values). `matrix` (const VRXMatrix*, null for
// identity) maps pattern space to the user space in force where the pattern
// paints. `paint_type` 0 or 1 makes a coloured pattern (`colour` 0); 2 an
// uncoloured tiling pattern, whose content gives the shape only and is drawn
// in `colour` (a constant-colour paint as a value; the pattern keeps a
// reference). A pattern fills, and strokes by filling the stroke's outline.
//
// NewSoftMaskServer(out, content, matrix, subtype, backdrop, space, 0,
// transfer): a soft mask whose content (a display list or a display-graph
// group, drawn through `matrix`) makes the mask by its luminosity (subtype
// 1) over the backdrop (const float*, one value per component of `space`,
// null for black) or by its alpha (subtype 0). `space` may be null (device
// RGB). `transfer`, when not null, is a function of one value to one (the
// mask keeps a reference): each mask value, 0..1, is mapped through it
// before the mask is used. A graphic shows through the soft mask set as its
// alpha server.
//
// GetPatternParameters(paint, content, matrix, cell, steps, paint_out, kind,
// shading, space, subtype, function, 0) and GetPatternParameters2 (the
// display list and the group as the content outputs): each output may be
// null; the containers are the paint's own (no reference for the caller).
// matrix: VRXMatrix*; cell: VRXRect*; steps: float[2]; kind: int32_t*
// (kVRXPatternPaint or kVRXSoftMaskPaint); shading: VRXPatternShading* (its
// function the paint's own); subtype: int32_t* (1 tiling, 2 shading, or the
// soft mask's subtype); function: a shading's function or a soft mask's
// transfer. The content of GetPatternParameters is, for a tiling pattern, a
// display-list port over the cell (user space the cell's) that recorded the
// content as it stands at the call; the pattern keeps it until the next
// call. Shadings and soft masks answer null. paint_out answers an
// uncoloured pattern's colour paint, null for others.

struct VRXNewPaintProcs {
  // A constant colour: one value per component of the space.
  KLUError (*NewConstantServer)(KLUContainer* out, KLUContainer space, const float* values);
  KLUError (*NewAxialShadingServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b,
                                    KLUContainer c, VRXPaintValue d, VRXPaintValue e,
                                    VRXPaintValue f, uint8_t g);
  KLUError (*NewRadialShadingServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b,
                                     KLUContainer c, VRXPaintValue d, VRXPaintValue e,
                                     VRXPaintValue f, uint8_t g);
  KLUError (*NewFunctionShadingServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b,
                                       KLUContainer c, VRXPaintValue d, VRXPaintValue e,
                                       VRXPaintValue f, uint8_t g);
  KLUError (*NewMeshShadingServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b,
                                   KLUContainer c, VRXPaintValue d, KLUContainer e, VRXPaintValue f,
                                   VRXPaintValue g, uint8_t h, uint8_t i);
  KLUError (*NewLatticeShadingServer)(KLUContainer* out, KLUContainer a, KLUContainer b,
                                      VRXPaintValue c, VRXPaintValue d, KLUContainer e,
                                      VRXPaintValue f, VRXPaintValue g, uint8_t h, uint8_t i);
  KLUError (*NewPatternServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b, VRXPaintValue c,
                               VRXPaintValue d, KLUContainer e, VRXPaintValue f, VRXPaintValue g,
                               VRXPaintValue h);
  KLUError (*NewPatternGroupServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b,
                                    VRXPaintValue c, VRXPaintValue d, KLUContainer e,
                                    VRXPaintValue f);
  KLUError (*NewSoftMaskServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b, VRXPaintValue c,
                                VRXPaintValue d, KLUContainer e, VRXPaintValue f, KLUContainer g);
  KLUError (*NewSoftMaskGroupServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b,
                                     VRXPaintValue c, KLUContainer d, VRXPaintValue e,
                                     KLUContainer f);
  KLUError (*NewImageServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b, VRXPaintValue c,
                             VRXPaintValue d);
  KLUError (*NewGradientServer)(KLUContainer* out, VRXPaintValue a, VRXPaintValue b,
                                VRXPaintValue c, VRXPaintValue d, VRXPaintValue e, VRXPaintValue f,
                                VRXPaintValue g, VRXPaintValue h, VRXPaintValue i, KLUContainer j);
  KLUError (*NewCompositeServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b);
  KLUError (*NewCompositeServer2)(KLUContainer* out, KLUContainer a);
  KLUError (*NewEPSServer)(KLUContainer* out, KLUContainer a, VRXPaintValue b, VRXPaintValue c,
                           VRXPaintValue d);
  KLUError (*NewEPSServer2)(KLUContainer* out, KLUContainer eps_client, KLUContainer a,
                            VRXPaintValue b, VRXPaintValue c, VRXPaintValue d);
  KLUError (*NewEPSServer3)(KLUContainer* out, KLUContainer a, VRXPaintValue b, VRXPaintValue c,
                            VRXPaintValue d);
};

struct VRXPaintProcs {
  int32_t (*GetType)(KLUContainer paint);  // kVRX...Paint; -1 for no paint
  KLUUntypedProc GetFlags;
  // A new reference of the paint's colour space.
  KLUError (*GetColorSpace)(KLUContainer paint, KLUContainer* out);
  KLUUntypedProc GetBoundingBox;
  // 1 when both are the same paint, or constant paints of equal colour
  // spaces with the same values.
  KLUError (*Equal)(KLUContainer paint, KLUContainer other, int32_t* equal);
  KLUUntypedProc GetUniqueID;
  // Up to `capacity` values into `values`; `count` gets the component count.
  KLUError (*GetConstantValues)(KLUContainer paint, float* values, int32_t capacity,
                                int32_t* count);
  // The colour as device RGB, three values 0..1.
  KLUError (*GetConstantColorValues)(KLUContainer paint, float* rgb);
  KLUError (*GetConstantAlpha)(KLUContainer paint, float* alpha);
  KLUUntypedProc GetImageParameters;
  KLUUntypedProc PatternHasGraphics;
  KLUError (*GetPatternParameters)(KLUContainer paint, KLUContainer* content, VRXPaintValue a,
                                   VRXPaintValue b, VRXPaintValue c, KLUContainer* paint_out,
                                   VRXPaintValue d, VRXPaintValue e, KLUContainer* space,
                                   VRXPaintValue f, KLUContainer* function, VRXPaintValue zero);
  KLUError (*GetPatternParameters2)(KLUContainer paint, KLUContainer* display_list, VRXPaintValue a,
                                    VRXPaintValue b, VRXPaintValue c, KLUContainer* paint_out,
                                    VRXPaintValue d, VRXPaintValue e, KLUContainer* space,
                                    VRXPaintValue f, KLUContainer* function, KLUContainer* graphic);
  KLUUntypedProc GetAxialShadingParameters;
  KLUUntypedProc GetRadialShadingParameters;
  KLUUntypedProc GetFunctionShadingParameters;
  KLUUntypedProc GetTriangleShadingParameters;
  KLUUntypedProc GetLatticeShadingParameters;
  KLUUntypedProc GetEPSParameters2;
  KLUUntypedProc GetEPSParameters;
  KLUUntypedProc GetEPSClient;
  KLUUntypedProc NumCompositePaintServers;
  KLUUntypedProc GetPaintServerFromComposite;
  KLUUntypedProc ConvertCompositeToProcess;
  // 1 for a constant paint whose device RGB has three equal components.
  KLUError (*IsGrayRGB)(KLUContainer paint, int32_t* gray);
  KLUUntypedProc EmitsNonBinaryColor;
  KLUUntypedProc EmitsNonBinaryAlpha;
  KLUError (*Clone)(KLUContainer* out, KLUContainer paint);
  KLUUntypedProc CloneToNewCs;
};

// A list of paints, each held with a reference of the list's own; `a` is
// how many are expected (a hint). The new list carries the caller's
// reference.
struct VRXNewPaintListProcs {
  KLUError (*NewPaintList)(KLUContainer* out, VRXPaintValue a);
};

struct VRXPaintListProcs {
  KLUError (*AddPaint)(KLUContainer list, KLUContainer paint);
  int32_t (*GetNumPaints)(KLUContainer list);                     // 0 for no list
  KLUContainer (*GetNthPaint)(KLUContainer list, int32_t index);  // borrowed, or null
};
