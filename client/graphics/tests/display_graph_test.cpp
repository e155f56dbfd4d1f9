// The display graph of the graphics library through its client wrappers:
// trees built and edited through groups and iterators, with each node's
// references counted as the ownership rules say.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/graphic.h"
#include "meetrix/client/path.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"

namespace {

using namespace KLU_T_MT;
using ::testing::HasSubstr;

class DisplayGraphTest : public klu_test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(ZUOStart(lookup, 0), 1);
    ASSERT_EQ(VRXStart(lookup, 0x41E14, 0, 0), 1);
    baseline = klu_test::Counts();
  }
  void TearDown() override {
    VRXStop();
    ZUOStop();
    ClientTest::TearDown();
  }
};

int32_t Refs(KLUContainer container) {
  return *KLUContainers().DebugGetRefCountAddr(container);
}

CVRXGraphicBase NewGroup() {
  return CVRXGraphicBase(CVRXNewGraphicGroup::NewGroup(0, 0, 0), true);
}

CVRXGraphicBase NewLeaf(const CVRXPath& path) {
  return CVRXGraphicBase(CVRXNewGraphic::NewVRXGraphicLeaf(path.GetContainer(), 0, nullptr), true);
}

void Append(const CVRXGraphicBase& group, const CVRXGraphicBase& child) {
  const CVRXGraphicGroup wrapper(group.GetContainer());
  ASSERT_NE(wrapper.GroupProcs(), nullptr);
  if (KLUError error =
          wrapper.GroupProcs()->AppendGraphic(wrapper.GetContainer(), child.GetContainer())) {
    ThrowKLUError(error);
  }
}

bool Move(const CVRXGraphicIterator& it, decltype(VRXGraphicIteratorProcs::Advance) step) {
  int32_t moved = -1;
  EXPECT_EQ(step(it.GetContainer(), &moved), nullptr);
  return moved == 1;
}

TEST_F(DisplayGraphTest, TreesAreBuiltWalkedAndEdited) {
  {
    const float points[] = {0, 0, 10, 0, 10, 10};
    const uint8_t ops[] = {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo | kVRXPathClose};
    const CVRXPath path(CVRXNewPath::NewPath(6, VRXPathValue(ops), VRXPathValue(points), false, 0,
                                             false, false, false, 0, CVRXPath()),
                        true);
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
      it.AppendToCurGraphic(root);
    });
    EXPECT_THAT(message, HasSubstr("cannot contain itself"));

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
      EXPECT_EQ(Refs(c.GetContainer()), 2);
      EXPECT_EQ(kept.GetParentGraphic().GetContainer(), nullptr);
    }
    EXPECT_EQ(Refs(c.GetContainer()), 1);
    EXPECT_EQ(it.PeekCurGraphic().GetContainer(), b.GetContainer()) << "back to the sibling";
    it.ReplaceCurGraphic(c);
    EXPECT_EQ(Refs(b.GetContainer()), 1);
    EXPECT_EQ(c.GetParentGraphic().GetContainer(), inner.GetContainer());
    EXPECT_TRUE(Move(it, p.Ascend));
    EXPECT_EQ(it.PeekCurGraphic().GetContainer(), inner.GetContainer());
    EXPECT_FALSE(Move(it, p.Ascend)) << "the iterator stays below its root";
  }
  ExpectBackToBaseline();
}

TEST_F(DisplayGraphTest, WhatIsNotImplementedSaysSo) {
  auto [message, component] = klu_test::CaughtKLUError([] { CVRXStripeList stripes(true); });
  EXPECT_EQ(message, "not implemented: VRXStripeListNewEmptyStripeList");
  std::tie(message, component) =
      klu_test::CaughtKLUError([] { CVRXNewGraphic::NewVRXGraphicMetadataDict(nullptr, nullptr); });
  EXPECT_EQ(message, "not implemented: VRXNewGraphicNewVRXGraphicMetadataDict");
  ExpectBackToBaseline();
}

}  // namespace
