/*
 * Provides ready-made paths, a three-glyph font, a checkerboard image and a JPEG encoder for it.
 * Coordinates have y down, like those a sink receives. Checker's result can be drawn as it is or
 * passed to Jpeg, which reads its RGBA pixels and drops the alpha.
 */
#pragma once
// Small drawing content shared by the writer's and the back end's tests.

#include <cstdio>
#include <jpeglib.h>

#include <memory>
#include <vector>

#include "meetrix/engine/vector_sink.h"

namespace swf_test {

using meetrix::engine::SinkPath;

inline SinkPath Rect(double x, double y, double w, double h) {
  SinkPath p;
  p.verbs = {SinkPath::Verb::kMove, SinkPath::Verb::kLine, SinkPath::Verb::kLine,
             SinkPath::Verb::kLine, SinkPath::Verb::kClose};
  // Four points serve five verbs, since the close draws the last edge and takes no point.
  p.points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  return p;
}

// A circle of four cubics.
inline SinkPath Circle(double cx, double cy, double r) {
  // The usual distance of control points for a quarter circle drawn as a cubic: about 55.2 for a
  // radius of 100.
  const double k = 0.5522847498 * r;
  SinkPath p;
  p.verbs = {SinkPath::Verb::kMove, SinkPath::Verb::kCubic, SinkPath::Verb::kCubic,
             SinkPath::Verb::kCubic, SinkPath::Verb::kCubic, SinkPath::Verb::kClose};
  p.points = {{cx + r, cy},     {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r},
              {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy},     {cx - r, cy - k},
              {cx - k, cy - r}, {cx, cy - r},     {cx + k, cy - r}, {cx + r, cy - k},
              {cx + r, cy}};
  return p;
}

// Glyph 1 a box, glyph 2 a triangle, glyph 3 (a space) no outline.
class BoxFont : public meetrix::engine::SinkFont {
 public:
  explicit BoxFont(uint64_t font_key) {
    key = font_key;
    name = "Box Sans";
  }
  // Outlines are in em units with the baseline at y = 0, so the negative y values stand above it.
  // A false return leaves out untouched and means there is nothing to draw.
  bool Outline(uint32_t glyph, SinkPath* out) const override {
    if (glyph == 1) {
      *out = Rect(0.05, -0.7, 0.5, 0.7);
      return true;
    }
    if (glyph == 2) {
      out->verbs = {SinkPath::Verb::kMove, SinkPath::Verb::kLine, SinkPath::Verb::kLine,
                    SinkPath::Verb::kClose};
      out->points = {{0.05, 0}, {0.55, 0}, {0.3, -0.7}};
      return true;
    }
    return false;
  }
};

inline std::shared_ptr<meetrix::engine::SinkImage> Checker(int w, int h, uint64_t key,
                                                           uint8_t alpha = 255) {
  auto image = std::make_shared<meetrix::engine::SinkImage>();
  image->key = key;
  image->width = w;
  image->height = h;
  // Must agree with the alpha written below, as PdfSink makes a soft mask only for images not
  // marked opaque.
  image->opaque = alpha == 255;
  image->rgba.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &image->rgba[(size_t(y) * w + x) * 4];
      // Squares are 8 pixels wide: pixel (8, 0) gives 1 + 0 and is dark, while (8, 8) gives 1 + 1
      // and is not.
      const bool dark = ((x / 8) + (y / 8)) % 2;
      p[0] = dark ? 200 : 20;
      p[1] = dark ? 40 : 180;
      p[2] = 60;
      p[3] = alpha;
    }
  }
  return image;
}

// The image's pixels as a baseline or progressive JPEG file.
inline std::vector<uint8_t> Jpeg(const meetrix::engine::SinkImage& image, bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler must be set before jpeg_create_compress. The standard one ends the process
  // on a fatal error, so no failure is returned from here.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 the library allocates the memory itself, and the caller has to
  // free it.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so it is set first. Quality and progression come
  // afterwards, or the defaults would overwrite them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(image.width) * 3);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        row[size_t(x) * 3 + c] = image.rgba[(size_t(info.next_scanline) * image.width + x) * 4 + c];
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // buffer and size are final only after jpeg_finish_compress. Destroying the compressor does not
  // release the buffer, so it is copied and then freed.
  std::vector<uint8_t> out(buffer, buffer + size);
  free(buffer);
  return out;
}

}  // namespace swf_test
