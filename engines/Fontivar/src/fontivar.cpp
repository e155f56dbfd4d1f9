// libFontivar.so, the font library: registers every QF interface complete
// under its names while started. Font sets and fonts are real over the
// shared engine (MuPDF's fonts, FreeType inside): finding fonts in the
// resource folders of the start's path record, their names and metrics.
// Procedures with no engine behaviour answer "not implemented".

#include "meetrix/engines/fontivar.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "instance.h"
#include "library.h"
#include "meetrix/engine/pdf.h"
#include "meetrix/engines/registrar.h"
#include "meetrix/klu/names.h"
#include "meetrix/qf/names.h"
#include "meetrix/qf/procs.h"
#include "unicode.h"

namespace engine = meetrix::engine;

namespace fontivar {
namespace {

// Starts and stops the library, and turns its C procedures into calls on the engine's font sets
// and fonts. FontivarStart stores the lookup and the font folder, then RegisterAll fills one table
// of procedure addresses per interface and hands it to the registrar. A procedure called later
// checks its output pointers, clears most outputs, and runs its body inside Guard, where
// CheckedSet or CheckedFont validates handles by throwing. Errors and string atoms come from the
// base library through g_lookup, so both depend on a successful start. g_mutex covers start, stop
// and the folder list.
std::mutex g_mutex;
// Set after registration has fully succeeded. A second start and a stop without a start both
// answer 0 because of it.
bool g_started = false;
meetrix::engines::Registrar g_registrar;
// Holds at most one folder, since each start that gets past its checks clears the list first.
// FontSetNew copies it under g_mutex.
std::vector<std::string> g_font_directories;

// The base library's lookup, null while the library is stopped. Base tests it on each use, so code
// that needs the base library must cope with a null procedure.
KLULookupProc g_lookup = nullptr;

// A bare cast with no check. Handles that come from a caller go through CheckedSet instead, which
// asks the engine first.
engine::FontSet* SetOf(QFHandle handle) {
  return reinterpret_cast<engine::FontSet*>(handle);
}
engine::Font* FontOf(QFHandle handle) {
  return reinterpret_cast<engine::Font*>(handle);
}

// Fetches a procedure of the base library by its position in a name list. Neither the slot nor the
// signature is checked, so Fn must match the procedure at that position. The result can be null,
// and the callers here test it before use.
template <typename Fn>
Fn Base(const KLUInterfaceNames& names, size_t slot) {
  const KLUNamePair& pair = names.pairs[slot];
  return g_lookup
             ? reinterpret_cast<Fn>(g_lookup(names.interface_name, pair.method, pair.procedure))
             : nullptr;
}

// Both kinds of object share this one procedure. The engine is asked first, and the own objects
// are tried when it answers 0, so one call raises one count. The answer is 1 or 0, not the new
// count; a handle known to neither side gives 0.
int32_t BaseAddRef(QFHandle object) {
  return engine::FontObjectAddRef(object) != 0 || OwnObjectAddRef(object) != 0 ? 1 : 0;
}

// Own objects are asked first, because OwnObjectRelease says whether the handle was one of them.
// The engine gets the handle when it was not. The result is 0 in both cases and tells the caller
// nothing about the remaining count.
int32_t BaseRelease(QFHandle object) {
  if (!OwnObjectRelease(object)) engine::FontObjectRelease(object);
  return 0;
}

// Throws instead of returning an error, so call it inside a Guard body, which turns the
// EngineError into a KLUError.
engine::FontSet* CheckedSet(QFHandle handle) {
  if (!engine::IsFontSet(handle)) throw engine::EngineError(engine::kBadParameter, "no font set");
  return SetOf(handle);
}

// Works like CheckedSet, and also keeps a font set handle from being used as a font.
engine::Font* CheckedFont(QFHandle handle) {
  if (!engine::IsFont(handle)) throw engine::EngineError(engine::kBadParameter, "no font");
  return FontOf(handle);
}

// A font for the caller, with its own reference.
QFHandle Referenced(engine::Font* font) {
  // Null passes through untouched, so a search without a match becomes a null handle and no error.
  // For a real font this adds the reference that the caller later drops through BaseRelease.
  if (font) engine::FontObjectAddRef(font);
  return reinterpret_cast<QFHandle>(font);
}

// Accepts kind 1 and refuses other values, with the output already null by then. The new set
// starts from a private copy of the folder list, so a later start cannot change the list under it.
KLUError FontSetNew(QFHandle* set, int32_t kind) {
  if (!set) return NoResult("QFFontSetNewProc");
  *set = nullptr;
  if (kind != 1) return MakeError("QFFontSetNewProc: unknown kind");
  return Guard("QFFontSetNewProc", [&]() -> KLUError {
    std::vector<std::string> directories;
    {
      // The lock ends with this block, so the engine builds the set without holding g_mutex and
      // start or stop need not wait for it.
      std::lock_guard lock(g_mutex);
      directories = g_font_directories;
    }
    *set = reinterpret_cast<QFHandle>(engine::NewFontSet(directories));
    return nullptr;
  });
}

// The caller gets its own reference to the added font. A bad set handle throws inside the body and
// comes back as an error with *font still null.
KLUError FontSetAddFont(QFHandle set, const char* path, QFHandle* font) {
  if (!font || !path) return NoResult("QFFontSetAddFontProc");
  *font = nullptr;
  return Guard("QFFontSetAddFontProc", [&]() -> KLUError {
    *font = Referenced(engine::FontSetAddFontFile(CheckedSet(set), path));
    return nullptr;
  });
}

KLUError FontSetRemoveFont(QFHandle set, QFHandle font, int32_t* removed) {
  return Guard("QFFontSetRemoveFontProc", [&]() -> KLUError {
    const bool done = engine::FontSetRemoveFont(CheckedSet(set), CheckedFont(font));
    // `removed` is optional. A font that the engine did not remove is reported as 0 here, not as
    // an error.
    if (removed) *removed = done ? 1 : 0;
    return nullptr;
  });
}

// Finds a font by name and also reports its PostScript name, which comes from the font found and
// not from the text that was asked for.
KLUError FontSetFindFontSimple(QFHandle set, const char* name, QFHandle* font,
                               KLUStringAtom* found_name) {
  if (!font || !found_name || !name) return NoResult("QFFontSetFindFontSimpleProc");
  *font = nullptr;
  *found_name = nullptr;
  return Guard("QFFontSetFindFontSimpleProc", [&]() -> KLUError {
    engine::Font* found = engine::FindFontByName(CheckedSet(set), name);
    // No match is a success with both outputs null. On a match the atom is made before the font is
    // referenced: NewAtom can throw, and a font reference taken earlier would then be left with no
    // one to drop it.
    if (!found) return nullptr;
    *found_name = NewAtom(engine::FontInfoOf(found).postscript_name);
    *font = Referenced(found);
    return nullptr;
  });
}

// The style may be null and is then passed on as an empty string, but the family is required. No
// match gives a null font without an error.
KLUError FontSetFindFont(QFHandle set, const char* family, const char* style, QFHandle* font) {
  if (!font || !family) return NoResult("QFFontSetFindFontProc");
  *font = nullptr;
  return Guard("QFFontSetFindFontProc", [&]() -> KLUError {
    *font = Referenced(engine::FindFontByFamily(CheckedSet(set), family, style ? style : ""));
    return nullptr;
  });
}

// A handle that is no font is simply not a member and gives 0. The && matters: IsFont must succeed
// before FontOf casts the handle for the engine. With a real font, a bad set handle is an error.
KLUError FontSetMemberTest(QFHandle set, QFHandle font, int32_t* member) {
  if (!member) return NoResult("QFFontSetMemberTestProc");
  *member = 0;
  return Guard("QFFontSetMemberTestProc", [&]() -> KLUError {
    *member = engine::IsFont(font) && engine::FontSetHasFont(CheckedSet(set), FontOf(font)) ? 1 : 0;
    return nullptr;
  });
}

// The length counts UTF-16 units, not characters or bytes. A negative one is refused before the
// cast to size_t, which would turn -1 into a huge length. The search itself runs on UTF-8, as in
// FontSetFindFontSimple.
KLUError FontSetFindPSNameUni(QFHandle set, const uint16_t* name, int32_t length, QFHandle* font) {
  if (!font || !name || length < 0) return NoResult("QFFontSetFindPSNameUniProc");
  *font = nullptr;
  return Guard("QFFontSetFindPSNameUniProc", [&]() -> KLUError {
    const std::string utf8 = Utf16ToUtf8(name, static_cast<size_t>(length));
    *font = Referenced(engine::FindFontByName(CheckedSet(set), utf8));
    return nullptr;
  });
}

// All three outputs are required, even if the caller wants one name. A font that is not found is a
// success with the three left null.
KLUError FontSetFindNames(QFHandle set, const char* postscript_name, KLUStringAtom* family,
                          KLUStringAtom* style, KLUStringAtom* full_name) {
  if (!postscript_name || !family || !style || !full_name) {
    return NoResult("QFFontSetFindNamesProc");
  }
  *family = *style = *full_name = nullptr;
  return Guard("QFFontSetFindNamesProc", [&]() -> KLUError {
    engine::Font* found = engine::FindFontByName(CheckedSet(set), postscript_name);
    if (!found) return nullptr;
    const engine::FontInfo info = engine::FontInfoOf(found);
    std::array<KLUStringAtom, 3> atoms{};
    try {
      atoms = {NewAtom(info.family), NewAtom(info.style), NewAtom(info.full_name)};
    } catch (...) {
      for (KLUStringAtom atom : atoms) ReleaseAtom(atom);
      throw;
    }
    *family = atoms[0];
    *style = atoms[1];
    *full_name = atoms[2];
    return nullptr;
  });
}

// A count of 0 is accepted even with a null array, and passes an empty list to the engine. The
// strings are copied first and the engine is called once, so a null entry in the middle fails
// before the set has been touched.
KLUError FontSetAddDirectories(QFHandle set, const char* const* folders, int32_t count) {
  if (count < 0 || (count > 0 && !folders))
    return MakeError("QFFontSetAddDirectoriesProc: no folders");
  return Guard("QFFontSetAddDirectoriesProc", [&]() -> KLUError {
    std::vector<std::string> list;
    for (int32_t i = 0; i < count; ++i) {
      // Building a std::string from a null pointer is undefined behaviour, so this test has to
      // come before the copy.
      if (!folders[i]) throw engine::EngineError(engine::kBadParameter, "no folder");
      list.emplace_back(folders[i]);
    }
    engine::FontSetAddDirectories(CheckedSet(set), list);
    return nullptr;
  });
}

KLUError FontSetSync(QFHandle set) {
  return Guard("QFFontSetSyncProc", [&]() -> KLUError {
    engine::FontSetSync(CheckedSet(set));
    return nullptr;
  });
}

// Loads a font straight from a file, without any font set. The index goes to the engine unchanged,
// and the caller receives its own reference.
KLUError FontDictNewFont(QFHandle* font, const char* path, int32_t index) {
  if (!font || !path) return NoResult("QFFontDictNewFontProcV2");
  *font = nullptr;
  return Guard("QFFontDictNewFontProcV2", [&]() -> KLUError {
    *font = Referenced(engine::LoadFont(path, index));
    return nullptr;
  });
}

// One body serves all the text fields: the member pointer is a template argument, so each field
// named in RegisterAll yields a separate function with its own address. The name handed out is a
// new atom that belongs to the caller.
template <std::string engine::FontInfo::*Field>
KLUError GetName(QFHandle font, KLUStringAtom* name) {
  if (!name) return NoResult("QFFontDict name");
  *name = nullptr;
  return Guard("QFFontDict name", [&]() -> KLUError {
    *name = NewAtom(engine::FontInfoOf(CheckedFont(font)).*Field);
    return nullptr;
  });
}

// Read is a lambda without captures, passed as a template argument, so each one gives a distinct
// plain function that fits a slot. It receives the whole FontInfo and can derive a value, such as
// 1 or 0 from a flag.
template <auto Read>
KLUError GetInt(QFHandle font, int32_t* value) {
  if (!value) return NoResult("QFFontDict value");
  *value = 0;
  return Guard("QFFontDict value", [&]() -> KLUError {
    *value = Read(engine::FontInfoOf(CheckedFont(font)));
    return nullptr;
  });
}

// The counterpart of GetName for fields of type double, which are copied without conversion.
template <double engine::FontInfo::*Field>
KLUError GetReal(QFHandle font, double* value) {
  if (!value) return NoResult("QFFontDict value");
  *value = 0;
  return Guard("QFFontDict value", [&]() -> KLUError {
    *value = engine::FontInfoOf(CheckedFont(font)).*Field;
    return nullptr;
  });
}

// GetNumGlyphNames tells callers how far to count: the glyph count when the font has glyph names,
// otherwise 0.
KLUError GetNthGlyphName(QFHandle font, int32_t glyph, KLUStringAtom* name) {
  if (!name) return NoResult("QFFontDictGetNthGlyphNameProc");
  *name = nullptr;
  return Guard("QFFontDictGetNthGlyphNameProc", [&]() -> KLUError {
    *name = NewAtom(engine::GlyphName(CheckedFont(font), glyph));
    return nullptr;
  });
}

// Both values come from a single FontInfo, and neither output is optional.
KLUError GetUnderlineInfo(QFHandle font, int32_t* position, int32_t* thickness) {
  if (!position || !thickness) return NoResult("QFFontDictGetUnderlineInfoProc");
  *position = *thickness = 0;
  return Guard("QFFontDictGetUnderlineInfoProc", [&]() -> KLUError {
    const engine::FontInfo info = engine::FontInfoOf(CheckedFont(font));
    *position = info.underline_position;
    *thickness = info.underline_thickness;
    return nullptr;
  });
}

// Counts from 0 up to one less than GetNumAvailablecmaps reports. With three character maps, n = 2
// reads the last one and n = 3 is out of range.
KLUError GetNthAvailablecmap(QFHandle font, int32_t n, int32_t* platform, int32_t* encoding) {
  if (!platform || !encoding) return NoResult("QFFontDictGetNthAvailablecmapProc");
  *platform = *encoding = 0;
  return Guard("QFFontDictGetNthAvailablecmapProc", [&]() -> KLUError {
    const engine::FontInfo info = engine::FontInfoOf(CheckedFont(font));
    if (n < 0 || static_cast<size_t>(n) >= info.cmaps.size()) {
      throw engine::EngineError(engine::kOutOfRange, "no such character map");
    }
    // Unpacks one entry into the two outputs, so the order stored in cmaps must remain platform,
    // then encoding.
    std::tie(*platform, *encoding) = info.cmaps[static_cast<size_t>(n)];
    return nullptr;
  });
}

// The caller's array must have room for the whole of info.bbox. It is not cleared beforehand, so
// after an error its old contents remain.
KLUError GetFontBBox(QFHandle font, int32_t* box) {
  if (!box) return NoResult("QFFontDictGetFontBBoxProc");
  return Guard("QFFontDictGetFontBBoxProc", [&]() -> KLUError {
    const engine::FontInfo info = engine::FontInfoOf(CheckedFont(font));
    // Copies raw bytes without converting, so the elements of bbox must have the same type as
    // those of box.
    std::memcpy(box, info.bbox, sizeof info.bbox);
    return nullptr;
  });
}

// Gives the engine's advance as it is. A font instance's GetWidth divides the same number by the
// units per em and applies the matrix.
KLUError GetHorizontalMetrics(QFHandle font, int32_t glyph, int32_t* advance) {
  if (!advance) return NoResult("QFFontDictGetHorizontalMetricsProc");
  *advance = 0;
  return Guard("QFFontDictGetHorizontalMetricsProc", [&]() -> KLUError {
    *advance = engine::GlyphAdvance(CheckedFont(font), glyph);
    return nullptr;
  });
}

// The slot of a method in a name list, found at compile time.
consteval size_t SlotOf(const KLUInterfaceNames& names, std::string_view method) {
  for (size_t i = 0; i < names.count; ++i) {
    if (std::string_view(names.pairs[i].method) == method) return i;
  }
  // Never thrown at run time: a consteval function that reaches a throw does not compile, so a
  // misspelt method name stops the build.
  throw "no such method";
}

// Registers an interface whose table is all null addresses, so its names are known although no
// procedure stands behind them. The list's own count sets the size of the table.
template <const KLUInterfaceNames& Names>
bool RegisterEmpty() {
  return g_registrar.Register<Names>(std::array<KLUProcAddr, Names.count>{});
}

// Builds the tables and registers them one after another. It does not undo anything itself: on
// false, FontivarStart unregisters whatever had already gone in.
bool RegisterAll() {
  using namespace qf_names;
  auto set = [](auto& slots, const KLUInterfaceNames& names, std::string_view method, auto fn) {
    SetSlot(slots, names, method, fn);
  };
  // The braces set all slots to null, so a slot that is not assigned below stays null and not
  // random.
  std::array<KLUProcAddr, kBase.count> base{};
  // These two are placed by position, so they rely on kBase listing AddRef first and Release
  // second.
  base[0] = reinterpret_cast<KLUProcAddr>(&BaseAddRef);
  base[1] = reinterpret_cast<KLUProcAddr>(&BaseRelease);

  std::array<KLUProcAddr, kFontSet.count> font_set{};
  // SlotOf is checked by the compiler and takes the first match. The set calls below search at run
  // time, fill all matching slots, and do nothing for a name that is not in the list, so their
  // spelling must match the list exactly.
  font_set[SlotOf(kFontSet, "NewProc")] = reinterpret_cast<KLUProcAddr>(&FontSetNew);
  set(font_set, kFontSet, "AddFont", &FontSetAddFont);
  set(font_set, kFontSet, "RemoveFont", &FontSetRemoveFont);
  set(font_set, kFontSet, "FindFontSimple", &FontSetFindFontSimple);
  set(font_set, kFontSet, "FindFont", &FontSetFindFont);
  set(font_set, kFontSet, "MemberTest", &FontSetMemberTest);
  set(font_set, kFontSet, "FindPSNameUni", &FontSetFindPSNameUni);
  set(font_set, kFontSet, "FindNames", &FontSetFindNames);
  set(font_set, kFontSet, "AddDirectories", &FontSetAddDirectories);
  set(font_set, kFontSet, "Sync", &FontSetSync);

  using Info = engine::FontInfo;
  // Slots are found by method name, so the order of these calls is free. Most entries are GetName,
  // GetInt or GetReal instances over one FontInfo field.
  std::array<KLUProcAddr, kFontDict.count> dict{};
  set(dict, kFontDict, "NewFont", &FontDictNewFont);
  set(dict, kFontDict, "GetFontName", &GetName<&Info::postscript_name>);
  set(dict, kFontDict, "GetFamilyName", &GetName<&Info::family>);
  set(dict, kFontDict, "GetStyleName", &GetName<&Info::style>);
  set(dict, kFontDict, "GetFullName", &GetName<&Info::full_name>);
  set(dict, kFontDict, "GetVersionString", &GetName<&Info::version>);
  set(dict, kFontDict, "GetVendorID", &GetName<&Info::vendor_id>);
  set(dict, kFontDict, "GetNumGlyphs", &GetInt<[](const Info& i) { return i.glyph_count; }>);
  set(dict, kFontDict, "GetUnitsPerEm", &GetInt<[](const Info& i) { return i.units_per_em; }>);
  set(dict, kFontDict, "IsOpenTypeOrTrueType",
      &GetInt<[](const Info& i) { return i.sfnt ? 1 : 0; }>);
  set(dict, kFontDict, "HasOutlines", &GetInt<[](const Info& i) { return i.outlines ? 1 : 0; }>);
  set(dict, kFontDict, "GetFontBBox", &GetFontBBox);
  set(dict, kFontDict, "GetCopyrightString", &GetName<&Info::copyright>);
  set(dict, kFontDict, "GetTrademarkString", &GetName<&Info::trademark>);
  set(dict, kFontDict, "GetLicenseDescription", &GetName<&Info::license>);
  set(dict, kFontDict, "GetLicenseInfoURL", &GetName<&Info::license_url>);
  set(dict, kFontDict, "IsCFF", &GetInt<[](const Info& i) { return i.cff ? 1 : 0; }>);
  // Every font this library loads keeps .notdef at glyph 0.
  set(dict, kFontDict, "GetNotdefGlyphID", &GetInt<[](const Info&) { return 0; }>);
  set(dict, kFontDict, "GetNumGlyphNames",
      &GetInt<[](const Info& i) { return i.glyph_names ? i.glyph_count : 0; }>);
  set(dict, kFontDict, "GetNthGlyphName", &GetNthGlyphName);
  set(dict, kFontDict, "GetWeightClass", &GetInt<[](const Info& i) { return i.weight_class; }>);
  set(dict, kFontDict, "GetWidthClass", &GetInt<[](const Info& i) { return i.width_class; }>);
  set(dict, kFontDict, "GetEmbeddingBitfield", &GetInt<[](const Info& i) { return i.embedding; }>);
  set(dict, kFontDict, "GetItalicAngle", &GetReal<&Info::italic_angle>);
  set(dict, kFontDict, "GetVersion", &GetReal<&Info::revision>);
  set(dict, kFontDict, "GetUnderlineInfo", &GetUnderlineInfo);
  set(dict, kFontDict, "GetNumAvailablecmaps",
      &GetInt<[](const Info& i) { return static_cast<int32_t>(i.cmaps.size()); }>);
  set(dict, kFontDict, "GetNthAvailablecmap", &GetNthAvailablecmap);
  set(dict, kFontDict, "GetHorizontalMetrics", &GetHorizontalMetrics);

  // The && chain stops at the first interface that fails to register. A new interface must be
  // added here as well, or its table is never handed over.
  return g_registrar.Register<kBase>(base) && g_registrar.Register<kFontSet>(font_set) &&
         g_registrar.Register<kFontDict>(dict) && RegisterEmpty<kGDICache>() &&
         RegisterEmpty<kNewText>() && RegisterEmpty<kNewTextList>() &&
         RegisterEmpty<kNewTextWithCTMList>() && g_registrar.Register<kCMap>(CMapSlots()) &&
         g_registrar.Register<kEncoding>(EncodingSlots()) && RegisterEmpty<kNewPSEmitter>() &&
         RegisterEmpty<kFamily>() && RegisterEmpty<kFamilyList>() &&
         RegisterEmpty<kPSFontGenerator>() &&
         g_registrar.Register<kFontInstance>(FontInstanceSlots()) && RegisterEmpty<kTranslator>() &&
         g_registrar.Register<kUniSupport>(UniSupportSlots()) &&
         g_registrar.Register<kUniProperties>(UniPropertiesSlots()) &&
         RegisterEmpty<kGlyphAccess>() && RegisterEmpty<kRasterWarning>() &&
         RegisterEmpty<kFeatureHarvest>() && RegisterEmpty<kCustomKern>();
}

}  // namespace

// Uses the base library's NewError when the lookup provides it. Otherwise, as before a start, it
// falls back to an error that the engines' shared code makes from the same message.
KLUError MakeError(const std::string& message) {
  auto new_error = Base<decltype(KLUErrorProcs::NewError)>(klu_names::kError, 0);
  return new_error ? new_error(message.c_str(), "Fontivar", 0, 0, nullptr)
                   : meetrix::engines::detail::NotImplementedError(message.c_str());
}

// Prefers the error the base library already holds, which needs no new message. MakeError is the
// way out when that procedure cannot be found.
KLUError OutOfMemory() {
  if (auto core = Base<decltype(KLUErrorProcs::GetCoreError)>(klu_names::kError, 1)) {
    return core(1);
  }
  return MakeError("out of memory");
}

// The text travels as a C string, so it ends at its first zero byte.
KLUStringAtom NewAtom(const std::string& text) {
  auto new_atom = Base<KLUStringAtom (*)(const char*)>(klu_names::kString, 0);
  KLUStringAtom atom = new_atom ? new_atom(text.c_str()) : nullptr;
  // A missing procedure and a failed allocation are treated alike. Guard catches bad_alloc and
  // answers with OutOfMemory, so call NewAtom inside a Guard body.
  if (!atom) throw std::bad_alloc();
  return atom;
}

// Does nothing when the base library's procedure cannot be found, and so never fails because of a
// missing lookup.
void ReleaseAtom(KLUStringAtom atom) {
  auto del = Base<void (*)(KLUStringAtom)>(klu_names::kString, 1);
  if (atom && del) del(atom);
}

}  // namespace fontivar

