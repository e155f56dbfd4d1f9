// Images of every layout a PDF image may have (1 to 16 bits a component,
// inverted decode arrays, palettes, soft masks) drawn through a raster port
// as `mutool draw` draws the same image; what images tell of themselves;
// analysis, resampling (against ImageMagick) and colourised alpha images.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "engines_client_test.h"
#include "meetrix/client/base_tables.h"
#include "meetrix/client/color.h"
#include "meetrix/client/image.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/ppm.h"
#include "meetrix/testing/run_program.h"

namespace {

using namespace KLU_T_MT;
using meetrix::testing::Picture;
using meetrix::testing::ReadPpm;

// Draws small images of many layouts through a raster port and compares them with mutool's drawing
// of the same bytes, then checks resampling against ImageMagick and the other answers against
// worked values. Samples makes the bytes; they are copied into an image through PeekBaseAddr and
// also written to a PDF or PPM file for the outside program. Draw and Mutool both return RGB
// pictures, top row first, so they compare value by value. This size is repeated as plain 8 and 4
// in the PDF dictionaries and page box, so all must change together.
constexpr int kWidth = 8, kHeight = 4;

// A factory's image carries the caller's reference: the wrapper takes it.
CVRXImage Adopted(KLUContainer container) {
  // As the wrapper holds its own reference, the factory's is dropped here. Null passes through, so
  // a caller can still test for it.
  CVRXImage image(container);
  if (container) KLUContainers().Release(container);
  return image;
}

// Bytes that differ from sample to sample.
std::string Samples(size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  // Fixed arithmetic, so a failure repeats from run to run. With seed 5, byte 0 is 505 & 0xFF =
  // 249, byte 1 is 542 & 0xFF = 30, and byte 8, where the last term first adds 11, is 812 & 0xFF =
  // 44.
  for (size_t i = 0; i < count; ++i) bytes[i] = char((i * 37 + seed * 101 + (i >> 3) * 11) & 0xFF);
  return bytes;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned: where char is signed, a byte such as 0xC0 would be negative and its shifted
  // value would index before the table. Here it gives "C0".
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Whether the procedure answered an error; the error is given back.
bool Fails(KLUError error) {
  // The error is released so that an expected failure leaves nothing behind; after that the
  // pointer is just compared with null.
  if (error) KLUErrors().Release(error);
  return error != nullptr;
}

// Gives the tests the two sides of a comparison: Draw paints an image with the raster port, Mutool
// wraps the same samples in a one-page PDF and runs the outside program on it. Files go to the
// fixture's directory.
class ImageLayoutsTest : public klu_test::EnginesFilesTest {
 protected:
  // `image` drawn over white into a kWidth x kHeight raster, first row at
  // the top.
  Picture Draw(const CVRXImage& image) {
    CKLUSharedBuff pixels(4 * kWidth * kHeight);
    // White in every byte, like the bare page mutool starts from, so pixels that a soft mask or
    // alpha lets through blend with the same background.
    std::memset(pixels.Data(), 0xFF, 4 * kWidth * kHeight);
    Picture picture;
    {
      const int32_t bounds[4] = {0, 0, kWidth, kHeight};
      const CVRXImage raster(bounds, pixels, CVRXColorSpace(1, false));
      CVRXRasterPort port(raster);
      // Takes (x, y) of the unit square to (8x, 4 - 4y): the flip puts the image's top edge on
      // raster row 0.
      const VRXMatrix place{kWidth, 0, 0, -kHeight, 0, kHeight};
      EXPECT_EQ(port.PortProcs()->Image(port.GetContainer(), image.GetContainer(), &place, 0),
                nullptr);
    }
    picture.width = kWidth;
    picture.height = kHeight;
    for (int k = 0; k < kWidth * kHeight; ++k) {
      // Starts at 1 to skip the unused leading byte, leaving three values a pixel as in a PPM.
      for (int c = 1; c < 4; ++c) picture.rgb.push_back(pixels.Data()[4 * k + c]);
    }
    return picture;
  }

  // A page of the image's size showing the image XObject `dict` over
  // `data`, with `extra` objects after it (numbered from 5), drawn by mutool.
  Picture Mutool(const std::string& name, const std::string& dict, const std::string& data,
                 const std::vector<std::string>& extra = {}) {
    // Objects are numbered by position: catalog 1, page tree 2, page 3, image 4. The page names
    // object 6 as its contents, so exactly one object must stand between the image and the content
    // stream.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 4] /Resources << /XObject << /Im1 4 0 R "
        ">> >> /Contents 6 0 R >>",
        meetrix::testing::PdfStream("/Type /XObject /Subtype /Image /Width 8 /Height 4 " + dict,
                                    data)};
    objects.insert(objects.end(), extra.begin(), extra.end());
    // With no extra object a null takes number 5, which keeps the content stream at 6. For the
    // same reason `extra` may hold at most one object.
    if (objects.size() < 5) objects.push_back("null");
    // The matrix stretches the image's unit square over the whole 8 x 4 page.
    objects.push_back(meetrix::testing::PdfStream("", "q 8 0 0 4 0 0 cm /Im1 Do Q"));
    const std::string pdf = Write(name + ".pdf", meetrix::testing::PdfBytes(objects));
    const std::string out = (dir / (name + ".ppm")).string();
    // At 72 dpi a point is one pixel, so the page comes out at 8 x 4 pixels, the size Draw makes.
    const auto result =
        meetrix::testing::RunProgram({"mutool", "draw", "-q", "-r", "72", "-o", out, pdf, "1"});
    EXPECT_EQ(result.status, 0) << result.err;
    return ReadPpm(out);
  }
};

TEST_F(ImageLayoutsTest, LayoutsDrawAsMutoolDrawsThem) {
  const CVRXColorSpace gray(0, false), rgb(1, false);
  // The length is given because the bytes contain zeros; without it the string would end after the
  // first byte. The 12 bytes are four RGB entries: FF0000, 00C000, 2040FF and F0F010.
  const std::string palette4("\xFF\x00\x00\x00\xC0\x00\x20\x40\xFF\xF0\xF0\x10", 12);
  const std::string palette16 = Samples(48, 7);
  const CVRXColorSpace indexed4(rgb, reinterpret_cast<const uint8_t*>(palette4.data()), 4, 3, 0);
  const CVRXColorSpace indexed16(rgb, reinterpret_cast<const uint8_t*>(palette16.data()), 16, 3, 0);
  const std::string mask_bytes = Samples(kWidth * kHeight, 3);
  const CVRXImage mask =
      Adopted(CVRXNewImage::NewAlloc(gray, 0, 0, kWidth, kHeight, 8, 0, nullptr, 0));
  std::memcpy(mask.PeekBaseAddr(), mask_bytes.data(), mask_bytes.size());
  const std::string mask_object = meetrix::testing::PdfStream(
      "/Type /XObject /Subtype /Image /Width 8 /Height 4 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      mask_bytes);

  struct Case {
    const char* name;
    const CVRXColorSpace* space;
    // Bits for the whole pixel, whereas the PDF entry counts them for one component: RGB at 16
    // bits is 48 here, at 4 bits 12.
    int32_t bits_per_pixel, flags;
    const CVRXImage* soft_mask;
    std::string pdf;  // the image dictionary's further entries
  } cases[] = {
      {"gray 1 bit", &gray, 1, 0, nullptr, "/ColorSpace /DeviceGray /BitsPerComponent 1"},
      {"gray 2 bits", &gray, 2, 0, nullptr, "/ColorSpace /DeviceGray /BitsPerComponent 2"},
      {"gray 4 bits, inverted", &gray, 4, kVRXImageInvertedDecode, nullptr,
       "/ColorSpace /DeviceGray /BitsPerComponent 4 /Decode [1 0]"},
      {"gray 8 bits, inverted", &gray, 8, kVRXImageInvertedDecode, nullptr,
       "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]"},
      {"gray 16 bits", &gray, 16, 0, nullptr, "/ColorSpace /DeviceGray /BitsPerComponent 16"},
      {"rgb 16 bits", &rgb, 48, 0, nullptr, "/ColorSpace /DeviceRGB /BitsPerComponent 16"},
      {"rgb 4 bits, inverted", &rgb, 12, kVRXImageInvertedDecode, nullptr,
       "/ColorSpace /DeviceRGB /BitsPerComponent 4 /Decode [1 0 1 0 1 0]"},
      {"indexed 2 bits", &indexed4, 2, 0, nullptr,
       "/ColorSpace [/Indexed /DeviceRGB 3 <" + Hex(palette4) + ">] /BitsPerComponent 2"},
      {"indexed 4 bits, inverted", &indexed16, 4, kVRXImageInvertedDecode, nullptr,
       "/ColorSpace [/Indexed /DeviceRGB 15 <" + Hex(palette16) +
           ">] /BitsPerComponent 4 /Decode [15 0]"},
      {"rgb 8 bits, soft mask", &rgb, 24, 0, &mask,
       "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows are rounded up to whole bytes: 8 pixels of 1 bit give 15 / 8 = 1 byte, and of 12 bits
    // 103 / 8 = 12.
    const size_t row = size_t(kWidth * c.bits_per_pixel + 7) / 8;
    // The counter seeds the samples and also names the files, so each case has its own data and
    // its own PDF.
    const std::string data = Samples(row * kHeight, unsigned(++index));
    const CVRXImage image =
        Adopted(CVRXNewImage::NewAlloc(*c.space, 0, 0, kWidth, kHeight, c.bits_per_pixel, c.flags,
                                       c.soft_mask ? c.soft_mask->GetContainer() : nullptr, 0));
    ASSERT_NE(image.GetContainer(), nullptr);
    // One copy fills the whole image, which relies on its rows being packed as `row` computes
    // them, with no padding between.
    std::memcpy(image.PeekBaseAddr(), data.data(), data.size());
    const Picture ours = Draw(image);
    // The mask travels as the extra object, which gets number 5, the one that the case's /SMask
    // entry refers to.
    const Picture theirs =
        Mutool("case" + std::to_string(index), c.pdf, data,
               c.soft_mask ? std::vector<std::string>{mask_object} : std::vector<std::string>{});
    // The sizes are asserted first because the loop below indexes mutool's values by the length of
    // ours.
    ASSERT_EQ(theirs.width, kWidth);
    ASSERT_EQ(theirs.height, kHeight);
    int far = 0;
    // Counts single colour values, not pixels. A difference of exactly 2 still passes, which
    // leaves room for rounding in conversion and blending.
    for (size_t i = 0; i < ours.rgb.size(); ++i) far += std::abs(ours.rgb[i] - theirs.rgb[i]) > 2;
    EXPECT_EQ(far, 0) << "values more than 2 apart";
    // Not a blank picture passing by luck: the samples vary.
    EXPECT_NE(std::count(ours.rgb.begin(), ours.rgb.end(), ours.rgb[0]), long(ours.rgb.size()));
  }
}

TEST_F(ImageLayoutsTest, ImagesTellTheirDecodeEncodingAndWhatTheyDoNotHave) {
  {
    const CVRXColorSpace gray(0, false), rgb(1, false);
    const uint8_t palette[] = {0, 0, 0, 255, 255, 255};
    const CVRXColorSpace indexed(rgb, palette, 2, 3, 0);
    struct Case {
      const char* name;
      const CVRXColorSpace* space;
      int32_t bits, flags;
      // A low and a high value for each component. For an indexed image the high value is the
      // largest index its bits can hold, not the last palette entry: 2 bits give 3 although the
      // palette has two entries. Inverted decoding swaps each pair.
      std::vector<float> decode;
    } cases[] = {{"gray", &gray, 8, 0, {0, 1}},
                 {"gray inverted", &gray, 4, kVRXImageInvertedDecode, {1, 0}},
                 {"rgb 16 bits", &rgb, 48, 0x0300, {0, 1, 0, 1, 0, 1}},
                 {"indexed 2 bits", &indexed, 2, 0, {0, 3}},
                 {"indexed inverted", &indexed, 1, kVRXImageInvertedDecode, {1, 0}}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const CVRXImage image =
          Adopted(CVRXNewImage::NewAlloc(*c.space, 0, 0, 3, 2, c.bits, c.flags, nullptr, 0));
      const VRXImageProcs& p = *image.Procs();
      const KLUContainer i = image.GetContainer();
      // Filled with -1, which no case expects, so a value left unwritten shows up.
      std::vector<float> decode(c.decode.size(), -1);
      ASSERT_EQ(p.GetDecode(i, decode.data(), uint32_t(decode.size())), nullptr);
      EXPECT_EQ(decode, c.decode);
      int32_t value = -1;
      ASSERT_EQ(p.GetEncoding(i, &value), nullptr);
      // The encoding is the flags' high byte: 0x0300 gives 3.
      EXPECT_EQ(value, c.flags >> 8);
      ASSERT_EQ(p.GetChromaKey(i, &value, nullptr, 0), nullptr);
      EXPECT_EQ(value, 0);
      ASSERT_EQ(p.GetMatteColor(i, &value, nullptr, 0), nullptr);
      EXPECT_EQ(value, 0);
      ASSERT_EQ(p.GetExistingCompressionParams(i, &value), nullptr);
      EXPECT_EQ(value, kVRXImageCompressionNone);
      EXPECT_EQ(p.IsJPEGProgressive(i), 0);
      KLUContainer got = i;
      for (auto getter : {p.GetOPI, p.GetVirtualImage, p.GetExistingCompressionStream}) {
        // Set to the image before each call, so a getter that left its output alone would fail the
        // null check instead of passing on an old null.
        got = i;
        ASSERT_EQ(getter(i, &got), nullptr);
        EXPECT_EQ(got, nullptr);
      }
      // An image that already has its pixels is its own instance. The answer carries another
      // reference, which is released below to keep the count even.
      ASSERT_EQ(p.InstantiateImage(i, &got), nullptr);
      EXPECT_EQ(got, i);
      KLUContainers().Release(got);
    }
    const CVRXImage image = Adopted(CVRXNewImage::NewAlloc(rgb, 0, 0, 3, 2, 24, 0, nullptr, 0));
    // Room for two values where RGB needs six: the procedure must answer an error instead of
    // writing past the array.
    float two[2];
    EXPECT_TRUE(Fails(image.Procs()->GetDecode(image.GetContainer(), two, 2)))
        << "three components, six values";
    // The factory throws, while the procedures return their errors. Refused here are 7 bits, which
    // do not divide among three components, then a colour space given as the soft mask, then a
    // width of 0.
    EXPECT_THROW(CVRXNewImage::NewAlloc(rgb, 0, 0, 3, 2, 7, 0, nullptr, 0), CKLUError);
    EXPECT_THROW(CVRXNewImage::NewAlloc(rgb, 0, 0, 3, 2, 24, 0, rgb.GetContainer(), 0), CKLUError)
        << "a soft mask is an image";
    EXPECT_THROW(CVRXNewImage::NewAlloc(rgb, 0, 0, 0, 2, 24, 0, nullptr, 0), CKLUError);
  }
  ExpectBackToBaseline();
}

// The source's pixels as a binary PGM or PPM for ImageMagick.
std::string Pnm(int width, int height, int components, const std::string& data) {
  // A short text header with 255 as the largest value, then the raw bytes, so the data must be 8
  // bits a component with unpadded rows.
  return std::string(components == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
         std::to_string(height) + "\n255\n" + data;
}

TEST_F(ImageLayoutsTest, ImagesAnalyseResampleAndColourise) {
  {
    const CVRXColorSpace gray(0, false), rgb(1, false);
    // Resampled by area, as ImageMagick's -scale averages.
    const int sw = 12, sh = 9;
    const std::string data = Samples(size_t(sw * sh * 3), 5);
    const CVRXImage source = Adopted(CVRXNewImage::NewAlloc(rgb, 0, 0, sw, sh, 24, 0, nullptr, 0));
    std::memcpy(source.PeekBaseAddr(), data.data(), data.size());
    const std::string in = Write("source.ppm", Pnm(sw, sh, 3, data));
    // Whole-number ratios to the 12 x 9 source: 6 x 3 averages blocks of 2 x 3 pixels, 4 x 3
    // blocks of 3 x 3, and 24 x 18 turns each pixel into 2 x 2.
    struct Size {
      int width, height;
    } sizes[] = {{6, 3}, {4, 3}, {24, 18}};
    for (const Size& s : sizes) {
      SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
      KLUContainer made = nullptr;
      ASSERT_EQ(source.Procs()->Resample(source.GetContainer(), s.width, s.height, &made), nullptr);
      const CVRXImage resampled = Adopted(made);
      ASSERT_EQ(resampled.Procs()->GetBitsPerPixel(made), 24);
      const std::string out = (dir / "scaled.ppm").string();
      // The "!" makes ImageMagick take the size as given. Without it the shape would be kept, and
      // 12 x 9 fitted into 6 x 3 would come out as 4 x 3.
      const auto result = meetrix::testing::RunProgram(
          {"convert", in, "-scale", std::to_string(s.width) + "x" + std::to_string(s.height) + "!",
           out});
      ASSERT_EQ(result.status, 0) << result.err;
      const Picture theirs = ReadPpm(out);
      ASSERT_EQ(theirs.width, s.width);
      ASSERT_EQ(theirs.height, s.height);
      // Walked with one running index, so the resampled rows must be packed too: 18 bytes a row at
      // width 6.
      const auto* ours = static_cast<const uint8_t*>(resampled.PeekBaseAddr());
      int far = 0;
      for (size_t i = 0; i < theirs.rgb.size(); ++i) far += std::abs(ours[i] - theirs.rgb[i]) > 1;
      EXPECT_EQ(far, 0);
    }
    KLUContainer none = nullptr;
    // Sizes at both ends are refused with an error: an empty one, and one of 25 million pixels.
    EXPECT_TRUE(Fails(source.Procs()->Resample(source.GetContainer(), 0, 4, &none)));
    EXPECT_TRUE(Fails(source.Procs()->Resample(source.GetContainer(), 5000, 5000, &none)));
  }
  {
    // An alpha ramp given a colour draws as that colour over white.
    const CVRXColorSpace gray(0, false), rgb(1, false);
    const CVRXImage alpha =
        Adopted(CVRXNewImage::NewAlloc(gray, 0, 0, kWidth, kHeight, 8, 0, nullptr, 0));
    auto* a = static_cast<uint8_t*>(alpha.PeekBaseAddr());
    // Runs from 0 to 31 * 8 = 248, so the first pixel is fully clear and the last nearly opaque.
    for (int i = 0; i < kWidth * kHeight; ++i) a[i] = uint8_t(i * 8);
    const float orange[3] = {1, 0.5f, 0};
    KLUContainer made = nullptr;
    ASSERT_EQ(alpha.Procs()->ColorizeAlphaGrayImage(alpha.GetContainer(), rgb.GetContainer(),
                                                    orange, &made),
              nullptr);
    const CVRXImage coloured = Adopted(made);
    // RGB's three components and one more for the alpha.
    EXPECT_EQ(coloured.GetColorSpace().NumComponents(), 4);
    const Picture drawn = Draw(coloured);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const double cover = i * 8 / 255.0;
      // Orange over white: each channel is 255 * (1 - cover) plus the colour's value times cover,
      // so red stays at 255. Pixel 16 has cover 128 / 255, which gives green 255 - 64 = 191 and
      // blue 255 - 128 = 127.
      const double expected[3] = {255, 255 - 127.5 * cover, 255 - 255 * cover};
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(drawn.rgb[size_t(3 * i + c)], expected[c], 1.5) << i << " " << c;
      }
    }
    int32_t found = -1;
    ASSERT_EQ(coloured.Procs()->AnalyzeImage(coloured.GetContainer(), &found), nullptr);
    EXPECT_EQ(found, 0) << "neither gray, opaque nor one colour";
    // The procedures act on the container they are handed, so the alpha image's table can be asked
    // about the coloured one.
    EXPECT_TRUE(Fails(alpha.Procs()->ColorizeAlphaGrayImage(coloured.GetContainer(),
                                                            rgb.GetContainer(), orange, &made)))
        << "four components are no alpha image";

    struct Case {
      const char* name;
      const CVRXColorSpace* space;
      int32_t bits;
      std::vector<uint8_t> bytes;  // two pixels
      // Bits that add up: 0x1 for gray, 0x2 for nothing but black and white, 0x4 for opaque, 0x8
      // for a single colour. Levels 0 and 90 lose 0x2, and two equal red pixels gain 0x8.
      int32_t found;
    } cases[] = {
        {"black and white", &gray, 8, {0, 255}, 0x1 | 0x2 | 0x4},
        {"grays", &gray, 8, {0, 90}, 0x1 | 0x4},
        {"one red", &rgb, 24, {255, 0, 0, 255, 0, 0}, 0x4 | 0x8},
        {"red and green", &rgb, 24, {255, 0, 0, 0, 255, 0}, 0x4},
    };
    for (const Case& c : cases) {
      const CVRXImage image =
          Adopted(CVRXNewImage::NewAlloc(*c.space, 0, 0, 2, 1, c.bits, 0, nullptr, 0));
      std::memcpy(image.PeekBaseAddr(), c.bytes.data(), c.bytes.size());
      ASSERT_EQ(image.Procs()->AnalyzeImage(image.GetContainer(), &found), nullptr);
      EXPECT_EQ(found, c.found) << c.name;
    }
  }
  ExpectBackToBaseline();
}

}  // namespace
