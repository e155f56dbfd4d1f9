// Device paths and raster ports in device space, data sources and
// display-list ports of the graphics library. Fills, clips and Boolean
// combinations are judged by `mutool draw` of the same shapes: a
// combination against the pixel masks of its operands as mutool paints
// them (union = OR, intersection = AND, xor = XOR).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "meetrix/client/color.h"
#include "meetrix/client/container_holder.h"
#include "meetrix/client/display_list.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/image.h"
#include "meetrix/client/path.h"
#include "meetrix/client/port.h"
#include "meetrix/client/pos.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/client/streams.h"
#include "meetrix/vrx/flatten_names.h"
#include "meetrix/vrx/flatten_procs.h"
#include "mutool_picture.h"
#include "vrx_client_test.h"

namespace {

using namespace KLU_T_MT;
using mutool_picture::DrawnByMutool;
using mutool_picture::ExpectSamePicture;
using mutool_picture::kPixels;
using mutool_picture::kScale;
using mutool_picture::kSide;

// One op byte goes with each point. Closing is a flag on the last line, not an op of its own, so a
// square takes four ops: M, L, L, LC.
constexpr uint8_t M = kVRXPathMoveTo, L = kVRXPathLineTo;
constexpr uint8_t LC = kVRXPathLineTo | kVRXPathClose;

// The tests reach these tables through Get() in their bodies, when SetUp has already started the
// library.
TKLUStaticTable<VRXFlatteningPortManagerProcs, vrx_names::kFlatteningPortManager> g_managers;
TKLUStaticTable<POSBinDataProcs, klu_names::kPOSBinData> g_bin_data;

class DevicePathTest : public klu_test::VRXClientTest {
 protected:
  // The process id in the name keeps test programs running at the same time out of each other's
  // files.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("device_path_test_" + std::to_string(::getpid()));
  void SetUp() override {
    klu_test::VRXClientTest::SetUp();
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // The test body has ended, so its file streams are closed before the directory goes.
    std::filesystem::remove_all(dir);
    klu_test::VRXClientTest::TearDown();
  }
};

// Dereferences the table unchecked, so it may be called only while the library is started.
const VRXDevicePathProcs& Paths() {
  return *g_VRXDevicePathTable.Get();
}

// The message of a failed call, or "" for success.
std::string Message(KLUError error) {
  // A null error means success. Any other is adopted and released on return, after its text is
  // copied into the result, so an error may be passed here just once.
  if (!error) return "";
  const CKLUError adopted(error);
  return adopted.what();
}

// The coordinates travel as 32-bit entries holding the bits of the floats, hence the cast instead
// of a conversion to whole numbers. There must be two floats for each op, as in {10, 20} with {M};
// empty vectors make an empty path.
CVRXDevicePath Device(const std::vector<float>& xy, const std::vector<uint8_t>& ops) {
  const auto* first = reinterpret_cast<const int32_t*>(xy.data());
  return CVRXNewDevicePath::NewPathPoints({first, first + xy.size(), ops.data()}, 1, 2, 3, 4, 5);
}

// Pixels of the 80 x 80 device, y down.
CVRXDevicePath Square(float left, float top, float side) {
  // The corners run from the top left to the right and then down: Square(10, 10, 40) goes through
  // (10, 10), (50, 10), (50, 50) and (10, 50), and the last op closes it.
  const float r = left + side, b = top + side;
  return Device({left, top, r, top, r, b, left, b}, {M, L, L, LC});
}

CVRXDevicePath Circle(float cx, float cy, float r) {
  const mutool_picture::CirclePoints c = mutool_picture::Circle(cx, cy, r);
  return Device(c.xy, c.ops);
}

// The same shapes in the page's points for mutool (y up).
std::string SquareOnPage(float left, float top, float side) {
  // The re operator takes the lower left corner, which is the device's bottom edge turned over.
  // With two pixels to a point and a page 40 points high, (10, 10, 40) becomes "5 15 20 20 re".
  return std::to_string(left / kScale) + " " + std::to_string(kSide - (top + side) / kScale) + " " +
         std::to_string(side / kScale) + " " + std::to_string(side / kScale) + " re ";
}

std::string CircleOnPage(float cx, float cy, float r) {
  // Four Bezier quarters, starting at the rightmost point and going counterclockwise on the page.
  // 0.5522847 of the radius is the usual distance of the control points for a quarter circle. For
  // (50, 50, 22) the centre is (25, 15), the radius 11 and the distance about 6.08.
  const float x = cx / kScale, y = kSide - cy / kScale, s = r / kScale, k = 0.5522847f * s;
  auto p = [](float a, float b) { return std::to_string(a) + " " + std::to_string(b) + " "; };
  return p(x + s, y) + "m " + p(x + s, y + k) + p(x + k, y + s) + p(x, y + s) + "c " +
         p(x - k, y + s) + p(x - s, y + k) + p(x - s, y) + "c " + p(x - s, y - k) +
         p(x - k, y - s) + p(x, y - s) + "c " + p(x + k, y - s) + p(x + s, y - k) + p(x + s, y) +
         "c h ";
}

// A white 80 x 80 raster port, its user space the page's points (y up).
struct Raster {
  // The order of the members matters: the image is built over the buffer and the port over the
  // image, and they are destroyed the other way round. At four bytes a pixel the buffer takes
  // 25600 bytes.
  CKLUSharedBuff pixels{uint32_t(4 * kPixels * kPixels)};
  CVRXImage image;
  CVRXRasterPort port;

