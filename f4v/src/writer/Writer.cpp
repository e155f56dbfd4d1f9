/*
 * Builds a movie as a tree of boxes and feeds it samples. Tracks, descriptors, XMP and extra boxes
 * are set up first; adding samples, or Close at the latest, makes WriteMovie put out the header
 * and close the track list. In plain mode samples go to one mdat and the track's own tables, and
 * the movie box is written again at the end. In fragmented mode they gather in an mdat and moof
 * pair that EndFragment completes. m_tracks, m_traks and m_track_states share one index, the track
 * id less 1.
 */
#include "writer/Writer.h"

#include <algorithm>
#include <cstring>

#include "boxes/F4VSampleEntry.h"
#include "boxes/FtypBox.h"
#include "boxes/MdatBox.h"
#include "boxes/MehdBox.h"
#include "boxes/MfraBox.h"
#include "boxes/MoofBox.h"
#include "boxes/MoovBox.h"
#include "boxes/MvexBox.h"
#include "boxes/MvhdBox.h"
#include "boxes/RootBox.h"
#include "boxes/SampleDescriptor.h"
#include "boxes/StsdBox.h"
#include "boxes/SttsBox.h"
#include "boxes/TfhdBox.h"
#include "boxes/TfraBox.h"
#include "boxes/TrafBox.h"
#include "boxes/TrakBox.h"
#include "boxes/TrexBox.h"
#include "boxes/TrunBox.h"
#include "boxes/UnknownFullBox.h"
#include "boxes/XMPDataBox.h"
#include "boxes/box_types.h"
#include "core/convert.h"
#include "orvx/f4v/exception.h"
#include "reader/Track.h"
#include "stream/MoovStream.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

bool IsMarker(const OrvxF4VSampleInfo& info) {
  return (info.flags & 0xFF) == 2;
}

// Frees a body the writer copied for a box written later.
void FreeCopy(void* user, const void* data) {
  // AddFullBox stores the address of the writer's allocator record as user, so that record must
  // outlive the box holding the copy.
  FreeWith(*static_cast<const OrvxF4VAllocatorCallBacks*>(user), const_cast<void*>(data));
}

}  // namespace

Writer::Writer(const OrvxF4VAllocatorCallBacks& callbacks, const OrvxF4VDocInfo& info,
               std::unique_ptr<OrvxF4VStream> stream)
    : F4VBase(&callbacks), m_stream(std::move(stream)) {
  if (!m_stream) ThrowF4VError(kOrvxF4VErrNullArgument);
  // Once a stream is held, a failure in any step below closes it quietly and drops it before the
  // error goes on to the caller.
  try {
    m_info = info;
    m_info.size = 48;
    m_info.duration = 0;
    m_mode = info.fragmented != 0 ? kFragmented : kPlain;
    if (m_info.timescale == 0) ThrowF4VError(kOrvxF4VErrZeroField);
    m_stream->Open();
    m_root = MakeWith<RootBox>(Allocator(), *m_stream);
    if (m_mode == kPlain) {
      auto ftyp = MakeWith<FtypBox>(Allocator());
      ftyp->SetStream(m_stream.get());
      ftyp->AddCompatibleBrand(FourCC("isom"));
      ftyp->AddCompatibleBrand(FourCC("mp42"));
      ftyp->AddCompatibleBrand(FourCC("m4v "));
      m_ftyp = ftyp.get();
      m_root->AddChild(std::move(ftyp));
    } else {
      // Kept apart from the movie box until WriteMovie, so that each AddTrack can still put its
      // TrexBox in.
      m_mvex = MakeWith<MvexBox>(Allocator(), m_stream.get(), 0);
    }
    auto moov = MakeWith<MoovBox>(Allocator(), m_stream.get());
    moov->AddChild(MakeWith<MvhdBox>(Allocator(), m_stream.get(), m_info));
    m_moov = moov.get();
    m_root->AddChild(std::move(moov));
  } catch (...) {
    m_stream->CloseNoThrow();
    m_stream.reset();
    throw;
  }
}

