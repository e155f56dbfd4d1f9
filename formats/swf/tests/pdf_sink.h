/*
 * Drawing calls append operators to one content stream, while graphics states, alphas, shadings
 * and images are kept as finished object bodies in vectors. A resource's name is its index in its
 * vector, so entries may only be appended. Save turns those indexes into object numbers and writes
 * the file. Clips and groups leave a q open until the matching PopClip or EndGroup, so these calls
 * must be balanced and properly nested before Save.
 */
#pragma once
// A drawing target that writes what it receives as a one-page PDF file, so
// the same drawing can be rendered by mutool as the expected picture of a
// movie. Covers what the browser tests draw: solid, two-stop gradient and
// image paint, strokes, clips, groups with a blend mode and alpha, glyphs as
// outlines.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "meetrix/engine/vector_sink.h"
#include "meetrix/testing/pdf_file.h"

namespace swf_test {

class PdfSink : public meetrix::engine::VectorSink {
 public:
  using SinkPath = meetrix::engine::SinkPath;
  PdfSink(double width_pt, double height_pt) : m_width(width_pt), m_height(height_pt) {
    // Twips with y down, as the sink receives them.
    // The player's stage is white under everything, blend modes included.
    m_content << "1 1 1 rg 0 0 " << width_pt << " " << height_pt << " re f\n";
    // The later cm applies to points first. On a page 400 points high, y = 8000 twips becomes 400
    // and then 400 - 400 = 0, the bottom edge in PDF space.
    m_content << "1 0 0 -1 0 " << height_pt << " cm 0.05 0 0 0.05 0 0 cm\n";
  }

  meetrix::engine::SinkCapabilities Capabilities() const override {
    meetrix::engine::SinkCapabilities caps;
    caps.live_transparency = true;
    // Sixteen bits are set, as many as BeginGroup has blend mode names.
    caps.native_blend_modes = 0xFFFF;
    return caps;
  }

  void FillPath(const SinkPath& path, meetrix::engine::FillRule rule,
                const meetrix::engine::Paint& paint) override {
    // op[1] is later used as the even-odd test: it is '*' for "f*" and the terminating zero for
    // "f".
    const char* op = rule == meetrix::engine::FillRule::kEvenOdd ? "f*" : "f";
    if (const auto* c = std::get_if<meetrix::engine::Rgba>(&paint)) {
      // The q and Q pair keeps the alpha and colour of this fill from reaching the next drawing.
      m_content << "q " << Alpha(c->a / 255.0) << Colour(*c) << " rg\n"
                << Path(path) << op << " Q\n";
    } else if (const auto* g = std::get_if<meetrix::engine::Gradient>(&paint)) {
      // The name takes the vector's size before push_back below, so it equals the index of the new
      // entry, which Save relies on.
      const std::string name = "Sh" + std::to_string(m_shadings.size());
      std::ostringstream s;
      // The stop list must not be empty. The first and last stops alone set the colours.
      const auto& a = g->stops.front().colour;
      const auto& b = g->stops.back().colour;
      if (g->kind == meetrix::engine::Gradient::Kind::kLinear) {
        s << "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [" << g->p0.x << " " << g->p0.y
          << " " << g->p1.x << " " << g->p1.y << "]";
      } else {
        s << "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [" << g->p0.x << " " << g->p0.y
          << " " << g->r0 << " " << g->p1.x << " " << g->p1.y << " " << g->r1 << "]";
      }
      // A type 2 function with N 1 blends linearly, C0 + t * (C1 - C0). The Extend flags decide
      // whether the end colours go on beyond the two ends.
      s << " /Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [" << Colour(a) << "] /C1 ["
        << Colour(b) << "] >> /Extend [" << (g->extend_start ? "true" : "false") << " "
        << (g->extend_end ? "true" : "false") << "] >>";
      m_shadings.push_back(s.str());
      // The path becomes the clip before cm is applied, so it stays in target space while the
      // shading's coordinates are read in gradient space. The sh operator then paints the whole
      // clip.
      const auto& m = g->to_target;
      m_content << "q\n"
                << Path(path) << (op[1] ? "W* n\n" : "W n\n") << m.a << " " << m.b << " " << m.c
                << " " << m.d << " " << m.e << " " << m.f << " cm /" << name << " sh Q\n";
    } else {
      const auto& bp = std::get<meetrix::engine::BitmapPaint>(paint);
      m_content << "q\n" << Path(path) << (op[1] ? "W* n\n" : "W n\n");
      if (!bp.repeat) {
        Image(*bp.image, bp.to_target, 1);
      } else {
        // Copies of the image over the whole page, placed in pixel steps.
        const auto& m = bp.to_target;
        // The page corners, in twips, are taken back through the inverse matrix to find which
        // image pixels the page spans. The matrix must therefore be invertible. All four corners
        // are needed because a rotation or skew can put the extremes at any of them.
        const double det = m.a * m.d - m.b * m.c;
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (double x : {0.0, m_width * 20}) {
          for (double y : {0.0, m_height * 20}) {
            const double u = (m.d * (x - m.e) - m.c * (y - m.f)) / det;
            const double v = (-m.b * (x - m.e) + m.a * (y - m.f)) / det;
            lo[0] = std::min(lo[0], u), hi[0] = std::max(hi[0], u);
            lo[1] = std::min(lo[1], v), hi[1] = std::max(hi[1], v);
          }
        }
        const int w = bp.image->width, h = bp.image->height;
        // Both ends are inclusive, so copies may fall off the page but no gap is left. With a
        // scale of 20, a page 100 points wide spans pixels 0 to 100; for an image 32 wide, i runs
        // from 0 to ceil(3.125) = 4.
        for (int j = int(std::floor(lo[1] / h)); j <= int(std::ceil(hi[1] / h)); ++j) {
          for (int i = int(std::floor(lo[0] / w)); i <= int(std::ceil(hi[0] / w)); ++i) {
            meetrix::engine::SinkMatrix at = m;
            // The step of i * w and j * h pixels goes through the matrix's linear part, so rotated
            // or skewed copies still meet edge to edge. With a = 20, w = 32 and i = 2, a plain
            // scale moves the copy by 1280 twips.
            at.e = m.a * i * w + m.c * j * h + m.e;
            at.f = m.b * i * w + m.d * j * h + m.f;
            // Image changes the current matrix with cm, so each copy needs its own q and Q or the
            // offsets would add up.
            m_content << "q\n";
            Image(*bp.image, at, 1);
            m_content << "Q\n";
          }
        }
      }
      m_content << "Q\n";
    }
  }

