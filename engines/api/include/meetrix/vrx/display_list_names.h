#pragma once
// The graphics library's display-list interface: a recorded drawing that
// can be replayed.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

inline constexpr KLUNamePair kDisplayListPairs[] = {
    {"PlayDisplayList", "VRXDisplayListPlayDisplayListProc"},
};
inline constexpr KLUInterfaceNames kDisplayList =
    KLU_INTERFACE_NAMES("VRXDisplayListInterface", kDisplayListPairs);

}  // namespace vrx_names
