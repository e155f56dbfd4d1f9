#pragma once
// Paint servers of the graphics library: the paint factories, paint lists
// and the paint wrapper. A wrapper owns one reference of its container; a
// factory whose table cannot be bound answers a null container.

#include <atomic>
#include <cstdint>

#include "meetrix/client/color.h"
#include "meetrix/client/static_table.h"
#include "meetrix/vrx/paint_names.h"
#include "meetrix/vrx/paint_procs.h"

namespace KLU_T_MT {

class CVRXDisplayList;
class CVRXDisplayListPort;
class CVRXFunction;
class CVRXGraphicGroup;

using VRXMultiPlexPortTable = TKLUStaticTable<VRXMultiPlexPortProcs, vrx_names::kMultiPlexPort>;
using VRXNewPaintTable = TKLUStaticTable<VRXNewPaintProcs, vrx_names::kNewPaint>;
using VRXPaintTable = TKLUStaticTable<VRXPaintProcs, vrx_names::kPaint>;
using VRXNewPaintListTable = TKLUStaticTable<VRXNewPaintListProcs, vrx_names::kNewPaintList>;
using VRXPaintListTable = TKLUStaticTable<VRXPaintListProcs, vrx_names::kPaintList>;
extern VRXMultiPlexPortTable g_VRXMultiPlexPortTable;
extern VRXNewPaintTable g_VRXNewPaintTable;
extern VRXPaintTable g_VRXPaintTable;
extern VRXNewPaintListTable g_VRXNewPaintListTable;
extern VRXPaintListTable g_VRXPaintListTable;

// One wrapper per factory slot; plain values (V) and byte flags (B) pass
// through unchanged, wrappers' containers (C) as their containers.
class CVRXNewPaint {
 public:
  using V = VRXPaintValue;
  static bool Init();
  static KLUContainer NewConstantServer(const CVRXColorSpace& space, const float* values);
  static KLUContainer NewAxialShadingServer(KLUContainer a, V b, KLUContainer c, V d, V e, V f,
                                            bool g);
  static KLUContainer NewRadialShadingServer(KLUContainer a, V b, KLUContainer c, V d, V e, V f,
                                             bool g);
  static KLUContainer NewFunctionShadingServer(KLUContainer a, V b, KLUContainer c, V d, V e, V f,
                                               bool g);
  static KLUContainer NewMeshShadingServer(KLUContainer a, V b, KLUContainer c, V d, KLUContainer e,
                                           V f, V g, bool h, bool i);
  static KLUContainer NewLatticeShadingServer(KLUContainer a, KLUContainer b, V c, V d,
                                              KLUContainer e, V f, V g, bool h, bool i);
  static KLUContainer NewPatternServer(KLUContainer a, V b, V c, V d, KLUContainer e, V f, V g,
                                       V h);
  static KLUContainer NewPatternGroupServer(KLUContainer a, V b, V c, V d, KLUContainer e, V f);
  static KLUContainer NewSoftMaskServer(KLUContainer a, V b, V c, V d, KLUContainer e, V f,
                                        KLUContainer g);
  // The port's display list goes first, held for the call only (also when
  // the call raises).
  static KLUContainer NewPatternServer(const CVRXDisplayListPort& port, V b, V c, V d,
                                       KLUContainer e, V f, V g, V h);
  static KLUContainer NewSoftMaskServer(const CVRXDisplayListPort& port, V b, V c, V d,
                                        KLUContainer e, V f, KLUContainer g);
  static KLUContainer NewSoftMaskGroupServer(KLUContainer a, V b, V c, KLUContainer d, V e,
                                             KLUContainer f);
  static KLUContainer NewImageServer(KLUContainer a, V b, V c, V d);
  static KLUContainer NewGradientServer(V a, V b, V c, V d, V e, V f, V g, V h, V i,
                                        KLUContainer j);
  static KLUContainer NewCompositeServer(KLUContainer a, V b);
  static KLUContainer NewCompositeServer2(KLUContainer a);
  static KLUContainer NewEPSServer(KLUContainer a, V b, V c, V d);
  static KLUContainer NewEPSServer2(KLUContainer eps_client, KLUContainer a, V b, V c, V d);
  static KLUContainer NewEPSServer3(KLUContainer a, V b, V c, V d);

 private:
  static const VRXNewPaintProcs* Procs();
  static std::atomic<const VRXNewPaintProcs*> s_procs;
};

class CVRXNewPaintList {
 public:
  static bool Init();
  static KLUContainer NewPaintList(VRXPaintValue a);

 private:
  static std::atomic<const VRXNewPaintListProcs*> s_procs;
};

class CVRXPaint {
 public:
  CVRXPaint() = default;
  // A constant paint: one value per component of the space; the factory's
  // reference is adopted.
  CVRXPaint(const CVRXColorSpace& space, const float* values);
  // Wraps an existing paint with a reference of its own. The table is bound
  // also for a null container.
  explicit CVRXPaint(KLUContainer container);
  // Adds a reference unless `adopt` is set.
  CVRXPaint(KLUContainer container, bool adopt);
  CVRXPaint(const CVRXPaint& other);
  CVRXPaint& operator=(const CVRXPaint& other);
  ~CVRXPaint();

  KLUContainer GetContainer() const { return container; }
  const VRXPaintProcs* Procs() const { return procs; }

  // Pattern parameters: plain values pass through; each component the
  // caller gives a wrapper for is assigned with a reference of that
  // wrapper's own (null pointers skip their component). A failure status
  // raises and assigns nothing.
  using V = VRXPaintValue;
  void GetPatternParameters(CVRXDisplayListPort* content, V a, V b, V c, CVRXPaint* paint, V d, V e,
                            CVRXColorSpace* space, V f, CVRXFunction* function) const;
  // The content as a display list, always assigned.
  void GetPatternParameters2(CVRXDisplayList& content, V a, V b, V c, CVRXPaint* paint, V d, V e,
                             CVRXColorSpace* space, V f, CVRXFunction* function) const;
  // The content as a graphic group (empty unless the graphic is a group).
  void GetPatternParameters2(CVRXGraphicGroup* content, V a, V b, V c, CVRXPaint* paint, V d, V e,
                             CVRXColorSpace* space, V f, CVRXFunction* function) const;

 private:
  KLUContainer container = nullptr;
  const VRXPaintProcs* procs = nullptr;
};

}  // namespace KLU_T_MT