  void StrokePath(const SinkPath& path, const meetrix::engine::SinkStroke& stroke,
                  const meetrix::engine::Rgba& colour) override {
    // Cap and join are written as plain integers, so their enum values must follow PDF's
    // numbering: butt, round, square for J and miter, round, bevel for j.
    m_content << "q " << Alpha(colour.a / 255.0) << Colour(colour) << " RG " << stroke.width
              << " w " << int(stroke.cap) << " J " << int(stroke.join) << " j "
              << stroke.miter_limit << " M\n"
              << Path(path) << "S Q\n";
  }

  void DrawGlyphs(const meetrix::engine::GlyphRun& run) override {
    for (const auto& g : run.glyphs) {
      SinkPath outline;
      // Glyphs with no outline, such as a space, draw nothing. The others are filled one by one
      // through FillPath.
      if (!run.font->Outline(g.glyph, &outline)) continue;
      const auto& m = run.em_to_target;
      for (auto& p : outline.points) {
        // Just the linear part of em_to_target is used; the position comes from the glyph's own
        // origin. With a = 240, an outline x of 0.5 lands 120 units right of the origin.
        p = {g.origin.x + m.a * p.x + m.c * p.y, g.origin.y + m.b * p.x + m.d * p.y};
      }
      FillPath(outline, meetrix::engine::FillRule::kNonZero, run.colour);
    }
  }

  void DrawImage(const std::shared_ptr<const meetrix::engine::SinkImage>& image,
                 const meetrix::engine::SinkMatrix& to_target, float alpha, bool) override {
    // The trailing bool is ignored. The q and Q pair undoes both the matrix and the alpha that
    // Image sets.
    m_content << "q\n";
    Image(*image, to_target, alpha);
    m_content << "Q\n";
  }

  void PushClip(const SinkPath& path, meetrix::engine::FillRule rule) override {
    // The q stays open, so everything drawn until PopClip is clipped. Nested clips intersect,
    // because W narrows the clip already in force.
    m_content << "q\n"
              << Path(path) << (rule == meetrix::engine::FillRule::kEvenOdd ? "W* n\n" : "W n\n");
  }
  void PopClip() override { m_content << "Q\n"; }

