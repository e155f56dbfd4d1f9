// The display graph: groups own their children (one reference each), a node
// knows its parent without owning it, and iterators walk and edit a group's
// subtree. Leaves keep a path of the path family, a paint and a pen; groups
// a matrix, a clip and transparency options. The graph is drawn into a port
// through the port's own drawing, so it looks as anything else drawn there.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/graphic_names.h"
#include "meetrix/vrx/graphic_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// One class serves leaves, groups and metadata nodes alike; Node::type tells them apart.
// RegisterDisplayGraph fills these four handles, and InstanceOf needs them to recognise a
// container, so nothing below works before registration.
KLUClass g_graphic_class = nullptr;
KLUClass g_iterator_class = nullptr;
KLUClass g_stripes_class = nullptr;
KLUClass g_stroke_class = nullptr;

// The fallback for nodes without a callback of their own. It is read when a node is destroyed, not
// when it is made, so a change also reaches nodes that already exist.
std::atomic<VRXGraphicUserDataProc> g_user_data_proc{nullptr};

// Trees deeper than this are refused, so walks stay bounded.
constexpr int kMaxDepth = 256;

// Stripes of a compound stroke, fractions of its width.
struct Stripes {
  // The list holds just the stripes that were added; the mirrored half is worked out by Drawn, so
  // counting or reading the list gives the added ones alone.
  bool symmetric = false;
  std::vector<std::pair<float, float>> stripes;

  // As drawn: mirrored stripes included.
  std::vector<std::pair<float, float>> Drawn() const {
    std::vector<std::pair<float, float>> all = stripes;
    if (symmetric) {
      // Mirroring swaps the ends so that start stays before end: (0.1, 0.3) becomes (0.7, 0.9).
      // The mirrors follow the added stripes in the same order, so the result is not sorted across
      // the stroke.
      for (const auto& [a, b] : stripes) all.emplace_back(1 - b, 1 - a);
    }
    return all;
  }
};

// A pen with optional stripes. The stripe list is shared by reference, so a stripe added to it
// later shows up in the strokes that use it; a null reference means a plain stroke.
struct StrokeParams {
  engine::StrokeStyle pen;
  uint32_t flags = 0;
  Ref stripes;
};

struct Node {
  Node() = default;
  // A copied node would run the user data callback a second time for the same data, and its
  // children would have two owners but one parent link. CloneTree copies on purpose, through
  // CopyAttributes.
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();
  int32_t type = kVRXGraphicLeaf;
  KLUContainer parent = nullptr;  // not owned; cleared when the parent goes
  std::vector<Ref> children;
  // A group may have a paint too: PlayNode hands it down to the leaves below that have none of
  // their own.
  Ref path, paint;
  VRXGraphicValue value = 0;  // a leaf's mark; a metadata node's value
  // Attributes of every node.
  Ref stroke;  // stroke parameters; none for a pen of width 1
  Ref alpha_server, black_generation, under_colour_removal;
  float alpha = 1;
  int32_t blend = 0;
  int32_t overprint = 0, overprint_mode = 0, render_intent = 0;
  int32_t visible = 1, binary_visible = 1, source_copy = 0, fixed_size = 0;
  int32_t alpha_is_shape = 0, colour_is_shape = 0, outlining = 0;
  void* user_data = nullptr;
  // Null means the global callback is used.
  VRXGraphicUserDataProc user_data_proc = nullptr;
  // Groups.
  engine::Matrix matrix;
  // Any bit set here makes PlayGroup draw the group through a transparency group, even at full
  // alpha and blend mode 0.
  uint32_t options = 0;
  bool fill_and_stroke = false;
  // Stops children from being added or taken out, as Insert and TakeOut check it. Attributes can
  // still change, and the groups inside are not affected.
  bool finalized = false;
  // Set by AttachSymbol on the group that an instance draws; it stays set when the instance later
  // lets go.
  bool symbol_definition = false;
  // When set, drawing, bounds and hit tests use the definition's children in place of this group's
  // own. The definition's own matrix and clip are not applied, as its children are read directly.
  Ref symbol;  // the definition an instance draws
  Ref clip;    // a leaf
  Ref space, named_dict;
  float dimming = 0;
  uint32_t port_options = 0, port_mask = 0;
  // Holds at most kMaxDirtyRects areas; see AddDirtyRects for what happens past that.
  std::vector<VRXRect> dirty;
  // Metadata.
  int32_t metadata_type = 0;
  Ref gstate, dictionary;
};

// Gives null for a container that is no graphic, which suits optional references such as a group's
// clip. Where a graphic is required, CheckedNode throws instead.
Node* NodeOf(KLUContainer container) {
  return InstanceOf<Node>(container, g_graphic_class);
}

Node::~Node() {
  // A child can outlive its parent when someone else holds a reference, and its parent pointer
  // would then dangle. The references in `children` are dropped after this body has run, so the
  // child nodes are still there to be changed.
  for (const Ref& child : children) {
    if (Node* node = NodeOf(child.Get())) node->parent = nullptr;
  }
  if (!user_data) return;
  // The node's own callback wins over the global one. With no user data, neither is called.
  const VRXGraphicUserDataProc proc = user_data_proc ? user_data_proc : g_user_data_proc.load();
  // The container is going: the callback gets its data only.
  if (proc) proc(nullptr, user_data);
}

Node& CheckedNode(KLUContainer container) {
  Node* node = NodeOf(container);
  if (!node) throw Failure("not a graphic");
  return *node;
}

// The container comes back with one reference, meant for the caller. Code that puts it in a Ref
// must release once, because the Ref takes a reference of its own; without that the node would
// leak.
KLUContainer MakeNode(std::unique_ptr<Node> node) {
  return NewInstance(g_graphic_class, std::move(node), true);
}

// Counts the ancestors: 0 for a node without a parent, 1 for its children. The break bounds the
// walk, and a result above kMaxDepth is enough for Insert to refuse.
int Depth(KLUContainer container) {
  int depth = 0;
  for (Node* node = NodeOf(container); node && node->parent; node = NodeOf(node->parent)) {
    if (++depth > kMaxDepth) break;
  }
  return depth;
}

// The number of levels below the node: 0 for a leaf or an empty group, 1 for a group of leaves.
// The limit drops by one for each level, so the recursion itself cannot run deeper than allowed.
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
  if (parent.finalized) throw Failure("the group is finalized");
  if (child.parent) throw Failure("the graphic already has a parent");
  // The walk starts at the group itself, so inserting a group into itself is caught as well. As
  // the graphic has no parent, it could close a loop only by being the root above this group.
  for (KLUContainer up = group; up; up = CheckedNode(up).parent) {
    if (up == graphic) throw Failure("a group cannot contain itself");
  }
  // The new child sits one level below the group and brings its own levels along. A group at depth
  // 255 still takes a leaf (255 + 1 + 0 = 256) but not a group with a leaf in it (257).
  if (Depth(group) + 1 + Height(child, kMaxDepth) > kMaxDepth) {
    throw Failure("display graph too deep");
  }
  // A position past the end is cut back to the end. The group takes its own reference and the
  // caller keeps the one it had.
  parent.children.insert(parent.children.begin() + ptrdiff_t(std::min(at, parent.children.size())),
                         Ref(graphic));
  // Set after the insertion, so if the vector fails to grow the graphic stays unattached and can
  // be used elsewhere.
  child.parent = group;
}

// The child taken out of its parent; the caller gets the parent's reference.
Ref TakeOut(KLUContainer graphic) {
  Node& child = CheckedNode(graphic);
  Node& parent = CheckedNode(child.parent);
  if (parent.finalized) throw Failure("the group is finalized");
  auto it = std::find_if(parent.children.begin(), parent.children.end(),
                         [&](const Ref& r) { return r.Get() == graphic; });
  if (it == parent.children.end()) throw Failure("damaged display graph");
  // Moved out before the erase: the group may hold the last reference, and erasing the entry
  // directly would destroy the node while it is still being used.
  Ref taken = std::move(*it);
  parent.children.erase(it);
  child.parent = nullptr;
  return taken;
}

// Everything but the tree links, the finalized mark and user data, which
// belong to the node.
void CopyAttributes(const Node& from, Node& to) {
  // References are shared, not duplicated, so both nodes use the same path, paint, stroke, clip
  // and symbol containers. The list of dirty areas stays behind too. A new attribute in Node has
  // to be added here, or clones lose it.
  to.type = from.type;
  to.path = from.path;
  to.paint = from.paint;
  to.value = from.value;
  to.stroke = from.stroke;
  to.alpha_server = from.alpha_server;
  to.black_generation = from.black_generation;
  to.under_colour_removal = from.under_colour_removal;
  to.alpha = from.alpha;
  to.blend = from.blend;
  to.overprint = from.overprint;
  to.overprint_mode = from.overprint_mode;
  to.render_intent = from.render_intent;
  to.visible = from.visible;
  to.binary_visible = from.binary_visible;
  to.source_copy = from.source_copy;
  to.fixed_size = from.fixed_size;
  to.alpha_is_shape = from.alpha_is_shape;
  to.colour_is_shape = from.colour_is_shape;
  to.outlining = from.outlining;
  to.matrix = from.matrix;
  to.options = from.options;
  to.fill_and_stroke = from.fill_and_stroke;
  to.symbol_definition = from.symbol_definition;
  to.symbol = from.symbol;
  to.clip = from.clip;
  to.space = from.space;
  to.named_dict = from.named_dict;
  to.dimming = from.dimming;
  to.port_options = from.port_options;
  to.port_mask = from.port_mask;
  to.metadata_type = from.metadata_type;
  to.gstate = from.gstate;
  to.dictionary = from.dictionary;
}

