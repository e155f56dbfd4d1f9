#pragma once
// A document opened for reading: its stream, its lazily read box tree, its
// tracks and the read cache all sample data passes through.

#include <cstdint>
#include <memory>
#include <vector>

#include "orvx/f4v/base.h"
#include "reader/ReadCache.h"

namespace orvx::f4v::impl {

class DocIterator;
enum class EditPolicy;
class OrvxF4VStream;
class RootBox;
class Track;
class TrackList;

// A time and the timescale it counts in.
struct TimePoint {
  std::uint64_t time;
  std::uint32_t timescale;
};

class F4VDocument : public F4VBase {
 public:
  F4VDocument(const OrvxF4VAllocatorCallBacks& callbacks, OrvxF4VStream& stream);
  ~F4VDocument() override;

  RootBox& Root() const { return *m_root; }
  // The movie has an mvex child: its samples live in fragments.
  bool IsFragmented() const;
  std::uint32_t MovieTimescale() const;
  // The movie header's values; a movie box without one raises 22.
  OrvxF4VDocInfo GetDocInfo() const;

 private:
  std::unique_ptr<RootBox> m_root;
};

class Reader : public F4VBase {
 public:
  // More tracks than this answer 9; real movies hold a handful.
  static constexpr std::size_t kMaxTracks = 1024;

  // Takes the stream and opens it. A file without a moov raises 6; on any
  // failure the stream is closed without raising and deleted.
  Reader(const OrvxF4VAllocatorCallBacks& callbacks, std::unique_ptr<OrvxF4VStream> stream);
  ~Reader() override;

  // The first box type of the stream, or 0 when it holds fewer than 8 bytes.
  static std::uint32_t IsF4V(OrvxF4VStream& stream);

  F4VDocument& Document() const { return *m_document; }
  const std::vector<Track*>& Tracks() const { return m_tracks; }

  TrackList* GetTracks(const std::uint32_t* types, std::uint32_t count) const;
  DocIterator* GetSamples(TimePoint start, TimePoint end);
  DocIterator* GetSamplesByMediaTypes(TimePoint start, TimePoint end, const std::uint32_t* types,
                                      std::uint32_t count);
  DocIterator* GetSamplesByTracks(TimePoint start, TimePoint end, Track* const* tracks,
                                  std::uint32_t count);
  DocIterator* GetAllSamples();
  DocIterator* GetAllSamplesByMediaTypes(const std::uint32_t* types, std::uint32_t count);
  DocIterator* GetAllSamplesByTracks(Track* const* tracks, std::uint32_t count);

  // Applies to the iterators made afterwards.
  void SetEditPolicy(EditPolicy policy) { m_edit_policy = policy; }

  std::uint32_t GetXMPDataLength();
  void CopyXMPData(void* destination);

 private:
  DocIterator* Iterate(const std::vector<Track*>& tracks, TimePoint start, TimePoint end);
  std::vector<Track*> TracksOfTypes(const std::uint32_t* types, std::uint32_t count) const;
  std::vector<Track*> TracksAmong(Track* const* tracks, std::uint32_t count) const;
  void DeleteTracks() noexcept;

  std::unique_ptr<OrvxF4VStream> m_stream;
  ReadCache m_cache;
  std::unique_ptr<F4VDocument> m_document;
  std::vector<Track*> m_tracks;  // owned
  EditPolicy m_edit_policy;
};

}  // namespace orvx::f4v::impl