  void BeginGroup(const meetrix::engine::SinkGroup& group) override {
    // Indexed by the integer value of group.blend, so the enum must run from 0 to 15 in exactly
    // this order.
    static const char* kModes[] = {"Normal",    "Multiply",   "Screen",     "Overlay",
                                   "Darken",    "Lighten",    "ColorDodge", "ColorBurn",
                                   "HardLight", "SoftLight",  "Difference", "Exclusion",
                                   "Hue",       "Saturation", "Color",      "Luminosity"};
    const std::string name = "GS" + std::to_string(m_states.size());
    std::ostringstream s;
    s << "<< /BM /" << kModes[int(group.blend)] << " /ca " << group.alpha << " /CA " << group.alpha
      << " >>";
    m_states.push_back(s.str());
    // The state stays in force until EndGroup's Q brings back the previous one.
    m_content << "q /" << name << " gs\n";
  }
  void EndGroup() override { m_content << "Q\n"; }

  // Objects 1 to 3 are the catalog, page tree and page; then come states, alphas, shadings, images
  // and, last, the content stream. With two states, one alpha, one shading and two images, GS0 is
  // 4, A0 is 6, Sh0 is 7, Im0 is 8 and the content is 10. The push_back order below must match the
  // numbers given out here, since a reference counts on its object's place in the vector.
  void Save(const std::string& path) const {
    std::vector<std::string> objects;
    std::ostringstream resources;
    resources << "<< /ExtGState <<";
    for (size_t i = 0; i < m_states.size(); ++i) resources << " /GS" << i << " " << 4 + i << " 0 R";
    for (size_t i = 0; i < m_alphas.size(); ++i) {
      resources << " /A" << i << " " << 4 + m_states.size() + i << " 0 R";
    }
    resources << " >> /Shading <<";
    size_t next = 4 + m_states.size() + m_alphas.size();
    for (size_t i = 0; i < m_shadings.size(); ++i)
      resources << " /Sh" << i << " " << next + i << " 0 R";
    next += m_shadings.size();
    resources << " >> /XObject <<";
    for (size_t i = 0; i < m_images.size(); ++i)
      resources << " /Im" << i << " " << next + i << " 0 R";
    resources << " >> >>";
    const std::string content = m_content.str();
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::ostringstream page;
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // next now points at the first image, so adding the image count gives the content stream's
    // number.
    page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << m_width << " " << m_height
         << "] /Resources " << resources.str() << " /Contents " << next + m_images.size()
         << " 0 R >>";
    objects.push_back(page.str());
    for (const auto& s : m_states) objects.push_back(s);
    for (double a : m_alphas) {
      objects.push_back("<< /ca " + std::to_string(a) + " /CA " + std::to_string(a) + " >>");
    }
    for (const auto& s : m_shadings) objects.push_back(s);
    // Numbers start at 1, so the next object to be pushed has the number size() + 1. This equals
    // next above.
    const size_t first_image = objects.size() + 1;
    for (std::string s : m_images) {
      // Soft masks are named by their place among the images.
      const auto at = s.find(" /SMask @");
      // The marker " /SMask @" is nine characters long, hence at + 9 for the start of the index.
      // With first_image 8, "@0@" turns into "8 0 R". The loop works on a copy because Save is
      // const and m_images keeps its markers.
      if (at != std::string::npos) {
        const auto end = s.find('@', at + 9);
        const size_t k = std::stoul(s.substr(at + 9, end - at - 9));
        s = s.substr(0, at) + " /SMask " + std::to_string(first_image + k) + " 0 R" +
            s.substr(end + 1);
      }
      objects.push_back(s);
    }
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    // The temporary stream is closed at the end of this statement, so a reader can open the file
    // once Save returns.
    std::ofstream(path, std::ios::binary) << meetrix::testing::PdfBytes(objects);
  }