// A new reference of a deep copy, its children's parent set.
KLUContainer CloneTree(const Node& from, int limit) {
  if (limit < 0) throw Failure("display graph too deep");
  auto node = std::make_unique<Node>();
  CopyAttributes(from, *node);
  // Holding the copy in a Ref frees the half-built tree if cloning a child further down throws.
  Ref copy(MakeNode(std::move(node)));
  Base().containers.Release(copy.Get());  // the Ref's reference is the only one
  Node& to = CheckedNode(copy.Get());
  for (const Ref& child : from.children) {
    Ref sub(CloneTree(CheckedNode(child.Get()), limit - 1));
    Base().containers.Release(sub.Get());
    // The links are made directly rather than through Insert: the copy has the shape of an
    // existing tree, so the checks for loops and existing parents have nothing to find, and the
    // limit already bounds the depth.
    CheckedNode(sub.Get()).parent = copy.Get();
    to.children.push_back(std::move(sub));
  }
  // Share adds the reference that the caller gets, since the local Ref drops its own on return.
  return copy.Share();
}

// Makes an empty group with the default attributes. The remaining arguments are accepted but have
// no effect on it.
KLUError NewGroup(KLUContainer* out, VRXGraphicValue, VRXGraphicValue, VRXGraphicValue,
                  VRXGraphicValue, VRXGraphicValue, VRXGraphicValue, VRXGraphicValue,
                  KLUContainer) {
  *OutParam(out) = nullptr;
  auto node = std::make_unique<Node>();
  node->type = kVRXGraphicGroup;
  *out = MakeNode(std::move(node));
  return nullptr;
}

// Accepts a pattern or anything that has a plain colour. The colour and alpha are asked for just
// to learn whether there are any, and are dropped.
bool IsPaint(KLUContainer paint) {
  float rgb[3], alpha;
  return PatternPaintType(paint) >= 0 || PaintColour(paint, rgb, &alpha);
}

StrokeParams* StrokeOf(KLUContainer container) {
  return InstanceOf<StrokeParams>(container, g_stroke_class);
}

// What every leaf needs: a path, a known mark, a paint when it has one.
void CheckLeaf(KLUContainer path, VRXGraphicValue mark, KLUContainer paint) {
  // Called for its check of the path; the outline itself is not needed here.
  PathOutline(path);
  if (mark > kVRXGraphicStroke) throw Failure("unknown graphic mark");
  if (paint && !IsPaint(paint)) throw Failure("not a paint");
}

// For optional arguments: null passes and gives an empty Ref, while a container of the wrong kind
// fails with the given message.
Ref Optional(KLUContainer container, bool (*fits)(KLUContainer), const char* what) {
  if (container && !fits(container)) throw Failure(what);
  return Ref(container);
}

bool IsStrokeParams(KLUContainer c) {
  return StrokeOf(c) != nullptr;
}

// The value carries a pointer to a float. Zero means no alpha was given, which is opaque. A finite
// value is clamped, so 1.5 becomes 1, but NaN has to be refused first because clamp would pass it
// through.
float AlphaFrom(VRXGraphicValue value) {
  const auto* alpha = reinterpret_cast<const float*>(value);
  if (!alpha) return 1;
  if (!std::isfinite(*alpha)) throw Failure("alpha is not a number");
  return std::clamp(*alpha, 0.f, 1.f);
}

void SetFlags(Node& node, VRXGraphicValue flags) {
  node.alpha_is_shape = (flags & kVRXGraphicAlphaIsShape) != 0;
  node.colour_is_shape = (flags & kVRXGraphicColorServerIsShape) != 0;
  node.outlining = (flags & kVRXGraphicOutlining) != 0;
}

// Modes run from 0 to 15. Mode 0 is the one that PlayGroup takes as needing no transparency group.
void SetBlend(Node& node, VRXGraphicValue mode) {
  if (mode > 15) throw Failure("unknown blending mode");
  node.blend = int32_t(mode);
}

// Checks its arguments before it allocates, and returns a bare node so that callers can fill in
// more fields before a container is made of it.
std::unique_ptr<Node> Leaf(KLUContainer path, VRXGraphicValue mark, KLUContainer paint) {
  CheckLeaf(path, mark, paint);
  auto node = std::make_unique<Node>();
  node->path = Ref(path);
  node->paint = Ref(paint);
  node->value = mark;
  return node;
}

// The result is set to null before anything can fail, so a failed call leaves null and not a stale
// container. The other constructors here follow the same order.
KLUError NewLeaf(KLUContainer* out, KLUContainer path, VRXGraphicValue mark, KLUContainer paint) {
  *OutParam(out) = nullptr;
  *out = MakeNode(Leaf(path, mark, paint));
  return nullptr;
}

KLUError NewFullLeaf(KLUContainer* out, KLUContainer path, VRXGraphicValue mark, KLUContainer paint,
                     VRXGraphicValue blend, VRXGraphicValue alpha, uint8_t overprint,
                     KLUContainer stroke, VRXGraphicValue intent, uint8_t visible,
                     uint8_t binary_visible, uint8_t source_copy, uint8_t fixed_size,
                     VRXGraphicValue overprint_mode, VRXGraphicValue user_data,
                     KLUContainer alpha_server, KLUContainer black_generation,
                     KLUContainer under_colour_removal, KLUContainer reserved,
                     VRXGraphicValue flags) {
  *OutParam(out) = nullptr;
  if (reserved) throw Failure("a leaf takes no container there");
  auto node = Leaf(path, mark, paint);
  SetBlend(*node, blend);
  node->alpha = AlphaFrom(alpha);
  node->overprint = overprint != 0;
  node->stroke = Optional(stroke, IsStrokeParams, "not stroke parameters");
  node->render_intent = int32_t(intent);
  node->visible = visible != 0;
  node->binary_visible = binary_visible != 0;
  node->source_copy = source_copy != 0;
  node->fixed_size = fixed_size != 0;
  node->overprint_mode = int32_t(overprint_mode);
  // A mask must be a soft mask paint, because PlayNode hands it to BeginSoftMask. Null is allowed
  // and means no mask.
  node->alpha_server = Optional(alpha_server, IsSoftMaskPaint, "not a soft mask");
  node->black_generation = Ref(black_generation);
  node->under_colour_removal = Ref(under_colour_removal);
  SetFlags(*node, flags);
  // Set after all the checks: a refused argument destroys the node, and ~Node would otherwise run
  // the callback on data that the caller still owns.
  node->user_data = reinterpret_cast<void*>(user_data);
  *out = MakeNode(std::move(node));
  return nullptr;
}

// Builds a group of up to two leaves over the same path. Alpha, masks, intent and `blend` belong
// to the group, so fill and stroke are composed as one object, while overprint is kept per leaf
// and `stroke_blend` applies to the stroke alone.
KLUError NewFillAndStrokeGroup(KLUContainer* out, KLUContainer path, VRXGraphicValue rule,
                               KLUContainer fill, VRXGraphicValue blend, VRXGraphicValue alpha,
                               uint8_t fill_overprint, KLUContainer stroke, VRXGraphicValue intent,
                               VRXGraphicValue overprint_mode, uint8_t stroke_overprint,
                               KLUContainer stroke_paint, VRXGraphicValue stroke_blend,
                               uint8_t visible, uint8_t binary_visible, uint8_t source_copy,
                               uint8_t fixed_size, VRXGraphicValue user_data, VRXGraphicValue flags,
                               KLUContainer alpha_server, KLUContainer black_generation,
                               KLUContainer under_colour_removal, KLUContainer space,
                               VRXGraphicValue options) {
  *OutParam(out) = nullptr;
  if (rule > 1) throw Failure("unknown fill rule");
  auto group = std::make_unique<Node>();
  group->type = kVRXGraphicGroup;
  group->fill_and_stroke = true;
  SetBlend(*group, blend);
  group->alpha = AlphaFrom(alpha);
  group->render_intent = int32_t(intent);
  group->overprint_mode = int32_t(overprint_mode);
  group->visible = visible != 0;
  group->binary_visible = binary_visible != 0;
  group->source_copy = source_copy != 0;
  group->fixed_size = fixed_size != 0;
  SetFlags(*group, flags);
  group->alpha_server = Optional(alpha_server, IsSoftMaskPaint, "not a soft mask");
  group->black_generation = Ref(black_generation);
  group->under_colour_removal = Ref(under_colour_removal);
  group->space = Ref(space);
  group->options = uint32_t(options);
  // Both leaves are made and checked before there is any container, so most bad arguments fail
  // before the graph is touched.
  std::unique_ptr<Node> fill_leaf, stroke_leaf;
  if (fill) {
    fill_leaf = Leaf(path, rule, fill);
    fill_leaf->overprint = fill_overprint != 0;
  }
  if (stroke_paint) {
    stroke_leaf = Leaf(path, kVRXGraphicStroke, stroke_paint);
    stroke_leaf->overprint = stroke_overprint != 0;
    stroke_leaf->stroke = Optional(stroke, IsStrokeParams, "not stroke parameters");
    SetBlend(*stroke_leaf, stroke_blend);
  }
  // With neither paint there is no leaf to check the path, so it is checked here; the result is
  // then a group with no children.
  if (!fill_leaf && !stroke_leaf) PathOutline(path);
  Ref made(MakeNode(std::move(group)));
  Base().containers.Release(made.Get());
  // The fill goes in first and the stroke after it, as children are drawn in order and the stroke
  // has to lie on top. A missing leaf is skipped.
  for (std::unique_ptr<Node>* leaf : {&fill_leaf, &stroke_leaf}) {
    if (!*leaf) continue;
    Ref child(MakeNode(std::move(*leaf)));
    Base().containers.Release(child.Get());
    Insert(made.Get(), CheckedNode(made.Get()).children.size(), child.Get());
  }
  // The user data goes with the whole group, set last so a failure above
  // calls nobody back.
  CheckedNode(made.Get()).user_data = reinterpret_cast<void*>(user_data);
  *out = made.Share();
  return nullptr;
}

// The type, value and graphics state are stored as given. Such a node has no geometry: Drawn
// leaves it out of drawing, bounds and hit tests.
KLUError NewMetadata(KLUContainer* out, VRXGraphicValue type, VRXGraphicValue value,
                     KLUContainer gstate) {
  *OutParam(out) = nullptr;
  auto node = std::make_unique<Node>();
  node->type = kVRXGraphicMetadata;
  node->metadata_type = int32_t(type);
  node->value = value;
  node->gstate = Ref(gstate);
  *out = MakeNode(std::move(node));
  return nullptr;
}

