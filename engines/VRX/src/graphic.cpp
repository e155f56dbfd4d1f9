// The display graph: groups own their children (one reference each), a node
// knows its parent without owning it, and iterators walk and edit a group's
// subtree. Leaves keep a path of the path family and a paint. What is not
// implemented answers "not implemented: <procedure>".

#include <algorithm>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/graphic_names.h"
#include "meetrix/vrx/graphic_procs.h"

namespace vrx {
namespace {

KLUClass g_graphic_class = nullptr;
KLUClass g_iterator_class = nullptr;

// Trees deeper than this are refused, so walks stay bounded.
constexpr int kMaxDepth = 256;

struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();
  int32_t type = kVRXGraphicLeaf;
  KLUContainer parent = nullptr;  // not owned; cleared when the parent goes
  std::vector<Ref> children;
  Ref path, paint;
  VRXGraphicValue value = 0;
};

Node* NodeOf(KLUContainer container) {
  return InstanceOf<Node>(container, g_graphic_class);
}

Node::~Node() {
  for (const Ref& child : children) {
    if (Node* node = NodeOf(child.Get())) node->parent = nullptr;
  }
}

Node& CheckedNode(KLUContainer container) {
  Node* node = NodeOf(container);
  if (!node) throw Failure("not a graphic");
  return *node;
}

KLUContainer MakeNode(std::unique_ptr<Node> node) {
  return NewInstance(g_graphic_class, std::move(node), true);
}

int Depth(KLUContainer container) {
  int depth = 0;
  for (Node* node = NodeOf(container); node && node->parent; node = NodeOf(node->parent)) {
    if (++depth > kMaxDepth) break;
  }
  return depth;
}

int Height(const Node& node, int limit) {
  if (limit < 0) throw Failure("display graph too deep");
  int height = 0;
  for (const Ref& child : node.children) {
    height = std::max(height, 1 + Height(CheckedNode(child.Get()), limit - 1));
  }
  return height;
}

// Inserts `graphic` (of no parent, not an ancestor of `group`) into the
// group before `at`.
void Insert(KLUContainer group, size_t at, KLUContainer graphic) {
  Node& parent = CheckedNode(group);
  Node& child = CheckedNode(graphic);
  if (parent.type != kVRXGraphicGroup) throw Failure("not a group");
  if (child.parent) throw Failure("the graphic already has a parent");
  for (KLUContainer up = group; up; up = CheckedNode(up).parent) {
    if (up == graphic) throw Failure("a group cannot contain itself");
  }
  if (Depth(group) + 1 + Height(child, kMaxDepth) > kMaxDepth) {
    throw Failure("display graph too deep");
  }
  parent.children.insert(parent.children.begin() + ptrdiff_t(std::min(at, parent.children.size())),
                         Ref(graphic));
  child.parent = group;
}

// The child taken out of its parent; the caller gets the parent's reference.
Ref TakeOut(KLUContainer graphic) {
  Node& child = CheckedNode(graphic);
  Node& parent = CheckedNode(child.parent);
  auto it = std::find_if(parent.children.begin(), parent.children.end(),
                         [&](const Ref& r) { return r.Get() == graphic; });
  if (it == parent.children.end()) throw Failure("damaged display graph");
  Ref taken = std::move(*it);
  parent.children.erase(it);
  child.parent = nullptr;
  return taken;
}

std::unique_ptr<Node> Clone(const Node& from, int limit) {
  if (limit < 0) throw Failure("display graph too deep");
  auto node = std::make_unique<Node>();
  node->type = from.type;
  node->path = from.path;
  node->paint = from.paint;
  node->value = from.value;
  for (const Ref& child : from.children) {
    Ref copy(MakeNode(Clone(CheckedNode(child.Get()), limit - 1)));
    Base().containers.Release(copy.Get());  // the Ref's reference is the only one
    node->children.push_back(std::move(copy));
  }
  return node;
}

KLUError NewGroup(KLUContainer* out, VRXGraphicValue, VRXGraphicValue, VRXGraphicValue,
                  VRXGraphicValue, VRXGraphicValue, VRXGraphicValue, VRXGraphicValue,
                  KLUContainer) {
  *OutParam(out) = nullptr;
  auto node = std::make_unique<Node>();
  node->type = kVRXGraphicGroup;
  *out = MakeNode(std::move(node));
  return nullptr;
}

KLUError NewLeaf(KLUContainer* out, KLUContainer path, VRXGraphicValue value, KLUContainer paint) {
  *OutParam(out) = nullptr;
  auto node = std::make_unique<Node>();
  node->path = Ref(path);
  node->paint = Ref(paint);
  node->value = value;
  *out = MakeNode(std::move(node));
  return nullptr;
}

KLUError NewMetadata(KLUContainer* out, VRXGraphicValue a, VRXGraphicValue, KLUContainer) {
  *OutParam(out) = nullptr;
  auto node = std::make_unique<Node>();
  node->type = kVRXGraphicMetadata;
  node->value = a;
  *out = MakeNode(std::move(node));
  return nullptr;
}

KLUError GetType(KLUContainer graphic, int32_t* type) {
  *OutParam(type) = CheckedNode(graphic).type;
  return nullptr;
}

KLUError GetParent(KLUContainer graphic, KLUContainer* parent) {
  *OutParam(parent) = CheckedNode(graphic).parent;
  return nullptr;
}

KLUError AppendGraphic(KLUContainer group, KLUContainer graphic) {
  Insert(group, CheckedNode(group).children.size(), graphic);
  return nullptr;
}

KLUError PrependGraphic(KLUContainer group, KLUContainer graphic) {
  Insert(group, 0, graphic);
  return nullptr;
}

// An iterator stands on one node below its root (or on none, when the root
// has no children).
struct Iterator {
  Ref root;
  Ref current;
};

Iterator& CheckedIterator(KLUContainer container) {
  auto* it = InstanceOf<Iterator>(container, g_iterator_class);
  if (!it) throw Failure("not a graphic iterator");
  return *it;
}

KLUContainer Current(const Iterator& it) {
  if (!it.current.Get()) throw Failure("the iterator stands on no graphic");
  return it.current.Get();
}

size_t IndexInParent(KLUContainer graphic) {
  const Node& parent = CheckedNode(CheckedNode(graphic).parent);
  for (size_t i = 0; i < parent.children.size(); ++i) {
    if (parent.children[i].Get() == graphic) return i;
  }
  throw Failure("damaged display graph");
}

KLUError NewIterator(KLUContainer* out, KLUContainer root, VRXGraphicValue, VRXGraphicValue) {
  *OutParam(out) = nullptr;
  const Node& group = CheckedNode(root);
  if (group.type != kVRXGraphicGroup) throw Failure("not a group");
  auto it = std::make_unique<Iterator>();
  it->root = Ref(root);
  if (!group.children.empty()) it->current = group.children.front();
  *out = NewInstance(g_iterator_class, std::move(it), true);
  return nullptr;
}

KLUError Descend(KLUContainer iterator, int32_t* moved) {
  Iterator& it = CheckedIterator(iterator);
  *OutParam(moved) = 0;
  const Node& node = CheckedNode(Current(it));
  if (node.type != kVRXGraphicGroup || node.children.empty()) return nullptr;
  it.current = node.children.front();
  *moved = 1;
  return nullptr;
}

KLUError Ascend(KLUContainer iterator, int32_t* moved) {
  Iterator& it = CheckedIterator(iterator);
  *OutParam(moved) = 0;
  const KLUContainer parent = CheckedNode(Current(it)).parent;
  if (!parent || parent == it.root.Get()) return nullptr;
  it.current = Ref(parent);
  *moved = 1;
  return nullptr;
}

KLUError Step(KLUContainer iterator, int32_t* moved, bool forward) {
  Iterator& it = CheckedIterator(iterator);
  *OutParam(moved) = 0;
  const KLUContainer current = Current(it);
  const Node& parent = CheckedNode(CheckedNode(current).parent);
  const size_t index = IndexInParent(current);
  if (forward ? index + 1 >= parent.children.size() : index == 0) return nullptr;
  it.current = parent.children[forward ? index + 1 : index - 1];
  *moved = 1;
  return nullptr;
}

KLUError Advance(KLUContainer iterator, int32_t* moved) {
  return Step(iterator, moved, true);
}

KLUError Retreat(KLUContainer iterator, int32_t* moved) {
  return Step(iterator, moved, false);
}

KLUError PeekCurGraphic(KLUContainer iterator, KLUContainer* graphic) {
  *OutParam(graphic) = Current(CheckedIterator(iterator));
  return nullptr;
}

KLUError CloneCurGraphic(KLUContainer iterator, KLUContainer* graphic) {
  *OutParam(graphic) = nullptr;
  *graphic = MakeNode(Clone(CheckedNode(Current(CheckedIterator(iterator))), kMaxDepth));
  return nullptr;
}

// Takes the current node out; the iterator moves to the next sibling, else
// the previous one, else the parent (or nothing at the root).
Ref RemoveCurrent(Iterator& it) {
  const KLUContainer current = Current(it);
  const KLUContainer parent = CheckedNode(current).parent;
  const size_t index = IndexInParent(current);
  Ref taken = TakeOut(current);
  const Node& p = CheckedNode(parent);
  if (index < p.children.size()) {
    it.current = p.children[index];
  } else if (index > 0) {
    it.current = p.children[index - 1];
  } else {
    it.current = parent == it.root.Get() ? Ref() : Ref(parent);
  }
  return taken;
}

KLUError RemoveCurGraphic(KLUContainer iterator) {
  RemoveCurrent(CheckedIterator(iterator));
  return nullptr;
}

KLUError RemoveAndKeepCurGraphic(KLUContainer iterator, KLUContainer* graphic) {
  *OutParam(graphic) = nullptr;
  Ref taken = RemoveCurrent(CheckedIterator(iterator));
  *graphic = taken.Share();
  return nullptr;
}

// New nodes go beside the current one (or as the root's first child when
// the iterator stands on none).
KLUError InsertBeside(KLUContainer iterator, KLUContainer graphic, size_t offset) {
  Iterator& it = CheckedIterator(iterator);
  if (!it.current.Get()) {
    Insert(it.root.Get(), 0, graphic);
    it.current = Ref(graphic);
    return nullptr;
  }
  const KLUContainer current = it.current.Get();
  Insert(CheckedNode(current).parent, IndexInParent(current) + offset, graphic);
  return nullptr;
}

KLUError AppendToCurGraphic(KLUContainer iterator, KLUContainer graphic) {
  return InsertBeside(iterator, graphic, 1);
}

KLUError PrependToCurGraphic(KLUContainer iterator, KLUContainer graphic) {
  return InsertBeside(iterator, graphic, 0);
}

KLUError ReplaceCurGraphic(KLUContainer iterator, KLUContainer graphic) {
  Iterator& it = CheckedIterator(iterator);
  const KLUContainer current = Current(it);
  const KLUContainer parent = CheckedNode(current).parent;
  const size_t index = IndexInParent(current);
  Ref taken = TakeOut(current);
  try {
    Insert(parent, index, graphic);
  } catch (...) {
    // The old node goes back where it was.
    CheckedNode(parent).children.insert(CheckedNode(parent).children.begin() + ptrdiff_t(index),
                                        taken);
    CheckedNode(current).parent = parent;
    throw;
  }
  it.current = Ref(graphic);
  return nullptr;
}

}  // namespace

