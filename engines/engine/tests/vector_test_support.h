#pragma once
// Test support of the vector device: PDF files built here, a sink that logs
// its calls, a sink that draws its calls onto a raster canvas, and the
// comparison with MuPDF's own drawing (mutool draw).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meetrix/engine/canvas.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engine/vector_device.h"
#include "meetrix/engine/vector_sink.h"
#include "meetrix/platform/testing/run_program.h"

namespace vector_test {

namespace engine = meetrix::engine;
using meetrix::platform::testing::RunProgram;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vector-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (std::getenv("VECTOR_TEST_KEEP")) return;
    std::filesystem::remove_all(m_path, ignored);
  }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// A PDF file from objects 1..n (1 the catalog), with a correct
// cross-reference table.
inline std::string BuildPdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// One page of 200 x 200 points: its content, its resources, and further
// objects numbered from 5 (1 catalog, 2 pages, 3 page, 4 content).
struct PageSpec {
  PageSpec(std::string c, std::string r = "<< >>", std::vector<std::string> o = {})
      : content(std::move(c)), resources(std::move(r)), objects(std::move(o)) {}
  std::string content;
  std::string resources;
  std::vector<std::string> objects;
};

inline std::string OnePagePdf(const PageSpec& page) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + page.resources +
          " /Contents 4 0 R >>",
      Stream("", page.content)};
  objects.insert(objects.end(), page.objects.begin(), page.objects.end());
  return BuildPdf(objects);
}

// The sink's calls, one line each.
class RecordingSink : public engine::VectorSink {
 public:
  explicit RecordingSink(engine::SinkCapabilities caps = {}) : m_caps(caps) {}
  engine::SinkCapabilities Capabilities() const override { return m_caps; }

  void FillPath(const engine::SinkPath& path, engine::FillRule rule,
                const engine::Paint& paint) override {
    std::string what;
    if (const auto* c = std::get_if<engine::Rgba>(&paint)) {
      what = Colour(*c);
    } else if (const auto* g = std::get_if<engine::Gradient>(&paint)) {
      what = std::string(g->kind == engine::Gradient::Kind::kLinear ? "linear" : "radial") +
             " stops>=" + std::to_string(std::min<size_t>(g->stops.size(), 2));
    } else {
      what = "bitmap";
    }
    Log("fill " + std::string(rule == engine::FillRule::kEvenOdd ? "eo " : "nz ") + what +
        Shape(path));
  }
  void StrokePath(const engine::SinkPath& path, const engine::SinkStroke& stroke,
                  const engine::Rgba& colour) override {
    Log("stroke w" + std::to_string(std::lround(stroke.width)) + " " + Colour(colour) +
        Shape(path));
  }
  void DrawGlyphs(const engine::GlyphRun& run) override {
    std::string text;
    for (const engine::SinkGlyph& g : run.glyphs) text += char(g.unicode ? g.unicode : '?');
    fonts.push_back(run.font->key);
    Log("glyphs " + run.font->name + " '" + text + "' " + Colour(run.colour));
  }
  void DrawImage(const std::shared_ptr<const engine::SinkImage>& image,
                 const engine::SinkMatrix&, float alpha, bool) override {
    Log("image " + std::to_string(image->width) + "x" + std::to_string(image->height) +
        (image->jpeg.empty() ? "" : " jpeg") + (image->jpeg_alpha.empty() ? "" : "+alpha") +
        (image->opaque ? "" : " transparent") +
        (alpha < 1 ? " a" + std::to_string(std::lround(alpha * 100)) : ""));
  }
  void PushClip(const engine::SinkPath& path, engine::FillRule rule) override {
    Log(std::string("clip ") + (rule == engine::FillRule::kEvenOdd ? "eo" : "nz") + Shape(path));
    ++depth;
  }
  void PopClip() override {
    --depth;
    Log("pop");
  }
  void BeginGroup(const engine::SinkGroup& group) override {
    Log("group blend" + std::to_string(int(group.blend)) + " a" +
        std::to_string(std::lround(group.alpha * 100)));
    ++depth;
  }
  void EndGroup() override {
    --depth;
    Log("end group");
  }

  std::string Joined() const {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }

