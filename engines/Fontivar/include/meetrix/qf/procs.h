#pragma once
// Procedure shapes of the font library's interfaces that callers rely on.
// QF objects are counted through QFBaseInterface, not as containers.

#include <cstdint>

#include "meetrix/klu/types.h"

struct QFObjectRec;
// A QF object; null means none.
using QFHandle = QFObjectRec*;

extern "C" {
// Adds a reference; 0 when it could not (the handle is then not held).
using QFBaseAddRefProc = int32_t (*)(QFHandle object);
using QFBaseReleaseProc = int32_t (*)(QFHandle object);
// Makes a font set; `kind` 1 is the set of the resource fonts. The set comes
// unowned: the caller's AddRef makes it its own.
using QFFontSetNewProc = KLUError (*)(QFHandle* set, int32_t kind);

// Every other procedure that yields an object yields it with the caller's
// reference, and a string atom with one of the caller's.
// QFFontSetInterface
using QFFontSetAddFontProc = KLUError (*)(QFHandle set, const char* path, QFHandle* font);
using QFFontSetRemoveFontProc = KLUError (*)(QFHandle set, QFHandle font, int32_t* removed);
// By PostScript name; the font's own name as an atom. Neither when none.
using QFFontSetFindFontSimpleProc = KLUError (*)(QFHandle set, const char* name, QFHandle* font,
                                                 KLUStringAtom* found_name);
using QFFontSetFindFontProc = KLUError (*)(QFHandle set, const char* family, const char* style,
                                           QFHandle* font);
using QFFontSetMemberTestProc = KLUError (*)(QFHandle set, QFHandle font, int32_t* member);

// Finds by PostScript name given in UTF-16 (`length` units).
using QFFontSetFindPSNameUniProc = KLUError (*)(QFHandle set, const uint16_t* name, int32_t length,
                                                QFHandle* font);
// The names of the font with the PostScript name, without holding it; all
// three null when the set has none.
using QFFontSetFindNamesProc = KLUError (*)(QFHandle set, const char* postscript_name,
                                            KLUStringAtom* family, KLUStringAtom* style,
                                            KLUStringAtom* full_name);
// Resource folders searched after the set's own.
using QFFontSetAddDirectoriesProc = KLUError (*)(QFHandle set, const char* const* folders,
                                                 int32_t count);
// Forgets what was found in the folders: the next search reads them again.
using QFFontSetSyncProc = KLUError (*)(QFHandle set);

// QFFontDictInterface
using QFFontDictNewFontProc = KLUError (*)(QFHandle* font, const char* path, int32_t index);
using QFFontDictGetNameProc = KLUError (*)(QFHandle font, KLUStringAtom* name);
using QFFontDictGetIntProc = KLUError (*)(QFHandle font, int32_t* value);
// left, bottom, right, top in font units.
using QFFontDictGetFontBBoxProc = KLUError (*)(QFHandle font, int32_t* box);
// GetItalicAngle (degrees, counter-clockwise), GetVersion (the font's
// revision).
using QFFontDictGetRealProc = KLUError (*)(QFHandle font, double* value);
// Name of a glyph ID; an error for a font without glyph names.
using QFFontDictGetNthGlyphNameProc = KLUError (*)(QFHandle font, int32_t glyph,
                                                   KLUStringAtom* name);
// Top and thickness of the underline, font units.
using QFFontDictGetUnderlineInfoProc = KLUError (*)(QFHandle font, int32_t* position,
                                                    int32_t* thickness);
// Platform and encoding IDs of the font's nth character map.
using QFFontDictGetNthAvailablecmapProc = KLUError (*)(QFHandle font, int32_t n, int32_t* platform,
                                                       int32_t* encoding);
// GetNotdefGlyphID, GetNumGlyphNames (0 without names), GetWeightClass,
// GetWidthClass (OS/2 classes, 0 without the table), IsCFF, GetNumAvailablecmaps,
// GetEmbeddingBitfield (OS/2 fsType) answer through QFFontDictGetIntProc;
// GetCopyrightString, GetTrademarkString, GetLicenseDescription and
// GetLicenseInfoURL through QFFontDictGetNameProc.
// The glyph's advance width in font units.
using QFFontDictGetHorizontalMetricsProc = KLUError (*)(QFHandle font, int32_t glyph,
                                                        int32_t* advance);
}

