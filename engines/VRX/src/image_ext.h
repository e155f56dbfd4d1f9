#pragma once
// Image lists, layers, changed areas and virtual images of the graphics
// library: their registration, and the layer constructor the ports use.

#include "internal.h"
#include "meetrix/engines/registrar.h"

namespace vrx {

bool RegisterImageExtras(meetrix::engines::Registrar& registrar);

// A layer over an image; the other parts may be null. The layer keeps a
// reference of each; the new layer carries one reference for the caller.
KLUError NewLayer(KLUContainer* out, KLUContainer image, KLUContainer alpha,
                  KLUContainer image_list, KLUContainer changed_area);

}  // namespace vrx
