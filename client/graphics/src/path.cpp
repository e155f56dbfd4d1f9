/*
 * Creates paths, text paths, compositors and render options through procedure tables, with one
 * atomic table pointer for each of the three factory classes. The factories run Init first and
 * return null if it finds no table; otherwise they pass the slot and their converted arguments to
 * Make. The path factories also fold their bools into one flag word.
 */
#include "meetrix/client/path.h"

#include "wrap_support.h"

namespace KLU_T_MT {

using graphics_detail::Check;
using graphics_detail::Make;

VRXNewPathTable g_VRXNewPathTable;
VRXPathTable g_VRXPathTable;
VRXSharedBezierPathTable g_VRXSharedBezierPathTable;
VRXNewCompositorTable g_VRXNewCompositorTable;
VRXCompositorTable g_VRXCompositorTable;
VRXNewRenderOptionsTable g_VRXNewRenderOptionsTable;
VRXRenderOptionsTable g_VRXRenderOptionsTable;

std::atomic<const VRXNewPathProcs*> CVRXNewPath::s_procs{nullptr};
std::atomic<const VRXNewCompositorProcs*> CVRXNewCompositor::s_procs{nullptr};
std::atomic<const VRXNewRenderOptionsProcs*> CVRXNewRenderOptions::s_procs{nullptr};

namespace {

// The callers list their bools as f1, f3, f4, f2, but Mask wants them in number order. All are
// plain bools, so a mixed-up call would compile and set the wrong bits.
uint32_t Mask(bool f1, bool f2, bool f3, bool f4) {
  return (f1 ? kVRXPathFlag1 : 0) | (f2 ? kVRXPathFlag2 : 0) | (f3 ? kVRXPathFlag3 : 0) |
         (f4 ? kVRXPathFlag4 : 0);
}

}  // namespace

bool CVRXNewPath::Init() {
  s_procs = g_VRXNewPathTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewPath::NewPath(V a, V b, V c, bool f1, V d, bool f3, bool f4, bool f2, V e,
                                  const CVRXContainerHolder& w) {
  if (!Init()) return nullptr;
  // The slot wants addresses for b and c. The buffer overload fills these places with p.second and
  // then p.first, in that order.
  return Make(s_procs.load()->NewPath, a, reinterpret_cast<const void*>(b),
              reinterpret_cast<const void*>(c), d, Mask(f1, f2, f3, f4), e, w.GetContainer());
}

KLUContainer CVRXNewPath::NewPath(const VRXPathBuffer& p, bool f1, V b, bool f3, bool f4, bool f2,
                                  V e, const CVRXContainerHolder& w) {
  if (!Init()) return nullptr;
  // first_end points one past the last element, and the subtraction counts elements, not bytes: a
  // first_end five elements beyond first gives 5. Equal pointers give 0, which is passed on.
  const auto count = static_cast<V>(p.first_end - p.first);
  return Make(s_procs.load()->NewPath, count, p.second, static_cast<const void*>(p.first), b,
              Mask(f1, f2, f3, f4), e, w.GetContainer());
}

KLUContainer CVRXNewPath::NewTextPath(const CVRXContainerHolder& t, V a, V b, V c, bool f4, bool f2,
                                      V e, const CVRXContainerHolder& w) {
  if (!Init()) return nullptr;
  // A text path knows two flags only: 2 for f2, 4 for f4.
  const uint32_t mask = (f2 ? kVRXPathFlag2 : 0) | (f4 ? kVRXPathFlag3 : 0);
  return Make(s_procs.load()->NewTextPath, t.GetContainer(), a, b, c, mask, e, w.GetContainer());
}

bool CVRXNewCompositor::Init() {
  s_procs = g_VRXNewCompositorTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewCompositor::NewWindow(V a, V b, V c, V d, V e, V f) {
  // The condition is evaluated before the chosen branch, so Init has stored the pointer by the
  // time it is loaded.
  return Init() ? Make(s_procs.load()->NewWindow, a, b, c, d, e, f) : nullptr;
}

KLUContainer CVRXNewCompositor::NewBounds(V a, V b, V c, V d, V e, V f) {
  return Init() ? Make(s_procs.load()->NewBounds, a, b, c, d, e, f) : nullptr;
}

bool CVRXNewRenderOptions::Init() {
  s_procs = g_VRXNewRenderOptionsTable.Get();
  return s_procs != nullptr;
}

KLUContainer CVRXNewRenderOptions::NewRenderOptions(VRXPathValue a) {
  return Init() ? Make(s_procs.load()->NewRenderOptions, a) : nullptr;
}

}  // namespace KLU_T_MT
