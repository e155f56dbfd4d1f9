// Opening a document for reading, and the reader's listings.
#include "reader/Reader.h"

#include <algorithm>

#include "boxes/MoovBox.h"
#include "boxes/MvhdBox.h"
#include "boxes/RootBox.h"
#include "boxes/TrakBox.h"
#include "boxes/XMPDataBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "orvx/f4v/exception.h"
#include "reader/SampleIterator.h"
#include "reader/Track.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

// Ten years of 365 days: the window of the "all samples" listings.
constexpr TimePoint kAllStart{0, 1};
constexpr TimePoint kAllEnd{315360000, 1};

}  // namespace

F4VDocument::F4VDocument(const OrvxF4VAllocatorCallBacks& callbacks, OrvxF4VStream& stream)
    : F4VBase(&callbacks), m_root(MakeWith<RootBox>(Allocator(), stream)) {}

F4VDocument::~F4VDocument() = default;

// The movie extends box marks a fragmented document; no fragment has to be present.
bool F4VDocument::IsFragmented() const {
  return m_root->GetMovieExtends() != nullptr;
}

// Answers 0 without a movie header, where GetDocInfo throws.
std::uint32_t F4VDocument::MovieTimescale() const {
  MvhdBox* mvhd = m_root->GetMovieHeader();
  return mvhd != nullptr ? m_root->GetMovieHeader()->Timescale() : 0;
}

OrvxF4VDocInfo F4VDocument::GetDocInfo() const {
  MoovBox* moov = m_root->GetMoov();
  MvhdBox* mvhd = moov != nullptr ? moov->Mvhd() : nullptr;
  if (mvhd == nullptr) ThrowF4VError(kOrvxF4VErrNoMovieHeader);
  OrvxF4VDocInfo out{};
  out.size = 48;
  out.fragmented = IsFragmented() ? 1 : 0;
  out.creationDate = mvhd->CreationDate();
  out.modificationDate = mvhd->ModificationDate();
  out.rate = mvhd->Rate();
  out.volume = mvhd->Volume();
  out.timescale = mvhd->Timescale();
  out.duration = mvhd->Duration();
  return out;
}

// m_cache is bound to the stream that m_stream owns, so m_stream has to be initialised first.
Reader::Reader(const OrvxF4VAllocatorCallBacks& callbacks, std::unique_ptr<OrvxF4VStream> stream)
    : F4VBase(&callbacks),
      m_stream(std::move(stream)),
      m_cache(*m_stream),
      m_edit_policy(EditPolicy::kApplyEditLists) {
  // Stands outside the try block: a stream that fails to open is not closed again.
  m_stream->Open();
  try {
    m_document = MakeWith<F4VDocument>(Allocator(), *m_stream);
    RootBox& root = m_document->Root();
    MoovBox* moov = root.GetMoov();
    if (moov == nullptr) ThrowF4VError(kOrvxF4VErrNoMovie);
    const std::size_t traks = moov->CountChildrenOfType(box_type::kTrak);
    // Every sample step looks at each track: a file of thousands of tracks
    // would cost minutes and gigabytes for nothing a real movie holds.
    if (traks > kMaxTracks)
      ThrowF4VError(kOrvxF4VErrCountTooLarge, {box_type::kMoov, moov->Start()});
    // The room is reserved so that push_back need not grow the list. A growth that failed would
    // lose the Track just created, which nothing else owns yet.
    m_tracks.reserve(traks);
    for (std::size_t i = 0; i < moov->ChildCount(); ++i) {
      if (auto* trak = BoxAs<TrakBox>(moov->GetChild(i)))
        m_tracks.push_back(new Track(*trak, root));
    }
    // Without an "mdat" the bound stays 0 and the cache counts its blocks from the start of the
    // stream.
    if (Box* mdat = root.FindFirstChild(box_type::kMdat)) m_cache.SetLowerBound(mdat->Start());
  } catch (...) {
    // Everything built so far goes; the caller's stream is closed quietly.
    DeleteTracks();
    // The destructor does not run when a constructor throws, so its teardown is repeated here in
    // the same order.
    m_document.reset();
    m_stream->CloseNoThrow();
    throw;
  }
}

// Tracks go first because they were built on the document's boxes, then the document, and the
// stream it was read from is closed last.
Reader::~Reader() {
  DeleteTracks();
  m_document.reset();
  m_stream->CloseNoThrow();
}

