// Images read as a whole: what their colours are, an alpha image given a
// colour, and new sizes of an image.

#include "image_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "graphics.h"
#include "meetrix/vrx/image_names.h"

namespace vrx {
namespace {

// What is resampled stays bounded like what is drawn: 4096 x 4096.
constexpr int64_t kMaxPixels = int64_t{1} << 24;

// Not-a-number and both infinities become 0, so even positive infinity does not turn into 255.
// Finite values are clamped first and then rounded: 0.5 gives 127.5 and so 128.
uint8_t Byte(float v) {
  return std::isfinite(v) ? uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)) : 0;
}

// The caller's reference of a new image `width` x `height` of `bits` a
// pixel in `space`, with `mask` as its soft mask.
KLUContainer NewImageOf(KLUContainer space, int32_t width, int32_t height, int32_t bits,
                        KLUContainer mask) {
  // The null buffer and zero row width let the image allocate its own packed rows. Flags are 0
  // because the values written have already been through ImageRows::Read, which applies an
  // inverted decode; passing that flag on would invert them twice.
  const auto images = Published<VRXNewImageProcs>(vrx_names::kNewImage);
  if (!images.NewImage) throw Failure("images are not available");
  const int32_t bounds[4] = {0, 0, width, height};
  KLUContainer image = nullptr;
  Check(images.NewImage(&image, space, bounds, bits, nullptr, 0, 0, 0, 0, mask, 0));
  return image;
}

// Starts with all four findings set and clears each at the first pixel that contradicts it. The
// pixels are those of ImageAsRGBA, after colour conversion and soft mask, so an opaque image under
// a translucent mask is not reported as opaque.
KLUError AnalyzeImage(KLUContainer image, int32_t* out) {
  const auto rgba = ImageAsRGBA(image);
  const std::vector<uint8_t>& p = rgba->rgba;
  int32_t found = kVRXImageAnalysisGray | kVRXImageAnalysisBlackWhite | kVRXImageAnalysisOpaque |
                  kVRXImageAnalysisConstant;
  for (size_t i = 0; i < p.size(); i += 4) {
    const uint8_t r = p[i], g = p[i + 1], b = p[i + 2];
    // Conversions through RGB may round one channel apart.
    if (std::abs(r - g) > 1 || std::abs(g - b) > 1) found &= ~kVRXImageAnalysisGray;
    // Exact, unlike the gray test: a pixel of 1, 1, 1 still counts as gray but no longer as black
    // or white.
    if (!((r == 0 && g == 0 && b == 0) || (r == 255 && g == 255 && b == 255))) {
      found &= ~kVRXImageAnalysisBlackWhite;
    }
    if (p[i + 3] != 255) found &= ~kVRXImageAnalysisOpaque;
    // Compares all four bytes with those of the first pixel, so a change in alpha alone also ends
    // constancy.
    if (!std::equal(p.begin() + ptrdiff_t(i), p.begin() + ptrdiff_t(i) + 4, p.begin())) {
      found &= ~kVRXImageAnalysisConstant;
    }
  }
  *OutParam(out) = found;
  return nullptr;
}

