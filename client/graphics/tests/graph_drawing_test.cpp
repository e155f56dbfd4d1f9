// The display graph and pattern paints drawn into a raster port, against
// `mutool draw` of a PDF page that draws the same scene; bounds and hit
// tests of a graph by the numbers; the graph's attributes, stripe lists and
// stroke parameters as the library keeps them; and what it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "client_fixture.h"
#include "meetrix/client/color.h"
#include "meetrix/client/display_list.h"
#include "meetrix/client/flatten.h"
#include "meetrix/client/function.h"
#include "meetrix/client/graphic.h"
#include "meetrix/client/image.h"
#include "meetrix/client/paint.h"
#include "meetrix/client/path.h"
#include "meetrix/client/port.h"
#include "meetrix/client/streams.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/ppm.h"
#include "meetrix/testing/run_program.h"
#include "meetrix/vrx/paint_procs.h"

namespace {

using namespace KLU_T_MT;
using meetrix::testing::Picture;
using meetrix::testing::ReadPpm;
using ::testing::HasSubstr;
using V = uintptr_t;

// At 72 dpi one point is one pixel, so this number sizes the raster port in DrawInto, the flip of
// its axes and the pixel lookups. The page text in Mutool spells out its MediaBox of 100 by 100
// separately, and the scenes use literal coordinates, so a change here alone would make
// ExpectAlike stop at the size check.
constexpr int kSize = 100;  // the page: 100 x 100 points, drawn at 72 dpi

// Starts both engines for each test and notes the object counts once they run. Every test body
// keeps its handles in an inner block and calls ExpectBackToBaseline after it, so that the
// destructors have run before the counts are compared. A handle declared outside that block would
// still hold its object then and look like a leak.
class GraphDrawingTest : public klu_test::ClientTest {
 protected:
  // ZUO is started before VRX, and TearDown stops them the other way round, before the base class
  // tears down what `lookup` belongs to. The ASSERT lines end the set-up at the first engine that
  // does not start, since nothing below could work without it.
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(ZUOStart(lookup, 0), 1);
    ASSERT_EQ(VRXStart(lookup, 0x41E14, 0, 0), 1);
    // Taken after both engines are up, so that whatever they create for themselves while starting
    // belongs to the baseline and only what a test leaves behind shows as a difference.
    baseline = klu_test::Counts();
    // The process id and the test's name go into the directory's name because each test writes the
    // same two files, scene.pdf and scene.ppm. Tests running at once in separate processes would
    // otherwise overwrite each other's pages between mutool's writing and our reading.
    dir = std::filesystem::temp_directory_path() /
          ("graph_drawing_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // Files go first, while nothing depends on them; the engines then stop in the reverse of their
    // starting order.
    std::filesystem::remove_all(dir);
    VRXStop();
    ZUOStop();
    ClientTest::TearDown();
  }