  Raster() : image(Bounds(), pixels, CVRXColorSpace(1, false)), port(image) {
    // Together the two steps send page point (x, y) to pixel (2x, 80 - 2y), so (0, 40) is the top
    // left and (0, 0) the bottom left. The shift is counted in page points because the scale is
    // already in force; the other order would move the page elsewhere.
    port.Scale(kScale, -kScale);
    port.Translate(0, -kSide);
  }
  static const int32_t (&Bounds())[4] {
    static const int32_t bounds[4] = {0, 0, kPixels, kPixels};
    return bounds;
  }
  KLUContainer Get() const { return port.GetContainer(); }
  const VRXRasterPortProcs& Procs() const { return *port.RasterProcs(); }
  std::vector<int> Grey() const {
    std::vector<int> grey;
    // One colour byte of each pixel stands for its grey. That holds for black on white, where the
    // colour bytes are equal; a coloured fill would show just this channel.
    for (int k = 0; k < kPixels * kPixels; ++k) grey.push_back(pixels.Data()[4 * k + 2]);
    return grey;
  }
};

// Each call paints on a new white raster, so nothing from an earlier fill or clip shows in the
// result. The path is already in device pixels, and the port's page scale does not touch it.
std::vector<int> Filled(const CVRXDevicePath& path) {
  Raster r;
  EXPECT_EQ(Message(r.Procs().FillDevicePath(r.Get(), path.GetContainer())), "");
  return r.Grey();
}

// Runs one of the table's two-operand procedures and adopts the new path it hands out, so the
// wrapper releases it without taking a further reference. The operands stay the caller's.
CVRXDevicePath Combined(KLUError (*op)(KLUContainer*, KLUContainer, KLUContainer),
                        const CVRXDevicePath& a, const CVRXDevicePath& b) {
  KLUContainer out = nullptr;
  EXPECT_EQ(Message(op(&out, a.GetContainer(), b.GetContainer())), "");
  return CVRXDevicePath(out, kKLUAdopt);
}

TEST_F(DevicePathTest, CombinationsPaintThePixelMasksOfTheirOperands) {
  {
    // The inner block destroys the wrappers before the live counts are compared below; the other
    // tests in this file do the same.
    const VRXDevicePathProcs& p = Paths();
    // The square spans 10 to 50 and the circle 28 to 72 both ways, so they overlap in the circle's
    // upper left quarter.
    const CVRXDevicePath a = Square(10, 10, 40), b = Circle(50, 50, 22);
    const std::string a_page = SquareOnPage(10, 10, 40), b_page = CircleOnPage(50, 50, 22);
    // Each operand filled is what mutool paints.
    const std::vector<int> mask_a = DrawnByMutool(dir, a_page + "f");
    const std::vector<int> mask_b = DrawnByMutool(dir, b_page + "f");
    ExpectSamePicture(Filled(a), mask_a, 1000);
    ExpectSamePicture(Filled(b), mask_b, 1000);
    struct Case {
      const char* name;
      KLUError (*op)(KLUContainer*, KLUContainer, KLUContainer);
      // Says whether the result has ink at a pixel, given whether each operand has it there.
      bool (*ink)(bool, bool);
    } cases[] = {
        {"union", p.Union, [](bool x, bool y) { return x || y; }},
        {"intersect", p.Intersect, [](bool x, bool y) { return x && y; }},
        {"xor", p.Xor, [](bool x, bool y) { return x != y; }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const CVRXDevicePath both = Combined(c.op, a, b);
      const std::vector<int> ours = Filled(both);
      int wrong = 0, inked = 0;
      for (int k = 0; k < kPixels * kPixels; ++k) {
        // Pixels the operands' edges cross are partly covered: either way.
        auto edge = [](int grey) { return grey > 8 && grey < 247; };
        // Greys of 9 to 246 are skipped. What remains is almost black or almost white in both
        // masks, so splitting at 128 below is not a close call.
        if (edge(mask_a[k]) || edge(mask_b[k])) continue;
        const bool expected = c.ink(mask_a[k] < 128, mask_b[k] < 128);
        wrong += (ours[k] < 128) != expected;
        inked += expected;
      }
      // Guards against a comparison that passes because nearly all pixels were skipped or blank.
      // The intersection is the smallest result: a quarter circle of radius 22, about 380 pixels
      // before its edge is left out.
      EXPECT_GT(inked, 300);
      EXPECT_EQ(wrong, 0);
      // Inside tests agree with the painting away from the edges.
      int32_t inside = -1;
      // (30.5, 30.5) is in the square but about 27.6 from the circle's centre, outside its radius
      // of 22.
      ASSERT_EQ(Message(p.InPath(both.GetContainer(), 30.5f, 30.5f, &inside)), "");
      EXPECT_EQ(inside, c.ink(true, false) ? 1 : 0);
      // (45.5, 45.5) is in both shapes, about 6.4 from the circle's centre, so this is where the
      // xor has a hole.
      ASSERT_EQ(Message(p.InPath(both.GetContainer(), 45.5f, 45.5f, &inside)), "");
      EXPECT_EQ(inside, c.ink(true, true) ? 1 : 0);
      // (2.5, 70.5) is in neither shape and stays outside under all three operations.
      ASSERT_EQ(Message(p.InPath(both.GetContainer(), 2.5f, 70.5f, &inside)), "");
      EXPECT_EQ(inside, 0);
    }
  }
  ExpectBackToBaseline();
}

TEST_F(DevicePathTest, DevicePathsTellTheirBoundsAndMove) {
  {
    const VRXDevicePathProcs& p = Paths();
    const CVRXDevicePath a = Square(10, 20, 30);
    float box[4] = {};
    ASSERT_EQ(Message(p.GetBoundingBox(a.GetContainer(), box)), "");
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{10, 20, 40, 50}));
    // Moves the path itself and makes no new one: the left edge goes from 10 to 5 and the top from
    // 20 to 22.5. These values are exact in a float, so the bounds are compared without a
    // tolerance.
    ASSERT_EQ(Message(p.Translate(a.GetContainer(), -5, 2.5f)), "");
    ASSERT_EQ(Message(p.GetBoundingBox(a.GetContainer(), box)), "");
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{5, 22.5f, 35, 52.5f}));
    // The exact sizes are left open. They just have to be above zero and grow with the outline,
    // from the square's four points to the circle's curves.
    uint32_t small = 0, large = 0;
    ASSERT_EQ(Message(p.GetAllocSize(a.GetContainer(), &small)), "");
    // The temporary circle lives until the whole statement ends, so its container is still good
    // during the call.
    ASSERT_EQ(Message(p.GetAllocSize(Circle(40, 40, 10).GetContainer(), &large)), "");
    EXPECT_GT(small, 0u);
    EXPECT_GT(large, small);

    // From a path of the path family: its outline as it stands.
    const std::vector<float> xy = {1, 2, 11, 2, 11, 7};
    const std::vector<uint8_t> ops = {M, L, LC};
    // The first argument counts coordinates, not points: 6 for these three points.
    const CVRXPath user(CVRXNewPath::NewPath(6, VRXPathValue(ops.data()), VRXPathValue(xy.data()),
                                             false, 0, false, false, false, 0, CVRXPath()),
                        true);
    const CVRXDevicePath from = CVRXNewDevicePath::NewPathPath(user.GetContainer(), 0, 0, 0, 0);
    ASSERT_EQ(Message(p.GetBoundingBox(from.GetContainer(), box)), "");
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{1, 2, 11, 7}));
    // An empty path has empty bounds and holds nothing.
    const CVRXDevicePath empty = Device({}, {});
    // A path with no points answers with zeros and no error.
    ASSERT_EQ(Message(p.GetBoundingBox(empty.GetContainer(), box)), "");
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{0, 0, 0, 0}));

    // Refusals name their reason; nothing is made.
    const int32_t entries[4] = {};
    // A line with no move before it, which the second refusal relies on.
    const uint8_t one_op[1] = {L};
    KLUContainer out = nullptr;
    // The raw procedure hands back its error, which Message can then read.
    auto points = g_VRXNewDevicePathTable.Get()->NewPathPoints;
    // The order of the checks shows in these cases. 0x7fffffff is odd, yet it has to be refused
    // for its size and not for its pairs, and with null entries. A count of 2 passes the pair
    // check and fails on its op.
    struct Refusal {
      std::function<KLUError()> call;
      const char* message;
    } refusals[] = {
        {[&] { return points(&out, 3, one_op, entries, 0, 0, 0, 0, 0); }, "x, y pairs"},
        {[&] { return points(&out, 2, one_op, entries, 0, 0, 0, 0, 0); }, "before its first point"},
        // A count the arrays cannot hold is refused before anything is read.
        {[&] { return points(&out, 0x7fffffff, one_op, nullptr, 0, 0, 0, 0, 0); },
         "too many path points"},
        {[&] { return points(&out, -2, one_op, entries, 0, 0, 0, 0, 0); }, "negative"},
        {[&] { return p.Union(&out, a.GetContainer(), user.GetContainer()); }, "not a device path"},
        {[&] { return p.Translate(a.GetContainer(), NAN, 0); }, "not finite"},
        {[&] { return p.InPath(a.GetContainer(), 0, 0, nullptr); }, "no out-parameter"},
    };
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(r.message);
      // A call that wrongly succeeds gives an empty message, in which the fragment is not found.
      EXPECT_NE(Message(r.call()).find(r.message), std::string::npos);
      EXPECT_EQ(out, nullptr);
    }
  }
  ExpectBackToBaseline();
}

