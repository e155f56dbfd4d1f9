#pragma once
// The graphics library's display graph: leaves and groups in a tree,
// metadata nodes, iterators that walk and edit the tree, and the stripe
// lists and stroke parameters of compound strokes. A wrapper owns one
// reference of its container; a factory whose table cannot be bound
// answers a null container.

#include <atomic>
#include <cstdint>

#include "meetrix/client/static_table.h"
#include "meetrix/client/table_wrapper.h"
#include "meetrix/vrx/graphic_names.h"
#include "meetrix/vrx/graphic_procs.h"

namespace KLU_T_MT {

using VRXGraphicBaseTable = TKLUStaticTable<VRXGraphicBaseProcs, vrx_names::kGraphicBase>;
using VRXNewGraphicGroupTable =
    TKLUStaticTable<VRXNewGraphicGroupProcs, vrx_names::kNewGraphicGroup>;
using VRXGraphicGroupTable = TKLUStaticTable<VRXGraphicGroupProcs, vrx_names::kGraphicGroup>;
using VRXNewGraphicTable = TKLUStaticTable<VRXNewGraphicProcs, vrx_names::kNewGraphic>;
using VRXGraphicTable = TKLUStaticTable<VRXGraphicProcs, vrx_names::kGraphic>;
using VRXGraphicMetadataTable =
    TKLUStaticTable<VRXGraphicMetadataProcs, vrx_names::kGraphicMetadata>;
using VRXNewGraphicIteratorTable =
    TKLUStaticTable<VRXNewGraphicIteratorProcs, vrx_names::kNewGraphicIterator>;
using VRXGraphicIteratorTable =
    TKLUStaticTable<VRXGraphicIteratorProcs, vrx_names::kGraphicIterator>;
using VRXStripeListTable = TKLUStaticTable<VRXStripeListProcs, vrx_names::kStripeList>;
using VRXNewStripeListTable = TKLUStaticTable<VRXNewStripeListProcs, vrx_names::kNewStripeList>;
using VRXStrokeParameterTable =
    TKLUStaticTable<VRXStrokeParameterProcs, vrx_names::kStrokeParameter>;
using VRXNewStrokeParameterTable =
    TKLUStaticTable<VRXNewStrokeParameterProcs, vrx_names::kNewStrokeParameter>;
extern VRXGraphicBaseTable g_VRXGraphicBaseTable;
extern VRXNewGraphicGroupTable g_VRXNewGraphicGroupTable;
extern VRXGraphicGroupTable g_VRXGraphicGroupTable;
extern VRXNewGraphicTable g_VRXNewGraphicTable;
extern VRXGraphicTable g_VRXGraphicTable;
extern VRXGraphicMetadataTable g_VRXGraphicMetadataTable;
extern VRXNewGraphicIteratorTable g_VRXNewGraphicIteratorTable;
extern VRXGraphicIteratorTable g_VRXGraphicIteratorTable;
extern VRXStripeListTable g_VRXStripeListTable;
extern VRXNewStripeListTable g_VRXNewStripeListTable;
extern VRXStrokeParameterTable g_VRXStrokeParameterTable;
extern VRXNewStrokeParameterTable g_VRXNewStrokeParameterTable;

// Factories: C arguments are containers of wrappers, V plain values passed
// through unchanged, B byte flags.
class CVRXNewGraphic {
 public:
  using C = KLUContainer;
  using V = VRXGraphicValue;
  static bool Init();
  static KLUContainer NewVRXGraphicLeaf(C a, V b, C c);
  static KLUContainer NewVRXFullGraphicLeaf(C a, V b, C c, V d, V e, bool f, C g, V h, bool i,
                                            bool j, bool k, bool l, V m, V n, C o, C p, C q, C r,
                                            V s);
  static KLUContainer NewVRXGraphicMetadata(V a, V b, C c);
  static KLUContainer NewVRXGraphicMetadataDict(C a, C b);

 private:
  static std::atomic<const VRXNewGraphicProcs*> s_procs;
};

class CVRXNewGraphicGroup {
 public:
  using C = KLUContainer;
  using V = VRXGraphicValue;
  static bool Init();
  // (0, a..f, 0).
  static KLUContainer NewGroup(V a, V b, V c, V d, V e, V f);
  // (a, b, c, 0, 0, 0, 0, 0).
  static KLUContainer NewGroup(V a, V b, V c);
  // (a, b, c, 0, 0, 0, 0, d).
  static KLUContainer NewGroup(V a, V b, V c, C d);
  static KLUContainer NewFillAndStrokeGroup(C a, V b, C c, V d, V e, bool f, C g, V h, V i, bool j,
                                            C k, V l, bool m, bool n, bool o, bool p, V q, V r, C s,
                                            C t, C u, C v, V w);