  std::filesystem::path dir;
};

// The procs in the tables report failure by returning an error, null meaning success, while the
// New... functions and wrapper constructors throw by themselves. Throwing here brings both to one
// form: a failed set-up step ends the test at once, and CaughtKLUError can catch a refusal from
// either kind of call.
void Check(KLUError error) {
  if (error) ThrowKLUError(error);
}

// The table is asked for at each call instead of being kept in a static, so nothing is carried
// over from one test's engine start to the next.
const VRXGraphicProcs& Graphic() {
  return *g_VRXGraphicTable.Get();
}
// Procs that only groups take: children, clip, matrix, symbols and hit tests. Attributes that
// leaves and groups share, such as alpha and visibility, go through Graphic() even when the node
// is a group.
const VRXGraphicGroupProcs& Group() {
  return *g_VRXGraphicGroupTable.Get();
}
// Procs for what any node carries as a member of the tree: removal from its parent, outlining and
// user data.
const VRXGraphicBaseProcs& Base() {
  return *g_VRXGraphicBaseTable.Get();
}

// The count handed to NewPath is the number of floats, not of points, and `ops` holds one entry
// for each x, y pair. A curve takes three pairs: the first carries kVRXPathCurveTo and the other
// two carry 0, so one move and one curve make eight floats and four ops. The final `true` lets the
// wrapper take over the new container's reference, which is why nothing is released here.
CVRXPath PointsPath(const std::vector<float>& points, const std::vector<uint8_t>& ops) {
  return CVRXPath(CVRXNewPath::NewPath(points.size(), V(ops.data()), V(points.data()), false, 0,
                                       false, false, false, 0, CVRXPath()),
                  true);
}

// Takes a width and a height, like PDF's `re`, and not the far corner: RectPath(10, 10, 50, 40)
// runs through (10, 10), (60, 10), (60, 50) and (10, 50). With y up and positive sizes that is
// anticlockwise. The close flag is added to the last line's op, so closing the figure needs no
// fifth point.
CVRXPath RectPath(float x, float y, float w, float h) {
  return PointsPath(
      {x, y, x + w, y, x + w, y + h, x, y + h},
      {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo, uint8_t(kVRXPathLineTo | kVRXPathClose)});
}

// Components run from 0 to 1 and match the DeviceRGB numbers written in the reference pages. The
// space's family is 1 here; the tests that need a grey space pass 0 instead.
CVRXPaint Rgb(float r, float g, float b) {
  const float values[3] = {r, g, b};
  return CVRXPaint(CVRXColorSpace(1, false), values);
}

// The short constructor takes just a path, a mark and a paint. Alpha, blend mode, visibility and
// soft mask are set afterwards through Graphic(), and a stroke with a pen of its own needs
// Stroked. An empty paint is allowed, as the clip leaves show.
CVRXGraphicBase Leaf(const CVRXPath& path, uint32_t mark, const CVRXPaint& paint) {
  return CVRXGraphicBase(
      CVRXNewGraphic::NewVRXGraphicLeaf(path.GetContainer(), mark, paint.GetContainer()), true);
}

CVRXGraphicBase NewGroup() {
  return CVRXGraphicBase(CVRXNewGraphicGroup::NewGroup(0, 0, 0), true);
}

// The order of appending is the order of painting: a later child covers an earlier one. A refusal,
// such as a group put into itself, comes out as a thrown error through Check.
void Append(const CVRXGraphicBase& group, const CVRXGraphicBase& child) {
  Check(Group().AppendGraphic(group.GetContainer(), child.GetContainer()));
}

// Cap comes before join, and both use PDF's numbers, so Pen(4, 1, 1) matches `4 w 1 J 1 j` and
// Pen(12, 1, 0) matches `12 w 1 J 0 j`. The zero count and null pointer near the end mean a line
// without dashes.
CVRXStrokeParameter Pen(float width, int32_t cap, int32_t join) {
  const VRXStrokeOptions options{width, 10, cap, join, 0, nullptr, 0};
  return CVRXStrokeParameter(V(&options), 0);
}

// A leaf drawn with a pen.
CVRXGraphicBase Stroked(const CVRXPath& path, const CVRXPaint& paint,
                        const CVRXStrokeParameter& pen) {
  // The full constructor takes alpha by address, so the value needs a variable that lives through
  // the call.
  const float alpha = 1;
  return CVRXGraphicBase(CVRXNewGraphic::NewVRXFullGraphicLeaf(
                             path.GetContainer(), kVRXGraphicStroke, paint.GetContainer(), 0,
                             V(&alpha), false, pen.GetContainer(), 0, true, true, false, false, 0,
                             0, nullptr, nullptr, nullptr, nullptr, 0),
                         true);
}

// Whatever `draw` draws into a raster port whose user space is the page's
// (y up).
Picture DrawInto(const std::function<void(KLUContainer)>& draw) {
  // The buffer holds four bytes a pixel, 40000 in all for the 100 by 100 page, and the picture
  // returned keeps three of each four.
  Picture picture{kSize, kSize, {}};
  CKLUSharedBuff pixels(uint32_t(4 * kSize * kSize));
  {
    // The block ends before the pixels are read, so the port and the image over them are gone by
    // then and no drawing can still be pending.
    CVRXColorSpace space(1, false);
    const int32_t bounds[4] = {0, 0, kSize, kSize};
    CVRXImage image(bounds, pixels, space);
    CVRXRasterPort port(image);
    port.Erase();
    // Each later operation applies to a point before the earlier ones, as with PDF's `cm`. A
    // point's y first loses 100 and is then negated, giving 100 - y: the page's bottom, y = 0,
    // lands on row 100 and its top, y = 100, on row 0. With the two calls swapped, y would become
    // -y - 100 and the whole page would fall outside the image.
    port.Scale(1, -1);
    port.Translate(0, -float(kSize));
    draw(port.GetContainer());
  }
  // Byte 0 of each pixel is left out; bytes 1 to 3 are red, green and blue. Rows run from the top
  // down, which is also the order in a PPM, so the samples line up one to one with those ReadPpm
  // returns.
  for (int k = 0; k < kSize * kSize; ++k) {
    for (int c = 1; c < 4; ++c) picture.rgb.push_back(pixels.Data()[4 * k + c]);
  }
  return picture;
}

// The graph drawn through a graphix-to-GState port around the raster port.
Picture Draw(const CVRXGraphicBase& graph) {
  // The graphix port is made inside the callback and goes away before DrawInto reads its pixels.
  // DrawGraphic's error is thrown through Check, which is how APatternPaintingWithItselfIsRefused
  // gets to see the refusal.
  return DrawInto([&](KLUContainer port) {
    CVRXGraphixToGStatePort graphix{CVRXPort(port)};
    Check(
        graphix.GraphixProcs()->DrawGraphic(graphix.GetContainer(), graph.GetContainer(), nullptr));
  });
}

// The graph recorded into a flattening port's display list over the page
// (what the recording cannot keep flattened at 300 dpi), the list played
// into a raster port.
Picture DrawRecorded(const CVRXGraphicBase& graph) {
  // The first two settings are the resolution, 300 dpi both ways, at which transparency is turned
  // into bitmaps. TransferScene places its edges to suit this number, so changing it can shift
  // edges there by part of a pixel.
  const CVRXFlatSettings settings(300, 300, 2, 800, 36);
  const float area[4] = {0, 0, float(kSize), float(kSize)};
  const CVRXFlatteningPort flat(CVRXColorSpace(), settings, area);
  {
    // The port that records is destroyed at the end of this block, before the display list is
    // taken from the flattening port, so the list is asked for only when the recording has ended.
    CVRXGraphixToGStatePort graphix(flat);
    Check(
        graphix.GraphixProcs()->DrawGraphic(graphix.GetContainer(), graph.GetContainer(), nullptr));
  }
  // The flattening port's container is wrapped again as a display-list port, and the list is taken
  // from that. Playing it inside DrawInto uses the same flipped page space as a direct Draw, so
  // both can be held against one reference page.
  const CVRXDisplayList list{CVRXDisplayListPort(flat.GetContainer())};
  return DrawInto([&](KLUContainer port) {
    Check(g_VRXDisplayListTable.Get()->PlayDisplayList(list.GetContainer(), port));
  });
}

// The page drawn by mutool: `content` with `resources`, plus extra objects
// from number 5 on.
Picture Mutool(const std::filesystem::path& dir, const std::string& content,
               const std::string& resources, const std::vector<std::string>& extra = {}) {
  // An object's number is its place in this vector plus one: catalogue 1, page tree 2, page 3,
  // content 4. The extra objects therefore start at 5, and the tests write references such as `5 0
  // R` and `6 0 R` by hand on that basis. Another object put in front of them would shift all of
  // those references.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources " + resources +
          " /Contents 4 0 R >>",
      meetrix::testing::PdfStream("", content),
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  const std::string pdf = (dir / "scene.pdf").string();
  const std::string ppm = (dir / "scene.ppm").string();
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before mutool opens it.
  std::ofstream(pdf, std::ios::binary) << meetrix::testing::PdfBytes(objects);
  // `-r 72` gives one pixel to a point, so the picture comes out 100 by 100 like ours; the last
  // argument picks page 1.
  const auto result =
      meetrix::testing::RunProgram({"mutool", "draw", "-q", "-r", "72", "-o", ppm, pdf, "1"});
  // EXPECT and not ASSERT, because an ASSERT can only be used in a function returning void. After
  // a failure the function goes on to ReadPpm, and mutool's own error text is in the message.
  EXPECT_EQ(result.status, 0) << result.err;
  return ReadPpm(ppm);
}

// Mean difference over the page, and the share of samples off by more than
// a quarter: anti-aliasing differs at edges only (more of them where
// transparency was flattened into a bitmap and resampled).
void ExpectAlike(const Picture& ours, const Picture& theirs, const char* what,
                 double far_share = 0.005) {
  // With GRAPH_DUMP naming an existing directory, both pictures are written there before any
  // check, so they can be looked at when a comparison fails. `what` becomes part of the file name,
  // so it should hold no slash and should differ between comparisons whose dumps are to be kept.
  if (const char* dump = getenv("GRAPH_DUMP")) {
    for (const auto& [p, name] : {std::pair{&ours, "ours"}, {&theirs, "theirs"}}) {
      std::ofstream out(std::string(dump) + "/" + what + "_" + name + ".ppm", std::ios::binary);
      out << "P6\n" << p->width << " " << p->height << "\n255\n";
      out.write(reinterpret_cast<const char*>(p->rgb.data()), std::streamsize(p->rgb.size()));
    }
  }
  // The sizes are asserted before the loop because it indexes `theirs` by the length of `ours`. A
  // failed ASSERT leaves only this function; the calling test carries on to its next line.
  ASSERT_EQ(ours.width, theirs.width) << what;
  ASSERT_EQ(ours.height, theirs.height) << what;
  double sum = 0;
  size_t far = 0;
  // Works on samples, not pixels: a page has 30000 of them. A difference of 65 or more out of 255
  // counts as far, so a pixel that should be red and comes out white adds two far samples, green
  // and blue.
  for (size_t i = 0; i < ours.rgb.size(); ++i) {
    const int d = std::abs(int(ours.rgb[i]) - int(theirs.rgb[i]));
    sum += d;
    far += d > 64;
  }
  // On a full page the sum of differences may reach 45000. The default share of 0.005 lets 150
  // samples be far off, and the 0.02 used for recorded graphs lets 600.
  EXPECT_LE(sum / double(ours.rgb.size()), 1.5) << what;
  EXPECT_LE(double(far) / double(ours.rgb.size()), far_share) << what;
  // Two white pages would agree perfectly. At least one sample in twenty, more than 1500 of 30000,
  // must lie below 200, so a new scene has to put enough colour on the page to pass.
  size_t coloured = 0;
  for (uint8_t v : ours.rgb) coloured += v < 200;
  EXPECT_GT(coloured, ours.rgb.size() / 20) << what << ": not a blank page passing by luck";
}

// Fills, a stroke with round caps and joins, a group at half alpha that
// multiplies, a clipped group moved by its matrix, an even-odd fill, and
// nodes that draw nothing.
CVRXGraphicBase Scene() {
  // Children are appended in the order in which SceneByMutool writes its operators. The nodes
  // overlap, so a change in the order of one needs the same change in the other.
  const CVRXGraphicBase root = NewGroup();
  Append(root, Leaf(RectPath(10, 10, 50, 40), kVRXGraphicFill, Rgb(1, 0, 0)));
  const CVRXPath curve =
      PointsPath({10, 70, 30, 95, 60, 45, 90, 80}, {kVRXPathMoveTo, kVRXPathCurveTo, 0, 0});
  Append(root, Stroked(curve, Rgb(0, 0, 1), Pen(4, 1, 1)));
  // Alpha and blend mode are set on the group and not on its leaves, so the two squares are first
  // laid over each other opaquely and then fade as one. They overlap from (55, 35) to (90, 60),
  // where only yellow may take part; set on each leaf, the settings would let the green show
  // through the yellow there.
  const CVRXGraphicBase faded = NewGroup();
  Append(faded, Leaf(RectPath(40, 20, 50, 40), kVRXGraphicFill, Rgb(0, 0.8f, 0)));
  Append(faded, Leaf(RectPath(55, 35, 40, 55), kVRXGraphicFill, Rgb(1, 1, 0)));
  Check(Graphic().SetAlpha(faded.GetContainer(), 0.5f));
  // Mode 1 is what the reference page calls /Multiply.
  Check(Graphic().SetBlendingMode(faded.GetContainer(), 1));
  Append(root, faded);
  const CVRXGraphicBase clipped = NewGroup();
  // Only this leaf's outline counts, since it serves as the group's clip; its paint is empty and
  // its mark says which fill rule bounds the clip.
  const CVRXGraphicBase clip =
      Leaf(PointsPath({5, 95, 50, 95, 28, 55},
                      {kVRXPathMoveTo, kVRXPathLineTo, uint8_t(kVRXPathLineTo | kVRXPathClose)}),
           kVRXGraphicFill, CVRXPaint());
  Check(Group().SetGroupGraphic(clipped.GetContainer(), clip.GetContainer()));
  // Moves the clip as well as the content: the corner (5, 95) of the triangle lands on (7, 93).
  // The reference page therefore writes its `cm` before the path that it clips with.
  const VRXMatrix shift{1, 0, 0, 1, 2, -2};
  Check(Group().SetGroupMatrix(clipped.GetContainer(), &shift));
  Append(clipped, Leaf(RectPath(0, 50, 50, 50), kVRXGraphicFill, Rgb(1, 0, 1)));
  Append(root, clipped);
  // Both squares run anticlockwise, so a nonzero-winding fill would cover the inner one too. Only
  // the even-odd rule leaves the hole from (70, 15) to (85, 30) open, which makes the picture show
  // whether kVRXGraphicEOFill is honoured.
  const CVRXPath squares = PointsPath(
      {60, 5, 95, 5, 95, 40, 60, 40, 70, 15, 85, 15, 85, 30, 70, 30},
      {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo, uint8_t(kVRXPathLineTo | kVRXPathClose),
       kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo, uint8_t(kVRXPathLineTo | kVRXPathClose)});
  Append(root, Leaf(squares, kVRXGraphicEOFill, Rgb(0, 1, 1)));
  // A black leaf over the whole page, appended after all the marks: were visibility ignored,
  // everything under it would turn black and the comparison would fail. The metadata node that
  // follows must likewise leave no mark.
  const CVRXGraphicBase hidden = Leaf(RectPath(0, 0, 100, 100), kVRXGraphicFill, Rgb(0, 0, 0));
  Check(Graphic().SetVisibility(hidden.GetContainer(), 0));
  Append(root, hidden);
  Append(root, CVRXGraphicBase(CVRXNewGraphic::NewVRXGraphicMetadata(7, 8, nullptr), true));
  return root;
}

// Writes the same marks in the same order as Scene. The faded pair sits in a form with a
// transparency group, so that /ca and /Multiply apply to the two squares as one object; the `q`
// and `Q` around each part keep its state from reaching the next.
Picture SceneByMutool(const std::filesystem::path& dir) {
  return Mutool(
      dir,
      "1 0 0 rg 10 10 50 40 re f "
      "q 0 0 1 RG 4 w 1 J 1 j 10 70 m 30 95 60 45 90 80 c S Q "
      "q /GS1 gs /Fm1 Do Q "
      "q 1 0 0 1 2 -2 cm 5 95 m 50 95 l 28 55 l h W n 1 0 1 rg 0 50 50 50 re f Q "
      "0 1 1 rg 60 5 m 95 5 l 95 40 l 60 40 l h 70 15 m 85 15 l 85 30 l 70 30 l h f*",
      "<< /ExtGState << /GS1 << /ca 0.5 /CA 0.5 /BM /Multiply >> >> /XObject << /Fm1 5 0 R >> >>",
      {meetrix::testing::PdfStream(
          "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>",
          "0 0.8 0 rg 40 20 50 40 re f 1 1 0 rg 55 35 40 55 re f")});
}

// The graph is held by `root` only within the block, so the whole tree has been let go when the
// counts are compared.
TEST_F(GraphDrawingTest, AGraphDrawsAsMutoolDrawsTheSamePage) {
  {
    const CVRXGraphicBase root = Scene();
    ExpectAlike(Draw(root), SceneByMutool(dir), "graph");
  }
  ExpectBackToBaseline();
}

// The graph recorded into a flattening port's display list (its
// transparency flattened at 300 dpi), the list played into a raster port.
TEST_F(GraphDrawingTest, AGraphRecordedIntoADisplayListPlaysBackTheSame) {
  { ExpectAlike(DrawRecorded(Scene()), SceneByMutool(dir), "display list", 0.02); }
  ExpectBackToBaseline();
}

// The matrix is set after the leaf and the groups have been joined, so the expected numbers also
// show that bounds and hits are worked out from the tree as it stands when asked, not as it stood
// when it was built.
TEST_F(GraphDrawingTest, BoundsAndHitTestsFollowMatricesClipsAndVisibility) {
  {
    const CVRXGraphicBase root = NewGroup(), inner = NewGroup();
    const CVRXPath square = RectPath(0, 0, 10, 10);
    const CVRXGraphicBase fill = Leaf(square, kVRXGraphicFill, Rgb(1, 0, 0));
    const CVRXGraphicBase line = Stroked(
        PointsPath({0, 50, 40, 50}, {kVRXPathMoveTo, kVRXPathLineTo}), Rgb(0, 0, 1), Pen(4, 0, 2));
    Append(inner, fill);
    Append(root, inner);
    Append(root, line);
    // A point goes to (2x + 100, 2y), so the square from (0, 0) to (10, 10) covers (100, 0) to
    // (120, 20) as seen from the root.
    const VRXMatrix m{2, 0, 0, 2, 100, 0};  // inner: scaled by 2, moved 100 right
    Check(Group().SetGroupMatrix(inner.GetContainer(), &m));

    // A node's own box takes in its own matrix but not that of a parent, hence 0 to 10 for the
    // leaf and 100 to 120 for its group. The stroke's box grows by half the width, 2, on every
    // side, even past the ends of a line with butt caps: x runs from -2 to 42. The root's box is
    // the union of its children's.
    struct Box {
      const char* what;
      const CVRXGraphicBase* node;
      float expected[4];
    } boxes[] = {
        {"fill", &fill, {0, 0, 10, 10}},
        {"inner group, through its matrix", &inner, {100, 0, 120, 20}},
        {"stroke, half its width out", &line, {-2, 48, 42, 52}},
        {"root", &root, {-2, 0, 120, 52}},
    };
    for (const Box& b : boxes) {
      float box[4] = {};
      Check(Graphic().GetBoundingBox(b.node->GetContainer(), box));
      for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(box[i], b.expected[i]) << b.what << " " << i;
    }

    // The points are in the root's space. (110, 10) goes back through the inner matrix to (5, 5),
    // inside the square; (121, 10) goes back to (10.5, 5), just outside; (5, 5) lies where the
    // square would be without its matrix. For the line at y = 50 with width 4, 51.5 is within 2 of
    // the centre and 52.5 is not.
    struct Hit {
      float x, y;
      const CVRXGraphicBase* leaf;
    } hits[] = {
        {110, 10, &fill},   {5, 5, nullptr},      {121, 10, nullptr},
        {20, 51.5f, &line}, {20, 52.5f, nullptr},
    };
    for (const Hit& h : hits) {
      // Starts as a pointer that is neither null nor a node, so a miss passes only if the call
      // itself writes null.
      KLUContainer leaf = reinterpret_cast<KLUContainer>(1);
      Check(Group().HitGraphic(root.GetContainer(), h.x, h.y, &leaf));
      EXPECT_EQ(leaf, h.leaf ? h.leaf->GetContainer() : nullptr) << h.x << ", " << h.y;
      KLUContainer path = reinterpret_cast<KLUContainer>(1);
      Check(Group().HitPath(root.GetContainer(), h.x, h.y, &path));
      KLUContainer expected_path = nullptr;
      // The path reported for a hit must be the very container the leaf holds, so it is compared
      // by identity with what GetPath answers.
      if (h.leaf) Check(Graphic().GetPath(h.leaf->GetContainer(), &expected_path));
      EXPECT_EQ(path, expected_path);
      int32_t inside = -1;
      Check(Graphic().InPath(root.GetContainer(), h.x, h.y, &inside));
      EXPECT_EQ(inside, h.leaf ? 1 : 0);
    }

    // A clip cuts both the bounds and the hits; a hidden node neither
    // bounds nor is hit.
    const CVRXGraphicBase clip = Leaf(RectPath(0, 0, 5, 5), kVRXGraphicFill, CVRXPaint());
    // The clip is given in the inner group's own space, so its far edge at 5 becomes 100 + 2 * 5 =
    // 110. The point (115, 15) goes back to (7.5, 7.5): inside the square but past the clip, so it
    // must miss now although it would have hit before.
    Check(Group().SetGroupGraphic(inner.GetContainer(), clip.GetContainer()));
    float box[4] = {};
    Check(Graphic().GetBoundingBox(inner.GetContainer(), box));
    EXPECT_FLOAT_EQ(box[2], 110);
    KLUContainer leaf = nullptr;
    Check(Group().HitGraphic(root.GetContainer(), 115, 15, &leaf));
    EXPECT_EQ(leaf, nullptr) << "outside the clip";
    // With the line hidden only the inner group is left to bound, so the root's left edge moves
    // from -2 to 100. The point tried next, (20, 50), lies on the line's centre and would hit it
    // if it could still be seen.
    Check(Graphic().SetVisibility(line.GetContainer(), 0));
    Check(Graphic().GetBoundingBox(root.GetContainer(), box));
    EXPECT_FLOAT_EQ(box[0], 100);
    Check(Group().HitGraphic(root.GetContainer(), 20, 50, &leaf));
    EXPECT_EQ(leaf, nullptr);
  }
  ExpectBackToBaseline();
}

// A function from one colour to another, for shadings.
CVRXFunction Ramp(std::vector<float> from, std::vector<float> to) {
  // One input and as many outputs as an RGB colour has components, with no range given. The
  // exponent of 1 makes it linear: from red to blue, the input 0.5 gives (0.5, 0, 0.5). RampPdf
  // writes the same function as text, so the two have to change together.
  const float domain[2] = {0, 1};
  const VRXFunctionShape shape{1, 3, domain, nullptr};
  const float n = 1;
  return CVRXFunction(
      CVRXNewFunction::NewInterpFunction(V(&shape), V(from.data()), V(to.data()), V(&n), 0), true);
}

// Kind 2 is axial and takes four coordinates, kind 3 is radial and takes six. They are copied to
// the front of `coords` without a length check, so the vector must fit, and whatever it does not
// fill stays zero. The function runs over 0 to 1, and both ends are extended, as /Extend [true
// true] says in the pages. No content, cell or steps are given, because the shading record takes
// their place.
CVRXPaint Shading(int32_t kind, std::vector<float> coords, const CVRXFunction& function) {
  VRXPatternShading shading{kind, {}, {0, 1}, {1, 1}, function.GetContainer()};
  std::copy(coords.begin(), coords.end(), shading.coords);
  return CVRXPaint(
      CVRXNewPaint::NewPatternServer(nullptr, 0, 0, 0, CVRXColorSpace(1, false).GetContainer(), 0,
                                     0, V(&shading)),
      true);
}

// A tiling pattern of a small graph, a graph cell of two squares.
// Uncoloured (paint type 2) when given a colour paint; made by the group
// form when asked.
CVRXPaint Checkers(const CVRXPaint& colour = CVRXPaint(), bool group_form = false) {
  // Two of the cell's four quarters are painted, lower left blue and upper right red. The other
  // two stay bare, so whatever lies beneath a pattern shows through them.
  const CVRXGraphicBase cell = NewGroup();
  Append(cell, Leaf(RectPath(0, 0, 5, 5), kVRXGraphicFill, Rgb(0, 0, 1)));
  Append(cell, Leaf(RectPath(5, 5, 5, 5), kVRXGraphicFill, Rgb(1, 0, 0)));
  // Starts the tiles at (3, 3) and not at the page's corner, so a pattern anchored wrongly shows
  // in the picture. CheckersPdf carries the same numbers in its /Matrix.
  const VRXMatrix place{1, 0, 0, 1, 3, 3};
  const VRXRect bounds{0, 0, 10, 10};
  // The steps equal the cell's size, so tiles touch without gaps or overlap.
  const float steps[2] = {10, 10};
  // `colour` is not used on this branch: asking for the group form gives the coloured pattern
  // whatever colour was passed.
  if (group_form) {
    return CVRXPaint(CVRXNewPaint::NewPatternGroupServer(cell.GetContainer(), V(&place), V(&bounds),
                                                         V(steps), nullptr, 1),
                     true);
  }
  // Paint type 2 goes together with a colour, and 0 with none. The cell is local and its handle is
  // dropped on return, so the paint has to keep the graph alive by itself.
  return CVRXPaint(
      CVRXNewPaint::NewPatternServer(cell.GetContainer(), V(&place), V(&bounds), V(steps), nullptr,
                                     colour.GetContainer() ? 2 : 0, V(colour.GetContainer()), 0),
      true);
}

// The same pattern as a PDF object; an uncoloured one has no colours.
std::string CheckersPdf(bool uncoloured = false) {
  // The uncoloured stream leaves out the `rg` operators, because in PDF a pattern of paint type 2
  // takes its colour from where it is used and may not set one. The squares must match the ones
  // Checkers builds.
  return meetrix::testing::PdfStream(
      std::string("/PatternType 1 /PaintType ") + (uncoloured ? "2" : "1") +
          " /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1 0 0 1 3 3] "
          "/Resources << >>",
      uncoloured ? "0 0 5 5 re f 5 5 5 5 re f" : "0 0 1 rg 0 0 5 5 re f 1 0 0 rg 5 5 5 5 re f");
}

TEST_F(GraphDrawingTest, PatternsAndSoftMasksDrawAsMutoolDrawsThem) {
  {
    const CVRXPaint tiles = Checkers();
    // The axis runs exactly across the square it fills, x from 55 to 95, so the ramp is seen from
    // end to end.
    const CVRXPaint axial = Shading(2, {55, 0, 95, 0}, Ramp({1, 0, 0}, {0, 0, 1}));
    // Both circles are centred on (25, 75), with radii 0 and 20. The square it fills reaches about
    // 28 from the centre at its corners, so those show the end colour carried on beyond the outer
    // circle.
    const CVRXPaint radial = Shading(3, {25, 75, 0, 25, 75, 20}, Ramp({1, 1, 0}, {0, 0.5f, 0}));
    // A soft mask by luminosity: white on the left, mid grey on the right.
    const CVRXGraphicBase mask = NewGroup();
    Append(mask, Leaf(RectPath(55, 55, 20, 40), kVRXGraphicFill, Rgb(1, 1, 1)));
    Append(mask, Leaf(RectPath(75, 55, 20, 40), kVRXGraphicFill, Rgb(0.5f, 0.5f, 0.5f)));
    // The third argument chooses what is read from the mask's graph: 1 takes luminosity, 0, as in
    // TransferScene, takes alpha. Here red is drawn fully from x = 55 to 75 and at half strength
    // from 75 to 95, which over white gives about (255, 128, 128).
    const CVRXPaint soft(
        CVRXNewPaint::NewSoftMaskServer(mask.GetContainer(), 0, 1, 0, nullptr, 0, nullptr), true);

    const CVRXGraphicBase root = NewGroup();
    Append(root, Leaf(RectPath(5, 5, 40, 40), kVRXGraphicFill, tiles));
    Append(root, Leaf(RectPath(55, 5, 40, 40), kVRXGraphicFill, axial));
    Append(root, Leaf(RectPath(5, 55, 40, 40), kVRXGraphicFill, radial));
    const CVRXGraphicBase masked = Leaf(RectPath(55, 55, 40, 40), kVRXGraphicFill, Rgb(1, 0, 0));
    Check(Graphic().SetAlphaServer(masked.GetContainer(), soft.GetContainer()));
    Append(root, masked);

    const Picture ours = Draw(root);
    // The extra objects are the tiling pattern, number 5, and the mask's form, number 6, as the
    // resources refer to them. The two shadings are written straight into the resources.
    const Picture theirs = Mutool(
        dir,
        "/Pattern cs /P1 scn 5 5 40 40 re f /P2 scn 55 5 40 40 re f /P3 scn 5 55 40 40 re f "
        "q /GS1 gs 1 0 0 rg 55 55 40 40 re f Q",
        "<< /Pattern << /P1 5 0 R /P2 << /PatternType 2 /Shading << /ShadingType 2 "
        "/ColorSpace /DeviceRGB /Coords [55 0 95 0] /Extend [true true] /Function << "
        "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> "
        "/P3 << /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceRGB "
        "/Coords [25 75 0 25 75 20] /Extend [true true] /Function << /FunctionType 2 "
        "/Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 0] /N 1 >> >> >> >> "
        "/ExtGState << /GS1 << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>",
        {CheckersPdf(),
         meetrix::testing::PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                     "/Group << /S /Transparency /CS /DeviceRGB >>",
                                     "1 1 1 rg 55 55 20 40 re f 0.5 0.5 0.5 rg 75 55 20 40 re f")});
    ExpectAlike(ours, theirs, "patterns");
  }
  ExpectBackToBaseline();
}

