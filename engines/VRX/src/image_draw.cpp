// Images as ports draw them and as a colour-converting segment sees them:
// rows of colour values, one float a component from 0 to 1, in the image's
// colour space.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/image_names.h"
#include "meetrix/vrx/image_procs.h"

namespace vrx {
namespace {

namespace engine = meetrix::engine;

// What is drawn stays bounded whatever an image declares: 4096 x 4096.
constexpr int64_t kMaxDrawnPixels = int64_t{1} << 24;

// Clamping comes before rounding, so the cast sees only 0 to 255. A value that is not finite
// becomes 0.
uint8_t Byte(float v) {
  return std::isfinite(v) ? uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)) : 0;
}

}  // namespace

// Settles size, space and sample layout once and throws on what it cannot read, so Read can run
// without checks of its own.
ImageRows::ImageRows(KLUContainer image) {
  if (!ImagePixelsOf(image, &m_pixels)) throw Failure("not an image");
  width = m_pixels.bounds[2] - m_pixels.bounds[0];
  height = m_pixels.bounds[3] - m_pixels.bounds[1];
  if (int64_t{width} * height > kMaxDrawnPixels) throw Failure("image too large to draw");
  KLUContainer handed = nullptr;
  const auto images = Published<VRXImageProcs>(vrx_names::kImage);
  if (!images.GetColorSpace) throw Failure("images are not available");
  // ImagePixels does not carry the colour space, so it is asked for through the published table.
  // That hands over a reference, released once `space` holds its own.
  Check(images.GetColorSpace(image, &handed));
  space = Ref(handed);
  if (handed) Base().containers.Release(handed);
  const int32_t bits = m_pixels.bits_per_pixel;
  const VRXColorSpaceProcs& spaces = ColorSpaceProcedures();
  // Without a space the depth decides: up to 16 bits a pixel is gray, more is RGB. With one, the
  // count includes alpha, while `m_colours` leaves it out.
  components = space.Get() ? spaces.NumComponents(space.Get()) : bits <= 16 ? 1 : 3;
  if (components <= 0 || components > 32) throw Failure("unsupported image colour space");
  m_colours = space.Get() ? spaces.NumColorComponents(space.Get()) : components;
  // Four bytes for three components: the first byte of each pixel is padding that Read steps over.
  if (bits == 32 && components == 3) {
    m_skip_bits = 8;
  } else if (bits % components == 0 && (bits / components) <= 16 &&
             ((bits / components) & (bits / components - 1)) == 0) {
    // Samples are 1, 2, 4, 8 or 16 bits, so none below 16 straddles a byte. 24 bits over 3
    // components pass with 8; over 4 they would be 6, no power of two, and are refused.
    m_bits = bits / components;
  } else {
    throw Failure("unsupported image layout");
  }
  // An indexed image's values are its palette indices, as the colour
  // family takes them; others run from 0 to 1.
  if (space.Get() && spaces.GetFamily(space.Get()) == kVRXFamilyIndexed) {
    // With 4-bit samples the top is 15, so a stored 9 is read as 9 / 15 * 15, its palette index
    // again.
    m_high = float((1 << m_bits) - 1);
  }
  // Must follow the indexed case, so that a palette range is reversed as well. Swapped, a zero
  // sample reads as the high end.
  if (m_pixels.flags & kVRXImageInvertedDecode) std::swap(m_low, m_high);
}

// `y` is not checked and must lie within the height. `values` needs room for width times
// components floats.
void ImageRows::Read(int32_t y, float* values) const {
  const uint8_t* row = m_pixels.base + size_t(y) * size_t(m_pixels.byte_width);
  const uint32_t max = (1u << m_bits) - 1;
  const float scale = 1.f / float(max);
  for (int32_t x = 0; x < width; ++x) {
    size_t bit = size_t(x) * size_t(m_pixels.bits_per_pixel) + size_t(m_skip_bits);
    for (int32_t c = 0; c < components; ++c, bit += size_t(m_bits)) {
      uint32_t sample = 0;
      if (m_bits == 16) {
        // 16-bit samples are stored high byte first.
        sample = uint32_t(row[bit / 8]) << 8 | row[bit / 8 + 1];
      } else {
        // The first sample sits in the high bits: for 4 bits at bit 12 the shift is 8 - 4 - 4 = 0,
        // the low half of byte 1.
        sample = (uint32_t(row[bit / 8]) >> (8 - m_bits - int32_t(bit % 8))) & max;
      }
      // Alpha comes after the colours and skips the decode range, so an inverted image keeps its
      // transparency.
      const float unit = float(sample) * scale;
      *values++ = c < m_colours ? m_low + unit * (m_high - m_low) : unit;
    }
  }
}