KLUError NewMetadataDict(KLUContainer* out, KLUContainer dictionary, KLUContainer gstate) {
  *OutParam(out) = nullptr;
  auto node = std::make_unique<Node>();
  node->type = kVRXGraphicMetadata;
  node->metadata_type = kVRXMetadataDictType;
  node->dictionary = Ref(dictionary);
  node->gstate = Ref(gstate);
  *out = MakeNode(std::move(node));
  return nullptr;
}

KLUError GetType(KLUContainer graphic, int32_t* type) {
  *OutParam(type) = CheckedNode(graphic).type;
  return nullptr;
}

// The parent is returned without a reference added for the caller, and is null for a node in no
// group.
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
  // Both are held by reference, so the root and the node it stands on stay alive even if other
  // code takes them out of the graph.
  Ref root;
  Ref current;
};

Iterator& CheckedIterator(KLUContainer container) {
  auto* it = InstanceOf<Iterator>(container, g_iterator_class);
  if (!it) throw Failure("not a graphic iterator");
  return *it;
}

// An iterator stands on nothing if its root was empty when it was made, or after the last child of
// the root was removed through it. Procedures that need a node fail here in that case.
KLUContainer Current(const Iterator& it) {
  if (!it.current.Get()) throw Failure("the iterator stands on no graphic");
  return it.current.Get();
}

// A linear search, since a node does not store its position. A parent that does not list the node
// means that the two directions of the link disagree, which is an error and not a normal answer.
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
  // A leaf, a metadata node or an empty group cannot be entered. That is not an error: the
  // iterator stays and `moved` is 0. For a symbol instance, its own children count and not the
  // definition's.
  if (node.type != kVRXGraphicGroup || node.children.empty()) return nullptr;
  it.current = node.children.front();
  *moved = 1;
  return nullptr;
}

KLUError Ascend(KLUContainer iterator, int32_t* moved) {
  Iterator& it = CheckedIterator(iterator);
  *OutParam(moved) = 0;
  const KLUContainer parent = CheckedNode(Current(it)).parent;
  // The iterator does not climb onto its root, so from one of the root's direct children the call
  // stays put and reports 0.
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
  // The ends do not wrap around. With three children, going forward from index 2 stays there as 3
  // >= 3; going back is tested as index == 0, since an unsigned index - 1 would wrap to a huge
  // number.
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

// The caller owns the new reference. The copy has no parent, is not finalized and carries no user
// data, so it can be inserted elsewhere at once.
KLUError CloneCurGraphic(KLUContainer iterator, KLUContainer* graphic) {
  *OutParam(graphic) = nullptr;
  *graphic = CloneTree(CheckedNode(Current(CheckedIterator(iterator))), kMaxDepth);
  return nullptr;
}

// Takes the current node out; the iterator moves to the next sibling, else
// the previous one, else the parent (or nothing at the root).
Ref RemoveCurrent(Iterator& it) {
  // Parent and index are read first because TakeOut clears the parent link and closes the gap in
  // the list.
  const KLUContainer current = Current(it);
  const KLUContainer parent = CheckedNode(current).parent;
  const size_t index = IndexInParent(current);
  Ref taken = TakeOut(current);
  const Node& p = CheckedNode(parent);
  // After the removal the old index names the next sibling. From B in A, B, C the index is 1,
  // where C now stands; from C it is 2, past the end, so B at index 1 is used.
  if (index < p.children.size()) {
    it.current = p.children[index];
  } else if (index > 0) {
    it.current = p.children[index - 1];
  } else {
    // The removed node was an only child. The iterator moves up to the emptied group, but not onto
    // its root, where it ends up standing on nothing.
    it.current = parent == it.root.Get() ? Ref() : Ref(parent);
  }
  return taken;
}

// The returned Ref is dropped at once, which releases the reference the group had; the node and
// its subtree go unless someone else holds them.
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
  // Here the new node becomes the current one, so a following call has a place to insert beside.
  // In the normal case the iterator stays on the node it had.
  if (!it.current.Get()) {
    Insert(it.root.Get(), 0, graphic);
    it.current = Ref(graphic);
    return nullptr;
  }
  const KLUContainer current = it.current.Get();
  // An offset of 0 puts the new node before the current one and 1 puts it after. The iterator
  // holds the node and not its index, so a shift in the list does not move it.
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
  // The old node goes out before the new one is inserted, so the new one takes exactly its place.
  // A node can even replace itself, since its parent link is clear by then.
  Ref taken = TakeOut(current);
  try {
    // This can still fail, for instance when the new graphic already has a parent or would make
    // the tree too deep, so the change has to be undone.
    Insert(parent, index, graphic);
  } catch (...) {
    // The old node goes back where it was.
    CheckedNode(parent).children.insert(CheckedNode(parent).children.begin() + ptrdiff_t(index),
                                        taken);
    // The link is restored by hand, as the node stood here before and needs no new checks. The
    // erase left room in the vector, so putting the entry back does not have to allocate.
    CheckedNode(current).parent = parent;
    throw;
  }
  it.current = Ref(graphic);
  return nullptr;
}

// Base procedures.

KLUError SetUserData(KLUContainer graphic, void* data) {
  CheckedNode(graphic).user_data = data;
  return nullptr;
}

KLUError GetUserData(KLUContainer graphic, void** data) {
  *OutParam(data) = CheckedNode(graphic).user_data;
  return nullptr;
}

KLUError SetUserDataCallbackProc(KLUContainer graphic, VRXGraphicUserDataProc proc) {
  // A null graphic selects the global callback, which serves the nodes that have none of their
  // own.
  if (!graphic) {
    g_user_data_proc.store(proc);
  } else {
    CheckedNode(graphic).user_data_proc = proc;
  }
  return nullptr;
}

KLUError GetGlobalUserDataCallbackProc(VRXGraphicUserDataProc* proc) {
  *OutParam(proc) = g_user_data_proc.load();
  return nullptr;
}

// Shared by the two procedures below: offset 1 inserts after the graphic and 0 before it. The
// remaining checks are made by Insert.
KLUError InsertSibling(KLUContainer graphic, KLUContainer other, size_t offset) {
  const KLUContainer parent = CheckedNode(graphic).parent;
  if (!parent) throw Failure("the graphic is in no group");
  Insert(parent, IndexInParent(graphic) + offset, other);
  return nullptr;
}

KLUError AppendSibling(KLUContainer graphic, KLUContainer other) {
  return InsertSibling(graphic, other, 1);
}

KLUError PrependSibling(KLUContainer graphic, KLUContainer other) {
  return InsertSibling(graphic, other, 0);
}

// Drops the reference that the group held. A caller that wants to go on using the graphic must
// hold one itself, or the node is destroyed here.
KLUError RemoveThis(KLUContainer graphic) {
  if (!CheckedNode(graphic).parent) throw Failure("the graphic is in no group");
  TakeOut(graphic);
  return nullptr;
}

KLUError ReplaceThis(KLUContainer graphic, KLUContainer other) {
  const KLUContainer parent = CheckedNode(graphic).parent;
  if (!parent) throw Failure("the graphic is in no group");
  // Refuses a container that is no graphic before the tree is touched. Failures that only Insert
  // can detect are undone below, as in ReplaceCurGraphic.
  CheckedNode(other);
  const size_t index = IndexInParent(graphic);
  Ref taken = TakeOut(graphic);
  try {
    Insert(parent, index, other);
  } catch (...) {
    CheckedNode(parent).children.insert(CheckedNode(parent).children.begin() + ptrdiff_t(index),
                                        taken);
    CheckedNode(graphic).parent = parent;
    throw;
  }
  return nullptr;
}

// Attributes: one setter and one getter each.

template <auto Field>
KLUError SetInt(KLUContainer graphic, int32_t value) {
  // Field is a pointer to a member, so one template serves several attributes. The number is
  // stored without a range check; PlayNode ignores a render intent outside the range it knows.
  CheckedNode(graphic).*Field = value;
  return nullptr;
}

template <auto Field>
KLUError GetInt(KLUContainer graphic, int32_t* value) {
  *OutParam(value) = CheckedNode(graphic).*Field;
  return nullptr;
}

// The container is returned without a reference added for the caller; it lasts as long as the node
// keeps it.
template <auto Field>
KLUError GetRef(KLUContainer graphic, KLUContainer* value) {
  *OutParam(value) = (CheckedNode(graphic).*Field).Get();
  return nullptr;
}

// Stores any container without checking its kind. Attributes that need a certain kind, such as the
// paint, the path and the soft mask, have setters of their own.
template <auto Field>
KLUError SetRef(KLUContainer graphic, KLUContainer value) {
  CheckedNode(graphic).*Field = Ref(value);
  return nullptr;
}

KLUError SetFlag(KLUContainer graphic, int32_t value, int32_t Node::*field) {
  CheckedNode(graphic).*field = value != 0;
  return nullptr;
}

// Reduces the value to 0 or 1, so a caller that sets 5 reads back 1.
template <int32_t Node::*Field>
KLUError SetOnOff(KLUContainer graphic, int32_t value) {
  return SetFlag(graphic, value, Field);
}

KLUError SetBlendingMode(KLUContainer graphic, int32_t mode) {
  if (mode < 0) throw Failure("unknown blending mode");
  SetBlend(CheckedNode(graphic), VRXGraphicValue(mode));
  return nullptr;
}

// Null takes the paint away. A leaf then uses the paint of the nearest group above that has one,
// and is not drawn if there is none.
KLUError SetColorServer(KLUContainer graphic, KLUContainer paint) {
  if (paint && !IsPaint(paint)) throw Failure("not a paint");
  CheckedNode(graphic).paint = Ref(paint);
  return nullptr;
}

KLUError SetAlphaServer(KLUContainer graphic, KLUContainer mask) {
  CheckedNode(graphic).alpha_server = Optional(mask, IsSoftMaskPaint, "not a soft mask");
  return nullptr;
}

KLUError SetAlpha(KLUContainer graphic, float alpha) {
  if (!std::isfinite(alpha)) throw Failure("alpha is not a number");
  CheckedNode(graphic).alpha = std::clamp(alpha, 0.f, 1.f);
  return nullptr;
}

