// Ports on a vector sink: a genuine port of the graphics-port family whose
// marks, and the PDF pages drawn into it, reach the sink in twips with y
// down.

#include <gtest/gtest.h>

#include <memory>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/color.h"
#include "meetrix/client/port.h"
#include "meetrix/client/static_table.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/testing/testkit.h"
#include "meetrix/vrx/sink_port_names.h"
#include "meetrix/vrx/sink_port_procs.h"
#include "vector_test_support.h"

namespace {

using namespace KLU_T_MT;
using vector_test::RecordingSink;
namespace engine = meetrix::engine;

// Read in SetUp rather than here, since the table is looked up by name and the engine libraries
// must be started first.
TKLUStaticTable<VRXSinkPortProcs, vrx_names::kSinkPort> g_sink_ports;

class SinkPortTest : public klu_test::EnginesTest<> {
 protected:
  void SetUp() override {
    EnginesTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the engine thread would be started on a fixture that is half set up.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(engine::StartThread());
    procs = g_sink_ports.Get();
    ASSERT_NE(procs, nullptr);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the engine thread ends before the base class takes the
    // libraries down.
    engine::EndThread();
    EnginesTest::TearDown();
  }

  // The size is in points, and `h` is also what y is flipped against. A refused port fails the
  // expectation but still returns, wrapping a null container, so a test that goes on to draw
  // should check the container first.
  CVRXGStatePort NewPort(const std::shared_ptr<RecordingSink>& sink, float w, float h) {
    KLUContainer out = nullptr;
    EXPECT_EQ(procs->NewSinkPort(&out, sink, w, h), nullptr);
    return CVRXGStatePort(out);
  }

  const VRXSinkPortProcs* procs = nullptr;
};

// Points of the sink's last fill.
struct Recorder : RecordingSink {
  using RecordingSink::RecordingSink;
  // Keeps the path before forwarding, because the recorded text line holds the rule and colour but
  // not the coordinates. Each fill replaces the one before.
  void FillPath(const engine::SinkPath& path, engine::FillRule rule,
                const engine::Paint& paint) override {
    last = path;
    RecordingSink::FillPath(path, rule, paint);
  }
  engine::SinkPath last;
};

TEST_F(SinkPortTest, MarksReachTheSinkInTwipsWithYDown) {
  auto sink = std::make_shared<Recorder>();
  {
    // The inner block destroys the port before the sink is read, so whatever the port still sends
    // as it goes away is in the record.
    CVRXGStatePort port = NewPort(sink, 200, 100);
    ASSERT_NE(port.GetContainer(), nullptr);
    EXPECT_EQ(procs->GetSink(port.GetContainer()), sink.get());
    port.Translate(5, 0);
    port.Rect(VRXRect{10, 20, 30, 40});
    port.Fill();
  }
  ASSERT_EQ(sink->lines, std::vector<std::string>{"fill nz #000000 [1]"});
  ASSERT_EQ(sink->last.points.size(), 4u);
  EXPECT_DOUBLE_EQ(sink->last.points[0].x, 300);   // (5 + 10) x 20
  EXPECT_DOUBLE_EQ(sink->last.points[0].y, 1600);  // (100 - 20) x 20
  // (5 + 30) x 20: the rectangle's third number is its right edge; taken as a width it would give
  // 900.
  EXPECT_DOUBLE_EQ(sink->last.points[2].x, 700);
  // (100 - 40) x 20, the top edge, which is the smaller y in the sink.
  EXPECT_DOUBLE_EQ(sink->last.points[2].y, 1200);
}

// The alpha set before the group shows on the group's line (a50) and not on the fill inside it.
// The second clip is sent by starting the group, and is popped before the group ends.
TEST_F(SinkPortTest, ClipsAndGroupsAreBracketsOfTheSink) {
  engine::SinkCapabilities caps;
  caps.live_transparency = true;
  auto sink = std::make_shared<Recorder>(caps);
  {
    CVRXGStatePort port = NewPort(sink, 100, 100);
    port.Rect(VRXRect{0, 0, 50, 50});
    port.Clip();
    // Drops the clip's rectangle from the current path, so that it cannot be part of what the
    // later Fill paints.
    port.NewPath();
    ASSERT_EQ(port.PortProcs()->SetAlpha(port.GetContainer(), 0.5f), nullptr);
    CVRXColorSpace space(1, false);
    const VRXRect area{0, 0, 100, 100};
    port.StartTransparencyGroup(&area, space);
    port.Rect(VRXRect{10, 10, 20, 20});
    port.Fill();
    port.EndTransparencyGroup();
  }
  // Nothing in the block undoes Clip, so the final pop shows that the port closes its open clip by
  // the time it is destroyed.
  EXPECT_EQ(sink->Joined(),
            "clip nz [1]\ngroup blend0 a50\n"
            "clip nz [1]\nfill nz #000000 [1]\npop\nend group\npop\n");
  EXPECT_EQ(sink->depth, 0);
}

TEST_F(SinkPortTest, PdfPagesDrawnIntoTheSinkPort) {
  const meetrix::testing::TempDir dir;
  const std::string pdf = (dir / "page.pdf").string();
  vector_test::WriteFile(
      pdf, vector_test::OnePagePdf(vector_test::PageSpec("1 0 0 rg 20 20 100 60 re f")));
  auto sink = std::make_shared<Recorder>();
  {
    CVRXGStatePort port = NewPort(sink, 200, 200);
    CVRXGraphixToGStatePort graphix(port);
    engine::Document* doc = engine::OpenDocument(pdf);
    engine::Page* page = engine::LoadPage(doc, 0);
    EXPECT_TRUE(engine::DrawPage(page, graphix.GetContainer(), nullptr, nullptr));
    // The page goes before the document it was loaded from.
    engine::DropPage(page);
    engine::CloseDocument(doc);
  }
  ASSERT_EQ(sink->Joined(), "fill nz #ff0000 [1]\n");
  double min_y = 1e9;
  for (const engine::SinkPoint& p : sink->last.points) min_y = std::min(min_y, p.y);
  // The page's rectangle runs from y 20 to 20 + 60 = 80, so its top edge lies (200 - 80) x 20 =
  // 2400 twips down, the smallest y of the fill.
  EXPECT_NEAR(min_y, (200 - 80) * 20, 1e-3);
}

TEST_F(SinkPortTest, OtherPortsHaveNoSink) {
  KLUContainer out = nullptr;
  // A null sink and a zero width are both refused with an error handle, and the out parameter
  // keeps its null.
  EXPECT_NE(procs->NewSinkPort(&out, nullptr, 10, 10), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(procs->NewSinkPort(&out, std::make_shared<Recorder>(), 0, 10), nullptr);
  EXPECT_EQ(procs->GetSink(nullptr), nullptr);
  CKLUSharedBuff pixels(uint32_t(4 * 4 * 4));
  CVRXColorSpace space(1, false);
  const int32_t bounds[4] = {0, 0, 4, 4};
  CVRXImage image(bounds, pixels, space);
  CVRXRasterPort raster(image);
  // A raster port is a valid port of another kind, so asking it for a sink answers null instead of
  // failing.
  EXPECT_EQ(procs->GetSink(raster.GetContainer()), nullptr);
}

}  // namespace