// A soft mask set on the port masks each later fill, placed by the matrix
// in force when it was set; a restore takes it back to the saved state, and
// removing it draws plainly again.
TEST_F(GraphDrawingTest, ASoftMaskSetOnAPortMasksWhatIsDrawnAfterIt) {
  {
    // By luminosity: white on the left, mid grey on the right.
    const CVRXGraphicBase content = NewGroup();
    // The two halves cover the whole page and meet at x = 50, so the seam shows where the mask was
    // placed.
    Append(content, Leaf(RectPath(0, 0, 50, 100), kVRXGraphicFill, Rgb(1, 1, 1)));
    Append(content, Leaf(RectPath(50, 0, 50, 100), kVRXGraphicFill, Rgb(0.5f, 0.5f, 0.5f)));
    const CVRXPaint soft(
        CVRXNewPaint::NewSoftMaskServer(content.GetContainer(), 0, 1, 0, nullptr, 0, nullptr),
        true);
    const CVRXPaint red = Rgb(1, 0, 0), blue = Rgb(0, 0, 1), yellow = Rgb(1, 1, 0),
                    green = Rgb(0, 0.6f, 0);

    // The port is wrapped once more as a GState port, since setting the mask belongs to the
    // general port procs while asking for it belongs to the GState ones. Both tables act on the
    // same container `c`.
    const Picture ours = DrawInto([&](KLUContainer c) {
      const CVRXGStatePort port{CVRXPort(c)};
      const VRXPortProcs& procs = *port.PortProcs();
      const VRXGStatePortProcs& state = *port.GStateProcs();
      // Takes a width and a height to match the page's `re` operators, while the port's Rect takes
      // opposite corners, hence x + w and y + h.
      auto fill = [&](const CVRXPaint& paint, float x, float y, float w, float h) {
        Check(procs.SetColorServer(c, paint.GetContainer(), 0, 0));
        Check(procs.Rect(c, x, y, x + w, y + h));
        Check(procs.Fill(c));
      };
      auto alpha_server = [&] {
        // GetAlphaServer gives the caller a reference, which `held` lets go when the lambda
        // returns. The pointer handed back is therefore good only for comparing, and nothing is
        // called on it.
        KLUContainer out = nullptr;
        Check(state.GetAlphaServer(c, &out));
        const CVRXPaint held(out, true);
        return held.GetContainer();
      };
      EXPECT_EQ(alpha_server(), nullptr);
      Check(procs.GSave(c));
      // The mask is set before the translation, so its seam stays at x = 50 on the page while the
      // fills move 5 to the right. The red square given as 5 to 55 covers 10 to 60: full red up to
      // 50, half red from there on. The page keeps the same order, `gs` before `cm`.
      Check(procs.SetAlphaServer(c, soft.GetContainer(), 0, 0));
      EXPECT_EQ(alpha_server(), soft.GetContainer());
      Check(procs.Translate(c, 5, 0));
      fill(red, 5, 15, 50, 50);
      fill(blue, 35, 35, 50, 40);
      // Takes back both the mask and the translation, so the yellow bar must start at x = 5 and
      // show no change of strength at x = 50.
      Check(procs.GRestore(c));
      EXPECT_EQ(alpha_server(), nullptr);
      fill(yellow, 5, 0, 90, 12);
      // Set and removed in the same state, with no restore between, to show that removal alone is
      // enough. The page does the same with an /SMask of /None.
      Check(procs.SetAlphaServer(c, soft.GetContainer(), 0, 0));
      Check(procs.RemoveAlphaServer(c));
      EXPECT_EQ(alpha_server(), nullptr);
      fill(green, 5, 80, 90, 18);
      // A plain colour is refused as a mask. This comes after the last fill, so it cannot affect
      // the picture compared below.
      EXPECT_THAT(klu_test::CaughtKLUError([&] {
                    Check(procs.SetAlphaServer(c, red.GetContainer(), 0, 0));
                  }).first,
                  HasSubstr("not a soft mask"));
    });
    const Picture theirs = Mutool(
        dir,
        "q /GS1 gs 1 0 0 1 5 0 cm 1 0 0 rg 5 15 50 50 re f 0 0 1 rg 35 35 50 40 re f Q "
        "1 1 0 rg 5 0 90 12 re f /GS1 gs /GS2 gs 0 0.6 0 rg 5 80 90 18 re f",
        "<< /ExtGState << /GS1 << /SMask << /S /Luminosity /G 5 0 R >> >> "
        "/GS2 << /SMask /None >> >> >>",
        {meetrix::testing::PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                     "/Group << /S /Transparency /CS /DeviceRGB >>",
                                     "1 1 1 rg 0 0 50 100 re f 0.5 0.5 0.5 rg 50 0 50 100 re f")});
    ExpectAlike(ours, theirs, "port_soft_mask");
  }
  ExpectBackToBaseline();
}

// A stroke paints its outline with the pattern: miter and round joins, a
// shading, and a pattern stroke that multiplies with what is beneath.
TEST_F(GraphDrawingTest, StrokesWithPatternsDrawAsMutoolDrawsThem) {
  {
    // Coordinates of the strokes are repeated in the page's operators. The axial ramp runs from x
    // = 10 to 90, about the reach of the curve that it paints.
    const CVRXPaint tiles = Checkers();
    const CVRXPaint axial = Shading(2, {10, 0, 90, 0}, Ramp({1, 0, 0}, {0, 0, 1}));
    const CVRXGraphicBase root = NewGroup();
    // A pale yellow strip for the multiplied stroke to act on. That stroke, 6 wide around the
    // rectangle from (20, 5) to (80, 25), reaches from y = 2 to 28 and so stays inside the strip's
    // 0 to 30; on bare white, multiplying would look no different from plain painting.
    Append(root, Leaf(RectPath(0, 0, 100, 30), kVRXGraphicFill, Rgb(1, 1, 0.5f)));
    Append(root,
           Stroked(PointsPath({10, 40, 30, 90, 50, 45, 90, 85},
                              {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo, kVRXPathLineTo}),
                   tiles, Pen(10, 0, 0)));
    Append(root, Stroked(PointsPath({15, 35, 40, 60, 60, 10, 85, 35},
                                    {kVRXPathMoveTo, kVRXPathCurveTo, 0, 0}),
                         axial, Pen(8, 1, 1)));
    // Uses square caps and bevel joins, so with the two strokes above it each of PDF's three joins
    // is drawn once with a pattern.
    const CVRXGraphicBase multiplied = Stroked(RectPath(20, 5, 60, 20), tiles, Pen(6, 2, 2));
    Check(Graphic().SetBlendingMode(multiplied.GetContainer(), 1));
    Append(root, multiplied);
    // `/Pattern CS` stands before the first `q`, so it holds for all three strokes, while each
    // picks its own pattern by name.
    const Picture theirs =
        Mutool(dir,
               "1 1 0.5 rg 0 0 100 30 re f /Pattern CS "
               "q /P1 SCN 10 w 0 J 0 j 10 40 m 30 90 l 50 45 l 90 85 l S Q "
               "q /P2 SCN 8 w 1 J 1 j 15 35 m 40 60 60 10 85 35 c S Q "
               "q /GS1 gs /P1 SCN 6 w 2 J 2 j 20 5 60 20 re S Q",
               "<< /Pattern << /P1 5 0 R /P2 << /PatternType 2 /Shading << /ShadingType 2 "
               "/ColorSpace /DeviceRGB /Coords [10 0 90 0] /Extend [true true] /Function << "
               "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >> "
               "/ExtGState << /GS1 << /BM /Multiply >> >> >>",
               {CheckersPdf()});
    ExpectAlike(Draw(root), theirs, "pattern strokes");
  }
  ExpectBackToBaseline();
}

