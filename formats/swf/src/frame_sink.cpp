// What a page or a port draws, as SWF shapes, texts and sprites of a frame.

#include "meetrix/swf/frame_sink.h"

#include <algorithm>
#include <cmath>

namespace meetrix::swf {

using engine::BlendMode;
using engine::SinkMatrix;
using engine::SinkPath;

namespace {

constexpr uint32_t kMaxDepth = 0xFFFF;

Colour ToColour(const engine::Rgba& c) {
  return Colour{c.r, c.g, c.b, c.a};
}

Matrix FromSink(const SinkMatrix& m) {
  for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
    if (!std::isfinite(v)) throw Error("matrix is not finite");
  }
  return Matrix{m.a, m.b, m.c, m.d, m.e, m.f};
}

double CheckedAlpha(double alpha) {
  if (!std::isfinite(alpha) || alpha < 0 || alpha > 1) throw Error("alpha out of range");
  return alpha;
}

// SWF's own blend modes for PDF's.
Blend NativeBlend(BlendMode mode) {
  // Normal maps to kNone, which lets the placement go out in the older tag without a blend byte.
  // That frees kNormal to mean that no native mode exists, and EndGroup turns it back into kNone
  // before placing.
  switch (mode) {
    case BlendMode::kNormal:
      return Blend::kNone;
    case BlendMode::kMultiply:
      return Blend::kMultiply;
    case BlendMode::kScreen:
      return Blend::kScreen;
    case BlendMode::kOverlay:
      return Blend::kOverlay;
    case BlendMode::kDarken:
      return Blend::kDarken;
    case BlendMode::kLighten:
      return Blend::kLighten;
    case BlendMode::kHardLight:
      return Blend::kHardLight;
    case BlendMode::kDifference:
      return Blend::kDifference;
    default:
      return Blend::kNormal;  // marks a mode SWF lacks
  }
}

// The enum value is the shift, so it has to stay below 32; BeginGroup checks the mode's range
// before calling this.
constexpr uint32_t Bit(BlendMode mode) {
  return 1u << static_cast<unsigned>(mode);
}

// Has to name the same modes as the cases in NativeBlend: BeginGroup accepts a mode listed here
// without a shader, and one lacking a case there would be drawn as normal.
constexpr uint32_t kNativeModes = Bit(BlendMode::kNormal) | Bit(BlendMode::kMultiply) |
                                  Bit(BlendMode::kScreen) | Bit(BlendMode::kOverlay) |
                                  Bit(BlendMode::kDarken) | Bit(BlendMode::kLighten) |
                                  Bit(BlendMode::kHardLight) | Bit(BlendMode::kDifference);

// The image's unit square as a path in the target.
SinkPath ImageOutline(double width, double height, const SinkMatrix& m) {
  // The corners lie at 0 and at width and height, in pixels, before m moves them. With a 20, c 0
  // and e 100, an image 10 pixels wide spans x 100 to 300.
  SinkPath path;
  auto at = [&](double x, double y) {
    return engine::SinkPoint{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
  };
  path.verbs = {SinkPath::Verb::kMove, SinkPath::Verb::kLine, SinkPath::Verb::kLine,
                SinkPath::Verb::kLine, SinkPath::Verb::kClose};
  path.points = {at(0, 0), at(width, 0), at(width, height), at(0, height)};
  return path;
}

// Clip depths count too, since a clip reaches up to its clip depth even where nothing is placed. A
// shape at 1 and a clip at 2 reaching to 5 give 6; a frame without placements gives 1.
uint32_t FirstFreeDepth(const Frame& frame) {
  uint32_t depth = 1;
  for (const Control& c : frame.controls) {
    if (c.kind == Control::Kind::kPlace) {
      depth = std::max<uint32_t>(depth, uint32_t(std::max(c.place.depth, c.place.clip_depth)) + 1);
    }
  }
  return depth;
}

}  // namespace

// Drawing starts above what the frame already holds. The layer keeps plain pointers to the
// timeline and the frame, so both have to outlive the sink.
FrameSink::FrameSink(std::shared_ptr<Movie> movie, Timeline& timeline, Frame& frame)
    : m_movie(std::move(movie)) {
  Layer base;
  base.timeline = &timeline;
  base.frame = &frame;
  base.next_depth = FirstFreeDepth(frame);
  m_layers.push_back(std::move(base));
}

FrameSink::~FrameSink() = default;

void FrameSink::SetShaderModes(uint32_t modes, ShaderNamer namer) {
  m_shader_modes = modes & ~kNativeModes;
  m_namer = std::move(namer);
}

// A failed drawing call marks the movie before the exception goes on, so Export refuses a
// half-drawn page even if the caller swallows the error. Calls may nest, as when FillPath uses
// PushClip; the movie keeps the first message.
template <typename Fn>
void FrameSink::Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    m_movie->Fail(e.what());
    throw;
  }
}

