#pragma once
// The model of one SWF movie: its header settings, the characters it
// defines, its timeline and the timelines of its sprites. Export writes the
// whole movie in a valid order: definitions at the top level, each before its
// first use; within a frame binary data, then code, then symbol classes, then
// the display list. The same calls give the same bytes.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "meetrix/swf/shape.h"
#include "meetrix/swf/tag_writer.h"

namespace meetrix::engine {
struct SinkImage;
class SinkFont;
}  // namespace meetrix::engine

namespace meetrix::swf {

// PlaceObject3's blend modes.
enum class Blend : uint8_t {
  kNone = 0,
  kNormal = 1,
  kMultiply = 3,
  kScreen = 4,
  kLighten = 5,
  kDarken = 6,
  kDifference = 7,
  kOverlay = 13,
  kHardLight = 14,
};

struct Placement {
  uint16_t depth = 0;
  CharacterId character = 0;  // 0 when only moving what is at the depth
  bool move = false;
  bool has_matrix = false;
  Matrix matrix;
  std::string name;
  uint16_t clip_depth = 0;  // 0: not a clip layer
  Blend blend = Blend::kNone;
  double alpha = 1;
};

struct Control {
  enum class Kind : uint8_t { kPlace, kRemove, kStartSound, kStopSound, kAction };
  Kind kind = Kind::kPlace;
  Placement place;
  uint16_t depth = 0;
  CharacterId sound = 0;
  Bytes actions;
};

struct Frame {
  std::vector<Control> controls;
  // The movie's own frames only.
  std::vector<std::pair<CharacterId, Bytes>> binary;
  std::vector<Bytes> abc;
  std::vector<std::pair<CharacterId, Bytes>> init_actions;
  std::vector<Bytes> actions;
  std::vector<std::pair<CharacterId, std::string>> symbols;
};

class Timeline {
 public:
  explicit Timeline(bool top_level) : m_top_level(top_level) {}
  bool TopLevel() const { return m_top_level; }
  Frame& NewFrame();
  size_t FrameCount() const { return m_frames.size(); }
  Frame& FrameAt(size_t index) { return *m_frames.at(index); }
  const Frame& FrameAt(size_t index) const { return *m_frames.at(index); }

 private:
  bool m_top_level;
  std::vector<std::unique_ptr<Frame>> m_frames;
};

class Movie;

// A character definition, written when the movie is exported.
class Definition {
 public:
  virtual ~Definition() = default;
  CharacterId id = 0;
  size_t frame = 0;  // the movie frame it was made in
  virtual std::vector<CharacterId> Dependencies() const = 0;
  virtual void Write(Bytes& out, const Movie& movie) const = 0;
};

class SpriteDefinition final : public Definition {
 public:
  Timeline timeline{false};
  bool in_definition = false;
  std::vector<CharacterId> Dependencies() const override;
  void Write(Bytes& out, const Movie& movie) const override;
};

class ButtonDefinition final : public Definition {
 public:
  CharacterId up = 0, over = 0, down = 0, hit = 0;
  bool in_definition = false;
  std::vector<CharacterId> Dependencies() const override;
  void Write(Bytes& out, const Movie& movie) const override;
};

class SoundDefinition final : public Definition {
 public:
  int32_t format = 0, rate = 0, size = 0, type = 0;
  uint32_t samples = 0;
  Bytes data;
  bool in_definition = false;
  std::vector<CharacterId> Dependencies() const override { return {}; }
  void Write(Bytes& out, const Movie& movie) const override;
};

class VideoDefinition final : public Definition {
 public:
  uint16_t width = 0, height = 0;
  bool in_definition = false;
  std::vector<CharacterId> Dependencies() const override { return {}; }
  void Write(Bytes& out, const Movie& movie) const override;
};

// A finished tag body (shapes, bitmaps) and what it refers to.
class RawDefinition final : public Definition {
 public:
  uint16_t code = 0;
  Bytes body;
  std::vector<CharacterId> refs;
  std::vector<CharacterId> Dependencies() const override { return refs; }
  void Write(Bytes& out, const Movie& movie) const override;
};

// One font's glyphs as used in this movie, stored once per font content.
class FontDefinition final : public Definition {
 public:
  std::string name;
  bool bold = false, italic = false;
  // Adds the glyph when new (its outline taken from the font) and returns
  // its slot.
  uint32_t Glyph(const engine::SinkFont& font, uint32_t glyph, uint32_t unicode);
  // The index of a slot in the written glyph table (sorted by code).
  uint16_t IndexOf(uint32_t slot) const;
  // The outline's box in DefineFont3 units (20480 an em); empty without one.
  const Bounds& GlyphBounds(uint32_t slot) const;
  size_t GlyphCount() const { return m_glyphs.size(); }
  std::vector<CharacterId> Dependencies() const override { return {}; }
  void Write(Bytes& out, const Movie& movie) const override;

