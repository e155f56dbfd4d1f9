#pragma once
// The object behind a track handle: one trak box with ready-made info
// records, and the lists behind the track and descriptor iterator handles.

#include <cstdint>
#include <vector>

#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v::impl {

class RootBox;
class TrakBox;
class SampleDescriptor;
class SampleDescriptorList;

class Track {
 public:
  // Reader side; the trak and root belong to the document.
  Track(TrakBox& trak, RootBox& root);

  const OrvxF4VTrackInfo& GetInfo();
  const OrvxF4VTrackEntriesInfo& GetEntriesInfo();
  void UpdateDuration();
  void UpdateEntriesInfo();
  // Both in the media timescale; the movie-timeline duration keeps the
  // initial offset.
  void SetDurations(std::uint64_t end, std::uint64_t start);
  std::uint32_t GetSampleCount();
  // A track without an stsd raises 7.
  SampleDescriptorList* GetSampleDescriptors() const;

  TrakBox& Trak() const { return m_trak; }
  RootBox& Root() const { return m_root; }
  const OrvxF4VTrackInfo& Info() const { return m_info; }
  // NUL-terminated, Info().handlerNameLength bytes.
  const char* HandlerName() const { return m_handler_name.data(); }
  std::uint32_t TrackId() const;

 private:
  TrakBox& m_trak;
  RootBox& m_root;
  OrvxF4VTrackInfo m_info{};
  std::vector<char> m_handler_name;
  OrvxF4VTrackEntriesInfo m_entries{};
  std::uint32_t m_sample_capacity = 0;
};

// Tracks in a given order with a cursor; the tracks are not owned.
class TrackList {
 public:
  // With `types`, keeps the tracks whose handler type is among the first
  // `count` of them; without, keeps all.
  TrackList(const std::vector<Track*>& tracks, const std::uint32_t* types, std::uint32_t count);

  int HasMoreEntries() const { return m_cursor < m_tracks.size() ? 1 : 0; }
  Track* Next() { return m_cursor < m_tracks.size() ? m_tracks[m_cursor++] : nullptr; }

 private:
  std::vector<Track*> m_tracks;
  std::size_t m_cursor = 0;
};

class SampleDescriptorList {
 public:
  explicit SampleDescriptorList(std::vector<SampleDescriptor*> descriptors)
      : m_descriptors(std::move(descriptors)) {}

  int HasMoreEntries() const { return m_cursor < m_descriptors.size() ? 1 : 0; }
  SampleDescriptor* Next() {
    return m_cursor < m_descriptors.size() ? m_descriptors[m_cursor++] : nullptr;
  }

 private:
  std::vector<SampleDescriptor*> m_descriptors;
  std::size_t m_cursor = 0;
};

}  // namespace orvx::f4v::impl
