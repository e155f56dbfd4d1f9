#pragma once
// How the programs read a file through the flat interface: open a reader
// on it, and walk its tracks and its samples in file order.

#include <cstdio>

#include "f4v_handles.h"
#include "file_stream.h"
#include "orvx/f4v/OrvxF4VApi.h"

namespace meetrix::f4vtools {

// A reader of `file` with no warning handler and the library's own heap.
// The library keeps its own copy of the stream record; the file stays the
// caller's and must outlive the reader.
inline ReaderHandle OpenReader(std::FILE* file) {
  const OrvxF4VIStreamCallBacks stream = orvx::f4v::tools::FileStream(file);
  OrvxF4VWarningHandlerCallBacks warnings;
  warnings.userData = nullptr;
  OrvxF4VAllocatorCallBacks heap;
  heap.userData = nullptr;
  ReaderHandle reader;
  Check(OrvxF4VDocOpenForRead(&stream, &warnings, &heap, Into(reader)));
  return reader;
}

// Calls visit(track) for each track; the reader owns the tracks. The walk
// ends quietly when the iterator cannot tell whether more follow.
template <class Visit>
void ForEachTrack(OrvxF4VReader* reader, Visit&& visit) {
  TrackIteratorHandle tracks;
  Check(OrvxF4VReaderGetTracks(reader, Into(tracks)));
  for (int more = 0; OrvxF4VTrackIteratorHasMoreEntries(tracks.get(), &more) == 0 && more;) {
    OrvxF4VTrack* track = nullptr;
    Check(OrvxF4VTrackIteratorGetNextEntry(tracks.get(), &track));
    visit(track);
  }
}

// Calls visit(sample) for every sample in file order; each sample is given
// back when its visit returns.
template <class Visit>
void ForEachSample(OrvxF4VReader* reader, Visit&& visit) {
  SampleIteratorHandle samples;
  Check(OrvxF4VReaderGetAllSamples(reader, Into(samples)));
  for (;;) {
    int more = 0;
    Check(OrvxF4VSampleIteratorHasMoreEntries(samples.get(), &more));
    if (!more) break;
    SampleHandle sample;
    Check(OrvxF4VSampleIteratorGetNextEntry(samples.get(), Into(sample)));
    visit(sample.get());
  }
}

}  // namespace meetrix::f4vtools
