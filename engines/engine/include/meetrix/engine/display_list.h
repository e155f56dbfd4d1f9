#pragma once
// A display list: what a vector sink received, kept to be sent again; and a
// sink that draws what it receives into a canvas (pixels, or another sink).

#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "meetrix/engine/canvas.h"
#include "meetrix/engine/vector_sink.h"

namespace meetrix::engine {

class MEETRIX_ENGINE_API DisplayListSink : public VectorSink {
 public:
  explicit DisplayListSink(SinkCapabilities caps = {}) : m_caps(caps) {}

  SinkCapabilities Capabilities() const override { return m_caps; }
  void FillPath(const SinkPath& path, FillRule rule, const Paint& paint) override;
  void StrokePath(const SinkPath& path, const SinkStroke& stroke, const Rgba& colour) override;
  void DrawGlyphs(const GlyphRun& run) override;
  void DrawImage(const std::shared_ptr<const SinkImage>& image, const SinkMatrix& to_target,
                 float alpha, bool smooth) override;
  void PushClip(const SinkPath& path, FillRule rule) override;
  void PopClip() override;
  void BeginGroup(const SinkGroup& group) override;
  void EndGroup() override;

  // Sends every call again, its geometry through `m`. Glyph runs go as
  // filled outlines: a font's outlines live only while its run is sent.
  void Replay(VectorSink& to, const SinkMatrix& m = {}) const;
  size_t Size() const { return m_calls.size(); }
  void Clear() { m_calls.clear(); }

 private:
  struct Fill {
    SinkPath path;
    FillRule rule;
    Paint paint;
  };
  struct Stroke {
    SinkPath path;
    SinkStroke stroke;
    Rgba colour;
  };
  struct Image {
    std::shared_ptr<const SinkImage> image;
    SinkMatrix to_target;
    float alpha;
    bool smooth;
  };
  struct Clip {
    SinkPath path;
    FillRule rule;
  };
  struct Pop {};
  struct End {};
  using Call = std::variant<Fill, Stroke, Image, Clip, Pop, SinkGroup, End>;

  SinkCapabilities m_caps;
  std::vector<Call> m_calls;
};

// A sink drawing into `canvas`: its space mapped by `to_device` onto the
// canvas's device space, inside `clips`. A sink canvas gets the calls as
// they are (mapped) unless `through_device`; otherwise they are drawn
// through the canvas's device (a sink canvas's flattens what its sink cannot
// take). The canvas must outlive the sink.
MEETRIX_ENGINE_API std::unique_ptr<VectorSink> NewCanvasSink(Canvas* canvas,
                                                             const Matrix& to_device,
                                                             std::span<const ClipEntry> clips,
                                                             SinkCapabilities caps = {},
                                                             bool through_device = false);

}  // namespace meetrix::engine
