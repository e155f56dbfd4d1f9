/*
 * Creates the library's drawing ports and wraps them in classes that hold a container and call the
 * library through procedure tables. Some tables come from a global table object's Get; the others
 * are looked up for a container in a list, with a Load function to fill them. A factory fetches
 * its table before it creates a port, answers null if there is none, and hands the library's error
 * to Check. The wrappers take a reference when copied and release it when destroyed, and a table
 * lookup that fails during construction releases and clears the container before the exception
 * leaves.
 */
#include "meetrix/client/port.h"

#include <utility>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/paint.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::ReferencedRequired;
using graphics_detail::Release;

namespace {

// Constant initialisation makes the lists ready before any initialiser that runs code at program
// start, such as g_terminates_joined below. Each size is the count of the same name table that the
// matching Load function fills from, so slots and names stay in step.
constinit KLUVTabListGeneric g_VRXPortList{vrx_names::kPort.count};
constinit KLUVTabListGeneric g_VRXGStatePortList{vrx_names::kGStatePort.count};
constinit KLUVTabListGeneric g_VRXGraphixPortList{vrx_names::kGraphixPort.count};

template <typename Procs>
const Procs* Find(KLUVTabListGeneric& list, KLUContainer container, KLUVTabFillProc fill) {
  // The cast holds only if Procs declares its slots in the order of the name table behind fill, so
  // a new procedure must go in the same place in both.
  return reinterpret_cast<const Procs*>(FindProcTable(list, container, fill));
}

// The raster-port constructors' convention: the result is the port, the
// error comes through the last argument, cleared before the call.
template <typename Call>
KLUContainer Returned(Call&& call) {
  KLUError error = nullptr;
  KLUContainer port = call(&error);
  Check(error);
  return port;
}

}  // namespace

VRXNewGStatePortTable g_VRXNewGStatePortTable;
VRXNewGStateToGraphixPortTable g_VRXNewGStateToGraphixPortTable;
VRXNewGraphixCapturePortTable g_VRXNewGraphixCapturePortTable;
VRXNewGraphixRasterPortTable g_VRXNewGraphixRasterPortTable;
VRXGraphixRasterPortTable g_VRXGraphixRasterPortTable;
VRXNewGraphixToGStatePortTable g_VRXNewGraphixToGStatePortTable;
VRXGraphixToGStatePortTable g_VRXGraphixToGStatePortTable;
VRXNewGraphixResourcePortTable g_VRXNewGraphixResourcePortTable;
VRXGraphixResourcePortTable g_VRXGraphixResourcePortTable;
VRXNewRasterPortTable g_VRXNewRasterPortTable;
VRXRasterPortTable g_VRXRasterPortTable;
VRXNewResourcePortTable g_VRXNewResourcePortTable;
VRXResourcePortTable g_VRXResourcePortTable;
VRXGDIPortTable g_VRXGDIPortTable;

// This is the fill procedure that the lookup below passes along with the list. It hands optional
// on unchanged, while the Required form fixes it at 0.
int32_t LoadVRXPortVTab(KLUContainer container, int32_t optional, KLUProcAddr* procedures) {
  return KLUFillVTab<vrx_names::kPort>(container, optional, procedures);
}
int32_t LoadVRXGStatePortVTab(KLUContainer container, int32_t optional, KLUProcAddr* procedures) {
  return KLUFillVTab<vrx_names::kGStatePort>(container, optional, procedures);
}
int32_t LoadVRXGraphixPortVTab(KLUContainer container, int32_t optional, KLUProcAddr* procedures) {
  return KLUFillVTab<vrx_names::kGraphixPort>(container, optional, procedures);
}
int32_t LoadVRXPortVTabRequired(KLUContainer container, KLUProcAddr* procedures) {
  return LoadVRXPortVTab(container, 0, procedures);
}
int32_t LoadVRXGStatePortVTabRequired(KLUContainer container, KLUProcAddr* procedures) {
  return LoadVRXGStatePortVTab(container, 0, procedures);
}
int32_t LoadVRXGraphixPortVTabRequired(KLUContainer container, KLUProcAddr* procedures) {
  return LoadVRXGraphixPortVTab(container, 0, procedures);
}