KLUError GetAlpha(KLUContainer graphic, float* alpha) {
  *OutParam(alpha) = CheckedNode(graphic).alpha;
  return nullptr;
}

Node& CheckedLeaf(KLUContainer graphic) {
  Node& node = CheckedNode(graphic);
  if (node.type != kVRXGraphicLeaf) throw Failure("not a leaf");
  return node;
}

// Groups and metadata nodes are refused, and the path is checked before the old one is let go, so
// a failure leaves the leaf as it was.
KLUError SetPath(KLUContainer graphic, KLUContainer path) {
  Node& node = CheckedLeaf(graphic);
  PathOutline(path);
  node.path = Ref(path);
  return nullptr;
}

// The answer is 0 for every graphic, but a container that is no graphic still fails.
KLUError GetMatte(KLUContainer graphic, int32_t* answer) {
  CheckedNode(graphic);
  *OutParam(answer) = 0;
  return nullptr;
}

// Bounds and hit tests are worked out afresh on each call, so there is nothing to flush; only the
// argument is checked.
KLUError FlushCache(KLUContainer graphic) {
  CheckedNode(graphic);
  return nullptr;
}

// Geometry. Boxes are kept as left, top, right, bottom with top <= bottom
// (the smaller y first); empty when left > right.

struct Bounds {
  // Starts inside out, so the first point added sets all four sides.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  // A single point or a flat line is not empty, as equal sides count. The test is written as a
  // negation so that a NaN side, which fails each comparison, makes the box empty.
  bool Empty() const { return !(x1 >= x0 && y1 >= y0); }
  void Add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  void Add(const Bounds& b) {
    // An empty box still has its infinite sides, and adding those as points would stretch this one
    // to infinity.
    if (b.Empty()) return;
    Add(b.x0, b.y0);
    Add(b.x1, b.y1);
  }
};

void TransformPoint(const engine::Matrix& m, double x, double y, double* ox, double* oy) {
  *ox = m.a * x + m.c * y + m.e;
  *oy = m.b * x + m.d * y + m.f;
}

// All four corners are needed, as a rotation can make any of them the outermost. Turned by 90
// degrees (a 0, b 1, c -1, d 0), the box 0, 0, 2, 1 becomes -1, 0, 0, 2. At other angles the
// result can be larger than the content.
Bounds Through(const engine::Matrix& m, const Bounds& b) {
  Bounds out;
  if (b.Empty()) return out;
  for (const auto& [x, y] : {std::pair{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}}) {
    double tx, ty;
    TransformPoint(m, x, y, &tx, &ty);
    out.Add(tx, ty);
  }
  return out;
}

// Falls back to the default pen when the leaf has no stroke parameters.
engine::StrokeStyle Pen(const Node& leaf) {
  if (const StrokeParams* p = StrokeOf(leaf.stroke.Get())) return p->pen;
  return {};
}

// How far a stroke reaches out of its path: half the width, a miter join
// up to the miter limit, a square cap by the diagonal.
double StrokeReach(const engine::StrokeStyle& pen) {
  double reach = pen.width / 2;
  if (pen.join == 0) reach *= std::max(1.f, pen.miter_limit);
  if (pen.cap == 2) reach *= std::sqrt(2.0);
  return reach;
}

// Takes in the control points as well. A Bézier curve stays within the hull of its points, so the
// box holds the curve but may be larger than it.
Bounds PathBounds(const engine::SinkPath& path) {
  Bounds b;
  for (const engine::SinkPoint& p : path.points) b.Add(p.x, p.y);
  return b;
}

// The shared test of drawing, bounds and hit tests, so a hidden group hides its whole subtree in
// each of them.
bool Drawn(const Node& node) {
  return node.visible && node.type != kVRXGraphicMetadata;
}

Bounds NodeBounds(const Node& node, int limit);

// A group's content in its own space, clipped by its clip leaf.
Bounds ContentBounds(const Node& group, int limit) {
  if (limit < 0) throw Failure("display graph too deep");
  Bounds b;
  // An instance has its definition's children measured, but with its own clip here and its own
  // matrix in NodeBounds.
  const Node& source = group.symbol.Get() ? CheckedNode(group.symbol.Get()) : group;
  for (const Ref& child : source.children) b.Add(NodeBounds(CheckedNode(child.Get()), limit - 1));
  if (const Node* clip = NodeOf(group.clip.Get())) {
    const Bounds c = PathBounds(PathOutline(clip->path.Get()));
    // The overlap of both boxes. If they do not meet, the result is inside out and so counts as
    // empty: content from 0 to 10 and a clip from 20 to 30 give x0 = 20 and x1 = 10.
    b = Bounds{std::max(b.x0, c.x0), std::max(b.y0, c.y0), std::min(b.x1, c.x1),
               std::min(b.y1, c.y1)};
  }
  return b;
}

// In the parent's space.
Bounds NodeBounds(const Node& node, int limit) {
  if (!Drawn(node)) return {};
  // Each group maps its content by its own matrix, so going up the recursion leads from a leaf's
  // coordinates to those of the parent of the node first asked about.
  if (node.type == kVRXGraphicGroup) return Through(node.matrix, ContentBounds(node, limit));
  Bounds b = PathBounds(PathOutline(node.path.Get()));
  // The pen is added in the leaf's own coordinates, before any group matrix, so a group that
  // scales its content scales the stroke's reach too. An empty path gets no reach, as it has
  // nothing to draw.
  if (node.value == kVRXGraphicStroke && !b.Empty()) {
    const double reach = StrokeReach(Pen(node));
    b = {b.x0 - reach, b.y0 - reach, b.x1 + reach, b.y1 + reach};
  }
  return b;
}

void WriteBox(const Bounds& b, float* box) {
  OutParam(box);
  // An empty box has infinite sides, which are of no use to a caller, so it is reported as four
  // zeros.
  if (b.Empty()) {
    std::fill(box, box + 4, 0.f);
    return;
  }
  box[0] = float(b.x0);
  box[1] = float(b.y0);
  box[2] = float(b.x1);
  box[3] = float(b.y1);
}

KLUError GetBoundingBox(KLUContainer graphic, float* box) {
  WriteBox(NodeBounds(CheckedNode(graphic), kMaxDepth), box);
  return nullptr;
}

// Hit tests.
double SegmentDistance(engine::SinkPoint a, engine::SinkPoint b, double x, double y) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = dx * dx + dy * dy;
  // `length` is the squared length and t the place of the nearest point along the line, 0 at a and
  // 1 at b. A segment of no length takes t = 0, which avoids a division by zero.
  double t = length > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / length : 0;
  // Keeps the nearest point on the segment. For (0, 0) to (10, 0) and the point (12, 3), t is 1.2
  // and becomes 1, so the distance is measured from the end: about 3.6 and not 3.
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(a.x + t * dx - x, a.y + t * dy - y);
}

bool OnStroke(const engine::SinkPath& path, const engine::StrokeStyle& pen, double x, double y) {
  // Thin lines, down to width 0, count as one unit wide, or they could hardly be hit. Only the
  // distance to the path matters, so caps and joins act as round ones and the gaps of a dashed
  // line count as hit.
  const double half = std::max(pen.width / 2.0, 0.5);
  bool hit = false;
  ForEachChord(path, false, [&](engine::SinkPoint from, engine::SinkPoint to) {
    hit = hit || SegmentDistance(from, to, x, y) <= half;
  });
  return hit;
}

bool LeafHolds(const Node& leaf, double x, double y) {
  if (leaf.value == kVRXGraphicStroke) {
    return OnStroke(PathOutline(leaf.path.Get()), Pen(leaf), x, y);
  }
  return PathContains(leaf.path.Get(), float(x), float(y), leaf.value == kVRXGraphicEOFill);
}

// The topmost drawn leaf under (x, y) in the parent's space; null for none.
KLUContainer Hit(KLUContainer container, double x, double y, int limit) {
  if (limit < 0) throw Failure("display graph too deep");
  const Node& node = CheckedNode(container);
  if (!Drawn(node)) return nullptr;
  if (node.type == kVRXGraphicLeaf) return LeafHolds(node, x, y) ? container : nullptr;
  engine::Matrix inverse;
  // A matrix that cannot be inverted flattens the group to a line or a point, so nothing in it can
  // be hit.
  if (!InvertMatrix(node.matrix, &inverse)) return nullptr;
  double gx, gy;
  TransformPoint(inverse, x, y, &gx, &gy);
  if (const Node* clip = NodeOf(node.clip.Get())) {
    // The clip lies in the group's space, so the transformed point is tested. Outside the clip the
    // whole group is missed without a look at its children.
    if (!PathContains(clip->path.Get(), float(gx), float(gy), clip->value == kVRXGraphicEOFill)) {
      return nullptr;
    }
  }
  const Node& source = node.symbol.Get() ? CheckedNode(node.symbol.Get()) : node;
  // Children are drawn first to last, so the search runs backwards to find the topmost one first.
  for (auto it = source.children.rbegin(); it != source.children.rend(); ++it) {
    if (KLUContainer hit = Hit(it->Get(), gx, gy, limit - 1)) return hit;
  }
  return nullptr;
}

// Works for groups as well as leaves: a group is hit when a leaf within it is. The point is given
// in the space of the graphic's parent.
KLUError InPath(KLUContainer graphic, float x, float y, int32_t* inside) {
  OutParam(inside);
  *inside = Hit(graphic, x, y, kMaxDepth) ? 1 : 0;
  return nullptr;
}

// Group procedures.

Node& CheckedGroup(KLUContainer container) {
  Node& node = CheckedNode(container);
  if (node.type != kVRXGraphicGroup) throw Failure("not a group");
  return node;
}

KLUError SetGroupOptions(KLUContainer group, uint32_t options) {
  CheckedGroup(group).options = options;
  return nullptr;
}

KLUError GetGroupOptions(KLUContainer group, uint32_t* options) {
  *OutParam(options) = CheckedGroup(group).options;
  return nullptr;
}

KLUError IsFillAndStroke(KLUContainer group, int32_t* answer) {
  *OutParam(answer) = CheckedGroup(group).fill_and_stroke ? 1 : 0;
  return nullptr;
}

