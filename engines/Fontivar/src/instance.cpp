// Font instances and PDF's predefined encodings over the engine's fonts.

#include "instance.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "library.h"
#include "meetrix/engine/fonts.h"
#include "meetrix/qf/procs.h"

namespace engine = meetrix::engine;

namespace fontivar {
namespace {

// Implements the library's own counted objects: encodings, font instances and CMaps. Each derives
// from Own, is created by a New procedure and goes through HandOut, which gives it one reference
// and enters it in g_live. Later calls pass the handle to Checked, which finds it in g_live and
// tests its type before use. A font instance holds references to its font and optional encoding,
// and combines them with its matrix to map codes to glyphs and scale metrics. When the last
// reference goes, OwnObjectRelease removes the object from g_live and deletes it.
struct Own {
  // Must stay virtual: OwnObjectRelease deletes through an Own pointer, and the dynamic_cast in
  // Checked needs a polymorphic type.
  virtual ~Own() = default;
  std::atomic<int32_t> references{0};  // unowned until its first AddRef
};

// Guards g_live. It is not recursive, so code that holds it must not call Live, HandOut or
// OwnObjectRelease.
std::mutex g_live_mutex;
// The addresses of objects handed out and not yet deleted. A handle is looked up here before it is
// dereferenced, so null or an engine font is recognised as foreign without reading its memory.
std::unordered_set<const Own*> g_live;

// Compares the address and does not touch the object. The cast from void* is right only if Own
// sits at the very start of each object, so Own has to remain the first base of the derived types.
Own* Live(const void* object) {
  std::lock_guard lock(g_live_mutex);
  auto* own = static_cast<const Own*>(object);
  return object && g_live.count(own) ? const_cast<Own*>(own) : nullptr;
}

// A new object handed out with the caller's reference.
template <typename T>
QFHandle HandOut(std::unique_ptr<T> object) {
  // The count is set before the object enters g_live, where other threads can find it.
  object->references = 1;
  std::lock_guard lock(g_live_mutex);
  // Inserting can throw. The unique_ptr still owns the object at this point, so it is freed then;
  // release() follows once the insert has succeeded.
  g_live.insert(object.get());
  return reinterpret_cast<QFHandle>(object.release());
}

// The dynamic_cast gives null both for an unknown handle and for an own object of another type, so
// an encoding passed as a font instance gets the same error as a stray pointer. It throws, so call
// it inside Guard.
template <typename T>
T* Checked(QFHandle handle, const char* what) {
  auto* object = dynamic_cast<T*>(Live(handle));
  if (!object) throw engine::EngineError(engine::kBadParameter, std::string("no ") + what);
  return object;
}

// The position in this array is the number callers pass and get back, so the order is part of the
// interface: 0 is StandardEncoding and 2 is WinAnsiEncoding.
constexpr const char* kPredefined[] = {"StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding",
                                       "MacExpertEncoding"};

struct Encoding : Own {
  int32_t which = 0;
  std::vector<std::string> names;  // 256, empty where a code has none
};

// Holds one reference of an engine font or an own object.
struct Held {
  explicit Held(QFHandle h = nullptr) : handle(h) {
    // Tries the engine first, then the own objects. If neither knows the handle it becomes null,
    // so the destructor drops exactly what was taken here.
    if (handle && !engine::FontObjectAddRef(handle) && !OwnObjectAddRef(handle)) handle = nullptr;
  }
  ~Held() {
    if (handle && !OwnObjectRelease(handle)) engine::FontObjectRelease(handle);
  }
  // A copy would release the same reference twice, so copying is ruled out.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  QFHandle handle;
};

// The Held members take their references when the instance is built and drop them when it is
// deleted, so the font and encoding outlive the caller's own handles to them. The matrix starts as
// the identity.
struct FontInstance : Own {
  FontInstance(QFHandle font, QFHandle encoding) : font(font), encoding(encoding) {}
  Held font;
  Held encoding;
  double matrix[6] = {1, 0, 0, 1, 0, 0};
};

// No check is needed here, because NewFontInstance refuses a handle that is no font before the
// instance is built.
engine::Font* FontOf(FontInstance* instance) {
  return reinterpret_cast<engine::Font*>(instance->font.handle);
}

KLUError NewFromPreDefEncoding(QFHandle* encoding, int32_t which) {
  if (!encoding) return NoResult("QFEncodingNewFromPreDefEncodingProc");
  *encoding = nullptr;
  return Guard("QFEncodingNewFromPreDefEncodingProc", [&]() -> KLUError {
    // Checked before the value is used as an index into kPredefined. The valid range is 0 to 3.
    if (which < 0 || which >= static_cast<int32_t>(std::size(kPredefined))) {
      throw engine::EngineError(engine::kBadParameter, "no such predefined encoding");
    }
    auto made = std::make_unique<Encoding>();
    made->which = which;
    if (!engine::PredefinedEncodingNames(kPredefined[which], made->names)) {
      throw engine::EngineError(engine::kGeneral, "encoding not available");
    }
    *encoding = HandOut(std::move(made));
    return nullptr;
  });
}

// Returns the number the encoding was created with, so 2 passed to NewFromPreDefEncoding comes
// back as 2.
KLUError GetWhichPreDefined(QFHandle encoding, int32_t* which) {
  if (!which) return NoResult("QFEncodingGetWhichPreDefinedProc");
  *which = 0;
  return Guard("QFEncodingGetWhichPreDefinedProc", [&]() -> KLUError {
    *which = Checked<Encoding>(encoding, "encoding")->which;
    return nullptr;
  });
}

KLUError GetNthName(QFHandle encoding, int32_t code, KLUStringAtom* name) {
  if (!name) return NoResult("QFEncodingGetNthNameProc");
  *name = nullptr;
  return Guard("QFEncodingGetNthNameProc", [&]() -> KLUError {
    Encoding* e = Checked<Encoding>(encoding, "encoding");
    if (code < 0 || code > 255) throw engine::EngineError(engine::kOutOfRange, "no such code");
    const std::string& glyph = e->names[static_cast<size_t>(code)];
    // A code without a glyph name is not an error: the call succeeds and *name stays null.
    if (!glyph.empty()) *name = NewAtom(glyph);
    return nullptr;
  });
}

// The matrix and the encoding may both be null. Without a matrix the identity stays; without an
// encoding, GlyphOf reads codes as Unicode code points.
KLUError NewFontInstance(QFHandle* instance, QFHandle font, const double* matrix,
                         QFHandle encoding) {
  if (!instance) return NoResult("QFFontInstanceNewFontInstanceProcV3");
  *instance = nullptr;
  return Guard("QFFontInstanceNewFontInstanceProcV3", [&]() -> KLUError {
    if (!engine::IsFont(font)) throw engine::EngineError(engine::kBadParameter, "no font");
    // Called for its exception alone. Held would quietly turn an unknown handle into null, and the
    // instance would then behave as if no encoding had been given.
    if (encoding) Checked<Encoding>(encoding, "encoding");
    auto made = std::make_unique<FontInstance>(font, encoding);
    // Copies six numbers, so the caller's array must have that many and may be freed afterwards.
    if (matrix) std::copy(matrix, matrix + 6, made->matrix);
    *instance = HandOut(std::move(made));
    return nullptr;
  });
}

// One body serves the font and the encoding, chosen by the member pointer. The caller gets a
// reference of its own, separate from the instance's, and must release it.
template <Held FontInstance::*Member>
KLUError GetObject(QFHandle instance, QFHandle* object) {
  if (!object) return NoResult("QFFontInstance object");
  *object = nullptr;
  return Guard("QFFontInstance object", [&]() -> KLUError {
    const QFHandle held = (Checked<FontInstance>(instance, "font instance")->*Member).handle;
    // An instance without an encoding leaves *object null and still succeeds. The handle is given
    // out only if one side has counted the new reference.
    if (held && (engine::FontObjectAddRef(held) || OwnObjectAddRef(held))) *object = held;
    return nullptr;
  });
}

KLUError GetMatrix(QFHandle instance, double* matrix) {
  if (!matrix) return NoResult("QFFontInstanceGetMatrixProc");
  return Guard("QFFontInstanceGetMatrixProc", [&]() -> KLUError {
    const FontInstance* i = Checked<FontInstance>(instance, "font instance");
    std::copy(i->matrix, i->matrix + 6, matrix);
    return nullptr;
  });
}

// Maps one code to one glyph. With an encoding, the code is a byte value that leads to a glyph
// name and from there to the glyph. Without one, it is a code point. Code 300 is therefore out of
// range for an instance with an encoding but valid for one without.
int32_t GlyphOf(FontInstance* instance, uint32_t code) {
  if (instance->encoding.handle) {
    if (code > 255) throw engine::EngineError(engine::kOutOfRange, "no such code");
    const std::string& name = Checked<Encoding>(instance->encoding.handle, "encoding")->names[code];
    // A code with no name gives glyph 0 without asking the font.
    return name.empty() ? 0 : engine::GlyphForName(FontOf(instance), name);
  }
  if (code > 0x10FFFF) throw engine::EngineError(engine::kOutOfRange, "not a code point");
  return engine::GlyphForUnicode(FontOf(instance), static_cast<int32_t>(code));
}

KLUError GetGlyphID(QFHandle instance, uint32_t code, int32_t* glyph) {
  if (!glyph) return NoResult("QFFontInstanceGetGlyphIDProcV2");
  *glyph = 0;
  return Guard("QFFontInstanceGetGlyphIDProcV2", [&]() -> KLUError {
    *glyph = GlyphOf(Checked<FontInstance>(instance, "font instance"), code);
    return nullptr;
  });
}

// GlyphOf yields one glyph per code, so the answer is the count itself: 5 codes need room for 5
// glyphs in GetGlyphIDs. The codes are not examined, so one that cannot be mapped shows up only
// there.
KLUError GetNumGlyphIDs(QFHandle instance, const uint32_t* codes, int32_t count,
                        int32_t* glyph_count) {
  if (!glyph_count) return NoResult("QFFontInstanceGetNumGlyphIDsProcV2");
  *glyph_count = 0;
  return Guard("QFFontInstanceGetNumGlyphIDsProcV2", [&]() -> KLUError {
    Checked<FontInstance>(instance, "font instance");
    if (count < 0 || (count > 0 && !codes)) {
      throw engine::EngineError(engine::kBadParameter, "no codes");
    }
    *glyph_count = count;
    return nullptr;
  });
}

KLUError GetGlyphIDs(QFHandle instance, const uint32_t* codes, int32_t count, int32_t* glyphs) {
  if (!glyphs) return NoResult("QFFontInstanceGetGlyphIDsProcV2");
  return Guard("QFFontInstanceGetGlyphIDsProcV2", [&]() -> KLUError {
    FontInstance* i = Checked<FontInstance>(instance, "font instance");
    // A negative count must be refused before the cast to size_t below, where it would ask for an
    // enormous vector. Zero codes are allowed, even with a null array.
    if (count < 0 || (count > 0 && !codes)) {
      throw engine::EngineError(engine::kBadParameter, "no codes");
    }
    // All or nothing: the caller's buffer is written once every code mapped.
    std::vector<int32_t> out(static_cast<size_t>(count));
    for (size_t k = 0; k < out.size(); ++k) out[k] = GlyphOf(i, codes[k]);
    std::copy(out.begin(), out.end(), glyphs);
    return nullptr;
  });
}

// Writes two numbers, the horizontal advance carried through the matrix. An advance of 500 at 1000
// units per em is 0.5; with the matrix 12 0 0 12 0 0 this gives 6 and 0. The last two matrix
// entries are left out, because an advance is a distance and not a position.
void Advance(FontInstance* instance, int32_t glyph, double* out) {
  const double em = engine::FontInfoOf(FontOf(instance)).units_per_em;
  // em is a double, so this division keeps its fraction. A font that reports no units per em gets
  // an advance of 0 and no division by zero.
  const double w = em > 0 ? engine::GlyphAdvance(FontOf(instance), glyph) / em : 0;
  out[0] = w * instance->matrix[0];
  out[1] = w * instance->matrix[1];
}

// The caller's buffer must hold two doubles. Advance calls the engine before it writes, so an
// exception leaves the buffer as it was.
KLUError GetWidth(QFHandle instance, int32_t glyph, double* advance) {
  if (!advance) return NoResult("QFFontInstanceGetWidthProc");
  return Guard("QFFontInstanceGetWidthProc", [&]() -> KLUError {
    Advance(Checked<FontInstance>(instance, "font instance"), glyph, advance);
    return nullptr;
  });
}

KLUError GetWidths(QFHandle instance, const int32_t* glyphs, int32_t count, double* advances) {
  if (!advances) return NoResult("QFFontInstanceGetWidthsProc");
  return Guard("QFFontInstanceGetWidthsProc", [&]() -> KLUError {
    FontInstance* i = Checked<FontInstance>(instance, "font instance");
    if (count < 0 || (count > 0 && !glyphs)) {
      throw engine::EngineError(engine::kBadParameter, "no glyphs");
    }
    // Two numbers per glyph: 3 glyphs fill 6 doubles, with the last pair at 4 and 5. The results
    // are gathered here first, so a failure midway leaves the caller's buffer unchanged.
    std::vector<double> out(2 * static_cast<size_t>(count));
    for (size_t k = 0; k < static_cast<size_t>(count); ++k) Advance(i, glyphs[k], &out[2 * k]);
    std::copy(out.begin(), out.end(), advances);
    return nullptr;
  });
}

// Carries all four corners of the font's box through the matrix and takes the smallest and largest
// results, since a rotation or slant can move any corner to the edge. For the box 0 0 1000 500 at
// 1000 units per em and the matrix 0 1 -1 0 0 0, the result is -0.5 0 0 1.
KLUError GetBBox(QFHandle instance, double* box) {
  if (!box) return NoResult("QFFontInstanceGetBBoxProc");
  return Guard("QFFontInstanceGetBBoxProc", [&]() -> KLUError {
    FontInstance* i = Checked<FontInstance>(instance, "font instance");
    const engine::FontInfo info = engine::FontInfoOf(FontOf(i));
    // Falls back to 1000 units so that the divisions below never divide by zero.
    const double em = info.units_per_em > 0 ? info.units_per_em : 1000;
    const double* m = i->matrix;
    double out[4] = {0, 0, 0, 0};
    for (int corner = 0; corner < 4; ++corner) {
      // Bit 0 of the corner number picks the left or right edge and bit 1 the bottom or top one,
      // so corner 3 is right and top.
      const double x = info.bbox[corner & 1 ? 2 : 0] / em;
      const double y = info.bbox[corner & 2 ? 3 : 1] / em;
      const double tx = m[0] * x + m[2] * y + m[4];
      const double ty = m[1] * x + m[3] * y + m[5];
      // Corner 0 sets all four limits. Without that, the initial zeros would count as a point and
      // stretch a box that lies away from the origin.
      if (corner == 0 || tx < out[0]) out[0] = tx;
      if (corner == 0 || ty < out[1]) out[1] = ty;
      if (corner == 0 || tx > out[2]) out[2] = tx;
      if (corner == 0 || ty > out[3]) out[3] = ty;
    }
    std::copy(out, out + 4, box);
    return nullptr;
  });
}

struct CMap : Own {
  std::string name;
  int32_t wmode = 0;
};

// The engine fills in both the name and the writing mode, so the object needs no further lookup.
// An unknown name is an error and leaves *cmap null.
KLUError NewCMap(QFHandle* cmap, const char* name) {
  if (!cmap || !name) return NoResult("QFCMapNewCMapProc");
  *cmap = nullptr;
  return Guard("QFCMapNewCMapProc", [&]() -> KLUError {
    auto made = std::make_unique<CMap>();
    if (!engine::PredefinedCMap(name, made->name, made->wmode)) {
      throw engine::EngineError(engine::kBadParameter, std::string("no CMap named ") + name);
    }
    *cmap = HandOut(std::move(made));
    return nullptr;
  });
}

KLUError CMapGetName(QFHandle cmap, KLUStringAtom* name) {
  if (!name) return NoResult("QFCMapGetNameProc");
  *name = nullptr;
  return Guard("QFCMapGetNameProc", [&]() -> KLUError {
    *name = NewAtom(Checked<CMap>(cmap, "CMap")->name);
    return nullptr;
  });
}

// Returns the writing mode that was stored when the CMap was created.
KLUError CMapGetWritingDirection(QFHandle cmap, int32_t* direction) {
  if (!direction) return NoResult("QFCMapGetWritingDirectionProc");
  *direction = 0;
  return Guard("QFCMapGetWritingDirectionProc", [&]() -> KLUError {
    *direction = Checked<CMap>(cmap, "CMap")->wmode;
    return nullptr;
  });
}

}  // namespace

// Slots of methods that are not named here stay null. RegisterAll passes the table on to the
// registrar.
std::array<KLUProcAddr, qf_names::kCMap.count> CMapSlots() {
  std::array<KLUProcAddr, qf_names::kCMap.count> slots{};
  SetSlot(slots, qf_names::kCMap, "NewCMap", &NewCMap);
  SetSlot(slots, qf_names::kCMap, "GetName", &CMapGetName);
  SetSlot(slots, qf_names::kCMap, "GetWritingDirection", &CMapGetWritingDirection);
  return slots;
}

int32_t OwnObjectAddRef(void* object) {
  Own* own = Live(object);
  // fetch_add returns the old count, so 1 is added to report the new one. A live object therefore
  // never answers 0, which callers read as "not mine".
  return own ? own->references.fetch_add(1) + 1 : 0;
}

bool OwnObjectRelease(void* object) {
  Own* own = Live(object);
  if (!own) return false;
  {
    std::lock_guard lock(g_live_mutex);
    // fetch_sub returns the count before the decrement, so 1 means that this was the last
    // reference.
    if (own->references.fetch_sub(1) != 1) return true;
    // Erased while the lock is held and before the delete, so Live no longer finds the address
    // once the object is being destroyed.
    g_live.erase(own);
  }
  // Must run after the lock is gone: deleting a font instance destroys its Held encoding, which
  // calls OwnObjectRelease again and takes the same mutex.
  delete own;
  return true;
}

std::array<KLUProcAddr, qf_names::kEncoding.count> EncodingSlots() {
  std::array<KLUProcAddr, qf_names::kEncoding.count> slots{};
  SetSlot(slots, qf_names::kEncoding, "NewFromPreDefEncoding", &NewFromPreDefEncoding);
  SetSlot(slots, qf_names::kEncoding, "GetWhichPreDefined", &GetWhichPreDefined);
  SetSlot(slots, qf_names::kEncoding, "GetNthName", &GetNthName);
  return slots;
}

// GetFont and GetEncoding are two instances of GetObject and differ only in the member they read.
std::array<KLUProcAddr, qf_names::kFontInstance.count> FontInstanceSlots() {
  using qf_names::kFontInstance;
  std::array<KLUProcAddr, kFontInstance.count> slots{};
  SetSlot(slots, kFontInstance, "NewFontInstance", &NewFontInstance);
  SetSlot(slots, kFontInstance, "GetFont", &GetObject<&FontInstance::font>);
  SetSlot(slots, kFontInstance, "GetEncoding", &GetObject<&FontInstance::encoding>);
  SetSlot(slots, kFontInstance, "GetMatrix", &GetMatrix);
  SetSlot(slots, kFontInstance, "GetGlyphID", &GetGlyphID);
  SetSlot(slots, kFontInstance, "GetNumGlyphIDs", &GetNumGlyphIDs);
  SetSlot(slots, kFontInstance, "GetGlyphIDs", &GetGlyphIDs);
  SetSlot(slots, kFontInstance, "GetWidth", &GetWidth);
  SetSlot(slots, kFontInstance, "GetWidths", &GetWidths);
  SetSlot(slots, kFontInstance, "GetBBox", &GetBBox);
  return slots;
}

}  // namespace fontivar
