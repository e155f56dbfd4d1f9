#pragma once
// The Unicode interfaces of the font library, over ICU's character data.

#include <array>

#include "meetrix/klu/types.h"
#include "meetrix/qf/names.h"

namespace fontivar {

std::array<KLUProcAddr, qf_names::kUniSupport.count> UniSupportSlots();
std::array<KLUProcAddr, qf_names::kUniProperties.count> UniPropertiesSlots();

}  // namespace fontivar
