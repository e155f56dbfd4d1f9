/*
 * Handles the three 16-bit RTMP hint fields stored ahead of the codec header. ParseBody relies on
 * the base class to load them together with the codec header as one block, then peels them off
 * into an RTMP descriptor that replaces the plain one. WriteBody emits them in the same order.
 */
#include "boxes/F4VRtmpSampleEntry.h"

#include "core/Inspector.h"
#include "core/byte_cursor.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

const OrvxF4VRtmpSampleDescInfo& RtmpOf(const SampleDescriptor& d) {
  static const RtmpSampleDescriptor kEmpty;
  const auto* rtmp = dynamic_cast<const RtmpSampleDescriptor*>(&d);
  // Falls back to a shared empty descriptor when the given one is of another type, so callers get
  // a valid reference either way.
  return (rtmp != nullptr ? *rtmp : kEmpty).Rtmp();
}

}  // namespace

F4VRtmpSampleEntry::F4VRtmpSampleEntry(const Callbacks& callbacks, OrvxF4VStream* stream,
                                       std::uint32_t format,
                                       std::unique_ptr<SampleDescriptor> descriptor)
    : F4VSampleEntry(callbacks, stream, format, std::move(descriptor), 6) {}

F4VRtmpSampleEntry::F4VRtmpSampleEntry(const Callbacks& callbacks, OrvxF4VStream& stream,
                                       BoxHeader&& header)
    : F4VSampleEntry(callbacks, stream, std::move(header)) {}

void F4VRtmpSampleEntry::ParseBody() {
  F4VSampleEntry::ParseBody();
  const SampleDescriptor& old = *GetDescriptor();
  const auto& block = old.CodecHeader();
  ByteCursor c(block.data(), block.size());
  auto rtmp = std::make_unique<RtmpSampleDescriptor>();
  // Assigns the base part only, carrying over the common fields; the codec header copied with it
  // is replaced below.
  static_cast<SampleDescriptor&>(*rtmp) = old;
  OrvxF4VRtmpSampleDescInfo& r = rtmp->Rtmp();
  r.hintTrackVersion = c.ReadUInt16BE();
  r.highestCompatibleVersion = c.ReadUInt16BE();
  r.maxPacketSize = c.ReadUInt16BE();
  rtmp->SetCodecHeader(std::vector<std::uint8_t>(c.Position(), c.Position() + c.Left()));
  // Must come last: old, block and the cursor all refer to the descriptor this call destroys.
  ReplaceDescriptor(std::move(rtmp));
}

void F4VRtmpSampleEntry::WriteBody() {
  OrvxF4VStream& s = Out();
  const OrvxF4VRtmpSampleDescInfo& r = RtmpOf(*GetDescriptor());
  WriteEntryStart();
  WriteUInt16BE(s, r.hintTrackVersion);
  WriteUInt16BE(s, r.highestCompatibleVersion);
  WriteUInt16BE(s, static_cast<std::uint16_t>(r.maxPacketSize));
  WriteCodecHeader();
}

void F4VRtmpSampleEntry::Describe(Inspector& in) const {
  F4VSampleEntry::Describe(in);
  const OrvxF4VRtmpSampleDescInfo& r = RtmpOf(*GetDescriptor());
  in.Field("hint_track_version", r.hintTrackVersion);
  in.Field("highest_compatible_version", r.highestCompatibleVersion);
  in.Field("max_packet_size", r.maxPacketSize);
}

}  // namespace orvx::f4v::impl
