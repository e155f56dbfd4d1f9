// What ports keep for their callers (option bits, callback data) and what
// they tell of their current path and of text: walks in user space,
// simplification within the flatness (drawn as `mutool draw` paints the
// curve), and text hit tests agreeing with what Show paints.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "grey_page.h"
#include "meetrix/client/color.h"
#include "meetrix/client/image.h"
#include "meetrix/client/paint.h"
#include "meetrix/client/path.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/run_program.h"
#include "vrx_client_test.h"

namespace {

using namespace KLU_T_MT;

class PortExtrasTest : public klu_test::VRXClientTest {};

void Check(KLUError error) {
  if (error) ThrowKLUError(error);
}

using grey_page::kPixels;
using grey_page::kScale;
using grey_page::kSide;
using grey_page::Raster;

// Points are x, y pairs in path order: one pair for a move or a line, three for a curve, none for
// a close.
struct Segment {
  int32_t op;
  std::vector<float> points;
};

// Copies the port's current path out through the library's callback. A stop_after of 0 walks to
// the end; otherwise the walk ends once that many segments are recorded.
std::vector<Segment> Walk(const Raster& r, size_t stop_after = 0) {
  struct State {
    std::vector<Segment> seen;
    size_t stop_after;
  } state{{}, stop_after};
  Check(r.G().IteratePathSegs(
      r.C(),
      [](void* data, int32_t op, const float* p) -> int32_t {
        // The callback is a plain function pointer, so the lambda captures nothing and its state
        // comes in through the data pointer.
        auto* s = static_cast<State*>(data);
        // The operator decides how many floats may be read from p. For a close the count is 0 and
        // p is not read at all.
        const int n = op == kVRXPathCurveTo ? 6 : op == kVRXPathClose ? 0 : 2;
        s->seen.push_back({op, std::vector<float>(p, p + n)});
        // The segment is recorded before the answer is given, so with stop_after 2 the second call
        // answers 1 and both segments are kept.
        return s->stop_after && s->seen.size() == s->stop_after;
      },
      &state));
  return state.seen;
}

// A circle of four quarter curves around (20, 20), radius 12.
void Circle(const Raster& r) {
  // The usual handle length for a quarter circle drawn as one cubic curve, 4/3 (sqrt 2 - 1) times
  // the radius: about 6.63 for radius 12.
  const float k = 0.5522847f * 12;
  Check(r.P().MoveTo(r.C(), 32, 20));
  Check(r.P().CurveTo(r.C(), 32, 20 + k, 20 + k, 32, 20, 32));
  Check(r.P().CurveTo(r.C(), 20 - k, 32, 8, 20 + k, 8, 20));
  Check(r.P().CurveTo(r.C(), 8, 20 - k, 20 - k, 8, 20, 8));
  Check(r.P().CurveTo(r.C(), 20 + k, 8, 32, 20 - k, 32, 20));
  Check(r.P().ClosePath(r.C()));
}

TEST_F(PortExtrasTest, PortsWalkAndSimplifyTheirPathInUserSpace) {
  {
    Raster r;
    // Under a rotation, the walk gives back the user-space points.
    Check(r.P().Rotate(r.C(), 30));
    // These points are given after the rotation is set, so a walk that returned device points
    // would give back quite different numbers.
    Check(r.P().MoveTo(r.C(), 1, 2));
    Check(r.P().LineTo(r.C(), 3, 4));
    Check(r.P().CurveTo(r.C(), 5, 6, 7, 8, 9, 10));
    Check(r.P().ClosePath(r.C()));
    const std::vector<Segment> want = {{kVRXPathMoveTo, {1, 2}},
                                       {kVRXPathLineTo, {3, 4}},
                                       {kVRXPathCurveTo, {5, 6, 7, 8, 9, 10}},
                                       {kVRXPathClose, {}}};
    const auto seen = Walk(r);
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(seen[i].op, want[i].op);
      ASSERT_EQ(seen[i].points.size(), want[i].points.size());
      for (size_t k = 0; k < want[i].points.size(); ++k) {
        // The points pass through the rotation and its inverse in floats, so they come back
        // nearly, not exactly, equal.
        EXPECT_NEAR(seen[i].points[k], want[i].points[k], 1e-4);
      }
    }
    // The path has four segments, so a result of 2 means the walk was cut short.
    EXPECT_EQ(Walk(r, 2).size(), 2u) << "a non-zero answer stops the walk";
    const CKLUError refused(r.G().IteratePathSegs(r.C(), nullptr, nullptr));
    EXPECT_STREQ(refused.what(), "no procedure");
  }
  {
    // Simplified, a circle is chords whose ends lie on it and whose middles
    // stray less than the flatness (device pixels: half a unit here).
    size_t coarse = 0, fine = 0;
    // Divided by kScale, these allow chords to stray 2 units and 0.05 units from the circle.
    for (float flatness : {4.f, 0.1f}) {
      SCOPED_TRACE(flatness);
      Raster r;
      Check(r.P().SetFlat(r.C(), flatness));
      Circle(r);
      Check(r.G().SimplifyPath(r.C()));
      const auto seen = Walk(r);
      float x = 0, y = 0;
      for (const Segment& s : seen) {
        ASSERT_NE(s.op, kVRXPathCurveTo);
        // A close carries no points, so reading points[0] below would run off an empty vector.
        if (s.op == kVRXPathClose) continue;
        // Four curves make a circle within 0.03% of the radius.
        EXPECT_NEAR(std::hypot(s.points[0] - 20, s.points[1] - 20), 12, 4e-3);
        if (s.op == kVRXPathLineTo) {
          // x and y hold the end of the previous segment. The path opens with a move, so they are
          // set before the first line needs them. The middle of a chord is where it lies furthest
          // inside the circle.
          const float mx = (x + s.points[0]) / 2, my = (y + s.points[1]) / 2;
          EXPECT_LE(12 - std::hypot(mx - 20, my - 20), flatness / kScale + 1e-3);
        }
        x = s.points[0];
        y = s.points[1];
      }
      (flatness > 1 ? coarse : fine) = seen.size();
    }
    // The number of chords grows roughly with the inverse square root of the flatness. Going from
    // 4 to 0.1 should give about sqrt(40), or 6.3 times as many, so a factor of 3 leaves ample
    // room.
    EXPECT_GT(fine, 3 * coarse);
  }
  ExpectBackToBaseline();
}

