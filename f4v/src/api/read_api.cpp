// The read exports: probing, opening, tracks, descriptors, samples and XMP.
#include <cstring>
#include <memory>

#include "api/Guard.h"
#include "boxes/MoovBox.h"
#include "boxes/MvhdBox.h"
#include "boxes/RootBox.h"
#include "boxes/SampleDescriptor.h"
#include "boxes/box_types.h"
#include "core/convert.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "reader/Reader.h"
#include "reader/Sample.h"
#include "reader/SampleIterator.h"
#include "reader/Track.h"
#include "stream/OrvxF4VIStream.h"

using orvx::f4v::api::From;
using orvx::f4v::api::Guard;
using orvx::f4v::api::To;
namespace impl = orvx::f4v::impl;
namespace box_type = orvx::f4v::impl::box_type;

namespace {

// These four helpers name the implementation type behind each opaque handle in one place, so an
// export cannot cast a handle to the wrong class by a slip of its own.
impl::Reader* R(OrvxF4VReader* h) {
  return From<impl::Reader>(h);
}
impl::Track* T(OrvxF4VTrack* h) {
  return From<impl::Track>(h);
}
impl::Sample* S(OrvxF4VSample* h) {
  return From<impl::Sample>(h);
}
impl::SampleDescriptor* D(OrvxF4VSampleDescriptor* h) {
  return From<impl::SampleDescriptor>(h);
}

// The exports take the timescale first, while TimePoint holds the time first. Point(1000, 5000)
// therefore gives {5000, 1000}; swapping the two would still compile, since both are integers.
impl::TimePoint Point(std::uint32_t timescale, std::uint64_t time) {
  return {time, timescale};
}

// The typed part of a descriptor exists only for its own kind.
template <class Kind>
const Kind& DescriptorOfKind(impl::SampleDescriptor* descriptor) {
  // The cast gives null for a descriptor of another kind as well as for a null one, so asking an
  // audio descriptor for its video part ends in the null argument error instead of reading fields
  // it does not have.
  const auto* typed = dynamic_cast<const Kind*>(descriptor);
  if (typed == nullptr) orvx::f4v::ThrowF4VError(kOrvxF4VErrNullArgument);
  return *typed;
}

// Reads the caller's array in place without copying it. This holds only while a track handle is
// the plain address of an impl::Track; a handle that wrapped the pointer would need converting
// element by element.
impl::Track* const* TrackArray(OrvxF4VTrack* const* tracks) {
  return reinterpret_cast<impl::Track* const*>(tracks);
}

}  // namespace

