#pragma once
// The image procedures that read an image's colours as a whole: analysis,
// colourising an alpha image, resampling and converting (image_analysis.cpp).

#include "meetrix/vrx/image_procs.h"

namespace vrx {
void AddImageAnalysis(VRXImageProcs& procs);
// A new image (the caller's reference) of the image's colours converted
// into `space`, 8 bits a component, with the image's soft mask.
KLUContainer ImageInSpace(KLUContainer image, KLUContainer space);
}  // namespace vrx
