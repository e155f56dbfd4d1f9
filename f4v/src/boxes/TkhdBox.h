#pragma once
// Track header: dates, track ID, duration in the movie timescale, layer,
// group, volume, matrix and size. Always written in the version 1 layout.

#include <array>

#include "boxes/FullBox.h"
#include "boxes/WriterRecords.h"

namespace orvx::f4v::impl {

class TkhdBox : public FullBox {
 public:
  // The track's duration is converted from its media timescale to the
  // movie's; a media timescale of 0 raises 10.
  TkhdBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t flags,
          std::uint32_t track_id, std::uint32_t movie_timescale, const OrvxF4VTrackInfo& info);
  TkhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  // Only the duration changes after the first write.
  void RewriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  const OrvxF4VDate& CreationDate() const { return m_created; }
  const OrvxF4VDate& ModificationDate() const { return m_modified; }
  std::uint32_t TrackId() const { return m_track_id; }
  std::uint64_t Duration() const { return m_duration; }
  std::int16_t Layer() const { return m_layer; }
  std::int16_t AlternateGroup() const { return m_group; }
  float Volume() const { return m_volume; }
  float Width() const { return m_width; }
  float Height() const { return m_height; }
  void SetDuration(std::uint64_t duration) { m_duration = duration; }

 private:
  OrvxF4VDate m_created{};
  OrvxF4VDate m_modified{};
  std::uint32_t m_track_id = 0;
  std::uint64_t m_duration = 0;
  std::int16_t m_layer = 0;
  std::int16_t m_group = 0;
  float m_volume = 0;
  std::array<std::uint32_t, 9> m_matrix{};
  float m_width = 0;
  float m_height = 0;
};

}  // namespace orvx::f4v::impl
