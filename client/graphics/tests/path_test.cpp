// Paths of the graphics library beyond their points: Boolean combinations
// and stroke outlines checked by their areas (shoelace over the points the
// library hands back) and by inside tests, read-back of what a path was
// made from, optimisation, and the shared Bezier buffers. Outlines drawn
// through a raster port match `mutool draw` of the same shapes as PDF
// paints them.

#include "meetrix/client/path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <tuple>
#include <vector>

#include "grey_page.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/color.h"
#include "meetrix/client/function.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/client/streams.h"
#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/run_program.h"
#include "vrx_client_test.h"

namespace {

using namespace KLU_T_MT;
using ::testing::HasSubstr;

constexpr uint8_t M = kVRXPathMoveTo, L = kVRXPathLineTo, C = kVRXPathCurveTo;
// Closing is a flag on the operator of a subpath's last point, not an operator of its own. Code
// that compares operators has to mask the flag off first.
constexpr uint8_t LC = kVRXPathLineTo | kVRXPathClose;

class PathTest : public klu_test::VRXClientTest {};

const VRXPathProcs& Procs() {
  return *g_VRXPathTable.Get();
}

int32_t Refs(KLUContainer container) {
  return *KLUContainers().DebugGetRefCountAddr(container);
}

// The size passed on is the number of floats, not of points: a square has 8 floats and 4
// operators. There must be one operator for each x, y pair, since no check is made here.
CVRXPath PointsPath(const std::vector<float>& points, const std::vector<uint8_t>& ops,
                    bool even_odd = false) {
  return CVRXPath(
      CVRXNewPath::NewPath(points.size(), VRXPathValue(ops.data()), VRXPathValue(points.data()),
                           even_odd, 0, false, false, false, 0, CVRXPath()),
      true);
}

CVRXPath Square(float left, float top, float side) {
  const float r = left + side, b = top + side;
  return PointsPath({left, top, r, top, r, b, left, b}, {M, L, L, LC});
}

// A circle of four quarter curves.
CVRXPath Circle(float cx, float cy, float r) {
  // This is the usual distance of the control points for a quarter circle. With radius 10 it is
  // about 5.52, so the first curve leaves (10, 0) by way of (10, 5.52) and (5.52, 10) to reach (0,
  // 10). Each curve takes three points, which makes 13 with the starting one.
  const float k = 0.5522847f * r;
  return PointsPath({cx + r, cy,     cx + r, cy + k, cx + k, cy + r, cx,     cy + r, cx - k,
                     cy + r, cx - r, cy + k, cx - r, cy,     cx - r, cy - k, cx - k, cy - r,
                     cx,     cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy},
                    {M, C, C, C, C, C, C, C, C, C, C, C, C | kVRXPathClose});
}

struct Points {
  std::vector<uint8_t> ops;
  std::vector<float> xy;
};

Points PointsOf(const CVRXPath& path) {
  VRXPathValue count = 0;
  // The first call, with null arrays, asks for the size; the second fills arrays of that size. The
  // count is in floats, so half of it is the number of operators.
  EXPECT_EQ(Procs().GetPathPoints(path.GetContainer(), &count, nullptr, nullptr), nullptr);
  Points p{std::vector<uint8_t>(count / 2), std::vector<float>(count)};
  EXPECT_EQ(Procs().GetPathPoints(path.GetContainer(), &count, p.ops.data(), p.xy.data()), nullptr);
  return p;
}

// What the outline covers, by the shoelace formula over its polygons
// (outlines the library computes have no curves and no overlaps: holes run
// the other way round).
double Area(const CVRXPath& path) {
  const Points p = PointsOf(path);
  double total = 0;
  size_t start = 0;
  auto close = [&](size_t end) {
    // Adds the cross product of each edge, which is twice the signed area it sweeps. Square(0, 0,
    // 10) gives 0, 100, 100 and 0, and half of that sum is its area of 100.
    for (size_t i = start; i + 1 < end; ++i) {
      total += double(p.xy[2 * i]) * p.xy[2 * i + 3] - double(p.xy[2 * i + 2]) * p.xy[2 * i + 1];
    }
    // The edge back to the start is added whether or not the subpath carries the close flag. The
    // guard is needed because the first MoveTo ends a subpath that has no points, where end - 1
    // would wrap around.
    if (end > start) {
      const size_t last = end - 1;
      total += double(p.xy[2 * last]) * p.xy[2 * start + 1] -
               double(p.xy[2 * start]) * p.xy[2 * last + 1];
    }
  };
  for (size_t i = 0; i < p.ops.size(); ++i) {
    EXPECT_NE(p.ops[i] & ~kVRXPathClose, C) << "outlines are polygons";
    if ((p.ops[i] & ~kVRXPathClose) == M) {
      close(i);
      start = i;
    }
  }
  // No MoveTo follows the last subpath, so it is added here.
  close(p.ops.size());
  // The sign is dropped from the whole sum, not from each polygon, so a hole running the other way
  // is subtracted: a 20 x 20 box around a 10 x 10 hole gives 400 - 100 = 300.
  return std::fabs(total) / 2;
}

bool Inside(const CVRXPath& path, float x, float y) {
  // Starting from -1 keeps an answer that was not written from passing for "inside". The zero
  // after the coordinates leaves the fill rule to the path, as the even-odd compound below relies
  // on.
  int32_t inside = -1;
  EXPECT_EQ(Procs().InPath(path.GetContainer(), x, y, 0, &inside), nullptr);
  return inside == 1;
}

using Combiner = decltype(VRXPathProcs::Union);

// Runs one entry of the procs table and turns its error into an exception, so that a caller can
// let CaughtKLUError read the message. The result's reference passes to the returned wrapper.
CVRXPath Combined(Combiner op, const CVRXPath& a, const CVRXPath& b) {
  KLUContainer out = nullptr;
  if (KLUError error = op(&out, a.GetContainer(), b.GetContainer())) ThrowKLUError(error);
  return CVRXPath(out, true);
}

TEST_F(PathTest, BooleanOperationsCoverTheRightAreas) {
  {
    // Two 10 x 10 squares overlapping in a 5 x 5 corner.
    const CVRXPath a = Square(0, 0, 10), b = Square(5, 5, 10);
    const VRXPathProcs& p = Procs();
    // The squares have 100 each and share 25. That gives 175 for the union, 75 for the difference
    // and 150 for the exclusive-or, which is the union less the shared corner.
    struct Case {
      const char* name;
      Combiner op;
      int32_t code;
      double area;
      std::vector<std::pair<float, float>> in, out;
    } cases[] = {
        {"union", p.Union, kVRXPathUnion, 175, {{2, 2}, {7, 7}, {12, 12}}, {{12, 2}, {2, 12}}},
        {"intersect", p.Intersect, kVRXPathIntersect, 25, {{7, 7}}, {{2, 2}, {12, 12}}},
        {"subtract", p.Subtract, kVRXPathSubtract, 75, {{2, 2}, {8, 3}}, {{7, 7}, {12, 12}}},
        {"xor", p.Xor, kVRXPathXor, 150, {{2, 2}, {12, 12}}, {{7, 7}, {20, 20}}},
        {"compound", p.Compound, kVRXPathCompound, 175, {{2, 2}, {7, 7}, {12, 12}}, {{12, 2}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const CVRXPath result = Combined(c.op, a, b);
      int32_t type = -1, code = -1;
      KLUContainer first = nullptr, second = nullptr;
      ASSERT_EQ(p.GetPathType(result.GetContainer(), &type), nullptr);
      // The result still names its operation and both operands. The operands come back without a
      // reference of their own, so they must not be released here.
      ASSERT_EQ(p.GetPathBoolOp(result.GetContainer(), &code, &first, &second), nullptr);
      EXPECT_EQ(type, kVRXPathBoolean);
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(first, a.GetContainer());
      EXPECT_EQ(second, b.GetContainer());
      // A compound keeps its operands' curves and subpaths: area by fill.
      if (c.code != kVRXPathCompound) {
        // The shoelace sum over a compound would count the shared corner twice and give 200
        // instead of 175, so compounds are left to the inside tests.
        EXPECT_NEAR(Area(result), c.area, 1e-3);
      }
      for (auto [x, y] : c.in) EXPECT_TRUE(Inside(result, x, y)) << x << "," << y;
      for (auto [x, y] : c.out) EXPECT_FALSE(Inside(result, x, y)) << x << "," << y;
    }
    // Operands are held by the results that name them, and let go with them.
    const int32_t before = Refs(a.GetContainer());
    {
      // The block limits the life of the union: while it lives, the operand has one more
      // reference, and after it the count must be back to what it was.
      const CVRXPath u = Combined(p.Union, a, b);
      EXPECT_EQ(Refs(a.GetContainer()), before + 1);
    }
    EXPECT_EQ(Refs(a.GetContainer()), before);

    // Invert: the box around the square minus the square.
    KLUContainer out = nullptr;
    // The box is 20 x 20, so 400 less the square's 100 leaves 300.
    const float box[] = {-5, -5, 15, 15};
    ASSERT_EQ(p.Invert(&out, a.GetContainer(), box), nullptr);
    const CVRXPath inverted(out, true);
    EXPECT_NEAR(Area(inverted), 300, 1e-3);
    EXPECT_TRUE(Inside(inverted, -2, -2));
    EXPECT_FALSE(Inside(inverted, 5, 5));
    // Starts out as a real container so that the null expected below proves the call wrote it. An
    // inverted path has one operand, so there is no second to name.
    KLUContainer second = a.GetContainer();
    int32_t code = -1;
    ASSERT_EQ(p.GetPathBoolOp(inverted.GetContainer(), &code, nullptr, &second), nullptr);
    EXPECT_EQ(code, kVRXPathInvert);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(p.Invert(&out, a.GetContainer(), nullptr), nullptr);
    EXPECT_NEAR(Area(CVRXPath(out, true)), 0, 1e-3) << "inverted within its own bounds";

    // Each operand fills by its own rule: nested squares by even-odd leave
    // the hole, by non-zero they do not.
    const std::vector<float> nested = {0, 0, 10, 0, 10, 10, 0, 10, 2, 2, 8, 2, 8, 8, 2, 8};
    // Both squares run the same way round, so the inner one has winding number 2. Even-odd makes
    // that a hole and leaves 100 - 36 = 64, while non-zero fills it for 100. Intersecting with a
    // larger square changes nothing else.
    const std::vector<uint8_t> nested_ops = {M, L, L, LC, M, L, L, LC};
    const CVRXPath big = Square(-1, -1, 12);
    EXPECT_NEAR(Area(Combined(p.Intersect, PointsPath(nested, nested_ops, true), big)), 64, 1e-3);
    EXPECT_NEAR(Area(Combined(p.Intersect, PointsPath(nested, nested_ops, false), big)), 100, 1e-3);
    const CVRXPath eo_compound = Combined(p.Compound, PointsPath(nested, nested_ops, true), b);
    // The point (5, 4) lies in the inner square but above the second operand, which starts at y =
    // 5, so the hole alone decides the answer.
    EXPECT_FALSE(Inside(eo_compound, 5, 4)) << "the even-odd hole stays a hole";

    // Curves are flattened closely: a circle keeps its area.
    const CVRXPath circle = Circle(0, 0, 10);
    // A path combined with itself must not count twice. The tolerance of 0.25 on about 314 allows
    // for chords that cut slightly inside the curve.
    EXPECT_NEAR(Area(Combined(p.Union, circle, circle)), std::numbers::pi * 100, 0.25);
    // Half the circle lies right of x = 0.
    EXPECT_NEAR(Area(Combined(p.Intersect, circle, Square(0, -20, 40))), std::numbers::pi * 50,
                0.15);
  }
  ExpectBackToBaseline();
}

// Returns the bare container with a reference that the caller must take over, as the tests do by
// wrapping it with true. A refused stroke is thrown, not returned as null.
KLUContainer Stroked(const CVRXPath& path, VRXPathStroke stroke) {
  KLUContainer out = nullptr;
  if (KLUError error = Procs().Stroke(&out, path.GetContainer(), &stroke)) ThrowKLUError(error);
  return out;
}

TEST_F(PathTest, StrokeOutlinesCoverWidthTimesLength) {
  {
    const float line_xy[] = {0, 0, 100, 0};
    const uint8_t line_ops[] = {M, L};
    const CVRXPath line = PointsPath({0, 0, 100, 0}, {M, L});
    const CVRXPath diagonal = PointsPath({0, 0, 30, 40}, {M, L});
    const CVRXPath square = Square(0, 0, 10);
    const double pi = std::numbers::pi;
    // A stroke is given as width, cap, join and miter limit. The line of 100 at width 4 covers
    // 400; round caps add two half discs of radius 2, together 4 pi, and square caps add 2 at each
    // end for 104 * 4 = 416. The diagonal is 50 long, so width 2 gives 100.
    struct Case {
      const char* name;
      const CVRXPath& path;
      VRXPathStroke stroke;
      double area;
      double tolerance;
    } cases[] = {
        {"butt", line, {4, 0, 0, 10}, 400, 1e-2},
        {"round caps", line, {4, 1, 0, 10}, 400 + pi * 4, 0.05},
        {"square caps", line, {4, 2, 0, 10}, 416, 1e-2},
        {"diagonal", diagonal, {2, 0, 0, 10}, 100, 0.05},
        {"closed square, miter", square, {2, 0, 0, 10}, 12 * 12 - 8 * 8, 1e-2},
        // Round corners lose (4 - pi) of the miter's 1 x 1 corner squares.
        {"closed square, round", square, {2, 0, 1, 10}, 80 - (4 - pi), 0.05},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const CVRXPath outline(Stroked(c.path, c.stroke), true);
      int32_t type = -1;
      ASSERT_EQ(Procs().GetPathType(outline.GetContainer(), &type), nullptr);
      // Stroking gives a plain points path, unlike the Boolean operations, whose results keep
      // their operands.
      EXPECT_EQ(type, kVRXPathPoints);
      EXPECT_NEAR(Area(outline), c.area, c.tolerance);
    }
    const CVRXPath outline(Stroked(line, {4, 0, 0, 10}), true);
    // Half the width is 2, so 1.9 and 2.1 lie on either side of the edge. A butt cap ends the
    // outline at x = 0, which puts -0.1 outside.
    EXPECT_TRUE(Inside(outline, 50, 1.9f));
    EXPECT_FALSE(Inside(outline, 50, 2.1f));
    EXPECT_FALSE(Inside(outline, -0.1f, 0));
    // A miter limit below a corner's ratio (about 7.7 at the sharp corner
    // of this triangle) cuts that corner.
    const CVRXPath sharp = PointsPath({0, 0, 100, 0, 0, 27}, {M, L, LC});
    // The other two corners have ratios of about 1.4 and 1.6, so a limit of 2 still leaves them
    // mitred and the loss of area comes from the sharp corner alone.
    EXPECT_LT(Area(CVRXPath(Stroked(sharp, {2, 0, 0, 2}), true)),
              Area(CVRXPath(Stroked(sharp, {2, 0, 0, 10}), true)) - 1);
    // A width of zero is accepted and covers nothing, while the negative widths further down are
    // refused.
    EXPECT_NEAR(Area(CVRXPath(Stroked(line, {0, 0, 0, 10}), true)), 0, 1e-6);

    // A width function: constant 1 gives round caps (discs of 32 sides);
    // a ramp from 0 to 1 a wedge of half the area with a half disc at its
    // wide end.
    const float domain[] = {0, 1};
    // The function has one input, the position along the path from 0 to 1, and one output, which
    // scales the stroke's width there.
    const VRXFunctionShape shape{1, 1, domain, nullptr};
    using V = VRXFunctionValue;
    for (const auto& [coefficients, area] :
         {std::pair{std::vector<float>{1, 0}, 400 + 16 * 4 * std::sin(pi / 16)},
          std::pair{std::vector<float>{0, 1}, 200 + 8 * 4 * std::sin(pi / 16)}}) {
      // The coefficients start with the constant term: {1, 0} is 1 everywhere and {0, 1} is the
      // position itself. A 32-sided disc of radius 2 has the area 16 * 4 * sin(pi / 16), about
      // 12.5, and the wedge's end has half of that.
      const CVRXFunction w(
          CVRXNewFunction::NewPolynomialFunction(V(&shape), V(coefficients.data()), 2, 0, 0), true);
      // The width function travels in a CVRXPath wrapper, which serves here as a holder for a
      // container of another type. It is made with false because w keeps its own reference; true
      // would release that reference twice.
      const CVRXPath profiled(
          CVRXNewPath::NewPath(4, VRXPathValue(line_ops), VRXPathValue(line_xy), false, 0, false,
                               false, false, 0, CVRXPath(w.GetContainer(), false)),
          true);
      EXPECT_NEAR(Area(CVRXPath(Stroked(profiled, {4, 0, 0, 10}), true)), area, 0.15)
          << coefficients[1];
    }
    // A path in place of the width function is accepted when the path is made. The type is looked
    // at when the path is stroked, so the refusal is expected there and this construction stands
    // outside the catching call.
    const CVRXPath not_a_function(
        CVRXNewPath::NewPath(4, VRXPathValue(line_ops), VRXPathValue(line_xy), false, 0, false,
                             false, false, 0, square),
        true);
    auto [refusal, where] = klu_test::CaughtKLUError([&] {
      Stroked(not_a_function, {4, 0, 0, 10});
    });
    EXPECT_THAT(refusal, HasSubstr("not a function"));

    // NaN compares false with everything, so a check such as width < 0 would let it through. It is
    // tried for the width and for the miter limit.
    const float nan = std::nanf("");
    struct Refused {
      VRXPathStroke stroke;
      const char* message;
    } refused[] = {{{-1, 0, 0, 10}, "width"},  {{nan, 0, 0, 10}, "width"},
                   {{1, 3, 0, 10}, "cap"},     {{1, 0, -1, 10}, "join"},
                   {{1, 0, 0, 0.5f}, "miter"}, {{1, 0, 0, nan}, "miter"}};
    for (const Refused& r : refused) {
      auto [message, component] = klu_test::CaughtKLUError([&] { Stroked(line, r.stroke); });
      EXPECT_THAT(message, HasSubstr(r.message));
    }
  }
  ExpectBackToBaseline();
}

// Outlines whose flattening would run away are refused; wide round strokes
// take a bounded number of steps.
TEST_F(PathTest, HostileGeometryStaysBounded) {
  {
    // Each of the 4500 curves starts and ends at the origin with control points ten million units
    // out, so a close flattening needs very many segments for each. The path itself is modest, at
    // 1 + 3 * 4500 = 13501 points.
    std::vector<float> xy = {0, 0};
    std::vector<uint8_t> ops = {M};
    for (int i = 0; i < 4500; ++i) {
      xy.insert(xy.end(), {1e7f, -1e7f, -1e7f, 1e7f, 0, 0});
      ops.insert(ops.end(), {C, C, C});
    }
    const CVRXPath wild = PointsPath(xy, ops);
    auto [message, component] =
        klu_test::CaughtKLUError([&] { Combined(Procs().Union, wild, Square(0, 0, 1)); });
    EXPECT_THAT(message, HasSubstr("too complex"));

    const CVRXPath line = PointsPath({0, 0, 1, 0}, {M, L});
    const CVRXPath wide(Stroked(line, {2e9f, 1, 1, 10}), true);
    // The radius is 1e9, where steps chosen by a fixed distance from the curve would run into the
    // many thousands. The outline must stay under 1000 points and still come within 0.1 percent of
    // pi * 1e18.
    EXPECT_LT(PointsOf(wide).ops.size(), 1000u);
    EXPECT_NEAR(Area(wide) / (std::numbers::pi * 1e18), 1, 1e-3);
  }
  ExpectBackToBaseline();
}

TEST_F(PathTest, PathsGiveBackWhatTheyWereMadeFrom) {
  {
    const std::vector<float> xy = {0, 0, 10, 0, 12, 3, 14, 8, 10, 10, 20, 20, 25, 20};
    // The close flag sits on a curve's last point, and a second, open subpath follows it. Both
    // have to come back exactly as given.
    const std::vector<uint8_t> ops = {M, L, C, C, C | kVRXPathClose, M, L};
    const float domain[] = {0, 1};
    const VRXFunctionShape shape{1, 1, domain, nullptr};
    const float exponent = 1;
    using V = VRXFunctionValue;
    const CVRXFunction function(
        CVRXNewFunction::NewInterpFunction(V(&shape), 0, 0, V(&exponent), 0), true);
    // The numbers 77 and 99 are values for the path to carry; the test asks that they come back
    // unchanged. Of the four flags three are set, which is why the mask below has three bits.
    const CVRXPath path(
        CVRXNewPath::NewPath(xy.size(), VRXPathValue(ops.data()), VRXPathValue(xy.data()), true, 77,
                             false, true, true, 99, CVRXPath(function.GetContainer(), false)),
        true);
    const Points back = PointsOf(path);
    EXPECT_EQ(back.ops, ops);
    EXPECT_EQ(back.xy, xy);
    VRXPathValue b = 0, e = 0;
    uint32_t mask = 0;
    KLUContainer w = nullptr;
    const VRXPathProcs& p = Procs();
    ASSERT_EQ(p.GetPathData(path.GetContainer(), &b, &mask, &e), nullptr);
    ASSERT_EQ(p.GetStrokeWidthFunction(path.GetContainer(), &w), nullptr);
    EXPECT_EQ(b, 77u);
    EXPECT_EQ(e, 99u);
    EXPECT_EQ(mask, 1u | 2u | 8u);
    EXPECT_EQ(w, function.GetContainer());
    // The two references are the wrapper's and the path's. GetStrokeWidthFunction has added none,
    // so the container it returned is not released.
    EXPECT_EQ(Refs(function.GetContainer()), 2) << "the path holds its width function";
    // A points path is no text or Boolean path.
    for (auto get :
         {std::function<KLUError()>([&] {
            return p.GetPathText(path.GetContainer(), nullptr, nullptr, nullptr, nullptr);
          }),
          std::function<KLUError()>(
              [&] { return p.GetPathBoolOp(path.GetContainer(), nullptr, nullptr, nullptr); })}) {
      auto [message, component] = klu_test::CaughtKLUError([&] {
        if (KLUError error = get()) ThrowKLUError(error);
      });
      // All outputs were passed as null, so the refusal has to come from the path's type before
      // anything is written.
      EXPECT_THAT(message, HasSubstr("not a"));
    }

    // Optimize: repeated points, straight-through points and an empty
    // subpath go; curves, corners and the fill rule stay.
    const CVRXPath busy =
        PointsPath({0, 0, 5, 0, 5, 0, 10, 0.001f, 10, 10, 0, 10, 50, 50, 60, 60, 0, 0, 5, 5, 9, 9},
                   {M, L, L, L, L, LC, M, M, C, C, C}, true);
    KLUContainer out = nullptr;
    // The point (5, 0) appears twice and lies about 0.0005 from the line to (10, 0.001), well
    // within the tolerance of 0.01, so both copies go. The MoveTo to (50, 50) is followed by
    // another MoveTo and goes too, which leaves 8 of the 11 points.
    ASSERT_EQ(p.Optimize(&out, busy.GetContainer(), 0.01f), nullptr);
    const CVRXPath optimized(out, true);
    const Points lean = PointsOf(optimized);
    EXPECT_EQ(lean.ops, (std::vector<uint8_t>{M, L, L, LC, M, C, C, C}));
    // Exact equality is right here: points are dropped but not moved, so even the 0.001 remains.
    EXPECT_EQ(lean.xy,
              (std::vector<float>{0, 0, 10, 0.001f, 10, 10, 0, 10, 60, 60, 0, 0, 5, 5, 9, 9}));
    ASSERT_EQ(p.GetPathData(optimized.GetContainer(), nullptr, &mask, nullptr), nullptr);
    EXPECT_EQ(mask, kVRXPathEvenOdd);
    auto [message, component] = klu_test::CaughtKLUError([&] {
      if (KLUError error = p.Optimize(&out, busy.GetContainer(), -1)) ThrowKLUError(error);
    });
    EXPECT_THAT(message, HasSubstr("tolerance"));
  }
  ExpectBackToBaseline();
}

TEST_F(PathTest, SharedBuffersGrowKeepingTheirContent) {
  {
    const VRXSharedBezierPathProcs& p = *g_VRXSharedBezierPathTable.Get();
    KLUContainer out = nullptr;
    ASSERT_EQ(p.NewPath(&out, 2, 1), nullptr);
    const CVRXPath buffer(out, true);
    float* xy = nullptr;
    uint8_t* ops = nullptr;
    uint32_t* ids = nullptr;
    ASSERT_EQ(p.Realloc(buffer.GetContainer(), 2, &xy, &ops), nullptr);
    xy[0] = 1, xy[1] = 2, xy[2] = 3, xy[3] = 4;
    ops[0] = M, ops[1] = L;
    // Growing may move the arrays, so the call writes the pointers anew and the old ones must not
    // be used after it. The two points written before have to be there in the larger arrays.
    ASSERT_EQ(p.Realloc(buffer.GetContainer(), 1000, &xy, &ops), nullptr);
    EXPECT_EQ(xy[3], 4.f);
    EXPECT_EQ(ops[1], L);
    ASSERT_EQ(p.ReallocGlyphs(buffer.GetContainer(), 3, &ids), nullptr);
    ids[2] = 42;
    VRXPathValue points = 0, glyphs = 0;
    float* xy2 = nullptr;
    ASSERT_EQ(p.GetState(buffer.GetContainer(), &points, &glyphs, &xy2, nullptr, nullptr), nullptr);
    EXPECT_EQ(points, 1000u);
    EXPECT_EQ(glyphs, 3u);
    // Asking for the state gives the current array itself, not a copy. Null is passed for the
    // outputs that are not wanted.
    EXPECT_EQ(xy2, xy);
    // A path made from the buffer's arrays.
    const CVRXPath path(CVRXNewPath::NewPath(4, VRXPathValue(ops), VRXPathValue(xy), false, 0,
                                             false, false, false, 0, CVRXPath()),
                        true);
    // The path takes 4 floats, so it sees just the two points written, (1, 2) and (3, 4), and not
    // the rest of the 1000. Its right edge is therefore 3.
    float box[4] = {};
    ASSERT_EQ(Procs().GetBoundingBox(path.GetContainer(), box), nullptr);
    EXPECT_EQ(box[2], 3.f);
    ASSERT_EQ(p.Reset(buffer.GetContainer()), nullptr);
    // Reset clears the contents but keeps the arrays, so the pointers from before can still be
    // read and show zeros.
    EXPECT_EQ(xy[3], 0.f);
    EXPECT_EQ(ids[2], 0u);
    // A request for 2^40 points must be refused with an error and not attempted.
    auto [message, component] = klu_test::CaughtKLUError([&] {
      if (KLUError error = p.Realloc(buffer.GetContainer(), VRXPathValue(1) << 40, &xy, &ops))
        ThrowKLUError(error);
    });
    EXPECT_THAT(message, HasSubstr("room"));
    // The names come from a structured binding and can't be declared again in this scope, so
    // std::tie assigns to them. An ordinary path is refused although it, too, is a path container.
    std::tie(message, component) = klu_test::CaughtKLUError([&] {
      if (KLUError error = p.Reset(path.GetContainer())) ThrowKLUError(error);
    });
    EXPECT_THAT(message, HasSubstr("not a shared Bezier buffer"));
  }
  ExpectBackToBaseline();
}

// A 40 x 40 point page drawn at 144 dpi, as grey levels.
constexpr int kSide = 40, kScale = 2, kPixels = kSide * kScale;

// The outline filled black on white through a raster port, in the page's
// own coordinates (y up), or y down from the page's top.
std::vector<int> DrawnThroughPort(const CVRXPath& path, bool y_down = false) {
  // Replays the path's points as port calls, so what is tested is the outline the library hands
  // back and not the port's own handling of path objects.
  const Points p = PointsOf(path);
  CKLUSharedBuff pixels(uint32_t(4 * kPixels * kPixels));
  CVRXColorSpace space(1, false);
  const int32_t bounds[4] = {0, 0, kPixels, kPixels};
  CVRXImage image(bounds, pixels, space);
  CVRXRasterPort port(image);
  // PDF's y runs up and the image's runs down. Scaling by -2 and then moving by -40 takes y to 80
  // - 2y, so the page's bottom lands at row 80 and its top at row 0.
  port.Scale(kScale, y_down ? kScale : -kScale);
  if (!y_down) port.Translate(0, -kSide);
  const VRXPortProcs& procs = *port.PortProcs();
  KLUContainer c = port.GetContainer();
  for (size_t i = 0; i < p.ops.size(); ++i) {
    const uint8_t op = p.ops[i] & ~kVRXPathClose;
    const float* xy = &p.xy[2 * i];
    // The first point of a curve stands for all three, so the loop skips two more. The index then
    // rests on the curve's last point, which is where the close flag is looked for below.
    if (op == C) {
      EXPECT_EQ(procs.CurveTo(c, xy[0], xy[1], xy[2], xy[3], xy[4], xy[5]), nullptr);
      i += 2;
    } else {
      EXPECT_EQ(op == M ? procs.MoveTo(c, xy[0], xy[1]) : procs.LineTo(c, xy[0], xy[1]), nullptr);
    }
    if (p.ops[i] & kVRXPathClose) {
      EXPECT_EQ(procs.ClosePath(c), nullptr);
    }
  }
  port.Fill();
  std::vector<int> grey;
  // Each pixel has four bytes. The drawing is black on white, so its colour channels are equal and
  // one of them serves as the grey level.
  for (int k = 0; k < kPixels * kPixels; ++k) grey.push_back(pixels.Data()[4 * k + 2]);
  return grey;
}

// `resources` and `extra` objects (numbered from 5) for fonts.
std::vector<int> DrawnByMutool(const std::filesystem::path&, const std::string& content,
                               const std::string& resources = "",
                               const std::vector<std::string>& extra = {}) {
  return grey_page::ByMutool(content, resources, extra);
}

void ExpectSamePicture(const std::vector<int>& ours, const std::vector<int>& theirs, int min_ink) {
  // An assertion in a helper leaves just the helper, which is enough here: it keeps the loop from
  // reading past the shorter picture, and the test still fails.
  ASSERT_EQ(ours.size(), theirs.size());
  double sum = 0;
  int far = 0, ink = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    sum += std::abs(ours[i] - theirs[i]);
    // Differences above 96 levels are counted apart from the mean. A shape slightly out of place
    // would barely move the mean but gives many such pixels along its edges.
    far += std::abs(ours[i] - theirs[i]) > 96;
    ink += theirs[i] < 128;
  }
  // Ink is counted in mutool's picture, so a content stream that paints nothing can't pass by
  // matching an empty drawing of ours.
  EXPECT_GT(ink, min_ink) << "the shape is there";
  EXPECT_LT(sum / double(ours.size()) / 255, 0.005);
  EXPECT_LE(far, 4) << "only edge pixels may differ, and little";
}

TEST_F(PathTest, OutlinesDrawnThroughAPortMatchMutoolsPainting) {
  // The process number in the name keeps test runs at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("path_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    const VRXPathProcs& p = Procs();
    const CVRXPath a = Square(5, 5, 20), b = Square(15, 15, 20);
    const CVRXPath line = PointsPath({5, 20, 35, 30}, {M, L});
    // Our side is a function so that each path is made inside the loop, under the trace that names
    // its case, and is gone before the next one. The lambdas hold references to a, b and line,
    // which outlive the table.
    struct Case {
      const char* name;
      std::function<CVRXPath()> ours;
      std::string theirs;
    } cases[] = {
        {"union", [&] { return Combined(p.Union, a, b); }, "5 5 20 20 re 15 15 20 20 re f"},
        // Even-odd over two overlapping squares paints their Xor.
        {"xor", [&] { return Combined(p.Xor, a, b); }, "5 5 20 20 re 15 15 20 20 re f*"},
        {"subtract", [&] { return Combined(p.Subtract, a, b); },
         "5 5 m 25 5 l 25 15 l 15 15 l 15 25 l 5 25 l h f"},
        {"stroke",
         [&] {
           return CVRXPath(Stroked(line, {6, 1, 1, 10}), true);
         },
         "6 w 1 J 1 j 5 20 m 35 30 l S"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // At 144 dpi a square point is 4 pixels. The subtraction covers 300 square points, or 1200
      // pixels, and the stroke nearly 220, or about 870, so 400 is well below both.
      ExpectSamePicture(DrawnThroughPort(c.ours()), DrawnByMutool(dir, c.theirs), 400);
    }
  }
  std::filesystem::remove_all(dir);
  ExpectBackToBaseline();
}

// What `draw` marks on a port set up as DrawnThroughPort's.
std::vector<int> DrawnBy(const std::function<void(const VRXPortProcs&, KLUContainer)>& draw) {
  CKLUSharedBuff pixels(uint32_t(4 * kPixels * kPixels));
  const int32_t bounds[4] = {0, 0, kPixels, kPixels};
  CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
  CVRXRasterPort port(image);
  port.Scale(kScale, -kScale);
  port.Translate(0, -kSide);
  // The port already has the page's matrix, so the callback works in PDF coordinates and may set
  // the pen or clip as it likes. The port is made for this one call, so nothing it sets carries
  // over to the next case.
  draw(*port.PortProcs(), port.GetContainer());
  std::vector<int> grey;
  for (int k = 0; k < kPixels * kPixels; ++k) grey.push_back(pixels.Data()[4 * k + 2]);
  return grey;
}

// A path of the family filled, stroked or clipped to by the port, by its
// own fill rule, leaving the port's current path as it was.
TEST_F(PathTest, PortsMarkAndClipPathsOfTheFamilyAsPdfDoes) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("path_port_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    const CVRXPath a = Square(5, 5, 20), b = Square(15, 15, 20);
    // The last argument marks this path as even-odd. FillPath is given no rule, so the hole in the
    // overlap shows that the rule is taken from the path.
    const CVRXPath both = PointsPath({5, 5, 25, 5, 25, 25, 5, 25, 15, 15, 35, 15, 35, 35, 15, 35},
                                     {M, L, L, LC, M, L, L, LC}, true);
    const CVRXPath line = PointsPath({5, 20, 35, 30}, {M, L});
    auto ok = [](KLUError error) { EXPECT_EQ(error, nullptr); };
    struct Case {
      const char* name;
      std::function<void(const VRXPortProcs&, KLUContainer)> ours;
      std::string theirs;
    } cases[] = {
        {"even-odd fill",
         [&](const VRXPortProcs& p, KLUContainer c) { ok(p.FillPath(c, both.GetContainer())); },
         "5 5 20 20 re 15 15 20 20 re f*"},
        {"stroke",
         [&](const VRXPortProcs& p, KLUContainer c) {
           // StrokePath takes its pen from the port, so width, cap and join have to be set before
           // it.
           ok(p.SetLineWidth(c, 6));
           ok(p.SetLineCap(c, 1));
           ok(p.SetLineJoin(c, 1));
           ok(p.StrokePath(c, line.GetContainer()));
         },
         "6 w 1 J 1 j 5 20 m 35 30 l S"},
        {"clip",
         [&](const VRXPortProcs& p, KLUContainer c) {
           ok(p.ClipPath(c, b.GetContainer()));
           ok(p.FillPath(c, a.GetContainer()));
         },
         "15 15 20 20 re W n 5 5 20 20 re f"},
        // The port's own path survives a path of the family drawn between.
        {"own path kept",
         [&](const VRXPortProcs& p, KLUContainer c) {
           // The port's Rect takes edges, left, top, right and bottom, while PDF's re takes a
           // width and a height: 5 5 25 25 here is 5 5 20 20 there.
           ok(p.Rect(c, 5, 5, 25, 25));
           ok(p.FillPath(c, b.GetContainer()));
           ok(p.Fill(c));
         },
         "5 5 20 20 re 15 15 20 20 re f"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The clipped square is the smallest shape here: 10 x 10 points make 400 pixels, so the ink
      // required is lower than in the test above.
      ExpectSamePicture(DrawnBy(c.ours), DrawnByMutool(dir, c.theirs), 300);
    }
    // The other way: a port's current path stroked into a path of the
    // family, with the port's pen and under its matrix.
    {
      // Nothing is painted on this image, so its 4 x 4 pixels need not hold the shape; the port is
      // there for its path, pen and matrix.
      CKLUSharedBuff pixels(4 * 4 * 4);
      const int32_t bounds[4] = {0, 0, 4, 4};
      const CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
      const CVRXRasterPort port(image);
      const VRXPortProcs& p = *port.PortProcs();
      const KLUContainer c = port.GetContainer();
      // The port is scaled by 2, yet the outline is drawn below as if in page coordinates. It
      // matches because the outline is handed back in the port's user space, with the matrix taken
      // out again.
      ok(p.Scale(c, 2, 2));
      ok(p.MoveTo(c, 5, 20));
      ok(p.LineTo(c, 35, 30));
      ok(p.SetLineWidth(c, 6));
      ok(p.SetLineCap(c, 1));
      ok(p.SetLineJoin(c, 1));
      KLUContainer out = nullptr;
      ASSERT_EQ(port.GStateProcs()->StrokePath(c, &out), nullptr);
      const CVRXPath outline(out, true);
      ExpectSamePicture(DrawnThroughPort(outline),
                        DrawnByMutool(dir, "6 w 1 J 1 j 5 20 m 35 30 l S"), 300);
    }
    // Not a path: refused, nothing drawn.
    const std::vector<int> refused = DrawnBy([&](const VRXPortProcs& p, KLUContainer c) {
      // A port's own container is passed where a path belongs. The error is released here, and
      // afterwards all 6400 pixels must still be white.
      const KLUError error = p.FillPath(c, c);
      EXPECT_NE(error, nullptr);
      KLUErrors().Release(error);
    });
    EXPECT_EQ(std::count(refused.begin(), refused.end(), 255), kPixels * kPixels);
  }
  std::filesystem::remove_all(dir);
  ExpectBackToBaseline();
}

constexpr char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A missing file gives an empty string and no error, which the caller's check on the size catches.
std::string FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A text path read from a font in a stream: its glyphs drawn through a port
// match mutool's drawing of the same text in the same font embedded.
TEST_F(PathTest, TextPathsOutlineTheFontsGlyphs) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("path_text_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    const std::string font = FileBytes(kFontFile);
    ASSERT_GT(font.size(), 1000u) << kFontFile;
    const CKLUPositionableStream stream(kKLUNewMemoryStream);
    stream.Write(font.data(), uint32_t(font.size()));
    // Writing leaves the stream at its end, so it is wound back for the font to be read from its
    // first byte.
    stream.Seek(0, 0);
    // In UTF-8 this is four bytes for three characters, and the length passed on is the count of
    // bytes. The PDF string below writes the same text in WinAnsi, where the accented letter is
    // the single byte E9.
    const std::string text = "Hé8";
    const float place[] = {16, 3, 28};  // size, then the baseline's start, y down
    using V = VRXPathValue;
    const CVRXPath path(
        CVRXNewPath::NewTextPath(CVRXPath(stream.Container(), false), V(text.data()),
                                 V(text.size()), V(place), true, false, 5, CVRXPath()),
        true);
    const VRXPathProcs& p = Procs();
    int32_t type = -1;
    KLUContainer got_font = nullptr;
    VRXPathValue a = 0, b = 0, c = 0;
    ASSERT_EQ(p.GetPathType(path.GetContainer(), &type), nullptr);
    ASSERT_EQ(p.GetPathText(path.GetContainer(), &got_font, &a, &b, &c), nullptr);
    EXPECT_EQ(type, kVRXPathText);
    EXPECT_EQ(got_font, stream.Container());
    // The path gives back the very addresses it was made with, so the comparison is of pointers
    // and not of their contents.
    EXPECT_EQ(a, V(text.data()));
    EXPECT_EQ(b, text.size());
    EXPECT_EQ(c, V(place));
    // Ink above the baseline only but for descenders (none here).
    float box[4] = {};
    ASSERT_EQ(p.GetBoundingBox(path.GetContainer(), box), nullptr);
    // The y axis runs down, so box[1] is the top and box[3] the bottom. The left edge is past 3
    // because the H starts a little right of its origin. The half unit below the baseline at 28
    // leaves room for the round foot of the 8.
    EXPECT_GT(box[0], 3.f);
    EXPECT_LE(box[3], 28.5f);
    EXPECT_LT(box[1], 28 - 16 * 0.7f) << "capital height reached";

    // PDF measures from the page's bottom, so the baseline 28 below the top is at 40 - 28 = 12.
    const std::string content =
        "BT /F1 16 Tf 3 " + std::to_string(kSide - 28) + " Td <48E938> Tj ET";
    // These become objects 5, 6 and 7 in this order, and the references inside them count on it:
    // the font names 6 and the descriptor names 7.
    const std::vector<std::string> objects = {
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
        "/FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
        "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 7 0 R >>",
        meetrix::testing::PdfStream("", font),
    };
    ExpectSamePicture(DrawnThroughPort(path, true),
                      DrawnByMutool(dir, content, "/Font << /F1 5 0 R >>", objects), 100);

    // A stream that is no font, and no stream at all.
    const CKLUPositionableStream junk(kKLUNewMemoryStream);
    junk.Write("not a font", 10);
    junk.Seek(0, 0);
    // The second holder has a container of the wrong type, a path. Both go through the same
    // argument, so the message must tell a stream with bad content from something that is no
    // stream.
    for (const auto& [holder, message] :
         {std::pair{CVRXPath(junk.Container(), false), "font"},
          std::pair{CVRXPath(path.GetContainer(), false), "not a stream"}}) {
      auto [got, component] = klu_test::CaughtKLUError([&] {
        CVRXNewPath::NewTextPath(holder, V(text.data()), V(text.size()), V(place), false, false, 0,
                                 CVRXPath());
      });
      EXPECT_THAT(got, HasSubstr(message));
    }
  }
  std::filesystem::remove_all(dir);
  ExpectBackToBaseline();
}

// The compositor's pixel at (x, y) of its area: red, green, blue.
std::array<int, 3> PixelAt(const CVRXCompositor& compositor, int x, int y) {
  const VRXCompositorProcs& p = *g_VRXCompositorTable.Get();
  KLUContainer image = nullptr;
  int32_t bounds[4] = {};
  EXPECT_EQ(p.GetCompositorImage(compositor.GetContainer(), &image), nullptr);
  EXPECT_EQ(p.GetBounds(compositor.GetContainer(), bounds), nullptr);
  // The image is handed out without a reference for the caller, so it is wrapped for reading and
  // not released.
  const CVRXImage wrapped(image);
  const auto* base = static_cast<const uint8_t*>(wrapped.PeekBaseAddr());
  // The area need not start at zero, so its corner is subtracted first: (12, 35) in an area from
  // (10, 20) is row 15, column 2. Rows are stepped by the image's byte width, which may be more
  // than 4 bytes a pixel.
  const uint8_t* pixel = base + (y - bounds[1]) * wrapped.GetByteWidth() + 4 * (x - bounds[0]);
  return {pixel[1], pixel[2], pixel[3]};
}

// A black rectangle drawn into a port, in the compositor's coordinates.
void FillRect(KLUContainer port, float left, float top, float right, float bottom) {
  CVRXPort wrapper(port);
  const VRXRect rect{left, top, right, bottom};
  // The port keeps its path from one use to the next, so a fresh path is begun for the fill to
  // cover this rectangle alone.
  wrapper.NewPath();
  wrapper.Rect(rect);
  wrapper.Fill();
}

TEST_F(PathTest, CompositorsBlendTheirLayersWithinTheClip) {
  {
    const VRXCompositorProcs& p = *g_VRXCompositorTable.Get();
    const int32_t area[] = {10, 20, 30, 40};
    const CVRXCompositor compositor(CVRXNewCompositor::NewBounds(VRXPathValue(area), 0, 0, 0, 0, 0),
                                    true);
    KLUContainer c = compositor.GetContainer();
    int32_t rect[4] = {}, needs = -1;
    ASSERT_EQ(p.GetBounds(c, rect), nullptr);
    EXPECT_THAT(rect, ::testing::ElementsAre(10, 20, 30, 40));
    ASSERT_EQ(p.NeedsFullWindowCompositing(c, &needs), nullptr);
    // A new compositor has shown nothing yet and asks for a full pass. The first finished pass
    // clears this, and the resize further down sets it again.
    EXPECT_EQ(needs, 1);

    // Layer 0 inks the left half, layer 1 the top half.
    KLUContainer layer0 = nullptr, layer1 = nullptr;
    ASSERT_EQ(p.GetLayerPort(c, 0, &layer0), nullptr);
    ASSERT_EQ(p.GetLayerPort(c, 1, &layer1), nullptr);
    FillRect(layer0, 10, 20, 20, 40);
    FillRect(layer1, 10, 20, 30, 30);
    ASSERT_EQ(p.StartCompositing(c), nullptr);
    // The arguments after the port are layer, blend mode and opacity. Layer 0 replaces what is
    // there and blackens the left half. Layer 1 then multiplies in the top half, which leaves just
    // the bottom right white.
    ASSERT_EQ(p.CompositeLayerPort(c, 0, 0, 1), nullptr);
    ASSERT_EQ(p.CompositeLayerPort(c, 1, 1, 1), nullptr);  // multiply: white lets through
    using P = std::array<int, 3>;
    EXPECT_EQ(PixelAt(compositor, 12, 35), (P{0, 0, 0}));
    EXPECT_EQ(PixelAt(compositor, 25, 25), (P{0, 0, 0}));
    EXPECT_EQ(PixelAt(compositor, 25, 35), (P{255, 255, 255}));
    ASSERT_EQ(p.GetChangedArea(c, rect), nullptr);
    EXPECT_THAT(rect, ::testing::ElementsAre(10, 20, 30, 40));
    ASSERT_EQ(p.EndCompositing(c), nullptr);
    ASSERT_EQ(p.NeedsFullWindowCompositing(c, &needs), nullptr);
    EXPECT_EQ(needs, 0);

    // The image as it stands becomes where passes start; a pass clipped to
    // the bottom-right quarter blends only there, half strong.
    ASSERT_EQ(p.CacheCompositorImage(c, 1), nullptr);
    const int32_t quarter[] = {20, 30, 30, 40};
    ASSERT_EQ(p.SetClipArea(c, quarter), nullptr);
    // The clip is set before the pass starts, and the changed area read below is the clip and not
    // the whole window.
    ASSERT_EQ(p.StartCompositing(c), nullptr);
    // Layer 0 is inked all over, so any change outside the quarter would show that the clip was
    // not kept.
    FillRect(layer0, 10, 20, 30, 40);
    ASSERT_EQ(p.CompositeLayerPort(c, 0, 0, 0.5f), nullptr);
    // Black at half strength over white gives 127.5, which comes out as 127.
    EXPECT_EQ(PixelAt(compositor, 25, 35), (P{127, 127, 127}));
    EXPECT_EQ(PixelAt(compositor, 25, 25), (P{0, 0, 0})) << "outside the clip: cached";
    EXPECT_EQ(PixelAt(compositor, 15, 35), (P{0, 0, 0}));
    ASSERT_EQ(p.GetChangedArea(c, rect), nullptr);
    EXPECT_THAT(rect, ::testing::ElementsAre(20, 30, 30, 40));
    // Highlight inverts where the layer has ink; exclusive-or twice undoes.
    int32_t highlight = -1, xor_mode = -1;
    // The numbers of these two modes are asked for, not written down, since the compositor decides
    // which ones it uses.
    ASSERT_EQ(p.HighlightBlendMode(c, &highlight), nullptr);
    ASSERT_EQ(p.XORBlendMode(c, &xor_mode), nullptr);
    ASSERT_EQ(p.CompositeLayerPort(c, 0, highlight, 1), nullptr);
    // Inverting takes 127 to 255 - 127 = 128. The two exclusive-or passes that follow use the same
    // unchanged layer, so the second takes back whatever the first did.
    EXPECT_EQ(PixelAt(compositor, 25, 35), (P{128, 128, 128}));
    ASSERT_EQ(p.CompositeLayerPort(c, 1, xor_mode, 1), nullptr);
    ASSERT_EQ(p.CompositeLayerPort(c, 1, xor_mode, 1), nullptr);
    EXPECT_EQ(PixelAt(compositor, 25, 35), (P{128, 128, 128}));
    ASSERT_EQ(p.EndCompositing(c), nullptr);

    // Drawing straight onto the image through a port of the caller's own.
    KLUContainer direct = nullptr;
    ASSERT_EQ(p.StartVRXCompositing(c, &direct), nullptr);
    {
      // This port comes with a reference for the caller, unlike the layer ports, and the wrapper
      // takes it over. The block lets it go before the pass is ended.
      const CVRXPath hold(direct, true);
      FillRect(direct, 10, 20, 12, 22);
    }
    ASSERT_EQ(p.EndVRXCompositing(c), nullptr);
    EXPECT_EQ(PixelAt(compositor, 11, 21), (P{0, 0, 0}));

    // A failure kept and handed back with a reference for the caller.
    KLUContainer none = nullptr;
    // Optimize is given a compositor, which is no path, as a simple way to get a real error
    // object.
    KLUError failure = Procs().Optimize(&none, c, 0);
    ASSERT_NE(failure, nullptr);
    ASSERT_EQ(p.SetKLUError(c, failure), nullptr);
    // The compositor keeps a reference of its own, so the caller still releases the one it had.
    // Reading the error back gives one more, released below, and setting null clears what is kept.
    KLUErrors().Release(failure);
    KLUError kept = nullptr;
    ASSERT_EQ(p.GetKLUError(c, &kept), nullptr);
    ASSERT_NE(kept, nullptr);
    KLUErrors().Release(kept);
    ASSERT_EQ(p.SetKLUError(c, nullptr), nullptr);
    ASSERT_EQ(p.GetKLUError(c, &kept), nullptr);
    EXPECT_EQ(kept, nullptr);

    // A resize starts over, from the same top-left.
    ASSERT_EQ(p.ResizeWindow(c, 5, 6), nullptr);
    ASSERT_EQ(p.GetBounds(c, rect), nullptr);
    // The corner stays at (10, 20) and the new size is added to it: 10 + 5 = 15 and 20 + 6 = 26.
    // The pixel blackened directly above is white again, so the old image was not carried over.
    EXPECT_THAT(rect, ::testing::ElementsAre(10, 20, 15, 26));
    ASSERT_EQ(p.NeedsFullWindowCompositing(c, &needs), nullptr);
    EXPECT_EQ(needs, 1);
    EXPECT_EQ(PixelAt(compositor, 11, 21), (P{255, 255, 255}));

    // Left and right are both 5, so the width is zero although the height is 4.
    const int32_t empty[] = {5, 5, 5, 9};
    // These calls are made between passes, which is what the two "not started" cases depend on.
    // The layer limit is itself the first number out of range, since layers count from 0.
    const std::pair<std::function<KLUError()>, const char*> refused[] = {
        {[&] { return p.CompositeLayerPort(c, 0, 0, 1); }, "not started"},
        {[&] { return p.EndCompositing(c); }, "not started"},
        {[&] {
           KLUContainer port = nullptr;
           return p.GetLayerPort(c, kVRXMaxCompositorLayers, &port);
         },
         "layer out of range"},
        {[&] { return p.StartGDICompositing(c, 0); }, "not available"},
        {[&] { return p.ResizeWindow(c, 0, 5); }, "size"},
        {[&] {
           KLUContainer out = nullptr;
           return g_VRXNewCompositorTable.Get()->NewBounds(&out, VRXPathValue(empty), 0, 0, 0, 0,
                                                           0);
         },
         "size"},
        {[&] {
           KLUContainer out = nullptr;
           return g_VRXNewCompositorTable.Get()->NewWindow(&out, 0, 1 << 20, 5, 0, 0, 0);
         },
         "size"},
    };
    for (const auto& [call, message] : refused) {
      auto [got, component] = klu_test::CaughtKLUError([&] {
        if (KLUError error = call()) ThrowKLUError(error);
      });
      EXPECT_THAT(got, HasSubstr(message));
    }
    // A pass has to be open here, or the call would be refused as not started before its blend
    // mode and opacity were looked at.
    ASSERT_EQ(p.StartCompositing(c), nullptr);
    for (const auto& [blend, opacity, message] :
         {std::tuple{7, 1.f, "blend mode"}, std::tuple{0, 2.f, "opacity"}}) {
      auto [got, component] = klu_test::CaughtKLUError([&] {
        if (KLUError error = p.CompositeLayerPort(c, 0, blend, opacity)) ThrowKLUError(error);
      });
      EXPECT_THAT(got, HasSubstr(message));
    }
    // The pass is still open, so a size that would otherwise be fine is refused. Ending the pass
    // afterwards must still succeed.
    auto [got, component] = klu_test::CaughtKLUError([&] {
      if (KLUError error = p.ResizeWindow(c, 5, 5)) ThrowKLUError(error);
    });
    EXPECT_THAT(got, HasSubstr("while compositing"));
    ASSERT_EQ(p.EndCompositing(c), nullptr);
  }
  ExpectBackToBaseline();
}

TEST_F(PathTest, RenderOptionsGivePortOptionBits) {
  {
    const CVRXRenderOptions options(CVRXNewRenderOptions::NewRenderOptions(0), true);
    const VRXRenderOptionsProcs& p = *g_VRXRenderOptionsTable.Get();
    uint32_t previous = 1;
    ASSERT_EQ(p.PortOptions(options.GetContainer(), 0xF0, 0x30, &previous), nullptr);
    EXPECT_EQ(previous, 0u);
    // The first number holds the new bits and the second is the mask of bits to replace. From
    // 0x30, mask 0x21 clears 0x20 and leaves 0x10, and the new bit 0x01 makes 0x11. The value
    // handed back is the one from before the call.
    ASSERT_EQ(p.PortOptions(options.GetContainer(), 0x01, 0x21, &previous), nullptr);
    EXPECT_EQ(previous, 0x30u);
    ASSERT_EQ(p.PortOptions(options.GetContainer(), 0, 0, &previous), nullptr);
    EXPECT_EQ(previous, 0x11u) << "mask 0 only asks";
    // Both start at 1 so that the zero expected for the group shows that the call wrote it.
    uint32_t group = 1, mask = 1;
    ASSERT_EQ(p.GetGroupPortOptionsMask(options.GetContainer(), &group, &mask), nullptr);
    EXPECT_EQ(group, 0u) << "group port options are apart";
  }
  ExpectBackToBaseline();
}

}  // namespace
