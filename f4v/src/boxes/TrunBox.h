#pragma once
// Track run: samples of one fragment whose data lie one after the other.

#include <vector>

#include "boxes/FullBox.h"
#include "boxes/WriterRecords.h"

namespace orvx::f4v::impl {

class TfhdBox;
class TrafBox;

class TrunBox : public FullBox {
 public:
  struct Sample {
    std::uint64_t decode_time;
    std::uint32_t duration;
    std::uint32_t size;
    std::uint32_t flags;
    std::int32_t composition_offset;
    std::uint64_t data_position;
  };

  // Writer side: flags 0xF01, 16 bytes per sample.
  TrunBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint64_t data_position,
          std::uint64_t base_data_offset);
  TrunBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  // Written once, where the stream stands, after its last sample was added.
  std::uint64_t Write() override;
  void WriteBody() override;
  // Needs the defaults of its track fragment first (SetDefaults).
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  void SetDefaults(const TfhdBox& tfhd);
  // Appends when the sample's data follow this run's data; false otherwise.
  bool AddSample(const WriterSample& sample, TrafBox& traf);
  void SetLastDuration(std::uint64_t next_decode_time);
  // Gives the samples consecutive decode times; returns the time after them.
  std::uint64_t SetTimes(std::uint64_t start);
  std::uint64_t GetLastTime() const;
  std::uint32_t GetLastDuration() const;
  std::uint64_t GetNextDataPosition() const;
  std::uint64_t LastEntryPosition() const;
  // The first sample at or after `time`, or null.
  const Sample* FindSample(std::uint64_t time) const;
  const auto& Samples() const { return m_samples; }

 private:
  std::uint32_t FieldsPerSample() const;

  std::int32_t m_data_offset = 0;
  std::uint32_t m_first_flags = 0;
  std::vector<Sample, CallbackAllocator<Sample>> m_samples;
  std::uint64_t m_base_data_offset = 0;
  std::uint32_t m_default_duration = 0;
  std::uint32_t m_default_size = 0;
  std::uint32_t m_default_flags = 0;
  std::uint32_t m_bytes_per_sample = 16;
  std::uint64_t m_last_added_time = 0;
  bool m_next_is_first = true;
};

}  // namespace orvx::f4v::impl
