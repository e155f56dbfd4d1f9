#pragma once
// Track fragment header: the track, base data offset and sample defaults.
// A default the box does not hold stays 0xFFFFFFFF until the trex fills it.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class TrexBox;

class TfhdBox : public FullBox {
 public:
  static constexpr std::uint32_t kUnset = 0xFFFFFFFF;

  TfhdBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t track_id,
          std::uint64_t base_data_offset, std::uint32_t description_index);
  TfhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  // The base data offset is learned late, when the fragment's data is placed.
  void RewriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  void ApplyTrexDefaults(const TrexBox& trex);
  std::uint32_t TrackId() const { return m_track_id; }
  std::uint64_t BaseDataOffset() const { return m_base_data_offset; }
  void SetBaseDataOffset(std::uint64_t offset) { m_base_data_offset = offset; }
  std::uint32_t DescriptionIndex() const { return m_description_index; }
  void SetDescriptionIndex(std::uint32_t index) { m_description_index = index; }
  std::uint32_t DefaultDuration() const { return m_duration; }
  std::uint32_t DefaultSize() const { return m_size; }
  std::uint32_t DefaultFlags() const { return m_flags; }

 private:
  std::uint32_t m_track_id = 0;
  std::uint64_t m_base_data_offset = 0;
  std::uint32_t m_description_index = kUnset;
  std::uint32_t m_duration = kUnset;
  std::uint32_t m_size = kUnset;
  std::uint32_t m_flags = kUnset;
};

}  // namespace orvx::f4v::impl