// The base class receives the list together with its own KLUStaticOrder value. Get keeps the
// object in a function-local static, so this happens once, on the first call.
CVRXPortTerminate::CVRXPortTerminate()
    : KLUVTabListTerminate(g_VRXPortList, true, KLUStaticOrder::kVRXPort) {}
CVRXPortTerminate& CVRXPortTerminate::Get() {
  static CVRXPortTerminate terminate;
  return terminate;
}
KLUVTabListGeneric& CVRXPortTerminate::GetList() {
  return g_VRXPortList;
}

CVRXGStatePortTerminate::CVRXGStatePortTerminate()
    : KLUVTabListTerminate(g_VRXGStatePortList, true, KLUStaticOrder::kVRXGStatePort) {}
CVRXGStatePortTerminate& CVRXGStatePortTerminate::Get() {
  static CVRXGStatePortTerminate terminate;
  return terminate;
}
KLUVTabListGeneric& CVRXGStatePortTerminate::GetList() {
  return g_VRXGStatePortList;
}

CVRXGraphixPortTerminate::CVRXGraphixPortTerminate()
    : KLUVTabListTerminate(g_VRXGraphixPortList, true, KLUStaticOrder::kVRXGraphixPort) {}
CVRXGraphixPortTerminate& CVRXGraphixPortTerminate::Get() {
  static CVRXGraphixPortTerminate terminate;
  return terminate;
}
KLUVTabListGeneric& CVRXGraphixPortTerminate::GetList() {
  return g_VRXGraphixPortList;
}

namespace {
// Joined to the terminate list at program start, so the client's stop
// cleans the caches.
[[maybe_unused]] const bool g_terminates_joined = [] {
  // These calls matter for their side effect: the first Get constructs the static object. The bool
  // exists only to make the lambda run during initialisation.
  CVRXPortTerminate::Get();
  CVRXGStatePortTerminate::Get();
  CVRXGraphixPortTerminate::Get();
  return true;
}();
}  // namespace

const VRXPortProcs* FindVRXPortProcs(KLUContainer container) {
  return Find<VRXPortProcs>(g_VRXPortList, container, &LoadVRXPortVTab);
}
const VRXGStatePortProcs* FindVRXGStatePortProcs(KLUContainer container) {
  return Find<VRXGStatePortProcs>(g_VRXGStatePortList, container, &LoadVRXGStatePortVTab);
}
const VRXGraphixPortProcs* FindVRXGraphixPortProcs(KLUContainer container) {
  return Find<VRXGraphixPortProcs>(g_VRXGraphixPortList, container, &LoadVRXGraphixPortVTab);
}

// The tables behind these four getters do not depend on a container, so no lookup in a list is
// needed. The answer can be null, and the caller has to test it.
const VRXGraphixRasterPortProcs* GetVRXGraphixRasterPortProcs() {
  return g_VRXGraphixRasterPortTable.Get();
}
const VRXGraphixResourcePortProcs* GetVRXGraphixResourcePortProcs() {
  return g_VRXGraphixResourcePortTable.Get();
}
const VRXResourcePortProcs* GetVRXResourcePortProcs() {
  return g_VRXResourcePortTable.Get();
}
const VRXGDIPortProcs* GetVRXGDIPortProcs() {
  return g_VRXGDIPortTable.Get();
}

// Factories.

std::atomic<const VRXNewGStatePortProcs*> CVRXNewGStatePort::s_procs{nullptr};
std::atomic<const VRXNewGStateToGraphixPortProcs*> CVRXNewGStateToGraphixPort::s_procs{nullptr};
std::atomic<const VRXNewGraphixCapturePortProcs*> CVRXNewGraphixCapturePort::s_procs{nullptr};
std::atomic<const VRXNewGraphixRasterPortProcs*> CVRXNewGraphixRasterPort::s_procs{nullptr};
std::atomic<const VRXNewGraphixToGStatePortProcs*> CVRXNewGraphixToGStatePort::s_procs{nullptr};
std::atomic<const VRXNewGraphixResourcePortProcs*> CVRXNewGraphixResourcePort::s_procs{nullptr};
std::atomic<const VRXNewRasterPortProcs*> CVRXNewRasterPort::s_procs{nullptr};
std::atomic<const VRXNewResourcePortProcs*> CVRXNewResourcePort::s_procs{nullptr};

