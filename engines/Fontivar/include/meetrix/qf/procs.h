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
// Makes a font set; `kind` 1 is the set of the resource fonts.
using QFFontSetNewProc = KLUError (*)(QFHandle* set, int32_t kind);
}
