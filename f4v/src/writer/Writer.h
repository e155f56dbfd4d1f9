#pragma once
// Builds an F4V file from tracks, sample descriptions and samples handed in
// one at a time. The plain mode keeps every sample in the movie box's sample
// tables (ftyp, moov, then one mdat); the fragmented mode writes the movie box
// with an mvex first and collects samples into moof/mdat fragments.

#include <cstdint>
#include <memory>
#include <vector>

#include "boxes/Box.h"
#include "boxes/MdatBox.h"
#include "boxes/MoofBox.h"
#include "boxes/WriterRecords.h"
#include "orvx/f4v/base.h"

namespace orvx::f4v::impl {

class FtypBox;
class MoovBox;
class MvexBox;
class OrvxF4VStream;
class RootBox;
class SampleDescriptor;
class TrafBox;
class TrakBox;
class Track;

class Writer : public F4VBase {
 public:
  enum State : std::uint32_t { kPoisoned = 0, kWritable = 1, kClosed = 2 };
  enum Mode : std::uint32_t { kFragmented = 0, kPlain = 1 };

  // What one fragment left behind for a track, handed to the F4F writer's
  // caller so that it can patch the last entry's duration later.
  struct FragmentRecord {
    std::uint32_t size;  // 32
    std::uint32_t fragment_number;
    std::uint32_t track_id;
    std::uint32_t sample_count;
    std::uint32_t last_duration;
    std::uint32_t reserved;  // keeps the entry position at byte 24
    std::uint64_t entry_position;
  };
  static_assert(sizeof(FragmentRecord) == 32);

  // The boxes of one ended fragment; either may be null.
  struct Fragment {
    std::unique_ptr<MoofBox> moof;
    std::unique_ptr<MdatBox> mdat;
  };

  // Takes the stream (opened here) and builds the skeleton; nothing is
  // written yet. A failure closes and deletes the stream.
  Writer(const OrvxF4VAllocatorCallBacks& callbacks, const OrvxF4VDocInfo& info,
         std::unique_ptr<OrvxF4VStream> stream);
  ~Writer() override;

  virtual Track* AddTrack(const TrackSetup& setup, const TrackReserve& reserve,
                          const std::uint32_t* referenced_ids, std::uint32_t referenced_count);
  // Keeps the descriptor in the track's stsd and makes it current.
  virtual SampleDescriptor* AddSampleDescriptor(std::uint32_t track_id,
                                                std::unique_ptr<SampleDescriptor> descriptor);
  virtual void Close();

  void SetSampleDescriptor(std::uint32_t track_id, std::uint32_t index);
  // `block` may be null (a sample whose bytes lie elsewhere); its Release is
  // called exactly once, or handed over to the queued mdat.
  void AddSample(Track& track, WriterSample& sample, OrvxF4VDataBuffer* block);
  void SetXMP(const std::uint8_t* data, std::uint32_t length);
  void AddFullBox(std::uint32_t type, std::uint32_t version, std::uint32_t flags, const void* data,
                  std::uint32_t length);
  [[noreturn]] void GetTracks();

  // Ends the open fragment; `offset` is where the caller will place it when
  // the data is queued. Appends this fragment's records to the index.
  Fragment EndFragment(std::uint32_t number, std::uint64_t offset);

  std::uint32_t GetState() const { return m_state; }
  void SetState(std::uint32_t state) { m_state = state; }
  std::uint32_t GetMode() const { return m_mode; }
  const OrvxF4VDocInfo& DocInfo() const { return m_info; }
  OrvxF4VStream* Stream() const { return m_stream.get(); }
  MoovBox* Moov() const { return m_moov; }
  MdatBox* CurrentMdat() const { return m_mdat.get(); }
  bool MovieWritten() const { return m_movie_written; }
  const std::vector<FragmentRecord>& FragmentIndex() const { return m_fragment_index; }
  void ClearFragmentIndex() { m_fragment_index.clear(); }
  // The track with this tkhd ID, or null.
  Track* FindTrack(std::uint32_t track_id) const;
  std::uint32_t TrackCount() const { return static_cast<std::uint32_t>(m_tracks.size()); }

 protected:
  // Writes the movie box (with the boxes waiting to follow it) once.
  void WriteMovie();
  void CloseMetadata() { m_metadata_open = false; }
  void SetRandomAccessWanted(bool wanted) { m_random_access_wanted = wanted; }
  void SetQueueSampleData(bool queue) { m_queue_data = queue; }
  // Closes the stream (quietly when `quiet`) and deletes it.
  void DropStream(bool quiet) noexcept(false);

 private:
  struct RandomAccessEntry {
    std::uint64_t time;
    std::uint64_t moof_offset;
    std::uint32_t traf_number;
    std::uint32_t trun_number;
    std::uint32_t sample_number;
  };
  struct TrackState {
    std::uint32_t description_index = 0;
    bool description_set = false;
    bool first_sample_seen = false;
    bool in_empty_edit = false;
    std::uint64_t edit_start = 0;
    std::uint64_t empty_time = 0;
    bool segment_open = true;
    std::uint64_t last_time = UINT64_MAX;
    std::uint32_t last_duration = 1;
    std::uint32_t ratio = 1;
    // The open fragment.
    std::unique_ptr<TrafBox> traf;
    std::uint32_t trun_count = 0;
    std::uint32_t fragment_samples = 0;
    std::vector<RandomAccessEntry> random_access;
    std::size_t fragment_random_access = 0;  // first entry of the open fragment
    // The last fragment's record, waiting for the next sample's time.
    bool record_pending = false;
    std::size_t record_at = 0;
    FragmentRecord record{};
    std::uint64_t record_time = 0;
  };

  TrackState& StateOf(std::uint32_t track_id);
  std::uint32_t TrackIndex(const Track& track) const;
  void CloseSegment(std::uint32_t index, std::uint64_t at);
  void FinishEdits();
  void UpdateDurations();
  void PlaceTrailingBoxes();
  void WriteRandomAccessIndex();
  void FinishPlain();

  OrvxF4VDocInfo m_info{};
  std::unique_ptr<OrvxF4VStream> m_stream;
  std::uint32_t m_state = kWritable;
  std::uint32_t m_mode = kPlain;
  bool m_tracks_open = true;
  bool m_metadata_open = true;
  bool m_full_box_open = true;
  bool m_xmp_given = false;
  bool m_random_access_wanted = true;
  bool m_queue_data = false;
  bool m_movie_written = false;
  std::uint64_t m_end = 0;  // where the next top-level box goes

  std::unique_ptr<RootBox> m_root;
  FtypBox* m_ftyp = nullptr;        // owned by the root
  MoovBox* m_moov = nullptr;        // owned by the root
  std::unique_ptr<MvexBox> m_mvex;  // joins the moov when it is written
  MvexBox* m_mvex_in_moov = nullptr;
  std::unique_ptr<MoofBox> m_moof;
  std::unique_ptr<MdatBox> m_mdat;
  // XMP and added full boxes, written as top-level boxes after the moov.
  std::unique_ptr<Box> m_xmp;
  std::vector<std::unique_ptr<Box>> m_trailing;

  std::vector<TrakBox*> m_traks;  // owned by the moov
  std::vector<std::unique_ptr<Track>> m_tracks;
  std::vector<TrackState> m_track_states;
  std::uint32_t m_fragment_count = 0;
  std::vector<FragmentRecord> m_fragment_index;
};

// Keeps the writer usable after the codes a caller can recover from and
// poisons it after any other.
void ClassifyWriterError(std::int32_t code, Writer& writer);

}  // namespace orvx::f4v::impl
