#pragma once
// An MP3 file as the event sound of a movie.

#include <cstdint>
#include <stdexcept>
#include <string>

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

}  // namespace quorvel
