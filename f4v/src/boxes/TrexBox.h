/*
 * Declares the defaults box looked up by track id when a fragment is parsed; its getters return
 * what the constructor or ParseBody stored.
 */
#pragma once
// Track extends: a track's default sample values for its fragments.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class TrexBox : public FullBox {
 public:
  TrexBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t track_id);
  TrexBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  // Always writes the defaults 1, 1, 1, 1.
  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  std::uint32_t TrackId() const { return m_track_id; }
  // This getter and the three below return 0 until ParseBody has run, even on a box built for
  // writing, which stores just its track id.
  std::uint32_t DefaultDescriptionIndex() const { return m_description_index; }
  std::uint32_t DefaultDuration() const { return m_duration; }
  std::uint32_t DefaultSize() const { return m_size; }
  std::uint32_t DefaultFlags() const { return m_flags; }

 private:
  std::uint32_t m_track_id = 0;
  std::uint32_t m_description_index = 0;
  std::uint32_t m_duration = 0;
  std::uint32_t m_size = 0;
  std::uint32_t m_flags = 0;
};

}  // namespace orvx::f4v::impl