engine::SinkCapabilities FrameSink::Capabilities() const {
  engine::SinkCapabilities caps;
  caps.swf_version = m_movie->Settings().version;
  // Transparency is kept as groups only in movies for players from 10 on.
  caps.live_transparency = caps.swf_version >= 10;
  caps.native_blend_modes = caps.live_transparency ? kNativeModes : Bit(BlendMode::kNormal);
  caps.shader_blend_modes = caps.live_transparency ? m_shader_modes : 0;
  return caps;
}

int32_t FrameSink::CurrentDepth() const {
  return static_cast<int32_t>(m_layers.front().next_depth);
}

void FrameSink::SetCurrentDepth(int32_t depth) {
  Guarded([&] {
    // One past the last depth is allowed because CurrentDepth returns it for a full frame; the
    // next Place then throws.
    if (depth < 1 || uint32_t(depth) > kMaxDepth + 1) throw Error("depth out of range");
    m_layers.front().next_depth = static_cast<uint32_t>(depth);
  });
}

// Appends to the innermost open layer and takes its next depth, so that later objects lie above
// earlier ones. The result is an index into the frame's controls, since a pointer would not
// survive the vector's growth.
size_t FrameSink::Place(CharacterId id, double alpha, Blend blend) {
  Layer& layer = m_layers.back();
  if (layer.next_depth > kMaxDepth) throw Error("too many objects in one frame");
  Control c;
  c.place.depth = static_cast<uint16_t>(layer.next_depth++);
  c.place.character = id;
  c.place.alpha = alpha;
  c.place.blend = blend;
  layer.frame->controls.push_back(std::move(c));
  return layer.frame->controls.size() - 1;
}

void FrameSink::FillShape(const SinkPath& path, const FillStyle& fill, double alpha) {
  ShapeBuilder shape(m_movie->Settings().tolerance);
  shape.AddPath(path, true);
  // A path without edges paints nothing, so neither a character nor a depth is spent on it.
  if (!shape.HasEdges()) return;
  std::vector<CharacterId> refs;
  if (fill.kind == FillStyle::Kind::kBitmap) refs.push_back(fill.bitmap);
  Place(m_movie->AddShape(shape.DefineShape4(&fill, nullptr), std::move(refs)), alpha);
}

void FrameSink::FillPath(const SinkPath& path, engine::FillRule, const engine::Paint& paint) {
  Guarded([&] {
    FillStyle fill;
    if (const auto* colour = std::get_if<engine::Rgba>(&paint)) {
      fill.colour = ToColour(*colour);
    } else if (const auto* gradient = std::get_if<engine::Gradient>(&paint)) {
      fill = GradientFill(*gradient);
    } else {
      const auto& bitmap = std::get<engine::BitmapPaint>(paint);
      if (!bitmap.image) throw Error("bitmap paint without an image");
      const int32_t limit = m_movie->BitmapLimit();
      if (bitmap.image->width > limit || bitmap.image->height > limit) {
        if (bitmap.repeat) throw Error("repeating bitmap larger than a player takes");
        // Larger than a player takes: its tiles, inside the path.
        PushClip(path, engine::FillRule::kEvenOdd);
        // The tiles have to be placed between push and pop, because PopClip sets the clip's reach
        // from the depths used by then.
        DrawTiles(*bitmap.image, bitmap.to_target, 1, bitmap.smooth);
        PopClip();
        return;
      }
      fill.kind = FillStyle::Kind::kBitmap;
      fill.bitmap = m_movie->Bitmap(*bitmap.image);
      fill.matrix = FromSink(bitmap.to_target);
      fill.repeat = bitmap.repeat;
      fill.smooth = bitmap.smooth;
    }
    FillShape(path, fill);
  });
}