bool RegisterDisplayGraph(meetrix::engines::Registrar& registrar) {
  using namespace vrx_names;
  const KLUClassDesc graphic_desc{sizeof(KLUClassDesc), "VRX.Graphic", nullptr, 0, nullptr};
  const KLUClassDesc iterator_desc{sizeof(KLUClassDesc), "VRX.GraphicIterator", nullptr, 0,
                                   nullptr};
  if (Base().containers.RegisterInterface(&g_graphic_class, &graphic_desc) ||
      Base().containers.RegisterInterface(&g_iterator_class, &iterator_desc)) {
    return false;
  }
  VRXGraphicBaseProcs base{};
  base.GetParentGraphic = kSafe<GetParent>;
  VRXNewGraphicGroupProcs new_group{};
  new_group.NewGroup = kSafe<NewGroup>;
  VRXGraphicGroupProcs group{};
  group.AppendGraphic = kSafe<AppendGraphic>;
  group.PrependGraphic = kSafe<PrependGraphic>;
  VRXNewGraphicProcs new_graphic{};
  new_graphic.NewVRXGraphicLeaf = kSafe<NewLeaf>;
  new_graphic.NewVRXGraphicMetadata = kSafe<NewMetadata>;
  VRXGraphicProcs graphic{};
  graphic.GetType = kSafe<GetType>;
  VRXGraphicIteratorProcs iterator{};
  iterator.Descend = kSafe<Descend>;
  iterator.Ascend = kSafe<Ascend>;
  iterator.Advance = kSafe<Advance>;
  iterator.Retreat = kSafe<Retreat>;
  iterator.PeekCurGraphic = kSafe<PeekCurGraphic>;
  iterator.CloneCurGraphic = kSafe<CloneCurGraphic>;
  iterator.RemoveCurGraphic = kSafe<RemoveCurGraphic>;
  iterator.RemoveAndKeepCurGraphic = kSafe<RemoveAndKeepCurGraphic>;
  iterator.AppendToCurGraphic = kSafe<AppendToCurGraphic>;
  iterator.PrependToCurGraphic = kSafe<PrependToCurGraphic>;
  iterator.ReplaceCurGraphic = kSafe<ReplaceCurGraphic>;
  return registrar.Register<kGraphicBase>(base) &&
         registrar.Register<kNewGraphicGroup>(new_group) &&
         registrar.Register<kGraphicGroup>(group) && registrar.Register<kNewGraphic>(new_graphic) &&
         registrar.Register<kGraphic>(graphic) &&
         registrar.Register<kGraphicMetadata>(VRXGraphicMetadataProcs{}) &&
         registrar.Register<kNewGraphicIterator>(VRXNewGraphicIteratorProcs{kSafe<NewIterator>}) &&
         registrar.Register<kGraphicIterator>(iterator) &&
         registrar.Register<kStripeList>(VRXStripeListProcs{}) &&
         registrar.Register<kNewStripeList>(VRXNewStripeListProcs{}) &&
         registrar.Register<kStrokeParameter>(VRXStrokeParameterProcs{}) &&
         registrar.Register<kNewStrokeParameter>(VRXNewStrokeParameterProcs{});
}

}  // namespace vrx