 private:
  struct Entry {
    uint16_t code;
    Bytes shape;
    Bounds bounds;
  };
  std::vector<Entry> m_glyphs;
  std::unordered_map<uint32_t, uint32_t> m_slots;
  std::set<uint16_t> m_codes;
  uint32_t m_next_private = 0xE000;
};

class TextDefinition final : public Definition {
 public:
  struct Record {
    CharacterId font = 0;
    Colour colour;
    uint16_t height = 0;
    int32_t x = 0, y = 0;
    std::vector<std::pair<uint32_t, int32_t>> glyphs;  // font slot, advance
  };
  Bounds bounds;
  Matrix matrix;
  std::vector<Record> records;
  std::vector<CharacterId> Dependencies() const override;
  void Write(Bytes& out, const Movie& movie) const override;
};

struct MovieSettings {
  int32_t version = 9;
  double frame_rate = 12;
  int32_t width_twips = 0, height_twips = 0;
  bool has_background = false;
  Colour background{255, 255, 255, 255};
  bool network = false;
  bool as3 = false;
  double tolerance = 10;  // twips
  int32_t jpeg_quality = 80;
  int32_t raster_compression = 0;  // 0 automatic, 1 lossless, 2 JPEG
  int32_t export_flags = 0;
  bool preserve_gradients = true;
};

class Movie {
 public:
  Movie();
  ~Movie();
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  MovieSettings& Settings() { return m_settings; }
  const MovieSettings& Settings() const { return m_settings; }
  void SetVersion(int32_t version);
  void SetFrameRate(double rate);
  void SetFrameSize(int32_t width_points, int32_t height_points);
  void SetBackground(double red, double green, double blue);
  void SetTolerance(double twips);
  void SetJpegQuality(int32_t quality);
  void SetRasterCompression(int32_t mode);
  void EnableAs3();

  Timeline& Main() { return m_main; }
  const Timeline& Main() const { return m_main; }

  // The next character id; the 65,536th fails.
  CharacterId NewId();
  template <typename T>
  T& Add(std::unique_ptr<T> definition) {
    T& added = *definition;
    added.id = NewId();
    added.frame = m_main.FrameCount() ? m_main.FrameCount() - 1 : 0;
    m_definitions.emplace(added.id, std::move(definition));
    return added;
  }
  Definition* Find(CharacterId id) const;
  CharacterId AddShape(Bytes body_without_id, std::vector<CharacterId> refs);

  // Code and names; `frame` belongs to `timeline`.
  void AddAbc(const Timeline& timeline, Frame& frame, Bytes code);
  // kind 0: frame actions; 1: initialisation actions of a new clip exported
  // under the name.
  void AddActions(const Timeline& timeline, Frame& frame, Bytes actions, int32_t kind,
                  const std::string& name);
  void AddSymbol(const Timeline& timeline, Frame& frame, CharacterId id, const std::string& name);
  void AddBinaryData(const Timeline& timeline, Frame& frame, Bytes data, const std::string& name);
  void AddExport(CharacterId id, const std::string& name);

  // Bitmaps and fonts shared by every drawing into the movie.
  int32_t BitmapLimit() const;  // the largest side a bitmap may have
  // The bitmap character of an image no larger than the limit.
  CharacterId Bitmap(const engine::SinkImage& image);
  // The image as RGBA pixels, decoding its JPEG bytes when it has no others.
  static std::vector<uint8_t> Pixels(const engine::SinkImage& image);
  FontDefinition& Font(const engine::SinkFont& font);

  // The first failure marks the movie; Export then refuses it.
  void Fail(const std::string& message);
  const std::string& Failure() const { return m_failure; }

  Bytes Export(bool compressed) const;

 private:
  void Emit(Bytes& out, CharacterId id, std::set<CharacterId>& emitted,
            std::set<CharacterId>& open) const;
  void CheckCodeKind(bool as3);
  void ClaimName(const std::string& name);

  MovieSettings m_settings;
  Timeline m_main{true};
  std::map<CharacterId, std::unique_ptr<Definition>> m_definitions;
  std::set<CharacterId> m_binary_ids;
  std::vector<std::pair<CharacterId, std::string>> m_exports;
  std::set<std::string> m_symbol_names;
  std::set<std::string> m_export_names;
  std::unordered_map<uint64_t, CharacterId> m_bitmaps;
  std::unordered_map<uint64_t, CharacterId> m_fonts;
  uint32_t m_next_id = 1;
  bool m_has_as2 = false;
  bool m_has_as3_code = false;
  std::string m_failure;
};

}  // namespace meetrix::swf
