// The recording index's times and pauses, taken from a harness's input.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include "meetrix/recording/recording_index.h"

namespace meetrix::recording::fuzz {

// Takes the fields in a fixed order, so moving a call changes what saved inputs decode to. Values
// are not checked against each other: the end may precede the start. Once the input runs out, the
// provider yields zeros.
inline RecordingStreamInfo MakeInfo(FuzzedDataProvider& fdp) {
  RecordingStreamInfo info;
  info.start = fdp.ConsumeIntegral<std::uint32_t>();
  info.end = fdp.ConsumeIntegral<std::uint32_t>();
  info.video_start_offset = fdp.ConsumeIntegral<std::uint16_t>();
  info.audio_start_offset = fdp.ConsumeIntegral<std::uint16_t>();
  // Zero to three pauses, neither sorted nor kept apart; an exhausted input gives none.
  for (int i = fdp.ConsumeIntegralInRange(0, 3); i > 0; --i) {
    info.video_pauses.push_back(RecordingStreamInfo::Pause(fdp.ConsumeIntegral<std::uint32_t>(),
                                                           fdp.ConsumeIntegral<std::uint32_t>()));
  }
  for (int i = fdp.ConsumeIntegralInRange(0, 3); i > 0; --i) {
    info.audio_pauses.push_back(RecordingStreamInfo::Pause(fdp.ConsumeIntegral<std::uint32_t>(),
                                                           fdp.ConsumeIntegral<std::uint32_t>()));
  }
  return info;
}

}  // namespace meetrix::recording::fuzz