Writer::~Writer() {
  try {
    Writer::Close();
  } catch (...) {
    // The destructor cannot report; Close already dropped the stream.
  }
  // Boxes that point at tracks' boxes go first.
  m_moof.reset();
  m_mdat.reset();
  m_track_states.clear();
  m_tracks.clear();
}

void Writer::DropStream(bool quiet) {
  if (!m_stream) return;
  // Moved to a local first, so m_stream is already empty if Close raises, and a later call returns
  // at once.
  std::unique_ptr<OrvxF4VStream> stream = std::move(m_stream);
  if (quiet) {
    stream->CloseNoThrow();
  } else {
    stream->Close();
  }
}

Writer::TrackState& Writer::StateOf(std::uint32_t track_id) {
  // Track ids start at 1 and the vectors at 0, so id 0 is refused before the subtraction could
  // wrap.
  if (track_id == 0 || track_id > m_track_states.size()) ThrowF4VError(kOrvxF4VErrNoSuchTrack);
  return m_track_states[track_id - 1];
}

std::uint32_t Writer::TrackIndex(const Track& track) const {
  for (std::size_t i = 0; i < m_tracks.size(); ++i) {
    if (m_tracks[i].get() == &track) return static_cast<std::uint32_t>(i);
  }
  ThrowF4VError(kOrvxF4VErrNoSuchTrack);
}

Track* Writer::FindTrack(std::uint32_t track_id) const {
  if (track_id == 0 || track_id > m_tracks.size()) return nullptr;
  return m_tracks[track_id - 1].get();
}

Track* Writer::AddTrack(const TrackSetup& setup, const TrackReserve& reserve,
                        const std::uint32_t* referenced_ids, std::uint32_t referenced_count) {
  if (!m_tracks_open) ThrowF4VError(kOrvxF4VErrTracksClosed);
  if (setup.info.timescale == 0) ThrowF4VError(kOrvxF4VErrZeroField);
  const auto id = static_cast<std::uint32_t>(m_traks.size() + 1);
  const std::uint32_t movie = m_info.timescale;
  const std::uint32_t media = setup.info.timescale;
  // Media ticks per movie tick, rounded to the nearest whole number, or 1 when the movie timescale
  // is not the smaller one. Movie 1000 gives 44 for media 44100 and, as (1600 + 499) / 1000, 2 for
  // media 1600.
  const std::uint32_t ratio = movie < media ? (media + (movie - 1) / 2) / movie : 1;

  // Room is reserved up front so the push_backs below cannot fail halfway and leave the three
  // vectors with different lengths.
  m_traks.reserve(m_traks.size() + 1);
  m_tracks.reserve(m_tracks.size() + 1);
  m_track_states.reserve(m_track_states.size() + 1);
  auto trak = MakeWith<TrakBox>(Allocator(), m_stream.get(), setup, reserve, id, referenced_ids,
                                referenced_count, movie, ratio);
  TrakBox* raw = trak.get();
  auto track = std::make_unique<Track>(*raw, *m_root);
  std::unique_ptr<TrexBox> trex;
  if (m_mode == kFragmented) trex = MakeWith<TrexBox>(Allocator(), m_stream.get(), id);
  // Nothing below throws: the movie only changes once every part exists.
  if (trex) m_mvex->AddChild(std::move(trex));
  m_moov->AddChild(std::move(trak));
  m_traks.push_back(raw);
  TrackState state;
  state.ratio = ratio;
  m_track_states.push_back(std::move(state));
  m_tracks.push_back(std::move(track));
  m_moov->Mvhd()->SetNextTrackId(id + 1);
  return m_tracks.back().get();
}

SampleDescriptor* Writer::AddSampleDescriptor(std::uint32_t track_id,
                                              std::unique_ptr<SampleDescriptor> descriptor) {
  StateOf(track_id);
  TrakBox* trak = m_traks[track_id - 1];
  F4VSampleEntry* entry = trak->AddSampleDescription(std::move(descriptor));
  SampleDescriptor* added = entry->GetDescriptor();
  // Indexes are 1-based: the count after adding is the new entry's own index, which then becomes
  // the track's current one.
  const std::uint32_t index = trak->GetStsd()->EntryCount();
  if (added != nullptr) {
    added->SetIndex(index);
    added->SetTrackId(track_id);
  }
  SetSampleDescriptor(track_id, index);
  return added;
}

