#pragma once
// Ports that hand their drawing on to other ports: multiplex ports and
// resource ports. The first port they hold keeps the graphics state and
// answers the GState-port queries; every drawing operation goes to each
// port in turn.

#include <memory>
#include <vector>

#include "graphics.h"

namespace vrx {

// A port held, with its method sets bound once.
struct FanoutTarget {
  Ref port;
  VRXPortProcs procs{};
  VRXGStatePortProcs gstate{};
};

struct Fanout {
  std::vector<FanoutTarget> targets;  // [0] keeps the state
  KLUError error = nullptr;           // kept for the caller, one reference
  Fanout() = default;
  Fanout(const Fanout&) = delete;
  Fanout& operator=(const Fanout&) = delete;
  ~Fanout() {
    if (error) Base().errors.Release(error);
  }
};

// Binds a port's VRX port and GState-port sets; "not a GState port" for a
// port that lacks them.
FanoutTarget BindTarget(KLUContainer port);

// A class of fanout ports: its instance data is a Fanout. Registered by
// RegisterFanoutClass with the port sets built by FanoutPortProcs; the
// caller may replace slots before registering.
KLUClass RegisterFanoutClass(const char* name, const VRXPortProcs& port,
                             const VRXGStatePortProcs& gstate);
VRXPortProcs FanoutPortProcs();
VRXGStatePortProcs FanoutGStateProcs();
// The fanout behind a port of one of those classes, or null.
Fanout* FanoutOf(KLUContainer container);
// Whether drawing into `port` reaches `into` (the same port, or a fanout
// holding it at any depth).
bool Reaches(KLUContainer port, KLUContainer into);

// GetPortType's answers for these classes.
inline constexpr int32_t kMultiPlexPortType = 7;
inline constexpr int32_t kResourcePortType = 8;

// The ports' static interfaces, registered by RegisterPorts.
bool RegisterMultiPlexPorts(meetrix::engines::Registrar& registrar);
bool RegisterResourcePorts(meetrix::engines::Registrar& registrar);

}  // namespace vrx
