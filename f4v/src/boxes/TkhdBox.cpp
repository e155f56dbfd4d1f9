/*
 * Parses a track header in either version and writes it in the wide one. Dates are held as
 * OrvxF4VDate and volume, width and height as floats; ParseBody and WriteBody convert them from
 * and to the file's forms. WriteBody lays out all fields, after which SetDuration followed by
 * RewriteBody updates the duration alone.
 */
#include "boxes/TkhdBox.h"

#include "boxes/MvhdBox.h"
#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "core/convert.h"
#include "core/describe.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

// Version 1: creation and modification times of 8 bytes, the track ID and
// 4 reserved bytes.
constexpr std::uint64_t kDurationAt = kFullBoxFieldsAt + 8 + 8 + 4 + 4;

}  // namespace

// With 90000 ticks at a timescale of 30000 and a movie timescale of 1000, the stored duration is
// 3000. Layer and group stay 0.
TkhdBox::TkhdBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t flags,
                 std::uint32_t track_id, std::uint32_t movie_timescale,
                 const OrvxF4VTrackInfo& info)
    : FullBox(callbacks, stream, box_type::kTkhd, 1, flags),
      m_created(info.creationDate),
      m_modified(info.modificationDate),
      m_track_id(track_id),
      m_duration(Rescale(info.duration, info.timescale, movie_timescale, kOrvxF4VErrZeroField)),
      m_volume(info.volume),
      m_width(info.width),
      m_height(info.height) {
  SetSizes(104, 104);
}

TkhdBox::TkhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {
  // Version 1 spends 4 more bytes on each of the two dates and the duration: 92 + 3 * 4 = 104.
  const std::uint64_t size = Version() != 0 ? 104 : 92;
  SetSizes(size, size);
}

void TkhdBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  const bool wide = Version() != 0;
  // The box sizes 104 and 92 less the 12 bytes up to the version and flags.
  r.Need(wide ? 92 : 80);
  const std::uint64_t created = wide ? r.U64() : r.U32();
  const std::uint64_t modified = wide ? r.U64() : r.U32();
  m_track_id = r.U32();
  r.Skip(4);
  m_duration = wide ? r.U64() : r.U32();
  r.Skip(8);
  // Signed in the file, so 0xFFFF is layer -1.
  m_layer = static_cast<std::int16_t>(r.U16());
  m_group = static_cast<std::int16_t>(r.U16());
  m_volume = Fixed8ToFloat(r.U16());
  r.Skip(2);
  for (auto& m : m_matrix) m = r.U32();
  m_width = Fixed16ToFloat(r.U32());
  m_height = Fixed16ToFloat(r.U32());
  m_created = Mp4SecondsToDate(created);
  m_modified = Mp4SecondsToDate(modified);
}

void TkhdBox::WriteBody() {
  OrvxF4VStream& s = Out();
  // A matrix read earlier isn't kept: the box is written with the unity matrix.
  m_matrix = kUnityMatrix;
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt64BE(s, DateToMp4Seconds(m_created));
  WriteUInt64BE(s, DateToMp4Seconds(m_modified));
  WriteUInt32BE(s, m_track_id);
  WriteUInt32BE(s, 0);
  WriteUInt64BE(s, m_duration);
  WriteUInt64BE(s, 0);
  WriteUInt16BE(s, static_cast<std::uint16_t>(m_layer));
  WriteUInt16BE(s, static_cast<std::uint16_t>(m_group));
  WriteUInt16BE(s, FloatToFixed8(m_volume));
  WriteUInt16BE(s, 0);
  for (std::uint32_t m : m_matrix) WriteUInt32BE(s, m);
  WriteUInt32BE(s, FloatToFixed16(m_width));
  WriteUInt32BE(s, FloatToFixed16(m_height));
}

void TkhdBox::RewriteBody() {
  // The offset fits the version 1 layout only, the one WriteBody produces.
  SeekToBody(kDurationAt);
  WriteUInt64BE(Out(), m_duration);
}

void TkhdBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  DescribeDate(in, "creation_time", m_created);
  DescribeDate(in, "modification_time", m_modified);
  in.Field("track_id", m_track_id);
  in.Field("duration", m_duration);
  in.SignedField("layer", m_layer);
  in.SignedField("alternate_group", m_group);
  in.FloatField("volume", m_volume);
  in.FloatField("width", m_width);
  in.FloatField("height", m_height);
}

}  // namespace orvx::f4v::impl
