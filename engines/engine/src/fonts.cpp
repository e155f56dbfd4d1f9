// Font sets and fonts. Fonts are MuPDF fonts; their names and metrics come
// from the FreeType face inside, read under MuPDF's FreeType lock. Resource
// folders are indexed once per set with a FreeType library of our own that
// only reads the faces' names.

#include "meetrix/engine/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_FONT_FORMATS_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "internal.h"

namespace meetrix::engine {

namespace {

// Loads fonts from files, folders and MuPDF's built-in set, and hands them out as counted handles.
// LoadFont and LoadBuiltIn wrap a MuPDF font through Adopt, which reads its names and metrics
// once, so later queries mostly use the stored FontInfo. A handle coming in is looked up in g_live
// before it is followed. A FontSet searches the fonts it holds, then an index of its folders built
// on first need, and keeps one reference to what it finds. Where both are needed, a set's mutex is
// taken before g_live_mutex, never after it.
enum class FontKind : uint32_t { kSet = 0x51465345, kFont = 0x5146464f };

// The destructor is virtual because FontObjectRelease deletes through this base. `kind` tells the
// two types apart once a handle has arrived as a plain pointer.
struct Counted {
  explicit Counted(FontKind k) : kind(k) {}
  virtual ~Counted() = default;
  const FontKind kind;
  std::atomic<int32_t> references{0};  // unowned until its first AddRef
};

// Live objects, so a handle of another kind, or one already freed, is
// refused rather than followed.
std::mutex g_live_mutex;
// Addresses of existing objects, guarded by g_live_mutex. An address enters once its object is set
// up and leaves before the object is deleted.
std::unordered_set<const Counted*> g_live;
std::atomic<int> g_live_sets{0};
std::atomic<int> g_live_fonts{0};

void Track(const Counted* object) {
  std::lock_guard lock(g_live_mutex);
  g_live.insert(object);
}

// Compares the address without reading through it, so a stale pointer can be asked about. The cast
// from void relies on Counted being the first and only base of Font and FontSet, which gives all
// three the same address. Null yields null.
Counted* LiveObject(const void* object) {
  std::lock_guard lock(g_live_mutex);
  auto* counted = static_cast<const Counted*>(object);
  return object && g_live.count(counted) ? const_cast<Counted*>(counted) : nullptr;
}

// The calling thread's context, or a clone of the base context for this
// scope when the thread has none.
class ContextScope {
 public:
  // A MuPDF context must not be used by two threads at once, so a thread without one gets a clone,
  // and m_owned tells the destructor to drop it. A thread's own context is merely borrowed. Throws
  // bad_alloc when no clone can be made.
  ContextScope() {
    if (ThreadStarted()) {
      m_ctx = Ctx();
    } else {
      m_ctx = NewClonedContext();
      m_owned = true;
      if (!m_ctx) throw std::bad_alloc();
    }
  }
  ~ContextScope() {
    if (m_owned) fz_drop_context(m_ctx);
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  fz_context* Get() const { return m_ctx; }

 private:
  fz_context* m_ctx = nullptr;
  bool m_owned = false;
};

// MuPDF's FreeType lock, taken through the context's lock procedures
// (fz_lock itself calls lock-order checks that only debug MuPDF builds have).
class FreeTypeLock {
 public:
  explicit FreeTypeLock(fz_context* ctx) : m_ctx(ctx) {
    m_ctx->locks.lock(m_ctx->locks.user, FZ_LOCK_FREETYPE);
  }
  ~FreeTypeLock() { m_ctx->locks.unlock(m_ctx->locks.user, FZ_LOCK_FREETYPE); }
  FreeTypeLock(const FreeTypeLock&) = delete;
  FreeTypeLock& operator=(const FreeTypeLock&) = delete;

