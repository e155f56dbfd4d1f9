/*
 * Reads and writes the movie header. Parsing takes narrow or wide times depending on the version,
 * while writing produces the 120-byte version 1 form. After the first write, only the duration and
 * the next track ID are brought up to date, at offsets fixed by that form.
 */
#include "boxes/MvhdBox.h"

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "core/convert.h"
#include "core/describe.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

// Version 1: creation and modification times of 8 bytes, the timescale;
// after the duration, rate, volume, 10 reserved bytes, the matrix of 36
// bytes and 24 pre-defined bytes.
constexpr std::uint64_t kDurationAt = kFullBoxFieldsAt + 8 + 8 + 4;
// This comes to 32 + 8 + 4 + 2 + 10 + 36 + 24 = 116, the last 4 bytes of the 120-byte box.
constexpr std::uint64_t kNextTrackIdAt = kDurationAt + 8 + 4 + 2 + 10 + 36 + 24;

}  // namespace

MvhdBox::MvhdBox(const Callbacks& callbacks, OrvxF4VStream* stream, const OrvxF4VDocInfo& info)
    : FullBox(callbacks, stream, box_type::kMvhd, 1, 0),
      m_created(info.creationDate),
      m_modified(info.modificationDate),
      m_timescale(info.timescale),
      m_duration(info.duration),
      m_rate(info.rate),
      m_volume(info.volume),
      m_next_track_id(1) {
  SetSizes(120, 120);
}

MvhdBox::MvhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {
  // The two dates and the duration are each 4 bytes shorter in version 0, hence 120 - 12 = 108.
  const std::uint64_t size = Version() != 0 ? 120 : 108;
  SetSizes(size, size);
}

void MvhdBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  const bool wide = Version() != 0;
  // These are the box sizes less the 12 bytes before the fields.
  r.Need(wide ? 108 : 96);
  const std::uint64_t created = wide ? r.U64() : r.U32();
  const std::uint64_t modified = wide ? r.U64() : r.U32();
  m_timescale = r.U32();
  m_duration = wide ? r.U64() : r.U32();
  m_rate = Fixed16ToFloat(r.U32());
  m_volume = Fixed8ToFloat(r.U16());
  // The 10 reserved bytes between the volume and the matrix.
  r.Skip(2 + 8);
  for (auto& m : m_matrix) m = r.U32();
  r.Skip(24);
  m_next_track_id = r.U32();
  m_created = Mp4SecondsToDate(created);
  m_modified = Mp4SecondsToDate(modified);
}

void MvhdBox::WriteBody() {
  OrvxF4VStream& s = Out();
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt64BE(s, DateToMp4Seconds(m_created));
  WriteUInt64BE(s, DateToMp4Seconds(m_modified));
  WriteUInt32BE(s, m_timescale);
  WriteUInt64BE(s, m_duration);
  WriteUInt32BE(s, FloatToFixed16(m_rate));
  WriteUInt16BE(s, FloatToFixed8(m_volume));
  // This and the next write fill the 10 reserved bytes, which keeps the matrix at its offset.
  WriteUInt16BE(s, 0);
  WriteUInt64BE(s, 0);
  // A written header carries the unity matrix, whatever the member held before.
  m_matrix = kUnityMatrix;
  for (std::uint32_t m : m_matrix) WriteUInt32BE(s, m);
  WriteZeros(s, 24);
  WriteUInt32BE(s, m_next_track_id);
}

// Both fields can change while tracks and samples are added. The seeks must match the layout of
// WriteBody, so a field added or resized there has to be reflected in the two offsets.
void MvhdBox::RewriteBody() {
  SeekToBody(kDurationAt);
  WriteUInt64BE(Out(), m_duration);
  SeekToBody(kNextTrackIdAt);
  WriteUInt32BE(Out(), m_next_track_id);
}

void MvhdBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  DescribeDate(in, "creation_time", m_created);
  DescribeDate(in, "modification_time", m_modified);
  in.Field("timescale", m_timescale);
  in.Field("duration", m_duration);
  in.FloatField("rate", m_rate);
  in.FloatField("volume", m_volume);
  in.Field("next_track_id", m_next_track_id);
}

}  // namespace orvx::f4v::impl