// Device paths filled and clipped to through a raster port, against mutool
// painting the same shapes; the clip handed back as a device path.
TEST_F(DevicePathTest, RasterPortsFillAndClipToDevicePathsAsPdfDoes) {
  {
    const CVRXDevicePath square = Square(10, 10, 40), circle = Circle(50, 50, 22);
    const std::string square_page = SquareOnPage(10, 10, 40);
    const std::string circle_page = CircleOnPage(50, 50, 22);
    {
      Raster r;
      // The clip is given in device pixels, like the fill after it, and must come first to limit
      // it.
      ASSERT_EQ(Message(r.Procs().ClipDevicePath(r.Get(), circle.GetContainer())), "");
      ASSERT_EQ(Message(r.Procs().FillDevicePath(r.Get(), square.GetContainer())), "");
      ExpectSamePicture(r.Grey(), DrawnByMutool(dir, circle_page + "W n " + square_page + "f"),
                        300);
      // The clip as a device path: the circle within the image.
      KLUContainer out = nullptr;
      ASSERT_EQ(Message(r.Procs().CurrentClipDevicePath(r.Get(), &out)), "");
      const CVRXDevicePath clip(out, kKLUAdopt);
      float box[4] = {};
      ASSERT_EQ(Message(Paths().GetBoundingBox(clip.GetContainer(), box)), "");
      // Centre 50 and radius 22 give 28 for the left and top and 72 for the right and bottom. All
      // of it lies within the image, so the image's edge cuts nothing off.
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], (i < 2 ? 28 : 72), 0.01) << i;
      // A clip of the port's own (user space) shrinks it further.
      ASSERT_EQ(Message(r.port.PortProcs()->Rect(r.Get(), 0, 0, 25, 40)), "");
      ASSERT_EQ(Message(r.port.PortProcs()->Clip(r.Get())), "");
      // Overwriting the out-parameter loses nothing, since the earlier path already belongs to its
      // own wrapper.
      ASSERT_EQ(Message(r.Procs().CurrentClipDevicePath(r.Get(), &out)), "");
      const CVRXDevicePath both(out, kKLUAdopt);
      ASSERT_EQ(Message(Paths().GetBoundingBox(both.GetContainer(), box)), "");
      EXPECT_NEAR(box[0], 28, 0.01);
      EXPECT_NEAR(box[2], 50, 0.01);
      // Back to the whole image.
      ASSERT_EQ(Message(r.Procs().InitClip(r.Get())), "");
      ASSERT_EQ(Message(r.Procs().CurrentClipDevicePath(r.Get(), &out)), "");
      const CVRXDevicePath whole(out, kKLUAdopt);
      ASSERT_EQ(Message(Paths().GetBoundingBox(whole.GetContainer(), box)), "");
      EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{0, 0, 80, 80}));
    }
    {
      // The port's paint and current path: a red fill, the path it was
      // building kept for its own fill after.
      Raster r;
      const VRXPortProcs& p = *r.port.PortProcs();
      // Rect takes two opposite corners while the PDF operator takes a width and a height, so this
      // is "30 5 8 8 re". It lies at pixels 60 to 76 across, clear of the square.
      ASSERT_EQ(Message(p.Rect(r.Get(), 30, 5, 38, 13)), "");
      ASSERT_EQ(Message(r.Procs().FillDevicePath(r.Get(), square.GetContainer())), "");
      // Paints the rectangle begun before the device fill. Had that fill cleared or replaced the
      // current path, the small square would be absent from the picture.
      ASSERT_EQ(Message(p.Fill(r.Get())), "");
      ExpectSamePicture(r.Grey(), DrawnByMutool(dir, square_page + "30 5 8 8 re f"), 300);
    }
    // A device path is refused where a path of the family is expected, and
    // the other way round.
    Raster r;
    // The port's own container stands in for the path, so a container of the wrong kind has to be
    // recognised.
    EXPECT_NE(Message(r.Procs().FillDevicePath(r.Get(), r.Get())).find("not a device path"),
              std::string::npos);
    EXPECT_NE(Message(r.port.PortProcs()->FillPath(r.Get(), square.GetContainer())).find("path"),
              std::string::npos);
    const std::vector<int> grey = r.Grey();
    // All 6400 pixels are still white: the refused calls painted nothing.
    EXPECT_EQ(std::count(grey.begin(), grey.end(), 255), kPixels * kPixels);
  }
  ExpectBackToBaseline();
}

