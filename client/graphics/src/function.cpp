/*
 * Reads and creates functions, halftones and lists of them through library procedure tables. The
 * getters collect raw containers in locals, discard the status and assign the results to the
 * caller's wrappers. The creators first run their class's Init, which stores a table pointer in a
 * shared static, and then pass the chosen procedure and its arguments to Make. A missing table
 * makes most creators return a null container, but the halftone list creator throws. Wrapper
 * arguments are unpacked to their bare containers on the way into the library.
 */
#include "meetrix/client/function.h"

#include "meetrix/client/errors.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::Make;

VRXNewFunctionTable g_VRXNewFunctionTable;
VRXFunctionTable g_VRXFunctionTable;
VRXNewFunctionListTable g_VRXNewFunctionListTable;
VRXFunctionListTable g_VRXFunctionListTable;
VRXNewHalftoneTable g_VRXNewHalftoneTable;
VRXHalftoneTable g_VRXHalftoneTable;
VRXNewHalftoneListTable g_VRXNewHalftoneListTable;
VRXHalftoneListTable g_VRXHalftoneListTable;

// These pointers are shared by all callers and start out null, so Init has to run before a load is
// dereferenced. Being atomic, they can be stored and loaded from several threads without a data
// race.
std::atomic<const VRXNewFunctionProcs*> CVRXNewFunction::s_procs{nullptr};
std::atomic<const VRXNewFunctionListProcs*> CVRXNewFunctionList::s_procs{nullptr};
std::atomic<const VRXNewHalftoneProcs*> CVRXNewHalftone::s_procs{nullptr};
std::atomic<const VRXNewHalftoneListProcs*> CVRXNewHalftoneList::s_procs{nullptr};

namespace {

// The getters do not raise their status, but the error handle is still
// theirs to give back.
void Drop(KLUError error) {
  if (error) KLUErrors().Release(error);
}

// A returned container into the caller's wrapper: a temporary wrapper with
// a reference of its own, assigned, then let go, so the caller's wrapper
// ends with one reference and the library keeps its own.
template <typename Wrapper>
void AssignInto(Wrapper& to, KLUContainer container) {
  const Wrapper temporary(container);
  to = temporary;
}

}  // namespace

void CVRXFunction::GetStitchFunctionData(CVRXFunctionList& list, VRXFunctionValue a,
                                         VRXFunctionValue b) const {
  KLUContainer out = nullptr;
  // Since the status is discarded, the caller gets no error from this method. A call that fails
  // without writing leaves out null, and that null is what the list is then assigned from.
  Drop(Table().GetStitchFunctionData(container, &out, a, b));
  AssignInto(list, out);
}

void CVRXHalftone::GetParametersType1(VRXFunctionValue a, VRXFunctionValue b,
                                      CVRXFunction& spot_function, CVRXFunction& transfer_function,
                                      bool& flag, VRXFunctionValue c) const {
  KLUContainer spot = nullptr, transfer = nullptr;
  int32_t value = 0;
  // The library places the flag between the two containers, whereas this method's own parameters
  // put it after both. Keep the two orders apart when changing either.
  Drop(Table().GetParametersType1(container, a, b, &spot, &value, &transfer, c));
  AssignInto(spot_function, spot);
  AssignInto(transfer_function, transfer);
  // Any nonzero integer counts as true, not just 1.
  flag = value != 0;
}

void CVRXHalftone::GetParametersType5(CVRXHalftone& default_halftone, CVRXHalftoneList& halftones,
                                      VRXFunctionValue c) const {
  // Both outputs start as null, so a call that writes neither replaces both of the caller's
  // wrappers with ones made from null, and their old contents are not kept.
  KLUContainer halftone = nullptr, list = nullptr;
  Drop(Table().GetParametersType5(container, &halftone, &list, c));
  AssignInto(default_halftone, halftone);
  AssignInto(halftones, list);
}

namespace {

using ThresholdGetter = decltype(VRXHalftoneProcs::GetParametersType6);

// Shared by halftone types 6, 10 and 16. The getter type is taken from the type 6 entry, so
// passing another entry compiles only while its signature matches. If one of them gains a
// parameter, it needs its own path.
void GetThresholds(ThresholdGetter getter, KLUContainer container, VRXThresholdRecord& thresholds,
                   CVRXFunction& transfer_function, VRXFunctionValue c) {
  VRXThresholdRecord record;
  KLUContainer stream = nullptr, transfer = nullptr;
  Drop(getter(container, &record.a, &record.b, &stream, &transfer, c));
  // A null stream is not wrapped, so the record keeps its default stream member in that case.
  if (stream) record.stream = CKLUPositionableStream(stream);
  // The whole record is replaced, so a stream left in the caller's record by an earlier call
  // cannot survive a halftone that has none.
  thresholds = record;
  AssignInto(transfer_function, transfer);
}

}  // namespace

void CVRXHalftone::GetParametersType6(VRXThresholdRecord& thresholds,
                                      CVRXFunction& transfer_function, VRXFunctionValue c) const {
  GetThresholds(Table().GetParametersType6, container, thresholds, transfer_function, c);
}

void CVRXHalftone::GetParametersType10(VRXThresholdRecord& thresholds,
                                       CVRXFunction& transfer_function, VRXFunctionValue c) const {
  GetThresholds(Table().GetParametersType10, container, thresholds, transfer_function, c);
}

