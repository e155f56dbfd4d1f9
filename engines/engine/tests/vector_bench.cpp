// The drawing side of bench/vector.sh: every page of a PDF drawn through the
// vector device into a sink that keeps every call, and each glyph's outline
// once per font, as a movie writer does.
// Usage: engine_vector_bench file.pdf

#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "meetrix/engine/pdf.h"
#include "meetrix/engine/vector_device.h"

namespace {

namespace engine = meetrix::engine;

// Keeps a copy of each path, paint and glyph run it is handed, and a shared hold on each image,
// until the sink itself goes. A measured run so includes the copying and memory that storing a
// page costs. Group brackets and clip pops leave nothing behind.
class RecordingSink : public engine::VectorSink {
 public:
  engine::SinkCapabilities Capabilities() const override { return {}; }
  void FillPath(const engine::SinkPath& path, engine::FillRule,
                const engine::Paint& paint) override {
    paths.push_back(path);
    paints.push_back(paint);
  }
  void StrokePath(const engine::SinkPath& path, const engine::SinkStroke&,
                  const engine::Rgba&) override {
    paths.push_back(path);
  }
  void DrawGlyphs(const engine::GlyphRun& run) override {
    runs.push_back(run);
    for (const engine::SinkGlyph& g : run.glyphs) {
      // The key pairs the font's key with the glyph number, as the same number means different
      // shapes in different fonts. The new entry is filled in place, and it stays even when no
      // outline comes back, so the glyph is not asked for again by this sink.
      auto [it, added] = glyphs.try_emplace({run.font->key, g.glyph});
      if (added) run.font->Outline(g.glyph, &it->second);
    }
  }
  void DrawImage(const std::shared_ptr<const engine::SinkImage>& image, const engine::SinkMatrix&,
                 float, bool) override {
    images.push_back(image);
  }
  void PushClip(const engine::SinkPath& path, engine::FillRule) override { paths.push_back(path); }
  void PopClip() override {}
  void BeginGroup(const engine::SinkGroup&) override {}
  void EndGroup() override {}

  // Clips count too, since PushClip stores into paths. Paints are left out because FillPath has
  // already counted its path.
  size_t Calls() const { return paths.size() + runs.size() + images.size(); }

  std::vector<engine::SinkPath> paths;
  std::vector<engine::Paint> paints;
  std::vector<engine::GlyphRun> runs;
  std::vector<std::shared_ptr<const engine::SinkImage>> images;
  std::map<std::pair<uint64_t, uint32_t>, engine::SinkPath> glyphs;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: engine_vector_bench file.pdf\n");
    return 2;
  }
  if (!engine::StartThread()) return 1;
  try {
    engine::Document* doc = engine::OpenDocument(argv[1]);
    const int32_t pages = engine::PageCount(doc);
    size_t calls = 0;
    double flattened = 0;
    for (int32_t i = 0; i < pages; ++i) {
      engine::Page* page = engine::LoadPage(doc, i);
      // A fresh sink for each page frees the last page's records and starts its glyph map empty,
      // so a glyph used on two pages is outlined twice.
      auto sink = std::make_shared<RecordingSink>();
      flattened += engine::DrawPageToSink(page, sink).flattened_area;
      calls += sink->Calls();
      engine::DropPage(page);
    }
    engine::CloseDocument(doc);
    std::fprintf(stderr, "%d pages, %zu calls, %.0f square points flattened\n", pages, calls,
                 flattened);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_vector_bench: %s\n", e.what());
    return 1;
  }
  engine::EndThread();
  return 0;
}
