#pragma once
// Paths, compositors and render options of the graphics library: their
// factories and holders. A factory whose table cannot be bound answers a
// null container; a holder owns one reference.

#include <atomic>
#include <cstdint>

#include "meetrix/client/display_list.h"
#include "meetrix/client/static_table.h"
#include "meetrix/client/table_wrapper.h"
#include "meetrix/vrx/path_names.h"
#include "meetrix/vrx/path_procs.h"

namespace KLU_T_MT {

using VRXNewPathTable = TKLUStaticTable<VRXNewPathProcs, vrx_names::kNewPath>;
using VRXPathTable = TKLUStaticTable<VRXPathProcs, vrx_names::kPath>;
using VRXSharedBezierPathTable =
    TKLUStaticTable<VRXSharedBezierPathProcs, vrx_names::kSharedBezierPath>;
using VRXNewCompositorTable = TKLUStaticTable<VRXNewCompositorProcs, vrx_names::kNewCompositor>;
using VRXCompositorTable = TKLUStaticTable<VRXCompositorProcs, vrx_names::kCompositor>;
using VRXNewRenderOptionsTable =
    TKLUStaticTable<VRXNewRenderOptionsProcs, vrx_names::kNewRenderOptions>;
using VRXRenderOptionsTable = TKLUStaticTable<VRXRenderOptionsProcs, vrx_names::kRenderOptions>;
extern VRXNewPathTable g_VRXNewPathTable;
extern VRXPathTable g_VRXPathTable;
extern VRXSharedBezierPathTable g_VRXSharedBezierPathTable;
extern VRXNewCompositorTable g_VRXNewCompositorTable;
extern VRXCompositorTable g_VRXCompositorTable;
extern VRXNewRenderOptionsTable g_VRXNewRenderOptionsTable;
extern VRXRenderOptionsTable g_VRXRenderOptionsTable;

class CVRXPath : public CVRXContainerHolder {
 public:
  using CVRXContainerHolder::CVRXContainerHolder;
};

class CVRXCompositor : public CVRXContainerHolder {
 public:
  using CVRXContainerHolder::CVRXContainerHolder;
};

class CVRXRenderOptions : public CVRXContainerHolder {
 public:
  using CVRXContainerHolder::CVRXContainerHolder;
};

// The flags become one mask: 1 for f1, 2 for f2, 4 for f3, 8 for f4 (a text
// path's mask is 2 for f2 and 4 for f4). Other values pass through unchanged.
class CVRXNewPath {
 public:
  using V = VRXPathValue;
  static bool Init();
  static KLUContainer NewPath(V a, V b, V c, bool f1, V d, bool f3, bool f4, bool f2, V e,
                              const CVRXContainerHolder& w);
  // From the caller's path buffer: the number of 32-bit entries of its first
  // array, its second array, then its first array.
  static KLUContainer NewPath(const VRXPathBuffer& p, bool f1, V b, bool f3, bool f4, bool f2, V e,
                              const CVRXContainerHolder& w);
  static KLUContainer NewTextPath(const CVRXContainerHolder& t, V a, V b, V c, bool f4, bool f2,
                                  V e, const CVRXContainerHolder& w);

 private:
  static std::atomic<const VRXNewPathProcs*> s_procs;
};

class CVRXNewCompositor {
 public:
  using V = VRXPathValue;
  static bool Init();
  static KLUContainer NewWindow(V a, V b, V c, V d, V e, V f);
  static KLUContainer NewBounds(V a, V b, V c, V d, V e, V f);

 private:
  static std::atomic<const VRXNewCompositorProcs*> s_procs;
};

class CVRXNewRenderOptions {
 public:
  static bool Init();
  static KLUContainer NewRenderOptions(VRXPathValue a);

 private:
  static std::atomic<const VRXNewRenderOptionsProcs*> s_procs;
};

}  // namespace KLU_T_MT
