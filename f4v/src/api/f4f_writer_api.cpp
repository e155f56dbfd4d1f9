// The F4F writer's exports. The writer's other calls are the OrvxF4VWriter
// ones, on the handle OrvxF4FWriterGetF4VWriterRef gives.
#include <memory>
#include <vector>

#include "api/Guard.h"
#include "f4f/F4FWriter.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "reader/Track.h"
#include "stream/MoovStream.h"

using orvx::f4v::api::From;
using orvx::f4v::api::Guard;
using orvx::f4v::api::To;
namespace impl = orvx::f4v::impl;

namespace {

// Valid only for the F4FWriter handle. The one from OrvxF4FWriterGetF4VWriterRef addresses the
// Writer base and must not be passed here.
impl::F4FWriter* W(OrvxF4FWriter* h) {
  return From<impl::F4FWriter>(h);
}

// OrvxF4FWriterEndF4FFragment hands out the writer's records under the public type by a cast, so
// both must have the same stride. Only the size is checked; the order and types of the fields have
// to be kept equal by hand.
static_assert(sizeof(OrvxF4FFragmentIndexEntry) == sizeof(impl::Writer::FragmentRecord));

// Releases a lent block unless the writer took it over; runs on every path.
struct ReleaseUnlessTaken {
  // Starts without a Release callback, so nothing is called when the caller passed no block. The
  // writer receives a pointer to this copy and takes the data over by clearing Release in it.
  OrvxF4VDataBuffer block{};
  ~ReleaseUnlessTaken() {
    if (block.Release != nullptr) block.Release(block.userData, block.data);
  }
};

// For OrvxF4FWriterAddABST, which releases by hand on its early return. Accepts a null block and
// one without a callback.
void ReleaseNow(const OrvxF4VDataBuffer* block) {
  if (block != nullptr && block->Release != nullptr) block->Release(block->userData, block->data);
}

// Runs a writer operation: a failure is classified, which keeps the writer
// usable for the codes a caller can recover from. A writer that is not
// writable answers 20.
template <class Body, class... Required>
OrvxF4VError WriterCall(OrvxF4FWriter* writer, Body&& body, const Required*... required) {
  // The null test comes first because the state test dereferences the writer. Neither refusal
  // reaches ClassifyWriterError; only a failure inside the body does, so a 20 thrown by the body
  // is classified while a 20 returned here is not.
  if (writer == nullptr || ((required == nullptr) || ...)) return kOrvxF4VErrNullArgument;
  if (W(writer)->GetState() != impl::Writer::kWritable) return kOrvxF4VErrNullArgument;
  const OrvxF4VError code = Guard(body);
  if (code != kOrvxF4VOk) impl::ClassifyWriterError(code, *W(writer));
  return code;
}

// The caller's track info with duration 0 and a handler name that ends in
// NUL.
struct PreparedTrack {
  OrvxF4VTrackInfo info{};
  std::vector<std::uint8_t> name;
};

// Copies exactly handlerNameLength bytes, so the caller's name need not end in NUL. "abc" with
// length 3 becomes 4 bytes with length 4, while length 4 including the NUL stays as it is. With
// length 0 the pointer is ignored and may be null; with any other length a null pointer throws 20.
PreparedTrack PrepareTrack(const OrvxF4VTrackInfo& info, const char* handler_name) {
  PreparedTrack p;
  p.info = info;
  p.info.duration = 0;
  const std::uint32_t n = info.handlerNameLength;
  if (n == 0) return p;
  if (handler_name == nullptr) orvx::f4v::ThrowF4VError(kOrvxF4VErrNullArgument);
  p.name.assign(handler_name, handler_name + n);
  if (p.name.back() != 0) {
    p.name.push_back(0);
    p.info.handlerNameLength = n + 1;
  }
  return p;
}

impl::WriterSample SampleFrom(const OrvxF4VSampleInfo& info) {
  return impl::WriterSample{info, 0};
}

// An empty sample is accepted only when the low byte of its flags is 2. The higher bits do not
// count: with size 0, flags 0x102 pass and 0x101 are refused.
bool IsBadEmptySample(const OrvxF4VSampleInfo& info) {
  return info.sampleSize == 0 && (info.flags & 0xFF) != 2;
}

}  // namespace