void CVRXHalftone::GetParametersType16(VRXThresholdRecord& thresholds,
                                       CVRXFunction& transfer_function, VRXFunctionValue c) const {
  GetThresholds(Table().GetParametersType16, container, thresholds, transfer_function, c);
}

int32_t CVRXHalftone::GetInfo() const {
  // The preset 0 is what the caller sees if the call fails without writing, so 0 does not prove
  // that the call succeeded.
  int32_t info = 0;
  Drop(Table().GetInfo(container, &info));
  return info;
}

bool CVRXNewFunction::Init() {
  // The table is asked for again on every call, so a null result from an early attempt does not
  // stick, and a later call can succeed once the interface is available.
  s_procs = g_VRXNewFunctionTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewFunction::NewSampledFunction(V a, V b, V c, V d, V e, V f) {
  // The conditional guarantees that Init has stored a non-null table before the load is used.
  // Without the interface the caller gets a null container and must be ready for it.
  return Init() ? Make(s_procs.load()->NewSampledFunction, a, b, c, d, e, f) : nullptr;
}
KLUContainer CVRXNewFunction::NewInterpFunction(V a, V b, V c, V d, V e) {
  return Init() ? Make(s_procs.load()->NewInterpFunction, a, b, c, d, e) : nullptr;
}
KLUContainer CVRXNewFunction::NewStitchFunction(V a, V b, V c, V d, V e) {
  return Init() ? Make(s_procs.load()->NewStitchFunction, a, b, c, d, e) : nullptr;
}
KLUContainer CVRXNewFunction::NewPCFunction(V a, V b, V c, V d, V e) {
  return Init() ? Make(s_procs.load()->NewPCFunction, a, b, c, d, e) : nullptr;
}
KLUContainer CVRXNewFunction::NewPolynomialFunction(V a, V b, V c, V d, V e) {
  return Init() ? Make(s_procs.load()->NewPolynomialFunction, a, b, c, d, e) : nullptr;
}

bool CVRXNewFunctionList::Init() {
  s_procs = g_VRXNewFunctionListTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewFunctionList::NewFunctionList(VRXFunctionValue a) {
  return Init() ? Make(s_procs.load()->NewFunctionList, a) : nullptr;
}

bool CVRXNewHalftone::Init() {
  s_procs = g_VRXNewHalftoneTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewHalftone::NewHalftoneType1(double frequency, double angle,
                                               const CVRXFunction& spot_function, bool flag,
                                               const CVRXFunction& transfer_function, V g) {
  if (!Init()) return nullptr;
  // Frequency and angle are narrowed from double to float because the casts fix the types given to
  // Make. An angle of 45.0 survives exactly, while 0.1 becomes the nearest float. The flag goes as
  // one byte, 1 or 0, between the two function containers, the same place it has in
  // GetParametersType1.
  return Make(s_procs.load()->NewHalftoneType1, static_cast<float>(frequency),
              static_cast<float>(angle), spot_function.GetContainer(),
              static_cast<uint8_t>(flag ? 1 : 0), transfer_function.GetContainer(), g);
}

KLUContainer CVRXNewHalftone::NewHalftoneType5(const CVRXHalftone& default_halftone,
                                               const CVRXHalftoneList& halftones, V c) {
  if (!Init()) return nullptr;
  // Only bare containers are passed, so the caller's wrappers must stay alive until the call
  // returns. The const references ensure that for temporaries too.
  return Make(s_procs.load()->NewHalftoneType5, default_halftone.GetContainer(),
              halftones.GetContainer(), c);
}

KLUContainer CVRXNewHalftone::NewHalftoneType6(V a, V b, const CKLUPositionableStream& thresholds,
                                               const CVRXFunction& transfer_function, V e) {
  if (!Init()) return nullptr;
  return Make(s_procs.load()->NewHalftoneType6, a, b, thresholds.Container(),
              transfer_function.GetContainer(), e);
}

KLUContainer CVRXNewHalftone::NewHalftoneType10(V a, V b, const CKLUPositionableStream& thresholds,
                                                const CVRXFunction& transfer_function, V e) {
  if (!Init()) return nullptr;
  return Make(s_procs.load()->NewHalftoneType10, a, b, thresholds.Container(),
              transfer_function.GetContainer(), e);
}

KLUContainer CVRXNewHalftone::NewHalftoneType16(V a, V b, V c, V d,
                                                const CKLUPositionableStream& thresholds,
                                                const CVRXFunction& transfer_function, V g) {
  if (!Init()) return nullptr;
  // Four leading values come before the stream here, against two for types 6 and 10, so the
  // creators cannot share one call the way the getters share GetThresholds.
  return Make(s_procs.load()->NewHalftoneType16, a, b, c, d, thresholds.Container(),
              transfer_function.GetContainer(), g);
}

bool CVRXNewHalftoneList::Init() {
  // Unlike the other Init methods, this one keeps the first non-null pointer and does not ask the
  // table again. A null is not kept as a final answer, so a later call tries once more.
  if (!s_procs.load()) s_procs = g_VRXNewHalftoneListTable.Get();
  if (!s_procs.load()) throw WEHException("couldn't construct CVRXNewHalftoneList");
  return true;
}

KLUContainer CVRXNewHalftoneList::NewHalftoneList(VRXFunctionValue a, VRXFunctionValue b) {
  // The result can be ignored because failure leaves Init by exception, so the table is non-null
  // on the next line.
  Init();
  return Make(s_procs.load()->NewHalftoneList, a, b);
}

}  // namespace KLU_T_MT
