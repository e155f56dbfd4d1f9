#pragma once
// Which sample-entry class an stsd makes, when reading and when writing.

#include <memory>

#include "boxes/F4VSampleEntry.h"

namespace orvx::f4v::impl {

// Under "vide" the codes "H264", "h264" and "avc1" all become "avc1"; every
// other code is kept.
std::uint32_t MapCodecType(std::uint32_t codec, std::uint32_t handler_type);

// Reading: chosen by the track's handler type, whatever the entry's type.
std::unique_ptr<F4VSampleEntry> CreateSampleEntry(std::uint32_t handler_type, BoxHeader&& header,
                                                  OrvxF4VStream& stream,
                                                  const OrvxF4VAllocatorCallBacks& callbacks);

// Writing: chosen by the descriptor's handler and codec types.
std::unique_ptr<F4VSampleEntry> CreateSampleEntry(std::unique_ptr<SampleDescriptor> descriptor,
                                                  OrvxF4VStream* stream,
                                                  const OrvxF4VAllocatorCallBacks& callbacks);

}  // namespace orvx::f4v::impl