// An uncoloured pattern: its cell's marks give the shape, painted in the
// pattern's colour whatever colours they were drawn with; it fills and
// strokes, at the leaf's alpha, and hands its colour back.
TEST_F(GraphDrawingTest, AnUncolouredPatternDrawsItsCellInItsColour) {
  {
    const CVRXPaint green = Rgb(0, 0.6f, 0);
    // The cell is still drawn in blue and red; both squares must come out green all the same.
    const CVRXPaint tiles = Checkers(green);
    CVRXPaint colour;
    // Parameters that are not wanted are passed as null or 0. The colour must come back as the
    // same container that was given, not as an equal paint.
    tiles.GetPatternParameters(nullptr, 0, 0, 0, &colour, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(colour.GetContainer(), green.GetContainer());

    const CVRXGraphicBase root = NewGroup();
    Append(root, Leaf(RectPath(5, 5, 90, 40), kVRXGraphicFill, tiles));
    Append(root, Stroked(PointsPath({10, 75, 50, 55, 90, 75},
                                    {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo}),
                         tiles, Pen(12, 1, 1)));
    // Alpha is set on the leaf and not on the pattern, so the same `tiles` serve at full and at
    // half strength.
    const CVRXGraphicBase faded = Leaf(RectPath(5, 85, 90, 10), kVRXGraphicFill, tiles);
    Check(Graphic().SetAlpha(faded.GetContainer(), 0.5f));
    Append(root, faded);
    // An uncoloured pattern needs a space that names the underlying one, here DeviceRGB, and its
    // colour is written in front of the pattern's name. The page sets /ca last, after the stroke,
    // so only the last fill is faded.
    const Picture theirs =
        Mutool(dir,
               "/CS0 cs 0 0.6 0 /P1 scn 5 5 90 40 re f "
               "/CS0 CS 0 0.6 0 /P1 SCN 12 w 1 J 1 j 10 75 m 50 55 l 90 75 l S "
               "/GS1 gs 5 85 90 10 re f",
               "<< /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /Pattern << /P1 5 0 R >> "
               "/ExtGState << /GS1 << /ca 0.5 >> >> >>",
               {CheckersPdf(true)});
    ExpectAlike(Draw(root), theirs, "uncoloured pattern");
  }
  ExpectBackToBaseline();
}

// Stripes off the centre line: each drawn along the path moved to the
// stripe's middle, corners meeting as the moved lines cross.
TEST_F(GraphDrawingTest, OffCentreStripesDrawAlongTheMovedPath) {
  {
    // Each pair gives where a stripe starts and ends as a share of the pen's width, 0 being the
    // left edge and 1 the right as one goes along the path. The first pair goes to the constructor
    // and the others are added, so the list must not be empty. The `false` asks for no mirrored
    // copies.
    const auto compound = [](std::vector<std::pair<float, float>> list, float width) {
      const float first[2] = {list[0].first, list[0].second};
      CVRXStripeList stripes(V(first), false);
      for (size_t i = 1; i < list.size(); ++i) {
        Check(stripes.Procs()->AddStripe(stripes.GetContainer(), list[i].first, list[i].second));
      }
      const VRXStrokeOptions options{width, 10, 0, 0, 0, nullptr, 0};
      return CVRXStrokeParameter(stripes, V(&options), 0);
    };
    const CVRXPaint blue = Rgb(0, 0, 1);
    const CVRXGraphicBase root = NewGroup();
    // Anticlockwise, so the left is inside.
    const CVRXPath square = PointsPath(
        {20, 20, 80, 20, 80, 80, 20, 80},
        {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo, uint8_t(kVRXPathLineTo | kVRXPathClose)});
    // The 20 wide pen has its left edge 10 inside the square. The stripe 0 to 0.25 is 5 wide with
    // its middle 2.5 from that edge, so it runs 7.5 inside, along 27.5 to 72.5. The stripe 0.6 to
    // 1 is 8 wide with its middle at 16, so it runs 6 outside, along 14 to 86. Those are the two
    // squares the page strokes.
    Append(root, Stroked(square, blue, compound({{0, 0.25f}, {0.6f, 1}}, 20)));
    // An open line going right, so its right side lies below. The stripe 0.75 to 1 of a pen 8 wide
    // is 2 wide, with its middle 3 from the centre, which puts it at y = 92.
    Append(root, Stroked(PointsPath({10, 95, 90, 95}, {kVRXPathMoveTo, kVRXPathLineTo}), blue,
                         compound({{0.75f, 1}}, 8)));
    const Picture theirs =
        Mutool(dir,
               "0 0 1 RG 5 w 27.5 27.5 m 72.5 27.5 l 72.5 72.5 l 27.5 72.5 l h S "
               "8 w 14 14 m 86 14 l 86 86 l 14 86 l h S 2 w 10 92 m 90 92 l S",
               "<< >>");
    ExpectAlike(Draw(root), theirs, "off-centre stripes");

    // A path that turns back on itself, a curve, a lone point: drawn, never refused.
    const CVRXGraphicBase odd = NewGroup();
    // No reference page is drawn for these shapes. They have to go through without an error, and
    // at least one sample of the picture must be darker than 128, which blue gives at once, as its
    // red and green are 0.
    for (const CVRXPath& path :
         {PointsPath({10, 10, 50, 10, 10, 10}, {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo}),
          PointsPath({10, 70, 30, 95, 60, 45, 90, 80}, {kVRXPathMoveTo, kVRXPathCurveTo, 0, 0}),
          PointsPath({40, 40, 40, 40}, {kVRXPathMoveTo, kVRXPathLineTo})}) {
      Append(odd, Stroked(path, blue, compound({{0, 0.3f}}, 10)));
    }
    const Picture drawn = Draw(odd);
    EXPECT_TRUE(std::any_of(drawn.rgb.begin(), drawn.rgb.end(), [](uint8_t v) { return v < 128; }));
  }
  ExpectBackToBaseline();
}

// The client's display-list-port form: the cell recorded by a flattening
// port over the cell's area; the pattern multiplies with what is beneath,
// then strokes a line.
TEST_F(GraphDrawingTest, ATilingPatternOfADisplayListDrawsAsMutoolDrawsIt) {
  {
    // The port's area is the cell itself, so the recording is in the cell's own space and needs no
    // shift before it is tiled.
    const CVRXFlatSettings settings(300, 300, 2, 800, 36);
    const float area[4] = {0, 0, 10, 10};
    CVRXFlatteningPort flat(CVRXColorSpace(), settings, area);
    // These rectangles hold edges, not sizes: the second square is {5, 5, 10, 10} where RectPath
    // would be given 5, 5, 5, 5. Both describe the cell that CheckersPdf draws.
    for (const auto& [rect, paint] :
         {std::pair{VRXRect{0, 0, 5, 5}, Rgb(0, 0, 1)}, {VRXRect{5, 5, 10, 10}, Rgb(1, 0, 0)}}) {
      flat.NewPath();
      flat.Rect(rect);
      flat.SetColorServer(paint);
      flat.Fill();
    }
    const VRXMatrix place{1, 0, 0, 1, 3, 3};
    const VRXRect bounds{0, 0, 10, 10};
    const float steps[2] = {10, 10};
    // The content is a display-list port here where Checkers passes a group; placement, cell and
    // steps are the same, so the same PDF pattern serves as reference.
    const CVRXPaint tiles(
        CVRXNewPaint::NewPatternServer(CVRXDisplayListPort(flat.GetContainer()), V(&place),
                                       V(&bounds), V(steps), nullptr, 0, 0, 0),
        true);
    // Multiplied over a yellow page.
    const CVRXGraphicBase root = NewGroup();
    Append(root, Leaf(RectPath(0, 0, 100, 100), kVRXGraphicFill, Rgb(1, 1, 0.5f)));
    const CVRXGraphicBase patterned = Leaf(RectPath(5, 5, 90, 90), kVRXGraphicFill, tiles);
    Check(Graphic().SetBlendingMode(patterned.GetContainer(), 1));
    Append(root, patterned);
    // And a stroke painted with it, the list played inside the stroke's outline.
    Append(root, Stroked(PointsPath({20, 50, 50, 80, 80, 50},
                                    {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo}),
                         tiles, Pen(12, 1, 1)));
    // The page's `Q` ends the multiplying before the stroke, as the blend mode in the graph is set
    // only on the filled leaf.
    const Picture theirs =
        Mutool(dir,
               "1 1 0.5 rg 0 0 100 100 re f q /GS1 gs /Pattern cs /P1 scn 5 5 90 90 re f Q "
               "/Pattern CS /P1 SCN 12 w 1 J 1 j 20 50 m 50 80 l 80 50 l S",
               "<< /Pattern << /P1 5 0 R >> /ExtGState << /GS1 << /BM /Multiply >> >> >>",
               {CheckersPdf()});
    ExpectAlike(Draw(root), theirs, "display-list pattern");
  }
  ExpectBackToBaseline();
}

// x^n over [0, 1], one value to one.
CVRXFunction Power(float n) {
  // With the end values 0 and 1 only the power itself is left: for n = 2 an input of 0.5 gives
  // 0.25. There is one output, since a soft mask takes its transfer from one value to one.
  const float domain[2] = {0, 1}, c0 = 0, c1 = 1;
  const VRXFunctionShape shape{1, 1, domain, nullptr};
  return CVRXFunction(CVRXNewFunction::NewInterpFunction(V(&shape), V(&c0), V(&c1), V(&n), 0),
                      true);
}

// Two soft masks whose values go through a transfer: by luminosity through
// x^2, by alpha through x^0.5. Edges lie 6k points from the page's left
// and top, on whole pixels of the 300 dpi bitmaps a display list flattens
// masks into: a player fits a bitmap's edges to whole pixels, which would
// move edges lying between them.
CVRXGraphicBase TransferScene() {
  // The transfer acts on the mask's values, not on the colours drawn through it. Luminosities 1,
  // 0.5 and 0.2 become 1, 0.25 and 0.04, and alphas 0.6 and 1 become about 0.7746 and 1.
  // TransferSceneByMutool writes those results down, so a change of value here needs a new number
  // there.
  const CVRXFunction square = Power(2), root_of = Power(0.5f);
  const CVRXGraphicBase lum = NewGroup();
  Append(lum, Leaf(RectPath(6, 52, 30, 42), kVRXGraphicFill, Rgb(1, 1, 1)));
  Append(lum, Leaf(RectPath(36, 52, 30, 42), kVRXGraphicFill, Rgb(0.5f, 0.5f, 0.5f)));
  Append(lum, Leaf(RectPath(66, 52, 30, 42), kVRXGraphicFill, Rgb(0.2f, 0.2f, 0.2f)));
  const CVRXPaint by_lum(CVRXNewPaint::NewSoftMaskServer(lum.GetContainer(), 0, 1, 0, nullptr, 0,
                                                         square.GetContainer()),
                         true);
  // The green does not matter in this mask: it is read by alpha, so only the leaf's opacity of
  // 0.6, against 1 on the right, counts.
  const CVRXGraphicBase alpha = NewGroup();
  const CVRXGraphicBase faint = Leaf(RectPath(6, 4, 42, 42), kVRXGraphicFill, Rgb(0, 1, 0));
  Check(Graphic().SetAlpha(faint.GetContainer(), 0.6f));
  Append(alpha, faint);
  Append(alpha, Leaf(RectPath(48, 4, 48, 42), kVRXGraphicFill, Rgb(0, 1, 0)));
  const CVRXPaint by_alpha(CVRXNewPaint::NewSoftMaskServer(alpha.GetContainer(), 0, 0, 0, nullptr,
                                                           0, root_of.GetContainer()),
                           true);
  const CVRXGraphicBase root = NewGroup();
  // These rectangles hold x, y, width and height, not edges, and the body hands them to RectPath
  // in that order. {6, 52, 90, 42} therefore covers x from 6 to 96 and y from 52 to 94. The masks
  // are passed by address, since they live in this function through the whole loop.
  for (const auto& [rect, paint, mask] : {std::tuple{VRXRect{6, 52, 90, 42}, Rgb(1, 0, 0), &by_lum},
                                          {VRXRect{6, 4, 90, 42}, Rgb(0, 0, 1), &by_alpha}}) {
    const CVRXGraphicBase masked =
        Leaf(RectPath(rect.left, rect.top, rect.right, rect.bottom), kVRXGraphicFill, paint);
    Check(Graphic().SetAlphaServer(masked.GetContainer(), mask->GetContainer()));
    Append(root, masked);
  }
  // All handles but the root's go when this returns. The masks and functions are then kept alive
  // only through the graph, which is what the tests drawing it rely on.
  return root;
}

// mutool 1.21 ignores a soft mask's /TR ("ignoring transfer function"): the
// reference page's masks hold the values the transfers give instead.
Picture TransferSceneByMutool(const std::filesystem::path& dir) {
  // Shared by both masks. The second adds an /ExtGState for its fainter half, whose /ca of 0.7746
  // is the square root of 0.6.
  const std::string form =
      "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS "
      "/DeviceRGB >>";
  return Mutool(
      dir, "q /GS1 gs 1 0 0 rg 6 52 90 42 re f Q q /GS2 gs 0 0 1 rg 6 4 90 42 re f Q",
      "<< /ExtGState << /GS1 << /SMask << /S /Luminosity /G 5 0 R >> >> "
      "/GS2 << /SMask << /S /Alpha /G 6 0 R >> >> >> >>",
      {meetrix::testing::PdfStream(form,
                                   "1 g 6 52 30 42 re f 0.25 g 36 52 30 42 re f "
                                   "0.04 g 66 52 30 42 re f"),
       meetrix::testing::PdfStream(form + " /Resources << /ExtGState << /A << /ca 0.7746 >> >> >>",
                                   "0 1 0 rg q /A gs 6 4 42 42 re f Q 48 4 48 42 re f")});
}

TEST_F(GraphDrawingTest, SoftMasksMapTheirValuesThroughTheirTransfer) {
  {
    const CVRXGraphicBase root = TransferScene();
    ExpectAlike(Draw(root), TransferSceneByMutool(dir), "mask transfer");

    // Recorded into a display list (the masked marks flattened there), then played.
    ExpectAlike(DrawRecorded(root), TransferSceneByMutool(dir), "mask transfer, display list",
                0.02);

    // The transfer comes back as the mask's function.
    CVRXFunction function;
    int32_t subtype = -1;
    // This mask is never drawn. Its graph is only a group that happens to be at hand, and Power(3)
    // is a temporary gone at the end of the statement, so the function read back is one the mask
    // has kept for itself.
    const CVRXPaint mask(CVRXNewPaint::NewSoftMaskServer(root.GetContainer(), 0, 1, 0, nullptr, 0,
                                                         Power(3).GetContainer()),
                         true);
    // The pattern getter answers for soft masks as well; the subtype 1 is the luminosity given
    // when the mask was made.
    mask.GetPatternParameters(nullptr, 0, 0, 0, nullptr, 0, 0, nullptr, V(&subtype), &function);
    EXPECT_EQ(subtype, 1);
    EXPECT_NE(function.GetContainer(), nullptr);
  }
  ExpectBackToBaseline();
}

// A pattern stroke drawn into a port that records for a vector sink: the
// sink clips by fills, so the stroke's outline becomes the clip its cell's
// gradient is filled through. The recording played into a raster port
// draws as mutool draws the same stroke.
TEST_F(GraphDrawingTest, APatternStrokeRecordedForASinkClipsByTheStrokesOutline) {
  {
    // The cell is a gradient across its whole width and not flat squares, so the content itself
    // needs a clip when it is painted through the stroke's outline.
    const CVRXFlatSettings settings(300, 300, 2, 800, 36);
    const float cell_area[4] = {0, 0, 10, 10};
    CVRXFlatteningPort cell(CVRXColorSpace(), settings, cell_area);
    cell.NewPath();
    cell.Rect(VRXRect{0, 0, 10, 10});
    cell.SetColorServer(Shading(2, {0, 0, 10, 0}, Ramp({1, 0, 0}, {0, 0, 1})));
    cell.Fill();
    const VRXRect bounds{0, 0, 10, 10};
    const float steps[2] = {10, 10};
    // No placement matrix is given, so tiles start at the page's corner, and the page's pattern
    // has no /Matrix either.
    const CVRXPaint tiles(CVRXNewPaint::NewPatternServer(CVRXDisplayListPort(cell.GetContainer()),
                                                         0, V(&bounds), V(steps), nullptr, 0, 0, 0),
                          true);
    const CVRXGraphicBase root = NewGroup();
    // Round caps and miter joins over two corners, a slanted one at the top and one where the line
    // turns straight down, so that the outline used as a clip has both curved and pointed parts.
    Append(root,
           Stroked(PointsPath({20, 50, 50, 80, 80, 50, 80, 20},
                              {kVRXPathMoveTo, kVRXPathLineTo, kVRXPathLineTo, kVRXPathLineTo}),
                   tiles, Pen(12, 1, 0)));
    const Picture theirs = Mutool(
        dir, "/Pattern CS /P1 SCN 12 w 1 J 0 j 20 50 m 50 80 l 80 50 l 80 20 l S",
        "<< /Pattern << /P1 5 0 R >> >>",
        {meetrix::testing::PdfStream(
            "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
            "/Resources << /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB "
            "/Coords [0 0 10 0] /Extend [true true] /Function << /FunctionType 2 "
            "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>",
            "0 0 10 10 re W n /Sh0 sh")});
    ExpectAlike(DrawRecorded(root), theirs, "pattern stroke for a sink", 0.02);
  }
  ExpectBackToBaseline();
}

// The pattern can only be made to contain itself in steps: it is made from an empty cell, then a
// leaf painted with it is added to that cell. Nothing refuses this while building; the refusal
// comes when drawing goes too deep.
TEST_F(GraphDrawingTest, APatternPaintingWithItselfIsRefused) {
  {
    const CVRXGraphicBase cell = NewGroup();
    const VRXRect bounds{0, 0, 10, 10};
    const float steps[2] = {10, 10};
    const CVRXPaint tiles(CVRXNewPaint::NewPatternServer(cell.GetContainer(), 0, V(&bounds),
                                                         V(steps), nullptr, 0, 0, 0),
                          true);
    const CVRXGraphicBase self = Leaf(RectPath(0, 0, 10, 10), kVRXGraphicFill, tiles);
    // Closes a ring of references: the cell holds this leaf, the leaf holds the pattern and the
    // pattern holds the cell. Dropping the handles would not free any of the three, so the leaf
    // has to be taken out again before the block ends.
    Append(cell, self);
    const CVRXGraphicBase root = NewGroup();
    Append(root, Leaf(RectPath(0, 0, 50, 50), kVRXGraphicFill, tiles));
    // The first leaf starts the descent, as each tile would draw the pattern again within itself.
    // The whole message is compared, so any other failure on the way down does not pass for the
    // expected one.
    auto [message, component] = klu_test::CaughtKLUError([&] { Draw(root); });
    EXPECT_EQ(message, "patterns and soft masks nested too deeply");
    // The cycle made above, broken so that everything goes.
    Check(Base().RemoveThisGraphic(self.GetContainer()));
  }
  ExpectBackToBaseline();
}

TEST_F(GraphDrawingTest, PatternParametersComeBackAsGiven) {
  {
    const CVRXGraphicBase cell = NewGroup();
    Append(cell, Leaf(RectPath(0, 0, 5, 5), kVRXGraphicFill, Rgb(0, 0, 1)));
    // Values are chosen to differ from each other, so an answer from a neighbouring field would be
    // noticed: a is 2 while ty is 4, the cell's bottom is 6 and the second step 8.
    const VRXMatrix place{2, 0, 0, 2, 3, 4};
    const VRXRect bounds{0, 0, 5, 6};
    const float steps[2] = {7, 8};
    const CVRXPaint tiles(CVRXNewPaint::NewPatternServer(cell.GetContainer(), V(&place), V(&bounds),
                                                         V(steps), nullptr, 0, 0, 0),
                          true);
    EXPECT_EQ(tiles.Procs()->GetType(tiles.GetContainer()), kVRXPatternPaint);
    VRXMatrix matrix{};
    VRXRect cell_out{};
    float steps_out[2] = {};
    int32_t kind = 0, subtype = 0;
    CVRXGraphicGroup group;
    CVRXPaint paint_out;
    CVRXFunction function_out;
    // This form can hand the content back as a group. What comes back is the same container that
    // was passed in, not a copy of the graph.
    tiles.GetPatternParameters2(&group, V(&matrix), V(&cell_out), V(steps_out), &paint_out,
                                V(&kind), 0, nullptr, V(&subtype), &function_out);
    EXPECT_EQ(group.GetContainer(), cell.GetContainer());
    EXPECT_EQ(matrix.a, 2);
    EXPECT_EQ(matrix.ty, 4);
    EXPECT_EQ(cell_out.bottom, 6);
    EXPECT_EQ(steps_out[1], 8);
    EXPECT_EQ(kind, kVRXPatternPaint);
    EXPECT_EQ(subtype, 1) << "tiling";
    EXPECT_EQ(paint_out.GetContainer(), nullptr);
    CVRXDisplayList list;
    // The same call with a display list to fill: as the pattern was made from a group, the list
    // stays empty and nothing is recorded for it.
    tiles.GetPatternParameters2(list, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(list.GetContainer(), nullptr) << "the content is a group";

    const CVRXFunction ramp = Ramp({1, 0, 0}, {0, 0, 1});
    const CVRXPaint axial = Shading(2, {1, 2, 3, 4}, ramp);
    VRXPatternShading shading{};
    CVRXColorSpace space;
    // A shading answers through the same getter. Its record, colour space and function are filled,
    // while the arguments for content, cell and steps are passed as null because it has none.
    axial.GetPatternParameters(nullptr, 0, 0, 0, nullptr, V(&kind), V(&shading), &space,
                               V(&subtype), &function_out);
    EXPECT_EQ(subtype, 2) << "shading";
    EXPECT_EQ(shading.coords[3], 4);
    EXPECT_EQ(function_out.GetContainer(), ramp.GetContainer());
    EXPECT_NE(space.GetContainer(), nullptr);
  }
  ExpectBackToBaseline();
}

// A soft mask whose content is itself masked, each through its own
// transfer: the inner alpha mask (0.36 and 1 through x^0.5) shows a white
// band at 0.6 and 1, which the outer luminosity mask takes through x^2 to
// 0.36 and 1. The reference page's mask holds those values.
TEST_F(GraphDrawingTest, NestedSoftMasksEachMapThroughTheirOwnTransfer) {
  {
    const CVRXGraphicBase inner = NewGroup();
    const CVRXGraphicBase faint = Leaf(RectPath(6, 52, 42, 42), kVRXGraphicFill, Rgb(0, 1, 0));
    // Alpha 0.36 goes through x^0.5 to 0.6. The white band drawn through it has a luminosity of
    // 0.6, which x^2 takes back to 0.36. If either transfer were skipped or applied to the wrong
    // mask, the left part would come out at another strength.
    Check(Graphic().SetAlpha(faint.GetContainer(), 0.36f));
    Append(inner, faint);
    Append(inner, Leaf(RectPath(48, 52, 48, 42), kVRXGraphicFill, Rgb(0, 1, 0)));
    const CVRXPaint by_alpha(CVRXNewPaint::NewSoftMaskServer(inner.GetContainer(), 0, 0, 0, nullptr,
                                                             0, Power(0.5f).GetContainer()),
                             true);
    const CVRXGraphicBase outer = NewGroup();
    const CVRXGraphicBase band = Leaf(RectPath(6, 52, 90, 42), kVRXGraphicFill, Rgb(1, 1, 1));
    // The inner mask sits on the leaf inside the outer mask's graph, so working out the outer mask
    // means drawing something that is masked itself.
    Check(Graphic().SetAlphaServer(band.GetContainer(), by_alpha.GetContainer()));
    Append(outer, band);
    const CVRXPaint by_lum(CVRXNewPaint::NewSoftMaskServer(outer.GetContainer(), 0, 1, 0, nullptr,
                                                           0, Power(2).GetContainer()),
                           true);
    const CVRXGraphicBase root = NewGroup();
    const CVRXGraphicBase masked = Leaf(RectPath(6, 52, 90, 42), kVRXGraphicFill, Rgb(1, 0, 0));
    Check(Graphic().SetAlphaServer(masked.GetContainer(), by_lum.GetContainer()));
    Append(root, masked);
    const Picture theirs =
        Mutool(dir, "q /GS1 gs 1 0 0 rg 6 52 90 42 re f Q",
               "<< /ExtGState << /GS1 << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
               {meetrix::testing::PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                            "/Group << /S /Transparency /CS /DeviceRGB >>",
                                            "0.36 g 6 52 42 42 re f 1 g 48 52 48 42 re f")});
    ExpectAlike(Draw(root), theirs, "nested mask transfers");
    // One reference picture serves both ways of drawing, directly and through a recording.
    ExpectAlike(DrawRecorded(root), theirs, "nested mask transfers, display list", 0.02);
  }
  ExpectBackToBaseline();
}

// GetPatternParameters hands a tiling pattern's cell back recorded by a
// display-list port over the cell; played ten times larger it draws as
// mutool draws the cell's content. A shading has no cell: the caller's port
// is left as it was.
TEST_F(GraphDrawingTest, ATilingPatternHandsItsCellBackAsADisplayListPort) {
  {
    const CVRXFlatSettings settings(300, 300, 2, 800, 36);
    const float area[4] = {0, 0, 1, 1};
    // This port is never drawn into. It only supplies a container to put into `content` and
    // `kept`, so that the test can tell whether the getter replaced it.
    const CVRXFlatteningPort scratch(CVRXColorSpace(), settings, area);
    CVRXDisplayListPort content(scratch.GetContainer());
    Checkers().GetPatternParameters(&content, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr);
    // An ASSERT, because with the old container still in place the list below would be taken from
    // an empty port and the picture would say nothing about the cell.
    ASSERT_NE(content.GetContainer(), scratch.GetContainer());
    const CVRXDisplayList list{content};
    const Picture ours = DrawInto([&](KLUContainer port) {
      // The cell is 10 by 10, so ten times larger it fills the page. The recording is in the
      // cell's own space: the pattern's shift by (3, 3) is not part of it, and the page has no
      // such shift either.
      CVRXPort(port).Scale(10, 10);
      Check(g_VRXDisplayListTable.Get()->PlayDisplayList(list.GetContainer(), port));
    });
    ExpectAlike(
        ours, Mutool(dir, "10 0 0 10 0 0 cm 0 0 1 rg 0 0 5 5 re f 1 0 0 rg 5 5 5 5 re f", "<< >>"),
        "cell as a display list");

    CVRXDisplayListPort kept(scratch.GetContainer());
    Shading(2, {0, 0, 1, 0}, Ramp({1, 0, 0}, {0, 0, 1}))
        .GetPatternParameters(&kept, 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(kept.GetContainer(), scratch.GetContainer());
  }
  ExpectBackToBaseline();
}

TEST_F(GraphDrawingTest, SymbolsDrawTheirDefinitionAndWalksStopWhenAsked) {
  {
    // The definition is not appended to the tree; it is reached only through the instance, which
    // has no children of its own.
    const CVRXGraphicBase definition = NewGroup(), instance = NewGroup(), root = NewGroup();
    const CVRXGraphicBase square = Leaf(RectPath(0, 0, 4, 4), kVRXGraphicFill, Rgb(1, 0, 0));
    Append(definition, square);
    Append(root, instance);
    const VRXMatrix place{1, 0, 0, 1, 50, 60};
    Check(Group().SetGroupMatrix(instance.GetContainer(), &place));
    // From here the instance stands for the definition's content under its own matrix, so the
    // square from 0 to 4 lies from (50, 60) to (54, 64).
    Check(Group().AttachSymbol(instance.GetContainer(), definition.GetContainer()));
    int32_t answer = 0;
    Check(Group().IsSymbolDefinition(definition.GetContainer(), &answer));
    EXPECT_EQ(answer, 1);
    Check(Group().IsSymbolInstance(instance.GetContainer(), &answer));
    EXPECT_EQ(answer, 1);
    float box[4] = {};
    Check(Graphic().GetBoundingBox(instance.GetContainer(), box));
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{50, 60, 54, 64}));
    KLUContainer hit = nullptr;
    Check(Group().HitGraphic(root.GetContainer(), 52, 62, &hit));
    EXPECT_EQ(hit, square.GetContainer()) << "the definition's leaf, drawn by the instance";
    // Attaching the other way round would make each of the two draw the other without end, so it
    // is refused. The instance keeps the attachment made above and is drawn below.
    auto [message, component] = klu_test::CaughtKLUError(
        [&] { Check(Group().AttachSymbol(definition.GetContainer(), instance.GetContainer())); });
    EXPECT_THAT(message, HasSubstr("symbol"));

    // Drawn: the symbol's square in red; outlined: its edges only, as black
    // hairlines.
    auto pixel = [](const Picture& p, int x, int y) {
      // Takes y upwards, as the graph does, and turns it into a row counted from the top: (52, 62)
      // is row 37, so its red sample is at (37 * 100 + 52) * 3 = 11256.
      const size_t at = (size_t(kSize - 1 - y) * kSize + size_t(x)) * 3;
      return std::vector<int>{p.rgb[at], p.rgb[at + 1], p.rgb[at + 2]};
    };
    EXPECT_EQ(pixel(Draw(root), 52, 62), (std::vector<int>{255, 0, 0}));
    // Set on the root only, yet it changes how the symbol's square beneath it is drawn: its middle
    // turns from red to the white of the page.
    Check(Base().SetOutlining(root.GetContainer(), 1));
    const Picture outlined = Draw(root);
    EXPECT_EQ(pixel(outlined, 52, 62), (std::vector<int>{255, 255, 255}));
    // A hairline (PDF's width 0) on a pixel boundary: faint on both sides.
    EXPECT_LT(std::min(pixel(outlined, 49, 62)[0], pixel(outlined, 50, 62)[0]), 245)
        << "the left edge";
    // Equal red and green mean that the edge is drawn in a neutral tone, not in the leaf's own
    // red.
    EXPECT_EQ(pixel(outlined, 50, 62)[1], pixel(outlined, 50, 62)[0]) << "grey, not red";

    // The walk sees the children in order and stops at the first 0.
    Append(root, Leaf(RectPath(0, 0, 1, 1), kVRXGraphicFill, Rgb(0, 0, 0)));
    std::vector<KLUContainer> seen;
    // The callback must be a plain function pointer, so the lambda captures nothing and gets the
    // vector through the data pointer. It returns 0 at once, so of the root's two children only
    // the first appended is seen.
    Check(Group().IterateGraphics(
        root.GetContainer(),
        [](KLUContainer graphic, void* data) -> int32_t {
          static_cast<std::vector<KLUContainer>*>(data)->push_back(graphic);
          return 0;
        },
        &seen));
    EXPECT_EQ(seen, std::vector<KLUContainer>{instance.GetContainer()});
  }
  ExpectBackToBaseline();
}