 private:
  static std::atomic<const VRXNewGraphicGroupProcs*> s_procs;
};

class CVRXNewGraphicIterator {
 public:
  static bool Init();
  static KLUContainer NewVRXGraphicIterator(KLUContainer a, VRXGraphicValue b, VRXGraphicValue c);

 private:
  static std::atomic<const VRXNewGraphicIteratorProcs*> s_procs;
};

class CVRXNewStripeList {
 public:
  static bool Init();
  static KLUContainer NewEmptyStripeList(bool a);
  static KLUContainer NewSingleStripeList(VRXGraphicValue a, bool b);

 private:
  static std::atomic<const VRXNewStripeListProcs*> s_procs;
};

class CVRXNewStrokeParameter {
 public:
  static bool Init();
  static KLUContainer NewStrokeParameters(VRXGraphicValue a, VRXGraphicValue b);
  static KLUContainer NewStrokeStripesAndParameters(KLUContainer a, VRXGraphicValue b,
                                                    VRXGraphicValue c);

 private:
  static std::atomic<const VRXNewStrokeParameterProcs*> s_procs;
};

class CVRXGraphicGroup;

class CVRXGraphic {
 public:
  // The node's type (1 for a group); a failure status raises.
  static int32_t GetType(KLUContainer graphic);
};

class CVRXGraphicBase : public TVRXTableWrapper<VRXGraphicBaseProcs, g_VRXGraphicBaseTable> {
 public:
  using TVRXTableWrapper::TVRXTableWrapper;
  // The parent, as a group wrapper with a reference of its own (empty for
  // no parent or one that is no group).
  CVRXGraphicGroup GetParentGraphic() const;
};

// Holds its node only when the node is a group; any other node is let go
// and the wrapper stays empty (its tables are then not to be used).
class CVRXGraphicGroup {
 public:
  CVRXGraphicGroup() = default;
  // Takes a reference of a group node.
  explicit CVRXGraphicGroup(KLUContainer graphic);
  CVRXGraphicGroup(const CVRXGraphicGroup& other);
  CVRXGraphicGroup& operator=(const CVRXGraphicGroup& other);
  ~CVRXGraphicGroup();

  KLUContainer GetContainer() const { return container; }
  const VRXGraphicBaseProcs* BaseProcs() const { return baseProcs; }
  const VRXGraphicGroupProcs* GroupProcs() const { return groupProcs; }

 private:
  KLUContainer container = nullptr;
  const VRXGraphicBaseProcs* baseProcs = nullptr;
  const VRXGraphicGroupProcs* groupProcs = nullptr;
};

class CVRXGraphicIterator
    : public TVRXTableWrapper<VRXGraphicIteratorProcs, g_VRXGraphicIteratorTable> {
 public:
  using TVRXTableWrapper::TVRXTableWrapper;
  // A new iterator over (a, b, c); the factory's container is kept as it
  // comes.
  CVRXGraphicIterator(KLUContainer a, VRXGraphicValue b, VRXGraphicValue c);
  // The current node with a reference of the wrapper's own.
  CVRXGraphicBase PeekCurGraphic() const;
  // Nodes handed over to the caller: kept without a reference added.
  CVRXGraphicBase CloneCurGraphic() const;
  CVRXGraphicBase RemoveAndKeepCurGraphic() const;
  void AppendToCurGraphic(const CVRXGraphicBase& graphic) const;
  void PrependToCurGraphic(const CVRXGraphicBase& graphic) const;
  void ReplaceCurGraphic(const CVRXGraphicBase& graphic) const;
};

class CVRXStripeList : public TVRXTableWrapper<VRXStripeListProcs, g_VRXStripeListTable> {
 public:
  using TVRXTableWrapper::TVRXTableWrapper;
  // A new empty list, or one of a single stripe; kept as it comes.
  explicit CVRXStripeList(bool a);
  CVRXStripeList(VRXGraphicValue a, bool b);
};

class CVRXStrokeParameter
    : public TVRXTableWrapper<VRXStrokeParameterProcs, g_VRXStrokeParameterTable> {
 public:
  using TVRXTableWrapper::TVRXTableWrapper;
  // New stroke parameters, plain or with stripes; kept as they come.
  CVRXStrokeParameter(VRXGraphicValue a, VRXGraphicValue b);
  CVRXStrokeParameter(const CVRXStripeList& stripes, VRXGraphicValue b, VRXGraphicValue c);
};

}  // namespace KLU_T_MT
