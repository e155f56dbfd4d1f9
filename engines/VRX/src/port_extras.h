#pragma once
// What a port keeps for its callers beside its drawing state, and the port
// procedures kept in port_extras.cpp.

#include <cstdint>

#include "meetrix/engine/canvas.h"
#include "meetrix/vrx/port_procs.h"

namespace vrx {

struct PortExtras {
  uint32_t options = 0;
  void* callback_data = nullptr;
};

// A drawing port's extras (a terminal's are its port's); null for any other
// container.
PortExtras* ExtrasOf(KLUContainer port);
// A drawing port's current path (device space), matrix and flatness;
// Failure("not a port") for anything else.
meetrix::engine::Path& CurrentPathOf(KLUContainer port);
float PortFlatness(KLUContainer port);

// The option dictionaries' methods, bound when the ports were registered.
const DQEConstDictionaryProcs& DictionaryConstProcs();
const DQEDictionaryProcs& DictionarySetProcs();

// Fills the slots these procedures take.
void AddPortExtras(VRXPortProcs& port);
void AddGStatePortExtras(VRXGStatePortProcs& gstate);
void AddRasterPortExtras(VRXRasterPortProcs& raster);

}  // namespace vrx