void Writer::SetSampleDescriptor(std::uint32_t track_id, std::uint32_t index) {
  TrackState& state = StateOf(track_id);
  if (m_mode == kFragmented) {
    // A traf carries one description index for all its runs, so it is changed only while it has
    // none. Otherwise the new index is used when the next fragment's traf is made.
    if (index != state.description_index && state.traf && state.traf->GetLastTrun() == nullptr) {
      state.traf->SetSampleDescriptionIndex(index);
    }
  } else {
    m_traks[track_id - 1]->SetSampleDescriptionIndex(index);
  }
  state.description_index = index;
  state.description_set = true;
}

// Ends the stretch of media that began at edit_start; `at` is in the track's timescale. The first
// close adds an edit and later ones only reset its duration, so it can be called after each
// fragment as the track grows.
void Writer::CloseSegment(std::uint32_t index, std::uint64_t at) {
  TrackState& state = m_track_states[index];
  TrakBox& trak = *m_traks[index];
  const std::uint32_t media = m_tracks[index]->Info().timescale;
  const std::uint64_t length = at > state.edit_start ? at - state.edit_start : 0;
  const std::uint64_t duration = Rescale(length, media, m_info.timescale, kOrvxF4VErrZeroField);
  if (state.segment_open) {
    // A zero-length entry would tell players to show the whole media.
    if (duration == 0) return;
    // Media time leaves out the gaps: a stretch starting at 5000 after a gap of 5000 has media
    // time 0.
    trak.AddEdit(duration, static_cast<std::int64_t>(state.edit_start - state.empty_time));
    state.segment_open = false;
  } else {
    trak.SetLastEditDuration(duration);
  }
}

