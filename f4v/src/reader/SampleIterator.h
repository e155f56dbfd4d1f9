#pragma once
// Sample iteration over a reader: per-track iterators that walk the sample
// tables (plain files) or the fragments (files with an mvex), both mapping
// the track's edit list onto the presentation timeline, and one iterator
// that merges tracks by decoding time. Every sample handed out is new and
// belongs to the caller.

#include <cstdint>
#include <memory>
#include <vector>

#include "boxes/BoxIterator.h"
#include "boxes/TrafBox.h"
#include "boxes/TrunBox.h"
#include "reader/Reader.h"
#include "reader/Sample.h"
#include "reader/SampleTableCursors.h"

namespace orvx::f4v::impl {

class F4VDocument;
class ReadCache;
class StsdBox;
class StszBox;
class Track;

class SampleIterator {
 public:
  virtual ~SampleIterator() = default;
  virtual int HasMoreEntries() = 0;
  // The next sample, or null when none remains.
  virtual Sample* GetNextEntry() = 0;
};

// Whether the per-track iterators map the edit list onto the presentation
// timeline, or hand out every sample at its raw decoding time (one open
// segment from media time 0, no empty-edit markers, no cut at the declared
// duration).
enum class EditPolicy { kApplyEditLists, kIgnoreEditLists };

// One segment of a track's edit list.
struct EditSegment {
  std::uint64_t duration;   // movie timescale
  std::int64_t media_time;  // media timescale; -1 marks an empty edit
  std::uint64_t start;      // presentation start, movie timescale
};

// The edit-list walk both per-track iterators share. It always holds the
// sample it hands out next, or none once the track is exhausted.
class EditedTrackIterator : public SampleIterator {
 public:
  int HasMoreEntries() override { return m_next != nullptr ? 1 : 0; }
  Sample* GetNextEntry() override;

 protected:
  EditedTrackIterator(Track& track, TimePoint start, TimePoint end, ReadCache& cache,
                      std::uint32_t movie_timescale, bool open_ended, EditPolicy policy);
  // Called by the derived constructor once it can position.
  void Start();

  // Positions on the first sample of [media_start, media_end), media
  // timescale; false when the range holds none.
  virtual bool Position(std::uint64_t media_start, std::uint64_t media_end) = 0;
  // Decoding time in the file of the sample at the position.
  virtual std::uint64_t CurrentDecodeTime() const = 0;
  // Fills the sample at the position; may end the track after it.
  virtual void Prepare(Sample& sample) = 0;
  // Steps past the sample handed out; false when the segment is finished.
  virtual bool StepSample(const Sample& handed_out) = 0;
  // Whether a later segment is clipped to the window's end.
  virtual bool ClipsLaterSegments() const = 0;

  Track& m_track;
  ReadCache& m_cache;
  StsdBox* m_stsd;
  std::uint32_t m_media_timescale = 0;
  std::uint64_t m_time_offset = 0;  // within the segment, media timescale
  bool m_active = true;

  SampleDescriptor* DescriptorAt(std::uint32_t index);

 private:
  void EnterSegment(bool first);
  void PrepareNext();
  void PrepareMarker(const EditSegment& segment);

  std::uint32_t m_movie_timescale;
  std::vector<EditSegment> m_segments;
  std::size_t m_segment = 0;
  std::uint64_t m_window_start = 0;  // movie timescale
  std::uint64_t m_window_end = 0;
  bool m_in_marker = false;
  std::unique_ptr<Sample> m_next;
};

// Walks stts, ctts, stsc, stco or co64, stsz, stss and sdtp.
class TrackIterator : public EditedTrackIterator {
 public:
  // A track without stts, stsc, stsz or a chunk-offset table raises 12.
  TrackIterator(Track& track, TimePoint start, TimePoint end, ReadCache& cache,
                std::uint32_t movie_timescale, EditPolicy policy = EditPolicy::kApplyEditLists);

 protected:
  bool Position(std::uint64_t media_start, std::uint64_t media_end) override;
  std::uint64_t CurrentDecodeTime() const override { return m_times.time; }
  void Prepare(Sample& sample) override;
  bool StepSample(const Sample& handed_out) override;
  bool ClipsLaterSegments() const override { return true; }

 private:
  bool InSegment() const;

  const SttsBox* m_stts;
  const StscBox* m_stsc;
  const StszBox* m_stsz;
  const IChunkOffsetBox* m_chunk_offsets;
  const CttsBox* m_ctts;
  const ISyncSampleBox* m_stss;
  const std::uint8_t* m_sdtp = nullptr;
  const std::uint8_t* m_sdtp_end = nullptr;
  const std::uint8_t* m_sdtp_table = nullptr;

  TimeWindowCursor m_times;
  ChunkCursor m_chunks;
  ChunkOffsetCursor m_offsets;
  SizeCursor m_sizes;
  CompositionCursor m_compositions;
  SyncCursor m_syncs;
  std::uint64_t m_file_offset = 0;
};

// Walks moof, traf and trun boxes, reading further top-level boxes on demand.
class FragmentedTrackIterator : public EditedTrackIterator {
 public:
  FragmentedTrackIterator(Track& track, TimePoint start, TimePoint end, ReadCache& cache,
                          F4VDocument& document, EditPolicy policy = EditPolicy::kApplyEditLists);

 protected:
  bool Position(std::uint64_t media_start, std::uint64_t media_end) override;
  std::uint64_t CurrentDecodeTime() const override { return m_entry->decode_time; }
  void Prepare(Sample& sample) override;
  bool StepSample(const Sample& handed_out) override;
  bool ClipsLaterSegments() const override { return false; }

 private:
  bool InSegment() const;
  // On to the next run holding entries: in this traf, the next traf of the
  // track in this moof, then later moofs. False when none remains.
  bool NextRun();
  bool EnterTraf();

  F4VDocument& m_document;
  std::uint32_t m_track_id;
  BoxIteratorByType m_moofs;
  std::unique_ptr<TrafBoxIterator> m_trafs;
  BoxIteratorByType m_truns;
  TrafBox* m_traf = nullptr;
  const TrunBox::Sample* m_entry = nullptr;
  const TrunBox::Sample* m_entries_end = nullptr;
  std::uint64_t m_media_end = 0;
};

// Merges the samples of several tracks by decoding time; on a tie video
// comes before sound, sound before the others.
class DocIterator : public SampleIterator {
 public:
  DocIterator(TimePoint start, TimePoint end, const std::vector<Track*>& tracks,
              F4VDocument& document, ReadCache& cache,
              EditPolicy policy = EditPolicy::kApplyEditLists);

  int HasMoreEntries() override;
  Sample* GetNextEntry() override;

 private:
  struct Slot {
    std::unique_ptr<SampleIterator> iterator;
    std::uint64_t timescale;
    std::unique_ptr<Sample> pending;
  };
  std::vector<Slot> m_slots;
};

}  // namespace orvx::f4v::impl
