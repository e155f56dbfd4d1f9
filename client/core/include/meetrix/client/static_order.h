#pragma once
// The client layer's static objects that join the terminate list, in the
// order the layer defines them. Each element takes its place in the list by
// this order, whatever order the linker constructs them in, so the start
// initialises and the stop terminates them from the last line here back to
// the first. A new list is one line at its place, passed to its element's
// constructor.

#include <cstdint>

namespace KLU_T_MT {

enum class KLUStaticOrder : uint32_t {
  // 1. The graphics library's per-object lists.
  kVRXGStatePort = 1,
  kVRXGraphixPort,
  kVRXVirtualImageProducer,
  kVRXVirtualImageIterator,
  kVRXVirtualImageTile,
  kVRXPort,
  kVRXEPSContainer,
  kVRXPrintDeviceController,
  kVRXPrintPSResInfo,
  kGPLineSegment,
  kGPColorConvSegment,
  // Lists of the functions, halftones, paths, paints and display graph
  // families, should they get per-object sets, go here.

  // 2. The dictionaries and the colour-conversion option keys.
  kConstDQEDictionary,
  kDQEDictionary,
  kVRXCCOKeys,
  // 3. The base tables and the kept core errors hold no element.
  // 4. Data stores.
  kKLUDataStore,
  kKLUSizedDataStore,
  kKLUDataBlockStream,
  // 5. Streams, the object store and the SWF port's callback objects.
  kKLUSimpleStream,
  kKLURewindableStream,
  kKLUPositionableStream,
  kPOSObject,
  kPOSValidator,
  kVRXSWFSymbolContext,
  kVRXSWFPortErrorObserver,
  kVRXSWFPortErrorResolver,
  // 6. The font library.
  kQFText,
  kQFTextList,
  kQFTextWithCTMList,
  kQFPSEmitter,

  // Elements without a place of their own (those a test makes) join the
  // head, as the newest.
  kUnranked = UINT32_MAX,
};

}  // namespace KLU_T_MT