// QFUniSupportInterface. Versions and forms of the Unicode data behind the
// library.
extern "C" {
// The Unicode version of the character data: major, minor, update.
using QFUniSupportGetSupportedVersionProc = KLUError (*)(int32_t* major, int32_t* minor,
                                                         int32_t* update);
// Converts between UTF-8, UTF-16 and UTF-32 (`form` 8, 16 or 32; 16 and 32
// in the machine's byte order). Lengths count code units of the form.
// `needed` (may be null) gets the target's length in units, without a
// terminator; a null target asks only for that. A target shorter than
// needed, or ill-formed source (a stray or truncated sequence, an overlong
// form, a surrogate or a value past U+10FFFF), is an error and nothing is
// written.
using QFUniSupportConvertUTFProc = KLUError (*)(int32_t from_form, const void* source,
                                                int32_t source_units, int32_t to_form, void* target,
                                                int32_t target_units, int32_t* needed);

// QFUniPropertiesInterface: one property of a code point. A value past
// U+10FFFF is an error.
using QFUniPropertiesGetProc = KLUError (*)(uint32_t code_point, int32_t* value);
}

// GetGeneralProperty's values index these names; GetBidirectionalProperty's
// and GetEastAsianWidthProperty's index the next two lists. The names are
// the Unicode Character Database's short ones.
inline constexpr const char* kQFGeneralCategoryNames[] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
inline constexpr const char* kQFBidiClassNames[] = {
    "L",  "R",  "AL",  "EN",  "ES",  "ET",  "AN",  "CS",  "NSM", "BN",  "B",  "S",
    "WS", "ON", "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};
inline constexpr const char* kQFEastAsianWidthNames[] = {"N", "A", "H", "F", "Na", "W"};
// GetCombiningClassProperty: the canonical combining class (0 to 254).
// GetIsMirroredProperty, GetDisplayableProperty: 1 or 0; displayable is any
// assigned character but controls, format characters, surrogates and the
// line and paragraph separators.
// GetMirrorProperty: the mirrored character, the code point itself when none.
// Upper-, lower-, title- and foldcase: the simple (one character) mapping.

extern "C" {
// QFEncodingInterface. `which`: 0 StandardEncoding, 1 MacRomanEncoding,
// 2 WinAnsiEncoding, 3 MacExpertEncoding (PDF's predefined encodings).
using QFEncodingNewFromPreDefEncodingProc = KLUError (*)(QFHandle* encoding, int32_t which);
using QFEncodingGetWhichPreDefinedProc = KLUError (*)(QFHandle encoding, int32_t* which);
// The glyph name of a code (0 to 255); a null atom for a code without one.
using QFEncodingGetNthNameProc = KLUError (*)(QFHandle encoding, int32_t code, KLUStringAtom* name);

// QFFontInstanceInterface: a font under a matrix from its em square (1 = one
// em) to text space, reading codes through an encoding, or as Unicode
// characters when the encoding is null. Matrices are a, b, c, d, e, f; null
// is the identity.
using QFFontInstanceNewFontInstanceProc = KLUError (*)(QFHandle* instance, QFHandle font,
                                                       const double* matrix, QFHandle encoding);
// GetFont, GetEncoding: with the caller's reference; the encoding may be null.
using QFFontInstanceGetObjectProc = KLUError (*)(QFHandle instance, QFHandle* object);
using QFFontInstanceGetMatrixProc = KLUError (*)(QFHandle instance, double* matrix);
// The glyph of one code, 0 (.notdef) when the font has none.
using QFFontInstanceGetGlyphIDProc = KLUError (*)(QFHandle instance, uint32_t code, int32_t* glyph);
// How many glyphs `count` codes give (one a code).
using QFFontInstanceGetNumGlyphIDsProc = KLUError (*)(QFHandle instance, const uint32_t* codes,
                                                      int32_t count, int32_t* glyph_count);
using QFFontInstanceGetGlyphIDsProc = KLUError (*)(QFHandle instance, const uint32_t* codes,
                                                   int32_t count, int32_t* glyphs);
// A glyph's advance in text space, x then y.
using QFFontInstanceGetWidthProc = KLUError (*)(QFHandle instance, int32_t glyph, double* advance);
// Advances of `count` glyphs, two values each.
using QFFontInstanceGetWidthsProc = KLUError (*)(QFHandle instance, const int32_t* glyphs,
                                                 int32_t count, double* advances);
// The font's box in text space: left, bottom, right, top.
using QFFontInstanceGetBBoxProc = KLUError (*)(QFHandle instance, double* box);

// QFCMapInterface: the predefined CMaps, by name ("Identity-H",
// "UniGB-UTF16-V", ...).
using QFCMapNewCMapProc = KLUError (*)(QFHandle* cmap, const char* name);
using QFCMapGetNameProc = KLUError (*)(QFHandle cmap, KLUStringAtom* name);
// 0 horizontal, 1 vertical.
using QFCMapGetWritingDirectionProc = KLUError (*)(QFHandle cmap, int32_t* direction);
}
