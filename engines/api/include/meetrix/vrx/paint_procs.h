#pragma once
// Procedure shapes of the graphics library's paint servers, in slot order
// (meetrix/vrx/paint_names.h). Factories take the cleared output container
// first; plain values the client passes through unchanged are uintptr_t,
// byte flags uint8_t.

#include "meetrix/klu/procs.h"
#include "meetrix/vrx/port_procs.h"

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
inline constexpr int32_t kVRXAxialShadingPaint = 1;
inline constexpr int32_t kVRXRadialShadingPaint = 2;
inline constexpr int32_t kVRXFunctionShadingPaint = 3;
inline constexpr int32_t kVRXMeshShadingPaint = 4;
inline constexpr int32_t kVRXLatticeShadingPaint = 5;
inline constexpr int32_t kVRXPatternPaint = 6;
inline constexpr int32_t kVRXSoftMaskPaint = 8;
inline constexpr int32_t kVRXImagePaint = 10;
inline constexpr int32_t kVRXCompositePaint = 12;
inline constexpr int32_t kVRXCompositePaint2 = 13;

// NewImageServer(out, image, matrix, mode, 0): an image of the image
// family painted once into the unit square of the user space after
// `matrix` (const VRXMatrix*, null for none), first row at the top, as a
// port's Image draws it; nothing is painted outside it. `mode` 0 (no
// other is known).
//
// Composite paints: NewCompositeServer(out, list, blend) lays the paints
// of a paint list one over another wherever it paints, the first plainly,
// each later one with `blend` (PDF's blend modes, 0 normal to 15
// luminosity); kVRXCompositeInks (multiply) lays them as inks overprinting,
// which is what NewCompositeServer2(out, list) does. The composite holds
// its paints; soft masks are refused.
inline constexpr VRXPaintValue kVRXCompositeInks = 1;

// Shading servers: PDF's shadings of types 1 to 7, painting in the user
// space in force where they paint (as a shading pattern whose matrix is the
// identity, and as PDF's `sh`). A port draws one with ShadingFill, or fills
// and strokes with it set as its colour server. Common arguments:
// `space` the colour space of the colours (the function's outputs, or the
// vertices' values); `function` a function of the function family; `bbox`
// (const VRXRect*, null for none) the only area painted, in shading space;
// `antialias` kept for the caller (drawing always smooths edges).
//
// NewAxialShadingServer(out, space, coords, function, domain, extend, bbox,
// antialias) and NewRadialShadingServer (same arguments): `coords` const
// float[4] x0 y0 x1 y1 (axial) or float[6] x0 y0 r0 x1 y1 r1 (radial);
// `function` one input to one value per component; `domain` const float[2]
// (null: 0 1), the parameter at the start and the end; `extend` bit 0 paints
// on before the start, bit 1 beyond the end.
//
// NewFunctionShadingServer(out, space, domain, function, matrix, 0, bbox,
// antialias): `domain` const float[4] x0 x1 y0 y1 (null: 0 1 0 1); `function`
// two inputs to one value per component; `matrix` const VRXMatrix* (null for
// the identity) maps the domain to shading space.
//
// NewMeshShadingServer(out, space, kind, data, bits, function, decode, bbox,
// antialias, 0) for kinds 4 (free-form triangles), 6 (Coons patches) and 7
// (tensor-product patches); NewLatticeShadingServer(out, space, data,
// vertices_per_row, bits, function, decode, bbox, antialias, 0) for kind 5.
// `data` is a stream of the base library holding the mesh as PDF lays out
// the stream of such a shading (read to its end when the server is made, at
// most kVRXMaxMeshBytes); `bits` a const VRXShadingMeshBits*; `function`
// null when the vertices carry one value per component of `space`, else a
// function of one input to those values and the vertices carry its input;
// `decode` const float*: x range, y range, then one range per value a vertex
// carries (4 + 2 values, or 4 + 2n).
struct VRXShadingMeshBits {
  int32_t coordinate;  // 1, 2, 4, 8, 12, 16, 24 or 32
  int32_t component;   // 1, 2, 4, 8, 12 or 16
  int32_t flag;        // 2, 4 or 8; unused by lattices
};
inline constexpr uint32_t kVRXMaxMeshBytes = 16u << 20;

// The shading getters answer what the server was made from, each output
// optional: containers are the paint's own (no reference for the caller),
// the stream as given (read to its end). A shading made without a bbox
// answers an infinite one. They answer "not a ... shading" for other
// paints.
using VRXGetAxialShadingParametersProc = KLUError (*)(KLUContainer paint, KLUContainer* space,
                                                      float* coords, KLUContainer* function,
                                                      float* domain, int32_t* extend, VRXRect* bbox,
                                                      uint8_t* antialias);
using VRXGetFunctionShadingParametersProc = KLUError (*)(KLUContainer paint, KLUContainer* space,
                                                         float* domain, KLUContainer* function,
                                                         VRXMatrix* matrix, VRXRect* bbox,
                                                         uint8_t* antialias);
// `decode` gets 4 + 2 values with a function, 4 + 2n without.
using VRXGetTriangleShadingParametersProc = KLUError (*)(KLUContainer paint, KLUContainer* space,
                                                         int32_t* kind, KLUContainer* data,
                                                         VRXShadingMeshBits* bits,
                                                         KLUContainer* function, float* decode,
                                                         VRXRect* bbox, uint8_t* antialias);
using VRXGetLatticeShadingParametersProc = KLUError (*)(KLUContainer paint, KLUContainer* space,
                                                        KLUContainer* data,
                                                        int32_t* vertices_per_row,
                                                        VRXShadingMeshBits* bits,
                                                        KLUContainer* function, float* decode,
                                                        VRXRect* bbox, uint8_t* antialias);