TEST_F(GraphDrawingTest, AttributesStripesAndPensAreKept) {
  {
    const CVRXGraphicBase leaf = Leaf(RectPath(0, 0, 1, 1), kVRXGraphicFill, Rgb(1, 0, 0));
    const VRXGraphicProcs& g = Graphic();
    // Pairs a setter with its getter, so one loop covers all the whole-number attributes.
    // `expected` differs from `value` only for overprint, where 5 comes back as 1: it is kept as a
    // flag.
    struct IntAttribute {
      const char* what;
      KLUError (*set)(KLUContainer, int32_t);
      KLUError (*get)(KLUContainer, int32_t*);
      int32_t value, expected;
    } ints[] = {
        {"overprint", g.SetOverPrint, g.GetOverPrint, 5, 1},
        {"blend", g.SetBlendingMode, g.GetBlendingMode, 15, 15},
        {"colour server is shape", g.SetColorServerAIS, g.GetColorServerAIS, 1, 1},
        {"alpha is shape", g.SetAlphaAIS, g.GetAlphaAIS, 1, 1},
        {"source copy", g.SetSourceCopy, g.GetSourceCopy, 1, 1},
        {"render intent", g.SetRenderIntent, g.GetRenderIntent, 3, 3},
        {"overprint mode", g.SetOverPrintMode, g.GetOverPrintMode, 1, 1},
        {"visibility", g.SetVisibility, g.GetVisibility, 0, 0},
        {"binary visibility", g.SetBinaryVisibility, g.GetBinaryVisibility, 0, 0},
        {"fixed size", g.SetDrawFixedSize, g.GetDrawFixedSize, 1, 1},
        {"outlining", Base().SetOutlining, Base().GetOutlining, 1, 1},
    };
    for (const IntAttribute& a : ints) {
      Check(a.set(leaf.GetContainer(), a.value));
      // Starts at -1, which none of the rows expects, so a getter that writes nothing fails.
      int32_t value = -1;
      Check(a.get(leaf.GetContainer(), &value));
      EXPECT_EQ(value, a.expected) << a.what;
    }
    Check(g.SetAlpha(leaf.GetContainer(), 2));
    float alpha = 0;
    Check(g.GetAlpha(leaf.GetContainer(), &alpha));
    EXPECT_EQ(alpha, 1) << "alpha is clamped";

    // Stripes: a symmetric list draws each stripe and its mirror.
    const float stripe[2] = {0, 0.25f};
    // The `true` makes the list symmetric. The mirrored stripes are not stored in the list: it
    // still counts the two it was given, and the mirrors appear once a stroke parameter is built
    // from it.
    CVRXStripeList stripes(V(stripe), true);
    Check(stripes.Procs()->AddStripe(stripes.GetContainer(), 0.4f, 0.6f));
    int32_t count = 0;
    Check(stripes.Procs()->GetNumStripes(stripes.GetContainer(), &count));
    EXPECT_EQ(count, 2);
    float start = 0, end = 0;
    // Stripes are numbered from 0, so 1 is the one added second.
    Check(stripes.Procs()->GetNthStripe(stripes.GetContainer(), 1, &start, &end));
    EXPECT_EQ(start, 0.4f);
    const float dash[2] = {3, 1};
    const VRXStrokeOptions options{6, 4, 1, 2, 2, dash, 0.5f};
    const CVRXStrokeParameter compound(stripes, V(&options), kVRXStrokeAdjust);
    const VRXStrokeParameterProcs& sp = *compound.Procs();
    VRXStrokeOptions back{};
    Check(sp.GetStrokeParams(compound.GetContainer(), &back));
    EXPECT_EQ(back.width, 6);
    EXPECT_EQ(back.join, 2);
    // The count is asserted before the dash pointer is read.
    ASSERT_EQ(back.dash_count, 2);
    EXPECT_EQ(back.dash[0], 3);
    // A stripe from s to e is mirrored to 1 - e to 1 - s: 0 to 0.25 gives 0.75 to 1, and 0.4 to
    // 0.6 gives itself. The second is counted again although it lies on its original, which makes
    // four.
    Check(sp.GetNumStripes(compound.GetContainer(), &count));
    EXPECT_EQ(count, 4) << "mirrored stripes count as drawn";
    std::vector<std::pair<float, float>> seen;
    // Returning 1 keeps the walk going, where the symbol test's callback stops it with 0. The
    // mirror of the first stripe is met third.
    Check(sp.EnumerateStripes(
        compound.GetContainer(),
        [](float s, float e, void* data) -> int32_t {
          static_cast<std::vector<std::pair<float, float>>*>(data)->emplace_back(s, e);
          return 1;
        },
        &seen));
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2], std::make_pair(0.75f, 1.f));

    // User data goes back to its owner when the node goes.
    static std::vector<void*> released;
    released.clear();  // a repeated run starts again
    int token = 0;
    {
      // The only handle to this leaf goes at the end of the block, which destroys the node and
      // runs the callback once with the pointer that was set. The callback cannot capture, which
      // is why the record of what was released is static.
      const CVRXGraphicBase owner = Leaf(RectPath(0, 0, 1, 1), kVRXGraphicFill, Rgb(0, 0, 0));
      Check(Base().SetUserData(owner.GetContainer(), &token));
      Check(Base().SetUserDataCallbackProc(
          owner.GetContainer(), [](KLUContainer, void* data) { released.push_back(data); }));
    }
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], &token);

    // A finalized group keeps its children.
    const CVRXGraphicBase group = NewGroup();
    // The leaf is still held by its own handle, so it stays usable after the refused removal; both
    // it and the group go when the block ends.
    Append(group, leaf);
    Check(Group().FinalizeGroup(group.GetContainer()));
    auto [message, component] =
        klu_test::CaughtKLUError([&] { Check(Base().RemoveThisGraphic(leaf.GetContainer())); });
    EXPECT_EQ(message, "the group is finalized");
  }
  ExpectBackToBaseline();
}

TEST_F(GraphDrawingTest, DamagedArgumentsAreRefused) {
  {
    const CVRXPath path = RectPath(0, 0, 1, 1);
    const CVRXPaint red = Rgb(1, 0, 0);
    const CVRXGraphicBase cell = NewGroup();
    const VRXRect bounds{0, 0, 1, 1};
    // Only the step across is zero; one bad step is enough for a refusal.
    const float zero_steps[2] = {0, 1};
    const float steps[2] = {1, 1};
    const float nan = NAN;
    // One input and two outputs: too few for an RGB shading, which needs three, and too many for a
    // soft mask's transfer, which takes one. One function thus serves several cases below.
    const CVRXFunction two_out = [] {
      const float domain[2] = {0, 1};
      const VRXFunctionShape shape{1, 2, domain, nullptr};
      const float n = 1;
      return CVRXFunction(CVRXNewFunction::NewInterpFunction(V(&shape), 0, 0, V(&n), 0), true);
    }();
    // Its function does not fit either, yet the case expects the complaint about the kind, so the
    // kind is judged first.
    const VRXPatternShading bad_kind{7, {}, {0, 1}, {0, 0}, two_out.GetContainer()};
    const VRXPatternShading misfit{2, {0, 0, 1, 0}, {0, 1}, {0, 0}, two_out.GetContainer()};
    const VRXStrokeOptions no_width{nan, 10, 0, 0, 0, nullptr, 0};
    const float backwards[2] = {0.6f, 0.2f};
    // `message` need only be a part of the error's text. Most cases drop what the New... call
    // returns, since a refused call leaves nothing to release; if one of them were accepted by
    // mistake, the object it made would also upset the baseline.
    struct Case {
      const char* what;
      std::function<void()> run;
      const char* message;
    } cases[] = {
        {"leaf without a path",
         [&] { CVRXNewGraphic::NewVRXGraphicLeaf(red.GetContainer(), 0, red.GetContainer()); },
         "not a path"},
        {"unknown mark",
         [&] { CVRXNewGraphic::NewVRXGraphicLeaf(path.GetContainer(), 9, red.GetContainer()); },
         "unknown graphic mark"},
        {"leaf of a non-paint",
         [&] { CVRXNewGraphic::NewVRXGraphicLeaf(path.GetContainer(), 0, path.GetContainer()); },
         "not a paint"},
        {"tiling without steps",
         [&] {
           CVRXNewPaint::NewPatternServer(cell.GetContainer(), 0, V(&bounds), 0, {}, 0, 0, 0);
         },
         "cell and steps"},
        {"zero step",
         [&] {
           CVRXNewPaint::NewPatternServer(cell.GetContainer(), 0, V(&bounds), V(zero_steps), {}, 0,
                                          0, 0);
         },
         "step is zero"},
        {"unknown paint type",
         [&] {
           CVRXNewPaint::NewPatternServer(cell.GetContainer(), 0, V(&bounds), V(steps), {}, 3, 0,
                                          0);
         },
         "unknown pattern paint type"},
        {"uncoloured without a colour",
         [&] {
           CVRXNewPaint::NewPatternServer(cell.GetContainer(), 0, V(&bounds), V(steps), {}, 2,
                                          V(cell.GetContainer()), 0);
         },
         "needs a colour paint"},
        {"uncoloured shading",
         [&] {
           CVRXNewPaint::NewPatternServer(nullptr, 0, 0, 0, {}, 2, V(red.GetContainer()),
                                          V(&misfit));
         },
         "has its own colours"},
        {"content that is a leaf",
         [&] {
           // Made inside the lambda, so the leaf is let go as the error passes through.
           const CVRXGraphicBase leaf = Leaf(path, 0, red);
           CVRXNewPaint::NewPatternServer(leaf.GetContainer(), 0, V(&bounds), V(steps), {}, 0, 0,
                                          0);
         },
         "neither a display list nor a group"},
        {"unknown shading",
         [&] {
           CVRXNewPaint::NewPatternServer(nullptr, 0, 0, 0, CVRXColorSpace(1, false).GetContainer(),
                                          0, 0, V(&bad_kind));
         },
         "unknown shading kind"},
        {"function that does not fit the space",
         [&] {
           CVRXNewPaint::NewPatternServer(nullptr, 0, 0, 0, CVRXColorSpace(1, false).GetContainer(),
                                          0, 0, V(&misfit));
         },
         "does not fit"},
        {"soft-mask transfer with two outputs",
         [&] {
           CVRXNewPaint::NewSoftMaskServer(cell.GetContainer(), 0, 1, 0, {}, 0,
                                           two_out.GetContainer());
         },
         "takes one value to one"},
        {"soft-mask transfer that is no function",
         [&] {
           CVRXNewPaint::NewSoftMaskServer(cell.GetContainer(), 0, 1, 0, {}, 0, red.GetContainer());
         },
         "not a function"},
        {"alpha server that is no soft mask",
         [&] {
           const CVRXGraphicBase leaf = Leaf(path, 0, red);
           Check(Graphic().SetAlphaServer(leaf.GetContainer(), red.GetContainer()));
         },
         "not a soft mask"},
        {"pen of no width", [&] { CVRXStrokeParameter pen(V(&no_width), 0); }, "bad line width"},
        {"stripe backwards", [&] { CVRXStripeList list(V(backwards), false); }, "stripe"},
        {"group inside itself", [&] { Append(cell, cell); }, "cannot contain itself"},
        {"matrix not finite",
         [&] {
           // A single value that is not a number is enough; the cell's matrix stays as it was for
           // the other cases.
           const VRXMatrix m{nan, 0, 0, 1, 0, 0};
           Check(Group().SetGroupMatrix(cell.GetContainer(), &m));
         },
         "not finite"},
    };
    for (const Case& c : cases) {
      auto [message, component] = klu_test::CaughtKLUError(c.run);
      EXPECT_THAT(message, HasSubstr(c.message)) << c.what;
    }
  }
  ExpectBackToBaseline();
}

