#pragma once
// The developer test movie ("-b"): one movie built from the fixed files of
// the folder "test" below the current folder, exercising what the page
// conversion does not use on its own: clips drawn from PDF pages, a clip
// animated over 60 frames, a button, an event sound and ActionScript 3 code
// with a document class. Written to "test/result.swf".

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "driver.h"
#include "event_sound.h"

namespace quorvel {

struct TestMovieServices {
  PdfEngine* pdf = nullptr;
  std::function<std::shared_ptr<const ColorOptions>(const ColorProfileFiles&)> buildColorOptions;
  // Where a failure is explained; null for silence.
  std::ostream* diagnostics = nullptr;
};

// Builds the movie; false, with the reason on the diagnostics, when a test
// file is missing or bad or the movie cannot be made or written. Never
// raises.
bool CreateTestSWF(ConversionContext& context, const TestMovieServices& services);

}  // namespace quorvel
