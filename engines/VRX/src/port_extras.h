#pragma once
// What a port keeps for its callers beside its drawing state, and the port
// procedures kept in port_extras.cpp.

#include <cstdint>
#include <vector>

#include "meetrix/engine/canvas.h"
#include "meetrix/vrx/port_procs.h"

namespace vrx {

struct PortExtras {
  uint32_t options = 0;
  void* callback_data = nullptr;
  // A graphix port's open groups, on the device.
  std::vector<meetrix::engine::Box> groups;
};

// A drawing port's extras (a terminal's are its port's); null for any other
// container.
PortExtras* ExtrasOf(KLUContainer port);
// A drawing port's current path (device space), matrix and flatness;
// Failure("not a port") for anything else.
meetrix::engine::Path& CurrentPathOf(KLUContainer port);
float PortFlatness(KLUContainer port);
// The GState port a graphix-to-GState port draws into (borrowed); null for
// anything else.
KLUContainer GraphixTarget(KLUContainer port);

// The option dictionaries' methods, bound when the ports were registered.
const DQEConstDictionaryProcs& DictionaryConstProcs();
const DQEDictionaryProcs& DictionarySetProcs();

// Fills the slots these procedures take.
void AddPortExtras(VRXPortProcs& port);
void AddGStatePortExtras(VRXGStatePortProcs& gstate);
void AddRasterPortExtras(VRXRasterPortProcs& raster);
void AddGraphixPortExtras(VRXGraphixPortProcs& graphix);
VRXGraphixRasterPortProcs GraphixRasterPortProcs();
VRXNewGraphixRasterPortProcs NewGraphixRasterPortProcs();
// In multiplex_port.cpp, and the resource port a graphix resource port
// draws into (borrowed; null for anything else) in resource_port.cpp.
VRXNewGStateToGraphixPortProcs NewGStateToGraphixPortProcs();
KLUContainer GraphixResourceTarget(KLUContainer port);

}  // namespace vrx