 private:
  fz_context* m_ctx;
};

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A name-table entry as UTF-8: Windows Unicode names first, then Mac Roman
// ones taken as ASCII.
std::string SfntName(FT_Face face, FT_UShort id) {
  std::string mac;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != id) continue;
    if (name.platform_id == TT_PLATFORM_MICROSOFT && name.string_len % 2 == 0) {
      // The table stores these names as big-endian UTF-16 without a mark. The two bytes put in
      // front are the byte order mark by which a PDF text string is known to be UTF-16.
      std::string utf16be = "\xFE\xFF";
      utf16be.append(reinterpret_cast<const char*>(name.string), name.string_len);
      return PdfTextToUtf8(utf16be);
    }
    if (name.platform_id == TT_PLATFORM_MACINTOSH && mac.empty()) {
      // Bytes above 127 mean other characters in Mac Roman than in UTF-8, so each becomes a
      // question mark: 41 8A gives "A?". The string has no terminator, hence the loop by length.
      for (FT_UInt k = 0; k < name.string_len; ++k) {
        const unsigned char c = name.string[k];
        mac += c < 0x80 ? static_cast<char>(c) : '?';
      }
    }
  }
  return mac;
}

// FreeType returns null for a name the face does not have, and building a string from null is
// undefined.
std::string FaceText(const char* text) {
  return text ? std::string(text) : std::string();
}

bool FontFileName(const std::filesystem::path& path) {
  static const char* const kExtensions[] = {".ttf", ".otf", ".ttc", ".otc",
                                            ".pfb", ".pfa", ".cff", ".t1"};
  const std::string ext = Lower(path.extension().string());
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* e) { return ext == e; });
}

// Bounds on the scan, so a huge folder tree or a collection claiming many faces cannot stall a
// lookup. The file limit is shared by all folders of a set, in their order.
constexpr size_t kMaxIndexedFiles = 4096;
constexpr int kMaxIndexDepth = 4;
constexpr FT_Long kMaxFacesPerFile = 64;

struct FaceEntry {
  std::string path;
  int32_t index;
  std::string postscript_name;
  std::string family;
  std::string style;
};

}  // namespace

struct Font : Counted {
  Font() : Counted(FontKind::kFont) {}
  // A destructor must not throw, yet making a context for a foreign thread can, so the error stops
  // here.
  ~Font() override {
    try {
      ContextScope scope;
      fz_drop_font(scope.Get(), font);
    } catch (...) {
      // Out of memory for a context: the font's memory goes with the process.
    }
  }
  fz_font* font = nullptr;
  FontInfo info;
};

struct FontSet : Counted {
  FontSet() : Counted(FontKind::kSet) {}
  // Gives back the set's own references; a font that someone else also holds lives on.
  ~FontSet() override {
    for (Font* font : fonts) FontRelease(font);
  }
  std::vector<std::string> directories;
  // Guards the folders, fonts, index flag and faces below and above it. Code that reads or changes
  // them after the set is handed out holds it.
  std::mutex mutex;
  std::vector<Font*> fonts;  // added or found, one reference each
  // False means that `faces` must be rebuilt before it is searched. An index that found nothing
  // still counts as built.
  bool indexed = false;
  std::vector<FaceEntry> faces;
};

namespace {

// Called with the set's mutex held. Failures shorten the index instead of raising: an unreadable
// folder ends its own walk, and a file FreeType cannot open is left out.
void IndexFolders(FontSet* set) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  size_t files = 0;
  for (const std::string& directory : set->directories) {
    std::error_code error;
    auto options = std::filesystem::directory_options::skip_permission_denied;
    std::filesystem::recursive_directory_iterator it(directory, options, error), end;
    for (; !error && it != end && files < kMaxIndexedFiles; it.increment(error)) {
      // Entries directly in the folder have depth 0, so files up to four levels of subfolders down
      // are still seen.
      if (it.depth() >= kMaxIndexDepth) it.disable_recursion_pending();
      if (!it->is_regular_file(error) || !FontFileName(it->path())) continue;
      ++files;
      const std::string path = it->path().string();
      // The number of faces is known only after one has been opened, so the loop starts with one
      // and takes the real count from the face. A collection of three is read at indices 0, 1 and
      // 2.
      FT_Long faces = 1;
      for (FT_Long index = 0; index < faces && index < kMaxFacesPerFile; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), index, &face) != 0) break;
        faces = face->num_faces;
        set->faces.push_back({path, static_cast<int32_t>(index),
                              FaceText(FT_Get_Postscript_Name(face)), FaceText(face->family_name),
                              FaceText(face->style_name)});
        FT_Done_Face(face);
      }
    }
  }
  FT_Done_FreeType(library);
}