extern "C" {

OrvxF4VError OrvxF4FDocCreateNewUsingMoovBuffer(const OrvxF4VMoovBufferCallBacks* moov,
                                                const OrvxF4VDocInfo* info,
                                                const OrvxF4VAllocatorCallBacks* allocator,
                                                OrvxF4FWriter** writer) {
  // Checked by hand rather than through Guard, because the timescale is read before Guard runs.
  if (moov == nullptr || info == nullptr || allocator == nullptr || writer == nullptr) {
    return kOrvxF4VErrNullArgument;
  }
  if (info->timescale == 0) return kOrvxF4VErrZeroField;
  return Guard([&] {
    auto output = std::make_unique<impl::MoovStream>(*moov);
    // An allocator that fails answers 18: no null writer is handed out as
    // a success.
    auto made = orvx::f4v::MakeWith<impl::F4FWriter>(*allocator, *info, std::move(output));
    *writer = To<OrvxF4FWriter>(made.release());
  });
}

OrvxF4VError OrvxF4FWriterGetF4VWriterRef(OrvxF4FWriter* writer, OrvxF4VWriter** f4v_writer) {
  // The static_cast to the base comes before the opaque cast so that the address is adjusted if
  // Writer does not sit at the start of F4FWriter. The result is a second handle to the same
  // object, not a separate one to release.
  return Guard([&] { *f4v_writer = To<OrvxF4VWriter>(static_cast<impl::Writer*>(W(writer))); },
               writer, f4v_writer);
}

OrvxF4VError OrvxF4FWriterAddHintTrack(OrvxF4FWriter* writer, const OrvxF4FHintTrackRecord* record,
                                       const OrvxF4VTrackInfo* info,
                                       const OrvxF4VTrackEntriesInfo* entries,
                                       std::uint32_t sample_capacity, const char* handler_name,
                                       OrvxF4VTrack* const* tracks, std::uint32_t track_count,
                                       OrvxF4VTrack** track) {
  if (writer == nullptr || record == nullptr || info == nullptr || entries == nullptr ||
      track == nullptr || W(writer)->GetState() != impl::Writer::kWritable) {
    return kOrvxF4VErrNullArgument;
  }
  // Both leave the writer usable, so they need no classification.
  if (info->timescale == 0) return kOrvxF4VErrZeroField;
  // These refusals return before WriterCall, in a fixed order: null or unwritable, zero timescale,
  // track flags, record format. Nothing has been changed in the writer by then.
  if (info->trackFlags != 0) return kOrvxF4VErrHintTrackFlags;
  if (record->format != 2) return kOrvxF4VErrHintTrackRecord;
  return WriterCall(writer, [&] {
    // A null list is allowed when the count is 0, and the hint track then gets no ids. This and a
    // null entry in the list are thrown inside the body and so pass through classification.
    if (tracks == nullptr && track_count != 0) orvx::f4v::ThrowF4VError(kOrvxF4VErrNullArgument);
    std::vector<std::uint32_t> ids;
    ids.reserve(track_count);
    for (std::uint32_t i = 0; i < track_count; ++i) {
      if (tracks[i] == nullptr) orvx::f4v::ThrowF4VError(kOrvxF4VErrNullArgument);
      // The writer gets the ids of the referenced tracks, not their handles.
      ids.push_back(From<impl::Track>(tracks[i])->TrackId());
    }
    PreparedTrack prepared = PrepareTrack(*info, handler_name);
    // setup keeps a bare pointer into prepared.name, so prepared must live until AddTrack returns.
    // A track without a name passes null.
    impl::TrackSetup setup{prepared.info, prepared.name.empty() ? nullptr : prepared.name.data()};
    impl::TrackReserve reserve{*entries, sample_capacity};
    *track = To<OrvxF4VTrack>(W(writer)->AddTrack(setup, reserve, ids.data(), track_count));
  });
}

OrvxF4VError OrvxF4FWriterAddHintSample(OrvxF4FWriter* writer, OrvxF4VTrack* hint_track,
                                        OrvxF4VTrack* media_track, const OrvxF4VDataBuffer* data,
                                        const OrvxF4VSampleInfo* info,
                                        const OrvxF4FPayloadInfo* payload, std::uint32_t index) {
  // Declared before the first check, so the caller's block is released on every early return too,
  // and the caller must not release it again whatever the code.
  ReleaseUnlessTaken lent;
  if (data != nullptr) lent.block = *data;
  if (writer == nullptr || hint_track == nullptr || media_track == nullptr || data == nullptr ||
      info == nullptr || payload == nullptr || W(writer)->GetState() != impl::Writer::kWritable) {
    return kOrvxF4VErrNullArgument;
  }
  impl::Track& hint = *From<impl::Track>(hint_track);
  // Only the hint track's handler type must match the sample's; the media track's is not compared.
  // The track is read only after the null checks above.
  if (hint.Info().handlerType != info->handlerType) return kOrvxF4VErrHandlerMismatch;
  if (IsBadEmptySample(*info)) return kOrvxF4VErrEmptySample;
  return WriterCall(writer, [&] {
    // Passes the address of the guarded copy, not the caller's block, so that the writer can mark
    // it as taken. Any nonzero index counts as true.
    W(writer)->AddHintSample(hint, *From<impl::Track>(media_track), *info, &lent.block,
                             payload->offset, payload->length, index != 0);
  });
}

OrvxF4VError OrvxF4FWriterAddSampleWithAfra(OrvxF4FWriter* writer, OrvxF4VTrack* track,
                                            const OrvxF4VDataBuffer* data,
                                            const OrvxF4VSampleInfo* info, std::uint32_t index) {
  // Same ownership rule as for hint samples: the block is released on every path unless the writer
  // takes it over.
  ReleaseUnlessTaken lent;
  if (data != nullptr) lent.block = *data;
  if (writer == nullptr || track == nullptr || data == nullptr || info == nullptr ||
      W(writer)->GetState() != impl::Writer::kWritable) {
    return kOrvxF4VErrNullArgument;
  }
  impl::Track& t = *From<impl::Track>(track);
  if (t.Info().handlerType != info->handlerType) return kOrvxF4VErrHandlerMismatch;
  if (IsBadEmptySample(*info)) return kOrvxF4VErrEmptySample;
  return WriterCall(writer, [&] {
    // The writer gets a local copy of the sample info, so the caller's const structure stays
    // untouched.
    impl::WriterSample sample = SampleFrom(*info);
    W(writer)->AddSampleWithAfra(t, sample, &lent.block, index != 0);
  });
}

OrvxF4VError OrvxF4FWriterAddABST(OrvxF4FWriter* writer, const OrvxF4VDataBuffer* body,
                                  std::uint32_t length) {
  // A null data pointer is accepted only with length 0.
  if (writer == nullptr || body == nullptr || (body->data == nullptr && length != 0) ||
      W(writer)->GetState() != impl::Writer::kWritable) {
    ReleaseNow(body);
    return kOrvxF4VErrNullArgument;
  }
  // The block goes over by value and nothing here releases it afterwards, so from this call on its
  // release is up to the writer, even if the call fails.
  return WriterCall(writer, [&] { W(writer)->AddABST(*body, length); });
}

OrvxF4VError OrvxF4FWriterEndF4FFragment(OrvxF4FWriter* writer, std::uint32_t sequence,
                                         std::uint64_t base_offset, OrvxF4FFragmentInfo* info,
                                         const OrvxF4FFragmentIndexEntry** entries,
                                         std::uint32_t* entry_count, OrvxF4FFragment** fragment) {
  return WriterCall(
      writer,
      [&] {
        impl::F4FFragmentEnd end;
        // All results are stored after this returns, so a failure here leaves every output as it
        // was. The fragment stays in the smart pointer until the last step, when ownership passes
        // to the caller, who frees it with OrvxF4FReleaseFragment.
        auto made = W(writer)->EndF4FFragment(sequence, base_offset, end);
        info->sequenceNumber = end.sequence;
        info->hasSamples = end.has_samples ? 1 : 0;
        info->movieDuration = end.movie_duration;
        // The entries handed out point into the writer's own index and are not a copy. The caller
        // must not free them, and they hold only until that index changes or the writer goes away.
        // An empty index gives null and a count of 0.
        const auto& index = W(writer)->FragmentIndex();
        *entries = index.empty() ? nullptr
                                 : reinterpret_cast<const OrvxF4FFragmentIndexEntry*>(index.data());
        *entry_count = static_cast<std::uint32_t>(index.size());
        *fragment = To<OrvxF4FFragment>(made.release());
      },
      info, entries, entry_count, fragment);
}

}  // extern "C"
