/*
 * Gives, as compile-time string tables, the names under which functions, halftones and their lists
 * are made and read. Factories and the operations on finished objects are separate interfaces: a
 * container made through a kNew table is what the procedures of its partner table take as their
 * first argument. Each table runs in step with a struct in function_procs.h, pair n beside member
 * n. Several neighbouring members there share one signature, so the compiler does not catch two
 * swapped names.
 */
#pragma once
// The one copy of the graphics library's function and halftone names:
// functions, function lists, halftones, halftone lists and their factories.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

// A slot is not a function type: slots 0 to 4 make types 0, 2, 3, 4 and 5, so NewInterpFunction is
// slot 1 but type 2. The last four have the same signature.
inline constexpr KLUNamePair kNewFunctionPairs[] = {
    {"NewSampledFunction", "VRXNewSampledFunctionProcV3"},
    {"NewInterpFunction", "VRXNewInterpFunctionProcV3"},
    {"NewStitchFunction", "VRXNewStitchFunctionProcV3"},
    {"NewPCFunction", "VRXNewPCFunctionProcV3"},
    {"NewPolynomialFunction", "VRXNewPolynomialFunctionProcV1"},
};
inline constexpr KLUInterfaceNames kNewFunction =
    KLU_INTERFACE_NAMES("VRXNewFunctionInterface", kNewFunctionPairs);

// The data getters keep the factories' order, five slots on: NewStitchFunction is slot 2 and
// GetStitchFunctionData slot 7. A new function type needs an entry in both tables.
inline constexpr KLUNamePair kFunctionPairs[] = {
    {"GetType", "VRXFunctionGetTypeProc"},
    {"GetDimIn", "VRXFunctionGetDimInProc"},
    {"GetDimOut", "VRXFunctionGetDimOutProc"},
    {"GetDomain", "VRXFunctionGetDomainProc"},
    {"GetRange", "VRXFunctionGetRangeProc"},
    {"GetSampledFunctionData", "VRXFunctionGetSampledFunctionDataProc"},
    {"GetInterpFunctionData", "VRXFunctionGetInterpFunctionDataProc"},
    {"GetStitchFunctionData", "VRXFunctionGetStitchFunctionDataProc"},
    {"GetPCFunctionData", "VRXFunctionGetPCFunctionDataProc"},
    {"GetPolynomialFunctionData", "VRXFunctionGetPolynomialFunctionDataProc"},
    {"FunctionEqual", "VRXFunctionFunctionEqualProc"},
    {"ApplyFunction", "VRXFunctionApplyFunctionProcV2"},
};
inline constexpr KLUInterfaceNames kFunction =
    KLU_INTERFACE_NAMES("VRXFunctionInterface", kFunctionPairs);

inline constexpr KLUNamePair kNewFunctionListPairs[] = {
    {"NewFunctionList", "VRXNewFunctionListProcV3"},
};
inline constexpr KLUInterfaceNames kNewFunctionList =
    KLU_INTERFACE_NAMES("VRXNewFunctionListInterface", kNewFunctionListPairs);

// The V2 endings belong to single names, not to the table: GetNumFunctions has none.
inline constexpr KLUNamePair kFunctionListPairs[] = {
    {"AddFunction", "VRXFunctionListAddFunctionProcV2"},
    {"GetNumFunctions", "VRXFunctionListGetNumFunctionsProc"},
    {"GetNthFunction", "VRXFunctionListGetNthFunctionProcV2"},
};
inline constexpr KLUInterfaceNames kFunctionList =
    KLU_INTERFACE_NAMES("VRXFunctionListInterface", kFunctionListPairs);

// Types ascend with gaps, so the slot has to be looked up, not computed from the type:
// NewHalftoneType10 is slot 3.
inline constexpr KLUNamePair kNewHalftonePairs[] = {
    {"NewHalftoneType1", "VRXNewHalftoneType1ProcV2"},
    {"NewHalftoneType5", "VRXNewHalftoneType5ProcV2"},
    {"NewHalftoneType6", "VRXNewHalftoneType6ProcV2"},
    {"NewHalftoneType10", "VRXNewHalftoneType10ProcV2"},
    {"NewHalftoneType16", "VRXNewHalftoneType16ProcV2"},
};
inline constexpr KLUInterfaceNames kNewHalftone =
    KLU_INTERFACE_NAMES("VRXNewHalftoneInterface", kNewHalftonePairs);

// A type's parameter getter is two slots after its factory's slot: type 10 is made at 3 and read
// at 5. The getters for types 6, 10 and 16 have one signature, so only the order here and in
// VRXHalftoneProcs tells them apart.
inline constexpr KLUNamePair kHalftonePairs[] = {
    {"GetType", "VRXHalftoneGetTypeProc"},
    {"GetUniqueID", "VRXHalftoneGetUniqueIDProc"},
    {"GetParametersType1", "VRXHalftoneGetParametersType1Proc"},
    {"GetParametersType5", "VRXHalftoneGetParametersType5Proc"},
    {"GetParametersType6", "VRXHalftoneGetParametersType6Proc"},
    {"GetParametersType10", "VRXHalftoneGetParametersType10Proc"},
    {"GetParametersType16", "VRXHalftoneGetParametersType16Proc"},
    {"GetInfo", "VRXHalftoneGetInfoProc"},
};
inline constexpr KLUInterfaceNames kHalftone =
    KLU_INTERFACE_NAMES("VRXHalftoneInterface", kHalftonePairs);

inline constexpr KLUNamePair kNewHalftoneListPairs[] = {
    {"NewHalftoneList", "VRXNewHalftoneListProcV2"},
};
inline constexpr KLUInterfaceNames kNewHalftoneList =
    KLU_INTERFACE_NAMES("VRXNewHalftoneListInterface", kNewHalftoneListPairs);

// AddHalftone takes a colorant name with the halftone, which is why this list has a fourth slot,
// GetNthColorant, that the function list lacks.
inline constexpr KLUNamePair kHalftoneListPairs[] = {
    {"AddHalftone", "VRXHalftoneListAddHalftoneProcV2"},
    {"GetNumHalftones", "VRXHalftoneListGetNumHalftonesProc"},
    {"GetNthHalftone", "VRXHalftoneListGetNthHalftoneProc"},
    {"GetNthColorant", "VRXHalftoneListGetNthColorantProc"},
};
inline constexpr KLUInterfaceNames kHalftoneList =
    KLU_INTERFACE_NAMES("VRXHalftoneListInterface", kHalftoneListPairs);

}  // namespace vrx_names