void FrameSink::StrokePath(const SinkPath& path, const engine::SinkStroke& stroke,
                           const engine::Rgba& colour) {
  Guarded([&] {
    if (!std::isfinite(stroke.width) || stroke.width < 0 || stroke.width > 0xFFFF) {
      throw Error("line width out of range");
    }
    ShapeBuilder shape(m_movie->Settings().tolerance);
    shape.AddPath(path, false);
    if (!shape.HasEdges()) return;
    LineStyle line;
    line.width = static_cast<uint16_t>(std::lround(stroke.width));
    line.cap = stroke.cap;
    line.join = stroke.join;
    line.miter_limit = std::isfinite(stroke.miter_limit) ? stroke.miter_limit : 10;
    line.colour = ToColour(colour);
    Place(m_movie->AddShape(shape.DefineShape4(nullptr, &line), {}));
  });
}

// Splits the em matrix into a text height and a matrix of about unit scale. With a 240, d -240 and
// b and c 0, the determinant is -57600, the height 240, and the matrix is left with 1 and -1.
// Glyph positions are then measured in that matrix's space, relative to the first glyph.
void FrameSink::DrawGlyphs(const engine::GlyphRun& run) {
  Guarded([&] {
    if (run.glyphs.empty()) return;
    if (!run.font) throw Error("glyph run without a font");
    const Matrix t = FromSink(run.em_to_target);
    const double det = t.a * t.d - t.b * t.c;
    if (!std::isfinite(det)) throw Error("text matrix is not finite");
    if (std::fabs(det) < 1e-9) return;  // flattened to nothing
    // The text's height in twips; the matrix keeps the rest of the shape.
    const double height = std::clamp(std::round(std::sqrt(std::fabs(det))), 1.0, 65535.0);
    FontDefinition& font = m_movie->Font(*run.font);
    auto text = std::make_unique<TextDefinition>();
    const engine::SinkPoint origin = run.glyphs.front().origin;
    text->matrix = Matrix{t.a / height, t.b / height, t.c / height, t.d / height, origin.x,
                          origin.y};
    const Matrix& m = text->matrix;
    const double mdet = m.a * m.d - m.b * m.c;
    TextDefinition::Record* record = nullptr;
    int32_t last_x = 0;
    for (const auto& g : run.glyphs) {
      if (!std::isfinite(g.origin.x) || !std::isfinite(g.origin.y) || !std::isfinite(g.advance)) {
        throw Error("glyph position is not finite");
      }
      const double dx = g.origin.x - origin.x, dy = g.origin.y - origin.y;
      // Undoes the text matrix with its inverse. With a 1, d -1 and b and c 0, mdet is -1, and a
      // glyph 120 to the right of the first has qx -120 / -1 = 120 and qy 0.
      const double qx = (m.d * dx - m.c * dy) / mdet, qy = (-m.b * dx + m.a * dy) / mdet;
      const int32_t x = ToTwips(qx, "glyph position"), y = ToTwips(qy, "glyph position");
      if (x < -0x8000 || x > 0x7FFF || y < -0x8000 || y > 0x7FFF) {
        throw Error("text run too wide for one text");
      }
      const uint32_t slot = font.Glyph(*run.font, g.glyph, g.unicode);
      // A glyph on the same baseline corrects the advance of the one before it to the real
      // distance between them. If that one was entered with 118 at x 0 and this one stands at 120,
      // it becomes 120. A change of y starts a new record instead.
      if (record && record->y == y) {
        record->glyphs.back().second = x - last_x;
      } else {
        record = &text->records.emplace_back();
        record->font = font.id;
        record->colour = ToColour(run.colour);
        record->height = static_cast<uint16_t>(height);
        record->x = x;
        record->y = y;
      }
      // The advance is in ems, hence the factor. It is provisional and lasts for the final glyph
      // of a record.
      record->glyphs.emplace_back(slot, ToTwips(g.advance * height, "glyph advance"));
      last_x = x;
      // The glyph's box, placed in the target.
      const Bounds& box = font.GlyphBounds(slot);
      if (!box.empty) {
        for (double ex : {double(box.xmin), double(box.xmax)}) {
          for (double ey : {double(box.ymin), double(box.ymax)}) {
            // Boxes count 20480 units to the em: an xmax of 10240 is half an em, or 120 twips
            // where t.a is 240. Taking all four corners keeps the bounds right for turned or
            // slanted text.
            const double u = ex / 20480.0, v = ey / 20480.0;
            text->bounds.Add(ToTwips(g.origin.x + t.a * u + t.c * v, "text bounds"),
                             ToTwips(g.origin.y + t.b * u + t.d * v, "text bounds"));
          }
        }
      }
    }
    // Glyphs without outlines, such as spaces, add no box, so a run of them gets a single point as
    // its bounds.
    if (text->bounds.empty) {
      text->bounds.Add(ToTwips(origin.x, "text bounds"), ToTwips(origin.y, "text bounds"));
    }
    Place(m_movie->Add(std::move(text)).id);
  });
}

