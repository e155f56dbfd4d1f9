#pragma once
// Procedure shapes of the graphics library's functions and halftones, in
// slot order (meetrix/vrx/function_names.h). Factories take the cleared
// output container first; values the client passes through unchanged are
// uintptr_t.

#include "meetrix/klu/procs.h"
#include "meetrix/vrx/procs.h"

using VRXFunctionValue = uintptr_t;

// Function types, numbered as PDF numbers them.
inline constexpr int32_t kVRXFunctionSampled = 0;
inline constexpr int32_t kVRXFunctionInterp = 2;
inline constexpr int32_t kVRXFunctionStitch = 3;
inline constexpr int32_t kVRXFunctionPC = 4;

// What every function factory starts from: m inputs with their domain (2m
// values) and n outputs with their range (2n values, or null where the type
// lets it be absent).
struct VRXFunctionShape {
  int32_t inputs;
  int32_t outputs;
  const float* domain;
  const float* range;
};

struct VRXFunctionBytes {
  const uint8_t* data;
  uint32_t size;
};

struct VRXNewFunctionProcs {
  // a: const VRXFunctionShape*; b: const int32_t* samples per input;
  // c: bits per sample; d: const float* encode (null: the default);
  // e: const float* decode (null: the range); f: const VRXFunctionBytes*.
  KLUError (*NewSampledFunction)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                                 VRXFunctionValue c, VRXFunctionValue d, VRXFunctionValue e,
                                 VRXFunctionValue f);
  // a: shape (one input); b: const float* C0 (null: 0); c: const float* C1
  // (null: 1); d: const float* exponent; e: 0.
  KLUError (*NewInterpFunction)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                                VRXFunctionValue c, VRXFunctionValue d, VRXFunctionValue e);
  // a: shape (one input); b: a function list of k functions; c: const float*
  // bounds (k - 1 values); d: const float* encode (2k values); e: 0.
  KLUError (*NewStitchFunction)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                                VRXFunctionValue c, VRXFunctionValue d, VRXFunctionValue e);
  // a: shape; b: const char* calculator program, braces included; c: its
  // length in bytes; d, e: 0.
  KLUError (*NewPCFunction)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                            VRXFunctionValue c, VRXFunctionValue d, VRXFunctionValue e);
  KLUError (*NewPolynomialFunction)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                                    VRXFunctionValue c, VRXFunctionValue d, VRXFunctionValue e);
};

struct VRXFunctionProcs {
  KLUError (*GetType)(KLUContainer function, int32_t* type);
  KLUError (*GetDimIn)(KLUContainer function, int32_t* inputs);
  KLUError (*GetDimOut)(KLUContainer function, int32_t* outputs);
  // 2m values.
  KLUError (*GetDomain)(KLUContainer function, float* domain);
  // 2n values when the function has a range; `count` gets 2n or 0.
  KLUError (*GetRange)(KLUContainer function, float* range, int32_t* count);
  KLUUntypedProc GetSampledFunctionData;
  KLUUntypedProc GetInterpFunctionData;
  // The list is the function's own: the caller gets no reference of it.
  // a: float* for the k - 1 bounds, b: float* for the 2k encode values
  // (each may be 0).
  KLUError (*GetStitchFunctionData)(KLUContainer function, KLUContainer* list, VRXFunctionValue a,
                                    VRXFunctionValue b);
  KLUUntypedProc GetPCFunctionData;
  KLUUntypedProc GetPolynomialFunctionData;
  KLUError (*FunctionEqual)(KLUContainer a, KLUContainer b, int32_t* equal);
  // m inputs in, n outputs out; outputs are clipped to the range.
  VRXApplyFunctionProc ApplyFunction;
};

struct VRXNewFunctionListProcs {
  // a: the expected number of functions (a hint).
  KLUError (*NewFunctionList)(KLUContainer* out, VRXFunctionValue a);
};

struct VRXFunctionListProcs {
  // The list keeps a reference of its own.
  KLUError (*AddFunction)(KLUContainer list, KLUContainer function);
  KLUError (*GetNumFunctions)(KLUContainer list, int32_t* count);
  // The list's own function: the caller gets no reference.
  KLUError (*GetNthFunction)(KLUContainer list, int32_t n, KLUContainer* function);
};

struct VRXNewHalftoneProcs {
  KLUError (*NewHalftoneType1)(KLUContainer* out, float frequency, float angle,
                               KLUContainer spot_function, uint8_t flag,
                               KLUContainer transfer_function, VRXFunctionValue g);
  KLUError (*NewHalftoneType5)(KLUContainer* out, KLUContainer default_halftone,
                               KLUContainer halftones, VRXFunctionValue c);
  KLUError (*NewHalftoneType6)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                               KLUContainer thresholds, KLUContainer transfer_function,
                               VRXFunctionValue e);
  KLUError (*NewHalftoneType10)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                                KLUContainer thresholds, KLUContainer transfer_function,
                                VRXFunctionValue e);
  KLUError (*NewHalftoneType16)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                                VRXFunctionValue c, VRXFunctionValue d, KLUContainer thresholds,
                                KLUContainer transfer_function, VRXFunctionValue g);
};

// The getters hand out the halftone's own objects: no reference for the
// caller.
struct VRXHalftoneProcs {
  KLUError (*GetType)(KLUContainer halftone, int32_t* type);
  KLUUntypedProc GetUniqueID;
  KLUError (*GetParametersType1)(KLUContainer halftone, VRXFunctionValue a, VRXFunctionValue b,
                                 KLUContainer* spot_function, int32_t* flag,
                                 KLUContainer* transfer_function, VRXFunctionValue c);
  KLUError (*GetParametersType5)(KLUContainer halftone, KLUContainer* default_halftone,
                                 KLUContainer* halftones, VRXFunctionValue c);
  KLUError (*GetParametersType6)(KLUContainer halftone, int32_t* a, int32_t* b,
                                 KLUContainer* thresholds, KLUContainer* transfer_function,
                                 VRXFunctionValue c);
  KLUError (*GetParametersType10)(KLUContainer halftone, int32_t* a, int32_t* b,
                                  KLUContainer* thresholds, KLUContainer* transfer_function,
                                  VRXFunctionValue c);
  KLUError (*GetParametersType16)(KLUContainer halftone, int32_t* a, int32_t* b,
                                  KLUContainer* thresholds, KLUContainer* transfer_function,
                                  VRXFunctionValue c);
  KLUError (*GetInfo)(KLUContainer halftone, int32_t* info);
};

struct VRXNewHalftoneListProcs {
  KLUError (*NewHalftoneList)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b);
};

struct VRXHalftoneListProcs {
  KLUUntypedProc AddHalftone;
  KLUUntypedProc GetNumHalftones;
  KLUUntypedProc GetNthHalftone;
  KLUUntypedProc GetNthColorant;
};