// Shading servers of every PDF type, drawn by ShadingFill inside a clip on
// the left and by a fill with the paint set on the right, against mutool
// drawing the same /Shading dictionary with `sh` and as a shading pattern.

// Samples packed most significant bit first, as PDF packs a mesh stream.
class PackedBits {
 public:
  // Takes the low `bits` bits of `value`, highest first, with no padding between calls. Put(5, 3)
  // followed by Put(1, 2) gives the bits 101 01 and so one byte, 0xA8, whose last three bits are
  // still open for the next call. Returns the object so that the fields of a vertex can be
  // chained.
  PackedBits& Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      // A new zero byte is begun only when the last is full, so the unused tail of the final byte
      // is zero.
      if (m_used % 8 == 0) m_bytes.push_back(0);
      if ((value >> i) & 1) m_bytes.back() |= uint8_t(0x80 >> (m_used % 8));
      ++m_used;
    }
    return *this;
  }
  // A value inside [low, high] as the raw sample that decodes to it.
  PackedBits& Scaled(float value, float low, float high, int bits) {
    // The highest sample, 2^bits - 1, stands for `high` and 0 for `low`. With 8 bits, 50 between 0
    // and 100 is 127.5 and rounds to 128. A value below `low` would turn negative and wrap to a
    // huge number in the cast, so callers keep within the range.
    const double top = std::ldexp(1.0, bits) - 1;
    return Put(uint64_t(std::llround((value - low) / (high - low) * top)), bits);
  }
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  // Counts bits, not bytes: its remainder by 8 is the next free place in the last byte of m_bytes.
  size_t m_used = 0;
};

// Leaves a space before the closing bracket, which PDF ignores. Numbers are written with the
// stream's usual six digits, enough for the decode ranges and colours used here.
std::string Floats(const std::vector<float>& values) {
  std::ostringstream out;
  out << "[";
  for (float v : values) out << v << " ";
  return out.str() + "]";
}

// The same function as PDF writes Ramp.
std::string RampPdf(const std::vector<float>& from, const std::vector<float>& to) {
  // The exponent of 1 and the domain of 0 to 1 are those fixed in Ramp.
  return "<< /FunctionType 2 /Domain [0 1] /C0 " + Floats(from) + " /C1 " + Floats(to) + " /N 1 >>";
}

// A stream over `bytes`, which must outlive it.
CKLUSimpleStream MeshStream(const std::string& bytes) {
  return CKLUSimpleStream(
      CKLUStreamFactory::NewPositionableBufferStream(bytes.data(), uint32_t(bytes.size())));
}

// `make` builds a fresh paint at each call and refers to the colour space and function that were
// passed to ShadingCases, so those have to outlive the case. `pdf` is the same shading as object 5
// of the page.
struct ShadingCase {
  const char* what;
  std::function<CVRXPaint()> make;
  std::string pdf;  // object 5: the shading
};

// The same mesh bytes for our server (a lattice has three vertices a row)
// and as the stream of a PDF shading; `function` (its PDF text beside it)
// or colours at the vertices.
ShadingCase MeshCase(const char* what, int32_t kind, VRXShadingMeshBits bits,
                     std::vector<float> decode, const CVRXColorSpace& rgb,
                     const CVRXFunction* function, const std::string& function_pdf,
                     const PackedBits& packed) {
  // Kind 5, the lattice, has no flags in its data and names its row length instead, here 3; the
  // other mesh kinds give the flag's size. The bits are listed in the order coordinate, component,
  // flag.
  const std::string layout = " /BitsPerCoordinate " + std::to_string(bits.coordinate) +
                             " /BitsPerComponent " + std::to_string(bits.component) +
                             (kind == 5 ? std::string(" /VerticesPerRow 3")
                                        : " /BitsPerFlag " + std::to_string(bits.flag));
  return {what,
          [&rgb, function, kind, bits, decode, bytes = packed.Bytes()] {
            // The stream reads the bytes captured in the closure, not a temporary, so they exist
            // for as long as the case does. A new stream is made for each paint, so each starts
            // from the beginning.
            const CKLUSimpleStream data = MeshStream(bytes);
            const KLUContainer f = function ? function->GetContainer() : nullptr;
            return CVRXPaint(kind == 5 ? CVRXNewPaint::NewLatticeShadingServer(
                                             rgb.GetContainer(), data.Container(), 3, V(&bits), f,
                                             V(decode.data()), 0, false, false)
                                       : CVRXNewPaint::NewMeshShadingServer(
                                             rgb.GetContainer(), V(kind), data.Container(),
                                             V(&bits), f, V(decode.data()), 0, false, false),
                             true);
          },
          meetrix::testing::PdfStream("/ShadingType " + std::to_string(kind) +
                                          " /ColorSpace /DeviceRGB" + layout + " /Decode " +
                                          Floats(decode) +
                                          (function ? " /Function " + function_pdf : std::string()),
                                      packed.Bytes())};
}

// The corners of a bent square, in PDF's order for a Coons patch, then the
// four inner points a tensor patch adds.
const std::vector<float> kPatch = {10, 10, 5,  35, 15, 65, 10, 90, 35, 95, 65, 85, 90, 90, 95, 65,
                                   85, 35, 90, 10, 65, 5,  35, 15, 35, 35, 35, 65, 65, 65, 65, 35};

// The order is part of the contract: ShadingServersAnswerWhatTheyWereMadeFrom picks paints by
// index, 0 axial, 1 radial, 2 function-based, 3 triangles, 4 lattice, 5 Coons, 6 tensor, and lists
// their types in the same order. A new case belongs at the end, with an entry added there.
std::vector<ShadingCase> ShadingCases(const CVRXColorSpace& rgb, const CVRXFunction& ramp) {
  using meetrix::testing::PdfStream;
  // The closures below capture by reference and are called after this function has returned. They
  // may use `rgb` and `ramp`, which belong to the caller, but not locals such as `ramp_pdf`, which
  // are gone by then.
  std::vector<ShadingCase> cases;
  const std::string rgb_pdf = "/ColorSpace /DeviceRGB";
  const std::string ramp_pdf = RampPdf({1, 0, 0}, {0, 0, 1});
  // The 3 extends both ends. In the next case 2 extends only the far end, where the page says
  // [false true], so bit 1 stands for the start and bit 2 for the end.
  cases.push_back({"axial, extended",
                   [&] {
                     const float coords[4] = {20, 10, 80, 30};
                     return CVRXPaint(
                         CVRXNewPaint::NewAxialShadingServer(rgb.GetContainer(), V(coords),
                                                             ramp.GetContainer(), 0, 3, 0, false),
                         true);
                   },
                   "<< /ShadingType 2 " + rgb_pdf + " /Coords [20 10 80 30] /Extend [true true] " +
                       "/Function " + ramp_pdf + " >>"});
  cases.push_back({"radial over part of the domain, boxed",
                   [&] {
                     const float coords[6] = {40, 50, 5, 55, 50, 40};
                     // Only the middle half of the ramp is used: the first circle gets the colour
                     // at 0.25, which is (0.75, 0, 0.25), and the second that at 0.75.
                     const float domain[2] = {0.25f, 0.75f};
                     const VRXRect box{0, 10, 100, 80};
                     return CVRXPaint(CVRXNewPaint::NewRadialShadingServer(
                                          rgb.GetContainer(), V(coords), ramp.GetContainer(),
                                          V(domain), 2, V(&box), true),
                                      true);
                   },
                   "<< /ShadingType 3 " + rgb_pdf + " /Coords [40 50 5 55 50 40] " +
                       "/Domain [0.25 0.75] /Extend [false true] /BBox [0 10 100 80] " +
                       "/AntiAlias true /Function " + ramp_pdf + " >>"});
  cases.push_back(
      {"function-based",
       [&] {
         const float domain[4] = {0, 1, 0, 1};
         const float range[6] = {0, 1, 0, 1, 0, 1};
         const VRXFunctionShape shape{2, 3, domain, range};
         // The program is called with x and y on its stack and adds 0.5, leaving three numbers:
         // red is x, green is y and blue is always 0.5. The page's object 6 holds the same
         // program.
         const std::string program = "{ 0.5 }";
         const CVRXFunction xy(
             CVRXNewFunction::NewPCFunction(V(&shape), V(program.data()), V(program.size()), 0, 0),
             true);
         // Takes the unit square of the domain to the square from (10, 10) to (90, 90).
         const VRXMatrix place{80, 0, 0, 80, 10, 10};
         return CVRXPaint(
             CVRXNewPaint::NewFunctionShadingServer(rgb.GetContainer(), V(domain),
                                                    xy.GetContainer(), V(&place), 0, 0, false),
             true);
       },
       "<< /ShadingType 1 " + rgb_pdf + " /Domain [0 1 0 1] /Matrix [80 0 0 80 10 10] " +
           "/Function 6 0 R >>"});
  // Two triangles sharing an edge, colours at the corners.
  PackedBits triangles;
  // Flag 0 on three vertices in a row makes a triangle of its own. Flag 1 on the fourth joins it
  // to the last two, (90, 15) and (45, 90), so the second triangle shares that edge. Decoding 0 to
  // 65535 onto itself lets the coordinates be written as plain points.
  for (const auto& [flag, x, y, r, g, b] : {std::tuple{0, 10, 10, 255, 0, 0},
                                            {0, 90, 15, 0, 255, 0},
                                            {0, 45, 90, 0, 0, 255},
                                            {1, 95, 85, 255, 255, 0}}) {
    // One vertex takes 8 + 2 * 16 + 3 * 8 = 64 bits, exactly eight bytes, so no padding is needed
    // between vertices.
    triangles.Put(flag, 8).Put(x, 16).Put(y, 16).Put(r, 8).Put(g, 8).Put(b, 8);
  }
  cases.push_back(MeshCase("free-form triangles", 4, {16, 8, 8},
                           {0, 65535, 0, 65535, 0, 1, 0, 1, 0, 1}, rgb, nullptr, "", triangles));
  // Two rows of three, colours along the ramp.
  PackedBits lattice;
  // The first three entries form the lower row and the last three the upper. The third number is
  // the parameter for the ramp: 0 is red, 255 blue, and 128 a little past the middle.
  for (const auto& [x, y, t] : {std::tuple{10, 10, 0},
                                {50, 25, 128},
                                {90, 10, 255},
                                {10, 90, 255},
                                {50, 70, 128},
                                {90, 90, 0}}) {
    lattice.Put(x, 8).Put(y, 8).Put(t, 8);
  }
  cases.push_back(MeshCase("lattice through a function", 5, {8, 8, 0}, {0, 255, 0, 255, 0, 1}, rgb,
                           &ramp, ramp_pdf, lattice));
  // One Coons patch, 24-bit coordinates over a decode range that is not the
  // page's, corner colours in 16 bits.
  PackedBits coons;
  // The flag 0 starts a patch that shares no edge, so all its points and colours follow.
  coons.Put(0, 8);
  // A Coons patch takes just the first 12 points of kPatch, 24 numbers, and leaves the inner four
  // to the tensor patch. The range of -10 to 110 here must be the one in the decode array below,
  // or the points would be read back elsewhere.
  for (size_t i = 0; i < 24; ++i) coons.Scaled(kPatch[i], -10, 110, 24);
  for (const auto& [r, g, b] :
       {std::tuple{65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}, {65535, 65535, 0}}) {
    coons.Put(r, 16).Put(g, 16).Put(b, 16);
  }
  cases.push_back(MeshCase("Coons patch", 6, {24, 16, 8}, {-10, 110, -10, 110, 0, 1, 0, 1, 0, 1},
                           rgb, nullptr, "", coons));
  // One tensor patch, its colours along the ramp.
  PackedBits tensor;
  tensor.Put(0, 8);
  // All 16 points, 32 numbers, each in the largest coordinate size used here. The range is 0 to
  // 100, as in this case's decode array.
  for (float v : kPatch) tensor.Scaled(v, 0, 100, 32);
  // One parameter for each corner, evenly spread: 0, a third, two thirds and 1 along the ramp.
  for (int t : {0, 85, 170, 255}) tensor.Put(t, 8);
  cases.push_back(MeshCase("tensor patch through a function", 7, {32, 8, 8}, {0, 100, 0, 100, 0, 1},
                           rgb, &ramp, ramp_pdf, tensor));
  return cases;
}

TEST_F(GraphDrawingTest, ShadingServersDrawAsMutoolDrawsTheirShadings) {
  {
    const CVRXColorSpace rgb(1, false);
    const CVRXFunction ramp = Ramp({1, 0, 0}, {0, 0, 1});
    for (const ShadingCase& c : ShadingCases(rgb, ramp)) {
      const CVRXPaint paint = c.make();
      // The left half goes through ShadingFill under a clip and the right half through an ordinary
      // fill with the paint set, so one picture checks both ways a shading server can be used.
      const Picture ours = DrawInto([&](KLUContainer container) {
        CVRXPort port(container);
        const VRXPortProcs& procs = *port.PortProcs();
        Check(procs.GSave(container));
        port.NewPath();
        port.Rect({5, 5, 45, 95});
        port.Clip();
        // Drops the path that was used for clipping, as `W n` does on the page.
        port.NewPath();
        Check(procs.ShadingFill(container, paint.GetContainer()));
        // Without this restore the clip from x = 5 to 45 would still hold and the fill on the
        // right would leave nothing.
        Check(procs.GRestore(container));
        port.SetColorServer(paint);
        port.NewPath();
        port.Rect({55, 5, 95, 95});
        port.Fill();
      });
      // Object 6 is put on every page, though only the function-based shading refers to it; the
      // other shadings leave it unused.
      const Picture theirs =
          Mutool(dir, "q 5 5 40 90 re W n /Sh0 sh Q /Pattern cs /P0 scn 55 5 40 90 re f",
                 "<< /Shading << /Sh0 5 0 R >> /Pattern << /P0 << /PatternType 2 "
                 "/Shading 5 0 R >> >> >>",
                 {c.pdf, meetrix::testing::PdfStream(
                             "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0.5 }")});
      ExpectAlike(ours, theirs, c.what);
    }
  }
  ExpectBackToBaseline();
}

const VRXPaintProcs& PaintProcs() {
  return *g_VRXPaintTable.Get();
}

