#pragma once
// The colour pipeline every SWF port of the transcoder gets before anything
// is drawn into it: five library segments in a fixed order, tied to the
// run's colour-conversion options.

#include "meetrix/client/dictionary.h"
#include "meetrix/client/pipeline.h"

namespace quorvel {

// The downsample record: colour and grey images to 300 ppi, one-bit images
// to 150.
inline constexpr GPLineDownsampleParams kDownsampleParams{
    {3, 300, 300, 1, 0}, {3, 300, 300, 1, 0}, {3, 150, 150, 1, 0}};

// Type 3 unrolling, decode normalisation, image downsampling, ink
// management and process-colour conversion. Callers hold the global
// condition's mutex from before this call until the manager is installed
// and released. A library failure raises; nothing half-built is left.
KLU_T_MT::CGPLineMgr BuildColorPipeline(const KLU_T_MT::CVRXDictionary& options);

}  // namespace quorvel
