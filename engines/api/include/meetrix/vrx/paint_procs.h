#pragma once
// Procedure shapes of the graphics library's paint servers, in slot order
// (meetrix/vrx/paint_names.h). Factories take the cleared output container
// first; plain values the client passes through unchanged are uintptr_t,
// byte flags uint8_t.

#include "meetrix/klu/procs.h"

struct VRXMultiPlexPortProcs {
  KLUUntypedProc NullPort;
  KLUUntypedProc NewPort;
  KLUUntypedProc AppendPort;
  KLUUntypedProc RemovePort;
};

using VRXPaintValue = uintptr_t;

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
  int32_t (*GetType)(KLUContainer paint);  // 0 constant colour; -1 for no paint
  KLUUntypedProc GetFlags;
  // A new reference of the paint's colour space.
  KLUError (*GetColorSpace)(KLUContainer paint, KLUContainer* out);
  KLUUntypedProc GetBoundingBox;
  KLUUntypedProc Equal;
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
  KLUUntypedProc IsGrayRGB;
  KLUUntypedProc EmitsNonBinaryColor;
  KLUUntypedProc EmitsNonBinaryAlpha;
  KLUError (*Clone)(KLUContainer* out, KLUContainer paint);
  KLUUntypedProc CloneToNewCs;
};

struct VRXNewPaintListProcs {
  KLUError (*NewPaintList)(KLUContainer* out, VRXPaintValue a);
};

struct VRXPaintListProcs {
  KLUUntypedProc AddPaint;
  KLUUntypedProc GetNumPaints;
  KLUUntypedProc GetNthPaint;
};