// Runs once, from Adopt, before the font can be reached by others. The FreeType lock is held
// throughout, since a face must not be used by two threads at once. A font without a FreeType face
// keeps its default info.
void FillInfo(fz_context* ctx, Font* font) {
  FreeTypeLock lock(ctx);
  auto face = static_cast<FT_Face>(fz_font_ft_face(ctx, font->font));
  if (!face) return;
  FontInfo& info = font->info;
  info.postscript_name = FaceText(FT_Get_Postscript_Name(face));
  info.family = FaceText(face->family_name);
  info.style = FaceText(face->style_name);
  info.full_name = SfntName(face, TT_NAME_ID_FULL_NAME);
  // Without a name entry the full name is put together: family "Foo" with style "Bold" gives "Foo
  // Bold", and no style gives "Foo".
  if (info.full_name.empty()) {
    info.full_name = info.style.empty() ? info.family : info.family + " " + info.style;
  }
  info.version = SfntName(face, TT_NAME_ID_VERSION_STRING);
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->version != 0xFFFF) {
    info.vendor_id.assign(reinterpret_cast<const char*>(os2->achVendID), 4);
  }
  info.glyph_count = static_cast<int32_t>(face->num_glyphs);
  info.units_per_em = face->units_per_EM;
  info.bbox[0] = static_cast<int32_t>(face->bbox.xMin);
  info.bbox[1] = static_cast<int32_t>(face->bbox.yMin);
  info.bbox[2] = static_cast<int32_t>(face->bbox.xMax);
  info.bbox[3] = static_cast<int32_t>(face->bbox.yMax);
  info.sfnt = FT_IS_SFNT(face) != 0;
  info.outlines = FT_IS_SCALABLE(face) != 0;
  const char* format = FT_Get_Font_Format(face);
  info.cff = format && std::string_view(format) == "CFF";
  info.copyright = SfntName(face, TT_NAME_ID_COPYRIGHT);
  info.trademark = SfntName(face, TT_NAME_ID_TRADEMARK);
  info.license = SfntName(face, TT_NAME_ID_LICENSE);
  info.license_url = SfntName(face, TT_NAME_ID_LICENSE_URL);
  info.underline_position = face->underline_position;
  info.underline_thickness = face->underline_thickness;
  if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
    // A 16.16 fixed-point number: -786432 / 65536 is -12 degrees. The Type 1 record further down
    // holds whole degrees instead and is asked only when there is no such table.
    info.italic_angle = post->italicAngle / 65536.0;
    // FreeType centres the line; the table gives its top.
    info.underline_position = post->underlinePosition;
  } else if (PS_FontInfoRec ps; FT_Get_PS_Font_Info(face, &ps) == 0) {
    info.italic_angle = static_cast<double>(ps.italic_angle);
  }
  if (auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD))) {
    info.revision = head->Font_Revision / 65536.0;
  }
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->version != 0xFFFF) {
    info.weight_class = os2->usWeightClass;
    info.width_class = os2->usWidthClass;
    info.embedding = os2->fsType;
  }
  info.glyph_names = FT_HAS_GLYPH_NAMES(face) != 0;
  // An sfnt's maps are its cmap table's; FreeType adds synthetic ones (a
  // CFF's own encoding) that the file does not list.
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    // FreeType answers a negative format for a map that does not come from a cmap table. Other
    // kinds of font have no such table, so their maps are all listed.
    if (info.sfnt && FT_Get_CMap_Format(map) < 0) continue;
    info.cmaps.emplace_back(map->platform_id, map->encoding_id);
  }
}

constexpr uintmax_t kMaxFontFileSize = 64u << 20;

// Each byte is widened before the shift; as a plain int, a high first byte shifted by 24 would run
// into the sign. The bytes 00 01 00 00 give 65536.
uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A regular file within the size bound, and for a TrueType or OpenType file
// a table directory whose tables all lie inside the file: FreeType reads
// tables lazily, so a truncated file would otherwise load and fail later.
void CheckFontFile(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw EngineError(kFileOpen, "cannot open the font file");
  }
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw EngineError(kFileOpen, "cannot open the font file");
  if (size > kMaxFontFileSize) throw EngineError(kOutOfRange, "font file too large");
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw EngineError(kFileOpen, "cannot open the font file");
  unsigned char header[12] = {};
  const size_t got = std::fread(header, 1, sizeof header, file.get());
  // A file shorter than the 12-byte header gets tag 0 and leaves at the next line without a
  // directory check, so its fate is decided by the loader.
  const uint32_t tag = got == sizeof header ? BigEndian32(header) : 0;
  if (tag != 0x00010000 && tag != 0x4F54544F && tag != 0x74727565) return;  // not one font
  const uint32_t tables = uint32_t{header[4]} << 8 | header[5];
  // The directory is 16 bytes per table after the header, so 10 tables need at least 172 bytes.
  // This comes before the entries are read.
  if (12 + 16 * uintmax_t{tables} > size) throw EngineError(kDamaged, "font file truncated");
  for (uint32_t i = 0; i < tables; ++i) {
    unsigned char entry[16];
    if (std::fread(entry, 1, sizeof entry, file.get()) != sizeof entry) {
      throw EngineError(kDamaged, "font file truncated");
    }
    // Bytes 8 to 11 of an entry hold the offset and 12 to 15 the length. The sum is made in a
    // wider type: in 32 bits, 0xFFFFFFFF + 2 would wrap to 1 and pass.
    if (uintmax_t{BigEndian32(entry + 8)} + BigEndian32(entry + 12) > size) {
      throw EngineError(kDamaged, "font file truncated");
    }
  }
}

