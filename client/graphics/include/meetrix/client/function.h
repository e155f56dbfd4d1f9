#pragma once
// Functions and halftones of the graphics library: their factories, lists
// and wrappers. A wrapper owns one reference of its container; a factory
// whose table cannot be bound answers a null container (the halftone-list
// factory raises instead).

#include <atomic>
#include <cstdint>

#include "meetrix/client/static_table.h"
#include "meetrix/client/streams.h"
#include "meetrix/client/table_wrapper.h"
#include "meetrix/vrx/function_names.h"
#include "meetrix/vrx/function_procs.h"

namespace KLU_T_MT {

using VRXNewFunctionTable = TKLUStaticTable<VRXNewFunctionProcs, vrx_names::kNewFunction>;
using VRXFunctionTable = TKLUStaticTable<VRXFunctionProcs, vrx_names::kFunction>;
using VRXNewFunctionListTable =
    TKLUStaticTable<VRXNewFunctionListProcs, vrx_names::kNewFunctionList>;
using VRXFunctionListTable = TKLUStaticTable<VRXFunctionListProcs, vrx_names::kFunctionList>;
using VRXNewHalftoneTable = TKLUStaticTable<VRXNewHalftoneProcs, vrx_names::kNewHalftone>;
using VRXHalftoneTable = TKLUStaticTable<VRXHalftoneProcs, vrx_names::kHalftone>;
using VRXNewHalftoneListTable =
    TKLUStaticTable<VRXNewHalftoneListProcs, vrx_names::kNewHalftoneList>;
using VRXHalftoneListTable = TKLUStaticTable<VRXHalftoneListProcs, vrx_names::kHalftoneList>;
extern VRXNewFunctionTable g_VRXNewFunctionTable;
extern VRXFunctionTable g_VRXFunctionTable;
extern VRXNewFunctionListTable g_VRXNewFunctionListTable;
extern VRXFunctionListTable g_VRXFunctionListTable;
extern VRXNewHalftoneTable g_VRXNewHalftoneTable;
extern VRXHalftoneTable g_VRXHalftoneTable;
extern VRXNewHalftoneListTable g_VRXNewHalftoneListTable;
extern VRXHalftoneListTable g_VRXHalftoneListTable;

class CVRXFunctionList : public TVRXTableWrapper<VRXFunctionListProcs, g_VRXFunctionListTable> {
 public:
  using TVRXTableWrapper::TVRXTableWrapper;
};

class CVRXFunction : public TVRXTableWrapper<VRXFunctionProcs, g_VRXFunctionTable> {
 public:
  using TVRXTableWrapper::TVRXTableWrapper;
  // The stitched functions into `list` (emptied when there are none); a and
  // b pass through. The status is not raised: only the out-values count.
  void GetStitchFunctionData(CVRXFunctionList& list, VRXFunctionValue a, VRXFunctionValue b) const;
};

class CVRXHalftoneList : public TVRXTableWrapper<VRXHalftoneListProcs, g_VRXHalftoneListTable> {
 public:
  using TVRXTableWrapper::TVRXTableWrapper;
};

// What the threshold halftones (types 6, 10 and 16) hand back: two values
// and a stream over the threshold data (empty when there is none).
struct VRXThresholdRecord {
  int32_t a = 0;
  int32_t b = 0;
  CKLUPositionableStream stream;
};

// The parameter getters fill the caller's wrappers, each with a reference
// of its own; their statuses are not raised (a container the procedure
// leaves null gives an empty wrapper).
class CVRXHalftone : public TVRXTableWrapper<VRXHalftoneProcs, g_VRXHalftoneTable> {
 public:
  using TVRXTableWrapper::TVRXTableWrapper;
  void GetParametersType1(VRXFunctionValue a, VRXFunctionValue b, CVRXFunction& spot_function,
                          CVRXFunction& transfer_function, bool& flag,
                          VRXFunctionValue c = 0) const;
  void GetParametersType5(CVRXHalftone& default_halftone, CVRXHalftoneList& halftones,
                          VRXFunctionValue c = 0) const;
  void GetParametersType6(VRXThresholdRecord& thresholds, CVRXFunction& transfer_function,
                          VRXFunctionValue c = 0) const;
  void GetParametersType10(VRXThresholdRecord& thresholds, CVRXFunction& transfer_function,
                           VRXFunctionValue c = 0) const;
  void GetParametersType16(VRXThresholdRecord& thresholds, CVRXFunction& transfer_function,
                           VRXFunctionValue c = 0) const;
  int32_t GetInfo() const;
};

class CVRXNewFunction {
 public:
  using V = VRXFunctionValue;
  static bool Init();
  static KLUContainer NewSampledFunction(V a, V b, V c, V d, V e, V f);
  static KLUContainer NewInterpFunction(V a, V b, V c, V d, V e);
  static KLUContainer NewStitchFunction(V a, V b, V c, V d, V e);
  static KLUContainer NewPCFunction(V a, V b, V c, V d, V e);
  static KLUContainer NewPolynomialFunction(V a, V b, V c, V d, V e);

 private:
  static std::atomic<const VRXNewFunctionProcs*> s_procs;
};

class CVRXNewFunctionList {
 public:
  static bool Init();
  static KLUContainer NewFunctionList(VRXFunctionValue a);

 private:
  static std::atomic<const VRXNewFunctionListProcs*> s_procs;
};

class CVRXNewHalftone {
 public:
  using V = VRXFunctionValue;
  static bool Init();
  // Frequency and angle go as 32-bit floats, the flag as 0 or 1.
  static KLUContainer NewHalftoneType1(double frequency, double angle,
                                       const CVRXFunction& spot_function, bool flag,
                                       const CVRXFunction& transfer_function, V g);
  static KLUContainer NewHalftoneType5(const CVRXHalftone& default_halftone,
                                       const CVRXHalftoneList& halftones, V c);
  static KLUContainer NewHalftoneType6(V a, V b, const CKLUPositionableStream& thresholds,
                                       const CVRXFunction& transfer_function, V e);
  static KLUContainer NewHalftoneType10(V a, V b, const CKLUPositionableStream& thresholds,
                                        const CVRXFunction& transfer_function, V e);
  static KLUContainer NewHalftoneType16(V a, V b, V c, V d,
                                        const CKLUPositionableStream& thresholds,
                                        const CVRXFunction& transfer_function, V g);

 private:
  static std::atomic<const VRXNewHalftoneProcs*> s_procs;
};

// Binds its table once: after a successful bind the cached table is used as
// it stands. Without the table both methods raise WEHException
// "couldn't construct CVRXNewHalftoneList".
class CVRXNewHalftoneList {
 public:
  static bool Init();
  static KLUContainer NewHalftoneList(VRXFunctionValue a, VRXFunctionValue b);

 private:
  static std::atomic<const VRXNewHalftoneListProcs*> s_procs;
};

}  // namespace KLU_T_MT
