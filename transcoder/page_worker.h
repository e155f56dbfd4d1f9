#pragma once
// The page loop of a worker: each page index taken from the queue becomes
// one movie, "<output prefix><page number>.swf", written under a temporary
// name and renamed when complete, with its size or its failure recorded in
// the page-run state.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "meetrix/client/swf_port.h"
#include "pdf/pdf_engine.h"
#include "worker.h"

namespace quorvel {

// What the rich-media and link conversion gives a page.
struct RichMediaResult {
  // Placed above the page, in order.
  std::vector<KLU_T_MT::CSWFPortObject> posters;
  // A "richmediacontent" configuration was attached to the frame.
  bool configurationAttached = false;
};

struct RichMediaRequest {
  PdfDocument* document = nullptr;
  int32_t index = 0;
  const WorkerSettings* settings = nullptr;
  const KLU_T_MT::CSWFPortFrame* frame = nullptr;
  const KLU_T_MT::CSWFPortAnimation* animation = nullptr;
  const ColorOptions* colors = nullptr;
};

struct PageServices {
  // Rich media and links ("-e", "-g"); empty: the pages get none.
  std::function<RichMediaResult(const RichMediaRequest&)> convertRichMedia;
  // Where a failed page is explained; null for silence.
  std::ostream* diagnostics = nullptr;
};

// The shader names of the blend modes, by mode; mode 7 has none.
const char* BlendShaderName(int32_t mode);

// Adds the shader data of one blend mode to the frame, when the back end
// has data for it.
void AddBlendShaderSymbol(int32_t mode, const KLU_T_MT::CSWFPortFrame& frame);

// Exports the movie to `name` through a temporary file beside it, renamed
// when complete; the size written. Raises when the movie cannot be written,
// when `name` exists and is no regular file, or is `input`.
int64_t WriteMovie(const KLU_T_MT::CSWFPortAnimation& animation, const std::string& name,
                   const std::string& input, bool compressed = true);

// Converts pages until an end marker or the abort flag.
void ProcessPages(MySWFThread& worker, PdfDocument& document, const PageServices& services);

// The page loop as the driver takes it.
PageProcessor MakePageProcessor(PageServices services);

}  // namespace quorvel
