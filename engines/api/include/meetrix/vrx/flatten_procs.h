#pragma once
// Procedure shapes of the flattening port, its tile manager and its settings,
// in slot order (meetrix/vrx/flatten_names.h). Procedures that can fail
// return an error handle; here the out-parameter comes last.

#include "meetrix/klu/procs.h"
#include "meetrix/vrx/port_procs.h"

// The callbacks a flattener reports through; `handler` is the client data
// installed beside them. Each clears its outs and returns an error handle.
extern "C" {
using VRXFlattenerImageEventProc = KLUError (*)(KLUContainer image, void* handler, int32_t* flag);
using VRXFlattenerValueEventProc = KLUError (*)(int32_t value, void* handler, int32_t* flag);
using VRXFlattenerMakeEventProc = KLUError (*)(void* handler, KLUContainer* out);
using VRXFlattenerValueMakeEventProc = KLUError (*)(int32_t value, void* handler,
                                                    KLUContainer* out);
using VRXFlattenerPaintEventProc = KLUError (*)(int32_t value, KLUContainer paint, void* handler,
                                                KLUContainer* out);
using VRXFlattenerDictionaryEventProc = KLUError (*)(KLUContainer dictionary, int32_t a, int32_t b,
                                                     void* handler, int32_t* value,
                                                     KLUContainer* first, KLUContainer* second);
}

// The flattener events record, 80 bytes, zero but for the seven callbacks.
// Its first 16 bytes are reserved; the callbacks follow in order.
struct VRXFlattenerEvents {
  uint8_t reserved[16];
  VRXFlattenerImageEventProc image;
  VRXFlattenerValueEventProc value;
  VRXFlattenerMakeEventProc make;
  VRXFlattenerValueMakeEventProc value_make;
  VRXFlattenerPaintEventProc paint;
  VRXFlattenerDictionaryEventProc dictionary;
  VRXFlattenerMakeEventProc last;
  uint8_t tail[80 - 16 - 7 * sizeof(void*)];
};
static_assert(sizeof(VRXFlattenerEvents) == 80);

struct VRXFlatteningPortProcs {
  // `area` is {left, top, right, bottom} in points, or null for a whole
  // letter page.
  KLUError (*NewFlatPort)(KLUContainer composite_space, KLUContainer settings, const float* area,
                          KLUContainer* out);
  KLUContainer (*GetCompositeColorSpace)(KLUContainer port);  // kept by the port
  int32_t (*IsFlatteningPort)(KLUContainer port);
  // Draws `page` into `target`, flattening what it cannot keep; a null page
  // (the null progress callers pass) stands for what was drawn into the port.
  KLUError (*ShowPageB)(KLUContainer port, KLUContainer target, KLUContainer page);
  KLUUntypedProc DefineSpotColorPlate;
  KLUError (*GetSettings)(KLUContainer port, KLUContainer* out);
};

struct VRXFlatteningPortManagerProcs {
  KLUError (*NewManager)(KLUContainer space, KLUContainer settings, int32_t c, int32_t d,
                         float width, float height, KLUContainer* out);
  // 0: every tile is flattened in one pass, with no complexity run first.
  KLUError (*IsComplexityRun)(KLUContainer manager, int32_t* complexity);
  // Moves to the next tile; `more` is 0 past the last.
  KLUError (*NextTile)(KLUContainer manager, int32_t* more);
  KLUError (*GetCurrentTile)(KLUContainer manager, VRXRect* tile);
  KLUError (*GetNumberOfTiles)(KLUContainer manager, int32_t* count);
  // A new flattening port over the current tile.
  KLUError (*GetFlatteningPortForCurrentTile)(KLUContainer manager, KLUContainer* port);
  KLUError (*GetSettings)(KLUContainer manager, KLUContainer* out);
};

struct VRXFlatSettingsProcs {
  KLUError (*NewSettings)(int32_t a, float f1, float f2, float f3, float f4, float f5, int32_t b,
                          KLUContainer* out);
  KLUError (*SetUseComplexRegions)(KLUContainer settings, int32_t use, int32_t value,
                                   int32_t second);
  KLUError (*SetFlatteningLevel)(KLUContainer settings, int32_t level);
  KLUError (*SetTextOptions)(KLUContainer settings, float value, int32_t a, int32_t b);
  KLUError (*SetPlanarMapOptions)(KLUContainer settings, int32_t value);
  KLUError (*SetMaxImageSize)(KLUContainer settings, int32_t value);
  // The library copies `events`; `handler` must outlive the settings.
  KLUError (*SetFlattenerEventsHandler20)(KLUContainer settings, const VRXFlattenerEvents* events,
                                          void* handler);
  KLUError (*SetAdaptiveThreshold)(KLUContainer settings, int32_t value);
  KLUError (*SetMinimumStrokePath)(KLUContainer settings, float value);
  KLUError (*GetUseComplexRegions)(KLUContainer settings, int32_t* use, int32_t* value,
                                   int32_t* second);
  KLUError (*GetFlatteningLevel)(KLUContainer settings, int16_t* level);
  KLUError (*GetTextOptions)(KLUContainer settings, float* value, int32_t* a, int32_t* b);
  KLUError (*GetPlanarMapOptions)(KLUContainer settings, int32_t* value);
  KLUError (*GetMaxImageSize)(KLUContainer settings, int32_t* value);
  // The seven callbacks in record order, then the handler.
  KLUError (*GetFlattenerEventsHandler)(KLUContainer settings, void** image, void** value,
                                        void** make, void** value_make, void** paint,
                                        void** dictionary, void** last, void** handler);
  KLUError (*GetAdaptiveThreshold)(KLUContainer settings, int32_t* value);
  KLUError (*GetMinimumStrokePath)(KLUContainer settings, float* value);
};
