/*
 * Creates paint servers and paint lists through procedure tables, and wraps paint containers in
 * CVRXPaint, which releases its reference on destruction. The server factories share one path:
 * Procs refreshes the table pointer, then Make calls the slot with a cleared output and throws on
 * a failure status, while a missing table gives null without an exception. Two overloads first
 * build a display list from a port and then go on to the container form. The pattern getters run
 * the other way, reading containers out of a paint and assigning them to wrappers the caller
 * supplied.
 */
#include "meetrix/client/paint.h"

#include <utility>

#include "meetrix/client/base_tables.h"
#include "meetrix/client/display_list.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/function.h"
#include "meetrix/client/graphic.h"
#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Referenced;
using graphics_detail::Release;

VRXMultiPlexPortTable g_VRXMultiPlexPortTable;
VRXNewPaintTable g_VRXNewPaintTable;
VRXPaintTable g_VRXPaintTable;
VRXNewPaintListTable g_VRXNewPaintListTable;
VRXPaintListTable g_VRXPaintListTable;

// Both pointers start null and are stored afresh on each Init call, so a factory has to run Init
// before it loads one.
std::atomic<const VRXNewPaintProcs*> CVRXNewPaint::s_procs{nullptr};
std::atomic<const VRXNewPaintListProcs*> CVRXNewPaintList::s_procs{nullptr};

namespace {

// A factory call: the cleared output first, a failure status raised.
template <typename Proc, typename... A>
KLUContainer Make(Proc proc, A... args) {
  KLUContainer out = nullptr;
  // A nonzero status throws, so out is returned only after a zero one. If the procedure reports
  // success but leaves out null, the caller gets that null.
  if (KLUError error = proc(&out, args...)) ThrowKLUError(error);
  return out;
}

}  // namespace

bool CVRXNewPaint::Init() {
  s_procs = g_VRXNewPaintTable.Get();
  return s_procs != nullptr;
}

// Hands back a plain pointer, so a factory tests and uses the same value even if another thread
// stores to s_procs in between.
const VRXNewPaintProcs* CVRXNewPaint::Procs() {
  return Init() ? s_procs.load() : nullptr;
}

