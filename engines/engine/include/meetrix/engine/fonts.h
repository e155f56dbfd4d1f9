#pragma once
// Font sets and fonts of the font replacement, over MuPDF's font machinery
// (FreeType inside). Both are reference counted and made unowned (count 0)
// like every factory result; the last Release frees them. A font set finds
// fonts in the resource folders it was made with, and MuPDF's built-in
// standard fonts by their PostScript names.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "meetrix/engine/pdf.h"

namespace meetrix::engine {

struct FontSet;
struct Font;

MEETRIX_ENGINE_API FontSet* NewFontSet(const std::vector<std::string>& directories);
MEETRIX_ENGINE_API int32_t FontSetAddRef(FontSet* set);
MEETRIX_ENGINE_API void FontSetRelease(FontSet* set);
MEETRIX_ENGINE_API int LiveFontSets();

// Either kind, for the library's common AddRef and Release: 0 when the
// handle is neither.
MEETRIX_ENGINE_API int32_t FontObjectAddRef(void* object);
MEETRIX_ENGINE_API void FontObjectRelease(void* object);
MEETRIX_ENGINE_API bool IsFontSet(const void* object);
MEETRIX_ENGINE_API bool IsFont(const void* object);

// A font file (TrueType, OpenType, Type 1, CFF) of at most 64 MiB; raises
// kFileOpen, kOutOfRange or kDamaged.
MEETRIX_ENGINE_API Font* LoadFont(const std::string& path, int32_t index);
MEETRIX_ENGINE_API void FontRelease(Font* font);
MEETRIX_ENGINE_API int LiveFonts();

// The font whose PostScript name is `name` (case-sensitive), from the set's
// own fonts, then its folders (files found once and remembered, at most
// 4096 files, 4 levels deep), then the built-in standard fonts; null when
// none has it. The set keeps what it found: AddRef to hold it longer.
MEETRIX_ENGINE_API Font* FindFontByName(FontSet* set, const std::string& name);
// The first font of the family with the style (both compared without case;
// an empty style matches "Regular" and "Roman").
MEETRIX_ENGINE_API Font* FindFontByFamily(FontSet* set, const std::string& family,
                                          const std::string& style);
// Adds a font file to the set; the set holds a reference. Raises as
// LoadFont.
MEETRIX_ENGINE_API Font* FontSetAddFontFile(FontSet* set, const std::string& path);
// Adds resource folders to the set, searched after the ones it has.
MEETRIX_ENGINE_API void FontSetAddDirectories(FontSet* set, const std::vector<std::string>& dirs);
// Forgets what the set found in its folders, so the next search reads them
// again; the fonts it holds stay.
MEETRIX_ENGINE_API void FontSetSync(FontSet* set);
// False when the font was not the set's own.
MEETRIX_ENGINE_API bool FontSetRemoveFont(FontSet* set, Font* font);
// True for a font the set added or found.
MEETRIX_ENGINE_API bool FontSetHasFont(FontSet* set, Font* font);

struct FontInfo {
  std::string postscript_name;
  std::string family;
  std::string style;
  std::string full_name;
  std::string version;    // the name table's version string
  std::string vendor_id;  // four characters of the OS/2 table, or empty
  int32_t glyph_count = 0;
  int32_t units_per_em = 0;
  int32_t bbox[4] = {0, 0, 0, 0};  // left, bottom, right, top in font units
  bool sfnt = false;               // TrueType or OpenType
  bool outlines = false;
  bool cff = false;  // CFF outlines, bare or in OpenType
  std::string copyright, trademark, license, license_url;
  double italic_angle = 0;   // degrees, counter-clockwise from vertical
  double revision = 0;       // the head table's font revision
  int32_t weight_class = 0;  // OS/2 weight and width classes, 0 without the table
  int32_t width_class = 0;
  int32_t embedding = 0;                                    // OS/2 fsType bits
  int32_t underline_position = 0, underline_thickness = 0;  // font units
  bool glyph_names = false;
  std::vector<std::pair<int32_t, int32_t>> cmaps;  // platform and encoding of each
};
MEETRIX_ENGINE_API FontInfo FontInfoOf(Font* font);
// The glyph's advance width in font units; raises kOutOfRange for a glyph
// the font lacks.
MEETRIX_ENGINE_API int32_t GlyphAdvance(Font* font, int32_t glyph);
// The glyph's name; raises kOutOfRange for a glyph the font lacks or a font
// without names.
MEETRIX_ENGINE_API std::string GlyphName(Font* font, int32_t glyph);
// The glyph of a glyph name (the font's own names, else the name's Unicode
// character), 0 when the font has none.
MEETRIX_ENGINE_API int32_t GlyphForName(Font* font, const std::string& name);
// The 256 glyph names of a predefined PDF encoding ("StandardEncoding",
// "MacRomanEncoding", "MacExpertEncoding", "WinAnsiEncoding"); an empty name
// for a code without one. False for any other name.
MEETRIX_ENGINE_API bool PredefinedEncodingNames(const std::string& encoding,
                                                std::vector<std::string>& names);
// A CMap MuPDF carries ("Identity-H", "UniJIS-UTF16-H", ...): its own name
// and writing mode (0 horizontal, 1 vertical). False when there is none.
MEETRIX_ENGINE_API bool PredefinedCMap(const std::string& name, std::string& cmap_name,
                                       int32_t& wmode);
// The glyph of a Unicode character, 0 when the font has none.
MEETRIX_ENGINE_API int32_t GlyphForUnicode(Font* font, int32_t unicode);

}  // namespace meetrix::engine
