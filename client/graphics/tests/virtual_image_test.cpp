// Image lists, changed areas and virtual images of the graphics library
// through their wrappers: tiles made by a program producer, iterators over
// program tiles, and the program objects freed exactly once.

#include "meetrix/client/virtual_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/color.h"
#include "meetrix/client/image.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"

namespace {

using namespace KLU_T_MT;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The tests here call image lists, changed areas and virtual images through the client wrappers
// and the procedure tables under them. TestProducer and TestIterator play the program's side: each
// is created with new and handed over raw, after which the library calls back into it and has to
// free it. Two global counters follow how many of these objects live, and the fixture checks them
// after every test. Most bodies sit in an inner scope, so that all wrappers are gone before the
// live counts are compared with the baseline.
bool Fails(KLUError error) {
  if (error) KLUErrors().Release(error);
  return error != nullptr;
}

// GetBounds fills a raw array in the order left, top, right, bottom; the std::array copy can be
// returned and matched as a whole.
std::array<int32_t, 4> Bounds(const CVRXImage& image) {
  int32_t b[4] = {};
  image.GetBounds(b);
  return {b[0], b[1], b[2], b[3]};
}

// A 32-bit RGB image whose every pixel is `value`.
CVRXImage FilledImage(const CVRXColorSpace& rgb, int32_t left, int32_t top, int32_t right,
                      int32_t bottom, uint32_t value) {
  const int32_t bounds[4] = {left, top, right, bottom};
  // Rows have no padding and right and bottom are exclusive, so bounds of 10, 10, 12, 13 take 2 *
  // 3 * 4 = 24 bytes. Inverted bounds would turn into a huge unsigned size.
  CKLUSharedBuff pixels(uint32_t((right - left) * (bottom - top) * 4));
  for (uint32_t i = 0; i < pixels.Size() / 4; ++i) {
    std::memcpy(pixels.DataAt(i * 4), &value, 4);
  }
  return CVRXImage(bounds, pixels, rgb);
}

// Constructors raise these and destructors lower them. After a scope has closed, a value above
// zero is a leak and one below zero an extra delete.
int g_producers_alive = 0;
int g_iterators_alive = 0;

// Tiles whose pixels are their own origin, x in the low half, y in the high.
class TestProducer : public ClientVRXVirtualImageProducer {
 public:
  // The ways ProduceTile can go wrong: it returns an error, lets an exception escape, or reports
  // success while leaving the image empty.
  enum class Fault { kNone, kError, kThrow, kNoImage };
  TestProducer(const CVRXColorSpace& rgb, bool keep, Fault fault = Fault::kNone)
      : m_rgb(rgb), m_keep(keep), m_fault(fault) {
    ++g_producers_alive;
  }
  ~TestProducer() override { --g_producers_alive; }

  CKLUError ProduceTile(CVRXImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        CVRXVirtualImageIterator&, int32_t level, uint32_t& flags) override {
    // Counted and recorded before the fault is acted on, so calls that fail show up in tiles_made
    // as well.
    ++tiles_made;
    requests.push_back({left, top, right, bottom});
    EXPECT_EQ(image.GetContainer(), nullptr) << "a tile image comes in empty";
    EXPECT_EQ(level, 0);
    EXPECT_EQ(flags, 0u);
    switch (m_fault) {
      case Fault::kError:
        return CKLUError("no tile today", "TEST");
      case Fault::kThrow:
        throw std::runtime_error("producer broke");
      case Fault::kNoImage:
        return CKLUError();
      case Fault::kNone:
        break;
    }
    // The shift binds tighter than the or: origin (512, 256) gives 0x01000200. This holds for
    // coordinates from 0 to 65535; a negative left would fill the high half with ones.
    image = FilledImage(m_rgb, left, top, right, bottom, uint32_t(left) | uint32_t(top) << 16);
    return CKLUError();
  }
  CKLUError GetColorSpace(TKLUContainerHolder& space) override {
    space = TKLUContainerHolder(m_rgb.GetContainer());
    return CKLUError();
  }
  // With 1, asking again for the same origin gives the tile already made, without another
  // ProduceTile call.
  CKLUError GetKeepTiles(uint8_t& keep) override {
    keep = m_keep ? 1 : 0;
    return CKLUError();
  }
  // The bounds of this image become those of the whole virtual image. Neither 600 nor 300 is a
  // multiple of the 256 tile size, which is what gives the tests clipped tiles at the right and
  // bottom edges.
  CKLUError GetPrototype(TKLUContainerHolder& image) override {
    const CVRXImage prototype = FilledImage(m_rgb, 0, 0, 600, 300, 0);
    image = TKLUContainerHolder(prototype.GetContainer());
    return CKLUError();
  }

