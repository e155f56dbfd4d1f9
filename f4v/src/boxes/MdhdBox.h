#pragma once
// Media header: dates, media timescale, duration and language.

#include "boxes/FullBox.h"
#include "boxes/WriterRecords.h"

namespace orvx::f4v::impl {

class MdhdBox : public FullBox {
 public:
  MdhdBox(const Callbacks& callbacks, OrvxF4VStream* stream, const TrackSetup& track);
  MdhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  // Only the duration changes after the first write.
  void RewriteBody() override;
  // Versions above 1 raise 1029.
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  const OrvxF4VDate& CreationDate() const { return m_created; }
  const OrvxF4VDate& ModificationDate() const { return m_modified; }
  std::uint32_t Timescale() const { return m_timescale; }
  std::uint64_t Duration() const { return m_duration; }
  std::uint16_t Language() const { return m_language; }
  void SetDuration(std::uint64_t duration) { m_duration = duration; }

 private:
  OrvxF4VDate m_created{};
  OrvxF4VDate m_modified{};
  std::uint32_t m_timescale = 0;
  std::uint64_t m_duration = 0;
  std::uint16_t m_language = 0;
};

}  // namespace orvx::f4v::impl
