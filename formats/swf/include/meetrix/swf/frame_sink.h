#pragma once
// The drawing target of one frame: each mark a shape or text placed at the
// next depth, clips as clip layers, groups as sprites placed with their
// blend mode and alpha. Failures throw and also mark the movie failed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "meetrix/engine/vector_sink.h"
#include "meetrix/swf/movie.h"

namespace meetrix::swf {

class FrameSink : public engine::VectorSink {
 public:
  // Draws into `frame` of `timeline`, both owned by `movie`, which the sink
  // keeps alive.
  FrameSink(std::shared_ptr<Movie> movie, Timeline& timeline, Frame& frame);
  ~FrameSink() override;

  // Names a group's sprite whose blend mode SWF players lack, for the shader
  // that draws it: (sprite, PDF blend mode) to a class name, or "" for none.
  using ShaderNamer = std::function<std::string(CharacterId sprite, engine::BlendMode mode)>;
  // `modes`: a bit per engine::BlendMode that has shader data.
  void SetShaderModes(uint32_t modes, ShaderNamer namer);

  engine::SinkCapabilities Capabilities() const override;
  void FillPath(const engine::SinkPath& path, engine::FillRule rule,
                const engine::Paint& paint) override;
  void StrokePath(const engine::SinkPath& path, const engine::SinkStroke& stroke,
                  const engine::Rgba& colour) override;
  void DrawGlyphs(const engine::GlyphRun& run) override;
  void DrawImage(const std::shared_ptr<const engine::SinkImage>& image,
                 const engine::SinkMatrix& to_target, float alpha, bool smooth) override;
  void PushClip(const engine::SinkPath& path, engine::FillRule rule) override;
  void PopClip() override;
  void BeginGroup(const engine::SinkGroup& group) override;
  void EndGroup() override;

  // The first depth of the frame that nothing drawn so far uses.
  int32_t CurrentDepth() const;
  void SetCurrentDepth(int32_t depth);
  Movie& GetMovie() { return *m_movie; }
  Frame& DrawingFrame() { return *m_layers.front().frame; }
  Timeline& DrawingTimeline() { return *m_layers.front().timeline; }

 private:
  struct Layer {
    Timeline* timeline = nullptr;
    Frame* frame = nullptr;
    uint32_t next_depth = 1;
    std::vector<size_t> clips;  // control indices of open clip layers
    CharacterId sprite = 0;
    engine::SinkGroup group;
    std::string shader_name;
  };

  template <typename Fn>
  void Guarded(Fn&& fn);
  size_t Place(CharacterId id, double alpha = 1, Blend blend = Blend::kNone);
  void FillShape(const engine::SinkPath& path, const FillStyle& fill, double alpha = 1);
  void DrawTiles(const engine::SinkImage& image, const engine::SinkMatrix& to_target,
                 double alpha, bool smooth);

  std::shared_ptr<Movie> m_movie;
  std::vector<Layer> m_layers;
  uint32_t m_shader_modes = 0;
  ShaderNamer m_namer;
};

}  // namespace meetrix::swf
