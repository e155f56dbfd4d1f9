/*
 * Holds the per-track defaults that a fragment header falls back on. Parsing fills them from the
 * stream, and TrafBox passes the matching box to its header before the runs are read.
 */
#include "boxes/TrexBox.h"

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {

TrexBox::TrexBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t track_id)
    : FullBox(callbacks, stream, box_type::kTrex, 0, 0), m_track_id(track_id) {
  // 32 bytes are 12 for the full box header and 20 for five 32-bit fields.
  SetSizes(32, 32);
}

TrexBox::TrexBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {
  SetSizes(32, 32);
}

void TrexBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  // Checks for the five fields together, so a short box fails before a member is changed.
  r.Need(20);
  m_track_id = r.U32();
  m_description_index = r.U32();
  m_duration = r.U32();
  m_size = r.U32();
  m_flags = r.U32();
}

void TrexBox::WriteBody() {
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt32BE(Out(), m_track_id);
  // The members are not consulted here, so parsed defaults do not carry over into what is written.
  for (int i = 0; i < 4; ++i) WriteUInt32BE(Out(), 1);
}

void TrexBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  in.Field("track_id", m_track_id);
  in.Field("default_sample_description_index", m_description_index);
  in.Field("default_sample_duration", m_duration);
  in.Field("default_sample_size", m_size);
  in.Field("default_sample_flags", m_flags);
}

}  // namespace orvx::f4v::impl
