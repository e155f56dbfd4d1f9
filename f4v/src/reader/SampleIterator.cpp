// Per-track sample walks over edit segments, and the merge of tracks.
#include "reader/SampleIterator.h"

#include <algorithm>

#include "boxes/EdtsBox.h"
#include "boxes/ElstBox.h"
#include "boxes/F4VSampleEntry.h"
#include "boxes/MoofBox.h"
#include "boxes/RootBox.h"
#include "boxes/SdtpBox.h"
#include "boxes/StsdBox.h"
#include "boxes/StssBox.h"
#include "boxes/StszBox.h"
#include "boxes/TrakBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "core/convert.h"
#include "orvx/f4v/exception.h"
#include "reader/Track.h"

namespace orvx::f4v::impl {
namespace {

// The iterators' own Prepare methods set only bit 0 and, from sdtp, bits 8 to 15, so bit 1 tells a
// marker apart from a real sample.
constexpr std::uint32_t kEmptyEditFlags = 2;

// UINT64_MAX stands for an open end throughout the segment arithmetic, so a sum that overflows has
// to stay there instead of wrapping to a small time.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// A difference that would be negative becomes 0, which the callers read as nothing skipped or
// nothing left.
std::uint64_t SaturatingSub(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

// A caller's timescale of 0 cannot place a time.
std::uint64_t ToMovieTime(TimePoint point, std::uint32_t movie_timescale) {
  return Rescale(point.time, point.timescale, movie_timescale, kOrvxF4VErrZeroField);
}

}  // namespace

// Only the window and the segment list are set up here. Nothing is positioned yet, because
// Position is pure virtual at this level and the derived cursors do not exist while this
// constructor runs; the derived constructor calls Start for that.
EditedTrackIterator::EditedTrackIterator(Track& track, TimePoint start, TimePoint end,
                                         ReadCache& cache, std::uint32_t movie_timescale,
                                         bool open_ended, EditPolicy policy)
    : m_track(track),
      m_cache(cache),
      m_stsd(track.Trak().GetStsd()),
      m_media_timescale(track.Info().timescale),
      m_movie_timescale(movie_timescale) {
  // The window goes onto the movie timeline because segment starts and durations count in it: 2 at
  // timescale 1 becomes 1200 at movie timescale 600.
  m_window_start = ToMovieTime(start, movie_timescale);
  m_window_end = ToMovieTime(end, movie_timescale);
  EdtsBox* edts = track.Trak().Edts();
  if (policy == EditPolicy::kIgnoreEditLists) {
    // A single segment without an end, starting at 0 on both timelines, makes presentation time
    // equal to the file's decoding time. The caller's window still clips it in EnterSegment.
    m_segments.push_back({UINT64_MAX, 0, 0});
  } else if (edts != nullptr && edts->Elst() != nullptr) {
    const ElstBox& elst = *edts->Elst();
    const auto [first, last] = elst.FindEdits(m_window_start, m_window_end);
    // The edits form a half-open index range, and the size test keeps the loop inside the list
    // whatever range came back. The first edit pushed is the one EnterSegment treats as possibly
    // begun before the window.
    for (std::size_t i = first; i < last && i < elst.Entries().size(); ++i) {
      const ElstBox::Entry& e = elst.Entries()[i];
      m_segments.push_back({e.duration, e.media_time, e.start});
    }
  } else {
    // Without an edit list the track plays as one edit over its whole duration, converted from the
    // media to the movie timescale.
    std::uint64_t duration = Rescale(track.Info().duration, m_media_timescale, movie_timescale);
    // Fragmented writers leave the durations at 0 and put no edit list:
    // the samples then run as far as the fragments go.
    if (duration == 0 && open_ended) duration = UINT64_MAX;
    m_segments.push_back({duration, 0, 0});
  }
}

// Must be the last step of a derived constructor: it reaches that class's Position and Prepare,
// which read the members set before it.
void EditedTrackIterator::Start() {
  EnterSegment(true);
}

// Description indexes count from 1, so index 1 is Entries()[0]. An index of 0 or past the list
// gives null, which both Prepare methods take as the end of the track.
SampleDescriptor* EditedTrackIterator::DescriptorAt(std::uint32_t index) {
  if (m_stsd == nullptr || index == 0 || index > m_stsd->Entries().size()) return nullptr;
  return m_stsd->Entries()[index - 1]->GetDescriptor();
}

// A marker has size 0 and neither descriptor nor cache, and it carries the start of the empty edit
// as its time. No cursor is positioned for it, so m_in_marker tells GetNextEntry to go straight to
// the next segment without StepSample.
void EditedTrackIterator::PrepareMarker(const EditSegment& segment) {
  m_in_marker = true;
  m_next = std::make_unique<Sample>();
  Sample& s = *m_next;
  s.info.decodingTime = Rescale(segment.start, m_movie_timescale, m_media_timescale);
  s.info.timescale = m_media_timescale;
  s.info.handlerType = m_track.Info().handlerType;
  s.info.flags = kEmptyEditFlags;
  s.track = &m_track;
}

void EditedTrackIterator::EnterSegment(bool first) {
  // Cleared before anything else, so that each early return below leaves no sample waiting and
  // HasMoreEntries answers 0.
  m_next.reset();
  m_in_marker = false;
  if (m_segment >= m_segments.size()) return;
  const EditSegment& segment = m_segments[m_segment];
  if (segment.media_time == -1) {
    PrepareMarker(segment);
    return;
  }
  // Other negative media times would turn into huge unsigned values in the cast below.
  if (segment.media_time < 0) return;
  const auto media_time = static_cast<std::uint64_t>(segment.media_time);
  // The part of the segment inside the window, on the movie timeline: the
  // first segment may begin before the window, and the window's end clips
  // every segment a plain track visits (fragments run to the segment end).
  const std::uint64_t skipped = first ? SaturatingSub(m_window_start, segment.start) : 0;
  // Worked with movie timescale 600 and media timescale 48000: a segment starting at 900 with
  // media time 48000 and duration 3000, and a window from 1500 to 2100. Skipped is 600, so start
  // is 600 + 600 = 1200 and the length drops to 2400.
  const std::uint64_t start =
      SaturatingAdd(Rescale(media_time, m_media_timescale, m_movie_timescale), skipped);
  std::uint64_t length = SaturatingSub(segment.duration, skipped);
  if (first || ClipsLaterSegments()) {
    // What is left of the window counts from where the segment is entered: in the example 2100 -
    // (900 + 600) = 600, which cuts the length from 2400 to 600. A window ending before that point
    // gives length 0.
    length = std::min(length, SaturatingSub(m_window_end, SaturatingAdd(segment.start, skipped)));
  }
  const std::uint64_t end = SaturatingAdd(start, length);
  // The example's 1200 to 1800 on the movie timeline becomes 96000 to 144000 in the media
  // timescale, the range Position searches.
  const std::uint64_t media_start = Rescale(start, m_movie_timescale, m_media_timescale);
  // An open end is passed on as it is; rescaling it would turn it into an ordinary time.
  const std::uint64_t media_end =
      end == UINT64_MAX ? UINT64_MAX : Rescale(end, m_movie_timescale, m_media_timescale);
  if (!Position(media_start, media_end)) return;
  // Later segments are entered at their beginning, so their first sample sits exactly at the
  // segment's start.
  m_time_offset = 0;
  if (first) {
    // A window that begins inside the segment: the first sample keeps its
    // own place on the presentation timeline.
    m_time_offset = SaturatingSub(CurrentDecodeTime(), media_time);
  }
  PrepareNext();
}

// Builds the waiting sample from the current position. The base fills in what is common to both
// kinds of file, and Prepare adds size, flags, file offset and descriptor from the derived
// cursors.
void EditedTrackIterator::PrepareNext() {
  m_next = std::make_unique<Sample>();
  Sample& s = *m_next;
  const EditSegment& segment = m_segments[m_segment];
  // The time handed out is a presentation time in the media timescale, not the file's own decoding
  // time. In the example above the segment start 900 becomes 72000 and the offset 96000 - 48000 =
  // 48000, giving 120000, which is the window start of 2.5 seconds.
  s.info.decodingTime =
      Rescale(segment.start, m_movie_timescale, m_media_timescale) + m_time_offset;
  s.info.timescale = m_media_timescale;
  s.info.handlerType = m_track.Info().handlerType;
  s.track = &m_track;
  s.cache = &m_cache;
  Prepare(s);
}

// Hands out the waiting sample and at once prepares the one after it, so HasMoreEntries only has
// to look at m_next. The caller owns the result.
Sample* EditedTrackIterator::GetNextEntry() {
  if (m_next == nullptr) return nullptr;
  // The move leaves m_next null. If Prepare cleared m_active for this sample, no branch below
  // refills it and the track ends here.
  std::unique_ptr<Sample> out = std::move(m_next);
  if (m_in_marker) {
    ++m_segment;
    EnterSegment(false);
  } else if (m_active && StepSample(*out)) {
    PrepareNext();
  } else if (m_active) {
    // StepSample answered false with the track still active, so only this segment is finished and
    // the next one is entered from its beginning.
    ++m_segment;
    EnterSegment(false);
  }
  return out.release();
}

// --- plain files ---------------------------------------------------------

TrackIterator::TrackIterator(Track& track, TimePoint start, TimePoint end, ReadCache& cache,
                             std::uint32_t movie_timescale, EditPolicy policy)
    : EditedTrackIterator(track, start, end, cache, movie_timescale, false, policy) {
  const TrakBox& trak = track.Trak();
  m_stts = trak.GetStts();
  m_stsc = trak.GetStsc();
  m_stsz = trak.GetStsz();
  m_chunk_offsets = trak.GetChunkOffsets();
  m_ctts = trak.GetCtts();
  m_stss = trak.GetStss();
  // Position dereferences these four without a test. The ctts, stss and sdtp tables may be
  // missing, and each use of them checks for that.
  if (m_stts == nullptr || m_stsc == nullptr || m_stsz == nullptr || m_chunk_offsets == nullptr) {
    ThrowF4VError(kOrvxF4VErrMissingSampleTable);
  }
  if (const SdtpBox* sdtp = trak.GetSdtp(); sdtp != nullptr && !sdtp->Bytes().empty()) {
    // These point into the box's own bytes, so the box has to outlive the iterator.
    m_sdtp_table = sdtp->Bytes().data();
    m_sdtp_end = m_sdtp_table + sdtp->Bytes().size();
  }
  Start();
}

// The first table to run out ends the segment, so Prepare does not read a size or an offset past
// its table. The optional tables have no say here.
bool TrackIterator::InSegment() const {
  return m_active && m_times.HasMore() && m_sizes.HasMore() && m_chunks.HasMore() &&
         m_offsets.HasMore();
}

// Goes from time to sample number, from there to the chunk holding the sample, and from the
// chunk's offset to the sample's own place in the file. All cursors are looked up afresh, since a
// new edit may jump anywhere in the media, also backwards.
bool TrackIterator::Position(std::uint64_t media_start, std::uint64_t media_end) {
  m_times = FindTimeRange(*m_stts, media_start, media_end);
  if (!m_times.valid || !m_times.HasMore()) return false;
  const std::uint64_t n = m_times.sample_number;
  m_chunks = FindEntry(*m_stsc, n);
  m_offsets = GetRange(*m_chunk_offsets, m_chunks.chunk_number);
  if (!m_offsets.HasMore()) return false;
  m_file_offset = m_offsets.Offset();
  // The sizes start at the chunk's first sample, not at n, because the loop below needs the sizes
  // of the samples before n.
  m_sizes = GetRange(*m_stsz, m_chunks.sample_number);
  // Samples of a chunk lie back to back, so the offset of n is the chunk's offset plus the sizes
  // before it. With a chunk at 5000 holding samples 9 to 12 and n = 11, sizes 100 and 150 for
  // samples 9 and 10 give 5250.
  while (m_chunks.sample_number != n) {
    if (!m_chunks.HasMore() || !m_sizes.HasMore()) {
      // The tables end before the sample wanted, which ends the whole track and not just this
      // segment.
      m_active = false;
      return false;
    }
    m_file_offset += m_sizes.Size();
    m_chunks.Next();
    m_sizes.Next();
  }
  if (m_ctts != nullptr) m_compositions = FindEntry(*m_ctts, n);
  if (m_stss != nullptr) m_syncs = GetRange(*m_stss, n);
  if (m_sdtp_table != nullptr) {
    const auto count = static_cast<std::uint64_t>(m_sdtp_end - m_sdtp_table);
    // There is one byte per sample and n counts from 1. A table shorter than n leaves the pointer
    // at its end, and Prepare then adds no bits from it.
    m_sdtp = n - 1 < count ? m_sdtp_table + (n - 1) : m_sdtp_end;
  }
  return InSegment();
}

void TrackIterator::Prepare(Sample& sample) {
  sample.info.sampleSize = m_sizes.Size();
  sample.info.compositionOffset = m_compositions.valid ? m_compositions.Offset() : 0;
  std::uint32_t flags = 0;
  // The sdtp byte is carried unchanged in bits 8 to 15: 0x24 becomes 0x2400.
  if (m_sdtp != nullptr && m_sdtp < m_sdtp_end) flags |= std::uint32_t{*m_sdtp} << 8;
  if (m_stss == nullptr) {
    // A table without sync samples listed has only sync samples.
    flags |= 1;
  } else if (m_syncs.HasMore() && m_syncs.SampleNumber() == m_times.sample_number) {
    flags |= 1;
    // The cursor moves only on a match and otherwise waits at the next listed sync sample, which
    // keeps it in step with the rising sample numbers.
    m_syncs.Next();
  }
  sample.info.flags = flags;
  sample.file_offset = m_file_offset;
  sample.descriptor = DescriptorAt(m_chunks.description_index);
  // A sample whose description is missing is the track's last.
  if (sample.descriptor == nullptr) m_active = false;
}

bool TrackIterator::StepSample(const Sample& handed_out) {
  // Right as long as the next sample is in the same chunk; a change of chunk replaces the value
  // below.
  m_file_offset += handed_out.info.sampleSize;
  // The delta has to be read before Next, which may already load the delta of the following run.
  m_time_offset += m_times.delta;
  m_times.Next();
  // The other cursors may stay behind here, since Position looks them up again for the next
  // segment.
  if (!m_times.HasMore()) return false;
  m_sizes.Next();
  if (m_sdtp != nullptr && m_sdtp < m_sdtp_end) ++m_sdtp;
  if (m_compositions.HasMore()) m_compositions.Next();
  // Kept from before the step, so that crossing into another chunk can be noticed afterwards.
  const std::uint64_t chunk = m_chunks.chunk_number;
  m_chunks.Next();
  if (!m_chunks.HasMore()) return false;
  if (m_chunks.chunk_number != chunk) {
    m_offsets.Next();
    if (m_offsets.HasMore()) m_file_offset = m_offsets.Offset();
  }
  return InSegment();
}

// --- fragmented files ----------------------------------------------------

FragmentedTrackIterator::FragmentedTrackIterator(Track& track, TimePoint start, TimePoint end,
                                                 ReadCache& cache, F4VDocument& document,
                                                 EditPolicy policy)
    : EditedTrackIterator(track, start, end, cache, document.MovieTimescale(), true, policy),
      m_document(document),
      m_track_id(track.TrackId()) {
  Start();
}

// The end of the range is exclusive: an entry whose decoding time equals m_media_end already
// belongs outside. The null test covers the state after a failed search.
bool FragmentedTrackIterator::InSegment() const {
  return m_active && m_entry != nullptr && m_entry < m_entries_end &&
         m_entry->decode_time < m_media_end;
}

// Needs a current traf, which it dereferences. It restarts m_truns at the traf's first run.
bool FragmentedTrackIterator::EnterTraf() {
  m_traf = BoxAs<TrafBox>(m_trafs->Current());
  m_truns = m_trafs->Current()->GetChildrenByType(box_type::kTrun);
  return true;
}

bool FragmentedTrackIterator::Position(std::uint64_t media_start, std::uint64_t media_end) {
  // Set before the search because InSegment compares the entry found with it.
  m_media_end = media_end;
  m_entry = m_entries_end = nullptr;
  // Starts at the moof the root box finds for this time and track, then tries every run from there
  // on. The three nested iterators are members and stay where the search stopped, which is where
  // NextRun carries on.
  m_moofs = m_document.Root().FindMoofForTrack(media_start, m_track_id);
  for (; m_moofs.Current() != nullptr; m_moofs.Next()) {
    for (m_trafs = std::make_unique<TrafBoxIterator>(m_moofs.Current(), m_track_id);
         m_trafs->Current() != nullptr; m_trafs->Next()) {
      EnterTraf();
      for (; m_truns.Current() != nullptr; m_truns.Next()) {
        const auto* trun = BoxAs<TrunBox>(m_truns.Current());
        if (trun == nullptr) continue;
        if (const TrunBox::Sample* first = trun->FindSample(media_start)) {
          m_entry = first;
          m_entries_end = trun->Samples().data() + trun->Samples().size();
          // The entry found may already lie at or after media_end, and then the range holds no
          // sample.
          return InSegment();
        }
      }
    }
  }
  return false;
}

void FragmentedTrackIterator::Prepare(Sample& sample) {
  const TrunBox::Sample& e = *m_entry;
  sample.info.sampleSize = e.size;
  // The conversion is modulo 2^32, so an offset of -512 is stored as 4294966784.
  sample.info.compositionOffset = static_cast<std::uint32_t>(e.composition_offset);
  // Bit 0 is the same sync mark TrackIterator sets. It needs both bit 16 and bit 24 of the entry's
  // flags clear: 0x02000000 gives 1, 0x00010000 gives 0.
  sample.info.flags = (e.flags & 0x01010000) == 0 ? 1 : 0;
  sample.file_offset = e.data_position;
  // Without a traf the index is 0, for which DescriptorAt gives null, and the track ends after
  // this sample.
  sample.descriptor = DescriptorAt(m_traf != nullptr ? m_traf->GetSampleDescriptionIndex() : 0);
  if (sample.descriptor == nullptr) m_active = false;
}

bool FragmentedTrackIterator::NextRun() {
  for (;;) {
    // Steps before looking, because the current run is used up. Runs without entries are passed
    // over.
    for (m_truns.Next(); m_truns.Current() != nullptr; m_truns.Next()) {
      const auto* trun = BoxAs<TrunBox>(m_truns.Current());
      if (trun != nullptr && !trun->Samples().empty()) {
        m_entry = trun->Samples().data();
        m_entries_end = m_entry + trun->Samples().size();
        return true;
      }
    }
    m_trafs->Next();
    // A moof may hold no traf of this track, so moofs are tried until one does or none is left.
    while (m_trafs->Current() == nullptr) {
      m_moofs.Next();
      if (m_moofs.Current() == nullptr) {
        // Null pointers make InSegment answer false from here on.
        m_entry = m_entries_end = nullptr;
        return false;
      }
      m_trafs = std::make_unique<TrafBoxIterator>(m_moofs.Current(), m_track_id);
    }
    EnterTraf();
    // The new traf's first run is looked at by the loop above after one
    // step back; simplest is to test it here.
    if (const auto* trun = BoxAs<TrunBox>(m_truns.Current());
        trun != nullptr && !trun->Samples().empty()) {
      m_entry = trun->Samples().data();
      m_entries_end = m_entry + trun->Samples().size();
      return true;
    }
  }
}

bool FragmentedTrackIterator::StepSample(const Sample&) {
  // The duration belongs to the entry just handed out, so it is added before the pointer moves.
  // The file offset needs no such sum, since each entry has its own data position.
  m_time_offset += m_entry->duration;
  ++m_entry;
  if (m_entry == m_entries_end && !NextRun()) return false;
  return InSegment();
}

// --- merging -------------------------------------------------------------

DocIterator::DocIterator(TimePoint start, TimePoint end, const std::vector<Track*>& tracks,
                         F4VDocument& document, ReadCache& cache, EditPolicy policy) {
  std::vector<Track*> ordered;
  ordered.reserve(tracks.size());
  // Three passes order the tracks as video, sound and the rest, keeping the given order within
  // each group. GetNextEntry relies on this slot order to settle ties.
  auto group = [&](auto belongs) {
    for (Track* t : tracks)
      if (belongs(t->Info().handlerType)) ordered.push_back(t);
  };
  group([](std::uint32_t h) { return h == box_type::kVide; });
  group([](std::uint32_t h) { return h == box_type::kSoun; });
  group([](std::uint32_t h) { return h != box_type::kVide && h != box_type::kSoun; });

  const bool fragmented = document.IsFragmented();
  for (Track* track : ordered) {
    std::unique_ptr<SampleIterator> it;
    if (fragmented) {
      it = std::make_unique<FragmentedTrackIterator>(*track, start, end, cache, document, policy);
    } else {
      it = std::make_unique<TrackIterator>(*track, start, end, cache, document.MovieTimescale(),
                                           policy);
    }
    // A track with nothing in the window gets no slot, so the merge does not visit it again.
    if (it->HasMoreEntries() == 0) continue;
    m_slots.push_back({std::move(it), track->Info().timescale, nullptr});
  }
  for (Slot& slot : m_slots) slot.pending.reset(slot.iterator->GetNextEntry());
}

int DocIterator::HasMoreEntries() {
  for (const Slot& slot : m_slots)
    if (slot.pending != nullptr) return 1;
  return 0;
}

// Each slot keeps its track's earliest remaining sample pending, so the earliest of these is the
// next of the whole document. Only the slot that gave its sample away is refilled.
Sample* DocIterator::GetNextEntry() {
  Slot* best = nullptr;
  for (Slot& slot : m_slots) {
    if (slot.pending == nullptr) continue;
    if (best == nullptr) {
      best = &slot;
      continue;
    }
    // Cross-multiplied in 128 bits so that large times cannot wrap.
    using U128 = unsigned __int128;
    // Compares a/x with b/y as a*y with b*x. Say best is 1500 at timescale 1000 and this slot
    // 48000 at 48000: 48,000,000 is less than 72,000,000, so this slot, at 1.0 against 1.5
    // seconds, takes over.
    const U128 mine = U128{slot.pending->info.decodingTime} * best->timescale;
    const U128 theirs = U128{best->pending->info.decodingTime} * slot.timescale;
    // Strictly less, so that on equal times the earlier slot stays chosen.
    if (mine < theirs) best = &slot;
  }
  if (best == nullptr) return nullptr;
  std::unique_ptr<Sample> out = std::move(best->pending);
  // The move left pending null; if the iterator has no more, it stays null and the slot drops out
  // of the merge.
  if (best->iterator->HasMoreEntries() != 0) best->pending.reset(best->iterator->GetNextEntry());
  return out.release();
}

}  // namespace orvx::f4v::impl
