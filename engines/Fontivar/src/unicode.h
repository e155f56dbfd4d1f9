#pragma once
// The Unicode interfaces of the font library, over ICU's character data.

#include <array>
#include <cstdint>
#include <string>

#include "meetrix/klu/types.h"
#include "meetrix/qf/names.h"

namespace fontivar {

std::array<KLUProcAddr, qf_names::kUniSupport.count> UniSupportSlots();
// Well-formed UTF-16 as UTF-8; raises EngineError for ill-formed text.
std::string Utf16ToUtf8(const uint16_t* text, size_t length);
std::array<KLUProcAddr, qf_names::kUniProperties.count> UniPropertiesSlots();

}  // namespace fontivar