namespace {

// A soft mask's alpha over the image's pixels, nearest sample.
class MaskRows {
 public:
  // `m_rows` is declared first and so built first, which lets `m_values` be sized from the mask's
  // width.
  MaskRows(KLUContainer mask, int32_t width, int32_t height)
      : m_rows(mask), m_width(width), m_height(height), m_values(size_t(m_rows.width)) {
    if (m_rows.components != 1) throw Failure("a soft mask has one component");
  }
  void Apply(int32_t y, uint8_t* rgba) {
    // Stretches the mask over the image: with 100 mask rows for 200 image rows, row 151 uses mask
    // row 75.
    const int32_t my = int32_t(int64_t{y} * m_rows.height / m_height);
    // Neighbouring image rows often share a mask row, which is then not read again. The initial -1
    // matches no row and forces the first read.
    if (my != m_read) m_rows.Read(my, m_values.data());
    m_read = my;
    for (int32_t x = 0; x < m_width; ++x) {
      const float a = m_values[size_t(int64_t{x} * m_rows.width / m_width)];
      // Multiplies into the alpha already there, so an image's own transparency and its mask
      // combine.
      rgba[size_t(x) * 4 + 3] = Byte(float(rgba[size_t(x) * 4 + 3]) / 255.f * a);
    }
  }

 private:
  const ImageRows m_rows;
  const int32_t m_width, m_height;
  std::vector<float> m_values;
  int32_t m_read = -1;
};

}  // namespace

// Takes each row from samples to colour values, then to RGB, then to bytes, and applies the soft
// mask last. The result shares nothing with the image, so later drawing into the image does not
// show in it.
std::shared_ptr<const engine::SinkImage> ImageAsRGBA(KLUContainer image, int32_t intent) {
  const ImageRows rows(image);
  ImagePixels pixels;
  ImagePixelsOf(image, &pixels);
  std::optional<MaskRows> mask;
  if (pixels.mask) mask.emplace(pixels.mask, rows.width, rows.height);
  auto rgba = std::make_shared<engine::SinkImage>();
  rgba->width = rows.width;
  rgba->height = rows.height;
  rgba->rgba.resize(size_t(rows.width) * size_t(rows.height) * 4);
  std::vector<float> values(size_t(rows.width) * size_t(rows.components));
  std::vector<float> rgb(size_t(rows.width) * 3);
  const bool device = !rows.space.Get();
  // Where the space has alpha, it is the last component of each pixel.
  const bool alpha = !device && ColorSpaceProcedures().HasAlpha(rows.space.Get());
  for (int32_t y = 0; y < rows.height; ++y) {
    rows.Read(y, values.data());
    if (!device) {
      ConvertToRGB(rows.space.Get(), values.data(), uint32_t(rows.width), intent, rgb.data());
    } else if (rows.components == 1) {
      for (int32_t x = 0; x < rows.width; ++x) std::fill_n(&rgb[size_t(x) * 3], 3, values[x]);
    } else {
      // Without a space there are one or three components, so here `values` already is an RGB row
      // of the right length.
      rgb = values;
    }
    uint8_t* line = rgba->rgba.data() + size_t(y) * size_t(rows.width) * 4;
    uint8_t* to = line;
    for (int32_t x = 0; x < rows.width; ++x, to += 4) {
      for (int c = 0; c < 3; ++c) to[c] = Byte(rgb[size_t(x) * 3 + c]);
      to[3] = alpha ? Byte(values[size_t(x + 1) * size_t(rows.components) - 1]) : 255;
    }
    // Has to follow the loop above, because the mask scales the alpha bytes that loop wrote.
    if (mask) mask->Apply(y, line);
  }
  // Looks at alpha bytes only and ends at the first that is not 255.
  for (size_t i = 3; i < rgba->rgba.size() && rgba->opaque; i += 4) {
    rgba->opaque = rgba->rgba[i] == 255;
  }
  return rgba;
}

// Returns a reference the caller must release. At 24 bits a pixel it has the layout WriteRGBRow
// expects.
KLUContainer NewRGBImage(int32_t width, int32_t height) {
  const auto images = Published<VRXNewImageProcs>(vrx_names::kNewImage);
  if (!images.NewImage) throw Failure("images are not available");
  const int32_t bounds[4] = {0, 0, width, height};
  KLUContainer image = nullptr;
  Check(images.NewImage(&image, DeviceRGBSpace(), bounds, 24, nullptr, 0, 0, 0, 0, nullptr, 0));
  return image;
}

// Looks the image up on every call, so no state is kept between rows. `rgb` must hold three floats
// for each pixel.
void WriteRGBRow(KLUContainer image, int32_t y, const float* rgb) {
  ImagePixels pixels;
  // The depth test keeps the three bytes written for each pixel within the row.
  if (!ImagePixelsOf(image, &pixels) || pixels.bits_per_pixel != 24) throw Failure("not an image");
  const int32_t width = pixels.bounds[2] - pixels.bounds[0];
  if (y < 0 || y >= pixels.bounds[3] - pixels.bounds[1]) throw Failure("no such image row");
  uint8_t* row = pixels.base + size_t(y) * size_t(pixels.byte_width);
  for (size_t i = 0; i < size_t(width) * 3; ++i) row[i] = Byte(rgb[i]);
}

}  // namespace vrx