// A 20 x 20 source whose every pixel is told apart by its bytes.
struct Source {
  CKLUSharedBuff pixels{uint32_t(4 * 20 * 20)};
  CVRXImage image;
  Source() : image(Bounds(), pixels, CVRXColorSpace(1, false)) {
    // The second and third bytes hold the column and the row, so pixel (5, 3), which is k = 65,
    // reads {0, 5, 3, 7}. The image was made over the buffer before this loop and sees the bytes
    // because it shares them.
    for (int k = 0; k < 400; ++k) {
      const uint8_t bytes[4] = {0, uint8_t(k % 20), uint8_t(k / 20), 7};
      std::memcpy(pixels.Data() + 4 * k, bytes, 4);
    }
  }
  static const int32_t (&Bounds())[4] {
    static const int32_t bounds[4] = {0, 0, 20, 20};
    return bounds;
  }
};

// Joins a pixel's four bytes into one number that serves for comparing whole pixels, so the byte
// order does not matter. Nothing checks the position: x and y must lie inside the buffer.
uint32_t PixelAt(const CKLUSharedBuff& pixels, int width, int x, int y) {
  uint32_t v = 0;
  std::memcpy(&v, pixels.Data() + 4 * (y * width + x), 4);
  return v;
}

TEST_F(DevicePathTest, SourceCopyReplacesPixelsWhereTheClipAndPathLet) {
  {
    const Source source;
    uint32_t white = 0;
    {
      Raster blank;
      // Read from an untouched raster instead of assumed, so the fourth byte is compared too.
      white = PixelAt(blank.pixels, kPixels, 0, 0);
    }
    // Where source pixel (x, y) should land, for each destination pixel.
    using Expect = std::function<bool(int x, int y)>;
    // Its long side passes between pixel centres.
    const CVRXDevicePath triangle = Device({30, 40, 50.25f, 40, 30, 60.25f}, {M, L, LC});
    const std::vector<float> xy = {15, 15, 25, 15,
                                   25, 25, 15, 25};  // points: pixels 30..50, 30..50
    const std::vector<uint8_t> ops = {M, L, L, LC};
    const CVRXPath user(CVRXNewPath::NewPath(8, VRXPathValue(ops.data()), VRXPathValue(xy.data()),
                                             false, 0, false, false, false, 0, CVRXPath()),
                        true);
    struct Case {
      const char* name;
      std::function<KLUError(const Raster&)> copy;
      Expect inside;
    } cases[] = {
        {"part of the source",
         [&](const Raster& r) {
           // The rectangle picks pixels by their place in the source and does not move them to the
           // offset: source (5, 5) lands on (35, 45), not on (30, 40).
           const int32_t rect[4] = {5, 5, 15, 15};
           return r.Procs().SourceCopy(r.Get(), source.image.GetContainer(), rect, 30, 40);
         },
         [](int x, int y) { return x >= 35 && x < 45 && y >= 45 && y < 55; }},
        {"within the port's clip",
         [&](const Raster& r) {
           // 10..20 points across: pixels 20..40; the whole page's height.
           EXPECT_EQ(r.port.PortProcs()->Rect(r.Get(), 10, 0, 20, 40), nullptr);
           EXPECT_EQ(r.port.PortProcs()->Clip(r.Get()), nullptr);
           // A null rectangle copies the whole source, here onto 30 to 50 both ways, and the clip
           // leaves 30 to 40 across.
           return r.Procs().SourceCopy(r.Get(), source.image.GetContainer(), nullptr, 30, 30);
         },
         [](int x, int y) { return x >= 30 && x < 40 && y >= 30 && y < 50; }},
        {"within a device path",
         [&](const Raster& r) {
           // The long side runs along x + y = 90.25, and a pixel counts by its centre, hence the x
           // + y + 1 in the test. Pixel (30, 59) gives 90 and is in; (31, 59) gives 91 and is out.
           return r.Procs().SourceCopyDevicePath(r.Get(), source.image.GetContainer(),
                                                 triangle.GetContainer(), 30, 40);
         },
         [](int x, int y) { return x >= 30 && y >= 40 && x < 50 && y < 60 && x + y + 1 < 90.25; }},
        {"within a path in user space",
         [&](const Raster& r) {
           // The source covers 25 to 45 and the path 30 to 50, so 30 to 45 is copied both ways.
           // The path is in page points and goes through the port's scale; the offset is in
           // pixels.
           return r.Procs().SourceCopyPath(r.Get(), source.image.GetContainer(),
                                           user.GetContainer(), 25, 25);
         },
         [](int x, int y) { return x >= 30 && x < 45 && y >= 30 && y < 45; }},
    };
    // The offsets handed to the copies above, in the same order; a new case needs its entry in
    // both arrays.
    const int dx[] = {30, 30, 30, 25}, dy[] = {40, 30, 40, 25};
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      // A new raster for each case, so the clip set in one does not reach the next.
      const Raster r;
      ASSERT_EQ(Message(c.copy(r)), "");
      int wrong = 0, copied = 0;
      for (int y = 0; y < kPixels; ++y) {
        for (int x = 0; x < kPixels; ++x) {
          const uint32_t got = PixelAt(r.pixels, kPixels, x, y);
          // The source is read just for pixels inside the expected area, which keeps its
          // coordinates within 0 to 19.
          const uint32_t want =
              c.inside(x, y) ? PixelAt(source.pixels, 20, x - dx[i], y - dy[i]) : white;
          wrong += got != want;
          copied += c.inside(x, y);
        }
      }
      // The smallest area is the 10 by 10 part, 100 pixels, so an expectation that selects almost
      // nothing fails here.
      EXPECT_GT(copied, 50);
      EXPECT_EQ(wrong, 0);
    }
    {
      // A port's own pixels copied over themselves, shifted one right.
      Raster r;
      ASSERT_EQ(Message(r.Procs().SourceCopy(r.Get(), source.image.GetContainer(), nullptr, 0, 0)),
                "");
      // Source and target are the same buffer and overlap. A plain copy from left to right would
      // read pixels it had just written and smear the first one along the row.
      ASSERT_EQ(Message(r.Procs().SourceCopy(r.Get(), r.image.GetContainer(), nullptr, 1, 0)), "");
      // Starts at 1 because pixel 0 has no left neighbour to come from. Each pixel has to hold
      // what its neighbour held before the copy.
      for (int x = 1; x <= 20; ++x) {
        EXPECT_EQ(PixelAt(r.pixels, kPixels, x, 3), PixelAt(source.pixels, 20, x - 1, 3)) << x;
      }
      // The pixels themselves, as the port draws into them.
      uint8_t* base = nullptr;
      int32_t row = 0, bounds[4] = {};
      ASSERT_EQ(Message(r.Procs().GetImageData(r.Get(), &base, &row, bounds)), "");
      EXPECT_EQ(base, r.pixels.Data());
      // Four bytes for each of 80 pixels: 320 bytes from one row to the next.
      EXPECT_EQ(row, 4 * kPixels);
      EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4),
                (std::vector<int32_t>{0, 0, kPixels, kPixels}));
      // Refused: a source that is not an image, a port that is not a
      // raster port; nothing changes.
      const std::vector<int> before = r.Grey();
      EXPECT_NE(Message(r.Procs().SourceCopy(r.Get(), r.Get(), nullptr, 0, 0)).find("not an image"),
                std::string::npos);
      EXPECT_NE(Message(r.Procs().SourceCopy(source.image.GetContainer(),
                                             source.image.GetContainer(), nullptr, 0, 0))
                    .find("not a raster port"),
                std::string::npos);
      // Neither refused call may have touched the pixels.
      EXPECT_EQ(r.Grey(), before);
    }
  }
  ExpectBackToBaseline();
}