  int tiles_made = 0;
  std::vector<std::array<int32_t, 4>> requests;

 private:
  CVRXColorSpace m_rgb;
  bool m_keep;
  Fault m_fault;
};

// Yields the tiles it was given, then none; or fails.
class TestIterator : public ClientVRXVirtualImageIterator {
 public:
  explicit TestIterator(std::vector<CVRXVirtualImageTile> tiles, bool fail = false)
      : m_tiles(std::move(tiles)), m_fail(fail) {
    ++g_iterators_alive;
  }
  ~TestIterator() override { --g_iterators_alive; }
  // Past the last tile the argument is left as it came and no error is returned; the caller sees
  // the end as an empty tile. m_next never goes back, so an iterator can be walked once.
  CKLUError GetTile(CVRXVirtualImageTile& tile) override {
    if (m_fail) throw std::runtime_error("iterator broke");
    if (m_next < m_tiles.size()) tile = m_tiles[m_next++];
    return CKLUError();
  }

 private:
  std::vector<CVRXVirtualImageTile> m_tiles;
  size_t m_next = 0;
  bool m_fail;
};

class VirtualImageTest : public klu_test::EnginesTest<> {
 protected:
  void SetUp() override {
    EnginesTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so it has to be looked
    // for here before the library is used.
    if (HasFatalFailure()) return;
    g_producers_alive = g_iterators_alive = 0;
    rgb = CVRXColorSpace(1, false);
    // Taken once rgb exists, so that the colour space, which outlives the test body, is not
    // counted as a leak.
    baseline = klu_test::Counts();
  }
  void TearDown() override {
    // As a member, rgb would otherwise live until the fixture is destroyed, which is after the
    // base class has torn down.
    rgb = CVRXColorSpace();
    EnginesTest::TearDown();
    EXPECT_EQ(g_producers_alive, 0);
    EXPECT_EQ(g_iterators_alive, 0);
  }

  // Uses EXPECT because ASSERT works only in functions returning void. Callers first check that
  // the tile has a container.
  std::array<int32_t, 4> TileBounds(const CVRXVirtualImageTile& tile) {
    std::array<int32_t, 4> b{};
    EXPECT_EQ(tile.Procs()->GetBounds(tile.GetContainer(), b.data()), nullptr);
    return b;
  }