TEST_F(PortExtrasTest, ASimplifiedCircleFillsAsMutoolPaintsTheCurve) {
  {
    // A tenth of a pixel: as finely as mutool flattens.
    Raster r;
    Check(r.P().SetFlat(r.C(), 0.1f));
    Circle(r);
    Check(r.G().SimplifyPath(r.C()));
    r.port.Fill();
    const float k = 0.5522847f * 12;
    // to_string writes plain decimals with no exponent, which is the only form of real number that
    // PDF content accepts.
    auto f = [](float v) { return std::to_string(v); };
    // The same four curves as Circle, written as PDF operators: each c takes two handles and an
    // end point, and h f closes and fills the path.
    const auto theirs = grey_page::ByMutool(
        "32 20 m 32 " + f(20 + k) + " " + f(20 + k) + " 32 20 32 c " + f(20 - k) + " 32 8 " +
        f(20 + k) + " 8 20 c 8 " + f(20 - k) + " " + f(20 - k) + " 8 20 8 c " + f(20 + k) +
        " 8 32 " + f(20 - k) + " 32 20 c h f");
    grey_page::ExpectSamePicture(r.Grey(), theirs, 1500, 4);
  }
  ExpectBackToBaseline();
}

CVRXPath Triangle() {
  const std::vector<float> xy = {0, 0, 10, 0, 5, 8};
  // The close is a bit added to the last line's operator, so three operators describe the closed
  // triangle and no separate close entry is needed.
  const std::vector<uint8_t> ops = {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo | kVRXPathClose};
  // The size passed counts floats, not points: 6 for the three corners.
  return CVRXPath(CVRXNewPath::NewPath(xy.size(), VRXPathValue(ops.data()), VRXPathValue(xy.data()),
                                       false, 0, false, false, false, 0, CVRXPath()),
                  true);
}