KLUError SetGroupMatrix(KLUContainer group, const VRXMatrix* m) {
  if (!m) throw Failure("no matrix");
  // All six numbers are checked before the group is changed. A NaN or infinity would otherwise
  // spread into the bounds and the drawing of everything below.
  for (float v : {m->a, m->b, m->c, m->d, m->tx, m->ty}) {
    if (!std::isfinite(v)) throw Failure("matrix is not finite");
  }
  CheckedGroup(group).matrix = {m->a, m->b, m->c, m->d, m->tx, m->ty};
  return nullptr;
}

KLUError GetGroupMatrix(KLUContainer group, VRXMatrix* m) {
  const engine::Matrix& g = CheckedGroup(group).matrix;
  *OutParam(m) = VRXMatrix{g.a, g.b, g.c, g.d, g.e, g.f};
  return nullptr;
}

KLUError SetGroupGraphic(KLUContainer group, KLUContainer clip) {
  Node& node = CheckedGroup(group);
  // The clip is held by reference and its parent link stays null, as it is not one of the group's
  // children. A leaf that stands in a group is refused; null removes the clip.
  if (clip && (CheckedLeaf(clip).parent || clip == group)) {
    throw Failure("a group's clip is a leaf of no group");
  }
  node.clip = Ref(clip);
  return nullptr;
}

// Like SetRef, but refuses anything that is not a group.
template <Ref Node::*Field>
KLUError SetGroupRef(KLUContainer group, KLUContainer value) {
  CheckedGroup(group).*Field = Ref(value);
  return nullptr;
}

KLUError AppendLeaf(KLUContainer group, KLUContainer path, uint32_t mark, KLUContainer paint,
                    KLUContainer* leaf) {
  CheckedGroup(group);
  Ref made(MakeNode(Leaf(path, mark, paint)));
  Base().containers.Release(made.Get());
  // The group takes its own reference here, so the leaf stays alive when the local Ref goes at the
  // end.
  Insert(group, CheckedNode(group).children.size(), made.Get());
  // The caller gets the leaf without a reference of its own: it lasts as long as the group keeps
  // it. A null `leaf` means the caller does not want it.
  if (leaf) *leaf = made.Get();
  return nullptr;
}

KLUError AppendPathPoints(KLUContainer group, uintptr_t count, const void* ops, const void* points,
                          uint32_t mark, KLUContainer paint, KLUContainer* leaf) {
  CheckedGroup(group);
  Ref path(
      NewPointsPath(count, static_cast<const uint8_t*>(ops), static_cast<const float*>(points)));
  // The local Ref keeps the new path alive until the leaf holds it; if making the leaf fails, the
  // path goes with the Ref.
  Base().containers.Release(path.Get());
  return AppendLeaf(group, path.Get(), mark, paint, leaf);
}

// There is no procedure in the tables below to take this back. A clone of the group starts out
// unfinalized and can be edited.
KLUError FinalizeGroup(KLUContainer group) {
  CheckedGroup(group).finalized = true;
  return nullptr;
}

KLUError IsFinalized(KLUContainer group, int32_t* answer) {
  *OutParam(answer) = CheckedGroup(group).finalized ? 1 : 0;
  return nullptr;
}

// A caller's list of areas is bounded like any other array it hands in.
constexpr size_t kMaxDirtyRects = 4096;

KLUError ClearDirtyRects(KLUContainer group) {
  CheckedGroup(group).dirty.clear();
  return nullptr;
}

KLUError AddDirtyRects(KLUContainer group, const VRXRect* rects, int32_t count) {
  Node& node = CheckedGroup(group);
  if (count < 0 || (count > 0 && !rects)) throw Failure("bad area list");
  // Past the bound the areas collapse into the one that holds them all.
  for (int32_t i = 0; i < count; ++i) {
    const VRXRect& r = rects[i];
    // Checks four numbers at once, as one NaN or infinity makes the sum non-finite. The areas
    // before a bad one have been added by then and stay in the list.
    if (!std::isfinite(r.left + r.top + r.right + r.bottom)) throw Failure("area is not finite");
    if (node.dirty.size() < kMaxDirtyRects) {
      node.dirty.push_back(r);
      continue;
    }
    VRXRect& all = node.dirty.back();
    // Grows the last entry and leaves the earlier ones alone. Looking at both sides of the new
    // area copes with flipped ones: 0, 0, 10, 10 and an area of 30, 5, 20, 8 give 0, 0, 30, 10.
    all = {std::min({all.left, r.left, r.right}), std::min({all.top, r.top, r.bottom}),
           std::max({all.right, r.left, r.right}), std::max({all.bottom, r.top, r.bottom})};
  }
  return nullptr;
}

KLUError InvalidateArtwork(KLUContainer group) {
  float box[4];
  // The box is in the space of the group's parent, as NodeBounds applies the group's own matrix.
  // An empty or hidden group adds an area of four zeros.
  WriteBox(NodeBounds(CheckedGroup(group), kMaxDepth), box);
  const VRXRect all{box[0], box[1], box[2], box[3]};
  return AddDirtyRects(group, &all, 1);
}

KLUError IterateGraphics(KLUContainer group, VRXGraphicVisitProc proc, void* data) {
  if (!proc) throw Failure("no callback");
  // A callback may edit the group: the walk goes over the children as they
  // were, each held while it is visited.
  const std::vector<Ref> children = CheckedGroup(group).children;
  for (const Ref& child : children) {
    // A callback that returns zero stops the walk, which is not an error. Direct children alone
    // are visited; the callback has to go into groups itself.
    if (!proc(child.Get(), data)) break;
  }
  return nullptr;
}

KLUError HitGraphic(KLUContainer group, float x, float y, KLUContainer* leaf) {
  OutParam(leaf);
  CheckedGroup(group);
  *leaf = Hit(group, x, y, kMaxDepth);
  return nullptr;
}

// Finds the same leaf as HitGraphic and returns its path, without a reference added for the
// caller. Null means nothing was hit.
KLUError HitPath(KLUContainer group, float x, float y, KLUContainer* path) {
  OutParam(path);
  CheckedGroup(group);
  const KLUContainer leaf = Hit(group, x, y, kMaxDepth);
  *path = leaf ? CheckedNode(leaf).path.Get() : nullptr;
  return nullptr;
}

// True if the group itself or anything below it is a symbol instance.
bool HasInstance(const Node& node, int limit) {
  if (limit < 0) throw Failure("display graph too deep");
  if (node.symbol.Get()) return true;
  return std::any_of(node.children.begin(), node.children.end(), [&](const Ref& child) {
    return HasInstance(CheckedNode(child.Get()), limit - 1);
  });
}

KLUError AttachSymbol(KLUContainer instance, KLUContainer definition) {
  Node& node = CheckedGroup(instance);
  if (definition) {
    Node& def = CheckedGroup(definition);
    if (def.symbol.Get()) throw Failure("a symbol instance cannot be a definition");
    // The walk begins with the instance itself, so a group naming itself is refused along with one
    // naming a group around it. Either would make drawing run in a circle.
    for (KLUContainer up = instance; up; up = CheckedNode(up).parent) {
      if (up == definition) throw Failure("a symbol cannot draw itself");
    }
    // Symbols do not nest, so drawing one stays proportional to its size.
    if (node.symbol_definition) throw Failure("a symbol definition cannot be an instance");
    if (HasInstance(def, kMaxDepth)) throw Failure("a symbol definition cannot hold instances");
    for (KLUContainer up = CheckedNode(instance).parent; up; up = CheckedNode(up).parent) {
      if (CheckedNode(up).symbol_definition) {
        throw Failure("a symbol instance cannot be inside a definition");
      }
    }
    // Marked after all the checks, so a refused call leaves both groups unchanged.
    def.symbol_definition = true;
  }
  // The instance holds a reference, so the definition lives as long as it is drawn from here. A
  // null definition turns the group back to its own children.
  node.symbol = Ref(definition);
  return nullptr;
}

KLUError IsSymbolDefinition(KLUContainer group, int32_t* answer) {
  *OutParam(answer) = CheckedGroup(group).symbol_definition ? 1 : 0;
  return nullptr;
}

KLUError IsSymbolInstance(KLUContainer group, int32_t* answer) {
  *OutParam(answer) = CheckedGroup(group).symbol.Get() ? 1 : 0;
  return nullptr;
}

KLUError SetDimming(KLUContainer group, float dimming) {
  if (!std::isfinite(dimming)) throw Failure("dimming is not a number");
  CheckedGroup(group).dimming = std::clamp(dimming, 0.f, 1.f);
  return nullptr;
}

KLUError GetDimming(KLUContainer group, float* dimming) {
  *OutParam(dimming) = CheckedGroup(group).dimming;
  return nullptr;
}

// Each leaf counts once for the colour space of its own paint, whatever its size. A paint taken
// over from a group is not counted.
void CountSpaces(const Node& node, std::map<KLUContainer, int>& counts, int limit) {
  if (limit < 0) throw Failure("display graph too deep");
  if (node.type == kVRXGraphicLeaf) {
    if (KLUContainer space = PaintSpace(node.paint.Get())) ++counts[space];
    return;
  }
  for (const Ref& child : node.children) CountSpaces(CheckedNode(child.Get()), counts, limit - 1);
}

KLUError GetDominantColorSpace(KLUContainer group, KLUContainer* space) {
  OutParam(space);
  const Node& node = CheckedGroup(group);
  *space = node.space.Get();
  // A space that was set on the group wins, and nothing is counted then.
  if (*space) return nullptr;
  std::map<KLUContainer, int> counts;
  CountSpaces(node, counts, kMaxDepth);
  int best = 0;
  for (const auto& [candidate, count] : counts) {
    // The strict comparison keeps the first candidate in the map's order when two are used equally
    // often. Without any leaf that has a space the answer stays null.
    if (count > best) {
      best = count;
      *space = candidate;
    }
  }
  return nullptr;
}

