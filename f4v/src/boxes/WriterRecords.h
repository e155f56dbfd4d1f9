#pragma once
// Records the writer hands to the box constructors and to the sample tables.

#include <cstdint>

#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v::impl {

// The writer's copy of a caller's track information and its handler name.
struct TrackSetup {
  OrvxF4VTrackInfo info;
  const std::uint8_t* handler_name;  // handlerNameLength bytes, or null
};

// Room to reserve in a new track: sample entries and edits, and how many
// samples every table must be able to take (0 for a fragmented writer).
struct TrackReserve {
  OrvxF4VTrackEntriesInfo entries;
  std::uint32_t sample_capacity;
};

// One sample as the writer adds it; data_offset is filled in when the data
// is placed.
struct WriterSample {
  OrvxF4VSampleInfo info;
  std::uint64_t data_offset;
};

}  // namespace orvx::f4v::impl
