/*
 * Creates page graphics, groups, stripe lists and stroke parameters through library tables, and
 * walks and edits graphics with an iterator. Creation goes through classes whose Init fetches a
 * table into a shared static and whose methods return a bare container, or null without the table.
 * The wrapper constructors near the end take those containers over. The iterator returns graphics
 * either borrowed from the library or with a reference to take over, and the second constructor
 * argument tells the two apart. The group wrapper manages its reference by hand and stays empty
 * for a graphic of another type.
 */
#include "meetrix/client/graphic.h"

#include <utility>

#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::Make;
using graphics_detail::Referenced;
using graphics_detail::Release;

VRXGraphicBaseTable g_VRXGraphicBaseTable;
VRXNewGraphicGroupTable g_VRXNewGraphicGroupTable;
VRXGraphicGroupTable g_VRXGraphicGroupTable;
VRXNewGraphicTable g_VRXNewGraphicTable;
VRXGraphicTable g_VRXGraphicTable;
VRXGraphicMetadataTable g_VRXGraphicMetadataTable;
VRXNewGraphicIteratorTable g_VRXNewGraphicIteratorTable;
VRXGraphicIteratorTable g_VRXGraphicIteratorTable;
VRXStripeListTable g_VRXStripeListTable;
VRXNewStripeListTable g_VRXNewStripeListTable;
VRXStrokeParameterTable g_VRXStrokeParameterTable;
VRXNewStrokeParameterTable g_VRXNewStrokeParameterTable;

// Each creator class has one pointer shared by all threads, null until its Init has run. The store
// and the load are atomic, so two threads running Init together do not race on the pointer.
std::atomic<const VRXNewGraphicProcs*> CVRXNewGraphic::s_procs{nullptr};
std::atomic<const VRXNewGraphicGroupProcs*> CVRXNewGraphicGroup::s_procs{nullptr};
std::atomic<const VRXNewGraphicIteratorProcs*> CVRXNewGraphicIterator::s_procs{nullptr};
std::atomic<const VRXNewStripeListProcs*> CVRXNewStripeList::s_procs{nullptr};
std::atomic<const VRXNewStrokeParameterProcs*> CVRXNewStrokeParameter::s_procs{nullptr};

namespace {

// Fixes the argument type as a single byte holding 1 or 0, so the flags are not forwarded to the
// library as C++ bool.
uint8_t Byte(bool flag) {
  return flag ? 1 : 0;
}

}  // namespace

