#pragma once
// A test engine of synthetic classes: "Synth.Widget" offers both methods of
// the widget set, "Synth.HalfWidget" lacks Pong. SynthPump writes through a
// stream's own Write, so a program-implemented stream's failure comes back
// as the error handle the library saw.

#include "meetrix/engines/entries.h"
#include "meetrix/klu/name_list.h"

namespace synth_names {
inline constexpr KLUNamePair kWidgetPairs[] = {
    {"Ping", "SynthWidgetPingProc"},
    {"Pong", "SynthWidgetPongProc"},
};
inline constexpr KLUMethodSetNames kWidget = KLU_METHOD_SET_NAMES(kWidgetPairs);

inline constexpr KLUNamePair kSynthPairs[] = {
    {"NewWidget", "SynthNewWidgetProc"},
    {"Pump", "SynthPumpProc"},
};
inline constexpr KLUInterfaceNames kSynth = KLU_INTERFACE_NAMES("SynthInterface", kSynthPairs);
}  // namespace synth_names

struct SynthWidgetProcs {
  KLUError (*Ping)(KLUContainer widget, int32_t* answer);
  KLUError (*Pong)(KLUContainer widget, int32_t* answer);
};

struct SynthProcs {
  // kind 0: a widget, 1: a half widget. The container is unowned.
  KLUError (*NewWidget)(KLUContainer* out, int32_t kind);
  KLUError (*Pump)(KLUContainer stream, const void* data, uint32_t size);
};

extern "C" {
MEETRIX_ENGINE_ENTRY int32_t SynthStart(KLULookupProc lookup);
MEETRIX_ENGINE_ENTRY int32_t SynthStop();
}
