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
#include <stdexcept>
#include <string>

#include "driver.h"

namespace quorvel {

// Sound data the movie cannot carry.
class BadSoundData : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An MP3 file as an event sound of a movie.
struct EventSoundData {
  // Two zero bytes (the seek samples), then the MP3 frames.
  std::string data;
  int32_t rate = 0;  // 1 11 kHz, 2 22 kHz, 3 44 kHz
  int32_t type = 0;  // 0 mono, 1 stereo
  uint32_t samples = 0;
};

// The sound of an MP3 file's bytes: an ID3v2 tag at the front is removed as
// its header gives its length, and the format and sample count come from the
// MP3 frame headers. Raises BadSoundData when the tag runs past the data
// or no MP3 frame follows it.
EventSoundData ReadEventSound(const std::string& file);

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