// Looks at size only, not at sign, so it holds whichever way the edges of an unbounded box point.
bool Infinite(const VRXRect& r) {
  return std::isinf(r.left) && std::isinf(r.top) && std::isinf(r.right) && std::isinf(r.bottom);
}

// The getters answer what each server was made from; the paint-wide
// getters tell its kind, extent and number.
TEST_F(GraphDrawingTest, ShadingServersAnswerWhatTheyWereMadeFrom) {
  {
    const CVRXColorSpace rgb(1, false);
    const CVRXFunction ramp = Ramp({1, 0, 0}, {0, 0, 1});
    const std::vector<ShadingCase> cases = ShadingCases(rgb, ramp);
    std::vector<CVRXPaint> paints;
    for (const ShadingCase& c : cases) paints.push_back(c.make());
    const VRXPaintProcs& get = PaintProcs();
    // Triangles, Coons and tensor patches share type 4 and are told apart by the kind that
    // GetTriangleShadingParameters answers; the lattice has a type of its own.
    const std::vector<int32_t> slots = {1, 2, 3, 4, 5, 4, 4};
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < paints.size(); ++i) {
      EXPECT_EQ(get.GetType(paints[i].GetContainer()), slots[i]) << cases[i].what;
      uint32_t flags = 0, id = 0;
      Check(get.GetFlags(paints[i].GetContainer(), &flags));
      EXPECT_TRUE(flags & kVRXPaintFlagShading) << cases[i].what;
      Check(get.GetUniqueID(paints[i].GetContainer(), &id));
      ids.push_back(id);
    }
    // A clone must have its own number, not that of its source, so its number joins the list
    // before the check for repeats.
    const CVRXPaint clone = [&] {
      KLUContainer made = nullptr;
      Check(get.Clone(&made, paints[0].GetContainer()));
      return CVRXPaint(made, true);
    }();
    uint32_t clone_id = 0;
    Check(get.GetUniqueID(clone.GetContainer(), &clone_id));
    ids.push_back(clone_id);
    // Sorting brings equal numbers together, which adjacent_find needs in order to see them.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "numbers repeat";

    // The containers answered by these getters are compared and not released: they stay the
    // property of the paint, unlike the reference that GetAlphaServer hands out.
    KLUContainer space = nullptr, function = nullptr, data = nullptr;
    float coords[6] = {}, domain[4] = {};
    int32_t extend = -1, kind = 0, per_row = 0;
    VRXRect bbox{}, bounds{};
    // Starts at a value that is neither true nor false, so the check for 0 shows that the getter
    // wrote it.
    uint8_t antialias = 9;
    Check(get.GetAxialShadingParameters(paints[0].GetContainer(), &space, coords, &function, domain,
                                        &extend, &bbox, &antialias));
    EXPECT_EQ(space, rgb.GetContainer());
    EXPECT_EQ(function, ramp.GetContainer());
    EXPECT_THAT(std::vector<float>(coords, coords + 4), ::testing::ElementsAre(20, 10, 80, 30));
    EXPECT_THAT(std::vector<float>(domain, domain + 2), ::testing::ElementsAre(0, 1));
    EXPECT_EQ(extend, 3);
    EXPECT_TRUE(Infinite(bbox));
    EXPECT_EQ(antialias, 0);
    Check(get.GetBoundingBox(paints[0].GetContainer(), &bounds));
    EXPECT_TRUE(Infinite(bounds)) << "an axial shading reaches out sideways";

    Check(get.GetRadialShadingParameters(paints[1].GetContainer(), nullptr, coords, nullptr, domain,
                                         &extend, &bbox, &antialias));
    EXPECT_THAT(std::vector<float>(coords, coords + 6),
                ::testing::ElementsAre(40, 50, 5, 55, 50, 40));
    EXPECT_THAT(std::vector<float>(domain, domain + 2), ::testing::ElementsAre(0.25f, 0.75f));
    EXPECT_EQ(extend, 2);
    EXPECT_EQ(antialias, 1);
    EXPECT_EQ(bbox.top, 10);
    EXPECT_EQ(bbox.bottom, 80);
    uint32_t flags = 0;
    Check(get.GetFlags(paints[1].GetContainer(), &flags));
    // Compared as a whole and not bit by bit: the box that was given makes the shading bounded and
    // the antialias argument adds its bit, and no other flag may be set.
    EXPECT_EQ(flags, kVRXPaintFlagShading | kVRXPaintFlagAntiAlias | kVRXPaintFlagBounded);

    VRXMatrix matrix{};
    Check(get.GetFunctionShadingParameters(paints[2].GetContainer(), &space, domain, &function,
                                           &matrix, &bbox, nullptr));
    EXPECT_THAT(std::vector<float>(domain, domain + 4), ::testing::ElementsAre(0, 1, 0, 1));
    EXPECT_EQ(matrix.a, 80);
    EXPECT_EQ(matrix.ty, 10);
    // The domain's unit square taken through the matrix: 0 and 1 go to 10 and 90 both ways.
    Check(get.GetBoundingBox(paints[2].GetContainer(), &bounds));
    EXPECT_THAT(std::vector<float>({bounds.left, bounds.top, bounds.right, bounds.bottom}),
                ::testing::ElementsAre(10, 10, 90, 90));

    VRXShadingMeshBits bits{};
    float decode[10] = {};
    // The function comes back null because the colours sit at the vertices. That gives the decode
    // array five pairs, x, y and three components, so its last entry is number 9.
    Check(get.GetTriangleShadingParameters(paints[3].GetContainer(), &space, &kind, &data, &bits,
                                           &function, decode, &bbox, nullptr));
    EXPECT_EQ(kind, 4);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(bits.coordinate, 16);
    EXPECT_EQ(bits.component, 8);
    EXPECT_EQ(bits.flag, 8);
    EXPECT_EQ(decode[1], 65535);
    EXPECT_EQ(decode[9], 1);
    // The box is that of the vertices themselves: the largest x, 95, comes from the fourth vertex
    // and the largest y, 90, from the third.
    Check(get.GetBoundingBox(paints[3].GetContainer(), &bounds));
    EXPECT_THAT(std::vector<float>({bounds.left, bounds.top, bounds.right, bounds.bottom}),
                ::testing::ElementsAre(10, 10, 95, 90));

    // With a function there is one parameter in place of three components, so only the first six
    // decode entries belong to this mesh.
    Check(get.GetLatticeShadingParameters(paints[4].GetContainer(), nullptr, nullptr, &per_row,
                                          &bits, &function, decode, nullptr, nullptr));
    EXPECT_EQ(per_row, 3);
    EXPECT_EQ(function, ramp.GetContainer());
    EXPECT_EQ(decode[5], 1);
    Check(get.GetTriangleShadingParameters(paints[6].GetContainer(), nullptr, &kind, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(kind, 7);

    // Each getter refuses the others' paints; constant paints paint
    // everywhere in one colour.
    auto [message, component] = klu_test::CaughtKLUError([&] {
      Check(get.GetRadialShadingParameters(paints[0].GetContainer(), nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr));
    });
    EXPECT_THAT(message, HasSubstr("not a radial shading"));
    const CVRXPaint red = Rgb(1, 0, 0);
    Check(get.GetFlags(red.GetContainer(), &flags));
    EXPECT_EQ(flags, kVRXPaintFlagConstant);
    Check(get.GetBoundingBox(red.GetContainer(), &bounds));
    EXPECT_TRUE(Infinite(bounds));

    // What each kind of paint may emit, and whether it has graphics.
    const CVRXPaint grey = Rgb(0.5f, 0.5f, 0.5f);
    const CVRXPaint tiles = Checkers();
    // Holds the paint by reference, so the rows may only name paints that outlive the loop.
    struct Emits {
      const char* what;
      const CVRXPaint& paint;
      int32_t colour, alpha, graphics;
    };
    // Pure red has only 0 and 1 as components and so counts as binary, while 0.5 does not. A
    // shading passes through colours between the ends. The tiling pattern is the only one here
    // that may also give partial alpha and that has graphics of its own.
    for (const Emits& e :
         {Emits{"pure red", red, 0, 0, 0}, Emits{"grey", grey, 1, 0, 0},
          Emits{"axial", paints[0], 1, 0, 0}, Emits{"tiling pattern", tiles, 1, 1, 1}}) {
      int32_t colour = -1, alpha = -1, graphics = -1;
      Check(get.EmitsNonBinaryColor(e.paint.GetContainer(), &colour));
      Check(get.EmitsNonBinaryAlpha(e.paint.GetContainer(), &alpha));
      Check(get.PatternHasGraphics(e.paint.GetContainer(), &graphics));
      EXPECT_EQ(colour, e.colour) << e.what;
      EXPECT_EQ(alpha, e.alpha) << e.what;
      EXPECT_EQ(graphics, e.graphics) << e.what;
    }

    // A constant colour into grey keeps its colour, as the colour family
    // converts it; other paints keep their space.
    const CVRXColorSpace gray(0, false);
    KLUContainer made = nullptr;
    Check(get.CloneToNewCs(&made, grey.GetContainer(), gray.GetContainer()));
    const CVRXPaint in_gray(made, true);
    float value = -1, expected = -1;
    int32_t n = 0;
    Check(get.GetConstantValues(in_gray.GetContainer(), &value, 1, &n));
    const float half[3] = {0.5f, 0.5f, 0.5f};
    // The expected grey is taken from the colour-space table and not written as a number, so the
    // test asks only that the paint converts as that table does.
    Check(g_VRXColorSpaceTable.Get()->ConvertOneColor(rgb.GetContainer(), half, gray.GetContainer(),
                                                      &expected));
    EXPECT_EQ(n, 1);
    EXPECT_FLOAT_EQ(value, expected);
    auto [refusal, where] = klu_test::CaughtKLUError(
        [&] { Check(get.CloneToNewCs(&made, paints[0].GetContainer(), gray.GetContainer())); });
    EXPECT_THAT(refusal, HasSubstr("only constant paints"));
  }
  ExpectBackToBaseline();
}

// Damaged arguments and mesh data are refused with their reasons; meshes
// cut short keep what is whole, and any bytes draw without harm.
TEST_F(GraphDrawingTest, ShadingServersRefuseWhatTheyCannotDraw) {
  {
    const CVRXColorSpace rgb(1, false);
    const CVRXFunction ramp = Ramp({1, 0, 0}, {0, 0, 1});
    const float unit[4] = {0, 1, 0, 1};
    const float range[6] = {0, 1, 0, 1, 0, 1};
    // Two inputs, so it does not fit along an axis; the ramp with its single input is used the
    // other way round, where a plane needs two.
    const VRXFunctionShape two_in_shape{2, 3, unit, range};
    const std::string program = "{ 0.5 }";
    const CVRXFunction two_in(CVRXNewFunction::NewPCFunction(V(&two_in_shape), V(program.data()),
                                                             V(program.size()), 0, 0),
                              true);
    // Serves both shadings: the axial one reads the first four values, the radial one all six,
    // with its radii third and last.
    const float coords[6] = {0, 0, 10, 0, 0, 10};
    const float negative[6] = {0, 0, -1, 0, 0, 10};
    const float nan = std::nanf("");
    const float not_finite[4] = {0, nan, 1, 1};
    const float decode[10] = {0, 255, 0, 255, 0, 1, 0, 1, 0, 1};
    const VRXShadingMeshBits bits{8, 8, 8};
    // The length is given because the bytes contain zeros, at which the string would otherwise
    // end. They are a flag of 0, x and y of 16, and a pure red, one byte each.
    const std::string vertex = std::string("\0\x10\x10\xff\0\0", 6);
    const std::string two = vertex + vertex;
    const CKLUSimpleStream some = MeshStream(two);
    const KLUContainer s = rgb.GetContainer();
    const KLUContainer r = ramp.GetContainer();
    // Wraps the result, so a mesh accepted by mistake is released and only the message fails the
    // case.
    auto mesh = [&](VRXPaintValue kind, const VRXShadingMeshBits& b, KLUContainer data,
                    const float* d = nullptr) {
      CVRXPaint(CVRXNewPaint::NewMeshShadingServer(s, kind, data, V(&b), nullptr, V(d ? d : decode),
                                                   0, false, false),
                true);
    };
    // The bytes live through the call.
    auto mesh_of = [&](VRXPaintValue kind, const std::string& bytes) {
      const CKLUSimpleStream data = MeshStream(bytes);
      mesh(kind, bits, data.Container());
    };
    struct Case {
      const char* what;
      std::function<void()> run;
      const char* message;
    };
    const std::vector<Case> cases = {
        {"no colour space",
         [&] { CVRXNewPaint::NewAxialShadingServer(nullptr, V(coords), r, 0, 0, 0, false); },
         "not a colour space"},
        {"no coordinates", [&] { CVRXNewPaint::NewAxialShadingServer(s, 0, r, 0, 0, 0, false); },
         "needs its coordinates"},
        {"coordinates not finite",
         [&] { CVRXNewPaint::NewAxialShadingServer(s, V(not_finite), r, 0, 0, 0, false); },
         "not finite"},
        {"negative radius",
         [&] { CVRXNewPaint::NewRadialShadingServer(s, V(negative), r, 0, 0, 0, false); },
         "negative shading radius"},
        {"unknown extend bits",
         [&] { CVRXNewPaint::NewAxialShadingServer(s, V(coords), r, 0, 4, 0, false); },
         "unknown extend bits"},
        {"two inputs along one parameter",
         [&] {
           CVRXNewPaint::NewAxialShadingServer(s, V(coords), two_in.GetContainer(), 0, 0, 0, false);
         },
         "does not fit"},
        {"one input over a plane",
         [&] { CVRXNewPaint::NewFunctionShadingServer(s, 0, r, 0, 0, 0, false); }, "does not fit"},
        {"no function over a plane",
         [&] { CVRXNewPaint::NewFunctionShadingServer(s, 0, nullptr, 0, 0, 0, false); },
         "needs its function"},
        {"unknown mesh kind", [&] { mesh(5, bits, some.Container()); }, "unknown mesh kind"},
        {"odd coordinate bits",
         [&] {
           // PDF knows coordinates of 1, 2, 4, 8, 12, 16, 24 and 32 bits; 3 is none of these.
           mesh(4, {3, 8, 8}, some.Container());
         },
         "bits per coordinate"},
        {"wide component bits",
         [&] {
           // 32 bits are good for a coordinate but too wide for a component, which ends at 16.
           mesh(4, {8, 32, 8}, some.Container());
         },
         "bits per component"},
        {"one-bit flags",
         [&] {
           // A flag needs at least two bits, since its values go beyond 1.
           mesh(4, {8, 8, 1}, some.Container());
         },
         "bits per flag"},
        {"no decode ranges",
         [&] {
           CVRXNewPaint::NewMeshShadingServer(s, 4, some.Container(), V(&bits), nullptr, 0, 0,
                                              false, false);
         },
         "decode ranges"},
        {"data that is no stream", [&] { mesh(4, bits, s); }, "is not a stream"},
        {"no data", [&] { mesh(4, bits, nullptr); }, "no mesh data"},
        {"lattice of one column",
         [&] {
           // A single column has no neighbour to form a cell with.
           CVRXNewPaint::NewLatticeShadingServer(s, some.Container(), 1, V(&bits), nullptr,
                                                 V(decode), 0, false, false);
         },
         "two vertices a row"},
        {"patch mesh starting on a shared edge",
         [&] { mesh_of(6, std::string(1, '\1') + std::string(40, '\0')); },
         "starts with a patch of its own"},
        {"unknown patch flag", [&] { mesh_of(6, std::string(1, '\7') + std::string(40, '\0')); },
         "unknown patch flag"},
        {"mesh data past the limit",
         [&] { mesh_of(4, std::string(size_t(kVRXMaxMeshBytes) + 1, '\0')); },
         "mesh data too large"},
    };
    for (const Case& c : cases) {
      auto [message, component] = klu_test::CaughtKLUError(c.run);
      EXPECT_THAT(message, HasSubstr(c.message)) << c.what;
    }

    // Three whole vertices of four: the cut one is left out.
    std::string cut;
    // The decode range is 0 to 255, so each byte is the coordinate itself and the bounds can be
    // read from this list.
    for (const auto& [x, y] : {std::pair{10, 20}, {90, 20}, {50, 80}}) {
      cut += std::string(1, '\0') + char(x) + char(y) + std::string("\xff\0\0", 3);
    }
    // Half of a fourth vertex: its flag and point are there, its colour is missing. Had it been
    // kept, its point at (240, 240) would have pushed the bounds far beyond 90 and 80.
    cut += std::string("\0\xf0\xf0", 3);
    const CKLUSimpleStream cut_data = MeshStream(cut);
    const CVRXPaint three(CVRXNewPaint::NewMeshShadingServer(s, 4, cut_data.Container(), V(&bits),
                                                             nullptr, V(decode), 0, false, false),
                          true);
    VRXRect bounds{};
    Check(PaintProcs().GetBoundingBox(three.GetContainer(), &bounds));
    EXPECT_EQ(bounds.right, 90);
    EXPECT_EQ(bounds.bottom, 80);

    // Whatever the bytes, a mesh either is refused or draws.
    uint32_t seed = 12345;
    // The seed is fixed, so a failing round fails again with the same bytes. Lengths grow from 64
    // to 915, and most of them do not end on a whole vertex or patch.
    for (int round = 0; round < 24; ++round) {
      std::string bytes(size_t(64 + round * 37), '\0');
      for (char& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte of the state, because the low bits of such a generator repeat after
        // short cycles.
        b = char(seed >> 24);
      }
      const CKLUSimpleStream data = MeshStream(bytes);
      // As the kind goes by the round modulo 4, triangles and Coons patches get 4-bit coordinates
      // and lattices and tensor patches 12-bit ones. Component sizes change every third round and
      // so mix with every kind.
      const VRXShadingMeshBits odd{int32_t(round % 2 ? 12 : 4), int32_t(round % 3 ? 2 : 16), 2};
      // Spreads the points far beyond the page, so most of a shape lies outside the port that it
      // is drawn into.
      const float wide[10] = {-1e4f, 1e4f, -1e4f, 1e4f, 0, 1, 0, 1, 0, 1};
      const int32_t kinds[4] = {4, 5, 6, 7};
      const int32_t kind = kinds[round % 4];
      try {
        const CVRXPaint paint(
            kind == 5
                ? CVRXNewPaint::NewLatticeShadingServer(s, data.Container(), 2 + round % 5, V(&odd),
                                                        nullptr, V(wide), 0, false, false)
                : CVRXNewPaint::NewMeshShadingServer(s, V(kind), data.Container(), V(&odd), nullptr,
                                                     V(wide), 0, false, false),
            true);
        // The picture is not looked at; the drawing has to come to an end without an error other
        // than those accepted below.
        DrawInto([&](KLUContainer port) {
          Check(CVRXPort(port).PortProcs()->ShadingFill(port, paint.GetContainer()));
        });
      } catch (const CKLUError& error) {
        // Only refusals that speak of a patch or a mesh are accepted. An error of another type is
        // not caught here and fails the test.
        EXPECT_THAT(error.what(), ::testing::AnyOf(HasSubstr("patch"), HasSubstr("mesh")))
            << "round " << round;
      }
    }
  }
  ExpectBackToBaseline();
}

// The group forms make the same paints as the general ones, and take
// nothing but a group.
TEST_F(GraphDrawingTest, GroupFormsOfPatternsAndSoftMasksDrawAsMutoolDrawsThem) {
  {
    // The same pattern and mask as in PatternsAndSoftMasksDrawAsMutoolDrawsThem, made through the
    // group constructors, so the reference page can repeat those parts.
    const CVRXPaint tiles = Checkers(CVRXPaint(), true);
    const CVRXGraphicBase mask = NewGroup();
    Append(mask, Leaf(RectPath(55, 55, 20, 40), kVRXGraphicFill, Rgb(1, 1, 1)));
    Append(mask, Leaf(RectPath(75, 55, 20, 40), kVRXGraphicFill, Rgb(0.5f, 0.5f, 0.5f)));
    const CVRXPaint soft(
        CVRXNewPaint::NewSoftMaskGroupServer(mask.GetContainer(), 0, 1, nullptr, 0, nullptr), true);
    const CVRXGraphicBase root = NewGroup();
    Append(root, Leaf(RectPath(5, 5, 40, 40), kVRXGraphicFill, tiles));
    const CVRXGraphicBase masked = Leaf(RectPath(55, 55, 40, 40), kVRXGraphicFill, Rgb(1, 0, 0));
    Check(Graphic().SetAlphaServer(masked.GetContainer(), soft.GetContainer()));
    Append(root, masked);
    const Picture theirs = Mutool(
        dir, "/Pattern cs /P1 scn 5 5 40 40 re f q /GS1 gs 1 0 0 rg 55 55 40 40 re f Q",
        "<< /Pattern << /P1 5 0 R >> "
        "/ExtGState << /GS1 << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>",
        {CheckersPdf(),
         meetrix::testing::PdfStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                     "/Group << /S /Transparency /CS /DeviceRGB >>",
                                     "1 1 1 rg 55 55 20 40 re f 0.5 0.5 0.5 rg 75 55 20 40 re f")});
    ExpectAlike(Draw(root), theirs, "group forms");

    const CVRXColorSpace rgb(1, false);
    // One call passes a container of the wrong kind and the other none at all; both must give the
    // same reason.
    for (const auto& make : std::vector<std::function<void()>>{
             [&] {
               const VRXRect cell{0, 0, 10, 10};
               const float steps[2] = {10, 10};
               CVRXNewPaint::NewPatternGroupServer(rgb.GetContainer(), 0, V(&cell), V(steps),
                                                   nullptr, 1);
             },
             [&] { CVRXNewPaint::NewSoftMaskGroupServer(nullptr, 0, 1, nullptr, 0, nullptr); }}) {
      auto [message, component] = klu_test::CaughtKLUError(make);
      EXPECT_THAT(message, HasSubstr("pattern content is not a group"));
    }
  }
  ExpectBackToBaseline();
}

