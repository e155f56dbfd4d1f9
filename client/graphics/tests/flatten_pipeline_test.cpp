// Flattening ports, their settings and tiles, display lists and the colour
// pipeline, driven through their procedure tables as the client binds them.

#include <gtest/gtest.h>

#include <memory>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/color.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/port.h"
#include "meetrix/client/static_table.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"
#include "meetrix/vrx/display_list_names.h"
#include "meetrix/vrx/display_list_procs.h"
#include "meetrix/vrx/flatten_names.h"
#include "meetrix/vrx/flatten_procs.h"
#include "meetrix/vrx/pipeline_names.h"
#include "meetrix/vrx/pipeline_procs.h"
#include "meetrix/vrx/sink_port_names.h"
#include "meetrix/vrx/sink_port_procs.h"
#include "vector_test_support.h"

namespace {

using namespace KLU_T_MT;
using vector_test::RecordingSink;
namespace engine = meetrix::engine;

// Each table is looked up by its name through Get(). The tests check the pointers first, so that a
// missing table fails there and not in a later call.
TKLUStaticTable<VRXFlatSettingsProcs, vrx_names::kFlatSettings> g_settings;
TKLUStaticTable<VRXFlatteningPortProcs, vrx_names::kFlatteningPort> g_flat_ports;
TKLUStaticTable<VRXFlatteningPortManagerProcs, vrx_names::kFlatteningPortManager> g_managers;
TKLUStaticTable<VRXDisplayListProcs, vrx_names::kDisplayList> g_lists;
TKLUStaticTable<VRXDisplayListPortProcs, vrx_names::kDisplayListPort> g_list_ports;
TKLUStaticTable<GPLineMgrProcs, vrx_names::kGPLineMgr> g_pipelines;
TKLUStaticTable<GPLineUtilsProcs, vrx_names::kGPLineUtils> g_pipeline_utils;
TKLUStaticTable<VRXSinkPortProcs, vrx_names::kSinkPort> g_sink_ports;

// Stands in as an event handler and reports success with no container. The settings test only
// compares its address.
KLUError LastEvent(void*, KLUContainer* out) {
  *out = nullptr;
  return nullptr;
}

class FlattenTest : public klu_test::EnginesTest<> {
 protected:
  void SetUp() override {
    EnginesTest::SetUp();
    // A fatal failure in the base SetUp() returns only from that function, so it has to be asked
    // for here. Otherwise the engine would be started on a fixture that is not ready.
    if (HasFatalFailure()) return;
    // DrawPdf() opens and draws documents on this thread, so the engine is started for it first.
    // TearDown() undoes the two steps in reverse order.
    ASSERT_TRUE(engine::StartThread());
  }
  void TearDown() override {
    engine::EndThread();
    EnginesTest::TearDown();
  }

  // Writes the page to a file, opens it with the engine and draws it into the given port. A second
  // call in the same test overwrites the first file.
  void DrawPdf(const vector_test::PageSpec& spec, KLUContainer port) {
    const std::string pdf = m_dir.File("page.pdf");
    vector_test::WriteFile(pdf, vector_test::OnePagePdf(spec));
    // The engine draws into a graphix port, while the ports under test take GState calls. This
    // adapter turns one into the other.
    CVRXGraphixToGStatePort graphix{CVRXPort(port)};
    engine::Document* doc = engine::OpenDocument(pdf);
    engine::Page* page = engine::LoadPage(doc, 0);
    // EXPECT rather than ASSERT, so that the page and the document are still closed after a failed
    // draw. The page goes before the document it came from.
    EXPECT_TRUE(engine::DrawPage(page, graphix.GetContainer(), nullptr, nullptr));
    engine::DropPage(page);
    engine::CloseDocument(doc);
  }

  // A wrapper's reference on an unowned new container.
  struct Held {
    // Takes one reference and gives it back at the end of the scope. Null is accepted, so a
    // factory's result can be wrapped before it is checked.
    explicit Held(KLUContainer c) : container(c) {
      if (c) KLUContainers().AddRef(c);
    }
    ~Held() {
      if (container) KLUContainers().Release(container);
    }
    KLUContainer container;
  };

