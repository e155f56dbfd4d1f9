#pragma once
// Writes an F4F presentation: the movie box through the caller's movie
// buffer, then one fragment at a time handed back as an F4FFragment. One
// RTMP hint track carries the packets; media samples are recorded as byte
// ranges inside them, and each fragment's "afra" indexes chosen samples.

#include <cstdint>
#include <memory>

#include "f4f/F4FFragment.h"
#include "writer/Writer.h"

namespace orvx::f4v::impl {

class AfraBox;
class UnknownFullBox;

// What the end of a fragment reports.
struct F4FFragmentEnd {
  std::uint32_t sequence = 0;
  bool has_samples = false;
  std::uint64_t movie_duration = 0;
};

class F4FWriter : public Writer {
 public:
  F4FWriter(const OrvxF4VAllocatorCallBacks& callbacks, const OrvxF4VDocInfo& info,
            std::unique_ptr<OrvxF4VStream> stream);
  ~F4FWriter() override;

  // A "hint" track: only one (1539); its codec headers get room for the
  // RTMP time offset.
  Track* AddTrack(const TrackSetup& setup, const TrackReserve& reserve,
                  const std::uint32_t* referenced_ids, std::uint32_t referenced_count) override;
  // An "rtmp" description of the hint track gives the time offset ("amto").
  SampleDescriptor* AddSampleDescriptor(std::uint32_t track_id,
                                        std::unique_ptr<SampleDescriptor> descriptor) override;
  // Closes the output; writes nothing more.
  void Close() override;

  // Adds a sample shifted back by the RTMP time offset; with `index`, the
  // fragment's "afra" gets an entry for it. The block's Release is taken
  // over or left in the record for the caller.
  void AddSampleWithAfra(Track& track, WriterSample& sample, OrvxF4VDataBuffer* block, bool index);
  // Adds a hint sample and records the media sample lying at
  // [payload_offset, payload_offset + payload_length) of its bytes.
  void AddHintSample(Track& hint, Track& media, const OrvxF4VSampleInfo& info,
                     OrvxF4VDataBuffer* block, std::uint32_t payload_offset,
                     std::uint32_t payload_length, bool index);
  // Takes the block's Release at once, whatever follows.
  void AddABST(const OrvxF4VDataBuffer& block, std::uint32_t length);
  // Ends the fragment to be stored at `base`; hands its boxes over.
  std::unique_ptr<F4FFragment> EndF4FFragment(std::uint32_t sequence, std::uint64_t base,
                                              F4FFragmentEnd& end);

  bool HasHintTrack() const { return m_has_hint; }
  std::uint64_t TimeOffset() const { return m_time_offset; }

 private:
  std::unique_ptr<AfraBox> m_afra;
  std::unique_ptr<UnknownFullBox> m_abst;
  bool m_has_hint = false;
  std::uint32_t m_hint_timescale = 0;
  std::uint64_t m_time_offset = UINT64_MAX;  // until the RTMP description
  std::uint32_t m_offset_timescale = 1;
};

// The u32 at bytes 8 to 11 of the first "amto" box among the boxes that
// tile `bytes`, or 0; the walk stops at a box that is smaller than its
// header or reaches past the bytes.
std::uint64_t FindRtmpTimeOffset(const std::uint8_t* bytes, std::size_t length);

}  // namespace orvx::f4v::impl