// The checks come first, so a refused sample leaves the writer's state as it was. Then gaps become
// edits, and the sample goes to the mdat and to the track's or traf's tables. Its time and
// timescale are rewritten in place.
void Writer::AddSample(Track& track, WriterSample& sample, OrvxF4VDataBuffer* block) {
  const std::uint32_t index = TrackIndex(track);
  TrackState& state = m_track_states[index];
  TrakBox& trak = *m_traks[index];
  const std::uint32_t media = track.Info().timescale;

  // A caller's timescale of 0 cannot be rescaled from.
  sample.info.decodingTime =
      Rescale(sample.info.decodingTime, sample.info.timescale, media, kOrvxF4VErrZeroField);
  sample.info.timescale = media;
  const std::uint64_t time = sample.info.decodingTime;

  if (!state.description_set) ThrowF4VError(kOrvxF4VErrNoCurrentDescription);
  if (static_cast<std::int64_t>(time) < static_cast<std::int64_t>(state.last_time)) {
    ThrowF4VError(kOrvxF4VErrDecodeTimeBackwards);
  }
  // The step is later stored as a 32-bit duration, so one of 2^32 or more is refused.
  if (time - state.last_time >= (std::uint64_t(1) << 32))
    ThrowF4VError(kOrvxF4VErrTimeStepTooLarge);

  if (m_mode == kFragmented && !m_movie_written) WriteMovie();

  const bool marker = IsMarker(sample.info);
  // A track whose first media sample is later than 0 begins with a gap, as though an empty edit
  // had been open since time 0.
  if (!state.first_sample_seen) {
    state.first_sample_seen = true;
    if (!marker && time > 0) {
      state.last_time = 0;
      state.in_empty_edit = true;
      CloseSegment(index, 0);
    }
  }
  if (marker) {
    // The caller still holds the block and releases it.
    if (!state.in_empty_edit) {
      // A marker ends the running edit and opens a gap. Further markers inside it change nothing,
      // so the gap is counted from the first one.
      state.last_duration = 0;
      state.last_time = time;
      state.in_empty_edit = true;
      CloseSegment(index, time);
    }
    return;
  }
  if (state.in_empty_edit) {
    // With media timescale 1000 and movie timescale 600, a first sample at 5000 adds an empty edit
    // (media time -1) of 3000, and its decoding time below becomes 0.
    const std::uint64_t gap = time - state.last_time;
    trak.AddEdit(Rescale(gap, media, m_info.timescale, kOrvxF4VErrZeroField), -1);
    state.empty_time += gap;
    state.edit_start = time;
    state.in_empty_edit = false;
    state.segment_open = true;
  } else {
    const std::uint32_t handler = trak.HandlerType();
    // The step from the previous sample stands in for this one's still unknown duration: times 40
    // and 80 give 40. Tracks other than video and sound get 1.
    state.last_duration = handler == box_type::kVide || handler == box_type::kSoun
                              ? static_cast<std::uint32_t>(time - state.last_time)
                              : 1;
  }
  state.last_time = time;
  sample.info.decodingTime = time - state.empty_time;

  if (state.record_pending) {
    // The previous fragment guessed its last sample's duration.
    state.record_pending = false;
    const auto real = static_cast<std::uint32_t>(sample.info.decodingTime - state.record_time);
    if (real != state.record.last_duration) {
      state.record.last_duration = real;
      m_fragment_index.push_back(state.record);
    }
  }

  if (m_mode == kPlain) {
    if (!m_mdat) {
      // The movie box has to go out first, because that fixes m_end, where the mdat begins.
      WriteMovie();
      auto mdat = MakeWith<MdatBox>(Allocator(), m_stream.get(), m_queue_data);
      mdat->SetPosition(m_end);
      m_mdat = std::move(mdat);
      m_tracks_open = false;
      m_metadata_open = false;
      m_full_box_open = false;
    }
    if (block != nullptr) m_mdat->AddData(sample, *block);
    trak.AddSample(sample);
    return;
  }

  if (!m_mdat) {
    auto mdat = MakeWith<MdatBox>(Allocator(), m_stream.get(), m_queue_data);
    // Queued data is placed by the caller later: offsets count from 0.
    mdat->SetPosition(m_queue_data ? 0 : m_end);
    m_mdat = std::move(mdat);
    m_metadata_open = false;
  }
  if (block != nullptr) m_mdat->AddData(sample, *block);
  if (!m_moof) {
    auto moof = MakeWith<MoofBox>(Allocator(), m_stream.get(), m_fragment_count + 1);
    // The trafs take the mdat's start as their base offset, so the mdat must be placed before the
    // moof is made. Every track gets a traf here; EndFragment drops those that stay empty.
    const std::uint64_t base = m_mdat->Start();
    for (std::size_t i = 0; i < m_track_states.size(); ++i) {
      m_track_states[i].traf =
          MakeWith<TrafBox>(Allocator(), m_stream.get(), static_cast<std::uint32_t>(i + 1),
                            static_cast<std::uint32_t>(base >> 32),
                            static_cast<std::uint32_t>(base), m_track_states[i].description_index);
      m_track_states[i].trun_count = 0;
      m_track_states[i].fragment_samples = 0;
      m_track_states[i].fragment_random_access = m_track_states[i].random_access.size();
    }
    m_moof = std::move(moof);
  }
  state.traf->AddSample(sample);
  state.trun_count = static_cast<std::uint32_t>(state.traf->CountChildrenOfType(box_type::kTrun));
  ++state.fragment_samples;
  if (m_random_access_wanted && (sample.info.flags & 0xFF) == 1 &&
      trak.HandlerType() == box_type::kVide) {
    // The moof's position is not known yet; EndFragment replaces the 0, from
    // fragment_random_access onwards.
    state.random_access.push_back(
        RandomAccessEntry{state.last_time, 0, index + 1, state.trun_count, state.fragment_samples});
  }
}

void Writer::SetXMP(const std::uint8_t* data, std::uint32_t length) {
  if (!m_metadata_open) ThrowF4VError(kOrvxF4VErrXmpTooLate);
  if (m_xmp_given) ThrowF4VError(kOrvxF4VErrXmpTwice);
  // After the movie box went out there is no header room left for it.
  if (m_movie_written) ThrowF4VError(kOrvxF4VErrXmpTooLate);
  m_tracks_open = false;
  auto xmp = MakeWith<XMPDataBox>(Allocator(), data, length);
  xmp->SetStream(m_stream.get());
  m_xmp = std::move(xmp);
  m_xmp_given = true;
}