  vector_test::TempDir m_dir;
};

TEST_F(FlattenTest, SettingsKeepWhatTheTranscoderSets) {
  const VRXFlatSettingsProcs* s = g_settings.Get();
  ASSERT_NE(s, nullptr);
  KLUContainer out = nullptr;
  ASSERT_EQ(s->NewSettings(0, 150, 150, 2, 800, 36, 0, &out), nullptr);
  Held settings(out);
  EXPECT_EQ(s->SetFlatteningLevel(out, 2), nullptr);
  EXPECT_EQ(s->SetUseComplexRegions(out, 1, 125, 1), nullptr);
  int16_t level = 0;
  // These start at values that differ from the expected ones, so a getter that writes nothing is
  // caught.
  int32_t use = 0, value = 0, second = 0;
  EXPECT_EQ(s->GetFlatteningLevel(out, &level), nullptr);
  EXPECT_EQ(s->GetUseComplexRegions(out, &use, &value, &second), nullptr);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(use, 1);
  EXPECT_EQ(value, 125);
  EXPECT_EQ(second, 1);
  // The events record is copied; the handler is kept beside it.
  int handler = 0;
  {
    // The record ends with this block, so the pointer read back below has to come from the
    // settings' own copy. Its other members are zero, which is why slots[0] comes back null.
    VRXFlattenerEvents events{};
    events.last = &LastEvent;
    EXPECT_EQ(s->SetFlattenerEventsHandler20(out, &events, &handler), nullptr);
  }
  // Slots 0 to 6 receive the event functions, with `last` in slot 6. Slot 7 receives the handler.
  void* slots[8] = {};
  EXPECT_EQ(s->GetFlattenerEventsHandler(out, &slots[0], &slots[1], &slots[2], &slots[3], &slots[4],
                                         &slots[5], &slots[6], &slots[7]),
            nullptr);
  EXPECT_EQ(slots[6], reinterpret_cast<void*>(&LastEvent));
  EXPECT_EQ(slots[7], &handler);
  EXPECT_EQ(slots[0], nullptr);
  // Not settings: an error, not a crash.
  EXPECT_NE(s->SetFlatteningLevel(nullptr, 2), nullptr);
}

TEST_F(FlattenTest, FlatteningPortRecordsAndFlattensTransparency) {
  const VRXFlatSettingsProcs* s = g_settings.Get();
  const VRXFlatteningPortProcs* f = g_flat_ports.Get();
  const VRXDisplayListPortProcs* lp = g_list_ports.Get();
  const VRXDisplayListProcs* l = g_lists.Get();
  const VRXSinkPortProcs* sp = g_sink_ports.Get();
  // The drawing goes from the flattening port to its display list and from there to the sink port,
  // so this test needs all five tables.
  ASSERT_TRUE(s && f && lp && l && sp);
  KLUContainer out = nullptr;
  ASSERT_EQ(s->NewSettings(0, 72, 72, 2, 800, 36, 0, &out), nullptr);
  Held settings(out);
  const float area[4] = {0, 0, 200, 200};
  ASSERT_EQ(f->NewFlatPort(nullptr, settings.container, area, &out), nullptr);
  Held port(out);
  EXPECT_EQ(f->IsFlatteningPort(port.container), 1);
  // One container answers as both kinds of port. GetDisplayList() below depends on that.
  EXPECT_EQ(lp->IsDisplayListPort(port.container), 1);
  KLUContainer got = nullptr;
  EXPECT_EQ(f->GetSettings(port.container, &got), nullptr);
  EXPECT_EQ(got, settings.container);
  // The port answers the GState-port set: a client wrapper takes it.
  EXPECT_NO_THROW(CVRXGStatePort{port.container});

  // A blue page with a red square of 100 points over it in Difference mode. Red against blue gives
  // (1, 0, 1), a colour that neither fill has by itself, so the result cannot be recorded as two
  // plain fills.
  DrawPdf(vector_test::PageSpec("0 0 1 rg 0 0 200 200 re f /A gs 1 0 0 rg 20 20 100 100 re f",
                                "<< /ExtGState << /A << /BM /Difference >> >> >>"),
          port.container);
  // Fetched after the drawing is done, so that the list holds the whole page.
  ASSERT_EQ(lp->GetDisplayList(port.container, &out), nullptr);
  Held list(out);
  auto sink = std::make_shared<RecordingSink>();
  // The test keeps its own share of the sink, to read what the port was told once the list has
  // been played.
  ASSERT_EQ(sp->NewSinkPort(&out, sink, 200, 200), nullptr);
  Held target(out);
  ASSERT_EQ(l->PlayDisplayList(list.container, target.container), nullptr);
  // The difference blend came out as a bitmap drawn over its backdrop.
  EXPECT_EQ(sink->Joined(), "fill nz #0000ff [1]\nimage 100x100\n");
  EXPECT_EQ(sink->depth, 0);
}

TEST_F(FlattenTest, ManagerCutsThePageIntoTiles) {
  const VRXFlatSettingsProcs* s = g_settings.Get();
  const VRXFlatteningPortManagerProcs* m = g_managers.Get();
  const VRXFlatteningPortProcs* f = g_flat_ports.Get();
  ASSERT_TRUE(s && m && f);
  KLUContainer out = nullptr;
  ASSERT_EQ(s->NewSettings(0, 150, 150, 2, 800, 36, 0, &out), nullptr);
  Held settings(out);
  ASSERT_EQ(s->SetMaxImageSize(settings.container, 100), nullptr);
  // A width of 250 with images limited to 100 gives three tiles: 0 to 100, 100 to 200 and 200 to
  // 250. The height of 100 fits in one row.
  ASSERT_EQ(m->NewManager(nullptr, settings.container, 0, 0, 250, 100, &out), nullptr);
  Held manager(out);
  int32_t count = 0;
  EXPECT_EQ(m->GetNumberOfTiles(manager.container, &count), nullptr);
  EXPECT_EQ(count, 3);
  // Starts at 1 to enter the loop. NextTile() then clears it after the last tile.
  int32_t more = 1;
  int tiles = 0;
  while (more) {
    VRXRect tile{};
    EXPECT_EQ(m->GetCurrentTile(manager.container, &tile), nullptr);
    EXPECT_FLOAT_EQ(tile.left, 100.f * tiles);
    // The last tile is cut short at the page edge: min(300, 250) is 250.
    EXPECT_FLOAT_EQ(tile.right, std::min(100.f * (tiles + 1), 250.f));
    // Asked for anew on each round, because the port belongs to the current tile.
    ASSERT_EQ(m->GetFlatteningPortForCurrentTile(manager.container, &out), nullptr);
    Held port(out);
    EXPECT_EQ(f->IsFlatteningPort(port.container), 1);
    ++tiles;
    EXPECT_EQ(m->NextTile(manager.container, &more), nullptr);
  }
  EXPECT_EQ(tiles, 3);
  // Past the last tile the manager returns an error. The temporary rectangle lives until the end
  // of the statement, long enough to be a valid output.
  EXPECT_NE(m->GetCurrentTile(manager.container, &*std::make_unique<VRXRect>()), nullptr);
}

TEST_F(FlattenTest, PipelineInstalledInASinkPortResamplesImages) {
  const GPLineMgrProcs* p = g_pipelines.Get();
  const GPLineUtilsProcs* u = g_pipeline_utils.Get();
  const VRXSinkPortProcs* sp = g_sink_ports.Get();
  ASSERT_TRUE(p && u && sp);
  Held manager(p->NewMgr());
  ASSERT_NE(manager.container, nullptr);
  const GPLineDownsampleParams params{{3, 5, 10, 1, 0}, {3, 5, 10, 1, 0}, {3, 5, 10, 1, 0}};
  // All three segments are made before the loop body first runs, and they are appended in the
  // order listed.
  for (KLUContainer made : {p->CreateType3FontUnrollSegment(), p->CreateDecodeNormalizeSegment(),
                            p->CreateImageDownsampleSegment(&params, 60)}) {
    Held segment(made);
    ASSERT_NE(segment.container, nullptr);
    // A segment is a port too.
    EXPECT_NO_THROW(CVRXPort{segment.container});
    // `segment` lets go at the end of each round, so the count of 3 below shows that the manager
    // keeps the segments itself.
    EXPECT_EQ(p->AppendSegment(manager.container, segment.container), nullptr);
  }
  EXPECT_EQ(p->GetSegmentCount(manager.container), 3);
  // The same parameters with 59 in place of 60 are refused, and the refusal is a null container
  // rather than an error.
  EXPECT_EQ(p->CreateImageDownsampleSegment(&params, 59), nullptr);

  auto sink = std::make_shared<RecordingSink>();
  KLUContainer out = nullptr;
  ASSERT_EQ(sp->NewSinkPort(&out, sink, 200, 200), nullptr);
  Held port(out);
  // A port has no manager until one is installed. Afterwards it returns the same container, not a
  // copy.
  EXPECT_EQ(u->GetPipelineMgr(port.container), nullptr);
  ASSERT_EQ(p->InstallInVRXPort(manager.container, port.container), nullptr);
  EXPECT_EQ(u->GetPipelineMgr(port.container), manager.container);
  // 16 x 16 pixels over 100 points: 11.5 pixels per inch, above 10.
  std::string rgb(16 * 16 * 3, '\x80');
  DrawPdf(
      vector_test::PageSpec("q 100 0 0 100 50 50 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                            {vector_test::Stream("/Type /XObject /Subtype /Image /Width 16 "
                                                 "/Height 16 /ColorSpace /DeviceRGB "
                                                 "/BitsPerComponent 8",
                                                 rgb)}),
      port.container);
  // At 5 pixels per inch, 100 points come to 100 / 72 * 5 = 6.9 pixels, which gives the 7 x 7
  // image.
  EXPECT_EQ(sink->Joined(), "image 7x7\n");
}

}  // namespace
