#pragma once
// The object behind a sample handle, made by the sample iterators. It points
// into its reader and is invalid once the reader is closed.

#include <cstdint>

#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v::impl {

class ReadCache;
class SampleDescriptor;
class Track;

class Sample {
 public:
  Sample() = default;

  // Copies Info().sampleSize bytes; a short read raises 1030 and leaves what
  // was read in the destination. An empty sample copies nothing.
  void CopyData(void* destination) const;

  OrvxF4VSampleInfo info{32, 0, 0, 0, 0, 0, 0};
  std::uint64_t file_offset = 0;
  SampleDescriptor* descriptor = nullptr;  // none for an empty-edit marker
  Track* track = nullptr;
  ReadCache* cache = nullptr;  // none for an empty-edit marker
};

}  // namespace orvx::f4v::impl