void Writer::AddFullBox(std::uint32_t type, std::uint32_t version, std::uint32_t flags,
                        const void* data, std::uint32_t length) {
  if (m_mode == kPlain && !m_full_box_open) ThrowF4VError(kOrvxF4VErrFullBoxTooLate);
  if (m_movie_written) ThrowF4VError(kOrvxF4VErrFullBoxTooLate);
  m_tracks_open = false;
  // The caller's block goes back when the call ends; the box keeps a copy.
  OrvxF4VDataBuffer copy{};
  copy.size = sizeof copy;
  if (length > 0 && data != nullptr) {
    void* bytes = AllocateWith(Allocator(), length);
    std::memcpy(bytes, data, length);
    copy.data = bytes;
    copy.userData = const_cast<OrvxF4VAllocatorCallBacks*>(&Allocator());
    copy.Release = FreeCopy;
  }
  std::unique_ptr<UnknownFullBox> box;
  try {
    // A non-zero version is stored as 1 and the flags keep their low 24 bits. A null block or a
    // length of 0 makes a box with no body.
    box = MakeWith<UnknownFullBox>(Allocator(), m_stream.get(), version != 0 ? 1 : 0, type,
                                   copy.data != nullptr ? length : 0, flags & 0xFFFFFF, copy);
  } catch (...) {
    if (copy.Release != nullptr) copy.Release(copy.userData, copy.data);
    throw;
  }
  m_trailing.push_back(std::move(box));
}

void Writer::GetTracks() {
  ThrowF4VError(kOrvxF4VErrWriterTrackList);
}

void Writer::WriteMovie() {
  if (m_movie_written) return;
  m_tracks_open = false;
  if (m_mvex) {
    // The mvex joins before the size is taken below, because it counts towards it. The plain
    // pointer lets UpdateDurations reach the Mehd box afterwards.
    m_mvex_in_moov = m_mvex.get();
    m_moov->AddChild(std::move(m_mvex));
  }
  // The XMP packet comes right after the movie box, ahead of any full box.
  std::vector<Box*> after;
  if (m_xmp) after.push_back(m_xmp.get());
  for (auto& box : m_trailing) after.push_back(box.get());
  // Positions are laid out before anything is written: a movie box of 1000 bytes at 32 puts a
  // 200-byte XMP box at 1032 and the next box at 1232.
  std::uint64_t end = m_moov->Start() + m_moov->GetTotalSize();
  for (Box* box : after) {
    box->SetPosition(end);
    end += box->GetTotalSize();
  }
  if (auto* moov_stream = dynamic_cast<MoovStream*>(m_stream.get())) {
    // The caller sizes its buffer by this: it covers every byte written.
    if (end > UINT32_MAX) ThrowF4VError(kOrvxF4VErrCountTooLarge, {box_type::kMoov, 0});
    moov_stream->SetMoovSize(static_cast<std::uint32_t>(end));
  }
  if (m_ftyp != nullptr) m_ftyp->Write();
  m_moov->Write();
  for (Box* box : after) box->Write();
  // The movie box is written again later with new durations; these boxes are not, so they can be
  // freed.
  m_xmp.reset();
  m_trailing.clear();
  m_end = end;
  m_movie_written = true;
}

void Writer::FinishEdits() {
  for (std::uint32_t i = 0; i < m_track_states.size(); ++i) {
    const TrackState& state = m_track_states[i];
    if (!state.first_sample_seen || state.in_empty_edit) continue;
    CloseSegment(i, state.last_time + state.last_duration);
  }
}