// InShow at every pixel centre agrees with what Show painted there, but
// for pixels on the edge.
TEST_F(PortExtrasTest, TextHitTestsAgreeWithWhatShowPaints) {
  {
    Raster r;
    const CVRXPath text = Triangle();
    // Maps x to 3x + y + 4 and y to 3y + 6, so the corners land on (4, 6), (34, 6) and (27, 30).
    // That is 360 square units, or about 1440 pixels at two pixels to the unit.
    const VRXMatrix m{3, 0, 1, 3, 4, 6};  // sheared, scaled and moved
    Check(r.P().Show(r.C(), text.GetContainer(), &m, 0));
    const VRXRasterPortProcs& raster = *r.port.RasterProcs();
    int painted = 0, differ = 0;
    for (int y = 0; y < kPixels; ++y) {
      for (int x = 0; x < kPixels; ++x) {
        int32_t inside = -1;
        // Takes the centre of a pixel back to user space. Rows run down while user y runs up,
        // hence the subtraction: pixel (0, 0) is tested at (0.25, 39.75).
        const float ux = (x + 0.5f) / kScale, uy = kSide - (y + 0.5f) / kScale;
        ASSERT_EQ(raster.InShow(r.C(), text.GetContainer(), &m, ux, uy, &inside), nullptr);
        // Black on white with smoothed edges: below 128 means that more than half of the pixel is
        // covered.
        const bool ink = r.Grey(x, y) < 128;
        painted += ink;
        differ += ink != (inside == 1);
      }
    }
    EXPECT_GT(painted, 500);
    // Hit tests look at a single point while painting measures coverage, so pixels on the outline
    // may disagree. A twentieth of the painted ones, about 72, is the limit.
    EXPECT_LT(differ, painted / 20);
    int32_t inside = -1;
    // Both y factors are 0, so the matrix has no inverse. The test expects a plain "not inside"
    // rather than an error.
    const VRXMatrix flat{1, 0, 0, 0, 0, 0};
    ASSERT_EQ(raster.InShow(r.C(), text.GetContainer(), &flat, 1, 0, &inside), nullptr);
    EXPECT_EQ(inside, 0) << "text squashed onto a line paints nothing";
    // The port itself is passed where the text belongs, so a container of the wrong kind must be
    // refused with a message.
    const CKLUError refused(raster.InShow(r.C(), r.C(), nullptr, 0, 0, &inside));
    EXPECT_NE(std::string(refused.what()), "");
  }
  ExpectBackToBaseline();
}

TEST_F(PortExtrasTest, PortsKeepOptionBitsAndCallbackData) {
  {
    Raster r;
    CVRXGStatePort plain(CVRXNewGStatePort::NewPort());
    KLUContainer made = nullptr;
    // The multiplex port is made over the raster port, which the loop visits first and leaves with
    // bits set. Expecting 0 from the multiplex port later shows that it keeps bits of its own.
    Check(g_VRXMultiPlexPortTable.Get()->NewPort(&made, r.C(), nullptr));
    CVRXGStatePort mux(made);
    for (const CVRXPort* port :
         {static_cast<const CVRXPort*>(&r.port), static_cast<const CVRXPort*>(&plain),
          static_cast<const CVRXPort*>(&mux)}) {
      const KLUContainer c = port->GetContainer();
      auto options = port->PortProcs()->PortOptions;
      // Starts at a value the calls never return, so a call that failed to write its answer would
      // be noticed.
      uint32_t previous = 99;
      // Only bits under the mask change: 0b1011 under 0b0011 stores 0b0011. The next call clears
      // bit 1 and sets bit 2, leaving 0b0101, and each call reports the bits as they were before
      // it.
      Check(options(c, 0b1011, 0b0011, &previous));
      EXPECT_EQ(previous, 0u);
      Check(options(c, 0b0100, 0b0110, &previous));
      EXPECT_EQ(previous, 0b0011u);
      Check(options(c, ~0u, 0, &previous));
      EXPECT_EQ(previous, 0b0101u) << "mask 0 only asks";
      // The caller may decline the old value by passing null.
      Check(options(c, 0, 0, nullptr));
    }
    const VRXRasterPortProcs& raster = *r.port.RasterProcs();
    // Preset to something other than null, so that the null expected below must have been written
    // by the call.
    void* data = &r;
    Check(raster.GetCallbackData(r.C(), &data));
    EXPECT_EQ(data, nullptr);
    Check(raster.AttachCallbackData(r.C(), &r));
    Check(raster.GetCallbackData(r.C(), &data));
    EXPECT_EQ(data, &r);
    const CKLUError refused(raster.AttachCallbackData(plain.GetContainer(), &r));
    EXPECT_STREQ(refused.what(), "not a raster port");
  }
  ExpectBackToBaseline();
}

