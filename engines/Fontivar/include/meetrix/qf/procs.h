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

// QFFontDictInterface
using QFFontDictNewFontProc = KLUError (*)(QFHandle* font, const char* path, int32_t index);
using QFFontDictGetNameProc = KLUError (*)(QFHandle font, KLUStringAtom* name);
using QFFontDictGetIntProc = KLUError (*)(QFHandle font, int32_t* value);
// left, bottom, right, top in font units.
using QFFontDictGetFontBBoxProc = KLUError (*)(QFHandle font, int32_t* box);
// The glyph's advance width in font units.
using QFFontDictGetHorizontalMetricsProc = KLUError (*)(QFHandle font, int32_t glyph,
                                                        int32_t* advance);
}