Font* Adopt(fz_context* ctx, fz_font* loaded) {
  auto font = std::make_unique<Font>();
  font->font = loaded;
  FillInfo(ctx, font.get());
  // Made visible after its info is complete, because that info is later read without a lock. The
  // new font has no reference yet; the caller has to add one to own it.
  Track(font.get());
  ++g_live_fonts;
  return font.release();
}

// Returns null for a name that is not one of the base 14 fonts, which is not an error. `length` is
// required by the lookup and not used.
Font* LoadBuiltIn(const std::string& name) {
  ContextScope scope;
  fz_context* ctx = scope.Get();
  fz_font* loaded = nullptr;
  Guarded(ctx, kFileOpen, "cannot load the font", [&] {
    int length = 0;
    if (fz_lookup_base14_font(ctx, name.c_str(), &length)) {
      loaded = fz_new_base14_font(ctx, name.c_str());
    }
  });
  if (!loaded) return nullptr;
  try {
    return Adopt(ctx, loaded);
  } catch (...) {
    fz_drop_font(ctx, loaded);
    throw;
  }
}

// Keeps a font the set found, with the set's reference; the font itself.
Font* Keep(FontSet* set, Font* font) {
  // Expects the set's mutex to be held. The reference is what keeps the font alive after the
  // caller forgets it, and FontSetRemoveFont or the set's destructor gives it back.
  FontObjectAddRef(font);
  set->fonts.push_back(font);
  return font;
}

FontSet* CheckedSet(FontSet* set) {
  Counted* object = LiveObject(set);
  if (!object || object->kind != FontKind::kSet) throw EngineError(kBadParameter, "no font set");
  return set;
}

Font* CheckedFont(Font* font) {
  Counted* object = LiveObject(font);
  if (!object || object->kind != FontKind::kFont) throw EngineError(kBadParameter, "no font");
  return font;
}

}  // namespace

FontSet* NewFontSet(const std::vector<std::string>& directories) {
  auto set = std::make_unique<FontSet>();
  set->directories = directories;
  Track(set.get());
  ++g_live_sets;
  return set.release();
}

// Returns the new count, or 0 for a pointer that is not a live object.
int32_t FontObjectAddRef(void* object) {
  Counted* counted = LiveObject(object);
  return counted ? counted->references.fetch_add(1) + 1 : 0;
}

void FontObjectRelease(void* object) {
  Counted* counted = LiveObject(object);
  if (!counted) return;
  {
    // The last decrement and the removal from g_live share one lock, so no lookup under that lock
    // finds an object whose count has reached zero.
    std::lock_guard lock(g_live_mutex);
    if (counted->references.fetch_sub(1) != 1) return;
    g_live.erase(counted);
  }
  if (counted->kind == FontKind::kSet) {
    --g_live_sets;
  } else {
    --g_live_fonts;
  }
  // Must happen after the lock is released: deleting a set releases its fonts, which takes
  // g_live_mutex again, and a std::mutex cannot be locked twice by one thread.
  delete counted;
}

bool IsFontSet(const void* object) {
  const Counted* counted = LiveObject(object);
  return counted && counted->kind == FontKind::kSet;
}

bool IsFont(const void* object) {
  const Counted* counted = LiveObject(object);
  return counted && counted->kind == FontKind::kFont;
}

int32_t FontSetAddRef(FontSet* set) {
  return IsFontSet(set) ? FontObjectAddRef(set) : 0;
}

void FontSetRelease(FontSet* set) {
  if (IsFontSet(set)) FontObjectRelease(set);
}