// Asks the table object again on each call and stores the answer, so s_procs holds whatever Get
// returned last. NewPort calls it first, so callers need not.
bool CVRXNewGStatePort::Init() {
  s_procs = g_VRXNewGStatePortTable.Get();
  return s_procs != nullptr;
}
KLUContainer CVRXNewGStatePort::NewPort() {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  // The library writes the new port through out, which starts as null and is read only after Check
  // has seen the error.
  Check(s_procs.load()->NewPort(&out));
  return out;
}

bool CVRXNewGStateToGraphixPort::Init() {
  s_procs = g_VRXNewGStateToGraphixPortTable.Get();
  return s_procs != nullptr;
}
KLUContainer CVRXNewGStateToGraphixPort::NewPort(const CVRXGraphixPort& port, bool b) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewPort(&out, port.GetContainer(), b ? 1 : 0));
  return out;
}
KLUContainer CVRXNewGStateToGraphixPort::NewPort(KLUContainer x, bool b) {
  // The capture port is a local wrapper around a new port made from x. Its destructor releases
  // that port on return, by which time the library has already built the result from it.
  CVRXGraphixCapturePort capture(x);
  return NewPort(capture, b);
}

bool CVRXNewGraphixCapturePort::Init() {
  s_procs = g_VRXNewGraphixCapturePortTable.Get();
  return s_procs != nullptr;
}
KLUContainer CVRXNewGraphixCapturePort::NewPort(KLUContainer x) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewPort(&out, x));
  return out;
}

bool CVRXNewGraphixRasterPort::Init() {
  s_procs = g_VRXNewGraphixRasterPortTable.Get();
  return s_procs != nullptr;
}
KLUContainer CVRXNewGraphixRasterPort::NewPort(const CVRXImage& image) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewPort(&out, image.GetContainer()));
  return out;
}
KLUContainer CVRXNewGraphixRasterPort::NewWndPort(uintptr_t window) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewWndPort(&out, window));
  return out;
}

bool CVRXNewGraphixToGStatePort::Init() {
  s_procs = g_VRXNewGraphixToGStatePortTable.Get();
  return s_procs != nullptr;
}
KLUContainer CVRXNewGraphixToGStatePort::NewPort(const CVRXPort& port, bool flag) {
  return NewPort(port.GetContainer(), flag);
}
KLUContainer CVRXNewGraphixToGStatePort::NewPort(KLUContainer port, bool flag) {
  // The overload that takes a wrapper only unwraps its container and ends up here, so the table
  // test and the error check stand in one place.
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewPort(&out, port, flag ? 1 : 0));
  return out;
}

bool CVRXNewGraphixResourcePort::Init() {
  s_procs = g_VRXNewGraphixResourcePortTable.Get();
  return s_procs != nullptr;
}
KLUContainer CVRXNewGraphixResourcePort::NewPort() {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewPort(&out));
  return out;
}

bool CVRXNewRasterPort::Init() {
  s_procs = g_VRXNewRasterPortTable.Get();
  return s_procs != nullptr;
}
KLUContainer CVRXNewRasterPort::NewImagePort(const CVRXImage& image) {
  if (!Init()) return nullptr;
  // The procedures of this table return the port and write the error through a pointer, the other
  // way round from the other factories, which is why they go through Returned.
  return Returned(
      [&](KLUError* error) { return s_procs.load()->NewImagePort(image.GetContainer(), error); });
}
KLUContainer CVRXNewRasterPort::NewWindowPort(uintptr_t a, uintptr_t b) {
  if (!Init()) return nullptr;
  return Returned([&](KLUError* error) { return s_procs.load()->NewWindowPort(a, b, error); });
}
KLUContainer CVRXNewRasterPort::NewBitmapPort(uintptr_t a, uintptr_t b) {
  if (!Init()) return nullptr;
  // The arguments reach the library in swapped order, b before a, unlike in NewWindowPort.
  return Returned([&](KLUError* error) { return s_procs.load()->NewBitmapPort(b, a, error); });
}
KLUContainer CVRXNewRasterPort::NewCompositePort(KLUContainer x, KLUContainer y) {
  if (!Init()) return nullptr;
  return Returned([&](KLUError* error) { return s_procs.load()->NewCompositePort(x, y, error); });
}