using fontivar::g_font_directories;
using fontivar::g_lookup;
using fontivar::g_mutex;
using fontivar::g_registrar;
using fontivar::g_started;
using fontivar::RegisterAll;

extern "C" {

// Returns 1 on success and 0 on refusal or failure. The path record is optional, and so is the
// folder in it; without one, new font sets start from an empty list. The folder name is copied, so
// the record need not outlive the call.
MEETRIX_ENGINE_ENTRY int32_t FontivarStart(KLULookupProc lookup, uint32_t /*flags*/,
                                           int32_t /*reserved*/, const FontivarPathRecord* paths) {
  std::lock_guard lock(g_mutex);
  // A record must carry the layout this library was built for.
  if (g_started || !lookup || (paths && paths->version != 1)) return 0;
  g_font_directories.clear();
  if (paths && paths->font_directory) g_font_directories.emplace_back(paths->font_directory);
  // Set before anything is registered, so a procedure can already make errors and atoms from the
  // moment it becomes reachable.
  g_lookup = lookup;
  // Bind comes first, because the registrar needs the lookup before RegisterAll can use it.
  if (!g_registrar.Bind(lookup) || !RegisterAll()) {
    // Takes back the interfaces that were registered before the failure, so a failed start leaves
    // none behind and can be tried again.
    g_registrar.UnregisterAll();
    g_lookup = nullptr;
    return 0;
  }
  g_started = true;
  return 1;
}

// Unregisters before clearing g_lookup, so the base library stays reachable for as long as the
// interfaces are registered. The folder list is kept until the next start clears it.
MEETRIX_ENGINE_ENTRY int32_t FontivarStop() {
  std::lock_guard lock(g_mutex);
  if (!g_started) return 0;
  g_registrar.UnregisterAll();
  g_started = false;
  g_lookup = nullptr;
  return 1;
}

}  // extern "C"