  std::vector<std::string> lines;
  std::vector<uint64_t> fonts;
  int depth = 0;
  // Throws at this call (counting from 1); 0 never.
  int fail_at = 0;

 private:
  void Log(const std::string& line) {
    lines.push_back(line);
    if (fail_at > 0 && int(lines.size()) == fail_at) throw std::runtime_error("sink full");
  }
  static std::string Colour(const engine::Rgba& c) {
    char text[32];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%s", c.r, c.g, c.b,
                  c.a == 255 ? "" : ("/" + std::to_string(c.a)).c_str());
    return text;
  }
  static std::string Shape(const engine::SinkPath& path) {
    int curves = 0;
    int subpaths = 0;
    for (engine::SinkPath::Verb v : path.verbs) {
      if (v == engine::SinkPath::Verb::kCubic || v == engine::SinkPath::Verb::kQuad) ++curves;
      if (v == engine::SinkPath::Verb::kMove) ++subpaths;
    }
    return " [" + std::to_string(subpaths) + (curves ? " curved]" : "]");
  }
  engine::SinkCapabilities m_caps;
};

inline engine::Path ToPath(const engine::SinkPath& path) {
  engine::Path out;
  const engine::SinkPoint* p = path.points.data();
  engine::SinkPoint current{};
  for (engine::SinkPath::Verb v : path.verbs) {
    switch (v) {
      case engine::SinkPath::Verb::kMove:
        out.MoveTo(float(p->x), float(p->y));
        current = *p++;
        break;
      case engine::SinkPath::Verb::kLine:
        out.LineTo(float(p->x), float(p->y));
        current = *p++;
        break;
      case engine::SinkPath::Verb::kQuad: {
        const engine::SinkPoint c = p[0], e = p[1];
        out.CurveTo(float(current.x + 2 * (c.x - current.x) / 3),
                    float(current.y + 2 * (c.y - current.y) / 3), float(e.x + 2 * (c.x - e.x) / 3),
                    float(e.y + 2 * (c.y - e.y) / 3), float(e.x), float(e.y));
        current = e;
        p += 2;
        break;
      }
      case engine::SinkPath::Verb::kCubic:
        out.CurveTo(float(p[0].x), float(p[0].y), float(p[1].x), float(p[1].y), float(p[2].x),
                    float(p[2].y));
        current = p[2];
        p += 3;
        break;
      case engine::SinkPath::Verb::kClose:
        out.Close();
        break;
    }
  }
  return out;
}

inline engine::Matrix ToMatrix(const engine::SinkMatrix& m) {
  return engine::Matrix{float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)};
}

// Draws what it receives onto a raster canvas of the page at 72 dpi, as a
// movie player would show it.
class RasterSink : public engine::VectorSink {
 public:
  RasterSink(int width, int height, engine::SinkCapabilities caps)
      : m_width(width), m_height(height), m_caps(caps), m_pixels(size_t(width) * height * 4) {
    m_canvas = engine::NewCanvas(m_pixels.data(), width, height, width * 4);
    engine::CanvasErase(m_canvas);
  }
  ~RasterSink() override { engine::DropCanvas(m_canvas); }

  engine::SinkCapabilities Capabilities() const override { return m_caps; }

