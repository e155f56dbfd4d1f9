// libFuzzer harness: any file as the test movie's sound. It is refused with
// BadSoundData, or read into data that is the file after its tag with the
// two seek-sample bytes in front, at a movie rate, with whole frames of
// samples.

#include <cstdint>
#include <string>

#include "event_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  quorvel::EventSoundData sound;
  try {
    sound = quorvel::ReadEventSound(file);
  } catch (const quorvel::BadSoundData&) {
    return 0;
  }
  if (sound.data.size() < 2 || sound.data.size() - 2 > file.size()) __builtin_trap();
  if (sound.data[0] != 0 || sound.data[1] != 0) __builtin_trap();
  if (file.compare(file.size() - (sound.data.size() - 2), std::string::npos, sound.data, 2) != 0) {
    __builtin_trap();
  }
  if (sound.rate < 1 || sound.rate > 3 || sound.type < 0 || sound.type > 1) __builtin_trap();
  if (sound.samples == 0 || sound.samples % 576 != 0) __builtin_trap();
  return 0;
}