// A program stream that never ends: a data source stops reading it at its
// bound.
class EndlessStream : public CKLUClientStream {
 public:
  // The counter belongs to the test and has to outlive the stream.
  explicit EndlessStream(uint64_t* read) : m_read(read) {}
  // Fills each request completely, so the reader sees neither a short read nor an end and has to
  // stop by its own count.
  uint32_t Read(void* buffer, uint32_t size) override {
    std::memset(buffer, 0x5a, size);
    *m_read += size;
    return size;
  }
  // The base class asks for it; what is written is dropped.
  void Write(const void*, uint32_t) override {}

 private:
  uint64_t* m_read;
};

TEST_F(DevicePathTest, DataSourcesHoldWhatTheyReadBackAsTheyReadIt) {
  {
    const VRXDataSourceProcs& d = *g_VRXDataSourceTable.Get();
    // Eleven bytes, some outside plain text, so handling them as text could show. The escape \x03
    // ends at the s, which is no hex digit.
    const std::string bytes = "\x01\x02\x03samples\xff";
    const CKLUPositionableStream memory(kKLUNewMemoryStream);
    memory.Write(bytes.data(), uint32_t(bytes.size()));
    memory.Seek(3, 0);  // from the stream's position on
    const std::string file = (dir / "mesh.bin").string();
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before it is opened for reading below.
    std::ofstream(file, std::ios::binary) << bytes;
    const CKLUPositionableStream on_disk(
        CKLUStreamFactory::NewPositionableFileStream(file.c_str(), "rb"));
    const POSBinDataProcs& bin = *g_bin_data.Get();
    const CPOSObject blob(bin.NewPOSBinData("mesh", bytes.data(), uint32_t(bytes.size())));
    // These values are exact in a float, so they can be compared for equality after a trip through
    // a stream or an array of numbers.
    const float floats[3] = {0.5f, -2.f, 1e3f};
    const CKLUPositionableStream float_stream(kKLUNewMemoryStream);
    float_stream.Write(floats, sizeof floats);
    // Writing leaves the position at the end, and a data source reads from the position on.
    float_stream.Seek(0, 0);
    const CPOSArray numbers = CPOSArray::New();
    for (float f : floats) numbers.Append(CPOSNumber::New(f));

    const CVRXDataSource sampled =
        CVRXNewDataSource::NewSampleFunctionDataSource(memory.Container(), 9);
    // Six different numbers, so that two swapped parameters show; the bit array below has them in
    // reverse.
    const CVRXDataSource mesh =
        CVRXNewDataSource::NewStreamMeshDataSource(on_disk.Container(), 1, 2, 3, 4, 5, 6);
    const CVRXDataSource bits =
        CVRXNewDataSource::NewBitArrayMeshDataSource(blob.Container(), 6, 5, 4, 3, 2, 1);
    const CVRXDataSource float_mesh =
        CVRXNewDataSource::NewFloatStreamMeshDataSource(float_stream.Container());
    const CVRXDataSource array_mesh =
        CVRXNewDataSource::NewFloatArrayMeshDataSource(numbers.Container());

    auto type_of = [&](const CVRXDataSource& s) {
      int32_t type = 0;
      EXPECT_EQ(Message(d.GetDataSourceType(s.GetContainer(), &type)), "");
      return type;
    };
    EXPECT_EQ(type_of(sampled), kVRXSampleFunctionDataSource);
    EXPECT_EQ(type_of(mesh), kVRXStreamMeshDataSource);
    EXPECT_EQ(type_of(bits), kVRXBitArrayMeshDataSource);
    EXPECT_EQ(type_of(float_mesh), kVRXFloatStreamMeshDataSource);
    EXPECT_EQ(type_of(array_mesh), kVRXFloatArrayMeshDataSource);

    // The getters lend what they hand out: the test releases neither the container nor the data,
    // and the counts still have to balance at the end.
    KLUContainer from = nullptr;
    const void* data = nullptr;
    uint32_t size = 0;
    int32_t values[6] = {};
    ASSERT_EQ(Message(d.GetSampleFunctionDataSourceParameters(sampled.GetContainer(), &from, &data,
                                                              &size, values)),
              "");
    EXPECT_EQ(from, memory.Container());
    // Reading began at position 3, so the first three bytes are absent. The size is passed along
    // because the data need not end in a zero byte.
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), bytes.substr(3));
    EXPECT_EQ(values[0], 9);
    ASSERT_EQ(Message(d.GetStreamMeshDataSourceParameters(mesh.GetContainer(), &from, &data, &size,
                                                          values)),
              "");
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), bytes);
    EXPECT_EQ(std::vector<int32_t>(values, values + 6), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(Message(d.GetBitArrayMeshDataSourceParameters(bits.GetContainer(), &from, &data,
                                                            &size, values)),
              "");
    EXPECT_EQ(from, blob.Container());
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), bytes);
    EXPECT_EQ(values[0], 6);
    for (const CVRXDataSource* s : {&float_mesh, &array_mesh}) {
      const float* got = nullptr;
      uint32_t count = 0;
      // Both getters have the same signature, so the address of the source picks the one for its
      // type; the other would refuse it.
      const auto get = s == &float_mesh ? d.GetFloatStreamMeshDataSourceParameters
                                        : d.GetFloatArrayMeshDataSourceParameters;
      ASSERT_EQ(Message(get(s->GetContainer(), &from, &got, &count)), "");
      // Has to stop the test here, since the next line reads three floats.
      ASSERT_EQ(count, 3u);
      EXPECT_EQ(std::vector<float>(got, got + 3), std::vector<float>(floats, floats + 3));
    }

    // Equal: same type, bytes and values.
    auto equal = [&](const CVRXDataSource& a, const CVRXDataSource& b) {
      int32_t same = -1;
      EXPECT_EQ(Message(d.DataSourceEqual(a.GetContainer(), b.GetContainer(), &same)), "");
      return same;
    };
    // A second source over the same blob with the same numbers, so equality cannot rest on being
    // the same object.
    const CVRXDataSource bits_again =
        CVRXNewDataSource::NewBitArrayMeshDataSource(blob.Container(), 6, 5, 4, 3, 2, 1);
    // Differs in the last number alone, which a comparison that stops early would miss.
    const CVRXDataSource bits_other =
        CVRXNewDataSource::NewBitArrayMeshDataSource(blob.Container(), 6, 5, 4, 3, 2, 0);
    EXPECT_EQ(equal(bits, bits_again), 1);
    EXPECT_EQ(equal(bits, bits_other), 0);
    EXPECT_EQ(equal(float_mesh, array_mesh), 0);  // same floats, other types

    // Refusals: the wrong getter, a float stream ending inside a float, an
    // array holding other than numbers, no data; each names its reason.
    const CKLUPositionableStream odd(kKLUNewMemoryStream);
    // Five bytes: one whole float and one byte over.
    odd.Write("12345", 5);
    odd.Seek(0, 0);
    const CPOSArray mixed = CPOSArray::New();
    // A number comes first, so a check of the first element alone would let this array through.
    mixed.Append(CPOSNumber::New(1));
    mixed.Append(CPOSString::New("two"));
    const VRXNewDataSourceProcs& make = *g_VRXNewDataSourceTable.Get();
    KLUContainer out = nullptr;
    // The first case asks a real data source for the parameters of another type; the last two hand
    // over a container that is no stream or no data source at all.
    struct Refusal {
      std::function<KLUError()> call;
      const char* message;
    } refusals[] = {
        {[&] {
           return d.GetStreamMeshDataSourceParameters(bits.GetContainer(), &from, &data, &size,
                                                      values);
         },
         "of another type"},
        {[&] { return make.NewFloatStreamMeshDataSource(&out, odd.Container()); },
         "ends inside a float"},
        {[&] { return make.NewFloatArrayMeshDataSource(&out, mixed.Container()); },
         "not an array of numbers"},
        {[&] { return make.NewSampleFunctionDataSource(&out, nullptr, 0); }, "needs its data"},
        {[&] { return make.NewSampleFunctionDataSource(&out, numbers.Container(), 0); },
         "not a stream"},
        {[&] { return d.GetDataSourceType(numbers.Container(), values); }, "not a data source"},
    };
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(r.message);
      EXPECT_NE(Message(r.call()).find(r.message), std::string::npos);
      EXPECT_EQ(out, nullptr);
    }

    // A stream without end is read up to the bound, then refused.
    uint64_t read = 0;
    // The counter is declared before the holder and so outlives the stream that writes to it.
    const TKLUContainerHolder endless(NewClientSimpleStream(new EndlessStream(&read)));
    const std::string message = Message(make.NewSampleFunctionDataSource(&out, endless.Get(), 0));
    EXPECT_NE(message.find("data source too large"), std::string::npos) << message;
    EXPECT_EQ(out, nullptr);
    // The reader may take up to 65536 bytes beyond the bound before it notices, but may not go on
    // from there.
    EXPECT_LE(read, uint64_t{kVRXMaxDataSourceBytes} + (1 << 16));
  }
  ExpectBackToBaseline();
}