  void FillPath(const engine::SinkPath& path, engine::FillRule rule,
                const engine::Paint& paint) override {
    const engine::Path p = ToPath(path);
    const bool even_odd = rule == engine::FillRule::kEvenOdd;
    if (const auto* c = std::get_if<engine::Rgba>(&paint)) {
      engine::CanvasFill(m_canvas, p, kToPixels, even_odd, Colour(*c), m_clips);
      return;
    }
    m_clips.push_back({std::make_shared<const engine::Path>(p), kToPixels, even_odd});
    if (const auto* g = std::get_if<engine::Gradient>(&paint)) {
      DrawGradient(*g, path);
    } else if (const auto* b = std::get_if<engine::BitmapPaint>(&paint)) {
      engine::CanvasDrawImage(m_canvas, *b->image, engine::Concat(ToMatrix(b->to_target), kToPixels),
                              1, m_clips);
    }
    m_clips.pop_back();
  }
  void StrokePath(const engine::SinkPath& path, const engine::SinkStroke& stroke,
                  const engine::Rgba& colour) override {
    engine::StrokeStyle style;
    style.width = float(stroke.width);
    style.cap = int32_t(stroke.cap);
    style.join = int32_t(stroke.join);
    style.miter_limit = float(stroke.miter_limit);
    engine::CanvasStroke(m_canvas, ToPath(path), kToPixels, style, Colour(colour), m_clips);
  }
  void DrawGlyphs(const engine::GlyphRun& run) override {
    for (const engine::SinkGlyph& g : run.glyphs) {
      engine::SinkPath outline;
      if (!run.font->Outline(g.glyph, &outline)) continue;
      engine::Matrix m = ToMatrix(run.em_to_target);
      m.e = float(g.origin.x);
      m.f = float(g.origin.y);
      engine::CanvasFill(m_canvas, ToPath(outline), engine::Concat(m, kToPixels), false,
                         Colour(run.colour), m_clips);
    }
  }
  void DrawImage(const std::shared_ptr<const engine::SinkImage>& image,
                 const engine::SinkMatrix& to_target, float alpha, bool smooth) override {
    const engine::Matrix m = engine::Concat(ToMatrix(to_target), kToPixels);
    const int zoom_x = int(std::fabs(m.a)), zoom_y = int(std::fabs(m.d));
    if (smooth || m.b != 0 || m.c != 0 || zoom_x < 2 || zoom_y < 2 || image->rgba.empty()) {
      engine::CanvasDrawImage(m_canvas, *image, m, alpha, m_clips);
      return;
    }
    // A player shows an unsmoothed bitmap with square pixels.
    engine::SinkImage blocky;
    blocky.width = image->width * zoom_x;
    blocky.height = image->height * zoom_y;
    blocky.rgba.resize(size_t(blocky.width) * blocky.height * 4);
    for (int y = 0; y < blocky.height; ++y) {
      for (int x = 0; x < blocky.width; ++x) {
        std::memcpy(&blocky.rgba[(size_t(y) * blocky.width + x) * 4],
                    &image->rgba[(size_t(y / zoom_y) * image->width + x / zoom_x) * 4], 4);
      }
    }
    engine::Matrix scaled = m;
    scaled.a /= float(zoom_x);
    scaled.d /= float(zoom_y);
    engine::CanvasDrawImage(m_canvas, blocky, scaled, alpha, m_clips);
  }
  void PushClip(const engine::SinkPath& path, engine::FillRule rule) override {
    m_clips.push_back({std::make_shared<const engine::Path>(ToPath(path)), kToPixels,
                       rule == engine::FillRule::kEvenOdd});
  }
  void PopClip() override { m_clips.pop_back(); }
  void BeginGroup(const engine::SinkGroup& group) override {
    engine::Colour c;
    c.alpha = group.alpha;
    c.blend = int32_t(group.blend);
    engine::CanvasBeginGroup(m_canvas, engine::Box{0, 0, float(m_width), float(m_height)},
                             engine::Matrix{}, group.isolated, group.knockout, c, m_clips);
  }
  void EndGroup() override { engine::CanvasEndGroup(m_canvas); }

  // The picture as a binary PPM.
  void WritePpm(const std::string& path) const {
    std::string out = "P6\n" + std::to_string(m_width) + " " + std::to_string(m_height) + "\n255\n";
    for (size_t i = 0; i < m_pixels.size(); i += 4) {
      out.append(reinterpret_cast<const char*>(&m_pixels[i + 1]), 3);
    }
    WriteFile(path, out);
  }

 private:
  static constexpr engine::Matrix kToPixels{0.05f, 0, 0, 0.05f, 0, 0};

  static engine::Colour Colour(const engine::Rgba& c) {
    engine::Colour out;
    out.rgb[0] = c.r / 255.f;
    out.rgb[1] = c.g / 255.f;
    out.rgb[2] = c.b / 255.f;
    out.alpha = c.a / 255.f;
    return out;
  }