bool CVRXNewResourcePort::Init() {
  s_procs = g_VRXNewResourcePortTable.Get();
  return s_procs != nullptr;
}
KLUContainer CVRXNewResourcePort::NewPort(bool flag) {
  if (!Init()) return nullptr;
  KLUContainer out = nullptr;
  Check(s_procs.load()->NewPort(&out, flag ? 1 : 0));
  return out;
}

// Port wrappers.

CVRXPort::CVRXPort(KLUContainer from) : container(ReferencedRequired(from)) {
  // The initialiser has already taken a reference, and the destructor does not run for an object
  // whose constructor throws. Both ways to fail, an exception from the lookup and a null table,
  // therefore release the container here.
  try {
    portProcs = FindVRXPortProcs(container);
  } catch (...) {
    Release(std::exchange(container, nullptr));
    throw;
  }
  if (!portProcs) {
    Release(std::exchange(container, nullptr));
    ThrowKLUErrorNamed("invalid container");
  }
}

// The table pointer is copied without a new lookup, because both wrappers refer to the same
// container. An empty port copies as an empty port.
CVRXPort::CVRXPort(const CVRXPort& other) : portProcs(other.portProcs) {
  if (other.container) container = ReferencedRequired(other.container);
}

CVRXPort& CVRXPort::operator=(const CVRXPort& other) {
  // The new reference is taken before the old one is released, so assigning a port to itself
  // cannot drop its last reference. If taking it throws, this port is still unchanged.
  KLUContainer next = other.container ? ReferencedRequired(other.container) : nullptr;
  Release(std::exchange(container, next));
  portProcs = other.portProcs;
  return *this;
}

CVRXPort::~CVRXPort() {
  Release(container);
}

void CVRXPort::NewPath() {
  // The path, transform and paint calls have no error to pass on; Clip, Fill and the transparency
  // group calls hand theirs to Check. All of them need a port that holds a container and its
  // table.
  portProcs->NewPath(container);
}

void CVRXPort::Rect(const VRXRect& rect) {
  // The library gets the two corners, not a corner and a size: a rectangle from 10, 20 to 110, 70
  // is passed as 10, 20, 110, 70.
  portProcs->Rect(container, rect.left, rect.top, rect.right, rect.bottom);
}

void CVRXPort::Clip() {
  Check(portProcs->Clip(container));
}

void CVRXPort::StartTransparencyGroup(const VRXRect* area, const CVRXColorSpace& space) {
  Check(portProcs->StartTransparencyGroup(container, area, space.GetContainer(), 1, 0));
}

void CVRXPort::EndTransparencyGroup() {
  Check(portProcs->EndTransparencyGroup(container));
}

void CVRXPort::Translate(float x, float y) {
  portProcs->Translate(container, x, y);
}

void CVRXPort::Scale(float x, float y) {
  portProcs->Scale(container, x, y);
}

void CVRXPort::Concat(const VRXMatrix* matrix) {
  portProcs->Concat(container, matrix);
}

void CVRXPort::SetColorServer(const CVRXPaint& paint) {
  portProcs->SetColorServer(container, paint.GetContainer(), 0, 0);
}

void CVRXPort::Fill() {
  Check(portProcs->Fill(container));
}