  CVRXColorSpace rgb;
};

TEST_F(VirtualImageTest, EveryImageInterfaceIsRegisteredComplete) {
  for (const KLUInterfaceNames* names :
       {&vrx_names::kNewImageList, &vrx_names::kImageList, &vrx_names::kLayer,
        &vrx_names::kNewChangedArea, &vrx_names::kChangedArea, &vrx_names::kNewVirtualImage}) {
    // Goes through each interface's own name table, so a procedure listed there but not registered
    // fails under its own name.
    for (uint32_t i = 0; i < names->count; ++i) {
      EXPECT_NE(lookup(names->interface_name, names->pairs[i].method, names->pairs[i].procedure),
                nullptr)
          << names->pairs[i].procedure;
    }
  }
  for (auto* init :
       {&CVRXNewImageList::Init, &CVRXNewChangedArea::Init, &CVRXNewVirtualImage::Init}) {
    EXPECT_TRUE(init());
  }
}

TEST_F(VirtualImageTest, ImageListsHoldTheirImages) {
  {
    const CVRXImageList list(CVRXNewImageList::NewImageList(2), true);
    ASSERT_TRUE(list.IsSet());
    const VRXImageListProcs& p = *g_VRXImageListTable.Get();
    const CVRXImage first = FilledImage(rgb, 0, 0, 4, 4, 1);
    KLUContainer second_container = nullptr;
    {
      const CVRXImage second = FilledImage(rgb, 10, 10, 12, 13, 2);
      // Kept to compare identities. Once the inner scope ends, the list is what keeps this handle
      // valid.
      second_container = second.GetContainer();
      ASSERT_EQ(p.AddImage(list.Get(), first.GetContainer()), nullptr);
      ASSERT_EQ(p.AddImage(list.Get(), second.GetContainer()), nullptr);
    }
    // The list keeps the second image alive on its own.
    EXPECT_EQ(p.GetNumImages(list.Get()), 2);
    KLUContainer nth = nullptr;
    ASSERT_EQ(p.GetNthImage(list.Get(), 1, &nth), nullptr);
    EXPECT_EQ(nth, second_container);
    // nth is wrapped without the true that goes with results of the New calls. The baseline check
    // at the end depends on that difference, since GetNthImage does not leave the caller a
    // reference to release.
    EXPECT_THAT(Bounds(CVRXImage(nth)), ElementsAre(10, 10, 12, 13));
    // With two images the valid indexes are 0 and 1, and both sides of that range are tried.
    EXPECT_TRUE(Fails(p.GetNthImage(list.Get(), 2, &nth)));
    EXPECT_TRUE(Fails(p.GetNthImage(list.Get(), -1, &nth)));
    EXPECT_TRUE(Fails(p.AddImage(list.Get(), rgb.GetContainer()))) << "a colour space";
    EXPECT_TRUE(Fails(p.AddImage(rgb.GetContainer(), first.GetContainer()))) << "not a list";
    // This call returns a plain number and no error, so a container of the wrong kind reads as 0
    // images.
    EXPECT_EQ(p.GetNumImages(first.GetContainer()), 0);
    EXPECT_THROW(CVRXNewImageList::NewImageList(-1), CKLUError);
  }
  ExpectBackToBaseline();
}

TEST_F(VirtualImageTest, ChangedAreasKeepRectanglesNoneInsideAnother) {
  using R = std::array<int32_t, 4>;
  // In the last case the third rectangle exceeds the limit of 2, so all three collapse into their
  // union: left is min(0, 5, -3) = -3, top 0, right 6 and bottom max(1, 6, 9) = 9. In the empty
  // case one rectangle has no width and the other is inverted; both are accepted without an error
  // and dropped.
  struct Case {
    const char* name;
    int32_t limit;
    std::vector<R> added;
    // Compared in order, so rectangles must be listed in the order the area keeps them.
    std::vector<R> kept;
  } cases[] = {
      {"apart", 8, {{0, 0, 10, 10}, {20, 0, 30, 10}}, {{0, 0, 10, 10}, {20, 0, 30, 10}}},
      {"inside an earlier one", 8, {{0, 0, 10, 10}, {2, 2, 5, 5}}, {{0, 0, 10, 10}}},
      {"around earlier ones", 8, {{2, 2, 5, 5}, {6, 6, 8, 8}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
      {"empty ones", 8, {{5, 5, 5, 9}, {3, 3, 1, 1}}, {}},
      {"past the limit", 2, {{0, 0, 1, 1}, {5, 5, 6, 6}, {-3, 8, 0, 9}}, {{-3, 0, 6, 9}}},
  };
  for (const Case& c : cases) {
    const CVRXChangedArea area(CVRXNewChangedArea::NewChangedArea(c.limit), true);
    const VRXChangedAreaProcs& p = *g_VRXChangedAreaTable.Get();
    for (const R& r : c.added) ASSERT_EQ(p.AddDeviceRect(area.Get(), r.data()), nullptr);
    std::vector<R> kept(size_t(p.NumDeviceRects(area.Get())));
    for (size_t i = 0; i < kept.size(); ++i) {
      ASSERT_EQ(p.GetNthDeviceRect(area.Get(), int32_t(i), kept[i].data()), nullptr);
    }
    EXPECT_THAT(kept, ElementsAreArray(c.kept)) << c.name;
    R r{};
    // The first index past the end, which is index 0 where nothing was kept.
    EXPECT_TRUE(Fails(p.GetNthDeviceRect(area.Get(), int32_t(kept.size()), r.data()))) << c.name;
    ASSERT_EQ(p.EraseAll(area.Get()), nullptr);
    EXPECT_EQ(p.NumDeviceRects(area.Get()), 0);
  }
  EXPECT_THROW(CVRXNewChangedArea::NewChangedArea(0), CKLUError);
  const VRXLayerProcs& layer = *g_VRXLayerTable.Get();
  KLUContainer out = nullptr;
  EXPECT_TRUE(Fails(layer.GetImage(rgb.GetContainer(), &out))) << "a colour space is no layer";
  ExpectBackToBaseline();
}

TEST_F(VirtualImageTest, ProducersMakeTheTilesAskedFor) {
  for (bool keep : {false, true}) {
    {
      // The library owns this object. The raw pointer is good only while the producer or one of
      // its tiles lives, hence its use inside this scope alone.
      auto* client = new TestProducer(rgb, keep);
      const CVRXVirtualImageProducer producer(CVRXNewVirtualImage::NewVirtualImageProducer(client),
                                              true);
      ASSERT_NE(producer.GetContainer(), nullptr);
      int32_t whole[4] = {};
      ASSERT_EQ(producer.Procs()->GetBounds(producer.GetContainer(), whole), nullptr);
      EXPECT_THAT(whole, ElementsAre(0, 0, 600, 300));
      // 600 pixels of 4 bytes each, taken from the prototype without any tile being made.
      EXPECT_EQ(producer.Procs()->GetByteWidth(producer.GetContainer()), 2400);

      const CVRXVirtualImageTile inner(CVRXNewVirtualImage::NewVirtualImageTile(producer, 256, 0),
                                       true);
      const CVRXVirtualImageTile corner(
          CVRXNewVirtualImage::NewVirtualImageTile(producer, 512, 256), true);
      ASSERT_NE(inner.GetContainer(), nullptr);
      ASSERT_NE(corner.GetContainer(), nullptr);
      EXPECT_THAT(TileBounds(inner), ElementsAre(256, 0, 512, 256));
      EXPECT_THAT(TileBounds(corner), ElementsAre(512, 256, 600, 300)) << "clipped to the image";
      // The clipped tile is 600 - 512 = 88 pixels wide, and its rows are that long rather than
      // padded to 256 pixels.
      EXPECT_EQ(corner.Procs()->GetByteWidth(corner.GetContainer()), 88 * 4);
      void* base = nullptr;
      ASSERT_EQ(corner.Procs()->GetBuffer(corner.GetContainer(), &base), nullptr);
      uint32_t pixel = 0;
      // The eleventh pixel of the first row; every pixel of a tile holds the same value, so
      // another would do as well.
      std::memcpy(&pixel, static_cast<uint8_t*>(base) + 4 * 10, 4);
      EXPECT_EQ(pixel, 512u | 256u << 16);
      EXPECT_EQ(inner.GetProducer(), client);

      // Asked again: a kept tile is the same object, else a new one.
      const CVRXVirtualImageTile again(CVRXNewVirtualImage::NewVirtualImageTile(producer, 256, 0),
                                       true);
      EXPECT_EQ(again.GetContainer() == inner.GetContainer(), keep);
      // Two tiles have been made so far, and the repeated request adds a third call only when
      // tiles are not kept.
      EXPECT_EQ(client->tiles_made, keep ? 2 : 3);
      // Outside the image: no tile and no call.
      EXPECT_EQ(CVRXNewVirtualImage::NewVirtualImageTile(producer, 600, 0), nullptr);
      EXPECT_EQ(CVRXNewVirtualImage::NewVirtualImageTile(producer, -1, 0), nullptr);
      EXPECT_EQ(client->tiles_made, keep ? 2 : 3);
    }
    EXPECT_EQ(g_producers_alive, 0) << "freed once its producer and tiles are gone";
    ExpectBackToBaseline();
  }
}

TEST_F(VirtualImageTest, AProducerThatFailsGivesNoTile) {
  using Fault = TestProducer::Fault;
  for (Fault fault : {Fault::kError, Fault::kThrow, Fault::kNoImage}) {
    {
      // The fault is consulted in ProduceTile alone, so creating the producer still succeeds and
      // the failure comes with the first tile.
      auto* client = new TestProducer(rgb, false, fault);
      const CVRXVirtualImageProducer producer(CVRXNewVirtualImage::NewVirtualImageProducer(client),
                                              true);
      ASSERT_NE(producer.GetContainer(), nullptr);
      // All three faults end the same way for the caller, as a null tile, and the exception does
      // not travel out of the library.
      EXPECT_EQ(CVRXNewVirtualImage::NewVirtualImageTile(producer, 0, 0), nullptr);
      // One call means that a failed tile is not tried again.
      EXPECT_EQ(client->tiles_made, 1);
    }
    EXPECT_EQ(g_producers_alive, 0);
    ExpectBackToBaseline();
  }
}

TEST_F(VirtualImageTest, ARegistrationThatCannotBindFreesTheObjectOnce) {
  KLUTestHideProcedure("VRXNewVirtualImageProducerProcV3");
  // A table bound earlier would keep the procedure just hidden; moving the count makes the client
  // look its names up again.
  BumpUnregisterCount();
  // The binding raises by default; the object is freed all the same.
  EXPECT_THROW(CVRXNewVirtualImage::NewVirtualImageProducer(new TestProducer(rgb, false)),
               CKLUError);
  EXPECT_EQ(g_producers_alive, 0);
  // Now a failed binding gives null instead of raising. The setting is global, so it is put back
  // at the end; only EXPECTs stand in between, which lets the test get there after a failed check.
  KLUSetThrowOnMissing(false);
  EXPECT_EQ(CVRXNewVirtualImage::NewVirtualImageProducer(new TestProducer(rgb, false)), nullptr);
  EXPECT_EQ(g_producers_alive, 0);
  // Only the producer procedure is hidden, yet iterators cannot be made either, because the
  // interface binds as a whole table or not at all.
  EXPECT_EQ(CVRXNewVirtualImage::NewVirtualImageIterator(new TestIterator({})), nullptr);
  EXPECT_EQ(g_iterators_alive, 0);
  EXPECT_FALSE(CVRXNewVirtualImage::Init());
  KLUSetThrowOnMissing(true);
}

TEST_F(VirtualImageTest, IteratorsWalkTheProgramsTiles) {
  {
    auto* producer_client = new TestProducer(rgb, false);
    const CVRXVirtualImageProducer producer(
        CVRXNewVirtualImage::NewVirtualImageProducer(producer_client), true);
    std::vector<CVRXVirtualImageTile> tiles;
    // Both tiles lie fully inside the 600 by 300 image, so neither is clipped.
    for (int32_t x : {0, 256}) {
      tiles.emplace_back(CVRXNewVirtualImage::NewVirtualImageTile(producer, x, 0), true);
    }
    CVRXVirtualImageIterator iterator(
        CVRXNewVirtualImage::NewVirtualImageIterator(new TestIterator(tiles)), true);
    tiles.clear();  // the program's iterator holds them now
    for (int32_t x : {0, 256}) {
      const CVRXVirtualImageTile tile = iterator.GetTile();
      ASSERT_NE(tile.GetContainer(), nullptr);
      EXPECT_THAT(TileBounds(tile), ElementsAre(x, 0, x + 256, 256));
      EXPECT_EQ(tile.GetProducer(), producer_client);
      // GetTileImage gives the image of the current tile and does not advance; if it did, the next
      // round would miss a tile.
      EXPECT_THAT(Bounds(iterator.GetTileImage()), ElementsAre(x, 0, x + 256, 256));
    }
    EXPECT_EQ(iterator.GetTile().GetContainer(), nullptr) << "the end is an empty tile";
    EXPECT_EQ(iterator.GetTileImage().GetContainer(), nullptr);

    CVRXVirtualImageIterator broken(
        CVRXNewVirtualImage::NewVirtualImageIterator(new TestIterator({}, true)), true);
    // The exception thrown in the program's GetTile reaches the caller as a KLU error that carries
    // its text.
    auto [message, component] = klu_test::CaughtKLUError([&] { broken.GetTile(); });
    EXPECT_THAT(message, HasSubstr("iterator broke"));
    // A default iterator holds nothing, and asking it for its container or table must give null.
    CVRXVirtualImageIterator empty;
    EXPECT_EQ(empty.Container(), nullptr);
    EXPECT_EQ(empty.Procs(), nullptr);
  }
  EXPECT_EQ(g_iterators_alive, 0);
  // The tiles held by the iterator keep the producer alive too, so this reaches zero only if the
  // iterator was freed along with its tiles.
  EXPECT_EQ(g_producers_alive, 0);
  ExpectBackToBaseline();
}

}  // namespace