// Two overlapping black squares in a group composited at half alpha: the
// overlap is no darker, as mutool paints a transparency group form.
TEST_F(PortExtrasTest, GraphixPortsCompositeGroupsAndTellWhatChanged) {
  {
    Raster r;
    r.port.Erase();
    const CVRXGraphixToGStatePort graphix(r.port);
    const KLUContainer g = graphix.GetContainer();
    const VRXGraphixPortProcs& procs = *graphix.GraphixProcs();
    // Filled with ones so that the 0 checked below has to come from the call. The erase above
    // evidently does not count as a change.
    VRXRect changed{1, 1, 1, 1};
    ASSERT_EQ(procs.GetChangedArea(g, &changed), nullptr);
    EXPECT_EQ(changed.right, 0) << "nothing drawn yet";

    const VRXRect area{0, 0, 40, 40};
    // The half alpha belongs to the group and not to the fills. Both squares are painted opaque
    // inside it and the result is blended once, so black over white ends near 127 wherever either
    // square lies.
    ASSERT_EQ(procs.StartGroup(g, &area, 0.5f, 0, 1, 0), nullptr);
    VRXRect bounds{};
    ASSERT_EQ(procs.GetGroupDeviceBounds(g, &bounds), nullptr);
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.right, kPixels);
    const VRXRect inner{10, 10, 15, 20};
    // A nested group is limited to its own area, which is why its bounds differ from the outer
    // group's. It is ended empty, before any marks are made.
    ASSERT_EQ(procs.StartGroup(g, &inner, 1, 0, 1, 0), nullptr);
    ASSERT_EQ(procs.GetGroupDeviceBounds(g, &bounds), nullptr);
    // User space is y up at twice the scale: x 20..30, y 40..60 pixels.
    EXPECT_EQ(bounds.left, 20);
    EXPECT_EQ(bounds.right, 30);
    // The order of top and bottom is left open here; only the span is checked.
    EXPECT_EQ(std::min(bounds.top, bounds.bottom), 40);
    EXPECT_EQ(std::max(bounds.top, bounds.bottom), 60);
    ASSERT_EQ(procs.EndGroup(g), nullptr);
    r.port.Rect({5, 5, 25, 25});
    r.port.Fill();
    r.port.Rect({15, 15, 35, 35});
    r.port.Fill();
    // The outer group ends handing back its area as it now shows.
    KLUContainer made = nullptr;
    ASSERT_EQ(procs.EndGroupGetImage(g, &made), nullptr);
    const CVRXImage shown(made);
    // The wrapper holds a reference of its own, so the one returned by the call is given up here
    // while shown stays usable.
    KLUContainers().Release(made);
    int32_t image_bounds[4] = {};
    shown.GetBounds(image_bounds);
    EXPECT_EQ(image_bounds[2], kPixels);
    EXPECT_EQ(image_bounds[3], kPixels);
    ASSERT_EQ(shown.GetBitsPerPixel(), 24);
    const auto* rgb = static_cast<const uint8_t*>(shown.PeekBaseAddr());
    for (auto [x, y] : {std::pair{50, 30}, std::pair{1, 1}, std::pair{20, 60}}) {
      // Rows are stepped by the image's own byte width, since a row may be longer than three bytes
      // for each pixel.
      const uint8_t* p = rgb + y * shown.GetByteWidth() + 3 * x;
      EXPECT_EQ(p[0], r.Grey(x, y)) << x << "," << y;
      EXPECT_EQ(p[2], r.Grey(x, y)) << x << "," << y;
    }
    // Both groups are already closed, the inner by EndGroup and the outer by EndGroupGetImage.
    const CKLUError refused(procs.EndGroup(g));
    EXPECT_STREQ(refused.what(), "no group to end");

    // The alpha is set before the form is invoked, so mutool too applies it to the finished group
    // and not to each square.
    const auto theirs = grey_page::ByMutool(
        "/GS1 gs /Fm1 Do", "/ExtGState << /GS1 << /ca 0.5 >> >> /XObject << /Fm1 5 0 R >>",
        {meetrix::testing::PdfStream("/Subtype /Form /BBox [0 0 40 40] /Group << /S "
                                     "/Transparency /I true >>",
                                     "0 g 5 5 20 20 re f 15 15 20 20 re f")});
    // Counts pixels more than 8 grey levels apart; at most 8 of the whole picture may be.
    int far = 0;
    for (int y = 0; y < kPixels; ++y) {
      for (int x = 0; x < kPixels; ++x) far += std::abs(r.Grey(x, y) - theirs[y * kPixels + x]) > 8;
    }
    EXPECT_LE(far, 8);
    EXPECT_NEAR(r.Grey(50, 30), 127, 2) << "the overlap is as grey as the rest";

    // The marks lie in x 10..70 and y 10..70 pixels.
    ASSERT_EQ(procs.GetChangedArea(g, &changed), nullptr);
    const VRXRect want{10, 10, 70, 70};
    EXPECT_EQ(changed.left, want.left);
    EXPECT_EQ(changed.top, want.top);
    EXPECT_EQ(changed.right, want.right);
    EXPECT_EQ(changed.bottom, want.bottom);
    VRXRect marked{};
    ASSERT_EQ(r.port.RasterProcs()->GetMarkedBounds(r.C(), &marked), nullptr);
    EXPECT_EQ(marked.left, want.left);
    EXPECT_EQ(marked.bottom, want.bottom);
  }
  ExpectBackToBaseline();
}