// Null means that there was no table or that the procedure made nothing; a failure status throws
// in Make instead. The other server factories answer in the same way.
KLUContainer CVRXNewPaint::NewConstantServer(const CVRXColorSpace& space, const float* values) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewConstantServer, space.GetContainer(), values) : nullptr;
}
// The bool reaches the procedure as a byte holding 0 or 1, as it does in the other shading
// factories.
KLUContainer CVRXNewPaint::NewAxialShadingServer(KLUContainer a, V b, KLUContainer c, V d, V e, V f,
                                                 bool g) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewAxialShadingServer, a, b, c, d, e, f, uint8_t{g}) : nullptr;
}
KLUContainer CVRXNewPaint::NewRadialShadingServer(KLUContainer a, V b, KLUContainer c, V d, V e,
                                                  V f, bool g) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewRadialShadingServer, a, b, c, d, e, f, uint8_t{g}) : nullptr;
}
KLUContainer CVRXNewPaint::NewFunctionShadingServer(KLUContainer a, V b, KLUContainer c, V d, V e,
                                                    V f, bool g) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewFunctionShadingServer, a, b, c, d, e, f, uint8_t{g}) : nullptr;
}
// The argument order differs from the lattice form: here b is a value and c a container, while
// there b is the container and c the value.
KLUContainer CVRXNewPaint::NewMeshShadingServer(KLUContainer a, V b, KLUContainer c, V d,
                                                KLUContainer e, V f, V g, bool h, bool i) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewMeshShadingServer, a, b, c, d, e, f, g, uint8_t{h}, uint8_t{i}) : nullptr;
}
KLUContainer CVRXNewPaint::NewLatticeShadingServer(KLUContainer a, KLUContainer b, V c, V d,
                                                   KLUContainer e, V f, V g, bool h, bool i) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewLatticeShadingServer, a, b, c, d, e, f, g, uint8_t{h}, uint8_t{i})
           : nullptr;
}
KLUContainer CVRXNewPaint::NewPatternServer(KLUContainer a, V b, V c, V d, KLUContainer e, V f, V g,
                                            V h) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewPatternServer, a, b, c, d, e, f, g, h) : nullptr;
}
KLUContainer CVRXNewPaint::NewPatternGroupServer(KLUContainer a, V b, V c, V d, KLUContainer e,
                                                 V f) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewPatternGroupServer, a, b, c, d, e, f) : nullptr;
}
KLUContainer CVRXNewPaint::NewSoftMaskServer(KLUContainer a, V b, V c, V d, KLUContainer e, V f,
                                             KLUContainer g) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewSoftMaskServer, a, b, c, d, e, f, g) : nullptr;
}
KLUContainer CVRXNewPaint::NewSoftMaskGroupServer(KLUContainer a, V b, V c, KLUContainer d, V e,
                                                  KLUContainer f) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewSoftMaskGroupServer, a, b, c, d, e, f) : nullptr;
}
KLUContainer CVRXNewPaint::NewImageServer(KLUContainer a, V b, V c, V d) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewImageServer, a, b, c, d) : nullptr;
}
// The container comes last, after nine values, where the other server factories start with theirs.
KLUContainer CVRXNewPaint::NewGradientServer(V a, V b, V c, V d, V e, V f, V g, V h, V i,
                                             KLUContainer j) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewGradientServer, a, b, c, d, e, f, g, h, i, j) : nullptr;
}
KLUContainer CVRXNewPaint::NewCompositeServer(KLUContainer a, V b) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewCompositeServer, a, b) : nullptr;
}
KLUContainer CVRXNewPaint::NewCompositeServer2(KLUContainer a) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewCompositeServer2, a) : nullptr;
}
KLUContainer CVRXNewPaint::NewEPSServer(KLUContainer a, V b, V c, V d) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewEPSServer, a, b, c, d) : nullptr;
}
// eps_client goes in front of the four arguments that NewEPSServer takes, which keep their order.
KLUContainer CVRXNewPaint::NewEPSServer2(KLUContainer eps_client, KLUContainer a, V b, V c, V d) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewEPSServer2, eps_client, a, b, c, d) : nullptr;
}
KLUContainer CVRXNewPaint::NewEPSServer3(KLUContainer a, V b, V c, V d) {
  const VRXNewPaintProcs* p = Procs();
  return p ? Make(p->NewEPSServer3, a, b, c, d) : nullptr;
}

// The first argument picks the overload: the container from list selects the KLUContainer form, so
// the call doesn't come back here. Only that handle is passed on, so list has to stay alive until
// the server has been made.
KLUContainer CVRXNewPaint::NewPatternServer(const CVRXDisplayListPort& port, V b, V c, V d,
                                            KLUContainer e, V f, V g, V h) {
  const CVRXDisplayList list(port);
  return NewPatternServer(list.GetContainer(), b, c, d, e, f, g, h);
}

// Works as the port form of NewPatternServer does, with list kept in scope across the forwarded
// call.
KLUContainer CVRXNewPaint::NewSoftMaskServer(const CVRXDisplayListPort& port, V b, V c, V d,
                                             KLUContainer e, V f, KLUContainer g) {
  const CVRXDisplayList list(port);
  return NewSoftMaskServer(list.GetContainer(), b, c, d, e, f, g);
}

bool CVRXNewPaintList::Init() {
  s_procs = g_VRXNewPaintListTable.Get();
  return s_procs != nullptr;
}

// Init has to run before the load, as s_procs may still be null. A missing table gives null; a
// failure status throws in Make.
KLUContainer CVRXNewPaintList::NewPaintList(VRXPaintValue a) {
  if (!Init()) return nullptr;
  return Make(s_procs.load()->NewPaintList, a);
}

// The factory's container is stored without a further reference, so the one release in the
// destructor balances it. The table is looked up whether or not a container was made, so a set
// procs doesn't prove that there is a paint.
CVRXPaint::CVRXPaint(const CVRXColorSpace& space, const float* values)
    : container(CVRXNewPaint::NewConstantServer(space, values)), procs(g_VRXPaintTable.Get()) {}

CVRXPaint::CVRXPaint(KLUContainer from) : container(Referenced(from)) {
  procs = g_VRXPaintTable.Get();
}