KLUError SetPortOptionsAndMask(KLUContainer group, uint32_t options, uint32_t mask) {
  Node& node = CheckedGroup(group);
  // Replaces just the bits named by the mask: options 1010 with new options 0001 and mask 0011
  // give 1001 in binary. The stored mask gathers the bits set by all calls so far.
  node.port_options = (node.port_options & ~mask) | (options & mask);
  node.port_mask |= mask;
  return nullptr;
}

KLUError GetPortOptionsAndMask(KLUContainer group, uint32_t* options, uint32_t* mask) {
  const Node& node = CheckedGroup(group);
  *OutParam(options) = node.port_options;
  *OutParam(mask) = node.port_mask;
  return nullptr;
}

// Metadata.

Node& CheckedMetadata(KLUContainer container) {
  Node& node = CheckedNode(container);
  if (node.type != kVRXGraphicMetadata) throw Failure("not a metadata graphic");
  return node;
}

KLUError GetMetadataType(KLUContainer graphic, int32_t* type) {
  *OutParam(type) = CheckedMetadata(graphic).metadata_type;
  return nullptr;
}

KLUError GetMetadataGState(KLUContainer graphic, KLUContainer* gstate) {
  *OutParam(gstate) = CheckedMetadata(graphic).gstate.Get();
  return nullptr;
}

KLUError GetMetadataDict(KLUContainer graphic, KLUContainer* dictionary) {
  *OutParam(dictionary) = CheckedMetadata(graphic).dictionary.Get();
  return nullptr;
}

// Stripe lists and stroke parameters.

constexpr size_t kMaxStripes = 1024;

Stripes& CheckedStripes(KLUContainer container) {
  auto* stripes = InstanceOf<Stripes>(container, g_stripes_class);
  if (!stripes) throw Failure("not a stripe list");
  return *stripes;
}

void AddTo(Stripes& list, float start, float end) {
  // Start before end is what gives each stripe a width above zero in Pens. NaN is tested on its
  // own, because it would slip through the comparisons. Stripes may overlap and come in any order.
  if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || end > 1 || start >= end) {
    throw Failure("a stripe runs from 0 to 1 across the stroke, start before end");
  }
  if (list.stripes.size() >= kMaxStripes) throw Failure("too many stripes");
  list.stripes.emplace_back(start, end);
}

KLUError NewEmptyStripeList(KLUContainer* out, uint8_t symmetric) {
  *OutParam(out) = nullptr;
  auto list = std::make_unique<Stripes>();
  list->symmetric = symmetric != 0;
  *out = NewInstance(g_stripes_class, std::move(list), true);
  return nullptr;
}

KLUError NewSingleStripeList(KLUContainer* out, VRXGraphicValue stripe, uint8_t symmetric) {
  *OutParam(out) = nullptr;
  // The value carries a pointer to two floats, the start and the end of the stripe.
  const auto* s = reinterpret_cast<const float*>(stripe);
  if (!s) throw Failure("no stripe");
  auto list = std::make_unique<Stripes>();
  list->symmetric = symmetric != 0;
  AddTo(*list, s[0], s[1]);
  *out = NewInstance(g_stripes_class, std::move(list), true);
  return nullptr;
}

KLUError StripesSymmetric(KLUContainer list, int32_t* answer) {
  *OutParam(answer) = CheckedStripes(list).symmetric ? 1 : 0;
  return nullptr;
}

KLUError AddStripe(KLUContainer list, float start, float end) {
  AddTo(CheckedStripes(list), start, end);
  return nullptr;
}

// Counts the added stripes without their mirrors, while StrokeStripeCount counts those drawn: one
// stripe in a symmetric list gives 1 here and 2 there.
KLUError StripeCount(KLUContainer list, int32_t* count) {
  *OutParam(count) = int32_t(CheckedStripes(list).stripes.size());
  return nullptr;
}

KLUError GetNthStripe(KLUContainer list, int32_t n, float* start, float* end) {
  const Stripes& s = CheckedStripes(list);
  // The index runs over the stripes in the order they were added, mirrors not included.
  if (n < 0 || size_t(n) >= s.stripes.size()) throw Failure("no such stripe");
  *OutParam(start) = s.stripes[size_t(n)].first;
  *OutParam(end) = s.stripes[size_t(n)].second;
  return nullptr;
}

StrokeParams& CheckedStroke(KLUContainer container) {
  StrokeParams* p = StrokeOf(container);
  if (!p) throw Failure("not stroke parameters");
  return *p;
}

engine::StrokeStyle PenFrom(VRXGraphicValue value) {
  const auto* o = reinterpret_cast<const VRXStrokeOptions*>(value);
  if (!o) throw Failure("no stroke options");
  if (!std::isfinite(o->width) || o->width < 0) throw Failure("bad line width");
  if (!std::isfinite(o->miter_limit) || o->miter_limit < 1) throw Failure("bad miter limit");
  if (o->cap < 0 || o->cap > 2) throw Failure("unknown line cap");
  if (o->join < 0 || o->join > 2) throw Failure("unknown line join");
  // The count is checked before it is used to read the array. A count of zero needs no array.
  if (o->dash_count < 0 || o->dash_count > 1024 || (o->dash_count > 0 && !o->dash)) {
    throw Failure("bad dash array");
  }
  engine::StrokeStyle pen;
  pen.width = o->width;
  pen.miter_limit = o->miter_limit;
  pen.cap = o->cap;
  pen.join = o->join;
  // The dashes are copied, so the caller's array is not needed after the call.
  pen.dash.assign(o->dash, o->dash + o->dash_count);
  float total = 0;
  for (float v : pen.dash) {
    if (!std::isfinite(v) || v < 0) throw Failure("bad dash array");
    total += v;
  }
  // A pattern with no length at all would never get along the path, so it is taken as a solid
  // line. Single zero entries are fine as long as the sum is above zero.
  if (total <= 0) pen.dash.clear();
  // A phase that is not finite counts as 0 and does not fail the call, unlike the other options.
  pen.dash_phase = std::isfinite(o->dash_phase) ? o->dash_phase : 0;
  return pen;
}

KLUError NewStrokeParameters(KLUContainer* out, VRXGraphicValue options, VRXGraphicValue flags) {
  *OutParam(out) = nullptr;
  auto p = std::make_unique<StrokeParams>();
  p->pen = PenFrom(options);
  p->flags = uint32_t(flags);
  *out = NewInstance(g_stroke_class, std::move(p), true);
  return nullptr;
}

KLUError NewStrokeStripesAndParameters(KLUContainer* out, KLUContainer stripes,
                                       VRXGraphicValue options, VRXGraphicValue flags) {
  *OutParam(out) = nullptr;
  // This constructor needs a stripe list; strokes without one are made by NewStrokeParameters.
  CheckedStripes(stripes);
  auto p = std::make_unique<StrokeParams>();
  p->pen = PenFrom(options);
  p->flags = uint32_t(flags);
  p->stripes = Ref(stripes);
  *out = NewInstance(g_stroke_class, std::move(p), true);
  return nullptr;
}

KLUError GetStrokeOptions(KLUContainer params, uint32_t* flags) {
  *OutParam(flags) = CheckedStroke(params).flags;
  return nullptr;
}

// The dash pointer leads into the parameters themselves and is valid as long as that container
// lives. A caller that needs the dashes for longer has to copy them.
KLUError GetStrokeParams(KLUContainer params, VRXStrokeOptions* options) {
  const engine::StrokeStyle& pen = CheckedStroke(params).pen;
  *OutParam(options) = {pen.width,     pen.miter_limit,          pen.cap,
                        pen.join,      int32_t(pen.dash.size()), pen.dash.data(),
                        pen.dash_phase};
  return nullptr;
}

KLUError GetStripes(KLUContainer params, KLUContainer* stripes) {
  *OutParam(stripes) = CheckedStroke(params).stripes.Get();
  return nullptr;
}

// Null for a stroke without stripes. The procedures below treat that as a plain stroke: no
// stripes, not compound, not symmetric.
const Stripes* StripesOf(const StrokeParams& p) {
  return p.stripes.Get() ? &CheckedStripes(p.stripes.Get()) : nullptr;
}

KLUError StrokeStripeCount(KLUContainer params, int32_t* count) {
  const Stripes* s = StripesOf(CheckedStroke(params));
  *OutParam(count) = s ? int32_t(s->Drawn().size()) : 0;
  return nullptr;
}

// A list that is still empty does not make the stroke compound, which matches Pens, where such a
// stroke gets one ordinary pen.
KLUError IsCompoundStroke(KLUContainer params, int32_t* answer) {
  const Stripes* s = StripesOf(CheckedStroke(params));
  *OutParam(answer) = s && !s->stripes.empty() ? 1 : 0;
  return nullptr;
}

KLUError HasSymmetricStripes(KLUContainer params, int32_t* answer) {
  const Stripes* s = StripesOf(CheckedStroke(params));
  *OutParam(answer) = s && s->symmetric ? 1 : 0;
  return nullptr;
}

KLUError EnumerateStripes(KLUContainer params, VRXStripeVisitProc proc, void* data) {
  if (!proc) throw Failure("no callback");
  const Stripes* s = StripesOf(CheckedStroke(params));
  if (!s) return nullptr;
  // Drawn returns a copy, so a callback that adds a stripe to the list does not disturb the walk.
  // A zero result from the callback ends it early.
  for (const auto& [start, end] : s->Drawn()) {
    if (!proc(start, end, data)) break;
  }
  return nullptr;
}

// Drawing into a port.

struct PlayState {
  // What a subtree inherits. Each level changes its own copy, so nothing set by one child reaches
  // its siblings.
  bool outlining = false;
  KLUContainer paint = nullptr;  // of the nearest group that has one
};

VRXRect RectOf(const Bounds& b) {
  return {float(b.x0), float(b.y0), float(b.x1), float(b.y1)};
}

// One pen per stripe: a compound stroke draws each stripe as a stroke as
// wide as the stripe along the path moved sideways to the stripe's middle
// (`offset`, towards the left of the way the path runs, y up).
struct StripePen {
  engine::StrokeStyle pen;
  double offset = 0;
};