int LiveFontSets() {
  return g_live_sets.load();
}

Font* LoadFont(const std::string& path, int32_t index) {
  // Done first so that a truncated file is refused with a clear error before MuPDF opens it.
  // `index` chooses a face within a collection.
  CheckFontFile(path);
  ContextScope scope;
  fz_context* ctx = scope.Get();
  fz_font* loaded = nullptr;
  Guarded(ctx, kFileOpen, "cannot load the font",
          [&] { loaded = fz_new_font_from_file(ctx, nullptr, path.c_str(), index, 0); });
  try {
    return Adopt(ctx, loaded);
  } catch (...) {
    fz_drop_font(ctx, loaded);
    throw;
  }
}

void FontRelease(Font* font) {
  if (IsFont(font)) FontObjectRelease(font);
}

int LiveFonts() {
  return g_live_fonts.load();
}

// Looks in the set's fonts, then the folder index, then the built-in fonts, so a file can stand in
// for a built-in name. Names are compared exactly, including case. The result carries no reference
// for the caller; it is the set that keeps it alive. If an indexed file no longer loads, the error
// leaves instead of the search going on.
Font* FindFontByName(FontSet* set, const std::string& name) {
  CheckedSet(set);
  std::lock_guard lock(set->mutex);
  for (Font* font : set->fonts) {
    if (font->info.postscript_name == name) return font;
  }
  if (!set->indexed) {
    IndexFolders(set);
    set->indexed = true;
  }
  for (const FaceEntry& face : set->faces) {
    if (face.postscript_name == name) return Keep(set, LoadFont(face.path, face.index));
  }
  if (Font* built_in = LoadBuiltIn(name)) return Keep(set, built_in);
  return nullptr;
}

Font* FindFontByFamily(FontSet* set, const std::string& family, const std::string& style) {
  CheckedSet(set);
  const std::string want_family = Lower(family);
  const std::string want_style = Lower(style);
  // Ignores case. An empty style also accepts "Regular" and "Roman", but a style that is given
  // must match by name: asking for "Regular" does not find "Roman". Built-in fonts are not tried
  // in this search.
  auto matches = [&](const std::string& f, const std::string& s) {
    const std::string have = Lower(s);
    return Lower(f) == want_family &&
           (have == want_style || (want_style.empty() && (have == "regular" || have == "roman")));
  };
  std::lock_guard lock(set->mutex);
  for (Font* font : set->fonts) {
    if (matches(font->info.family, font->info.style)) return font;
  }
  if (!set->indexed) {
    IndexFolders(set);
    set->indexed = true;
  }
  for (const FaceEntry& face : set->faces) {
    if (matches(face.family, face.style)) return Keep(set, LoadFont(face.path, face.index));
  }
  return nullptr;
}

Font* FontSetAddFontFile(FontSet* set, const std::string& path) {
  CheckedSet(set);
  // Loaded before the mutex is taken, so other lookups in the set need not wait for the file. Face
  // 0 is used, and adding the same file twice gives two fonts.
  Font* font = LoadFont(path, 0);
  std::lock_guard lock(set->mutex);
  return Keep(set, font);
}

void FontSetAddDirectories(FontSet* set, const std::vector<std::string>& dirs) {
  CheckedSet(set);
  std::lock_guard lock(set->mutex);
  set->directories.insert(set->directories.end(), dirs.begin(), dirs.end());
  // The whole index is dropped, not extended, so the next lookup that needs it scans old and new
  // folders alike. Fonts already in the set stay.
  set->indexed = false;
  set->faces.clear();
}

// Makes the next lookup that misses the held fonts scan the folders anew, to notice files that
// came or went. A font the set already holds keeps answering, even if its file has changed.
void FontSetSync(FontSet* set) {
  CheckedSet(set);
  std::lock_guard lock(set->mutex);
  set->indexed = false;
  set->faces.clear();
}

bool FontSetRemoveFont(FontSet* set, Font* font) {
  CheckedSet(set);
  std::lock_guard lock(set->mutex);
  // Compares addresses and does not follow `font`, so an unknown pointer simply gives false.
  // Erasing comes before the release, which may delete the font.
  auto it = std::find(set->fonts.begin(), set->fonts.end(), font);
  if (it == set->fonts.end()) return false;
  set->fonts.erase(it);
  FontRelease(font);
  return true;
}

