// libFuzzer harness: a movie of arbitrary bytes read through the flat
// interface as a program using the library does: probe, open, document
// information, every track with its descriptors and codec headers, every
// sample's metadata and data, a time window of samples, and the XMP packet.
// The first byte picks whether warnings let reading go on.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "memory_stream.h"
#include "orvx/f4v/OrvxF4VApi.h"

namespace {

using orvx::f4v::fuzz::MemoryStream;

// A careful caller sizes nothing after a count larger than the file.
bool Fits(std::uint64_t bytes, std::uint64_t file_size) {
  // A length equal to the file size still passes, so no buffer sized after this check exceeds the
  // input by more than the one spare byte some callers add.
  return bytes <= file_size;
}

// Takes ownership of the iterator it obtains: each way out of the loop reaches the release at the
// end. Single descriptors are not released here, unlike tracks and samples in the other walks.
void WalkDescriptors(OrvxF4VTrack* track, std::uint64_t file_size) {
  OrvxF4VSampleDescriptorIterator* list = nullptr;
  if (OrvxF4VTrackGetSampleDescriptors(track, &list) != kOrvxF4VOk) return;
  for (int more = 0;
       OrvxF4VSampleDescriptorIteratorHasMoreEntries(list, &more) == kOrvxF4VOk && more;) {
    OrvxF4VSampleDescriptor* d = nullptr;
    // Stops rather than retries, since an iterator that failed without advancing could report more
    // entries forever.
    if (OrvxF4VSampleDescriptorIteratorGetNextEntry(list, &d) != kOrvxF4VOk) break;
    OrvxF4VSampleDescInfo info{};
    if (OrvxF4VSampleDescriptorGetInfo(d, &info) != kOrvxF4VOk) continue;
    OrvxF4VVideoSampleDescInfo video{};
    OrvxF4VAudioSampleDescInfo audio{};
    OrvxF4VRtmpSampleDescInfo rtmp{};
    // All three kinds are asked of each descriptor whatever its handler type, so mismatched
    // requests are exercised too; their results are ignored.
    OrvxF4VSampleDescriptorGetVideoInfo(d, &video);
    OrvxF4VSampleDescriptorGetAudioInfo(d, &audio);
    OrvxF4VSampleDescriptorGetRtmpInfo(d, &rtmp);
    if (Fits(info.codecHeaderLength, file_size)) {
      // Widening before the addition keeps the sum out of 32-bit arithmetic, and the extra byte
      // gives a real pointer even for a length of 0.
      std::vector<std::uint8_t> header(std::size_t{info.codecHeaderLength} + 1);
      OrvxF4VSampleDescriptorCopyCodecHeaderData(d, header.data());
    }
  }
  OrvxF4VReleaseSampleDescriptorIterator(list);
}

void WalkTracks(OrvxF4VReader* reader, std::uint64_t file_size) {
  OrvxF4VTrackIterator* tracks = nullptr;
  if (OrvxF4VReaderGetTracks(reader, &tracks) != kOrvxF4VOk) return;
  for (int more = 0; OrvxF4VTrackIteratorHasMoreEntries(tracks, &more) == kOrvxF4VOk && more;) {
    OrvxF4VTrack* track = nullptr;
    if (OrvxF4VTrackIteratorGetNextEntry(tracks, &track) != kOrvxF4VOk) break;
    OrvxF4VTrackInfo info{};
    OrvxF4VTrackEntriesInfo entries{};
    std::uint32_t count = 0;
    OrvxF4VTrackGetEntriesInfo(track, &entries);
    OrvxF4VTrackGetSampleCount(track, &count);
    // The name length counts only if the info call succeeded; a failure skips the name but not the
    // descriptors below.
    if (OrvxF4VTrackGetInfo(track, &info) == kOrvxF4VOk &&
        Fits(info.handlerNameLength, file_size)) {
      std::vector<char> name(std::size_t{info.handlerNameLength} + 1);
      OrvxF4VReaderCopyHandlerName(track, name.data());
    }
    WalkDescriptors(track, file_size);
    OrvxF4VReleaseTrack(track);
  }
  OrvxF4VReleaseTrackIterator(tracks);
}

// Consumes the iterator: it is released here, so the caller must obtain a new one before walking
// again.
void WalkSamples(OrvxF4VSampleIterator* samples, std::uint64_t file_size) {
  std::vector<std::uint8_t> data;
  // Bounded: a hostile table may list billions of samples.
  for (int n = 0, more = 0;
       n < 20000 && OrvxF4VSampleIteratorHasMoreEntries(samples, &more) == kOrvxF4VOk && more;
       ++n) {
    OrvxF4VSample* sample = nullptr;
    if (OrvxF4VSampleIteratorGetNextEntry(samples, &sample) != kOrvxF4VOk) break;
    OrvxF4VSampleInfo info{};
    OrvxF4VTrack* track = nullptr;
    OrvxF4VSampleDescriptor* descriptor = nullptr;
    OrvxF4VSampleGetTrack(sample, &track);
    OrvxF4VSampleGetSampleDescriptor(sample, &descriptor);
    // Empty samples and those larger than the whole file are skipped before the shared buffer is
    // resized. A failed copy does not end the walk.
    if (OrvxF4VSampleGetInfo(sample, &info) == kOrvxF4VOk && info.sampleSize > 0 &&
        Fits(info.sampleSize, file_size)) {
      data.resize(info.sampleSize);
      OrvxF4VSampleCopyData(sample, data.data());
    }
    OrvxF4VReleaseSample(sample);
  }
  OrvxF4VReleaseSampleIterator(samples);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryStream file{data, size, 0};
  OrvxF4VIStreamCallBacks record = file.Record();
  OrvxF4VAllocatorCallBacks heap;
  heap.userData = nullptr;
  OrvxF4VWarningHandlerCallBacks warnings;
  warnings.userData = nullptr;
  // Byte 0 is not stripped, so it also belongs to the movie. An odd value makes the first warning
  // stop reading.
  if (size > 0 && (data[0] & 1) != 0)
    warnings.HandleWarning = [](void*, std::uint32_t) { return 0; };

  int is_f4v = 0;
  // The probe's answer is not used: opening is tried either way, through the same stream record.
  OrvxF4VDocIsF4V(&record, &heap, &is_f4v);
  OrvxF4VReader* reader = nullptr;
  if (OrvxF4VDocOpenForRead(&record, &warnings, &heap, &reader) != kOrvxF4VOk) return 0;
  OrvxF4VDocInfo doc{};
  OrvxF4VReaderGetDocInfo(reader, &doc);
  WalkTracks(reader, size);

  OrvxF4VSampleIterator* samples = nullptr;
  if (OrvxF4VReaderGetAllSamples(reader, &samples) == kOrvxF4VOk) WalkSamples(samples, size);
  // A window in the movie's timescale, from the second byte on.
  const std::uint32_t timescale = doc.timescale != 0 ? doc.timescale : 1000;
  // The window lasts one second and starts at sixteenths of a second. With a timescale of 1000 and
  // a byte of 32, start is 32 * 1000 / 16 = 2000 and the end 3000. The 64-bit product cannot
  // overflow.
  const std::uint64_t start = size > 1 ? data[1] * std::uint64_t{timescale} / 16 : 0;
  if (OrvxF4VReaderGetSamples(reader, timescale, start, timescale, start + timescale, &samples) ==
      kOrvxF4VOk) {
    WalkSamples(samples, size);
  }
  const std::uint32_t kinds[] = {0x76696465, 0x736F756E};  // vide, soun
  if (OrvxF4VReaderGetAllSamplesByMediaTypes(reader, kinds, 2, &samples) == kOrvxF4VOk) {
    WalkSamples(samples, size);
  }

  std::uint32_t xmp = 0;
  if (OrvxF4VReaderGetXMPDataLength(reader, &xmp) == kOrvxF4VOk && Fits(xmp, size)) {
    std::vector<std::uint8_t> packet(std::size_t{xmp} + 1);
    OrvxF4VReaderCopyXMPData(reader, packet.data());
  }
  // Closed last, after the walks have released their iterators, tracks and samples.
  OrvxF4VCloseReader(reader);
  return 0;
}