// The list owns its tracks through plain pointers. Clearing it afterwards makes a second call
// harmless.
void Reader::DeleteTracks() noexcept {
  for (Track* track : m_tracks) delete track;
  m_tracks.clear();
}

// Returns the type of the first box, not a yes or no; the caller judges it. A stream with fewer
// than 8 bytes gives 0.
std::uint32_t Reader::IsF4V(OrvxF4VStream& stream) {
  stream.Open();
  std::uint32_t type = 0;
  try {
    if (HasBytesLeft(stream, 8)) {
      // The box size comes before the type and is read just to get past it.
      ReadUInt32BE(stream);
      type = ReadUInt32BE(stream);
    }
  } catch (...) {
    stream.CloseNoThrow();
    throw;
  }
  // Here a failing close is reported. On the error path above it is kept quiet, so that the first
  // error reaches the caller.
  stream.Close();
  return type;
}

// The list is created with new and the reader keeps no pointer to it, so releasing it is not done
// here.
TrackList* Reader::GetTracks(const std::uint32_t* types, std::uint32_t count) const {
  return new TrackList(m_tracks, types, count);
}

// A null list means every track, while a list with count 0 chooses none. Tracks come out in the
// reader's order, not in that of the types.
std::vector<Track*> Reader::TracksOfTypes(const std::uint32_t* types, std::uint32_t count) const {
  if (types == nullptr) return m_tracks;
  std::vector<Track*> chosen;
  for (Track* track : m_tracks) {
    if (std::find(types, types + count, track->Info().handlerType) != types + count) {
      chosen.push_back(track);
    }
  }
  return chosen;
}

// Compares pointers without following them, so an entry that is not one of this reader's tracks is
// ignored. As with types, null means all tracks.
std::vector<Track*> Reader::TracksAmong(Track* const* tracks, std::uint32_t count) const {
  if (tracks == nullptr) return m_tracks;
  // The reader's order, each track once, whatever the caller's list holds.
  std::vector<Track*> chosen;
  for (Track* track : m_tracks) {
    if (std::find(tracks, tracks + count, track) != tracks + count) chosen.push_back(track);
  }
  return chosen;
}

// All sample listings end here, so they share the reader's edit policy. The reader does not keep
// the new iterator.
DocIterator* Reader::Iterate(const std::vector<Track*>& tracks, TimePoint start, TimePoint end) {
  return new DocIterator(start, end, tracks, *m_document, m_cache, m_edit_policy);
}

DocIterator* Reader::GetSamples(TimePoint start, TimePoint end) {
  return Iterate(m_tracks, start, end);
}

// The types are resolved to tracks once, at the call.
DocIterator* Reader::GetSamplesByMediaTypes(TimePoint start, TimePoint end,
                                            const std::uint32_t* types, std::uint32_t count) {
  return Iterate(TracksOfTypes(types, count), start, end);
}

DocIterator* Reader::GetSamplesByTracks(TimePoint start, TimePoint end, Track* const* tracks,
                                        std::uint32_t count) {
  return Iterate(TracksAmong(tracks, count), start, end);
}

DocIterator* Reader::GetAllSamples() {
  return GetSamples(kAllStart, kAllEnd);
}

// Null keeps its meaning of all tracks, because the arguments are passed on unchanged.
DocIterator* Reader::GetAllSamplesByMediaTypes(const std::uint32_t* types, std::uint32_t count) {
  return GetSamplesByMediaTypes(kAllStart, kAllEnd, types, count);
}

DocIterator* Reader::GetAllSamplesByTracks(Track* const* tracks, std::uint32_t count) {
  return GetSamplesByTracks(kAllStart, kAllEnd, tracks, count);
}

// A document without XMP data and one with an empty XMP box both give 0.
std::uint32_t Reader::GetXMPDataLength() {
  XMPDataBox* xmp = m_document->Root().GetXMPBox();
  return xmp != nullptr ? static_cast<std::uint32_t>(xmp->Data().size()) : 0;
}

// The destination needs GetXMPDataLength() bytes and stays untouched when that is 0.
void Reader::CopyXMPData(void* destination) {
  XMPDataBox* xmp = m_document->Root().GetXMPBox();
  if (xmp != nullptr && !xmp->Data().empty()) xmp->CopyData(destination);
}

}  // namespace orvx::f4v::impl