std::vector<StripePen> Pens(const Node& leaf) {
  const engine::StrokeStyle pen = Pen(leaf);
  const StrokeParams* p = StrokeOf(leaf.stroke.Get());
  const Stripes* stripes = p ? StripesOf(*p) : nullptr;
  // A plain stroke is one pen at full width on the path itself.
  if (!stripes || stripes->stripes.empty()) return {{pen, 0}};
  std::vector<StripePen> pens;
  for (const auto& [start, end] : stripes->Drawn()) {
    // Fraction 0 is the left edge of the stroke and 0.5 the path. For a width of 10, the stripe
    // from 0 to 0.2 has its middle at 0.1, so it is moved (0.5 - 0.1) * 10 = 4 to the left and
    // drawn 2 wide.
    StripePen stripe{pen, (0.5 - (double(start) + end) / 2) * pen.width};
    stripe.pen.width = pen.width * (end - start);
    // Rounding can leave a tiny offset on a stripe in the middle. Making it exactly 0 lets
    // PlayLeaf draw the path itself, with true curves, instead of a moved copy made of chords.
    if (std::fabs(stripe.offset) < 1e-6 * std::max(pen.width, 1.f)) stripe.offset = 0;
    pens.push_back(stripe);
  }
  return pens;
}

// The path's lines (curves cut into chords) moved `offset` to their left.
// Neighbouring lines meet where their moved lines cross; where that point
// would run far off (sharp turns) the corner is cut instead.
engine::SinkPath Offset(const engine::SinkPath& path, double offset) {
  using engine::SinkPoint;
  using Verb = engine::SinkPath::Verb;
  engine::SinkPath out;
  std::vector<SinkPoint> line;
  // Turns the points gathered in `line` into one moved subpath of `out` and empties `line` for the
  // next. Less than two distinct points have no direction, so they give nothing.
  auto flush = [&](bool closed) {
    // Points closer than this are one.
    auto same = [](SinkPoint a, SinkPoint b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-9; };
    std::vector<SinkPoint> pts;
    for (SinkPoint q : line) {
      // A segment of no length would lead to a division by zero when the normals are worked out
      // below.
      if (pts.empty() || !same(pts.back(), q)) pts.push_back(q);
    }
    // Closing adds the start point once more. It is dropped if the path had come back there,
    // because the wrap to the first point already supplies the closing segment.
    if (closed && pts.size() > 1 && same(pts.front(), pts.back())) pts.pop_back();
    line.clear();
    if (pts.size() < 2) return;
    const size_t n = pts.size(), segments = closed ? n : n - 1;
    std::vector<SinkPoint> normal(segments);
    for (size_t i = 0; i < segments; ++i) {
      // The modulo takes the last segment of a closed path back to the first point; an open path
      // has one segment less and does not wrap.
      const SinkPoint a = pts[i], b = pts[(i + 1) % n];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      // The segment's direction turned a quarter to the left and scaled to the offset. From (0, 0)
      // to (10, 0) with offset 4 this gives (0, 4). A negative offset points to the right.
      normal[i] = {-(b.y - a.y) / len * offset, (b.x - a.x) / len * offset};
    }
    std::vector<SinkPoint> moved;
    auto corner = [&](SinkPoint at, SinkPoint n0, SinkPoint n1) {
      // The moved lines meet at at + m where m.n0 = |n0|^2 and m.n1 = |n1|^2.
      const double det = n0.x * n1.y - n0.y * n1.x;
      const double r = offset * offset;
      if (std::fabs(det) > 1e-9 * r) {
        // Solves the two equations. For (0, 0), (10, 0), (10, 10) and offset 2, n0 is (0, 2), n1
        // is (-2, 0) and det is 4, so m is (-2, 2) and the corner moves to (8, 2).
        const SinkPoint m{(r * n1.y - r * n0.y) / det, (n0.x * r - n1.x * r) / det};
        if (std::hypot(m.x, m.y) <= 4 * std::fabs(offset)) {
          moved.push_back({at.x + m.x, at.y + m.y});
          return;
        }
      } else if (n0.x * n1.x + n0.y * n1.y > 0) {
        // The two segments run straight on, so their normals agree and one point is enough. The
        // lines are too close to parallel here for a division by det.
        moved.push_back({at.x + n0.x, at.y + n0.y});
        return;
      }
      // Reached by a sharp corner, whose meeting point is more than four offsets away, and by a
      // path that doubles back. Both moved ends are kept and the line between them cuts the
      // corner.
      moved.push_back({at.x + n0.x, at.y + n0.y});
      moved.push_back({at.x + n1.x, at.y + n1.y});
    };
    if (closed) {
      // A closed path has no ends, so its first point is a corner between the last segment and the
      // first. An open path starts straight beside its first point.
      corner(pts[0], normal[segments - 1], normal[0]);
    } else {
      moved.push_back({pts[0].x + normal[0].x, pts[0].y + normal[0].y});
    }
    for (size_t i = 1; i < n; ++i) {
      // The last point of an open path is no corner and is skipped here; it is moved by the last
      // normal below.
      if (i < segments) corner(pts[i], normal[i - 1], normal[i]);
    }
    if (!closed) moved.push_back({pts[n - 1].x + normal[n - 2].x, pts[n - 1].y + normal[n - 2].y});
    out.verbs.push_back(Verb::kMove);
    // One move and then a line for each further point, so the verbs and the points stay in step.
    out.verbs.insert(out.verbs.end(), moved.size() - 1, Verb::kLine);
    if (closed) out.verbs.push_back(Verb::kClose);
    out.points.insert(out.points.end(), moved.begin(), moved.end());
  };
  SinkPoint start{}, current{};
  size_t at = 0;
  for (Verb verb : path.verbs) {
    if (verb == Verb::kMove) {
      // A move ends the subpath before it, which was left open. The first move finds `line` empty,
      // and nothing comes out.
      flush(false);
      start = current = path.points[at++];
      line.push_back(current);
      continue;
    }
    if (verb == Verb::kClose) {
      line.push_back(start);
      flush(true);
      // After a close the pen is back at the start, and further segments may follow without a
      // move. If a move comes next, this lone point is dropped by flush.
      current = start;
      line.push_back(current);
      continue;
    }
    // The number of points a verb uses: one for a line, two for a quadratic and three for a cubic
    // curve.
    const size_t count = verb == Verb::kLine ? 1 : verb == Verb::kQuad ? 2 : 3;
    // A small path of just this segment, starting at the current point, so ForEachChord can cut it
    // up. Only the end of each chord is added, as its start is already in `line`.
    engine::SinkPath piece{{Verb::kMove, verb}, {current}};
    piece.points.insert(piece.points.end(), path.points.begin() + long(at),
                        path.points.begin() + long(at + count));
    ForEachChord(piece, false, [&](SinkPoint, SinkPoint to) { line.push_back(to); });
    current = path.points[at + count - 1];
    at += count;
  }
  flush(false);
  return out;
}

void PlayNode(KLUContainer port, KLUContainer container, const PlayState& state, int limit);

void PlayLeaf(KLUContainer port, const Node& leaf, const PlayState& state, float alpha) {
  const engine::SinkPath& path = PathOutline(leaf.path.Get());
  // An outline is a line of width 0 along the path, for fills and strokes alike, with no paint,
  // alpha, blend mode, dashes or stripes of the leaf.
  if (state.outlining) {
    PortMarkStyle style;
    style.stroke = true;
    style.pen.width = 0;
    PortMark(port, path, style);
    return;
  }
  // The leaf's own paint comes first, then that of the nearest group above. Without either nothing
  // is drawn.
  const KLUContainer paint = leaf.paint.Get() ? leaf.paint.Get() : state.paint;
  if (!paint) return;
  PortMarkStyle style;
  style.paint = paint;
  style.alpha = alpha;
  style.blend = leaf.blend;
  style.even_odd = leaf.value == kVRXGraphicEOFill;
  style.stroke = leaf.value == kVRXGraphicStroke;
  if (!style.stroke) return PortMark(port, path, style);
  // Each stripe is a mark of its own. One that was moved gets a newly built path, and a centred
  // one uses the leaf's path as it is.
  for (const StripePen& stripe : Pens(leaf)) {
    style.pen = stripe.pen;
    PortMark(port, stripe.offset == 0 ? path : Offset(path, stripe.offset), style);
  }
}

void PlayGroup(KLUContainer port, const Node& group, PlayState state, float alpha, int limit) {
  // The matrix goes in before the clip, as the clip path is given in the group's own space.
  // Neither is undone here: the save and restore in PlayNode do that.
  PortConcat(port, group.matrix);
  if (const Node* clip = NodeOf(group.clip.Get())) {
    PortClip(port, PathOutline(clip->path.Get()), clip->value == kVRXGraphicEOFill);
  }
  state.outlining = state.outlining || group.outlining;
  const Node& source = group.symbol.Get() ? CheckedNode(group.symbol.Get()) : group;
  // Alpha, blend mode and the isolation options act on the group as one.
  const bool transparent = !state.outlining && (alpha < 1 || group.blend != 0 || group.options);
  std::optional<PortBracket> bracket;
  if (transparent) {
    // The port already has the group's matrix, so the box is taken in the group's own space. With
    // nothing inside it there is nothing to compose.
    const Bounds b = ContentBounds(group, limit);
    if (b.Empty()) return;
    PortBeginGroup(port, RectOf(b), alpha, group.blend, group.options & kVRXGroupIsolated,
                   group.options & kVRXGroupKnockout);
    bracket.emplace(port, &PortEndGroup);
  }
  for (const Ref& child : source.children) PlayNode(port, child.Get(), state, limit - 1);
  if (bracket) bracket->Close();
}