// What GetFlags answers, bit by bit.
inline constexpr uint32_t kVRXPaintFlagConstant = 1;     // one colour wherever it paints
inline constexpr uint32_t kVRXPaintFlagShading = 2;      // a shading (server or pattern)
inline constexpr uint32_t kVRXPaintFlagTiling = 4;       // a tiling pattern
inline constexpr uint32_t kVRXPaintFlagUncoloured = 8;   // its content gives the shape only
inline constexpr uint32_t kVRXPaintFlagSoftMask = 16;    // masks, does not paint
inline constexpr uint32_t kVRXPaintFlagAntiAlias = 32;   // a shading made with antialias set
inline constexpr uint32_t kVRXPaintFlagBounded = 64;     // paints inside GetBoundingBox only
inline constexpr uint32_t kVRXPaintFlagComposite = 128;  // a composite of other paints
inline constexpr uint32_t kVRXPaintFlagImage = 256;      // an image placed once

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
// NewPatternGroupServer(out, group, matrix, cell, steps, space, paint_type)
// and NewSoftMaskGroupServer(out, group, matrix, subtype, space, backdrop,
// transfer): the same paints of a display-graph group only ("pattern
// content is not a group" for anything else); a pattern of a group is
// coloured (paint_type 0 or 1).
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
  int32_t (*GetType)(KLUContainer paint);                     // kVRX...Paint; -1 for no paint
  KLUError (*GetFlags)(KLUContainer paint, uint32_t* flags);  // kVRXPaintFlag... bits
  // A new reference of the paint's colour space.
  KLUError (*GetColorSpace)(KLUContainer paint, KLUContainer* out);
  // Where the paint can paint, in the user space it paints in: an infinite
  // box for paints that paint wherever they are let (constant colours,
  // tiling patterns, extended or unbounded shadings).
  KLUError (*GetBoundingBox)(KLUContainer paint, VRXRect* box);
  // 1 when both are the same paint, or constant paints of equal colour
  // spaces with the same values.
  KLUError (*Equal)(KLUContainer paint, KLUContainer other, int32_t* equal);
  // A number no other paint of this process has (a clone gets its own).
  KLUError (*GetUniqueID)(KLUContainer paint, uint32_t* id);
  // Up to `capacity` values into `values`; `count` gets the component count.
  KLUError (*GetConstantValues)(KLUContainer paint, float* values, int32_t capacity,
                                int32_t* count);
  // The colour as device RGB, three values 0..1.
  KLUError (*GetConstantColorValues)(KLUContainer paint, float* rgb);
  KLUError (*GetConstantAlpha)(KLUContainer paint, float* alpha);
  // An image paint's image (borrowed), matrix and mode.
  KLUError (*GetImageParameters)(KLUContainer paint, KLUContainer* image, VRXMatrix* matrix,
                                 int32_t* mode);
  // 1 for a tiling pattern (graphics of its own), 0 for other paints.
  KLUError (*PatternHasGraphics)(KLUContainer paint, int32_t* has);
  KLUError (*GetPatternParameters)(KLUContainer paint, KLUContainer* content, VRXPaintValue a,
                                   VRXPaintValue b, VRXPaintValue c, KLUContainer* paint_out,
                                   VRXPaintValue d, VRXPaintValue e, KLUContainer* space,
                                   VRXPaintValue f, KLUContainer* function, VRXPaintValue zero);
  KLUError (*GetPatternParameters2)(KLUContainer paint, KLUContainer* display_list, VRXPaintValue a,
                                    VRXPaintValue b, VRXPaintValue c, KLUContainer* paint_out,
                                    VRXPaintValue d, VRXPaintValue e, KLUContainer* space,
                                    VRXPaintValue f, KLUContainer* function, KLUContainer* graphic);
  VRXGetAxialShadingParametersProc GetAxialShadingParameters;
  VRXGetAxialShadingParametersProc GetRadialShadingParameters;  // coords: float[6]
  VRXGetFunctionShadingParametersProc GetFunctionShadingParameters;
  VRXGetTriangleShadingParametersProc GetTriangleShadingParameters;
  VRXGetLatticeShadingParametersProc GetLatticeShadingParameters;
  KLUUntypedProc GetEPSParameters2;
  KLUUntypedProc GetEPSParameters;
  KLUUntypedProc GetEPSClient;
  KLUError (*NumCompositePaintServers)(KLUContainer paint, int32_t* count);  // 0 for others
  // The index-th paint of a composite, borrowed.
  KLUError (*GetPaintServerFromComposite)(KLUContainer paint, int32_t index, KLUContainer* out);
  // A constant paint of `space` (the caller's reference) of the colour a
  // composite of constant paints laid plainly or as inks paints.
  KLUError (*ConvertCompositeToProcess)(KLUContainer* out, KLUContainer paint, KLUContainer space);
  // 1 for a constant paint whose device RGB has three equal components.
  KLUError (*IsGrayRGB)(KLUContainer paint, int32_t* gray);
  // 1 when the paint may paint colour values other than fully on or off
  // (constant paints by their values; shadings, images, tiling patterns
  // and soft masks always; composites when one of their paints does) ...
  KLUError (*EmitsNonBinaryColor)(KLUContainer paint, int32_t* emits);
  // ... or alpha other than opaque or clear (constant paints by their
  // alpha; shadings and images never; tiling patterns and soft masks
  // always).
  KLUError (*EmitsNonBinaryAlpha)(KLUContainer paint, int32_t* emits);
  KLUError (*Clone)(KLUContainer* out, KLUContainer paint);
  // A constant paint of the same colour in `space` (the caller's
  // reference); other paints are refused.
  KLUError (*CloneToNewCs)(KLUContainer* out, KLUContainer paint, KLUContainer space);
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