void Writer::UpdateDurations() {
  std::uint64_t longest = 0;
  for (std::uint32_t i = 0; i < m_track_states.size(); ++i) {
    const TrackState& state = m_track_states[i];
    if (!state.first_sample_seen) continue;
    m_tracks[i]->SetDurations(state.last_time + state.last_duration, state.empty_time);
    // Read after SetDurations, so the movie lasts as long as its longest track.
    longest = std::max(longest, m_traks[i]->GetDuration());
  }
  m_moov->Mvhd()->SetDuration(longest);
  if (m_mvex_in_moov != nullptr && m_mvex_in_moov->Mehd() != nullptr) {
    m_mvex_in_moov->Mehd()->SetFragmentDuration(longest);
  }
}

// Completes the current mdat and moof and hands them over; both are empty when there is no media
// or in plain mode. With queued data only the movie box is written and `offset` says where the
// moof will go; otherwise `offset` is not used.
Writer::Fragment Writer::EndFragment(std::uint32_t number, std::uint64_t offset) {
  FinishEdits();
  if (!m_mdat) return {};
  if (m_mode == kFragmented) {
    // A hint track lasts as long as the media it carries.
    for (std::uint32_t i = 0; i < m_traks.size(); ++i) {
      TrackState& hint = m_track_states[i];
      if (m_traks[i]->HandlerType() != box_type::kHint || !hint.first_sample_seen) continue;
      const std::uint32_t hint_scale = m_tracks[i]->Info().timescale;
      for (std::uint32_t j = 0; j < m_traks.size(); ++j) {
        const TrackState& media = m_track_states[j];
        if (j == i || !media.first_sample_seen || !m_traks[i]->ReferencesTrack(j + 1)) continue;
        // Media ending at 2000 in timescale 1000 ends at 180000 in a hint timescale of 90000. A
        // hint sample at 177000 with duration 1 would stop short, so its duration becomes 3000.
        const std::uint64_t end = Rescale(media.last_time + media.last_duration,
                                          m_tracks[j]->Info().timescale, hint_scale);
        if (end > hint.last_time + hint.last_duration && end - hint.last_time <= UINT32_MAX) {
          hint.last_duration = static_cast<std::uint32_t>(end - hint.last_time);
        }
      }
    }
    // Hint durations may have grown since the first call; this one stretches their edits to match.
    FinishEdits();
  }
  UpdateDurations();
  if (!m_movie_written) WriteMovie();
  m_moov->Write();

  Fragment fragment;
  if (m_mode == kPlain) return fragment;

  std::vector<std::uint32_t> kept;
  for (std::uint32_t i = 0; i < m_track_states.size(); ++i) {
    TrackState& state = m_track_states[i];
    if (!state.traf || state.fragment_samples == 0) continue;
    if (TrunBox* last = state.traf->GetLastTrun()) {
      // The argument is an end time without gaps, not a length: 5080 - 5000 + 40 gives 120 for a
      // sample that starts at 80.
      last->SetLastDuration(state.last_time - state.empty_time + state.last_duration);
    }
    kept.push_back(i);
  }
  for (std::uint32_t i : kept) m_moof->AddChild(std::move(m_track_states[i].traf));
  for (TrackState& state : m_track_states) state.traf.reset();

  std::uint64_t moof_at = 0;
  if (m_queue_data) {
    moof_at = offset;
    m_moof->SetPosition(offset);
    // The mdat follows the moof: offset 1000 and a 200-byte moof put it at 1200, and a base offset
    // of 0 becomes 1200. The trafs must already be in the moof, since they count in its size.
    const std::uint64_t shift = offset + m_moof->GetTotalSize();
    m_mdat->SetPosition(shift);
    for (std::size_t c = 0; c < m_moof->ChildCount(); ++c) {
      if (auto* traf = dynamic_cast<TrafBox*>(m_moof->GetChild(c))) {
        traf->Tfhd()->SetBaseDataOffset(traf->Tfhd()->BaseDataOffset() + shift);
      }
    }
  } else {
    // The mdat was placed at m_end when it was made, so it stays there with its base offsets and
    // the moof goes after it.
    moof_at = m_mdat->Start() + m_mdat->GetTotalSize();
    m_moof->SetPosition(moof_at);
    m_mdat->Write();
    m_moof->Write();
    m_end = moof_at + m_moof->GetTotalSize();
  }

  for (std::uint32_t i : kept) {
    TrackState& state = m_track_states[i];
    for (std::size_t r = state.fragment_random_access; r < state.random_access.size(); ++r) {
      state.random_access[r].moof_offset = moof_at;
    }
    auto* traf = m_moof->FindTraf(i + 1);
    TrunBox* last = traf != nullptr ? traf->GetLastTrun() : nullptr;
    if (last == nullptr) continue;
    // Held back until the track's next sample shows how long this fragment's last one really
    // lasted; AddSample then settles it.
    state.record = FragmentRecord{32,
                                  number,
                                  i + 1,
                                  state.fragment_samples,
                                  last->GetLastDuration(),
                                  0,
                                  last->LastEntryPosition()};
    state.record_time = last->GetLastTime();
    state.record_pending = true;
  }
  ++m_fragment_count;
  fragment.moof = std::move(m_moof);
  fragment.mdat = std::move(m_mdat);
  return fragment;
}