bool CVRXNewGraphic::Init() {
  // The table is fetched anew each time, so an earlier null does not block later calls. The same
  // holds for the other Init methods here.
  s_procs = g_VRXNewGraphicTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewGraphic::NewVRXGraphicLeaf(C a, V b, C c) {
  return Init() ? Make(s_procs.load()->NewVRXGraphicLeaf, a, b, c) : nullptr;
}

KLUContainer CVRXNewGraphic::NewVRXFullGraphicLeaf(C a, V b, C c, V d, V e, bool f, C g, V h,
                                                   bool i, bool j, bool k, bool l, V m, V n, C o,
                                                   C p, C q, C r, V s) {
  if (!Init()) return nullptr;
  // The arguments keep their order from a to s, and the five bool parameters f, i, j, k and l go
  // through Byte. A new flag has to be converted in the same way.
  return Make(s_procs.load()->NewVRXFullGraphicLeaf, a, b, c, d, e, Byte(f), g, h, Byte(i), Byte(j),
              Byte(k), Byte(l), m, n, o, p, q, r, s);
}

KLUContainer CVRXNewGraphic::NewVRXGraphicMetadata(V a, V b, C c) {
  return Init() ? Make(s_procs.load()->NewVRXGraphicMetadata, a, b, c) : nullptr;
}

KLUContainer CVRXNewGraphic::NewVRXGraphicMetadataDict(C a, C b) {
  return Init() ? Make(s_procs.load()->NewVRXGraphicMetadataDict, a, b) : nullptr;
}

bool CVRXNewGraphicGroup::Init() {
  s_procs = g_VRXNewGraphicGroupTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewGraphicGroup::NewGroup(V a, V b, V c, V d, V e, V f) {
  // The three overloads fill the same eight-argument library call differently. This one puts 0 in
  // the first slot and a to f in slots two to seven, so its a is not the a of the shorter
  // overloads, which lands in slot one.
  return Init() ? Make(s_procs.load()->NewGroup, V{0}, a, b, c, d, e, f, C{}) : nullptr;
}

KLUContainer CVRXNewGraphicGroup::NewGroup(V a, V b, V c) {
  // With three values the call becomes a, b, c, four zeros and an empty last argument. The
  // overload below differs just in supplying that last argument.
  return Init() ? Make(s_procs.load()->NewGroup, a, b, c, V{0}, V{0}, V{0}, V{0}, C{}) : nullptr;
}

KLUContainer CVRXNewGraphicGroup::NewGroup(V a, V b, V c, C d) {
  return Init() ? Make(s_procs.load()->NewGroup, a, b, c, V{0}, V{0}, V{0}, V{0}, d) : nullptr;
}

KLUContainer CVRXNewGraphicGroup::NewFillAndStrokeGroup(C a, V b, C c, V d, V e, bool f, C g, V h,
                                                        V i, bool j, C k, V l, bool m, bool n,
                                                        bool o, bool p, V q, V r, C s, C t, C u,
                                                        C v, V w) {
  if (!Init()) return nullptr;
  // All 23 arguments go across in declaration order. The six flags f, j, m, n, o and p are
  // converted to bytes, and the rest pass unchanged.
  return Make(s_procs.load()->NewFillAndStrokeGroup, a, b, c, d, e, Byte(f), g, h, i, Byte(j), k, l,
              Byte(m), Byte(n), Byte(o), Byte(p), q, r, s, t, u, v, w);
}

bool CVRXNewGraphicIterator::Init() {
  s_procs = g_VRXNewGraphicIteratorTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewGraphicIterator::NewVRXGraphicIterator(KLUContainer a, VRXGraphicValue b,
                                                           VRXGraphicValue c) {
  return Init() ? Make(s_procs.load()->NewVRXGraphicIterator, a, b, c) : nullptr;
}

bool CVRXNewStripeList::Init() {
  s_procs = g_VRXNewStripeListTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewStripeList::NewEmptyStripeList(bool a) {
  return Init() ? Make(s_procs.load()->NewEmptyStripeList, Byte(a)) : nullptr;
}

KLUContainer CVRXNewStripeList::NewSingleStripeList(VRXGraphicValue a, bool b) {
  return Init() ? Make(s_procs.load()->NewSingleStripeList, a, Byte(b)) : nullptr;
}

bool CVRXNewStrokeParameter::Init() {
  s_procs = g_VRXNewStrokeParameterTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewStrokeParameter::NewStrokeParameters(VRXGraphicValue a, VRXGraphicValue b) {
  return Init() ? Make(s_procs.load()->NewStrokeParameters, a, b) : nullptr;
}

KLUContainer CVRXNewStrokeParameter::NewStrokeStripesAndParameters(KLUContainer a,
                                                                   VRXGraphicValue b,
                                                                   VRXGraphicValue c) {
  return Init() ? Make(s_procs.load()->NewStrokeStripesAndParameters, a, b, c) : nullptr;
}

int32_t CVRXGraphic::GetType(KLUContainer graphic) {
  const VRXGraphicProcs* procs = g_VRXGraphicTable.Get();
  // A missing table throws here, whereas the creators return null, because no type value is set
  // aside to mean that the question could not be asked.
  if (!procs) ThrowMissingInterface();
  int32_t type = 0;
  Check(procs->GetType(graphic, &type));
  return type;
}

CVRXGraphicGroup CVRXGraphicBase::GetParentGraphic() const {
  KLUContainer parent = nullptr;
  Check(Table().GetParentGraphic(container, &parent));
  // The group constructor takes its own reference and checks the type, so a null parent or one
  // that is not a group comes back as an empty wrapper, not as an error.
  return CVRXGraphicGroup(parent);
}

// Keeps the graphic only if it is a group. A null container returns early, a group returns with
// its table set, another type falls out of the try block to the release at the end, and an
// exception passes through the catch block.
CVRXGraphicGroup::CVRXGraphicGroup(KLUContainer graphic) : container(Referenced(graphic)) {
  try {
    baseProcs = g_VRXGraphicBaseTable.Get();
    if (!container) return;
    if (CVRXGraphic::GetType(container) == kVRXGraphicGroup) {
      groupProcs = g_VRXGraphicGroupTable.Get();
      return;
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the reference taken in the
    // initializer list must be released here.
    Release(std::exchange(container, nullptr));
    throw;
  }
  // Reached only by a non-null graphic of another type. Clearing the member along with the release
  // keeps the destructor from giving the same reference back twice.
  Release(std::exchange(container, nullptr));
}

CVRXGraphicGroup::CVRXGraphicGroup(const CVRXGraphicGroup& other)
    : container(Referenced(other.container)),
      baseProcs(other.baseProcs),
      groupProcs(other.groupProcs) {}

CVRXGraphicGroup& CVRXGraphicGroup::operator=(const CVRXGraphicGroup& other) {
  // The new reference is taken before the old one is released. On self-assignment with a count of
  // 1 the count goes to 2 and back to 1, while the opposite order could destroy the graphic before
  // it is referenced again.
  KLUContainer next = Referenced(other.container);
  Release(std::exchange(container, next));
  baseProcs = other.baseProcs;
  groupProcs = other.groupProcs;
  return *this;
}

CVRXGraphicGroup::~CVRXGraphicGroup() {
  Release(container);
}

CVRXGraphicIterator::CVRXGraphicIterator(KLUContainer a, VRXGraphicValue b, VRXGraphicValue c)
    : TVRXTableWrapper(CVRXNewGraphicIterator::NewVRXGraphicIterator(a, b, c), true) {}

CVRXGraphicBase CVRXGraphicIterator::PeekCurGraphic() const {
  KLUContainer graphic = nullptr;
  Check(Table().PeekCurGraphic(container, &graphic));
  // The library keeps its own hold on the current graphic, so the wrapper is built without true
  // and takes a separate reference.
  return CVRXGraphicBase(graphic);
}

CVRXGraphicBase CVRXGraphicIterator::CloneCurGraphic() const {
  KLUContainer graphic = nullptr;
  Check(Table().CloneCurGraphic(container, &graphic));
  // The clone is a new object whose reference belongs to the caller, hence true. Leaving it out
  // would add a reference that nobody gives back.
  return CVRXGraphicBase(graphic, true);
}

CVRXGraphicBase CVRXGraphicIterator::RemoveAndKeepCurGraphic() const {
  KLUContainer graphic = nullptr;
  Check(Table().RemoveAndKeepCurGraphic(container, &graphic));
  // The graphic has left the list and its reference passes to the caller, so it is taken over as
  // with a clone.
  return CVRXGraphicBase(graphic, true);
}

// The const on this and the next two methods covers the wrapper's members only. The library object
// behind the container does change, so other wrappers of the same list see the edit.
void CVRXGraphicIterator::AppendToCurGraphic(const CVRXGraphicBase& graphic) const {
  Check(Table().AppendToCurGraphic(container, graphic.GetContainer()));
}

void CVRXGraphicIterator::PrependToCurGraphic(const CVRXGraphicBase& graphic) const {
  Check(Table().PrependToCurGraphic(container, graphic.GetContainer()));
}

void CVRXGraphicIterator::ReplaceCurGraphic(const CVRXGraphicBase& graphic) const {
  Check(Table().ReplaceCurGraphic(container, graphic.GetContainer()));
}

CVRXStripeList::CVRXStripeList(bool a)
    : TVRXTableWrapper(CVRXNewStripeList::NewEmptyStripeList(a), true) {}

CVRXStripeList::CVRXStripeList(VRXGraphicValue a, bool b)
    : TVRXTableWrapper(CVRXNewStripeList::NewSingleStripeList(a, b), true) {}

CVRXStrokeParameter::CVRXStrokeParameter(VRXGraphicValue a, VRXGraphicValue b)
    : TVRXTableWrapper(CVRXNewStrokeParameter::NewStrokeParameters(a, b), true) {}

// The stripes wrapper is unpacked to its container here, since the creator below works with bare
// containers, and the result is taken over like the other new objects.
CVRXStrokeParameter::CVRXStrokeParameter(const CVRXStripeList& stripes, VRXGraphicValue b,
                                         VRXGraphicValue c)
    : TVRXTableWrapper(
          CVRXNewStrokeParameter::NewStrokeStripesAndParameters(stripes.GetContainer(), b, c),
          true) {}

}  // namespace KLU_T_MT
