#pragma once
// The class-based build of the F4V library: value classes over shared
// handles, so copies are cheap and an object goes with its last copy.
// Everything a reader hands out keeps that reader alive. Failures are thrown
// as orvx::f4v::Exception with the library's code.

#include <cstdint>
#include <memory>
#include <vector>

#include "orvx/f4v/ClientInterfaces.h"
#include "orvx/f4v/OrvxF4V.h"

namespace orvx::f4v {

namespace impl {
class DocIterator;
class Sample;
class SampleDescriptor;
class Track;
}  // namespace impl

using Track = impl::Track;

// A window bound: a time and the ticks per second it counts in.
struct OrvxF4VTime {
  std::uint64_t time;
  std::uint32_t timescale;
};

// A window end that no sample reaches: the whole file, fragments included.
inline constexpr OrvxF4VTime kEndOfFile{UINT64_MAX, 1};

// Track operations a client needs; the track belongs to its reader or
// writer. The info and entries are refreshed from the file on each call.
OrvxF4VTrackInfo GetTrackInfo(Track* track);
OrvxF4VTrackEntriesInfo GetTrackEntriesInfo(Track* track);
// Sample-table entries plus, in a fragmented file, every run's samples.
std::uint32_t GetTrackSampleCount(Track* track);
// NUL-terminated, GetTrackInfo().handlerNameLength bytes; may be empty.
const char* GetTrackHandlerName(Track* track);

struct ReaderCore;

class SampleDescriptor {
 public:
  SampleDescriptor() = default;
  SampleDescriptor(impl::SampleDescriptor* descriptor, std::shared_ptr<void> keep);

  // The base record followed by the kind's own record (video, audio, RTMP);
  // built on the first call and kept. Null when the handle holds nothing.
  const OrvxF4VSampleDescInfo* GetInfo();
  // Copies GetInfo()->codecHeaderLength bytes; 20 when there is nothing.
  void CopyCodecHeaderData(void* buffer) const;
  impl::SampleDescriptor* Get() const { return m_descriptor; }

 private:
  impl::SampleDescriptor* m_descriptor = nullptr;  // owned by its sample entry
  std::shared_ptr<void> m_keep;                    // the reader or writer behind it
  std::shared_ptr<std::vector<std::uint8_t>> m_info;
};

class Sample {
 public:
  Sample() = default;
  Sample(std::shared_ptr<impl::Sample> sample, std::shared_ptr<ReaderCore> reader);

  OrvxF4VSampleInfo GetInfo() const;
  Track* GetTrack() const;
  SampleDescriptor GetSampleDescriptor() const;
  // The buffer must hold the sample size; a short read raises 1030.
  void CopyData(void* buffer) const;

 private:
  std::shared_ptr<impl::Sample> m_sample;
  std::shared_ptr<ReaderCore> m_reader;
};

class SampleIterator {
 public:
  SampleIterator() = default;
  explicit SampleIterator(std::shared_ptr<ReaderCore> reader, impl::DocIterator* iterator);

  bool HasMoreEntries() const;
  // Ask HasMoreEntries first: past the end the sample holds nothing.
  Sample GetNextEntry();

 private:
  std::shared_ptr<ReaderCore> m_reader;
  std::shared_ptr<impl::DocIterator> m_iterator;
};

class TrackIterator {
 public:
  TrackIterator() = default;
  TrackIterator(std::shared_ptr<ReaderCore> reader, std::vector<Track*> tracks);

  // The next track, null after the last; the track belongs to the reader.
  Track* GetNextEntry();

 private:
  std::shared_ptr<ReaderCore> m_reader;
  std::shared_ptr<std::vector<Track*>> m_tracks;
  std::size_t m_cursor = 0;
};

class Reader {
 public:
  // Opens the stream and reads up to the movie box (none: 6). `warnings` and
  // `allocator` may be null: every warning then goes on, memory comes from
  // the global heap.
  Reader(OrvxIStream& stream, WarningHandler* warnings, Allocator* allocator);

  OrvxF4VDocInfo GetDocInfo() const;
  TrackIterator GetTracks() const;
  // Samples of every track in decoding order, times as stored (edit lists
  // are not applied); a decoding time in [start, end) is handed out. An end
  // of kEndOfFile covers the whole file.
  SampleIterator GetSamples(OrvxF4VTime start, OrvxF4VTime end) const;

 private:
  std::shared_ptr<ReaderCore> m_core;
};

struct WriterCore;

class Writer {
 public:
  // `info.fragmented` picks the layout: movie fragments ended by Flush, or
  // one media-data box with sample tables reserved in the movie box.
  Writer(OrvxIOStream& stream, const OrvxF4VDocInfo& info, Allocator* allocator);
  virtual ~Writer();
  Writer(const Writer&) = default;
  Writer& operator=(const Writer&) = default;

  // Brings the file on disk up to date; in the fragmented layout it ends
  // the open fragment. A closed or failed writer raises 48.
  virtual void Flush();
  // Completes the file and closes the stream; a second call does nothing.
  virtual void Close();

  // `reserve` is the number of samples the plain layout makes room for.
  Track* AddTrack(const OrvxF4VTrackInfo& info, const OrvxF4VTrackEntriesInfo& entries,
                  std::uint32_t reserve, const char* handler_name);
  // `info` is the base record followed by the kind's own record, as
  // SampleDescriptor::GetInfo gives it. The buffer's release callback runs
  // only on success.
  SampleDescriptor AddSampleDescriptor(Track* track, const OrvxF4VSampleDescInfo* info,
                                       const OrvxF4VDataBuffer& codec_header);
  void SetSampleDescriptor(Track* track, const SampleDescriptor& descriptor);
  // The sample's time may count in any timescale: it is rescaled into the
  // track's. The release callback runs whatever happens.
  void AddSample(Track* track, const OrvxF4VDataBuffer& data, const OrvxF4VSampleInfo& info);

 private:
  std::shared_ptr<WriterCore> m_core;
};

}  // namespace orvx::f4v
