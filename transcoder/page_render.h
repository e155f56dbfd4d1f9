#pragma once
// One page drawn into a frame of a movie: the frame is sized from the crop
// box and rotation, a SWF port is made on it with the colour pipeline, and
// the page is drawn straight in, inside a transparency group (its
// transparency kept), or through a flattening port.

#include <cstdint>

#include "meetrix/client/dictionary.h"
#include "meetrix/client/swf_objects.h"
#include "meetrix/client/swf_port.h"
#include "pdf/pdf_engine.h"

namespace quorvel {

// The program's symbol context: it names no blend-mode symbol (the page
// worker names the shader data itself).
class myClientVRXSWFSymbolContext : public KLU_T_MT::ClientVRXSWFSymbolContext {
 public:
  int32_t GetNameForBlendmodeSymbol(KLU_T_MT::CSWFPortMovieClip clip, int32_t mode,
                                    KLU_T_MT::CKLUString* name) override;
};

// A new symbol context in the base library's memory; the back end owns it
// once a port holds the adaptor.
KLU_T_MT::CVRXSWFSymbolContext CreateSymbolContext();

// Where a page lands in its frame.
struct PageGeometry {
  float width = 0;  // points, after the rotation
  float height = 0;
  int32_t left = 0;  // the crop box origin, 16.16
  int32_t bottom = 0;
  VRXMatrix matrix{1, 0, 0, 1, 0, 0};
};

// The frame of a crop box (16.16) and a rotation in degrees. A reversed box
// (right left of left, top below bottom) gives the same frame as its
// normalised form.
PageGeometry ComputePageGeometry(const FixedRect& cropBox, int32_t rotation);

struct RenderResult {
  // The first display depth of the frame the page left free (16 bits).
  uint16_t depth = 0;
  bool timedOut = false;
  bool transparencyKept = false;
};

// Draws page `index` of the document into `frame` of `animation`. With a
// width and height of 0 the frame is sized from the page. "-m" keeps the
// page's transparency when it can; `seconds` bounds the drawing (0 or less:
// no limit). A page that runs out of time is not an error: in the flattened
// way nothing at all reaches the frame. Raises what the libraries raise;
// every lock and object of the call is released on the way out.
RenderResult RenderPageToPort(const KLU_T_MT::CSWFPortFrame& frame,
                              const KLU_T_MT::CSWFPortAnimation& animation,
                              const KLU_T_MT::CVRXDictionary& colors, PdfDocument& document,
                              int32_t index, bool keepTransparency, int32_t seconds, float width,
                              float height, bool centre);

}  // namespace quorvel