void FrameSink::DrawTiles(const engine::SinkImage& image, const SinkMatrix& to_target,
                          double alpha, bool smooth) {
  const std::vector<uint8_t> pixels = Movie::Pixels(image);
  const int32_t limit = m_movie->BitmapLimit();
  for (int32_t y0 = 0; y0 < image.height; y0 += limit) {
    for (int32_t x0 = 0; x0 < image.width; x0 += limit) {
      engine::SinkImage tile;
      tile.width = std::min(limit, image.width - x0);
      tile.height = std::min(limit, image.height - y0);
      // Two tiles of one image differ in x0 or y0 and so in key, while drawing the same image
      // again gives the same keys.
      tile.key = image.key * 1000003u ^ (uint64_t(uint32_t(x0)) << 32 | uint32_t(y0));
      tile.rgba.resize(size_t(tile.width) * tile.height * 4);
      bool opaque = true;
      for (int32_t row = 0; row < tile.height; ++row) {
        const uint8_t* src = &pixels[(size_t(y0 + row) * image.width + x0) * 4];
        std::copy(src, src + size_t(tile.width) * 4, &tile.rgba[size_t(row) * tile.width * 4]);
      }
      for (size_t i = 3; i < tile.rgba.size(); i += 4) opaque = opaque && tile.rgba[i] == 255;
      tile.opaque = opaque;
      SinkMatrix at = to_target;
      // Moves the origin to the tile's corner: with a 20, c 0 and e 100, a tile at x0 1000 starts
      // at 20 * 1000 + 100 = 20100.
      at.e = to_target.a * x0 + to_target.c * y0 + to_target.e;
      at.f = to_target.b * x0 + to_target.d * y0 + to_target.f;
      FillStyle fill;
      fill.kind = FillStyle::Kind::kBitmap;
      fill.bitmap = m_movie->Bitmap(tile);
      fill.matrix = FromSink(at);
      fill.smooth = smooth;
      FillShape(ImageOutline(tile.width, tile.height, at), fill, alpha);
    }
  }
}

void FrameSink::DrawImage(const std::shared_ptr<const engine::SinkImage>& image,
                          const SinkMatrix& to_target, float alpha, bool smooth) {
  Guarded([&] {
    if (!image) throw Error("image without pixels");
    const double a = CheckedAlpha(alpha);
    // Called for its check: a bad matrix throws before a bitmap is added to the movie.
    FromSink(to_target);
    if (image->width <= 0 || image->height <= 0) throw Error("image size out of range");
    const int32_t limit = m_movie->BitmapLimit();
    if (image->width > limit || image->height > limit) {
      DrawTiles(*image, to_target, a, smooth);
      return;
    }
    FillStyle fill;
    fill.kind = FillStyle::Kind::kBitmap;
    fill.bitmap = m_movie->Bitmap(*image);
    fill.matrix = FromSink(to_target);
    fill.smooth = smooth;
    FillShape(ImageOutline(image->width, image->height, to_target), fill, a);
  });
}

