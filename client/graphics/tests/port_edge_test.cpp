// The port wrappers' edge cases: a factory table that cannot be bound, a
// port that is not a GState port, the bitmap port's argument order and the
// per-class caches shared across threads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/color.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"

namespace {

using namespace KLU_T_MT;

class PortEdgeTest : public klu_test::ClientTest {
 protected:
  void StartGraphics() {
    ASSERT_EQ(ZUOStart(lookup, 0), 1);
    ASSERT_EQ(VRXStart(lookup, 0x41E14, 0, 0), 1);
    started = true;
  }
  void TearDown() override {
    if (started) {
      VRXStop();
      ZUOStop();
    }
    ClientTest::TearDown();
  }
  bool started = false;
};

TEST_F(PortEdgeTest, RasterPortWithoutItsFactoryRaisesAndDrawsNothing) {
  StartGraphics();
  KLUTestHideProcedure("VRXRasterPortNewImagePortV3Proc");
  CKLUSharedBuff pixels(4 * 8 * 8);
  std::memset(pixels.Data(), 0x11, pixels.Size());
  const int32_t bounds[4] = {0, 0, 8, 8};
  {
    CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
    // The client raises a missing procedure where it binds the table...
    EXPECT_THROW(CVRXRasterPort{image}, CKLUError);
    // ...and without that, the factory's null becomes "invalid container".
    KLUSetThrowOnMissing(false);
    EXPECT_EQ(CVRXNewRasterPort::NewImagePort(image), nullptr);
    EXPECT_EQ(klu_test::CaughtKLUError([&] { CVRXRasterPort port(image); }).first,
              "invalid container");
    KLUSetThrowOnMissing(true);
  }
  for (uint32_t i = 0; i < pixels.Size(); ++i) ASSERT_EQ(pixels.Data()[i], 0x11) << i;
}

TEST_F(PortEdgeTest, GStatePortWithoutPixelsKeepsItsStateAndDropsItsMarks) {
  StartGraphics();
  const CVRXGStatePort port(CVRXNewGStatePort::NewPort());
  const KLUContainer c = port.GetContainer();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(port.GStateProcs()->IsGStatePort(c), 1);
  port.PortProcs()->Scale(c, 2, 3);
  port.PortProcs()->Translate(c, 1, 1);
  VRXMatrix m{};
  ASSERT_EQ(port.GStateProcs()->GetMatrix(c, &m), nullptr);
  EXPECT_EQ(std::vector<float>({m.a, m.b, m.c, m.d, m.tx, m.ty}),
            std::vector<float>({2, 0, 0, 3, 2, 3}));
  CVRXGStatePort copy(port);
  copy.Rect({0, 0, 10, 10});
  copy.Fill();
  // Without a raster it is no drawing target for the PDF library.
  CVRXGraphixToGStatePort graphix(port);
  const VRXGraphixPortProcs& g = *graphix.GraphixProcs();
  const KLUContainer gc = graphix.GetContainer();
  EXPECT_EQ(g.IsMarkingPort(gc), 0);
  // Its colour options are its GState port's; it draws in device RGB and
  // keeps an error of its own.
  KLUContainer options = c;
  ASSERT_EQ(g.GetColorConvertOptions(gc, &options), nullptr);
  EXPECT_EQ(options, nullptr);
  const KLUContainer made = port.GetContainer();
  EXPECT_EQ(g.SetColorConvertOptions(gc, nullptr), nullptr);
  KLUContainer space = nullptr;
  ASSERT_EQ(g.GetPortColorSpace(gc, &space), nullptr);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(CVRXColorSpace(space, true).GetFamily(), 1);
  const KLUError failure = port.PortProcs()->Scale(made, NAN, 1);
  ASSERT_NE(failure, nullptr);
  ASSERT_EQ(g.SetKLUError(gc, failure), nullptr);
  KLUErrors().Release(failure);
  KLUError kept = nullptr;
  ASSERT_EQ(g.GetKLUError(gc, &kept), nullptr);
  EXPECT_EQ(kept, failure);
  KLUErrors().Release(kept);
  ASSERT_EQ(port.PortProcs()->GetKLUError(made, &kept), nullptr);
  EXPECT_EQ(kept, nullptr) << "the GState port keeps its own";
}

// A port class of the test's own: every method of the VRX port and GState
// port sets, and IsGStatePort answering no.
KLUError Nothing() {
  return nullptr;
}
int32_t No(KLUContainer) {
  return 0;
}

TEST_F(PortEdgeTest, GStatePortFromAPortThatIsNoGStatePortIsEmptyAndReleased) {
  std::vector<KLUMethodDesc> methods;
  for (const KLUMethodSetNames* set : {&vrx_names::kPort, &vrx_names::kGStatePort}) {
    for (uint32_t i = 0; i < set->count; ++i) {
      KLUProcAddr proc = reinterpret_cast<KLUProcAddr>(&Nothing);
      if (set == &vrx_names::kGStatePort && i == 0) proc = reinterpret_cast<KLUProcAddr>(&No);
      methods.push_back({set->pairs[i].method, set->pairs[i].procedure, proc});
    }
  }
  const KLUClassDesc desc{sizeof(KLUClassDesc), "Test.NotAGStatePort", methods.data(),
                          methods.size(), nullptr};
  KLUClass cls = nullptr;
  ASSERT_EQ(KLUContainers().RegisterInterface(&cls, &desc), nullptr);
  KLUContainer container = nullptr;
  static int instance = 0;
  ASSERT_EQ(KLUContainers().NewFullContainer(&container, cls, &instance, nullptr), nullptr);
  {
    const CVRXPort port(container);  // the only owner
    const int32_t* count = KLUContainers().DebugGetRefCountAddr(container);
    ASSERT_EQ(*count, 1);
    const CVRXGStatePort gstate(port);
    EXPECT_EQ(gstate.GetContainer(), nullptr);
    EXPECT_EQ(*count, 1) << "the reference taken for the test was not released";
  }
}

// A raster-port factory of the test's own that records what it was given.
uintptr_t g_first = 0, g_second = 0;
KLUContainer RecordBitmap(uintptr_t a, uintptr_t b, KLUError* error) {
  g_first = a;
  g_second = b;
  *error = nullptr;
  return nullptr;
}
KLUContainer NoPort(uintptr_t, uintptr_t, KLUError*) {
  return nullptr;
}

TEST_F(PortEdgeTest, BitmapPortPassesItsValuesInReverseOrder) {
  const auto& names = vrx_names::kNewRasterPort;
  const KLUProcAddr procs[] = {
      reinterpret_cast<KLUProcAddr>(&NoPort), reinterpret_cast<KLUProcAddr>(&NoPort),
      reinterpret_cast<KLUProcAddr>(&RecordBitmap), reinterpret_cast<KLUProcAddr>(&NoPort)};
  for (uint32_t i = 0; i < names.count; ++i) {
    ASSERT_EQ(register_proc(names.interface_name, names.pairs[i].method, names.pairs[i].procedure,
                            procs[i]),
              nullptr);
  }
  EXPECT_EQ(CVRXNewRasterPort::NewBitmapPort(1, 2), nullptr);
  EXPECT_EQ(g_first, 2u);
  EXPECT_EQ(g_second, 1u);
}

TEST_F(PortEdgeTest, PortsMadeOnTwoThreadsShareOneCacheEntryPerSet) {
  StartGraphics();
  EXPECT_EQ(CVRXPortTerminate::GetList().count, 0u);
  auto make = [] {
    CKLUSharedBuff pixels(4 * 4 * 4);
    const int32_t bounds[4] = {0, 0, 4, 4};
    CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
    CVRXRasterPort port(image);
    CVRXGraphixToGStatePort graphix(port);
  };
  std::thread one(make), two(make);
  one.join();
  two.join();
  EXPECT_EQ(CVRXPortTerminate::GetList().count, 1u);
  EXPECT_EQ(CVRXGStatePortTerminate::GetList().count, 1u);
  EXPECT_EQ(CVRXGraphixPortTerminate::GetList().count, 1u);
  make();
  EXPECT_EQ(CVRXPortTerminate::GetList().count, 1u);
}

}  // namespace
