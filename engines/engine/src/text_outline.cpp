// Text as outlines: MuPDF loads the font and outlines each glyph; the glyphs
// are placed along the baseline by their advances.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "internal.h"
#include "meetrix/engine/path_ops.h"

namespace meetrix::engine {
namespace {

// Points in MuPDF's own walk, collected in place: the walker runs inside
// MuPDF's error frame, so nothing here may throw or allocate through C++.
struct Collected {
  SinkPath* out;
  fz_matrix m;
  fz_point start, current;
  bool failed = false;
};

void Put(Collected* c, SinkPath::Verb verb, std::initializer_list<fz_point> points) noexcept {
  try {
    c->out->verbs.push_back(verb);
    for (fz_point p : points) {
      const fz_point t = fz_transform_point(p, c->m);
      c->out->points.push_back(SinkPoint{t.x, t.y});
    }
  } catch (...) {
    c->failed = true;
  }
}

void Move(fz_context*, void* arg, float x, float y) {
  auto* c = static_cast<Collected*>(arg);
  c->start = c->current = fz_make_point(x, y);
  Put(c, SinkPath::Verb::kMove, {c->current});
}
void Line(fz_context*, void* arg, float x, float y) {
  auto* c = static_cast<Collected*>(arg);
  c->current = fz_make_point(x, y);
  Put(c, SinkPath::Verb::kLine, {c->current});
}
void Curve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
  auto* c = static_cast<Collected*>(arg);
  c->current = fz_make_point(x3, y3);
  Put(c, SinkPath::Verb::kCubic, {fz_make_point(x1, y1), fz_make_point(x2, y2), c->current});
}
void Close(fz_context*, void* arg) {
  auto* c = static_cast<Collected*>(arg);
  Put(c, SinkPath::Verb::kClose, {});
  c->current = c->start;
}
void Quad(fz_context*, void* arg, float x1, float y1, float x2, float y2) {
  auto* c = static_cast<Collected*>(arg);
  c->current = fz_make_point(x2, y2);
  Put(c, SinkPath::Verb::kQuad, {fz_make_point(x1, y1), c->current});
}

const fz_path_walker kCollect = {Move, Line, Curve, Close, Quad, nullptr, nullptr, nullptr};

// The next code point of `text` from `at`, U+FFFD for a malformed sequence.
int32_t NextCodePoint(const std::string& text, size_t* at) {
  int rune = 0;
  const size_t left = text.size() - *at;
  // fz_chartorune reads up to four bytes: a short tail is copied out first.
  char tail[8] = {};
  std::memcpy(tail, text.data() + *at, std::min<size_t>(left, 4));
  *at += size_t(std::max(1, fz_chartorune(&rune, tail)));
  return rune;
}

}  // namespace

SinkPath TextOutline(const std::vector<uint8_t>& font, const std::string& utf8, double size,
                     SinkPoint origin) {
  if (font.empty() || font.size() > size_t(INT32_MAX)) throw EngineError(kBadParameter, "no font");
  if (!std::isfinite(size) || !std::isfinite(origin.x) || !std::isfinite(origin.y)) {
    throw EngineError(kBadParameter, "text placement is not finite");
  }
  fz_context* ctx = NewClonedContext();
  if (!ctx) throw std::bad_alloc();
  std::vector<int32_t> runes;
  for (size_t at = 0; at < utf8.size();) runes.push_back(NextCodePoint(utf8, &at));
  SinkPath out;
  Collected collected{&out, fz_identity, {}, {}, false};
  Collected* c = &collected;
  const int32_t* r = runes.data();
  const size_t count = runes.size();
  fz_font* loaded = nullptr;
  try {
    Guarded(ctx, kBadParameter, "font", [&] {
      fz_path* path = nullptr;
      fz_var(path);
      fz_var(loaded);
      fz_try(ctx) {
        loaded = fz_new_font_from_memory(ctx, nullptr, font.data(), int(font.size()), 0, 0);
        float pen = 0;
        for (size_t i = 0; i < count; ++i) {
          const int glyph = fz_encode_character(ctx, loaded, r[i]);
          // Em units, y up, to the baseline's place, y down.
          c->m = fz_concat(fz_translate(pen, 0), fz_scale(float(size), -float(size)));
          c->m = fz_concat(c->m, fz_translate(float(origin.x), float(origin.y)));
          path = fz_outline_glyph(ctx, loaded, glyph, fz_identity);
          if (path) fz_walk_path(ctx, path, &kCollect, c);
          fz_drop_path(ctx, path);
          path = nullptr;
          pen += fz_advance_glyph(ctx, loaded, glyph, 0);
        }
      }
      fz_always(ctx) {
        fz_drop_path(ctx, path);
        fz_drop_font(ctx, loaded);
      }
      fz_catch(ctx) {
        fz_rethrow(ctx);
      }
    });
  } catch (...) {
    fz_drop_context(ctx);
    throw;
  }
  fz_drop_context(ctx);
  if (collected.failed) throw std::bad_alloc();
  for (const SinkPoint& p : out.points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      throw EngineError(kBadParameter, "text outline is not finite");
    }
  }
  return out;
}

}  // namespace meetrix::engine