  static engine::Rgba At(const engine::Gradient& g, double t) {
    const auto& stops = g.stops;
    if (t <= stops.front().offset) return stops.front().colour;
    if (t >= stops.back().offset) return stops.back().colour;
    for (size_t i = 1; i < stops.size(); ++i) {
      if (t <= stops[i].offset) {
        const double span = stops[i].offset - stops[i - 1].offset;
        const double f = span > 0 ? (t - stops[i - 1].offset) / span : 0;
        const engine::Rgba a = stops[i - 1].colour, b = stops[i].colour;
        auto mix = [&](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * f)); };
        return engine::Rgba{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
      }
    }
    return stops.back().colour;
  }

  // The gradient evaluated at every pixel of the path's bounds, drawn
  // through the path (pushed as the innermost clip).
  void DrawGradient(const engine::Gradient& g, const engine::SinkPath& path) {
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (const engine::SinkPoint& p : path.points) {
      x0 = std::min(x0, p.x / 20);
      y0 = std::min(y0, p.y / 20);
      x1 = std::max(x1, p.x / 20);
      y1 = std::max(y1, p.y / 20);
    }
    const int px0 = std::max(0, int(std::floor(x0))), py0 = std::max(0, int(std::floor(y0)));
    const int px1 = std::min(m_width, int(std::ceil(x1))), py1 = std::min(m_height, int(std::ceil(y1)));
    if (px1 <= px0 || py1 <= py0) return;
    const engine::SinkMatrix& m = g.to_target;
    const double det = m.a * m.d - m.b * m.c;
    if (det == 0) return;
    engine::SinkImage image;
    image.width = px1 - px0;
    image.height = py1 - py0;
    image.rgba.resize(size_t(image.width) * image.height * 4);
    for (int y = py0; y < py1; ++y) {
      for (int x = px0; x < px1; ++x) {
        const double tx = (x + 0.5) * 20 - m.e, ty = (y + 0.5) * 20 - m.f;
        const double u = (m.d * tx - m.c * ty) / det, v = (-m.b * tx + m.a * ty) / det;
        double t = 0;
        bool inside = true;
        if (g.kind == engine::Gradient::Kind::kLinear) {
          const double dx = g.p1.x - g.p0.x, dy = g.p1.y - g.p0.y;
          t = ((u - g.p0.x) * dx + (v - g.p0.y) * dy) / (dx * dx + dy * dy);
        } else {
          // The largest t with |p - c(t)| = r(t).
          const double cdx = g.p1.x - g.p0.x, cdy = g.p1.y - g.p0.y, dr = g.r1 - g.r0;
          const double pdx = u - g.p0.x, pdy = v - g.p0.y;
          const double a = cdx * cdx + cdy * cdy - dr * dr;
          const double b = pdx * cdx + pdy * cdy + g.r0 * dr;
          const double c = pdx * pdx + pdy * pdy - g.r0 * g.r0;
          if (std::fabs(a) < 1e-12) {
            t = c / (2 * b);
          } else {
            const double disc = b * b - a * c;
            if (disc < 0) {
              inside = false;
            } else {
              t = (b + std::sqrt(disc)) / a;
              if (g.r0 + t * dr < 0) t = (b - std::sqrt(disc)) / a;
            }
          }
        }
        if ((t < 0 && !g.extend_start) || (t > 1 && !g.extend_end)) inside = false;
        const engine::Rgba c = inside ? At(g, std::clamp(t, 0.0, 1.0)) : engine::Rgba{0, 0, 0, 0};
        uint8_t* to = &image.rgba[(size_t(y - py0) * image.width + (x - px0)) * 4];
        to[0] = c.r;
        to[1] = c.g;
        to[2] = c.b;
        to[3] = c.a;
      }
    }
    image.opaque = false;
    engine::CanvasDrawImage(m_canvas, image, engine::Matrix{1, 0, 0, 1, float(px0), float(py0)}, 1,
                            m_clips);
  }

  int m_width;
  int m_height;
  engine::SinkCapabilities m_caps;
  std::vector<uint8_t> m_pixels;
  engine::Canvas* m_canvas = nullptr;
  std::vector<engine::ClipEntry> m_clips;
};

// The normalised mean absolute difference of two pictures of one size, as
// ImageMagick's compare measures it.
inline double Difference(const std::string& ours, const std::string& reference) {
  const auto result = RunProgram({"compare", "-metric", "MAE", ours, reference, "null:"});
  const size_t open = result.err.find('(');
  if (open == std::string::npos) {
    ADD_FAILURE() << "compare: " << result.err;
    return 1;
  }
  return std::atof(result.err.c_str() + open + 1);
}

}  // namespace vector_test
