/*
 * Reads and writes the audio fields that sit between the common sample entry start and the codec
 * header. Parsing first lets the base class load the rest of the box as one block, then splits
 * that block into audio fields and the real codec header and swaps in an audio descriptor. Writing
 * follows the same layout.
 */
#include "boxes/F4VAudioSampleEntry.h"

#include "core/Inspector.h"
#include "core/byte_cursor.h"
#include "core/convert.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

const OrvxF4VAudioSampleDescInfo& AudioOf(const SampleDescriptor& d) {
  static const AudioSampleDescriptor kEmpty;
  const auto* audio = dynamic_cast<const AudioSampleDescriptor*>(&d);
  // A descriptor of another kind yields a shared empty one, so WriteBody and Describe work with
  // default values instead of failing.
  return (audio != nullptr ? *audio : kEmpty).Audio();
}

}  // namespace

F4VAudioSampleEntry::F4VAudioSampleEntry(const Callbacks& callbacks, OrvxF4VStream* stream,
                                         std::uint32_t format,
                                         std::unique_ptr<SampleDescriptor> descriptor)
    : F4VSampleEntry(callbacks, stream, format, std::move(descriptor), 20) {}

F4VAudioSampleEntry::F4VAudioSampleEntry(const Callbacks& callbacks, OrvxF4VStream& stream,
                                         BoxHeader&& header)
    : F4VSampleEntry(callbacks, stream, std::move(header)) {}

void F4VAudioSampleEntry::ParseBody() {
  F4VSampleEntry::ParseBody();
  const SampleDescriptor& old = *GetDescriptor();
  const auto& block = old.CodecHeader();
  ByteCursor c(block.data(), block.size());
  auto audio = std::make_unique<AudioSampleDescriptor>();
  // Copies only the base part, so the common fields filled by the base parse carry over.
  static_cast<SampleDescriptor&>(*audio) = old;
  OrvxF4VAudioSampleDescInfo& a = audio->Audio();
  c.Skip(8);
  a.channelCount = c.ReadUInt16BE();
  a.sampleSize = c.ReadUInt16BE();
  c.Skip(4);
  a.sampleRate = Fixed16ToFloat(c.ReadUInt32BE());
  // What the cursor has not consumed is the codec header proper. The old descriptor owns the bytes
  // being read, so it may be replaced only after this copy.
  audio->SetCodecHeader(std::vector<std::uint8_t>(c.Position(), c.Position() + c.Left()));
  ReplaceDescriptor(std::move(audio));
}

void F4VAudioSampleEntry::WriteBody() {
  OrvxF4VStream& s = Out();
  const OrvxF4VAudioSampleDescInfo& a = AudioOf(*GetDescriptor());
  WriteEntryStart();
  WriteZeros(s, 8);
  WriteUInt16BE(s, a.channelCount);
  WriteUInt16BE(s, a.sampleSize);
  WriteUInt32BE(s, 0);
  // Stored as 16.16 fixed point: 44100 becomes 0xAC440000.
  WriteUInt32BE(s, FloatToFixed16(a.sampleRate));
  WriteCodecHeader();
}

void F4VAudioSampleEntry::Describe(Inspector& in) const {
  F4VSampleEntry::Describe(in);
  const OrvxF4VAudioSampleDescInfo& a = AudioOf(*GetDescriptor());
  in.Field("channel_count", a.channelCount);
  in.Field("sample_size", a.sampleSize);
  in.FloatField("sample_rate", a.sampleRate);
}

}  // namespace orvx::f4v::impl