// A graphix raster port draws into its image; a GState port made over a
// graphix port draws where that port draws, with a state of its own.
TEST_F(PortExtrasTest, GraphixRasterAndGStateToGraphixPortsDrawWhereTheirPortDraws) {
  {
    CKLUSharedBuff pixels(uint32_t(4 * kPixels * kPixels));
    const int32_t bounds[4] = {0, 0, kPixels, kPixels};
    const CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
    const CVRXGraphixPort graphix(CVRXNewGraphixRasterPort::NewPort(image));
    const KLUContainer g = graphix.GetContainer();
    const VRXGraphixRasterPortProcs& raster = *GetVRXGraphixRasterPortProcs();
    EXPECT_EQ(raster.IsGraphixRasterPort(g), 1);
    Check(graphix.GraphixProcs()->Erase(g));

    KLUContainer made = nullptr;
    Check(g_VRXNewGStateToGraphixPortTable.Get()->NewPort(&made, g, 0));
    CVRXGStatePort over(made);
    // No transformation is set, so user space is the image's pixels with y running down, and the
    // marked bounds come back as these same four numbers. The erase above is not part of them.
    over.Rect({4, 6, 10, 9});
    over.Fill();
    VRXRect marked{};
    ASSERT_EQ(raster.GetMarkedBounds(g, &marked), nullptr);
    EXPECT_EQ(marked.left, 4);
    EXPECT_EQ(marked.top, 6);
    EXPECT_EQ(marked.right, 10);
    EXPECT_EQ(marked.bottom, 9);
    // Pixel (5, 7) lies inside the rectangle. Each pixel is four bytes with the colours in the
    // last three, so offset 2 reads a colour byte, which black makes 0.
    EXPECT_EQ(pixels.Data()[4 * (7 * kPixels + 5) + 2], 0);

    // Over a graphix resource port, it draws into the record.
    const CVRXGraphixPort resources(CVRXNewGraphixResourcePort::NewPort());
    Check(g_VRXNewGStateToGraphixPortTable.Get()->NewPort(&made, resources.GetContainer(), 0));
    CVRXGStatePort recorded(made);
    // This alpha is what makes the recorded fill transparent, and HasTransparency below must find
    // it in the record.
    Check(recorded.PortProcs()->SetAlpha(made, 0.5f));
    recorded.Rect({0, 0, 1, 1});
    recorded.Fill();
    EXPECT_EQ(GetVRXGraphixResourcePortProcs()->HasTransparency(resources.GetContainer()), 1);

    const CKLUError refused(g_VRXNewGStateToGraphixPortTable.Get()->NewPort(&made, nullptr, 0));
    EXPECT_STREQ(refused.what(), "not a graphix port");
    // A graphix port of another kind is answered with 0, so the question can be asked of ports
    // that have no raster.
    EXPECT_EQ(raster.IsGraphixRasterPort(resources.GetContainer()), 0);
  }
  ExpectBackToBaseline();
}

}  // namespace
