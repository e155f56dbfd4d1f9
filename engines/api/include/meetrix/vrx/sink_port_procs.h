#pragma once
// Procedure shapes of the graphics library's private sink-port interface
// (meetrix/vrx/sink_port_names.h). Both sides are built in this tree, so the
// shapes may pass C++ objects.

#include <memory>

#include "meetrix/klu/procs.h"

namespace meetrix::engine {
class VectorSink;
}

struct VRXSinkPortProcs {
  // A port (width x height points) whose user space starts as PDF's: origin
  // at the bottom-left corner, y up, one unit a point; what is drawn into it
  // reaches `sink` in twips, y down. The port keeps the sink alive. The new
  // port is unowned, as from every port constructor.
  KLUError (*NewSinkPort)(KLUContainer* out,
                          const std::shared_ptr<meetrix::engine::VectorSink>& sink, float width,
                          float height);
  // The sink of a port made by NewSinkPort; null for any other port.
  meetrix::engine::VectorSink* (*GetSink)(KLUContainer port);
};
