#pragma once
// A private interface of the graphics library, for the SWF back end: ports
// of the graphics-port family whose drawing goes to a vector sink. Its
// shapes are in meetrix/vrx/sink_port_procs.h.

#include "meetrix/klu/name_list.h"

namespace vrx_names {

inline constexpr KLUNamePair kSinkPortPairs[] = {
    {"NewSinkPort", "VRXSinkPortNewProc"},
    {"GetSink", "VRXSinkPortGetSinkProc"},
};
inline constexpr KLUInterfaceNames kSinkPort =
    KLU_INTERFACE_NAMES("VRXSinkPortInterface", kSinkPortPairs);

}  // namespace vrx_names
