/*
 * Picks the class of a sample entry from the track's handler type, with one overload for entries
 * read from a stream and one for entries built from a descriptor. When writing, the codec code is
 * first mapped to the box type to store; when reading, the header keeps the type it came with.
 * Handlers without a class of their own get the plain F4VSampleEntry.
 */
#include "boxes/SampleEntryFactory.h"

#include "boxes/F4VAudioSampleEntry.h"
#include "boxes/F4VRtmpSampleEntry.h"
#include "boxes/F4VVideoSampleEntry.h"
#include "boxes/box_types.h"
#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {

// The handler matters: "h264" becomes "avc1" under "vide" but stays "h264" under "soun".
std::uint32_t MapCodecType(std::uint32_t codec, std::uint32_t handler_type) {
  if (handler_type == box_type::kVide &&
      (codec == FourCC("H264") || codec == FourCC("h264") || codec == FourCC("avc1"))) {
    return box_type::kAvc1;
  }
  return codec;
}

std::unique_ptr<F4VSampleEntry> CreateSampleEntry(std::uint32_t handler_type, BoxHeader&& header,
                                                  OrvxF4VStream& stream,
                                                  const OrvxF4VAllocatorCallBacks& callbacks) {
  switch (handler_type) {
    case box_type::kVide:
      return MakeWith<F4VVideoSampleEntry>(callbacks, stream, std::move(header));
    case box_type::kSoun:
      return MakeWith<F4VAudioSampleEntry>(callbacks, stream, std::move(header));
    // Any entry of a hint track is read as an RTMP entry, while the writing overload also asks for
    // the RTMP codec.
    case box_type::kHint:
      return MakeWith<F4VRtmpSampleEntry>(callbacks, stream, std::move(header));
    default:
      return MakeWith<F4VSampleEntry>(callbacks, stream, std::move(header));
  }
}

std::unique_ptr<F4VSampleEntry> CreateSampleEntry(std::unique_ptr<SampleDescriptor> descriptor,
                                                  OrvxF4VStream* stream,
                                                  const OrvxF4VAllocatorCallBacks& callbacks) {
  if (!descriptor) ThrowF4VError(kOrvxF4VErrNullArgument);
  // Handler and codec are copied out before the descriptor is moved into the new entry, after
  // which it is null here.
  const std::uint32_t handler = descriptor->Info().handlerType;
  const std::uint32_t codec = descriptor->Info().codecType;
  const std::uint32_t format = MapCodecType(codec, handler);
  if (handler == box_type::kHint && codec == box_type::kRtmp) {
    return MakeWith<F4VRtmpSampleEntry>(callbacks, stream, format, std::move(descriptor));
  }
  if (handler == box_type::kSoun) {
    return MakeWith<F4VAudioSampleEntry>(callbacks, stream, format, std::move(descriptor));
  }
  if (handler == box_type::kVide) {
    return MakeWith<F4VVideoSampleEntry>(callbacks, stream, format, std::move(descriptor));
  }
  return MakeWith<F4VSampleEntry>(callbacks, stream, format, std::move(descriptor));
}

}  // namespace orvx::f4v::impl