// Each result pixel is the one given colour followed by the source's gray value as its alpha.
// `colour` must hold one float for each colour component of `space`.
KLUError ColorizeAlphaGrayImage(KLUContainer image, KLUContainer space, const float* colour,
                                KLUContainer* out) {
  *OutParam(out) = nullptr;
  const ImageRows rows(image);
  const VRXColorSpaceProcs& spaces = ColorSpaceProcedures();
  // An indexed image also has one component, but its values are palette positions and would make
  // no sense as alpha.
  if (rows.components != 1 ||
      (rows.space.Get() && spaces.GetFamily(rows.space.Get()) == kVRXFamilyIndexed)) {
    throw Failure("an alpha image has one component of gray");
  }
  // A negative family means no colour space at all. A space that already has alpha is refused
  // because one is added to it below.
  const int32_t family = spaces.GetFamily(space);
  if (family < 0 || family > 2 || spaces.HasAlpha(space)) {
    throw Failure("the colour's space is not a gray, RGB or CMYK space");
  }
  if (!colour) throw Failure("no colour");
  KLUContainer cloned = nullptr;
  // The clone arrives with a reference. The Ref takes a second one and the first is released,
  // leaving `with_alpha` as the holder that cleans up on any throw.
  Check(spaces.CloneAlpha(space, 1, &cloned));
  const Ref with_alpha(cloned);
  Base().containers.Release(cloned);
  // Counts colours without alpha, so RGB gives n = 3 and the new image has 8 * (3 + 1) = 32 bits a
  // pixel.
  const int32_t n = spaces.NumColorComponents(space);
  const Ref made(NewImageOf(with_alpha.Get(), rows.width, rows.height, 8 * (n + 1), nullptr));
  // The same hand-over: `made` keeps its own reference, so a failure while filling the rows frees
  // the new image.
  Base().containers.Release(made.Get());
  ImagePixels pixels;
  ImagePixelsOf(made.Get(), &pixels);
  std::vector<float> alpha(size_t(rows.width));
  for (int32_t y = 0; y < rows.height; ++y) {
    // One float a pixel suffices, since the source was checked to have a single component.
    rows.Read(y, alpha.data());
    uint8_t* to = pixels.base + size_t(y) * size_t(pixels.byte_width);
    for (int32_t x = 0; x < rows.width; ++x) {
      for (int32_t c = 0; c < n; ++c) *to++ = Byte(colour[c]);
      *to++ = Byte(alpha[size_t(x)]);
    }
  }
  *out = made.Share();
  return nullptr;
}

// Adds the source row's pixels [x0, x1) to each of `width` output pixels,
// weighted by how much of each source pixel they cover.
void AddRow(const std::vector<float>& source, int32_t source_width, int32_t components,
            int32_t width, float weight, std::vector<float>& sum) {
  // The width of one output pixel in source pixels. From 3 to 2 it is 1.5: output pixel 0 takes
  // source pixel 0 with weight 1 / 1.5 and half of pixel 1 with 0.5 / 1.5, together 1.
  const double step = double(source_width) / width;
  for (int32_t ox = 0; ox < width; ++ox) {
    const double x0 = ox * step, x1 = (ox + 1) * step;
    // The test against `source_width` keeps a rounded x1 from reaching past the row. When
    // enlarging, an output pixel inside one source pixel simply repeats it; nothing is
    // interpolated.
    for (int32_t sx = int32_t(x0); sx < source_width && sx < x1; ++sx) {
      const double cover = std::min(x1, sx + 1.0) - std::max(x0, double(sx));
      if (cover <= 0) continue;
      const float w = weight * float(cover / step);
      for (int32_t c = 0; c < components; ++c) {
        sum[size_t(ox) * size_t(components) + size_t(c)] +=
            w * source[size_t(sx) * size_t(components) + size_t(c)];
      }
    }
  }
}