extern "C" {

OrvxF4VError OrvxF4VDocIsF4V(const OrvxF4VIStreamCallBacks* stream,
                             const OrvxF4VAllocatorCallBacks* allocator, int* is_f4v) {
  return Guard(
      [&] {
        // The probe stream lives on the stack for this one call and gets null where
        // OrvxF4VDocOpenForRead passes its warning callbacks. The callbacks are dereferenced
        // inside the lambda, not before Guard is entered.
        impl::OrvxF4VIStream input(nullptr, stream->userData, *stream);
        // IsF4V gives back a box type, and any of the three types tested next counts as a match.
        // Another type sets the flag to 0, which is an answer and not an error.
        const std::uint32_t type = impl::Reader::IsF4V(input);
        *is_f4v = type == box_type::kFtyp || type == box_type::kMoov || type == box_type::kMdat;
      },
      stream, allocator, is_f4v);
}

OrvxF4VError OrvxF4VDocOpenForRead(const OrvxF4VIStreamCallBacks* stream,
                                   const OrvxF4VWarningHandlerCallBacks* warnings,
                                   const OrvxF4VAllocatorCallBacks* allocator,
                                   OrvxF4VReader** reader) {
  return Guard(
      [&] {
        // The stream is owned by a unique_ptr until it moves into the reader, so a failure on the
        // way frees it. The reader in turn is released to the caller only once it is fully built,
        // and from then on OrvxF4VCloseReader must free it.
        auto input = std::make_unique<impl::OrvxF4VIStream>(warnings, stream->userData, *stream);
        // The allocator's failure is 18 like any other: no null reader is
        // ever handed out as a success.
        auto opened = orvx::f4v::MakeWith<impl::Reader>(*allocator, std::move(input));
        *reader = To<OrvxF4VReader>(opened.release());
      },
      stream, warnings, allocator, reader);
}

void OrvxF4VCloseReader(OrvxF4VReader* reader) {
  // Deleting a null handle does nothing, so closing after a failed open is harmless if the caller
  // set its handle to null first.
  delete R(reader);
}

OrvxF4VError OrvxF4VReaderGetDocInfo(OrvxF4VReader* reader, OrvxF4VDocInfo* info) {
  return Guard([&] { *info = R(reader)->Document().GetDocInfo(); }, reader, info);
}

// --- tracks --------------------------------------------------------------

OrvxF4VError OrvxF4VReaderGetTracks(OrvxF4VReader* reader, OrvxF4VTrackIterator** tracks) {
  // An empty type list goes to the same GetTracks that the media type export uses, so null types
  // with a count of zero there make the identical call.
  return Guard([&] { *tracks = To<OrvxF4VTrackIterator>(R(reader)->GetTracks(nullptr, 0)); },
               reader, tracks);
}

OrvxF4VError OrvxF4VReaderGetTracksByMediaTypes(OrvxF4VReader* reader, const std::uint32_t* types,
                                                std::uint32_t count,
                                                OrvxF4VTrackIterator** tracks) {
  return Guard([&] { *tracks = To<OrvxF4VTrackIterator>(R(reader)->GetTracks(types, count)); },
               reader, tracks);
}

OrvxF4VError OrvxF4VTrackIteratorHasMoreEntries(OrvxF4VTrackIterator* tracks, int* more) {
  // The iterator handle is a TrackList. The has-more, next and release exports must all name that
  // same type, because the opaque handle keeps no record of it.
  return Guard([&] { *more = From<impl::TrackList>(tracks)->HasMoreEntries(); }, tracks, more);
}

OrvxF4VError OrvxF4VTrackIteratorGetNextEntry(OrvxF4VTrackIterator* tracks, OrvxF4VTrack** track) {
  return Guard([&] { *track = To<OrvxF4VTrack>(From<impl::TrackList>(tracks)->Next()); }, tracks,
               track);
}

void OrvxF4VReleaseTrackIterator(OrvxF4VTrackIterator* tracks) {
  // Frees the list that GetTracks handed out. Each list needs one such call, whether or not it was
  // walked to its end.
  delete From<impl::TrackList>(tracks);
}

// Track handles are borrowed, not owned by the caller. The function does nothing, so the handle
// stays as usable after it as before.
void OrvxF4VReleaseTrack(OrvxF4VTrack*) {}

OrvxF4VError OrvxF4VTrackGetInfo(OrvxF4VTrack* track, OrvxF4VTrackInfo* info) {
  return Guard([&] { *info = T(track)->GetInfo(); }, track, info);
}

OrvxF4VError OrvxF4VTrackGetEntriesInfo(OrvxF4VTrack* track, OrvxF4VTrackEntriesInfo* info) {
  return Guard([&] { *info = T(track)->GetEntriesInfo(); }, track, info);
}

OrvxF4VError OrvxF4VTrackGetSampleCount(OrvxF4VTrack* track, std::uint32_t* count) {
  return Guard([&] { *count = T(track)->GetSampleCount(); }, track, count);
}

OrvxF4VError OrvxF4VReaderCopyHandlerName(OrvxF4VTrack* track, char* destination) {
  return Guard(
      [&] {
        // Copies exactly handlerNameLength bytes and adds no NUL of its own. No buffer size is
        // passed in, so the destination must have room for that many bytes: a length of 13 writes
        // 13.
        std::memcpy(destination, T(track)->HandlerName(), T(track)->Info().handlerNameLength);
      },
      track, destination);
}

OrvxF4VError OrvxF4VTrackGetSampleDescriptors(OrvxF4VTrack* track,
                                              OrvxF4VSampleDescriptorIterator** descriptors) {
  // The list belongs to the caller and goes back through OrvxF4VReleaseSampleDescriptorIterator;
  // the descriptors it yields do not.
  return Guard(
      [&] { *descriptors = To<OrvxF4VSampleDescriptorIterator>(T(track)->GetSampleDescriptors()); },
      track, descriptors);
}

// --- sample descriptors --------------------------------------------------

OrvxF4VError OrvxF4VSampleDescriptorIteratorHasMoreEntries(
    OrvxF4VSampleDescriptorIterator* descriptors, int* more) {
  return Guard([&] { *more = From<impl::SampleDescriptorList>(descriptors)->HasMoreEntries(); },
               descriptors, more);
}

OrvxF4VError OrvxF4VSampleDescriptorIteratorGetNextEntry(
    OrvxF4VSampleDescriptorIterator* descriptors, OrvxF4VSampleDescriptor** descriptor) {
  return Guard(
      [&] {
        *descriptor =
            To<OrvxF4VSampleDescriptor>(From<impl::SampleDescriptorList>(descriptors)->Next());
      },
      descriptors, descriptor);
}

void OrvxF4VReleaseSampleDescriptorIterator(OrvxF4VSampleDescriptorIterator* descriptors) {
  delete From<impl::SampleDescriptorList>(descriptors);
}

// Does nothing, because descriptors are borrowed whether they came from the iterator or from a
// sample.
void OrvxF4VReleaseSampleDescriptor(OrvxF4VSampleDescriptor*) {}

OrvxF4VError OrvxF4VSampleDescriptorGetInfo(OrvxF4VSampleDescriptor* descriptor,
                                            OrvxF4VSampleDescInfo* info) {
  // The common part exists for every kind of descriptor, so no kind test is needed here, unlike in
  // the three typed exports that follow.
  return Guard([&] { *info = D(descriptor)->Info(); }, descriptor, info);
}

OrvxF4VError OrvxF4VSampleDescriptorGetVideoInfo(OrvxF4VSampleDescriptor* descriptor,
                                                 OrvxF4VVideoSampleDescInfo* info) {
  // Fails for a descriptor that is not a video one, and in that case leaves info unwritten, since
  // the cast throws before the assignment.
  return Guard(
      [&] { *info = DescriptorOfKind<impl::VideoSampleDescriptor>(D(descriptor)).Video(); },
      descriptor, info);
}

OrvxF4VError OrvxF4VSampleDescriptorGetAudioInfo(OrvxF4VSampleDescriptor* descriptor,
                                                 OrvxF4VAudioSampleDescInfo* info) {
  return Guard(
      [&] { *info = DescriptorOfKind<impl::AudioSampleDescriptor>(D(descriptor)).Audio(); },
      descriptor, info);
}

OrvxF4VError OrvxF4VSampleDescriptorGetRtmpInfo(OrvxF4VSampleDescriptor* descriptor,
                                                OrvxF4VRtmpSampleDescInfo* info) {
  return Guard([&] { *info = DescriptorOfKind<impl::RtmpSampleDescriptor>(D(descriptor)).Rtmp(); },
               descriptor, info);
}

OrvxF4VError OrvxF4VSampleDescriptorCopyCodecHeaderData(OrvxF4VSampleDescriptor* descriptor,
                                                        void* destination) {
  return Guard(
      [&] {
        // Held by reference, so the header bytes are copied once, straight to the destination,
        // which must have room for all of them.
        const auto& header = D(descriptor)->CodecHeader();
        // An empty container may give a null data pointer, which memcpy does not allow even for
        // zero bytes.
        if (!header.empty()) std::memcpy(destination, header.data(), header.size());
      },
      descriptor, destination);
}

// --- samples -------------------------------------------------------------

OrvxF4VError OrvxF4VReaderGetSamples(OrvxF4VReader* reader, std::uint32_t start_timescale,
                                     std::uint64_t start_time, std::uint32_t end_timescale,
                                     std::uint64_t end_time, OrvxF4VSampleIterator** samples) {
  // Start and end each carry their own timescale, in units per second. A start of 5000 at 1000 and
  // an end of 900000 at 90000 ask for the span from 5 to 10 seconds.
  return Guard(
      [&] {
        *samples = To<OrvxF4VSampleIterator>(R(reader)->GetSamples(
            Point(start_timescale, start_time), Point(end_timescale, end_time)));
      },
      reader, samples);
}

OrvxF4VError OrvxF4VReaderGetSamplesByMediaTypes(
    OrvxF4VReader* reader, std::uint32_t start_timescale, std::uint64_t start_time,
    std::uint32_t end_timescale, std::uint64_t end_time, const std::uint32_t* types,
    std::uint32_t count, OrvxF4VSampleIterator** samples) {
  // Whether types may be null depends on count, so the pair is tested apart from the pointers
  // given to Guard: null with a count of 0 goes on, null with a count of 3 is refused.
  if (count != 0 && types == nullptr) return kOrvxF4VErrNullArgument;
  return Guard(
      [&] {
        *samples = To<OrvxF4VSampleIterator>(R(reader)->GetSamplesByMediaTypes(
            Point(start_timescale, start_time), Point(end_timescale, end_time), types, count));
      },
      reader, samples);
}

OrvxF4VError OrvxF4VReaderGetSamplesByTracks(OrvxF4VReader* reader, std::uint32_t start_timescale,
                                             std::uint64_t start_time, std::uint32_t end_timescale,
                                             std::uint64_t end_time, OrvxF4VTrack* const* tracks,
                                             std::uint32_t count, OrvxF4VSampleIterator** samples) {
  // The same rule as for media types, tested before TrackArray's result can reach a reader that
  // would walk count entries.
  if (count != 0 && tracks == nullptr) return kOrvxF4VErrNullArgument;
  return Guard(
      [&] {
        *samples = To<OrvxF4VSampleIterator>(R(reader)->GetSamplesByTracks(
            Point(start_timescale, start_time), Point(end_timescale, end_time), TrackArray(tracks),
            count));
      },
      reader, samples);
}

OrvxF4VError OrvxF4VReaderGetAllSamples(OrvxF4VReader* reader, OrvxF4VSampleIterator** samples) {
  // Takes no time bounds, so the caller need not know the duration to read everything.
  return Guard([&] { *samples = To<OrvxF4VSampleIterator>(R(reader)->GetAllSamples()); }, reader,
               samples);
}

OrvxF4VError OrvxF4VReaderGetAllSamplesByMediaTypes(OrvxF4VReader* reader,
                                                    const std::uint32_t* types, std::uint32_t count,
                                                    OrvxF4VSampleIterator** samples) {
  if (count != 0 && types == nullptr) return kOrvxF4VErrNullArgument;
  return Guard(
      [&] {
        *samples = To<OrvxF4VSampleIterator>(R(reader)->GetAllSamplesByMediaTypes(types, count));
      },
      reader, samples);
}

OrvxF4VError OrvxF4VReaderGetAllSamplesByTracks(OrvxF4VReader* reader, OrvxF4VTrack* const* tracks,
                                                std::uint32_t count,
                                                OrvxF4VSampleIterator** samples) {
  // An empty selection may come with a null array here too; only a count above zero needs real
  // track handles.
  if (count != 0 && tracks == nullptr) return kOrvxF4VErrNullArgument;
  return Guard(
      [&] {
        *samples =
            To<OrvxF4VSampleIterator>(R(reader)->GetAllSamplesByTracks(TrackArray(tracks), count));
      },
      reader, samples);
}

OrvxF4VError OrvxF4VSampleIteratorHasMoreEntries(OrvxF4VSampleIterator* samples, int* more) {
  return Guard([&] { *more = From<impl::SampleIterator>(samples)->HasMoreEntries(); }, samples,
               more);
}

OrvxF4VError OrvxF4VSampleIteratorGetNextEntry(OrvxF4VSampleIterator* samples,
                                               OrvxF4VSample** sample) {
  // The sample belongs to the caller, unlike the track and descriptor handles that iterators
  // yield, and must go back through OrvxF4VReleaseSample.
  return Guard(
      [&] { *sample = To<OrvxF4VSample>(From<impl::SampleIterator>(samples)->GetNextEntry()); },
      samples, sample);
}

void OrvxF4VReleaseSampleIterator(OrvxF4VSampleIterator* samples) {
  // Frees the iterator alone through this handle; samples already fetched from it still need their
  // own release calls.
  delete From<impl::SampleIterator>(samples);
}

OrvxF4VError OrvxF4VSampleGetInfo(OrvxF4VSample* sample, OrvxF4VSampleInfo* info) {
  return Guard([&] { *info = S(sample)->info; }, sample, info);
}

OrvxF4VError OrvxF4VSampleGetSampleDescriptor(OrvxF4VSample* sample,
                                              OrvxF4VSampleDescriptor** descriptor) {
  // Hands out the pointer stored in the sample, not a new object, so the caller has nothing to
  // free.
  return Guard([&] { *descriptor = To<OrvxF4VSampleDescriptor>(S(sample)->descriptor); }, sample,
               descriptor);
}

OrvxF4VError OrvxF4VSampleGetTrack(OrvxF4VSample* sample, OrvxF4VTrack** track) {
  return Guard([&] { *track = To<OrvxF4VTrack>(S(sample)->track); }, sample, track);
}

OrvxF4VError OrvxF4VSampleCopyData(OrvxF4VSample* sample, void* destination) {
  // No buffer length is passed, so the destination must already be large enough for the whole
  // sample.
  return Guard([&] { S(sample)->CopyData(destination); }, sample, destination);
}

void OrvxF4VReleaseSample(OrvxF4VSample* sample) {
  // Needed once for each sample taken from an iterator; the handle is dead afterwards.
  delete S(sample);
}

// --- XMP -----------------------------------------------------------------

OrvxF4VError OrvxF4VReaderGetXMPDataLength(OrvxF4VReader* reader, std::uint32_t* length) {
  // Call this first to size the buffer, because OrvxF4VReaderCopyXMPData takes no length.
  return Guard([&] { *length = R(reader)->GetXMPDataLength(); }, reader, length);
}

OrvxF4VError OrvxF4VReaderCopyXMPData(OrvxF4VReader* reader, void* destination) {
  return Guard([&] { R(reader)->CopyXMPData(destination); }, reader, destination);
}

}  // extern "C"
