// The image factories beyond NewImage: images of pixel-map records, and the
// factories the library does not implement yet reached by their names.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/color.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/client/zuo.h"
#include "meetrix/engines/vrx.h"
#include "meetrix/engines/zuo.h"

namespace {

using namespace KLU_T_MT;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using PixMap = CVRXNewImage::PixMap;

// Makes images from pixel-map records and reads back their bounds, depth, colour family, palette
// and pixels, as well as the colours a raster port paints from them. A test fills a record with
// Map or IndexedMap, passes it to NewImageFromPixMap and wraps the answer with Adopted, which
// settles the reference count. Wrappers live in inner scopes or loop bodies, so they are gone when
// ExpectBackToBaseline runs. The last test instead calls two factories and expects errors that
// name their procedures.
class ImageFactoriesTest : public klu_test::EnginesTest<> {};

// A factory's image carries the caller's reference: the wrapper takes it.
CVRXImage Adopted(KLUContainer container) {
  // The wrapper holds a reference of its own, so the factory's must be released or the image would
  // outlive the test. A null answer skips the release.
  CVRXImage image(container);
  if (container) KLUContainers().Release(container);
  return image;
}

// The bounds run left, top, right, bottom: 6 - (-2) = 8 pixels across and 7 - 3 = 4 down, so 32
// bits a pixel need 8 * 4 * 4 = 128 bytes. Fields not set here stay zero, the palette among them.
PixMap Map(uint16_t flags, uint16_t bits, uint32_t buffer_size) {
  PixMap map{};
  map.bounds[0] = -2;
  map.bounds[1] = 3;
  map.bounds[2] = 6;
  map.bounds[3] = 7;
  map.flags = flags;
  map.bits_per_pixel = bits;
  map.buffer_size = buffer_size;
  return map;
}

TEST_F(ImageFactoriesTest, PixMapsWithFlagBitThreeMakeNothing) {
  // Bit three is tried alone, with low bits set and with a high byte set. Each time the answer
  // must be a null image, not an exception.
  for (uint16_t flags : {0x0008, 0x0009, 0x000B, 0x0108}) {
    EXPECT_EQ(CVRXNewImage::NewImageFromPixMap(Map(flags, 32, 128), nullptr, nullptr), nullptr)
        << flags;
  }
  ExpectBackToBaseline();
}

TEST_F(ImageFactoriesTest, PixMapsBecomeImagesOfTheirFamily) {
  struct Case {
    // In these cases the family equals the two low bits of the flags: 0x0012 & 3 is 2, so bit 0x10
    // does not change it.
    uint16_t flags;
    uint32_t buffer_size;
    int32_t family;
  } cases[] = {{0x0000, 8 * 4 * 4, 0}, {0x0001, 8 * 4 * 4, 1}, {0x0003, 0, 3}, {0x0012, 128, 2}};
  for (const Case& c : cases) {
    const CVRXImage image = Adopted(
        CVRXNewImage::NewImageFromPixMap(Map(c.flags, 32, c.buffer_size), nullptr, nullptr));
    ASSERT_NE(image.GetContainer(), nullptr) << c.flags;
    int32_t bounds[4] = {};
    image.GetBounds(bounds);
    EXPECT_THAT(bounds, ElementsAre(-2, 3, 6, 7));
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    EXPECT_EQ(image.GetColorSpace().GetFamily(), c.family) << c.flags;
    // The record with a buffer size of 0 still makes an image, but gives no size to compare.
    if (c.buffer_size) {
      EXPECT_EQ(image.GetSharedBuffer().Size(), c.buffer_size);
    }
  }
  ExpectBackToBaseline();
}

// 8 x 4 indices into a palette of red and blue (entries of four bytes).
PixMap IndexedMap() {
  // Static because the record keeps the palette's address as a plain integer, which must stay
  // valid after this function returns.
  static const uint8_t palette[] = {255, 0, 0, 0, 0, 0, 255, 0};
  // The low byte 1 names the RGB family of the palette's entries, the high byte 2 the encoding.
  // With 8 bits an index, the 8 x 4 pixels take 32 bytes.
  PixMap map = Map(0x0201, 8, 8 * 4);
  map.palette = reinterpret_cast<uintptr_t>(palette);
  map.palette_entries = 2;
  return map;
}

TEST_F(ImageFactoriesTest, PalettesMakeIndexedImagesAndCalibrationsCalibratedOnes) {
  const PixMap map = IndexedMap();
  {
    const CVRXImage image = Adopted(CVRXNewImage::NewImageFromPixMap(map, nullptr, nullptr));
    const CVRXColorSpace space = image.GetColorSpace();
    EXPECT_EQ(space.GetFamily(), kVRXFamilyIndexed);
    int32_t entries = 0, entry_size = 0, encoding = 0;
    ASSERT_EQ(space.Procs()->GetIndexedNumEntries(space.GetContainer(), &entries), nullptr);
    ASSERT_EQ(space.Procs()->GetIndexedNumComps(space.GetContainer(), &entry_size), nullptr);
    ASSERT_EQ(space.Procs()->GetIndexedEncoding(space.GetContainer(), &encoding), nullptr);
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(entry_size, 4) << "entries of a colour family are four bytes";
    EXPECT_EQ(encoding, 2) << "the flags' high byte";
    const CVRXColorSpace rgb(1, false);
    float colour[3] = {};
    // An index is passed as a float, like any one-component colour. Index 1 picks the second
    // entry, 0, 0, 255, which becomes 0, 0, 1 in RGB.
    const float index = 1;
    space.ConvertOneColor(&index, rgb, colour);
    EXPECT_THAT(colour, ElementsAre(0.f, 0.f, 1.f));
  }
  ZUOProfile engine = nullptr;
  ASSERT_EQ(CZUO::ProfileFromCode(&engine), kZUOOk);
  {
    const CVRXColorProfile gray(engine);
    // The wrapper keeps its own reference to the profile, so the one from ProfileFromCode is given
    // back here.
    ASSERT_EQ(CZUO::UnReferenceProfile(engine), kZUOOk);
    const CVRXNewImage::PixMapCalibration calibration{gray.GetContainer()};
    const CVRXImage image =
        Adopted(CVRXNewImage::NewImageFromPixMap(Map(0x0000, 32, 0), &calibration, nullptr));
    // Comparing containers shows that the colour space uses the very profile of the calibration,
    // not an equal one.
    EXPECT_EQ(image.GetColorSpace().GetProfile().GetContainer(), gray.GetContainer());
  }
  ExpectBackToBaseline();
}

// What an image tells of its pixels, and an indexed image drawn by a port
// in its palette's colours.
TEST_F(ImageFactoriesTest, ImagesTellOfTheirPixelsAndDrawInTheirPalettesColours) {
  const PixMap map = IndexedMap();
  {
    const CVRXImage image = Adopted(CVRXNewImage::NewImageFromPixMap(map, nullptr, nullptr));
    const VRXImageProcs& p = *image.Procs();
    const KLUContainer c = image.GetContainer();
    EXPECT_EQ(p.IsGPUImage(c), 0);
    EXPECT_EQ(p.IsLost(c), 0);
    EXPECT_EQ(p.IsVirtual(c), 0);
    uint32_t size = 0;
    ASSERT_EQ(p.GetBufferSize(c, &size), nullptr);
    EXPECT_EQ(size, 8u * 4u);
    void* pixels = nullptr;
    ASSERT_EQ(p.GetCPUPixels(c, &pixels), nullptr);
    EXPECT_EQ(pixels, image.PeekBaseAddr());
    // Index 1 (blue) everywhere but the first row's first four pixels.
    ASSERT_EQ(p.InitBuffer(c, 1), nullptr);
    std::memset(pixels, 0, 4);
    // Starts at -1, which is neither answer, so a call that wrote nothing would fail the check.
    int32_t few = -1;
    ASSERT_EQ(p.UsesLessThan256Colors(c, &few), nullptr);
    EXPECT_EQ(few, 1);
    // The base of an indexed space is the space of its palette's entries, here RGB. For a space
    // without a palette, as further down, it is the space itself.
    KLUContainer base = nullptr;
    ASSERT_EQ(p.GetBaseColorSpace(c, &base), nullptr);
    const CVRXColorSpace base_space(base, true);
    EXPECT_EQ(base_space.GetFamily(), 1);
    // 256 is the first value that does not fit in a byte. The procedure returns its error, so the
    // lambda throws it for CaughtKLUError to catch.
    EXPECT_EQ(klu_test::CaughtKLUError([&] {
                if (KLUError e = p.InitBuffer(c, 256)) ThrowKLUError(e);
              }).first,
              "a byte is 0 to 255");

    // Drawn over a raster of the same size: red where index 0, blue elsewhere.
    CKLUSharedBuff raster_pixels(4 * 8 * 4);
    const int32_t bounds[4] = {0, 0, 8, 4};
    const CVRXImage raster_image(bounds, raster_pixels, CVRXColorSpace(1, false));
    CVRXRasterPort port(raster_image);
    // Maps the unit square onto the raster with y turned over: (x, y) goes to (8x, 4 - 4y), so the
    // image's top edge, y = 1, lands on row 0. The image's own bounds, which start at (-2, 3), do
    // not shift it.
    const VRXMatrix place{8, 0, 0, -4, 0, 4};
    ASSERT_EQ(port.PortProcs()->Image(port.GetContainer(), c, &place, 0), nullptr);
    auto at = [&](int x, int y) {
      // Four bytes a pixel, the first unused, so RGB is at offsets 1 to 3.
      const uint8_t* q = raster_pixels.DataAt(uint32_t(4 * (8 * y + x)));
      return std::array<int, 3>{q[1], q[2], q[3]};
    };
    EXPECT_EQ(at(1, 0), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(6, 0), (std::array<int, 3>{0, 0, 255}));
    // Row 3 must be blue at the same x that is red in row 0; an image drawn upside down would fail
    // here.
    EXPECT_EQ(at(1, 3), (std::array<int, 3>{0, 0, 255}));
  }
  {
    // 256 pixels, each its own colour.
    CKLUSharedBuff pixels(4 * 16 * 16);
    // The last byte alone makes the pixels differ. 256 colours is the smallest count for which
    // "less than 256" is false.
    for (uint32_t i = 0; i < 256; ++i) pixels.Data()[4 * i + 3] = uint8_t(i);
    const int32_t bounds[4] = {0, 0, 16, 16};
    const CVRXImage image(bounds, pixels, CVRXColorSpace(1, false));
    int32_t few = -1;
    ASSERT_EQ(image.Procs()->UsesLessThan256Colors(image.GetContainer(), &few), nullptr);
    EXPECT_EQ(few, 0);
    KLUContainer base = nullptr;
    ASSERT_EQ(image.Procs()->GetBaseColorSpace(image.GetContainer(), &base), nullptr);
    const CVRXColorSpace own(base, true);
    EXPECT_EQ(own.GetContainer(), image.GetColorSpace().GetContainer());
  }
  ExpectBackToBaseline();
}

TEST_F(ImageFactoriesTest, TheOtherFactoriesReachTheirProcedures) {
  const CVRXColorSpace rgb(1, false);
  struct Case {
    const char* procedure;
    std::function<void()> call;
  } cases[] = {
      {"VRXNewImageProducerProcV2",
       [&] { CVRXNewImage::NewImageProducer(rgb, nullptr, 0, 0, 4, 4, 0, nullptr, 0); }},
      {"VRXNewImageDDBProc", [&] { CVRXNewImage::NewDDB(0, nullptr); }},
  };
  // These calls are expected to throw, and the message must contain the procedure's name, which
  // shows that the wrapper asked for the right one.
  for (const Case& c : cases) {
    auto [message, component] = klu_test::CaughtKLUError(c.call);
    EXPECT_THAT(message, HasSubstr(c.procedure));
  }
}

}  // namespace
