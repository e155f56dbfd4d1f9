/*
 * Reads and writes the track fragment header, whose flags say which optional fields are present. A
 * box built for writing holds the base data offset and description index, and RewriteBody patches
 * the offset after SetBaseDataOffset. For a parsed box, ApplyTrexDefaults fills in what was left
 * out.
 */
#include "boxes/TfhdBox.h"

#include "boxes/TrexBox.h"
#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

// After the track ID.
constexpr std::uint64_t kBaseDataOffsetAt = kFullBoxFieldsAt + 4;

}  // namespace

TfhdBox::TfhdBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t track_id,
                 std::uint64_t base_data_offset, std::uint32_t description_index)
    : FullBox(callbacks, stream, box_type::kTfhd, 0, 0x000003),
      m_track_id(track_id),
      m_base_data_offset(base_data_offset),
      m_description_index(description_index) {
  // 12 bytes up to the version and flags, then 4 for the track ID, 8 for the base data offset and
  // 4 for the description index.
  SetSizes(28, 28);
}

TfhdBox::TfhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {}

void TfhdBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  m_track_id = r.U32();
  // The fields carry no tags, so they must be read in this order: flags of 0x22 mean track ID,
  // description index, default flags.
  if (Flags() & 0x000001) m_base_data_offset = r.U64();
  if (Flags() & 0x000002) m_description_index = r.U32();
  if (Flags() & 0x000008) m_duration = r.U32();
  if (Flags() & 0x000010) m_size = r.U32();
  if (Flags() & 0x000020) m_flags = r.U32();
}

// Touches only fields still at kUnset, so values from the box win over the trex.
void TfhdBox::ApplyTrexDefaults(const TrexBox& trex) {
  if (m_description_index == kUnset) m_description_index = trex.DefaultDescriptionIndex();
  if (m_duration == kUnset) m_duration = trex.DefaultDuration();
  if (m_size == kUnset) m_size = trex.DefaultSize();
  if (m_flags == kUnset) m_flags = trex.DefaultFlags();
}

void TfhdBox::WriteBody() {
  OrvxF4VStream& s = Out();
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(s, m_track_id);
  if (Flags() & 0x000001) WriteUInt64BE(s, m_base_data_offset);
  if (Flags() & 0x000002) WriteUInt32BE(s, m_description_index);
  if (Flags() & 0x000008) WriteUInt32BE(s, 1);
  if (Flags() & 0x000010) WriteUInt32BE(s, 1);
  if (Flags() & 0x000020) WriteUInt32BE(s, 1);
}

void TfhdBox::RewriteBody() {
  // Without the flag the box has no place for the offset, and writing it would hit other bytes.
  if ((Flags() & 0x000001) == 0) return;
  SeekToBody(kBaseDataOffsetAt);
  WriteUInt64BE(Out(), m_base_data_offset);
}

void TfhdBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("track_id", m_track_id);
  in.Field("base_data_offset", m_base_data_offset);
  in.Field("sample_description_index", m_description_index);
  in.Field("default_sample_duration", m_duration);
  in.Field("default_sample_size", m_size);
  in.Field("default_sample_flags", m_flags);
}

}  // namespace orvx::f4v::impl
