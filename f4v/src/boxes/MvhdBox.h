#pragma once
// Movie header: dates, movie timescale and duration, rate, volume, matrix and
// the next track ID. Always written in the version 1 layout.

#include <array>

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class MvhdBox : public FullBox {
 public:
  // Version 1 from the document information; next track ID 1.
  MvhdBox(const Callbacks& callbacks, OrvxF4VStream* stream, const OrvxF4VDocInfo& info);
  MvhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  // Only the duration and the next track ID change after the first write.
  void RewriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  const OrvxF4VDate& CreationDate() const { return m_created; }
  const OrvxF4VDate& ModificationDate() const { return m_modified; }
  std::uint32_t Timescale() const { return m_timescale; }
  std::uint64_t Duration() const { return m_duration; }
  float Rate() const { return m_rate; }
  float Volume() const { return m_volume; }
  std::uint32_t NextTrackId() const { return m_next_track_id; }
  const std::array<std::uint32_t, 9>& Matrix() const { return m_matrix; }
  void SetDuration(std::uint64_t duration) { m_duration = duration; }
  void SetNextTrackId(std::uint32_t id) { m_next_track_id = id; }

 private:
  OrvxF4VDate m_created{};
  OrvxF4VDate m_modified{};
  std::uint32_t m_timescale = 0;
  std::uint64_t m_duration = 0;
  float m_rate = 0;
  float m_volume = 0;
  std::array<std::uint32_t, 9> m_matrix{};
  std::uint32_t m_next_track_id = 0;
};

inline constexpr std::array<std::uint32_t, 9> kUnityMatrix = {
    0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

}  // namespace orvx::f4v::impl
