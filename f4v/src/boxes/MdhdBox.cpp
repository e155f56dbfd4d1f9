/*
 * Reads and writes the media header, whose layout depends on the version: dates and duration take
 * 4 bytes each in version 0 and 8 in version 1. Parsing accepts both, while writing uses the wide
 * form, so the duration sits at a fixed offset. RewriteBody relies on that offset to patch the
 * duration in place.
 */
#include "boxes/MdhdBox.h"

#include "boxes/box_types.h"
#include "core/BoundedReader.h"
#include "core/Inspector.h"
#include "core/convert.h"
#include "core/describe.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

// Version 1: creation and modification times of 8 bytes, the timescale.
constexpr std::uint64_t kDurationAt = kFullBoxFieldsAt + 8 + 8 + 4;

}  // namespace

MdhdBox::MdhdBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track)
    : FullBox(callbacks, stream, box_type::kMdhd, 1, 0),
      m_created(track.info.creationDate),
      m_modified(track.info.modificationDate),
      m_timescale(track.info.timescale),
      m_duration(track.info.duration),
      m_language(PackLanguage(track.info.language.code)) {
  SetSizes(44, 44);
}

MdhdBox::MdhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header)
    : FullBox(callbacks, stream, std::move(header)) {
  // The fields start at byte 12, so 32 bytes of wide fields give 44 and 20 bytes of narrow ones
  // give 32.
  const std::uint64_t size = Version() != 0 ? 44 : 32;
  SetSizes(size, size);
}

void MdhdBox::ParseBody() {
  BoundedReader r(*Stream(), End(), Type());
  if (Version() > 1) r.Fail(kOrvxF4VErrUnsupportedVersion);
  const bool wide = Version() == 1;
  // Wide is 8 + 8 + 4 + 8 + 2 + 2 = 32 bytes, narrow is 4 + 4 + 4 + 4 + 2 + 2 = 20.
  r.Need(wide ? 32 : 20);
  const std::uint64_t created = wide ? r.U64() : r.U32();
  const std::uint64_t modified = wide ? r.U64() : r.U32();
  m_timescale = r.U32();
  m_duration = wide ? r.U64() : r.U32();
  m_created = Mp4SecondsToDate(created);
  m_modified = Mp4SecondsToDate(modified);
  // The language stays in its packed 16-bit form and is unpacked only for Describe.
  m_language = r.U16();
  r.Skip(2);
}

void MdhdBox::WriteBody() {
  OrvxF4VStream& s = Out();
  SeekToBody(kFullBoxFieldsAt);
  WriteUInt64BE(s, DateToMp4Seconds(m_created));
  WriteUInt64BE(s, DateToMp4Seconds(m_modified));
  WriteUInt32BE(s, m_timescale);
  WriteUInt64BE(s, m_duration);
  WriteUInt16BE(s, m_language);
  WriteUInt16BE(s, 0);
}

void MdhdBox::RewriteBody() {
  // The duration is at 12 + 8 + 8 + 4 = 32, which holds only for the version 1 layout that
  // WriteBody produces.
  SeekToBody(kDurationAt);
  WriteUInt64BE(Out(), m_duration);
}

void MdhdBox::Describe(Inspector& in) const {
  FullBox::Describe(in);
  DescribeDate(in, "creation_time", m_created);
  DescribeDate(in, "modification_time", m_modified);
  in.Field("timescale", m_timescale);
  in.Field("duration", m_duration);
  in.TextField("language", UnpackLanguage(m_language).code);
}

}  // namespace orvx::f4v::impl
