#pragma once
// Spot colours mapped to process colours by the ink-manager utilities
// (ink_mapping.cpp).

#include "meetrix/vrx/pipeline_procs.h"

namespace vrx {
void AddInkMapping(GPInkMgrUtilsProcs& procs);
// The utilities' process space, borrowed (pipeline.cpp); raises Failure for
// anything but ink-manager utilities.
KLUContainer InkProcessSpace(KLUContainer ink);
}  // namespace vrx