CVRXGStatePort::CVRXGStatePort(KLUContainer from) : CVRXPort(from) {
  // The base class is complete by now, so its destructor does run if this constructor throws.
  // Exchanging the container for null keeps that destructor from releasing the same reference
  // again.
  try {
    gstateProcs = FindVRXGStatePortProcs(container);
  } catch (...) {
    Release(std::exchange(container, nullptr));
    throw;
  }
  if (!gstateProcs) {
    Release(std::exchange(container, nullptr));
    ThrowKLUErrorNamed("invalid container");
  }
}

// Converts a port and answers with an empty wrapper, not an exception, when the port is no GState
// port. Callers must look at the container before they draw. Only a failed AddRef or a failing
// lookup throws.
CVRXGStatePort::CVRXGStatePort(const CVRXPort& port) {
  KLUContainer from = port.GetContainer();
  // The member is set only after the reference is held, so a throw here leaves the base destructor
  // nothing to release.
  if (from && !KLUContainers().AddRef(from)) ThrowKLUErrorNamed("invalid container");
  container = from;
  portProcs = port.PortProcs();
  try {
    gstateProcs = FindVRXGStatePortProcs(container);
  } catch (...) {
    Release(std::exchange(container, nullptr));
    throw;
  }
  // A port without the GState set is no GState port either.
  if (!gstateProcs || !gstateProcs->IsGStatePort(container)) {
    // Only the container is cleared; portProcs keeps its value, so the container is what tells an
    // empty port from a usable one.
    Release(std::exchange(container, nullptr));
  }
}

namespace {
KLUContainer NewImagePortOrNull(const CVRXImage& image) {
  return CVRXNewRasterPort::NewImagePort(image);
}
}  // namespace

CVRXRasterPort::CVRXRasterPort(const CVRXImage& image) : CVRXGStatePort(NewImagePortOrNull(image)) {
  // The table must be in place before Erase, which throws without it. If Erase throws here, the
  // base destructor releases the port.
  rasterProcs = g_VRXRasterPortTable.Get();
  Erase();
}

void CVRXRasterPort::Erase() {
  if (!rasterProcs) ThrowMissingInterface();
  Check(rasterProcs->Erase(container));
}

// Takes the container over without adding a reference, unlike CVRXPort, and the destructor later
// releases it. The caller gives its reference away, even when the lookup fails.
CVRXGraphixPort::CVRXGraphixPort(KLUContainer from) : container(from) {
  LookUp();
}

void CVRXGraphixPort::LookUp() {
  try {
    // The container must be set before this runs. On failure it is released and cleared: when a
    // derived constructor made the call, the base destructor still runs and must find null.
    graphixProcs = reinterpret_cast<const VRXGraphixPortProcs*>(
        FindProcTableOrThrow(g_VRXGraphixPortList, container, &LoadVRXGraphixPortVTab));
  } catch (...) {
    Release(std::exchange(container, nullptr));
    throw;
  }
}

CVRXGraphixPort::CVRXGraphixPort(const CVRXGraphixPort& other) : graphixProcs(other.graphixProcs) {
  if (other.container) container = ReferencedRequired(other.container);
}

CVRXGraphixPort& CVRXGraphixPort::operator=(const CVRXGraphixPort& other) {
  KLUContainer next = other.container ? ReferencedRequired(other.container) : nullptr;
  Release(std::exchange(container, next));
  graphixProcs = other.graphixProcs;
  return *this;
}

CVRXGraphixPort::~CVRXGraphixPort() {
  Release(container);
}

CVRXGraphixToGStatePort::CVRXGraphixToGStatePort(const CVRXPort& port) {
  // The factory's port goes straight into the member, so its reference becomes this wrapper's own.
  // LookUp has to follow, since it reads the container and cleans it up on failure.
  container = CVRXNewGraphixToGStatePort::NewPort(port, false);
  LookUp();
  graphixToGStateProcs = g_VRXGraphixToGStatePortTable.Get();
}

CVRXGraphixCapturePort::CVRXGraphixCapturePort(KLUContainer x) {
  // The wrapper holds the new capture port made from x, not x itself, so destroying it leaves the
  // caller's own reference to x alone.
  container = CVRXNewGraphixCapturePort::NewPort(x);
  LookUp();
}

}  // namespace KLU_T_MT
