#pragma once
// The font library's own objects, font instances and encodings, counted
// through QFBaseInterface beside the engine's font sets and fonts.

#include <array>
#include <cstdint>

#include "meetrix/klu/types.h"
#include "meetrix/qf/names.h"

namespace fontivar {

// AddRef and Release of this library's own objects: 0 / false when the
// handle is none of them.
int32_t OwnObjectAddRef(void* object);
bool OwnObjectRelease(void* object);

std::array<KLUProcAddr, qf_names::kEncoding.count> EncodingSlots();
std::array<KLUProcAddr, qf_names::kCMap.count> CMapSlots();
std::array<KLUProcAddr, qf_names::kFontInstance.count> FontInstanceSlots();

}  // namespace fontivar