// Draws one node with the port's state saved around it. The order matters: the state is saved
// first, then the intent and the mask are set up, then the content is drawn, and all of it is
// closed again in reverse.
void PlayNode(KLUContainer port, KLUContainer container, const PlayState& state, int limit) {
  if (limit < 0) throw Failure("display graph too deep");
  const Node& node = CheckedNode(container);
  if (!Drawn(node)) return;
  PlayState inner = state;
  inner.outlining = state.outlining || node.outlining;
  // The nearest group with a paint wins, since each one replaces what was inherited from above.
  if (node.type == kVRXGraphicGroup && node.paint.Get()) inner.paint = node.paint.Get();
  // A dimmed group fades as a whole, nested ones further.
  const float alpha = node.alpha * (node.type == kVRXGraphicGroup ? 1 - node.dimming : 1);
  PortSave(port);
  // Also covers the return for an empty mask below, where the state has been saved but Close is
  // not reached.
  PortBracket restore(port, &PortRestore);
  // The graph numbers the intents from 1 (0 inherits); ports from 0.
  if (node.render_intent >= kVRXGraphicIntentPerceptual &&
      node.render_intent <= kVRXGraphicIntentAbsolute) {
    PortSetRenderIntent(port,
                        node.render_intent - kVRXGraphicIntentPerceptual + kVRXIntentPerceptual);
  }
  std::optional<PortBracket> mask;
  if (node.alpha_server.Get() && !inner.outlining) {
    // Uses NodeBounds and not ContentBounds, because the group's matrix is not in the port yet and
    // the mask is set up in the parent's space. Outlines are drawn without a mask.
    const Bounds b = NodeBounds(node, limit);
    if (b.Empty()) return;
    BeginSoftMask(port, node.alpha_server.Get(), RectOf(b));
    mask.emplace(port, &PortPopMask);
  }
  if (node.type == kVRXGraphicGroup) {
    PlayGroup(port, node, inner, alpha, limit);
  } else {
    PlayLeaf(port, node, inner, alpha);
  }
  // The mask was begun inside the saved state, so it has to end before that state is restored.
  if (mask) mask->Close();
  restore.Close();
}

}  // namespace

bool IsGraphicContainer(KLUContainer container) {
  return NodeOf(container) != nullptr;
}

// Starts with no paint and no outlining. Groups above the graphic are not looked at, so their
// matrix, clip, paint and alpha play no part when a part of a graph is drawn alone.
void PlayGraphic(KLUContainer port, KLUContainer graphic) {
  PlayNode(port, graphic, PlayState{}, kMaxDepth);
}

// Registers the four classes first and then the procedure tables, and returns false at the first
// step that fails. The tables use kSafe wrappers, as the procedures report errors by throwing
// Failure.
bool RegisterDisplayGraph(meetrix::engines::Registrar& registrar) {
  using namespace vrx_names;
  const KLUClassDesc graphic_desc{sizeof(KLUClassDesc), "VRX.Graphic", nullptr, 0, nullptr};
  const KLUClassDesc iterator_desc{sizeof(KLUClassDesc), "VRX.GraphicIterator", nullptr, 0,
                                   nullptr};
  const KLUClassDesc stripes_desc{sizeof(KLUClassDesc), "VRX.StripeList", nullptr, 0, nullptr};
  const KLUClassDesc stroke_desc{sizeof(KLUClassDesc), "VRX.StrokeParameters", nullptr, 0, nullptr};
  const KLUContainerProcs& containers = Base().containers;
  // Forgets a global callback set before this registration.
  g_user_data_proc.store(nullptr);
  if (containers.RegisterInterface(&g_graphic_class, &graphic_desc) ||
      containers.RegisterInterface(&g_iterator_class, &iterator_desc) ||
      containers.RegisterInterface(&g_stripes_class, &stripes_desc) ||
      containers.RegisterInterface(&g_stroke_class, &stroke_desc)) {
    return false;
  }
  // These tables are filled by position, so each entry must stand where its struct declares it.
  // Many entries share one signature, and the compiler would not notice two of them swapped.
  const VRXGraphicBaseProcs base{kSafe<GetParent>,
                                 kSafe<SetUserData>,
                                 kSafe<GetUserData>,
                                 kSafe<SetUserDataCallbackProc>,
                                 kSafe<GetGlobalUserDataCallbackProc>,
                                 kSafe<SetOnOff<&Node::outlining>>,
                                 kSafe<GetInt<&Node::outlining>>,
                                 kSafe<AppendSibling>,
                                 kSafe<PrependSibling>,
                                 kSafe<RemoveThis>,
                                 kSafe<ReplaceThis>};
  const VRXNewGraphicGroupProcs new_group{kSafe<NewGroup>, kSafe<NewFillAndStrokeGroup>};
  const VRXGraphicGroupProcs group{kSafe<SetGroupOptions>,
                                   kSafe<GetGroupOptions>,
                                   kSafe<IsFillAndStroke>,
                                   kSafe<SetGroupMatrix>,
                                   kSafe<GetGroupMatrix>,
                                   kSafe<SetGroupGraphic>,
                                   kSafe<GetRef<&Node::clip>>,
                                   kSafe<SetGroupRef<&Node::space>>,
                                   kSafe<GetRef<&Node::space>>,
                                   kSafe<SetGroupRef<&Node::named_dict>>,
                                   kSafe<GetRef<&Node::named_dict>>,
                                   kSafe<GetBoundingBox>,
                                   kSafe<AppendGraphic>,
                                   kSafe<AppendLeaf>,
                                   kSafe<AppendPathPoints>,
                                   kSafe<PrependGraphic>,
                                   kSafe<FinalizeGroup>,
                                   kSafe<IsFinalized>,
                                   kSafe<FlushCache>,
                                   kSafe<ClearDirtyRects>,
                                   kSafe<AddDirtyRects>,
                                   kSafe<InvalidateArtwork>,
                                   kSafe<IterateGraphics>,
                                   kSafe<HitGraphic>,
                                   kSafe<HitPath>,
                                   kSafe<SetOnOff<&Node::visible>>,
                                   kSafe<GetInt<&Node::visible>>,
                                   kSafe<SetOnOff<&Node::binary_visible>>,
                                   kSafe<GetInt<&Node::binary_visible>>,
                                   kSafe<AttachSymbol>,
                                   kSafe<IsSymbolDefinition>,
                                   kSafe<IsSymbolInstance>,
                                   kSafe<SetDimming>,
                                   kSafe<GetDimming>,
                                   kSafe<GetDominantColorSpace>,
                                   kSafe<SetPortOptionsAndMask>,
                                   kSafe<GetPortOptionsAndMask>};
  const VRXNewGraphicProcs new_graphic{kSafe<NewLeaf>, kSafe<NewFullLeaf>, kSafe<NewMetadata>,
                                       kSafe<NewMetadataDict>};
  const VRXGraphicProcs graphic{kSafe<GetType>,
                                kSafe<SetOnOff<&Node::overprint>>,
                                kSafe<GetInt<&Node::overprint>>,
                                kSafe<SetBlendingMode>,
                                kSafe<GetInt<&Node::blend>>,
                                kSafe<SetColorServer>,
                                kSafe<GetRef<&Node::paint>>,
                                kSafe<SetOnOff<&Node::colour_is_shape>>,
                                kSafe<GetInt<&Node::colour_is_shape>>,
                                kSafe<SetAlphaServer>,
                                kSafe<GetRef<&Node::alpha_server>>,
                                kSafe<SetAlpha>,
                                kSafe<GetAlpha>,
                                kSafe<SetOnOff<&Node::alpha_is_shape>>,
                                kSafe<GetInt<&Node::alpha_is_shape>>,
                                kSafe<SetPath>,
                                kSafe<GetRef<&Node::path>>,
                                kSafe<SetOnOff<&Node::source_copy>>,
                                kSafe<GetInt<&Node::source_copy>>,
                                kSafe<GetMatte>,
                                kSafe<GetBoundingBox>,
                                kSafe<InPath>,
                                kSafe<FlushCache>,
                                kSafe<SetInt<&Node::render_intent>>,
                                kSafe<GetInt<&Node::render_intent>>,
                                kSafe<SetInt<&Node::overprint_mode>>,
                                kSafe<GetInt<&Node::overprint_mode>>,
                                kSafe<SetRef<&Node::black_generation>>,
                                kSafe<GetRef<&Node::black_generation>>,
                                kSafe<SetRef<&Node::under_colour_removal>>,
                                kSafe<GetRef<&Node::under_colour_removal>>,
                                kSafe<SetOnOff<&Node::visible>>,
                                kSafe<GetInt<&Node::visible>>,
                                kSafe<SetOnOff<&Node::binary_visible>>,
                                kSafe<GetInt<&Node::binary_visible>>,
                                kSafe<SetOnOff<&Node::fixed_size>>,
                                kSafe<GetInt<&Node::fixed_size>>};
  const VRXGraphicMetadataProcs metadata{kSafe<GetMetadataType>, kSafe<GetMetadataGState>,
                                         kSafe<GetMetadataDict>};
  // Filled by name after being zeroed, so an entry that is not assigned here stays null.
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
  const VRXStripeListProcs stripes{kSafe<StripesSymmetric>, kSafe<AddStripe>, kSafe<StripeCount>,
                                   kSafe<GetNthStripe>};
  const VRXStrokeParameterProcs stroke{kSafe<GetStrokeOptions>, kSafe<GetStrokeParams>,
                                       kSafe<GetStripes>,       kSafe<StrokeStripeCount>,
                                       kSafe<IsCompoundStroke>, kSafe<HasSymmetricStripes>,
                                       kSafe<EnumerateStripes>};
  // The chain stops at the first table that is refused, and those after it are then not
  // registered.
  return registrar.Register<kGraphicBase>(base) &&
         registrar.Register<kNewGraphicGroup>(new_group) &&
         registrar.Register<kGraphicGroup>(group) && registrar.Register<kNewGraphic>(new_graphic) &&
         registrar.Register<kGraphic>(graphic) && registrar.Register<kGraphicMetadata>(metadata) &&
         registrar.Register<kNewGraphicIterator>(VRXNewGraphicIteratorProcs{kSafe<NewIterator>}) &&
         registrar.Register<kGraphicIterator>(iterator) &&
         registrar.Register<kStripeList>(stripes) &&
         registrar.Register<kNewStripeList>(
             VRXNewStripeListProcs{kSafe<NewEmptyStripeList>, kSafe<NewSingleStripeList>}) &&
         registrar.Register<kStrokeParameter>(stroke) &&
         registrar.Register<kNewStrokeParameter>(VRXNewStrokeParameterProcs{
             kSafe<NewStrokeParameters>, kSafe<NewStrokeStripesAndParameters>});
}

}  // namespace vrx
