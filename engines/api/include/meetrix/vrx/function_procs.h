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
// No PDF type: one input, each output a polynomial in it.
inline constexpr int32_t kVRXFunctionPolynomial = 5;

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
  // a: shape (one input; the range may be null: no clipping); b: const
  // float* coefficients, for each output in turn `c` of them from the
  // constant term up; c: coefficients per output (degree + 1, at most 64);
  // d, e: 0.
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
  // Each getter answers "not a ... function" for another type; every output
  // may be null. Arrays are as long as the factory's.
  // m sample counts, bits per sample, 2m encode and 2n decode values (the
  // defaults where none were given), and the function's own sample bytes
  // (valid while the function lives).
  KLUError (*GetSampledFunctionData)(KLUContainer function, int32_t* size, int32_t* bits,
                                     float* encode, float* decode, const uint8_t** samples,
                                     uint32_t* sample_bytes);
  // n values each of C0 and C1 (the defaults where none were given), the
  // exponent.
  KLUError (*GetInterpFunctionData)(KLUContainer function, float* c0, float* c1, float* exponent);
  // The list is the function's own: the caller gets no reference of it.
  // a: float* for the k - 1 bounds, b: float* for the 2k encode values
  // (each may be 0).
  KLUError (*GetStitchFunctionData)(KLUContainer function, KLUContainer* list, VRXFunctionValue a,
                                    VRXFunctionValue b);
  // The function's own program text (valid while the function lives), not
  // terminated.
  KLUError (*GetPCFunctionData)(KLUContainer function, const char** program, uint32_t* length);
  // Coefficients per output, and all n of them as the factory took them.
  KLUError (*GetPolynomialFunctionData)(KLUContainer function, int32_t* per_output,
                                        float* coefficients);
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

// Halftones as PDF describes them. Sizes are in device pixels (1 to 65536
// each); frequencies and angles are finite, frequencies above 0. Threshold
// data is a positionable stream the halftone holds (null: none given). The
// last value of every factory passes through and is given back.
inline constexpr int32_t kVRXMaxHalftoneSide = 65536;

struct VRXNewHalftoneProcs {
  // A screen: spot function of two inputs and one output, the accurate-
  // screens flag, an optional transfer function (one input, one output).
  KLUError (*NewHalftoneType1)(KLUContainer* out, float frequency, float angle,
                               KLUContainer spot_function, uint8_t flag,
                               KLUContainer transfer_function, VRXFunctionValue g);
  // A default halftone and a halftone list of per-colorant halftones, none
  // of them of type 5.
  KLUError (*NewHalftoneType5)(KLUContainer* out, KLUContainer default_halftone,
                               KLUContainer halftones, VRXFunctionValue c);
  // a, b: width and height (type 6: bytes; type 10: the two squares' sides).
  KLUError (*NewHalftoneType6)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                               KLUContainer thresholds, KLUContainer transfer_function,
                               VRXFunctionValue e);
  KLUError (*NewHalftoneType10)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                                KLUContainer thresholds, KLUContainer transfer_function,
                                VRXFunctionValue e);
  // a, b: the first rectangle; c, d: the second (0, 0: none); 16-bit
  // thresholds.
  KLUError (*NewHalftoneType16)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b,
                                VRXFunctionValue c, VRXFunctionValue d, KLUContainer thresholds,
                                KLUContainer transfer_function, VRXFunctionValue g);
};

// The getters hand out the halftone's own objects: no reference for the
// caller. Each answers "not a type N halftone" for another type; every
// output may be null. Each getter's last argument, when not 0, is a
// VRXFunctionValue* that gets the factory's last value (type 16: three
// values, the second rectangle's width and height, then the last value).
struct VRXHalftoneProcs {
  KLUError (*GetType)(KLUContainer halftone, int32_t* type);
  // The same for the halftone's life, never shared by two live halftones.
  KLUError (*GetUniqueID)(KLUContainer halftone, uint32_t* id);
  // a, b: float* for the frequency and the angle.
  KLUError (*GetParametersType1)(KLUContainer halftone, VRXFunctionValue a, VRXFunctionValue b,
                                 KLUContainer* spot_function, int32_t* flag,
                                 KLUContainer* transfer_function, VRXFunctionValue c);
  KLUError (*GetParametersType5)(KLUContainer halftone, KLUContainer* default_halftone,
                                 KLUContainer* halftones, VRXFunctionValue c);
  // a, b: width and height (type 10: the two sides; type 16: the first
  // rectangle).
  KLUError (*GetParametersType6)(KLUContainer halftone, int32_t* a, int32_t* b,
                                 KLUContainer* thresholds, KLUContainer* transfer_function,
                                 VRXFunctionValue c);
  KLUError (*GetParametersType10)(KLUContainer halftone, int32_t* a, int32_t* b,
                                  KLUContainer* thresholds, KLUContainer* transfer_function,
                                  VRXFunctionValue c);
  KLUError (*GetParametersType16)(KLUContainer halftone, int32_t* a, int32_t* b,
                                  KLUContainer* thresholds, KLUContainer* transfer_function,
                                  VRXFunctionValue c);
  // The bytes of threshold data the halftone's sizes call for (0 for types
  // 1 and 5), so a caller can check its stream.
  KLUError (*GetInfo)(KLUContainer halftone, int32_t* info);
};

struct VRXNewHalftoneListProcs {
  // a: the expected number of halftones (a hint); b: 0.
  KLUError (*NewHalftoneList)(KLUContainer* out, VRXFunctionValue a, VRXFunctionValue b);
};

// Halftones by colorant name (1 to 127 bytes of UTF-8, each name once).
struct VRXHalftoneListProcs {
  // The list keeps a reference of its own.
  KLUError (*AddHalftone)(KLUContainer list, KLUContainer halftone, const char* colorant);
  KLUError (*GetNumHalftones)(KLUContainer list, int32_t* count);
  // The list's own halftone: the caller gets no reference.
  KLUError (*GetNthHalftone)(KLUContainer list, int32_t n, KLUContainer* halftone);
  // The list's own copy of the name, valid while the list lives.
  KLUError (*GetNthColorant)(KLUContainer list, int32_t n, const char** colorant);
};