// A paint list of `paints`, with the caller's reference.
KLUContainer PaintListOf(const std::vector<const CVRXPaint*>& paints) {
  // The size passed to NewPaintList does not count as paints in itself: a list made for two holds
  // just the two added here. The container comes back bare, not in a wrapper, so the caller has to
  // release it.
  const KLUContainer list = CVRXNewPaintList::NewPaintList(paints.size());
  for (const CVRXPaint* paint : paints) {
    Check(g_VRXPaintListTable.Get()->AddPaint(list, paint->GetContainer()));
  }
  return list;
}

// Composites lay their paints one over another as PDF lays fills with a
// blend mode; those of constant colours convert to the one colour they
// paint.
TEST_F(GraphDrawingTest, CompositesLayTheirPaintsAsMutoolLaysTheSameFills) {
  {
    const CVRXColorSpace rgb(1, false);
    const CVRXPaint yellow = Rgb(1, 1, 0), cyan = Rgb(0, 1, 1);
    const float coords[4] = {55, 0, 95, 0};
    const CVRXFunction ramp = Ramp({1, 0, 0}, {0, 0, 1});
    const CVRXPaint axial(CVRXNewPaint::NewAxialShadingServer(rgb.GetContainer(), V(coords),
                                                              ramp.GetContainer(), 0, 3, 0, false),
                          true);
    // Yellow and cyan laid with multiply give (1, 1, 0) * (0, 1, 1) = (0, 1, 0), a pure green,
    // which is also what the conversion below must find.
    const KLUContainer inks_list = PaintListOf({&yellow, &cyan});
    const KLUContainer mixed_list = PaintListOf({&axial, &yellow});
    const CVRXPaint inks(CVRXNewPaint::NewCompositeServer2(inks_list), true);
    // Mode 2 is the page's /Screen. Yellow screened over a colour sets red and green to full and
    // keeps the blue, so the right side runs from yellow to white.
    const CVRXPaint screened(CVRXNewPaint::NewCompositeServer(mixed_list, 2), true);
    // Released as soon as the composites exist, which still draw and answer below: they keep what
    // they need by themselves.
    KLUContainers().Release(inks_list);
    KLUContainers().Release(mixed_list);

    const Picture ours = DrawInto([&](KLUContainer container) {
      CVRXPort port(container);
      port.SetColorServer(inks);
      port.NewPath();
      port.Rect({5, 5, 45, 95});
      port.Fill();
      port.SetColorServer(screened);
      port.NewPath();
      port.Rect({55, 5, 95, 95});
      port.Fill();
    });
    // The page lays the lower paint first and the upper one over it with its blend mode, in the
    // order in which the paints were added to the lists.
    const Picture theirs =
        Mutool(dir,
               "1 1 0 rg 5 5 40 90 re f q /Mul gs 0 1 1 rg 5 5 40 90 re f Q "
               "q 55 5 40 90 re W n /Sh0 sh /Scr gs 1 1 0 rg 55 5 40 90 re f Q",
               "<< /ExtGState << /Mul << /BM /Multiply >> /Scr << /BM /Screen >> >> "
               "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [55 0 95 0] "
               "/Extend [true true] /Function " +
                   RampPdf({1, 0, 0}, {0, 0, 1}) + " >> >> >>");
    ExpectAlike(ours, theirs, "composites");

    const VRXPaintProcs& get = PaintProcs();
    EXPECT_EQ(get.GetType(inks.GetContainer()), kVRXCompositePaint2);
    EXPECT_EQ(get.GetType(screened.GetContainer()), kVRXCompositePaint);
    int32_t count = -1;
    Check(get.NumCompositePaintServers(inks.GetContainer(), &count));
    EXPECT_EQ(count, 2);
    // A paint that is no composite has none inside it; that is an answer of 0 and not an error.
    Check(get.NumCompositePaintServers(cyan.GetContainer(), &count));
    EXPECT_EQ(count, 0);
    KLUContainer nth = nullptr;
    // Counted from 0, so 1 is the second paint and 2, tried among the refusals, is already past
    // the end.
    Check(get.GetPaintServerFromComposite(inks.GetContainer(), 1, &nth));
    EXPECT_EQ(nth, cyan.GetContainer());
    uint32_t flags = 0;
    Check(get.GetFlags(inks.GetContainer(), &flags));
    EXPECT_EQ(flags, kVRXPaintFlagComposite);

    KLUContainer made = nullptr;
    // The new paint comes back with a reference that the wrapper takes over.
    Check(get.ConvertCompositeToProcess(&made, inks.GetContainer(), rgb.GetContainer()));
    const CVRXPaint process(made, true);
    float values[3] = {-1, -1, -1};
    int32_t n = 0;
    Check(get.GetConstantValues(process.GetContainer(), values, 3, &n));
    EXPECT_EQ(n, 3);
    // A small tolerance, as the colours are computed and not copied.
    EXPECT_NEAR(values[0], 0, 1e-3);
    EXPECT_NEAR(values[1], 1, 1e-3);
    EXPECT_NEAR(values[2], 0, 1e-3);

    // A bare container used by two of the cases, so it may only be released after the loop has run
    // them.
    const KLUContainer empty = CVRXNewPaintList::NewPaintList(0);
    struct Case {
      const char* what;
      std::function<void()> run;
      const char* message;
    };
    // The blend mode 16 is refused for itself although the list is empty as well, so the mode is
    // judged before the paints.
    const std::vector<Case> cases = {
        {"no paints", [&] { CVRXNewPaint::NewCompositeServer2(empty); }, "needs a list of paints"},
        {"unknown blend", [&] { CVRXNewPaint::NewCompositeServer(empty, 16); }, "blend mode"},
        {"past the last paint",
         [&] { Check(get.GetPaintServerFromComposite(inks.GetContainer(), 2, &nth)); },
         "no such paint"},
        {"a shading among the paints",
         [&] {
           Check(get.ConvertCompositeToProcess(&made, screened.GetContainer(), rgb.GetContainer()));
         },
         "only laid or overprinted"},
        {"no composite",
         [&] {
           Check(get.ConvertCompositeToProcess(&made, axial.GetContainer(), rgb.GetContainer()));
         },
         "not a composite"},
        {"drawn as a shading",
         [&] {
           DrawInto([&](KLUContainer port) {
             Check(CVRXPort(port).PortProcs()->ShadingFill(port, inks.GetContainer()));
           });
         },
         "not a shading"},
    };
    for (const Case& c : cases) {
      auto [message, component] = klu_test::CaughtKLUError(c.run);
      EXPECT_THAT(message, HasSubstr(c.message)) << c.what;
    }
    KLUContainers().Release(empty);
  }
  ExpectBackToBaseline();
}

// An image paint fills with its image placed once, as PDF draws the image
// inside the same clip, and answers where it lies.
TEST_F(GraphDrawingTest, AnImagePaintDrawsItsImageAsMutoolDoes) {
  {
    // The image has 40 pixels a side and is placed 40 points wide, so each of its pixels falls on
    // one of the page and no resampling blurs the comparison.
    constexpr int kSide = 40;
    CKLUSharedBuff pixels(uint32_t(4 * kSide * kSide));
    std::string raw;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        // Red grows to the right and green downwards, so a mirrored or turned image would show; at
        // most 39 * 6 = 234, they fit a byte. Blue adds a checker of 10 by 10 blocks in 0 and 200.
        const uint8_t rgb[3] = {uint8_t(x * 6), uint8_t(y * 6),
                                uint8_t((x / 10 + y / 10) % 2 * 200)};
        // The client's image has four bytes a pixel with the colour in the last three, the PDF's
        // stream has the three alone; both are filled from the same values.
        std::copy(rgb, rgb + 3, pixels.Data() + 4 * (y * kSide + x) + 1);
        raw.append(reinterpret_cast<const char*>(rgb), 3);
      }
    }
    const CVRXColorSpace rgb(1, false);
    const int32_t bounds[4] = {0, 0, kSide, kSide};
    const CVRXImage image(bounds, pixels, rgb);
    // Takes the unit square to the one from (30, 20) to (70, 60), as the `cm` before `Do` does on
    // the page.
    const VRXMatrix place{40, 0, 0, 40, 30, 20};
    const CVRXPaint paint(CVRXNewPaint::NewImageServer(image.GetContainer(), V(&place), 0, 0),
                          true);
    const Picture ours = DrawInto([&](KLUContainer container) {
      CVRXPort port(container);
      port.SetColorServer(paint);
      port.NewPath();
      // Given as edges, x from 5 to 60, so the fill cuts the image off at 60 and takes in much
      // space outside it, which must stay white because the image is not repeated.
      port.Rect({5, 5, 60, 95});
      port.Fill();
    });
    const Picture theirs = Mutool(
        dir, "q 5 5 55 90 re W n 40 0 0 40 30 20 cm /Im0 Do Q", "<< /XObject << /Im0 5 0 R >> >>",
        {meetrix::testing::PdfStream("/Type /XObject /Subtype /Image /Width 40 /Height 40 "
                                     "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                     raw)});
    ExpectAlike(ours, theirs, "image paint");

    const VRXPaintProcs& get = PaintProcs();
    EXPECT_EQ(get.GetType(paint.GetContainer()), kVRXImagePaint);
    KLUContainer back = nullptr;
    VRXMatrix matrix{};
    int32_t mode = -1;
    Check(get.GetImageParameters(paint.GetContainer(), &back, &matrix, &mode));
    EXPECT_EQ(back, image.GetContainer());
    EXPECT_EQ(matrix.tx, 30);
    EXPECT_EQ(mode, 0);
    VRXRect box{};
    // The box is that of the placed image, up to x = 70, whatever part of it a fill has shown.
    Check(get.GetBoundingBox(paint.GetContainer(), &box));
    EXPECT_THAT(std::vector<float>({box.left, box.top, box.right, box.bottom}),
                ::testing::ElementsAre(30, 20, 70, 60));
    // Only that each call gives an error with some text is checked here, not which. Among them are
    // a colour space in the place of an image and a constant paint asked for its image.
    for (const auto& run : std::vector<std::function<void()>>{
             [&] { CVRXNewPaint::NewImageServer(image.GetContainer(), 0, 1, 0); },
             [&] { CVRXNewPaint::NewImageServer(rgb.GetContainer(), 0, 0, 0); },
             [&] {
               Check(get.GetImageParameters(Rgb(1, 0, 0).GetContainer(), &back, &matrix, &mode));
             }}) {
      auto [message, component] = klu_test::CaughtKLUError(run);
      EXPECT_FALSE(message.empty());
    }
  }
  ExpectBackToBaseline();
}

}  // namespace