// Averages by covered area, first across each source row in AddRow and then over rows, and always
// writes 8 bits a component. The source is not changed.
KLUError Resample(KLUContainer image, int32_t width, int32_t height, KLUContainer* out) {
  *OutParam(out) = nullptr;
  // Multiplied in 64 bits, because two valid int32_t sizes can overflow 32. Only the product is
  // bounded, so a long thin image passes.
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxPixels) {
    throw Failure("a resampled image has 1 to 4096 x 4096 pixels");
  }
  const ImageRows rows(image);
  const int32_t n = rows.components;
  if (n > 4) throw Failure("images of more than four components are not resampled");
  ImagePixels pixels;
  ImagePixelsOf(image, &pixels);
  const bool indexed =
      rows.space.Get() && ColorSpaceProcedures().GetFamily(rows.space.Get()) == kVRXFamilyIndexed;
  // The soft mask is shared at its old size. That works because MaskRows scales a mask to whatever
  // image it covers.
  const Ref made(NewImageOf(rows.space.Get(), width, height, 8 * n, pixels.mask));
  Base().containers.Release(made.Get());
  ImagePixels to;
  ImagePixelsOf(made.Get(), &to);
  // Only one source row and one output row are held at a time, whatever the heights.
  std::vector<float> source(size_t(rows.width) * size_t(n));
  std::vector<float> sum(size_t(width) * size_t(n));
  const double step = double(rows.height) / height;
  for (int32_t oy = 0; oy < height; ++oy) {
    std::fill(sum.begin(), sum.end(), 0.f);
    if (indexed) {
      // Indices are no colours to average: the nearest pixel's.
      rows.Read(int32_t((oy + 0.5) * step), source.data());
      for (int32_t ox = 0; ox < width; ++ox) {
        // Samples at the output pixel's centre: from 10 pixels to 4, output 1 takes 1.5 * 10 / 4 =
        // 3.75, so source pixel 3. Rows are chosen the same way above.
        const size_t sx = size_t((ox + 0.5) * rows.width / width);
        sum[size_t(ox)] = source[sx];
      }
    } else {
      // From 10 rows to 4 the step is 2.5 and output row 1 spans 2.5 to 5: row 2 weighs 0.5 / 2.5
      // = 0.2, rows 3 and 4 weigh 0.4 each. A source row on a boundary is read for both output
      // rows.
      const double y0 = oy * step, y1 = (oy + 1) * step;
      for (int32_t sy = int32_t(y0); sy < rows.height && sy < y1; ++sy) {
        const double cover = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
        if (cover <= 0) continue;
        rows.Read(sy, source.data());
        AddRow(source, rows.width, n, width, float(cover / step), sum);
      }
    }
    uint8_t* line = to.base + size_t(oy) * size_t(to.byte_width);
    for (size_t i = 0; i < sum.size(); ++i) {
      // Palette indices are stored as they are; colour values from 0 to 1 are scaled to a byte.
      line[i] = indexed ? uint8_t(std::clamp(std::lround(sum[i]), 0L, 255L)) : Byte(sum[i]);
    }
  }
  *out = made.Share();
  return nullptr;
}

}  // namespace

// Converts a row at a time and returns a reference the caller must release. The source must have a
// space, since there is nothing to convert from otherwise.
KLUContainer ImageInSpace(KLUContainer image, KLUContainer space) {
  const ImageRows rows(image);
  if (!rows.space.Get()) throw Failure("the image has no colour space");
  const VRXColorSpaceProcs& spaces = ColorSpaceProcedures();
  // At 8 bits a component, four components make 32 bits a pixel.
  const int32_t n = spaces.NumComponents(space);
  if (n <= 0 || n > 4) throw Failure("images are converted into spaces of one to four components");
  ImagePixels pixels;
  ImagePixelsOf(image, &pixels);
  const Ref made(NewImageOf(space, rows.width, rows.height, 8 * n, pixels.mask));
  Base().containers.Release(made.Get());
  ImagePixels to;
  ImagePixelsOf(made.Get(), &to);
  std::vector<float> in(size_t(rows.width) * size_t(rows.components));
  std::vector<float> out(size_t(rows.width) * size_t(n));
  for (int32_t y = 0; y < rows.height; ++y) {
    rows.Read(y, in.data());
    // If a row fails to convert, Check leaves the function and `made` frees the partly filled
    // image.
    Check(
        spaces.ConvertColors(rows.space.Get(), in.data(), uint32_t(rows.width), space, out.data()));
    uint8_t* line = to.base + size_t(y) * size_t(to.byte_width);
    for (size_t i = 0; i < out.size(); ++i) line[i] = Byte(out[i]);
  }
  return made.Share();
}

// Only sets its three slots, so RegisterImages can call it on a table whose other slots are
// already filled.
void AddImageAnalysis(VRXImageProcs& procs) {
  procs.AnalyzeImage = kSafe<AnalyzeImage>;
  procs.ColorizeAlphaGrayImage = kSafe<ColorizeAlphaGrayImage>;
  procs.Resample = kSafe<Resample>;
}

}  // namespace vrx