TEST_F(DevicePathTest, DisplayListPortsRecordAndPlayBack) {
  {
    const VRXDisplayListPortProcs& lp = *g_VRXDisplayListPortTable.Get();
    const float area[4] = {0, 0, float(kSide), float(kSide)};
    KLUContainer out = nullptr;
    ASSERT_EQ(Message(lp.NewPort(&out, area, 0x15)), "");
    // The new port comes out unowned, so the wrapper's reference is what keeps it.
    const CVRXDisplayListPort port(out);
    EXPECT_EQ(lp.IsDisplayListPort(port.GetContainer()), 1);
    uint32_t options = 0;
    ASSERT_EQ(Message(lp.GetOptions(port.GetContainer(), &options)), "");
    // The options have to come back just as they were given.
    EXPECT_EQ(options, 0x15u);
    // Drawn in the page's points, played into a raster port: as mutool
    // paints the same.
    const VRXPortProcs& p = *port.PortProcs();
    // Two opposite corners, the same rectangle as "5 5 20 20 re".
    ASSERT_EQ(Message(p.Rect(port.GetContainer(), 5, 5, 25, 25)), "");
    ASSERT_EQ(Message(p.Fill(port.GetContainer())), "");
    // The fill used up the current path, so this move begins a new one and the rectangle is not
    // stroked.
    ASSERT_EQ(Message(p.MoveTo(port.GetContainer(), 5, 35)), "");
    ASSERT_EQ(Message(p.LineTo(port.GetContainer(), 35, 30)), "");
    // Set after the line is built but before the stroke, which is when the width counts. The PDF
    // text sets it before the path, since such settings may not stand inside one.
    ASSERT_EQ(Message(p.SetLineWidth(port.GetContainer(), 3)), "");
    ASSERT_EQ(Message(p.Stroke(port.GetContainer())), "");
    Raster target;
    // The recording is in page points; the target's own scale turns them into pixels.
    ASSERT_EQ(Message(lp.PlayDisplayList(port.GetContainer(), target.Get())), "");
    ExpectSamePicture(target.Grey(), DrawnByMutool(dir, "5 5 20 20 re f 3 w 5 35 m 35 30 l S"),
                      300);
    // The same through the port's display list.
    Raster again;
    const CVRXDisplayList list(port);
    ASSERT_EQ(Message(list.Procs()->PlayDisplayList(list.GetContainer(), again.Get())), "");
    // Both runs go through the same renderer, so the pixels must be equal without a tolerance.
    EXPECT_EQ(again.Grey(), target.Grey());

    // Comments are kept, within bounds.
    EXPECT_EQ(Message(lp.AddComment(port.GetContainer(), "%%Title: page 1")), "");
    // 65537 characters, which is over the bound on comments.
    const std::string long_comment((1 << 16) + 1, 'c');
    struct Refusal {
      std::function<KLUError()> call;
      const char* message;
    } refusals[] = {
        {[&] { return lp.AddComment(port.GetContainer(), nullptr); }, "no comment"},
        {[&] { return lp.AddComment(port.GetContainer(), long_comment.c_str()); }, "too long"},
        {[&] { return lp.AddComment(target.Get(), "x"); }, "not a display-list port"},
        {[&] { return lp.GetOptions(target.Get(), &options); }, "not a display-list port"},
        {[&] { return lp.PlayDisplayList(target.Get(), target.Get()); }, "not a display-list port"},
        {[&] { return lp.NewPort(nullptr, area, 0); }, "no out-parameter"},
    };
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(r.message);
      EXPECT_NE(Message(r.call()).find(r.message), std::string::npos);
    }
    // A letter page when no area is given; it comes out unowned.
    out = nullptr;
    ASSERT_EQ(Message(lp.NewPort(&out, nullptr, 0)), "");
    const CVRXDisplayListPort letter(out);
    EXPECT_EQ(lp.IsDisplayListPort(letter.GetContainer()), 1);

    // Flattening runs in one pass: no complexity run.
    const VRXFlatteningPortManagerProcs& m = *g_managers.Get();
    ASSERT_EQ(Message(m.NewManager(nullptr, nullptr, 0, 0, 100, 100, &out)), "");
    // The holder takes over the manager and releases it when the block ends.
    const TKLUContainerHolder manager(out);
    // Starts at -1, so a call that writes no answer is told apart from the answer 0.
    int32_t complexity = -1;
    ASSERT_EQ(Message(m.IsComplexityRun(manager.Get(), &complexity)), "");
    EXPECT_EQ(complexity, 0);
    // A display-list port is a valid container of another kind, so the refusal has to come from
    // checking its type.
    EXPECT_NE(Message(m.IsComplexityRun(port.GetContainer(), &complexity)).find("not a flattening"),
              std::string::npos);
  }
  ExpectBackToBaseline();
}

}  // namespace
