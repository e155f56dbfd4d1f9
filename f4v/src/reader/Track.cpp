// Tracks of a document: info records, sample counts and descriptor lists.
#include "reader/Track.h"

#include <algorithm>

#include "boxes/EdtsBox.h"
#include "boxes/ElstBox.h"
#include "boxes/F4VSampleEntry.h"
#include "boxes/HdlrBox.h"
#include "boxes/MdhdBox.h"
#include "boxes/MdiaBox.h"
#include "boxes/MoofBox.h"
#include "boxes/MoovBox.h"
#include "boxes/MvhdBox.h"
#include "boxes/RootBox.h"
#include "boxes/StsdBox.h"
#include "boxes/StszBox.h"
#include "boxes/TkhdBox.h"
#include "boxes/TrafBox.h"
#include "boxes/TrakBox.h"
#include "boxes/TrunBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "core/convert.h"
#include "orvx/f4v/exception.h"

namespace orvx::f4v::impl {

// Both records are filled here once. Afterwards GetInfo refreshes only the timescale and duration,
// and GetEntriesInfo the entry figures; every other field of m_info keeps the value it had at
// construction.
Track::Track(TrakBox& trak, RootBox& root) : m_trak(trak), m_root(root) {
  m_entries = {16, 0, 0, 0};
  // Overwrites only the fields whose box is present, so the zeros set just before are what a track
  // without stsd or edit list reports.
  UpdateEntriesInfo();

  m_info.size = 72;
  m_info.handlerType = trak.HandlerType();
  if (TkhdBox* tkhd = trak.Tkhd()) {
    m_info.trackFlags = tkhd->Flags();
    m_info.creationDate = tkhd->CreationDate();
    m_info.modificationDate = tkhd->ModificationDate();
    m_info.width = tkhd->Width();
    m_info.height = tkhd->Height();
    m_info.volume = tkhd->Volume();
  }
  m_info.trackDataFlags = trak.GetSdtp() != nullptr ? 1 : 0;
  MdiaBox* mdia = trak.Mdia();
  if (mdia != nullptr && mdia->Mdhd() != nullptr) {
    m_info.language = UnpackLanguage(mdia->Mdhd()->Language());
    UpdateDuration();
  }
  if (mdia != nullptr && mdia->Hdlr() != nullptr) {
    const HdlrBox& hdlr = *mdia->Hdlr();
    m_info.handlerNameLength = hdlr.NameLength();
    m_handler_name.assign(hdlr.Name(), hdlr.Name() + hdlr.NameLength());
  }
  // The copy export reads handlerNameLength bytes; an empty name still ends.
  if (m_handler_name.empty()) m_handler_name.push_back('\0');
}

// GetSampleCount matches movie fragments by this id; a trak without a tkhd yields 0.
std::uint32_t Track::TrackId() const {
  return m_trak.Tkhd() != nullptr ? m_trak.Tkhd()->TrackId() : 0;
}

const OrvxF4VTrackInfo& Track::GetInfo() {
  UpdateDuration();
  return m_info;
}

const OrvxF4VTrackEntriesInfo& Track::GetEntriesInfo() {
  UpdateEntriesInfo();
  return m_entries;
}

// Returns with the old timescale and duration when a needed box is missing. The duration comes
// from tkhd, which counts in the movie timescale: 5000 at 1000 per second becomes 240000 for a
// media timescale of 48000.
void Track::UpdateDuration() {
  MdiaBox* mdia = m_trak.Mdia();
  if (mdia == nullptr || mdia->Mdhd() == nullptr || m_trak.Tkhd() == nullptr) return;
  MoovBox* moov = m_root.GetMoov();
  if (moov == nullptr || moov->Mvhd() == nullptr) return;
  m_info.timescale = mdia->Mdhd()->Timescale();
  m_info.duration = Rescale(m_trak.Tkhd()->Duration(), moov->Mvhd()->Timescale(), m_info.timescale);
}

void Track::UpdateEntriesInfo() {
  if (StsdBox* stsd = m_trak.GetStsd()) {
    m_entries.sampleEntryCount = static_cast<std::uint32_t>(stsd->Entries().size());
    m_entries.largestCodecHeaderLength = stsd->GetLargestCodecHeaderLength();
  }
  if (m_trak.Edts() != nullptr && m_trak.Edts()->Elst() != nullptr) {
    m_entries.emptyEditCount = m_trak.Edts()->Elst()->CountEmptyEdits();
  }
}

// `start` must not exceed `end`, since the difference is unsigned. With media timescale 48000 and
// movie timescale 1000, end 240000 and start 48000 store 192000 in mdhd and 5000 in tkhd; the info
// record then reports 240000, the offset included.
void Track::SetDurations(std::uint64_t end, std::uint64_t start) {
  MdiaBox* mdia = m_trak.Mdia();
  MoovBox* moov = m_root.GetMoov();
  // All boxes are checked before the first write, so the two stored durations change together or
  // not at all.
  if (mdia == nullptr || mdia->Mdhd() == nullptr || m_trak.Tkhd() == nullptr || moov == nullptr ||
      moov->Mvhd() == nullptr) {
    return;
  }
  mdia->Mdhd()->SetDuration(end - start);
  m_trak.Tkhd()->SetDuration(Rescale(end, mdia->Mdhd()->Timescale(), moov->Mvhd()->Timescale()));
  UpdateDuration();
}

// Adds the samples of the track's fragment runs to those of the sample table. The fragments are
// walked again on each call, and only when the movie has an extends box.
std::uint32_t Track::GetSampleCount() {
  const StszBox* stsz = m_trak.GetStsz();
  std::uint32_t count = stsz != nullptr ? stsz->SampleCount() : 0;
  if (m_root.GetMovieExtends() == nullptr) return count;
  const std::uint32_t id = TrackId();
  for (BoxIteratorByType moofs = m_root.FindMoofForTrack(0, id); moofs.Current() != nullptr;
       moofs.Next()) {
    for (TrafBoxIterator trafs(moofs.Current(), id); trafs.Current() != nullptr; trafs.Next()) {
      for (BoxIteratorByType truns = trafs.Current()->GetChildrenByType(box_type::kTrun);
           truns.Current() != nullptr; truns.Next()) {
        if (const auto* trun = BoxAs<TrunBox>(truns.Current())) {
          count += static_cast<std::uint32_t>(trun->Samples().size());
        }
      }
    }
  }
  return count;
}

// The list comes from new, so the receiver has to delete it; it only borrows the descriptors and
// never frees them.
SampleDescriptorList* Track::GetSampleDescriptors() const {
  StsdBox* stsd = m_trak.GetStsd();
  if (stsd == nullptr) ThrowF4VError(kOrvxF4VErrNoSampleDescriptions);
  std::vector<SampleDescriptor*> descriptors;
  descriptors.reserve(stsd->Entries().size());
  for (F4VSampleEntry* entry : stsd->Entries()) descriptors.push_back(entry->GetDescriptor());
  return new SampleDescriptorList(std::move(descriptors));
}

// Handler types are set when a track is built, so Info() needs no refresh here. A non-null `types`
// with a `count` of 0 keeps no track.
TrackList::TrackList(const std::vector<Track*>& tracks, const std::uint32_t* types,
                     std::uint32_t count) {
  for (Track* track : tracks) {
    if (types == nullptr ||
        std::find(types, types + count, track->Info().handlerType) != types + count) {
      m_tracks.push_back(track);
    }
  }
}

}  // namespace orvx::f4v::impl