// With adopt true the wrapper takes over a reference the caller already owns; with false it adds
// its own and leaves the caller's alone. Adopting a container the caller only borrowed would lead
// to one release too many.
CVRXPaint::CVRXPaint(KLUContainer from, bool adopt) : container(adopt ? from : Referenced(from)) {
  procs = g_VRXPaintTable.Get();
}

CVRXPaint::CVRXPaint(const CVRXPaint& other)
    : container(Referenced(other.container)), procs(other.procs) {}

// The new reference is taken before the old one is released. If other is this same object, a count
// of 1 goes to 2 and back to 1; in the reverse order it would reach 0 first and the container
// could be gone.
CVRXPaint& CVRXPaint::operator=(const CVRXPaint& other) {
  KLUContainer next = Referenced(other.container);
  Release(std::exchange(container, next));
  procs = other.procs;
  return *this;
}

CVRXPaint::~CVRXPaint() {
  Release(container);
}

namespace {

// A returned container into an optional caller's wrapper: a temporary with
// a reference of its own, assigned, then let go.
template <typename Wrapper>
void AssignInto(Wrapper* to, KLUContainer container) {
  if (!to) return;
  const Wrapper temporary(container);
  *to = temporary;
}

// Collects the outputs so that the caller's wrappers are touched only once the status is known.
// The fields start null, so an output the library doesn't write stays null. AssignTo skips a null
// target, but still passes a null container to the wrapper's constructor.
struct PatternOutputs {
  KLUContainer paint = nullptr, space = nullptr, function = nullptr;

  void AssignTo(CVRXPaint* paint_out, CVRXColorSpace* space_out, CVRXFunction* function_out) const {
    AssignInto(paint_out, paint);
    AssignInto(space_out, space);
    AssignInto(function_out, function);
  }
};

}  // namespace

// A failure status throws before the first assignment, which leaves all the caller's wrappers as
// they were. Any of the four output pointers may be null if the caller doesn't want that part.
void CVRXPaint::GetPatternParameters(CVRXDisplayListPort* content, V a, V b, V c, CVRXPaint* paint,
                                     V d, V e, CVRXColorSpace* space, V f,
                                     CVRXFunction* function) const {
  if (!procs) ThrowMissingInterface();
  KLUContainer port = nullptr;
  PatternOutputs out;
  if (KLUError error = procs->GetPatternParameters(container, &port, a, b, c, &out.paint, d, e,
                                                   &out.space, f, &out.function, 0)) {
    ThrowKLUError(error);
  }
  // A display-list port cannot be empty: no content leaves the caller's as
  // it was.
  if (port) AssignInto(content, port);
  out.AssignTo(paint, space, function);
}

// Uses the same procedure as the group overload below, but asks for a display list by passing null
// for the graphic output at the end.
void CVRXPaint::GetPatternParameters2(CVRXDisplayList& content, V a, V b, V c, CVRXPaint* paint,
                                      V d, V e, CVRXColorSpace* space, V f,
                                      CVRXFunction* function) const {
  if (!procs) ThrowMissingInterface();
  KLUContainer list = nullptr;
  PatternOutputs out;
  if (KLUError error = procs->GetPatternParameters2(container, &list, a, b, c, &out.paint, d, e,
                                                    &out.space, f, &out.function, nullptr)) {
    ThrowKLUError(error);
  }
  // Unlike the port form, this hands on a null list too, so success with no content doesn't keep
  // the caller's old list.
  AssignInto(&content, list);
  out.AssignTo(paint, space, function);
}

// Passes null for the list output and takes the content as a graphic from the last argument. Here
// content may be null, in which case the graphic isn't assigned.
void CVRXPaint::GetPatternParameters2(CVRXGraphicGroup* content, V a, V b, V c, CVRXPaint* paint,
                                      V d, V e, CVRXColorSpace* space, V f,
                                      CVRXFunction* function) const {
  if (!procs) ThrowMissingInterface();
  KLUContainer graphic = nullptr;
  PatternOutputs out;
  if (KLUError error = procs->GetPatternParameters2(container, nullptr, a, b, c, &out.paint, d, e,
                                                    &out.space, f, &out.function, &graphic)) {
    ThrowKLUError(error);
  }
  AssignInto(content, graphic);
  out.AssignTo(paint, space, function);
}

}  // namespace KLU_T_MT