void Writer::WriteRandomAccessIndex() {
  auto mfra = MakeWith<MfraBox>(Allocator(), m_stream.get());
  for (std::uint32_t i = 0; i < m_traks.size(); ++i) {
    // Only video tracks collect entries in AddSample; each gets an index box here, even with none.
    if (m_traks[i]->HandlerType() != box_type::kVide) continue;
    std::vector<TfraBox::Entry> entries;
    entries.reserve(m_track_states[i].random_access.size());
    for (const RandomAccessEntry& e : m_track_states[i].random_access) {
      entries.push_back({e.time, e.moof_offset, e.traf_number, e.trun_number, e.sample_number});
    }
    mfra->AddChild(
        MakeWith<TfraBox>(Allocator(), m_stream.get(), static_cast<std::uint8_t>(i + 1), entries));
  }
  mfra->SetPosition(m_end);
  mfra->Write();
  m_end += mfra->GetTotalSize();
}

void Writer::FinishPlain() {
  // Does nothing once media was added; without any, the output still gets its movie box.
  WriteMovie();
  FinishEdits();
  UpdateDurations();
  // The last sample lasts as long as the track's edits and durations say.
  for (std::uint32_t i = 0; i < m_traks.size(); ++i) {
    const TrackState& state = m_track_states[i];
    SttsBox* stts = m_traks[i]->GetStts();
    if (stts != nullptr && state.first_sample_seen) stts->SetLastDuration(state.last_duration);
  }
  m_moov->Write();
  if (m_mdat) m_mdat->Write();
}

void Writer::Close() {
  // Only a writable writer is finished, so a second Close, or one after a failure, goes straight
  // to dropping whatever stream is left.
  if (m_state == kWritable) {
    try {
      if (m_mode == kPlain) {
        FinishPlain();
      } else {
        WriteMovie();
        // Samples of an unfinished fragment would otherwise be lost.
        if (m_mdat && !m_queue_data) EndFragment(m_fragment_count + 1, m_end);
        if (m_random_access_wanted) WriteRandomAccessIndex();
      }
      m_state = kClosed;
    } catch (...) {
      // Closed quietly, so that a failing close callback cannot replace the error being passed on.
      DropStream(true);
      m_state = kPoisoned;
      throw;
    }
  }
  DropStream(false);
}

// Decides from an error code whether the writer can go on. A listed code such as 1030 leaves it
// writable; 47, a short write, is not listed, so the writer is poisoned and Close will only drop
// the stream.
void ClassifyWriterError(std::int32_t code, Writer& writer) {
  const bool usable = code == 0 || code == 8 || code == 10 || code == 11 || code == 15 ||
                      code == 20 || code == 32 || code == 33 || code == 1030 ||
                      (code >= 1280 && code <= 1290) || (code >= 1537 && code <= 1542) ||
                      (code >= 2048 && code <= 2053) || code == 3072;
  // Only a writable writer changes: a closed or failed one stays as it is.
  if (writer.GetState() != Writer::kWritable) return;
  writer.SetState(usable ? Writer::kWritable : Writer::kPoisoned);
}

}  // namespace orvx::f4v::impl
