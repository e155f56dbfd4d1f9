/*
 * Stores the part common to sample entries and treats everything after it as an opaque codec
 * header. Subclasses build on this: their ParseBody calls the one here, then splits its block
 * further and installs a richer descriptor, while their WriteBody puts its own fields between
 * WriteEntryStart and WriteCodecHeader.
 */
#include "boxes/F4VSampleEntry.h"

#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

F4VSampleEntry::F4VSampleEntry(const Callbacks& callbacks, OrvxF4VStream* stream,
                               std::uint32_t format, std::unique_ptr<SampleDescriptor> descriptor,
                               std::uint32_t extra)
    : Box(callbacks, stream, format),
      m_data_reference_index(1),
      m_descriptor(std::move(descriptor)) {
  if (!m_descriptor) ThrowF4VError(kOrvxF4VErrNullArgument);
  // The fixed 16 bytes are the 8-byte box header, 6 reserved bytes and the 2-byte index. An audio
  // entry with 20 extra bytes and a 2-byte codec header comes to 38.
  const std::uint64_t size = 16 + std::uint64_t(extra) + m_descriptor->CodecHeader().size();
  SetSizes(size, size);
}

F4VSampleEntry::F4VSampleEntry(const Callbacks& callbacks, OrvxF4VStream& stream,
                               BoxHeader&& header)
    : Box(callbacks, stream, std::move(header)),
      m_descriptor(std::make_unique<SampleDescriptor>()) {}

void F4VSampleEntry::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  r.Skip(6);
  m_data_reference_index = r.U16();
  m_descriptor->Info().size = 16;
  m_descriptor->Info().codecType = Type();
  const std::int64_t length = r.Left();
  // An entry that ends right after the index gets an empty codec header. For a subclass this block
  // still begins with its own fields.
  m_descriptor->SetCodecHeader(length > 0 ? r.Block(static_cast<std::uint64_t>(length))
                                          : std::vector<std::uint8_t>());
}

void F4VSampleEntry::WriteEntryStart() {
  SeekToBody(kBoxFieldsAt);
  WriteZeros(Out(), 6);
  WriteUInt16BE(Out(), m_data_reference_index);
}

void F4VSampleEntry::WriteCodecHeader() {
  const auto& header = m_descriptor->CodecHeader();
  if (!header.empty()) WriteBytes(Out(), header.data(), static_cast<std::uint32_t>(header.size()));
}

void F4VSampleEntry::WriteBody() {
  WriteEntryStart();
  WriteCodecHeader();
}

void F4VSampleEntry::ReplaceDescriptor(std::unique_ptr<SampleDescriptor> descriptor) {
  // Frees the previous descriptor, so references into it and its codec header end here.
  m_descriptor = std::move(descriptor);
}

void F4VSampleEntry::Describe(Inspector& in) const {
  in.Field("data_reference_index", m_data_reference_index);
  in.TypeField("codec_type", m_descriptor->Info().codecType);
  in.Field("codec_header_length", m_descriptor->Info().codecHeaderLength);
  in.BytesField("codec_header", m_descriptor->CodecHeader().data(),
                m_descriptor->CodecHeader().size());
}

}  // namespace orvx::f4v::impl
