/*
 * A test describes a page, turns it into PDF bytes, writes them into the scratch folder and has
 * the page's drawing calls sent to one of two sinks. The recording sink turns each drawing call
 * into a short text line and counts open clips and groups, so expectations can be plain string
 * comparisons. The raster sink forwards the same calls to the engine's canvas sink over a pixel
 * buffer it owns. That buffer is then saved as a picture, and an external program measures its
 * distance from a reference picture.
 */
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
#include "meetrix/engine/display_list.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engine/vector_device.h"
#include "meetrix/engine/vector_sink.h"
#include "meetrix/testing/pdf_file.h"
#include "meetrix/testing/run_program.h"
#include "meetrix/testing/testkit.h"

namespace vector_test {

namespace engine = meetrix::engine;
using meetrix::testing::RunProgram;

// The kit's scratch folder; VECTOR_TEST_KEEP leaves it for a look.
class TempDir {
 public:
  // Only the presence of the variable counts, so even an empty value keeps the folder.
  TempDir() {
    if (std::getenv("VECTOR_TEST_KEEP")) m_dir.Keep();
  }
  std::string File(const std::string& name) const { return (m_dir / name).string(); }

 private:
  meetrix::testing::TempDir m_dir;
};

// A file that can't be opened gives an empty string, not an error.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces existing content. The temporary stream closes at the end of the statement, so another
// program can read the file right after the call.
inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// A PDF file from objects 1..n (1 the catalog), with a correct
// cross-reference table.
inline std::string BuildPdf(const std::vector<std::string>& objects) {
  return meetrix::testing::PdfBytes(objects);
}

inline std::string Stream(const std::string& dict, const std::string& data) {
  return meetrix::testing::PdfStream(dict, data);
}

// One page of 200 x 200 points: its content, its resources, and further
// objects numbered from 5 (1 catalog, 2 pages, 3 page, 4 content).
struct PageSpec {
  // Not explicit, so a std::string holding only the content can be passed where a PageSpec is
  // expected.
  PageSpec(std::string c, std::string r = "<< >>", std::vector<std::string> o = {})
      : content(std::move(c)), resources(std::move(r)), objects(std::move(o)) {}
  std::string content;
  std::string resources;
  std::vector<std::string> objects;
};

inline std::string OnePagePdf(const PageSpec& page) {
  // The position in this list is the object number: index 0 is object 1. The references 2 0 R, 3 0
  // R and 4 0 R hold only in this order.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + page.resources +
          " /Contents 4 0 R >>",
      Stream("", page.content)};
  // objects[0] becomes object 5, so resources that use it must say 5 0 R, and objects[1] is 6 0 R.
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
      // The count is capped at 2, so gradients of two and of seven stops both log "stops>=2",
      // while a single stop logs "stops>=1".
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
    // The width is rounded to a whole sink unit: 19.6 logs as w20. Other stroke properties leave
    // no trace in the log.
    Log("stroke w" + std::to_string(std::lround(stroke.width)) + " " + Colour(colour) +
        Shape(path));
  }
  void DrawGlyphs(const engine::GlyphRun& run) override {
    std::string text;
    // One character per glyph, with '?' for a glyph without a Unicode value, so the text is as
    // long as the run.
    for (const engine::SinkGlyph& g : run.glyphs) text += char(g.unicode ? g.unicode : '?');
    fonts.push_back(run.font->key);
    Log("glyphs " + run.font->name + " '" + text + "' " + Colour(run.colour));
  }
  void DrawImage(const std::shared_ptr<const engine::SinkImage>& image, const engine::SinkMatrix&,
                 float alpha, bool) override {
    // An image with both JPEG parts, not opaque and drawn at alpha 0.5, logs as "image 16x8
    // jpeg+alpha transparent a50". Placement and smoothing are not logged.
    Log("image " + std::to_string(image->width) + "x" + std::to_string(image->height) +
        (image->jpeg.empty() ? "" : " jpeg") + (image->jpeg_alpha.empty() ? "" : "+alpha") +
        (image->opaque ? "" : " transparent") +
        (alpha < 1 ? " a" + std::to_string(std::lround(alpha * 100)) : ""));
  }
  void PushClip(const engine::SinkPath& path, engine::FillRule rule) override {
    Log(std::string("clip ") + (rule == engine::FillRule::kEvenOdd ? "eo" : "nz") + Shape(path));
    // Raised after Log, so a push that throws doesn't count as open. The pops lower it before Log
    // and so count even when they throw.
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

  // The last line also ends in a newline, which an expected text must include.
  std::string Joined() const {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }

  std::vector<std::string> lines;
  // One key per DrawGlyphs call in call order, repeats included.
  std::vector<uint64_t> fonts;
  // Clips and groups share this counter. It is 0 after balanced calls and negative after a surplus
  // pop.
  int depth = 0;
  // Throws at this call (counting from 1); 0 never.
  int fail_at = 0;

 private:
  void Log(const std::string& line) {
    lines.push_back(line);
    // The line is stored first, so with fail_at 3 the log holds three lines when the exception
    // leaves. Later calls pass again, as the count has moved on.
    if (fail_at > 0 && int(lines.size()) == fail_at) throw std::runtime_error("sink full");
  }
  static std::string Colour(const engine::Rgba& c) {
    char text[32];
    // Opaque red gives "#ff0000"; with alpha 128 it gives "#ff0000/128".
    std::snprintf(text, sizeof text, "#%02x%02x%02x%s", c.r, c.g, c.b,
                  c.a == 255 ? "" : ("/" + std::to_string(c.a)).c_str());
    return text;
  }
  // Tells whether there are curves, not how many: two moves and five cubics give " [2 curved]".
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

// Draws what it receives onto a raster canvas of the page at 72 dpi, as a
// movie player would show it (the engine's canvas sink).
class RasterSink : public engine::VectorSink {
 public:
  RasterSink(int width, int height, engine::SinkCapabilities caps)
      : m_width(width), m_height(height), m_pixels(size_t(width) * height * 4) {
    // The canvas draws straight into m_pixels, so the vector must not be resized while the canvas
    // exists. Rows are width * 4 bytes, without padding.
    m_canvas = engine::NewCanvas(m_pixels.data(), width, height, width * 4);
    engine::CanvasErase(m_canvas);
    // The scale of 0.05 maps 20 sink units to one pixel, so 4000 units span a 200 pixel page.
    m_inner = engine::NewCanvasSink(m_canvas, engine::Matrix{0.05f, 0, 0, 0.05f, 0, 0}, {}, caps);
  }
  ~RasterSink() override {
    // The inner sink draws on the canvas and must go first. Left to member destruction, it would
    // outlive the canvas dropped below.
    m_inner.reset();
    engine::DropCanvas(m_canvas);
  }

  engine::SinkCapabilities Capabilities() const override { return m_inner->Capabilities(); }
  void FillPath(const engine::SinkPath& path, engine::FillRule rule,
                const engine::Paint& paint) override {
    m_inner->FillPath(path, rule, paint);
  }
  void StrokePath(const engine::SinkPath& path, const engine::SinkStroke& stroke,
                  const engine::Rgba& colour) override {
    m_inner->StrokePath(path, stroke, colour);
  }
  void DrawGlyphs(const engine::GlyphRun& run) override { m_inner->DrawGlyphs(run); }
  void DrawImage(const std::shared_ptr<const engine::SinkImage>& image,
                 const engine::SinkMatrix& to_target, float alpha, bool smooth) override {
    m_inner->DrawImage(image, to_target, alpha, smooth);
  }
  void PushClip(const engine::SinkPath& path, engine::FillRule rule) override {
    m_inner->PushClip(path, rule);
  }
  void PopClip() override { m_inner->PopClip(); }
  void BeginGroup(const engine::SinkGroup& group) override { m_inner->BeginGroup(group); }
  void EndGroup() override { m_inner->EndGroup(); }

  // The picture as a binary PPM.
  void WritePpm(const std::string& path) const {
    std::string out = "P6\n" + std::to_string(m_width) + " " + std::to_string(m_height) + "\n255\n";
    for (size_t i = 0; i < m_pixels.size(); i += 4) {
      // Byte 0 of each pixel is skipped and bytes 1 to 3 are written as red, green and blue, the
      // three samples PPM expects.
      out.append(reinterpret_cast<const char*>(&m_pixels[i + 1]), 3);
    }
    WriteFile(path, out);
  }

 private:
  int m_width;
  int m_height;
  std::vector<uint8_t> m_pixels;
  engine::Canvas* m_canvas = nullptr;
  std::unique_ptr<engine::VectorSink> m_inner;
};

// The normalised mean absolute difference of two pictures of one size, as
// ImageMagick's compare measures it.
inline double Difference(const std::string& ours, const std::string& reference) {
  // compare prints its result to stderr, and "null:" discards the difference image. Its exit
  // status is also nonzero for pictures that merely differ, so the text decides here.
  const auto result = RunProgram({"compare", "-metric", "MAE", ours, reference, "null:"});
  const size_t open = result.err.find('(');
  if (open == std::string::npos) {
    ADD_FAILURE() << "compare: " << result.err;
    // The largest normalised difference, so a caller's upper limit fails as well.
    return 1;
  }
  // For "655.35 (0.01)" parsing starts after the parenthesis and stops at the closing one, giving
  // 0.01.
  return std::atof(result.err.c_str() + open + 1);
}

}  // namespace vector_test