bool FontSetHasFont(FontSet* set, Font* font) {
  CheckedSet(set);
  std::lock_guard lock(set->mutex);
  return std::find(set->fonts.begin(), set->fonts.end(), font) != set->fonts.end();
}

FontInfo FontInfoOf(Font* font) {
  return CheckedFont(font)->info;
}

int32_t GlyphAdvance(Font* font, int32_t glyph) {
  CheckedFont(font);
  if (glyph < 0 || glyph >= font->info.glyph_count) {
    throw EngineError(kOutOfRange, "no such glyph");
  }
  // The scope is declared before the lock, so the lock is released while the context it came from
  // still exists.
  ContextScope scope;
  FreeTypeLock lock(scope.Get());
  auto face = static_cast<FT_Face>(fz_font_ft_face(scope.Get(), font->font));
  FT_Fixed advance = 0;
  // Without scaling, the advance is in the font's own units: 500 in a font of 1000 units per em is
  // half an em.
  if (!face || FT_Get_Advance(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE, &advance) != 0) {
    throw EngineError(kDamaged, "cannot read the glyph's width");
  }
  return static_cast<int32_t>(advance);
}

std::string GlyphName(Font* font, int32_t glyph) {
  CheckedFont(font);
  if (glyph < 0 || glyph >= font->info.glyph_count || !font->info.glyph_names) {
    throw EngineError(kOutOfRange, "no such glyph name");
  }
  ContextScope scope;
  FreeTypeLock lock(scope.Get());
  auto face = static_cast<FT_Face>(fz_font_ft_face(scope.Get(), font->font));
  // FreeType cuts a longer name to fit and ends it with a zero, so the buffer can be returned as a
  // string.
  char name[128] = {};
  if (!face || FT_Get_Glyph_Name(face, static_cast<FT_UInt>(glyph), name, sizeof name) != 0) {
    throw EngineError(kDamaged, "cannot read the glyph's name");
  }
  return name;
}

// An unknown name gives glyph 0, the missing glyph, rather than an error.
int32_t GlyphForName(Font* font, const std::string& name) {
  CheckedFont(font);
  ContextScope scope;
  fz_context* ctx = scope.Get();
  int glyph = 0;
  Guarded(ctx, kDamaged, "cannot map the glyph name",
          [&] { glyph = fz_encode_character_by_glyph_name(ctx, font->font, name.c_str()); });
  return glyph;
}

bool PredefinedEncodingNames(const std::string& encoding, std::vector<std::string>& names) {
  static const char* const kKnown[] = {"StandardEncoding", "MacRomanEncoding", "MacExpertEncoding",
                                       "WinAnsiEncoding"};
  // Other names are refused before `names` is touched, so on false the caller's vector is as it
  // was.
  if (std::find(std::begin(kKnown), std::end(kKnown), encoding) == std::end(kKnown)) return false;
  const char* table[256] = {};
  pdf_load_encoding(table, encoding.c_str());
  names.assign(256, std::string());
  for (size_t i = 0; i < 256; ++i) {
    // Codes without a glyph have a null entry, which stays an empty string, so the result has 256
    // places and the index is the character code.
    if (table[i]) names[i] = table[i];
  }
  return true;
}

bool PredefinedCMap(const std::string& name, std::string& cmap_name, int32_t& wmode) {
  if (name.empty() || name.size() >= 32) return false;
  ContextScope scope;
  fz_context* ctx = scope.Get();
  pdf_cmap* cmap = nullptr;
  fz_try(ctx) {
    cmap = pdf_load_system_cmap(ctx, name.c_str());
  }
  fz_catch(ctx) {
    // Any MuPDF error counts as "no such CMap", and both outputs keep their old values.
    return false;
  }
  // The name is copied into the caller's string before the CMap is dropped, since it is stored
  // inside it.
  cmap_name = cmap->cmap_name;
  wmode = pdf_cmap_wmode(ctx, cmap);
  pdf_drop_cmap(ctx, cmap);
  return true;
}

// Goes through the font's character map, and a character it lacks gives glyph 0.
int32_t GlyphForUnicode(Font* font, int32_t unicode) {
  CheckedFont(font);
  ContextScope scope;
  fz_context* ctx = scope.Get();
  int glyph = 0;
  Guarded(ctx, kDamaged, "cannot map the character",
          [&] { glyph = fz_encode_character(ctx, font->font, unicode); });
  return glyph;
}

}  // namespace meetrix::engine
