// Ports that hand their drawing on: multiplex ports draw into every port
// they hold (each raster matching `mutool draw` of the same page), and
// resource ports draw nothing but record what was drawn into them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "grey_page.h"
#include "meetrix/client/color.h"
#include "meetrix/client/function.h"
#include "meetrix/client/graphic.h"
#include "meetrix/client/image.h"
#include "meetrix/client/paint.h"
#include "meetrix/client/path.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "vrx_client_test.h"

namespace {

using namespace KLU_T_MT;

// Each test keeps its ports, paints and graphics in inner blocks, so their wrappers have let go
// before ExpectBackToBaseline() runs at the end. An object declared outside those blocks would
// still be held at that point.
class FanoutPortTest : public klu_test::VRXClientTest {};

// Reads the count in place and takes no reference, so looking does not change the number. The
// container must still be alive.
int32_t Refs(KLUContainer container) {
  return *KLUContainers().DebugGetRefCountAddr(container);
}

using grey_page::ExpectSamePicture;
using grey_page::kPixels;
using grey_page::Raster;

const VRXMultiPlexPortProcs& MultiPlex() {
  return *g_VRXMultiPlexPortTable.Get();
}

// The level is the one component of the grey space: 0 is black, 1 is white, and 0.5 reads back as
// 127 from the rasters below.
CVRXPaint Grey(float level) {
  return CVRXPaint(CVRXColorSpace(0, false), &level);
}

// Throwing ends the whole test even from inside a lambda or helper, where an ASSERT would only
// return from the lambda itself.
void Check(KLUError error) {
  if (error) ThrowKLUError(error);
}

TEST_F(FanoutPortTest, MultiplexPortsDrawIntoEveryPortTheyHold) {
  {
    Raster a, b, c;
    KLUContainer made = nullptr;
    ASSERT_EQ(MultiPlex().NewPort(&made, a.port.GetContainer(), b.port.GetContainer()), nullptr);
    CVRXGStatePort mux(made);
    // One reference is the raster's own port, the other the multiplex port's.
    EXPECT_EQ(Refs(a.port.GetContainer()), 2) << "held while in it";
    ASSERT_EQ(MultiPlex().AppendPort(made, c.port.GetContainer()), nullptr);
    const VRXPortProcs& p = *mux.PortProcs();
    // A grey square, then a black stroke under a rotation kept by GSave.
    mux.SetColorServer(Grey(0.5f));
    // Rect() takes edges, not a size: 5 to 25 both ways is the `5 5 20 20 re` given to mutool
    // below.
    mux.Rect({5, 5, 25, 25});
    mux.Fill();
    // Everything set from here to GRestore() is temporary: the rotation, the line width and the
    // black. The 0.5 grey set before it must survive, since the full-page fill further down relies
    // on it.
    Check(p.GSave(made));
    // Translating before rotating puts the stroke's middle at (20, 20). In the other order the
    // shift would be rotated too, and the middle would land near (7.3, 27.3).
    Check(p.Translate(made, 20, 20));
    Check(p.Rotate(made, 30));
    Check(p.SetLineWidth(made, 3));
    mux.SetColorServer(Grey(0));
    Check(p.MoveTo(made, -12, 0));
    Check(p.LineTo(made, 12, 0));
    Check(p.Stroke(made));
    // The state is the multiplex port's own: its queries see the rotation.
    VRXMatrix m{};
    // Asked before GRestore(), while the rotated matrix is still current. The sine of 30 degrees
    // is 0.5, which is m.b, and the rotation leaves the translation at 20.
    ASSERT_EQ(mux.GStateProcs()->GetMatrix(made, &m), nullptr);
    EXPECT_NEAR(m.tx, 20, 1e-4);
    EXPECT_NEAR(m.b, 0.5f, 1e-4);
    EXPECT_EQ(mux.GStateProcs()->CurrentGStateLevel(made), 1);
    Check(p.GRestore(made));
    EXPECT_EQ(mux.GStateProcs()->CurrentGStateLevel(made), 0);

    // The same page in PDF operators: 0.866025 and 0.5 are the cosine and sine of 30 degrees. The
    // stroke needs no colour operator of its own, as PDF strokes start out black.
    const auto theirs = grey_page::ByMutool(
        "0.5 g 5 5 20 20 re f q 1 0 0 1 20 20 cm 0.866025 0.5 -0.5 0.866025 0 0 cm 3 w 0 g "
        "-12 0 m 12 0 l S Q");
    // The third raster joined through AppendPort() rather than NewPort(), but before the first
    // drawing call, so all three must show the whole page.
    for (const Raster* r : {&a, &b, &c}) ExpectSamePicture(r->Grey(), theirs, 400, 8);

    // Removed, a port draws no more; ports that draw into the multiplex
    // port cannot join it.
    ASSERT_EQ(MultiPlex().RemovePort(made, b.port.GetContainer()), nullptr);
    // Wiped to white first, so that any mark from the fill below would show in it.
    b.port.Erase();
    mux.Rect({0, 0, 40, 40});
    mux.Fill();
    EXPECT_EQ(b.Grey(), std::vector<int>(kPixels * kPixels, 255));
    // The grey of before the GSave is back.
    EXPECT_EQ(a.Grey(), std::vector<int>(kPixels * kPixels, 127));
    KLUContainer outer = nullptr;
    // The second port is optional: null makes a multiplex port that holds one port.
    ASSERT_EQ(MultiPlex().NewPort(&outer, made, nullptr), nullptr);
    // Here `outer` draws into `made`, so adding `outer` to `made` would close a loop. The refusals
    // below try that and the shorter loop of a port added to itself.
    const CVRXGStatePort outer_port(outer);
    // The calls run in order while the array is being filled, and the loop afterwards only reads
    // their errors. The last entry uses `outer` as its output, so it has to stay behind the entry
    // that passes `outer` as a port.
    struct Refusal {
      KLUError error;
      const char* text;
    } refusals[] = {
        {MultiPlex().AppendPort(made, made), "the port draws into the multiplex port"},
        {MultiPlex().AppendPort(made, outer), "the port draws into the multiplex port"},
        {MultiPlex().AppendPort(made, a.port.GetContainer()),
         "the port is already in the multiplex port"},
        {MultiPlex().RemovePort(made, b.port.GetContainer()), "not in the multiplex port"},
        {MultiPlex().AppendPort(a.port.GetContainer(), b.port.GetContainer()),
         "not a multiplex port"},
        {p.SetBlendingMode(made, 99), "unknown blending mode"},
        // A port made and refused its second port is freed, not leaked.
        {MultiPlex().NewPort(&outer, made, made), "the port is already in the multiplex port"},
    };
    // Checked for null first, so that a call which wrongly succeeded is reported under its
    // expected text before its message is read.
    for (const Refusal& r : refusals) {
      ASSERT_NE(r.error, nullptr) << r.text;
      EXPECT_STREQ(CKLUError(r.error).what(), r.text);
    }
  }
  {
    // A null port draws nowhere and still keeps its state.
    KLUContainer made = nullptr;
    ASSERT_EQ(MultiPlex().NullPort(&made), nullptr);
    CVRXGStatePort null_port(made);
    // With no port behind it, each call must still succeed and the scale must still reach the
    // matrix. Scaling an identity matrix by 2 and 3 is exact in floats, so the checks below allow
    // no tolerance.
    null_port.Scale(2, 3);
    null_port.Rect({0, 0, 1, 1});
    null_port.Fill();
    VRXMatrix m{};
    ASSERT_EQ(null_port.GStateProcs()->GetMatrix(made, &m), nullptr);
    EXPECT_EQ(m.a, 2);
    EXPECT_EQ(m.d, 3);
  }
  ExpectBackToBaseline();
}

const VRXResourcePortProcs& Resources() {
  return *GetVRXResourcePortProcs();
}

// What each predicate answered, in slot order.
std::vector<int32_t> Answers(KLUContainer port) {
  const VRXResourcePortProcs& r = Resources();
  std::vector<int32_t> answers;
  // The order here is the order of every expected vector in the tests: index 8 is process plates,
  // index 11 the 16-bit raster answer. Moving or adding a predicate shifts them all.
  for (auto* has : {r.HasTransparency, r.HasNonNormalBlendModes, r.HasNonIsolatedBlends,
                    r.HasNonInkPreservingBlendModes, r.HasOverPrint, r.HasText, r.HasGradient,
                    r.HasGradientMesh, r.MarksProcessPlates, r.MarksProcessPlatesNonWhite,
                    r.Has16BPCImage, r.Allow16BPCRasterPort}) {
    answers.push_back(has(port));
  }
  return answers;
}

// The corners run anticlockwise from the lower left. The close flag sits on the last line, so no
// fifth point is needed.
CVRXPath Square(float left, float bottom, float side) {
  const std::vector<float> xy = {left,        bottom,        left + side, bottom,
                                 left + side, bottom + side, left,        bottom + side};
  const std::vector<uint8_t> ops = {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo,
                                    kVRXPathLineTo | kVRXPathClose};
  // The size passed is the number of floats, 8, not the number of points, 4; each point has one
  // operator.
  return CVRXPath(CVRXNewPath::NewPath(xy.size(), VRXPathValue(ops.data()), VRXPathValue(xy.data()),
                                       false, 0, false, false, false, 0, CVRXPath()),
                  true);
}

// A red-to-blue axial shading paint.
CVRXPaint Ramp() {
  const float domain[2] = {0, 1};
  const VRXFunctionShape shape{1, 3, domain, nullptr};
  const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
  // An exponent of 1 makes the blend linear: halfway along, the colour is (0.5, 0, 0.5).
  const float n = 1;
  using V = VRXFunctionValue;
  const CVRXFunction ramp(CVRXNewFunction::NewInterpFunction(V(&shape), V(red), V(blue), V(&n), 0),
                          true);
  // The axis runs from x = 0 to x = 10, the width of the square that other cases draw.
  const VRXPatternShading shading{2, {0, 0, 10, 0}, {0, 1}, {1, 1}, ramp.GetContainer()};
  return CVRXPaint(
      CVRXNewPaint::NewPatternServer(nullptr, 0, 0, 0, CVRXColorSpace(1, false).GetContainer(), 0,
                                     0, VRXPaintValue(&shading)),
      true);
}

TEST_F(FanoutPortTest, ResourcePortsRecordWhatWasDrawnIntoThem) {
  {
    const float ink[4] = {0, 1, 1, 0};
    // A separation with a single tint, which should be listed as a spot colour and leave the
    // process plates alone.
    const CVRXColorSpace red_ink(CVRXNewColorSpace::NewSeparationColorSpace(
                                     "Red", CVRXColorSpace(2, false), ink, true, false, 1),
                                 true);
    const float full = 1;
    const CVRXPaint spot(red_ink, &full);
    const CVRXPaint shading = Ramp();
    // The paints, the path and the image are made ahead of the table because its lambdas capture
    // them by reference and run later, in the loop.
    const CVRXPath square = Square(0, 0, 10);
    const int32_t bounds[4] = {0, 0, 10, 10};
    KLUContainer made = nullptr;
    // The depth of 16 is what the port has to notice. No samples are supplied, since a resource
    // port only records.
    Check(g_VRXNewImageTable.Get()->NewImage(&made, CVRXColorSpace(0, false).GetContainer(), bounds,
                                             16, nullptr, 0, 0, 0, 0, nullptr, 0));
    const CVRXImage grey16(made);
    // Gives up the reference that NewImage() left with the caller. From here `grey16` alone keeps
    // the image alive.
    KLUContainers().Release(made);
    using Draw = std::function<void(const VRXPortProcs&, KLUContainer)>;
    // Sets no colour, so on a fresh port it paints in the default black. The \"black\" case uses
    // it as it stands, and most others call it after changing one setting.
    auto fill = [](const VRXPortProcs& p, KLUContainer port) {
      Check(p.Rect(port, 0, 0, 10, 10));
      Check(p.Fill(port));
    };
    // Slots: transparency, non-normal, non-isolated, non-ink-preserving,
    // overprint, text, gradient, mesh, process, process non-white, 16-bit,
    // 16-bit raster allowed.
    struct Case {
      // The name is more than a label: the loop compares it with \"spot\" to decide whether a spot
      // colour is expected.
      const char* name;
      bool allow_16bpc;
      Draw draw;
      std::vector<int32_t> answers;
    } cases[] = {
        {"nothing", false, [](auto&, auto) {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"black", false, fill, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        {"white",
         false,
         [&](const VRXPortProcs& p, KLUContainer port) {
           // White still marks the process plates, but the non-white slot must stay 0.
           Check(p.SetColorServer(port, Grey(1).GetContainer(), 0, 0));
           fill(p, port);
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"half alpha",
         false,
         [&](const VRXPortProcs& p, KLUContainer port) {
           // Alpha alone counts as transparency and leaves the blend mode slots at 0.
           Check(p.SetAlpha(port, 0.5f));
           fill(p, port);
         },
         {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        {"multiply",
         false,
         [&](const VRXPortProcs& p, KLUContainer port) {
           Check(p.SetBlendingMode(port, 1));
           fill(p, port);
         },
         {1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        {"luminosity",
         false,
         [&](const VRXPortProcs& p, KLUContainer port) {
           // Sets one slot more than multiply does: this mode does not preserve inks.
           Check(p.SetBlendingMode(port, 15));
           fill(p, port);
         },
         {1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0}},
        {"non-isolated group",
         false,
         [&](const VRXPortProcs& p, KLUContainer port) {
           const VRXRect area{0, 0, 10, 10};
           // The fill has to fall between start and end. The group is recorded as a non-isolated
           // blend, yet not as transparency, because nothing in it is faded or blended.
           Check(p.StartTransparencyGroup(port, &area, nullptr, 0, 0));
           fill(p, port);
           Check(p.EndTransparencyGroup(port));
         },
         {0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        {"overprint",
         false,
         [&](const VRXPortProcs& p, KLUContainer port) {
           Check(p.SetOverPrint(port, 1));
           fill(p, port);
         },
         {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}},
        {"text",
         false,
         [&](const VRXPortProcs& p, KLUContainer port) {
           // No Rect() or Fill() is involved: Show() by itself sets the text slot and both process
           // slots.
           Check(p.Show(port, square.GetContainer(), nullptr, 0));
         },
         {0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0}},
        {"shading",
         false,
         [&](const VRXPortProcs& p, KLUContainer port) {
           Check(p.ShadingFill(port, shading.GetContainer()));
         },
         {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0}},
        {"spot",
         false,
         [&](const VRXPortProcs& p, KLUContainer port) {
           Check(p.SetColorServer(port, spot.GetContainer(), 0, 0));
           // Filled twice with the same paint so that the loop can check the space is listed only
           // once.
           fill(p, port);
           fill(p, port);
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"16-bit image",
         false,
         [&](const VRXPortProcs& p, KLUContainer port) {
           Check(p.Image(port, grey16.GetContainer(), nullptr, 0));
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"16-bit image, 16-bit rasters allowed",
         true,
         [&](const VRXPortProcs& p, KLUContainer port) {
           // Same drawing as the case before. Only the flag given to NewPort() differs, and only
           // the last slot changes with it.
           Check(p.Image(port, grey16.GetContainer(), nullptr, 0));
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A new port for each case, because records add up and would carry over from one case to the
      // next.
      CVRXGStatePort port(CVRXNewResourcePort::NewPort(c.allow_16bpc));
      c.draw(*port.PortProcs(), port.GetContainer());
      EXPECT_EQ(Answers(port.GetContainer()), c.answers);
      KLUContainer space = nullptr;
      // Asking past the end is no error: the call succeeds and hands back a null container, as
      // every case except \"spot\" shows here.
      ASSERT_EQ(Resources().GetNthSpotColor(port.GetContainer(), 0, &space), nullptr);
      const CVRXColorSpace first(space, true);
      // Compares containers, so the port must return the very space it was painted with, not an
      // equal one.
      EXPECT_EQ(space, std::string(c.name) == "spot" ? red_ink.GetContainer() : nullptr);
      ASSERT_EQ(Resources().GetNthSpotColor(port.GetContainer(), 1, &space), nullptr);
      EXPECT_EQ(space, nullptr) << "each space once";
    }
    // Other ports are none of these.
    EXPECT_EQ(Answers(nullptr), std::vector<int32_t>(12, 0));
    KLUContainer none = nullptr;
    // The predicates answer 0 for a port that is not a resource port, whereas this call returns an
    // error.
    const CKLUError refused(Resources().GetNthSpotColor(nullptr, 0, &none));
    EXPECT_STREQ(refused.what(), "not a resource port");
  }
  ExpectBackToBaseline();
}

// The display graph drawn into a graphix resource port: an opaque fill,
// then a group faded and multiplied; erasing forgets both.
TEST_F(FanoutPortTest, GraphixResourcePortsRecordTheDisplayGraph) {
  {
    const CVRXGraphixPort port(CVRXNewGraphixResourcePort::NewPort());
    const KLUContainer c = port.GetContainer();
    const VRXGraphixPortProcs& g = *port.GraphixProcs();
    const VRXGraphicGroupProcs& group = *g_VRXGraphicGroupTable.Get();
    // An opaque ten-unit square filled with one grey level. Fading and blending are set on the
    // group around it, not on the leaf.
    auto leaf = [](float level) {
      return CVRXGraphicBase(
          CVRXNewGraphic::NewVRXGraphicLeaf(Square(0, 0, 10).GetContainer(), kVRXGraphicFill,
                                            Grey(level).GetContainer()),
          true);
    };
    const CVRXGraphicBase root(CVRXNewGraphicGroup::NewGroup(0, 0, 0), true);
    Check(group.AppendGraphic(root.GetContainer(), leaf(0).GetContainer()));
    // A graphix port answers the same predicates as the other resource ports. One black leaf sets
    // just the two process slots.
    ASSERT_EQ(g.DrawGraphic(c, root.GetContainer(), nullptr), nullptr);
    EXPECT_EQ(Answers(c), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}));

    const CVRXGraphicBase faded(CVRXNewGraphicGroup::NewGroup(0, 0, 0), true);
    // A white leaf, so whatever the new group adds to the record comes from its alpha and blend
    // mode, not from its colour.
    Check(group.AppendGraphic(faded.GetContainer(), leaf(1).GetContainer()));
    Check(g_VRXGraphicTable.Get()->SetAlpha(faded.GetContainer(), 0.5f));
    Check(g_VRXGraphicTable.Get()->SetBlendingMode(faded.GetContainer(), 1));
    Check(group.AppendGraphic(root.GetContainer(), faded.GetContainer()));
    // Draws the whole tree again into the same port, without an erase. The record only grows:
    // slots 0 and 1 join the two already set.
    ASSERT_EQ(g.DrawGraphic(c, root.GetContainer(), nullptr), nullptr);
    EXPECT_EQ(Answers(c), (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}));

    EXPECT_EQ(g.IsMarkingPort(c), 0) << "it marks nothing";
    ASSERT_EQ(g.Erase(c), nullptr);
    EXPECT_EQ(Answers(c), std::vector<int32_t>(12, 0));
    KLUContainer space = nullptr;
    ASSERT_EQ(g.GetPortColorSpace(c, &space), nullptr);
    // The getter hands over a reference, which has to be released before the baseline check.
    KLUContainers().Release(space);
  }
  ExpectBackToBaseline();
}

}  // namespace
