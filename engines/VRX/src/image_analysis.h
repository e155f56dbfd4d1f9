#pragma once
// The image procedures that read an image's colours as a whole: analysis,
// colourising an alpha image and resampling (image_analysis.cpp).

#include "meetrix/vrx/image_procs.h"

namespace vrx {
void AddImageAnalysis(VRXImageProcs& procs);
}  // namespace vrx
