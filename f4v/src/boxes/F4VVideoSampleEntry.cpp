/*
 * Reads and writes the fixed block of picture fields that comes before the codec header. Parsing
 * takes the block loaded by the base class, extracts the fields, keeps the remainder as the codec
 * header and swaps in a video descriptor. The codec name is not kept when parsing; WriteBody
 * derives it again from the codec type.
 */
#include "boxes/F4VVideoSampleEntry.h"

#include <cstring>

#include "core/Inspector.h"
#include "core/byte_cursor.h"
#include "core/convert.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

const OrvxF4VVideoSampleDescInfo& VideoOf(const SampleDescriptor& d) {
  static const VideoSampleDescriptor kEmpty;
  const auto* video = dynamic_cast<const VideoSampleDescriptor*>(&d);
  // Any descriptor that is not a video one is answered with a shared empty one, so writing and
  // describing use default values.
  return (video != nullptr ? *video : kEmpty).Video();
}

}  // namespace

F4VVideoSampleEntry::F4VVideoSampleEntry(const Callbacks& callbacks, OrvxF4VStream* stream,
                                         std::uint32_t format,
                                         std::unique_ptr<SampleDescriptor> descriptor)
    : F4VSampleEntry(callbacks, stream, format, std::move(descriptor), 70) {}

F4VVideoSampleEntry::F4VVideoSampleEntry(const Callbacks& callbacks, OrvxF4VStream& stream,
                                         BoxHeader&& header)
    : F4VSampleEntry(callbacks, stream, std::move(header)) {}

void F4VVideoSampleEntry::ParseBody() {
  F4VSampleEntry::ParseBody();
  const SampleDescriptor& old = *GetDescriptor();
  const auto& block = old.CodecHeader();
  ByteCursor c(block.data(), block.size());
  auto video = std::make_unique<VideoSampleDescriptor>();
  // Only the base part is assigned, which brings over the codec type that WriteBody later needs
  // for the name.
  static_cast<SampleDescriptor&>(*video) = old;
  OrvxF4VVideoSampleDescInfo& v = video->Video();
  c.Skip(4);
  c.Skip(12);
  v.width = c.ReadUInt16BE();
  v.height = c.ReadUInt16BE();
  v.horizontalResolution = Fixed16ToFloat(c.ReadUInt32BE());
  v.verticalResolution = Fixed16ToFloat(c.ReadUInt32BE());
  c.Skip(4);
  v.frameCount = c.ReadUInt16BE();
  // Steps over the 32-byte name field.
  c.Skip(32);
  v.depth = c.ReadUInt16BE();
  c.Skip(2);
  // The remainder is copied while the old descriptor, which owns the bytes, is still alive.
  video->SetCodecHeader(std::vector<std::uint8_t>(c.Position(), c.Position() + c.Left()));
  ReplaceDescriptor(std::move(video));
}

void F4VVideoSampleEntry::WriteBody() {
  OrvxF4VStream& s = Out();
  const SampleDescriptor& d = *GetDescriptor();
  const OrvxF4VVideoSampleDescInfo& v = VideoOf(d);
  WriteEntryStart();
  WriteZeros(s, 4 + 12);
  WriteUInt16BE(s, static_cast<std::uint16_t>(v.width));
  WriteUInt16BE(s, static_cast<std::uint16_t>(v.height));
  WriteUInt32BE(s, FloatToFixed16(v.horizontalResolution));
  WriteUInt32BE(s, FloatToFixed16(v.verticalResolution));
  WriteUInt32BE(s, 0);
  WriteUInt16BE(s, static_cast<std::uint16_t>(v.frameCount));
  // A fixed 32-byte field with its length in the first byte: "AVC Coding" is stored as 10, ten
  // characters and 21 zeros. Other codec types leave it all zero.
  std::uint8_t name[32] = {};
  const std::uint32_t codec = d.Info().codecType;
  const char* text = nullptr;
  if (codec == FourCC("avc1") || codec == FourCC("h264") || codec == FourCC("H264")) {
    text = "AVC Coding";
  } else if (codec == FourCC("VP6F") || codec == FourCC("VP6A")) {
    text = "VP6 Coding";
  }
  if (text != nullptr) {
    name[0] = static_cast<std::uint8_t>(std::strlen(text));
    std::memcpy(name + 1, text, name[0]);
  }
  WriteBytes(s, name, sizeof name);
  WriteUInt16BE(s, static_cast<std::uint16_t>(v.depth));
  // Fixed value of the field that closes the block in this format; ParseBody skips it.
  WriteUInt16BE(s, 0xFFFF);
  WriteCodecHeader();
}

void F4VVideoSampleEntry::Describe(Inspector& in) const {
  F4VSampleEntry::Describe(in);
  const OrvxF4VVideoSampleDescInfo& v = VideoOf(*GetDescriptor());
  in.Field("width", v.width);
  in.Field("height", v.height);
  in.FloatField("horizontal_resolution", v.horizontalResolution);
  in.FloatField("vertical_resolution", v.verticalResolution);
  in.Field("frame_count", v.frameCount);
  in.Field("depth", v.depth);
}

}  // namespace orvx::f4v::impl
