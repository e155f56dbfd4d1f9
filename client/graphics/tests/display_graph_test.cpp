// The display graph of the graphics library through its client wrappers:
// trees built and edited through groups and iterators, with each node's
// references counted as the ownership rules say; and the library's points
// paths and render options.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/graphic.h"
#include "meetrix/client/path.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"

namespace {

using namespace KLU_T_MT;
using ::testing::HasSubstr;

// Tests the ownership and editing rules of the display graph, then path geometry and render
// options, by calling the library's procedure tables and client wrappers directly. The small
// helpers make nodes whose first reference the wrapper adopts, read raw reference counts, and turn
// returned errors into exceptions or test failures. Each test does its work in an inner scope, so
// that its wrappers have given back their references before ExpectBackToBaseline compares the live
// counts with those taken after the engines started.
class DisplayGraphTest : public klu_test::EnginesTest<> {};

// Reads the count in place and takes no reference itself, so the number is exactly what the other
// holders have.
int32_t Refs(KLUContainer container) {
  return *KLUContainers().DebugGetRefCountAddr(container);
}

// The `true` makes the wrapper adopt the factory's reference instead of adding one, so a fresh
// node counts 1.
CVRXGraphicBase NewGroup() {
  return CVRXGraphicBase(CVRXNewGraphicGroup::NewGroup(0, 0, 0), true);
}

CVRXGraphicBase NewLeaf(const CVRXPath& path) {
  return CVRXGraphicBase(CVRXNewGraphic::NewVRXGraphicLeaf(path.GetContainer(), 0, nullptr), true);
}

// Wrapping a node that is not a group yields a null container, hence the check before the call.
// ASSERT_NE only leaves this helper, not the calling test. A refusal is thrown so that
// CaughtKLUError can read its message.
void Append(const CVRXGraphicBase& group, const CVRXGraphicBase& child) {
  const CVRXGraphicGroup wrapper(group.GetContainer());
  ASSERT_NE(wrapper.GroupProcs(), nullptr);
  if (KLUError error =
          wrapper.GroupProcs()->AppendGraphic(wrapper.GetContainer(), child.GetContainer())) {
    ThrowKLUError(error);
  }
}

// A step that cannot be made is an answer, not an error: the call still returns null and writes
// something other than 1. Starting at -1 keeps a step that writes nothing from passing as a move.
bool Move(const CVRXGraphicIterator& it, decltype(VRXGraphicIteratorProcs::Advance) step) {
  int32_t moved = -1;
  EXPECT_EQ(step(it.GetContainer(), &moved), nullptr);
  return moved == 1;
}

TEST_F(DisplayGraphTest, TreesAreBuiltWalkedAndEdited) {
  {
    const float points[] = {0, 0, 10, 0, 10, 10};
    const uint8_t ops[] = {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo | kVRXPathClose};
    // The 6 counts floats, not points: three x, y pairs, with one operator for each pair.
    const CVRXPath path(CVRXNewPath::NewPath(6, VRXPathValue(ops), VRXPathValue(points), false, 0,
                                             false, false, false, 0, CVRXPath()),
                        true);
    // The tree becomes root with children a and inner, and inner with child b; c stays loose until
    // the iterator inserts it.
    const CVRXGraphicBase root = NewGroup(), inner = NewGroup();
    const CVRXGraphicBase a = NewLeaf(path), b = NewLeaf(path), c = NewLeaf(path);
    EXPECT_EQ(CVRXGraphic::GetType(root.GetContainer()), kVRXGraphicGroup);
    EXPECT_EQ(CVRXGraphic::GetType(a.GetContainer()), kVRXGraphicLeaf);
    Append(root, a);
    Append(root, inner);
    Append(inner, b);
    EXPECT_EQ(Refs(a.GetContainer()), 2) << "the group keeps a reference of its own";

    // Parents come back as groups with a reference of their own; a leaf's
    // parent that is no group does not exist, the root has none.
    {
      const CVRXGraphicGroup parent = b.GetParentGraphic();
      EXPECT_EQ(parent.GetContainer(), inner.GetContainer());
      // The three holders are `inner`, the root group and `parent`, whose reference goes at the
      // end of this block.
      EXPECT_EQ(Refs(inner.GetContainer()), 3);
    }
    EXPECT_EQ(root.GetParentGraphic().GetContainer(), nullptr);
    EXPECT_EQ(CVRXGraphicGroup(a.GetContainer()).GetContainer(), nullptr);
    EXPECT_EQ(Refs(a.GetContainer()), 2);

    // A node has one parent, and a group never contains itself.
    auto [message, component] = klu_test::CaughtKLUError([&] { Append(inner, a); });
    EXPECT_THAT(message, HasSubstr("already has a parent"));
    std::tie(message, component) = klu_test::CaughtKLUError([&] {
      const CVRXGraphicIterator it(inner.GetContainer(), 0, 0);
      // The iterator stands at b inside inner, and inner is already below root, so putting root
      // beside b would close a cycle.
      it.AppendToCurGraphic(root);
    });
    EXPECT_THAT(message, HasSubstr("cannot contain itself"));

    // An iterator starts at the first child of the container it is given, not at the container
    // itself.
    const CVRXGraphicIterator it(root.GetContainer(), 0, 0);
    const VRXGraphicIteratorProcs& p = *it.Procs();
    EXPECT_EQ(it.PeekCurGraphic().GetContainer(), a.GetContainer());
    // The test's, the group's and the iterator's: peek's is given back.
    EXPECT_EQ(Refs(a.GetContainer()), 3);
    EXPECT_FALSE(Move(it, p.Retreat));
    EXPECT_FALSE(Move(it, p.Descend)) << "a leaf has no children";
    EXPECT_TRUE(Move(it, p.Advance));
    EXPECT_TRUE(Move(it, p.Descend));
    EXPECT_EQ(it.PeekCurGraphic().GetContainer(), b.GetContainer());
    // Inserts c after b in the same group and leaves the iterator at b, which is why the next
    // Advance lands on c.
    it.AppendToCurGraphic(c);
    EXPECT_TRUE(Move(it, p.Advance));
    EXPECT_EQ(it.PeekCurGraphic().GetContainer(), c.GetContainer());

    // A clone is the caller's alone; removing and keeping hands the
    // group's reference over.
    {
      const CVRXGraphicBase clone = it.CloneCurGraphic();
      EXPECT_NE(clone.GetContainer(), c.GetContainer());
      EXPECT_EQ(Refs(clone.GetContainer()), 1);
      EXPECT_EQ(clone.GetParentGraphic().GetContainer(), nullptr);
    }
    {
      const CVRXGraphicBase kept = it.RemoveAndKeepCurGraphic();
      EXPECT_EQ(kept.GetContainer(), c.GetContainer());
      // Before the removal c had three holders: the test, the group and the iterator. The group's
      // reference is now `kept`'s and the iterator has gone back to b, leaving two.
      EXPECT_EQ(Refs(c.GetContainer()), 2);
      EXPECT_EQ(kept.GetParentGraphic().GetContainer(), nullptr);
    }
    EXPECT_EQ(Refs(c.GetContainer()), 1);
    EXPECT_EQ(it.PeekCurGraphic().GetContainer(), b.GetContainer()) << "back to the sibling";
    // c can go in again because its removal cleared its parent; otherwise it would be refused as a
    // node that already has one.
    it.ReplaceCurGraphic(c);
    // Only the test still holds b: both the group and the iterator have let go of it.
    EXPECT_EQ(Refs(b.GetContainer()), 1);
    EXPECT_EQ(c.GetParentGraphic().GetContainer(), inner.GetContainer());
    EXPECT_TRUE(Move(it, p.Ascend));
    EXPECT_EQ(it.PeekCurGraphic().GetContainer(), inner.GetContainer());
    EXPECT_FALSE(Move(it, p.Ascend)) << "the iterator stays below its root";
  }
  ExpectBackToBaseline();
}

TEST_F(DisplayGraphTest, MetadataNodesKeepWhatTheyWereMadeWith) {
  {
    const CVRXGraphicBase plain(CVRXNewGraphic::NewVRXGraphicMetadata(7, 8, nullptr), true);
    const CVRXGraphicBase group = NewGroup();
    const CVRXGraphicBase with_dict(
        CVRXNewGraphic::NewVRXGraphicMetadataDict(group.GetContainer(), nullptr), true);
    const VRXGraphicMetadataProcs& m = *g_VRXGraphicMetadataTable.Get();
    int32_t type = 0;
    ASSERT_EQ(m.GetMetadataType(plain.GetContainer(), &type), nullptr);
    EXPECT_EQ(type, 7);
    ASSERT_EQ(m.GetMetadataType(with_dict.GetContainer(), &type), nullptr);
    EXPECT_EQ(type, kVRXMetadataDictType);
    // This handle is lent: it is not released here, and the count of 2 below is made up of `group`
    // and the node alone.
    KLUContainer dict = nullptr;
    ASSERT_EQ(m.GetMetadataDict(with_dict.GetContainer(), &dict), nullptr);
    EXPECT_EQ(dict, group.GetContainer());
    EXPECT_EQ(Refs(group.GetContainer()), 2) << "the node keeps its own reference";
    // Only metadata nodes answer as metadata.
    auto [message, component] = klu_test::CaughtKLUError([&] {
      if (KLUError error = m.GetMetadataType(group.GetContainer(), &type)) ThrowKLUError(error);
    });
    EXPECT_EQ(message, "not a metadata graphic");
  }
  ExpectBackToBaseline();
}

// Only the number of floats is passed on, so `ops` must hold an operator for each pair. Bad input
// makes the factory throw, which the refusal cases below rely on.
CVRXPath PointsPath(const std::vector<float>& points, const std::vector<uint8_t>& ops) {
  return CVRXPath(
      CVRXNewPath::NewPath(points.size(), VRXPathValue(ops.data()), VRXPathValue(points.data()),
                           false, 0, false, false, false, 0, CVRXPath()),
      true);
}

TEST_F(DisplayGraphTest, PointsPathsKnowTheirBoundsAndInsides) {
  {
    const VRXPathProcs& p = *g_VRXPathTable.Get();
    constexpr uint8_t M = kVRXPathMoveTo, L = kVRXPathLineTo, C = kVRXPathCurveTo;
    constexpr uint8_t LC = kVRXPathLineTo | kVRXPathClose;
    // Two squares, the inner one drawn the same way round: inside it the
    // winding is 2, so non-zero fills it and even-odd leaves a hole.
    const CVRXPath squares = PointsPath({0, 0, 10, 0, 10, 10, 0, 10, 2, 2, 8, 2, 8, 8, 2, 8},
                                        {M, L, L, LC, M, L, L, LC});
    float box[4] = {};
    ASSERT_EQ(p.GetBoundingBox(squares.GetContainer(), box), nullptr);
    EXPECT_THAT(box, ::testing::ElementsAre(0, 0, 10, 10));
    // The third value picks the rule: 0 for non-zero, 1 for even-odd. (5, 5) lies in both squares
    // and changes its answer with the rule; (1, 5) lies only in the outer one, winding 1, and is
    // inside even by even-odd.
    struct Hit {
      float x, y;
      int32_t even_odd, inside;
    } hits[] = {{5, 5, 0, 1}, {5, 5, 1, 0}, {1, 5, 1, 1}, {11, 5, 0, 0}, {-1, -1, 0, 0}};
    for (const Hit& h : hits) {
      int32_t inside = -1;
      ASSERT_EQ(p.InPath(squares.GetContainer(), h.x, h.y, h.even_odd, &inside), nullptr);
      EXPECT_EQ(inside, h.inside) << h.x << "," << h.y << " even-odd " << h.even_odd;
    }
    // A curve's controls count in the bounds; a transformed path is new.
    const CVRXPath curve = PointsPath({0, 0, 5, 20, 10, -20, 15, 0}, {M, C, C, C});
    ASSERT_EQ(p.GetBoundingBox(curve.GetContainer(), box), nullptr);
    // The box is left, top, right, bottom. The curve itself only reaches about 5.8 either side of
    // zero in y; the 20 and -20 come from its control points.
    EXPECT_THAT(box, ::testing::ElementsAre(0, -20, 15, 20));
    // Maps x to 2x + 100 and keeps y, so the x range 0 to 15 becomes 100 to 130.
    const float scale_and_move[6] = {2, 0, 0, 1, 100, 0};
    KLUContainer moved = nullptr;
    ASSERT_EQ(p.Transform(&moved, curve.GetContainer(), scale_and_move), nullptr);
    // Transform hands over a new reference, which the wrapper adopts so that it is released once.
    const CVRXPath moved_path(moved, true);
    ASSERT_EQ(p.GetBoundingBox(moved, box), nullptr);
    EXPECT_THAT(box, ::testing::ElementsAre(100, -20, 130, 20));

    // Each row breaks one rule. In the short curve, for example, three points leave only two after
    // the move, while a curve needs three.
    struct Refused {
      const char* name;
      std::vector<float> points;
      std::vector<uint8_t> ops;
      const char* message;
    } refused[] = {
        {"odd count", {0, 0, 1}, {M, L}, "pairs"},
        {"line first", {0, 0, 1, 1}, {L, L}, "before its first point"},
        {"short curve", {0, 0, 1, 1, 2, 2}, {M, C, C}, "more points"},
        {"not finite", {0, 0, std::nanf(""), 1}, {M, L}, "not finite"},
        {"unknown operator", {0, 0, 1, 1}, {M, 7}, "unknown path operator"},
    };
    for (const Refused& r : refused) {
      auto [message, component] = klu_test::CaughtKLUError([&] { PointsPath(r.points, r.ops); });
      EXPECT_THAT(message, HasSubstr(r.message)) << r.name;
    }
  }
  ExpectBackToBaseline();
}

TEST_F(DisplayGraphTest, RenderOptionsKeepWhatWasSet) {
  {
    const CVRXRenderOptions options(CVRXNewRenderOptions::NewRenderOptions(0), true);
    const VRXRenderOptionsProcs& p = *g_VRXRenderOptionsTable.Get();
    const KLUContainer o = options.GetContainer();
    // The starting values differ from every result expected below, so an output left unwritten
    // fails the test.
    int32_t visibility = -1, mode = -1;
    float gamma = 0, greek = -1;
    uint32_t port_options = 7, mask = 7;
    ASSERT_EQ(p.GetVisibility(o, &visibility), nullptr);
    ASSERT_EQ(p.GetLinearizationGamma(o, &gamma), nullptr);
    EXPECT_EQ(visibility, 1);
    EXPECT_EQ(gamma, 1.f);
    ASSERT_EQ(p.SetVisibility(o, 0), nullptr);
    ASSERT_EQ(p.SetGreekInfo(o, 6.5f), nullptr);
    ASSERT_EQ(p.SetWireFrameInfo(o, 2), nullptr);
    ASSERT_EQ(p.SetLinearizationGamma(o, 2.2f), nullptr);
    // The value comes first, then its mask. 0xF0 under 0x30 leaves 0x30; the next call adds 0x01
    // under 0x03 without clearing the earlier bits, giving 0x31 and a combined mask of 0x33.
    ASSERT_EQ(p.SetGroupPortOptionsMask(o, 0xF0, 0x30), nullptr);
    ASSERT_EQ(p.SetGroupPortOptionsMask(o, 0x01, 0x03), nullptr);
    ASSERT_EQ(p.GetVisibility(o, &visibility), nullptr);
    ASSERT_EQ(p.GetGreekSize(o, &greek), nullptr);
    ASSERT_EQ(p.GetWireFrameMode(o, &mode), nullptr);
    ASSERT_EQ(p.GetLinearizationGamma(o, &gamma), nullptr);
    ASSERT_EQ(p.GetGroupPortOptionsMask(o, &port_options, &mask), nullptr);
    EXPECT_EQ(visibility, 0);
    EXPECT_EQ(greek, 6.5f);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(gamma, 2.2f);
    EXPECT_EQ(port_options, 0x31u) << "only the masked bits of each setting";
    EXPECT_EQ(mask, 0x33u);

    // The dictionary (here a plain container) is held by the options.
    KLUContainer plain = nullptr;
    ASSERT_EQ(KLUContainers().NewContainer(&plain), nullptr);
    const CVRXContainerHolder dictionary(plain, false);
    ASSERT_EQ(p.SetColorConvertOptions(o, dictionary.GetContainer()), nullptr);
    KLUContainer got = nullptr;
    ASSERT_EQ(p.GetColorConvertOptions(o, &got), nullptr);
    EXPECT_EQ(got, dictionary.GetContainer());

    // All three calls run before the loop body: a gamma of zero, a negative size, and a container
    // that is no options object.
    for (KLUError error : {p.SetLinearizationGamma(o, 0), p.SetGreekInfo(o, -1),
                           p.SetVisibility(dictionary.GetContainer(), 1)}) {
      EXPECT_NE(error, nullptr);
      // A returned error belongs to the caller, so it must be released for the counts to return to
      // the baseline. The check is needed because EXPECT_NE does not stop the test on null.
      if (error) KLUErrors().Release(error);
    }
  }
  ExpectBackToBaseline();
}

}  // namespace