 private:
  static std::string Colour(const meetrix::engine::Rgba& c) {
    std::ostringstream s;
    s << c.r / 255.0 << " " << c.g / 255.0 << " " << c.b / 255.0;
    return s.str();
  }
  std::string Alpha(double a) {
    // Writing nothing at full alpha leaves the alpha of an enclosing group in force. Below 1, each
    // call adds an entry, even for a value seen before.
    if (a >= 1) return "";
    m_alphas.push_back(a);
    return "/A" + std::to_string(m_alphas.size() - 1) + " gs ";
  }
  static std::string Path(const SinkPath& path) {
    std::ostringstream s;
    // Index of the next unread point. Move and line take one point, quad two, cubic three and
    // close none, so points must hold exactly what the verbs call for.
    size_t p = 0;
    for (auto verb : path.verbs) {
      const auto& pts = path.points;
      switch (verb) {
        case SinkPath::Verb::kMove:
          s << pts[p].x << " " << pts[p].y << " m\n";
          p += 1;
          break;
        case SinkPath::Verb::kLine:
          s << pts[p].x << " " << pts[p].y << " l\n";
          p += 1;
          break;
        case SinkPath::Verb::kQuad:
          s << pts[p].x << " " << pts[p].y << " " << pts[p].x << " " << pts[p].y << " "
            << pts[p + 1].x << " " << pts[p + 1].y << " c\n";
          p += 2;
          break;
        case SinkPath::Verb::kCubic:
          s << pts[p].x << " " << pts[p].y << " " << pts[p + 1].x << " " << pts[p + 1].y << " "
            << pts[p + 2].x << " " << pts[p + 2].y << " c\n";
          p += 3;
          break;
        case SinkPath::Verb::kClose:
          s << "h\n";
          break;
      }
    }
    return s.str();
  }
  void Image(const meetrix::engine::SinkImage& image, const meetrix::engine::SinkMatrix& m,
             double alpha) {
    // Pixels are stored once per key, and later calls reuse the stored object without looking at
    // them. Two images with different pixels must therefore have different keys.
    auto known = m_image_ids.find(image.key);
    if (known != m_image_ids.end()) {
      Place(image, m, alpha, known->second);
      return;
    }
    std::string rgb, mask;
    // PDF keeps colour and alpha in separate images, so each four-byte pixel is split: three bytes
    // go to rgb and the fourth to mask.
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
      rgb.append(reinterpret_cast<const char*>(&image.rgba[i]), 3);
      mask.push_back(static_cast<char>(image.rgba[i + 3]));
    }
    const std::string dims = " /Width " + std::to_string(image.width) + " /Height " +
                             std::to_string(image.height) + " /BitsPerComponent 8";
    // The soft mask is an image object of its own, just before the image.
    if (!image.opaque) {
      m_images.push_back("<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray" + dims +
                         " /Length " + std::to_string(mask.size()) + " >>\nstream\n" + mask +
                         "\nendstream");
    }
    const size_t self = m_images.size();
    std::string dict = "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB" + dims +
                       " /Length " + std::to_string(rgb.size());
    // Object numbers are not known until Save, so the mask is named by its index between @ signs.
    // For a first image with alpha, the mask is entry 0, the image is entry 1 and the marker is
    // "@0@".
    if (!image.opaque) dict += " /SMask @" + std::to_string(self - 1) + "@";
    m_images.push_back(dict + " >>\nstream\n" + rgb + "\nendstream");
    m_image_ids[image.key] = self;
    Place(image, m, alpha, self);
  }
  void Place(const meetrix::engine::SinkImage& image, const meetrix::engine::SinkMatrix& m,
             double alpha, size_t self) {
    // PDF draws an image into a unit square with its top row at y = 1, while m maps pixels with y
    // down, so the vertical axis is negated and the origin moved to the bottom row. A 10 by 10
    // image at scale 20 gives "200 0 0 -200 0 200": y = 1 lands on 0 and y = 0 on 200. Callers
    // must wrap this in q and Q.
    m_content << Alpha(alpha) << m.a * image.width << " " << m.b * image.width << " "
              << -m.c * image.height << " " << -m.d * image.height << " "
              << m.c * image.height + m.e << " " << m.d * image.height + m.f << " cm /Im" << self
              << " Do\n";
  }

  double m_width, m_height;
  std::ostringstream m_content;
  // m_images holds soft masks as well as colour images, so its size can exceed the number of
  // distinct images drawn.
  std::vector<std::string> m_states, m_shadings, m_images;
  std::vector<double> m_alphas;
  // From an image's key to the index of its colour entry in m_images, never that of its mask.
  std::map<uint64_t, size_t> m_image_ids;
};

}  // namespace swf_test
