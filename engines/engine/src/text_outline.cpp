// Text as outlines: MuPDF loads the font and outlines each glyph; the glyphs
// are placed along the baseline by their advances.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "internal.h"
#include "meetrix/engine/path_ops.h"
#include "vector_device.h"

namespace meetrix::engine {
namespace {

// The next code point of `text` from `at`, U+FFFD for a malformed sequence.
int32_t NextCodePoint(const std::string& text, size_t* at) {
  int rune = 0;
  // fz_chartorune reads up to four bytes: a short tail is copied out first.
  char tail[8] = {};
  std::memcpy(tail, text.data() + *at, std::min<size_t>(text.size() - *at, 4));
  *at += size_t(std::max(1, fz_chartorune(&rune, tail)));
  return rune;
}

// A context of our own and the font loaded in it, dropped together.
struct Loaded {
  fz_context* ctx = nullptr;
  fz_font* font = nullptr;
  Loaded() : ctx(NewClonedContext()) {
    if (!ctx) throw std::bad_alloc();
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  ~Loaded() {
    fz_drop_font(ctx, font);
    fz_drop_context(ctx);
  }
};

}  // namespace

SinkPath TextOutline(const std::vector<uint8_t>& font, const std::string& utf8, double size,
                     SinkPoint origin) {
  if (font.empty() || font.size() > size_t(INT32_MAX)) throw EngineError(kBadParameter, "no font");
  if (!std::isfinite(size) || !std::isfinite(origin.x) || !std::isfinite(origin.y)) {
    throw EngineError(kBadParameter, "text placement is not finite");
  }
  Loaded loaded;
  fz_context* ctx = loaded.ctx;
  fz_font* f = nullptr;
  Guarded(ctx, kBadParameter, "font",
          [&] { f = fz_new_font_from_memory(ctx, nullptr, font.data(), int(font.size()), 0, 0); });
  loaded.font = f;
  SinkPath out;
  float pen = 0;
  for (size_t at = 0; at < utf8.size();) {
    const int32_t rune = NextCodePoint(utf8, &at);
    fz_path* path = nullptr;
    float advance = 0;
    Guarded(ctx, kBadParameter, "font", [&] {
      const int glyph = fz_encode_character(ctx, f, rune);
      advance = fz_advance_glyph(ctx, f, glyph, 0);
      path = fz_outline_glyph(ctx, f, glyph, fz_identity);
    });
    // Em units, y up, to the baseline's place, y down.
    const fz_matrix m =
        fz_concat(fz_concat(fz_translate(pen, 0), fz_scale(float(size), -float(size))),
                  fz_translate(float(origin.x), float(origin.y)));
    bool finite = true;
    try {
      if (path) finite = OutlineToSinkPath(ctx, path, m, &out);
    } catch (...) {
      fz_drop_path(ctx, path);
      throw;
    }
    fz_drop_path(ctx, path);
    if (!finite) throw EngineError(kBadParameter, "text outline is not finite");
    pen += advance;
  }
  return out;
}

}  // namespace meetrix::engine