void FrameSink::PushClip(const SinkPath& path, engine::FillRule) {
  Guarded([&] {
    ShapeBuilder shape(m_movie->Settings().tolerance);
    shape.AddPath(path, true);
    FillStyle fill;
    // A clip without area hides everything up to its pop.
    const size_t index = Place(m_movie->AddShape(shape.DefineShape4(&fill, nullptr), {}));
    Layer& layer = m_layers.back();
    Control& c = layer.frame->controls[index];
    // A clip depth other than zero is what makes the placement a clip. Until PopClip it reaches no
    // further than its own depth.
    c.place.clip_depth = c.place.depth;
    layer.clips.push_back(index);
  });
}

void FrameSink::PopClip() {
  Guarded([&] {
    Layer& layer = m_layers.back();
    if (layer.clips.empty()) throw Error("clip popped that was never pushed");
    Control& c = layer.frame->controls[layer.clips.back()];
    layer.clips.pop_back();
    // The last depth used so far becomes the clip's reach. A clip at 3 with objects at 4 to 6
    // leaves next_depth at 7 and gets 6; with nothing drawn since the push it keeps 3. The lower
    // bound also holds if SetCurrentDepth has moved the counter back.
    c.place.clip_depth = static_cast<uint16_t>(
        std::max<uint32_t>(c.place.depth, std::min<uint32_t>(layer.next_depth - 1, kMaxDepth)));
  });
}

// Redirects drawing into a new sprite until the matching EndGroup. The blend's range is checked
// first because Bit shifts by it.
void FrameSink::BeginGroup(const engine::SinkGroup& group) {
  Guarded([&] {
    CheckedAlpha(group.alpha);
    if (static_cast<int>(group.blend) >= engine::kBlendModeCount) throw Error("unknown blend mode");
    // With the base layer counted, this lets 256 groups be open at once, well within the 1000
    // levels Emit follows.
    if (m_layers.size() > 256) throw Error("groups nest too deeply");
    const bool native = (kNativeModes & Bit(group.blend)) != 0;
    if (!native && !(m_shader_modes & Bit(group.blend))) throw Error("blend mode not supported");
    auto& sprite = m_movie->Add(std::make_unique<SpriteDefinition>());
    Layer layer;
    layer.timeline = &sprite.timeline;
    layer.frame = &sprite.timeline.NewFrame();
    layer.sprite = sprite.id;
    layer.group = group;
    if (!native && m_namer) layer.shader_name = m_namer(sprite.id, group.blend);
    m_layers.push_back(std::move(layer));
  });
}

// The layer comes off first so that Place puts the finished sprite into the layer around it, with
// the group's alpha and blend.
void FrameSink::EndGroup() {
  Guarded([&] {
    if (m_layers.size() < 2) throw Error("group ended that was never begun");
    Layer done = std::move(m_layers.back());
    m_layers.pop_back();
    if (!done.clips.empty()) throw Error("group ended with clips still pushed");
    const Blend blend = NativeBlend(done.group.blend);
    // A mode SWF lacks is drawn by its shader, found by the sprite's name.
    Place(done.sprite, done.group.alpha, blend == Blend::kNormal ? Blend::kNone : blend);
    if (!done.shader_name.empty()) {
      Timeline& main = m_movie->Main();
      Layer& base = m_layers.front();
      // AddSymbol accepts nothing but the movie's own frames. A sink that draws into a sprite
      // therefore uses the movie's first frame, made here if there is none.
      Frame& frame = base.timeline->TopLevel()
                         ? *base.frame
                         : (main.FrameCount() ? main.FrameAt(0) : main.NewFrame());
      m_movie->AddSymbol(main, frame, done.sprite, done.shader_name);
    }
  });
}

}  // namespace meetrix::swf
