// The write exports: tracks, sample descriptions, samples, full boxes and
// XMP, document information, closing and deleting. Every failure inside a
// call is classified by the writer; a buffer handed in is released exactly
// once, whatever the answer.
#include <cstring>
#include <memory>
#include <vector>

#include "api/Guard.h"
#include "boxes/SampleDescriptor.h"
#include "boxes/box_types.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "reader/Track.h"
#include "writer/Writer.h"

using orvx::f4v::api::From;
using orvx::f4v::api::Guard;
using orvx::f4v::api::To;
namespace impl = orvx::f4v::impl;
namespace box_type = orvx::f4v::impl::box_type;

namespace {

// 67,108,864 bytes, or 64 MiB. The test in OrvxF4VWriterSetXMP uses a plain greater-than, so a
// packet of exactly this length is still accepted.
constexpr std::uint32_t kLargestXmp = 0x4000000;

impl::Writer* W(OrvxF4VWriter* h) {
  return From<impl::Writer>(h);
}
// An F4F writer is a writer: its handle points at the same object.
impl::Writer* W(OrvxF4FWriter* h) {
  return From<impl::Writer>(h);
}
impl::Track* T(OrvxF4VTrack* h) {
  return From<impl::Track>(h);
}

// Calls the block's Release when the call ends unless the writer took it.
class LentBlock {
 public:
  // Works on its own copy of the record, so the caller's struct is never changed. For a null block
  // the copy stays zeroed, and the destructor then finds no Release to call.
  explicit LentBlock(const OrvxF4VDataBuffer* block) {
    if (block != nullptr) m_block = *block;
  }
  ~LentBlock() {
    // Runs on every way out, early returns and exceptions included. The null test is also how
    // ownership moves: whoever keeps the block must clear Release through Record(), or the bytes
    // are given back while still in use.
    if (m_block.Release != nullptr) m_block.Release(m_block.userData, m_block.data);
  }
  // A copy would call Release a second time for the same block.
  LentBlock(const LentBlock&) = delete;
  LentBlock& operator=(const LentBlock&) = delete;
  OrvxF4VDataBuffer& Record() { return m_block; }

 private:
  OrvxF4VDataBuffer m_block{};
};

// Runs a writer operation and hands a failure's code to the writer.
template <class Body>
OrvxF4VError Classified(impl::Writer& writer, Body&& body) {
  // Only failures inside the body reach ClassifyWriterError. The exports return their argument,
  // state and handler errors before coming here, so those leave the writer unclassified and the
  // caller can correct the call and try again.
  const OrvxF4VError code = Guard(std::forward<Body>(body));
  if (code != kOrvxF4VOk) impl::ClassifyWriterError(code, writer);
  return code;
}

std::uint32_t HandlerOf(const impl::Track& track) {
  return track.Info().handlerType;
}

// The descriptor exports share everything but the kind of descriptor.
template <class Make>
OrvxF4VError AddDescriptor(OrvxF4VWriter* writer, OrvxF4VTrack* track,
                           const OrvxF4VSampleDescInfo* info, const void* typed,
                           const OrvxF4VDataBuffer* header, std::uint32_t required_handler,
                           OrvxF4VSampleDescriptor** descriptor, Make&& make) {
  // Must come before the checks: the caller gives up the block even when the call is refused, so a
  // null writer still has to lead to its release.
  LentBlock lent(header);
  // The typed pointer is used only for this null test; the typed data itself reaches the
  // descriptor through make.
  if (writer == nullptr || track == nullptr || info == nullptr || typed == nullptr ||
      header == nullptr || descriptor == nullptr) {
    return kOrvxF4VErrNullArgument;
  }
  impl::Writer& w = *W(writer);
  if (w.GetState() != impl::Writer::kWritable) return kOrvxF4VErrNotWritable;
  impl::Track& t = *T(track);
  // Zero means that the info's own handler type decides. The video export passes kVide instead, so
  // a video descriptor is refused on a sound track whatever handlerType the info holds.
  const std::uint32_t handler = required_handler != 0 ? required_handler : info->handlerType;
  if (HandlerOf(t) != handler) return kOrvxF4VErrHandlerMismatch;
  return Classified(w, [&] {
    // With a length of zero the data pointer is ignored, even if it is set.
    const void* bytes = info->codecHeaderLength > 0 ? header->data : nullptr;
    // Thrown inside the body, so unlike the null tests above this failure is passed on to the
    // writer.
    if (info->codecHeaderLength > 0 && bytes == nullptr) {
      orvx::f4v::ThrowF4VError(kOrvxF4VErrNullArgument);
    }
    // The unique_ptr frees the new descriptor if a step before the handover throws; after the move
    // the writer has charge of it.
    std::unique_ptr<impl::SampleDescriptor> made = make(*info, bytes);
    // The output handle is written only after the add has succeeded, so a failed call leaves the
    // caller's variable as it was.
    impl::SampleDescriptor* added = w.AddSampleDescriptor(t.TrackId(), std::move(made));
    *descriptor = To<OrvxF4VSampleDescriptor>(added);
  });
}

// The writer's copy of the caller's track info: no duration, and a handler
// name that always ends in NUL.
struct PreparedTrack {
  OrvxF4VTrackInfo info{};
  std::vector<std::uint8_t> name;
};

// The name "abc" with length 3 becomes four bytes ending in NUL and the length becomes 4; a name
// of length 4 that already ends in NUL is kept as it is.
PreparedTrack PrepareTrack(const OrvxF4VTrackInfo& info, const char* handler_name) {
  PreparedTrack p;
  p.info = info;
  p.info.duration = 0;
  const std::uint32_t n = info.handlerNameLength;
  // handler_name may be null here, so it must not be touched. The empty vector later becomes a
  // null name pointer in the track setup.
  if (n == 0) return p;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(handler_name);
  p.name.assign(bytes, bytes + n);
  if (p.name.back() != 0) {
    p.name.push_back(0);
    p.info.handlerNameLength = n + 1;
  }
  return p;
}

}  // namespace

extern "C" {

OrvxF4VError OrvxF4VWriterAddTrack(OrvxF4VWriter* writer, const OrvxF4VTrackInfo* info,
                                   const OrvxF4VTrackEntriesInfo* entries,
                                   std::uint32_t sample_capacity, const char* handler_name,
                                   OrvxF4VTrack** track) {
  if (writer == nullptr || info == nullptr || entries == nullptr || track == nullptr) {
    return kOrvxF4VErrNullArgument;
  }
  // A null name is fine as long as its length is zero.
  if (info->handlerNameLength != 0 && handler_name == nullptr) return kOrvxF4VErrNullArgument;
  // Tested before the writer's state, so a zero timescale gives this error even when the writer is
  // no longer writable.
  if (info->timescale == 0) return kOrvxF4VErrZeroField;
  impl::Writer& w = *W(writer);
  if (w.GetState() != impl::Writer::kWritable) return kOrvxF4VErrNotWritable;
  return Classified(w, [&] {
    PreparedTrack prepared = PrepareTrack(*info, handler_name);
    // The setup only points into prepared.name, so prepared has to stay alive until AddTrack has
    // returned.
    impl::TrackSetup setup{prepared.info, prepared.name.empty() ? nullptr : prepared.name.data()};
    impl::TrackReserve reserve{*entries, sample_capacity};
    *track = To<OrvxF4VTrack>(w.AddTrack(setup, reserve, nullptr, 0));
  });
}

OrvxF4VError OrvxF4VWriterAddSampleDescriptor(OrvxF4VWriter* writer, OrvxF4VTrack* track,
                                              const OrvxF4VSampleDescInfo* info,
                                              const OrvxF4VDataBuffer* codec_header,
                                              OrvxF4VSampleDescriptor** descriptor) {
  // There is no typed part, so info is passed twice to satisfy the null test, and a required
  // handler of 0 leaves the choice to the info.
  return AddDescriptor(writer, track, info, info, codec_header, 0, descriptor,
                       [](const OrvxF4VSampleDescInfo& i, const void* bytes) {
                         return impl::SampleDescriptor::Create(i, bytes);
                       });
}

OrvxF4VError OrvxF4VWriterAddVideoSampleDescriptor(OrvxF4VWriter* writer, OrvxF4VTrack* track,
                                                   const OrvxF4VSampleDescInfo* info,
                                                   const OrvxF4VVideoSampleDescInfo* video,
                                                   const OrvxF4VDataBuffer* codec_header,
                                                   OrvxF4VSampleDescriptor** descriptor) {
  // The lambda captures the pointer and dereferences it only when make runs, which is after
  // AddDescriptor has ruled out null. The audio and RTMP exports depend on the same order.
  return AddDescriptor(writer, track, info, video, codec_header, box_type::kVide, descriptor,
                       [video](const OrvxF4VSampleDescInfo& i, const void* bytes) {
                         return impl::SampleDescriptor::CreateVideo(i, bytes, *video);
                       });
}

OrvxF4VError OrvxF4VWriterAddAudioSampleDescriptor(OrvxF4VWriter* writer, OrvxF4VTrack* track,
                                                   const OrvxF4VSampleDescInfo* info,
                                                   const OrvxF4VAudioSampleDescInfo* audio,
                                                   const OrvxF4VDataBuffer* codec_header,
                                                   OrvxF4VSampleDescriptor** descriptor) {
  return AddDescriptor(writer, track, info, audio, codec_header, box_type::kSoun, descriptor,
                       [audio](const OrvxF4VSampleDescInfo& i, const void* bytes) {
                         return impl::SampleDescriptor::CreateAudio(i, bytes, *audio);
                       });
}

OrvxF4VError OrvxF4VWriterAddRtmpSampleDescriptor(OrvxF4VWriter* writer, OrvxF4VTrack* track,
                                                  const OrvxF4VSampleDescInfo* info,
                                                  const OrvxF4VRtmpSampleDescInfo* rtmp,
                                                  const OrvxF4VDataBuffer* codec_header,
                                                  OrvxF4VSampleDescriptor** descriptor) {
  // RTMP descriptions belong on hint tracks, so the track's handler must be kHint.
  return AddDescriptor(writer, track, info, rtmp, codec_header, box_type::kHint, descriptor,
                       [rtmp](const OrvxF4VSampleDescInfo& i, const void* bytes) {
                         return impl::SampleDescriptor::CreateRtmp(i, bytes, *rtmp);
                       });
}

OrvxF4VError OrvxF4VWriterSetSampleDescriptor(OrvxF4VWriter* writer, OrvxF4VTrack* track,
                                              OrvxF4VSampleDescriptor* descriptor) {
  if (writer == nullptr || track == nullptr || descriptor == nullptr)
    return kOrvxF4VErrNullArgument;
  impl::Writer& w = *W(writer);
  if (w.GetState() != impl::Writer::kWritable) return kOrvxF4VErrNotWritable;
  return Classified(w, [&] {
    const auto* d = From<impl::SampleDescriptor>(descriptor);
    // The writer is told the track's id and the descriptor's index rather than the objects, so the
    // descriptor must already have been added and numbered.
    w.SetSampleDescriptor(T(track)->TrackId(), d->Index());
  });
}

OrvxF4VError OrvxF4VWriterAddSample(OrvxF4VWriter* writer, OrvxF4VTrack* track,
                                    const OrvxF4VDataBuffer* data, const OrvxF4VSampleInfo* info) {
  // Taken before any check, so a refused sample is released just like an accepted one that the
  // writer does not keep.
  LentBlock lent(data);
  if (writer == nullptr || track == nullptr || data == nullptr || info == nullptr) {
    return kOrvxF4VErrNullArgument;
  }
  impl::Writer& w = *W(writer);
  if (w.GetState() != impl::Writer::kWritable) return kOrvxF4VErrNotWritable;
  impl::Track& t = *T(track);
  if (HandlerOf(t) != info->handlerType) return kOrvxF4VErrHandlerMismatch;
  // An empty sample passes only if the low byte of its flags is exactly 2. Flags of 0x102 are
  // accepted and 0x101 are not, because the higher bits are masked off.
  if (info->sampleSize == 0 && (info->flags & 0xFF) != 2) return kOrvxF4VErrEmptySample;
  return Classified(w, [&] {
    // Null data is allowed for an empty sample, so the test depends on the size.
    if (info->sampleSize > 0 && data->data == nullptr) {
      orvx::f4v::ThrowF4VError(kOrvxF4VErrNullArgument);
    }
    impl::WriterSample sample{*info, 0};
    // The writer gets the modifiable record, not just the bytes, so that it can keep the block
    // beyond this call by clearing Release.
    w.AddSample(t, sample, &lent.Record());
  });
}

OrvxF4VError OrvxF4VWriterAddFullBox(OrvxF4VWriter* writer, std::uint32_t type,
                                     std::uint32_t version, std::uint32_t flags,
                                     const OrvxF4VDataBuffer* body, std::uint32_t length) {
  LentBlock lent(body);
  if (writer == nullptr) return kOrvxF4VErrNullArgument;
  impl::Writer& w = *W(writer);
  if (w.GetState() != impl::Writer::kWritable) return kOrvxF4VErrNotWritable;
  if (length != 0 && (body == nullptr || body->data == nullptr)) return kOrvxF4VErrNullArgument;
  return Classified(w, [&] {
    // Only the byte pointer is passed, so the block is released on return and the writer cannot
    // hold on to it.
    w.AddFullBox(type, version, flags, body != nullptr ? body->data : nullptr, length);
  });
}

OrvxF4VError OrvxF4VWriterSetXMP(OrvxF4VWriter* writer, const OrvxF4VDataBuffer* xmp,
                                 std::uint32_t length) {
  LentBlock lent(xmp);
  if (writer == nullptr) return kOrvxF4VErrNullArgument;
  // A zero length needs no buffer; SetXMP is then called with null and 0.
  if (length != 0 && (xmp == nullptr || xmp->data == nullptr)) return kOrvxF4VErrNullArgument;
  if (length > kLargestXmp) return kOrvxF4VErrXmpTooLong;
  impl::Writer& w = *W(writer);
  if (w.GetState() != impl::Writer::kWritable) return kOrvxF4VErrNotWritable;
  return Classified(w, [&] {
    w.SetXMP(length > 0 ? static_cast<const std::uint8_t*>(xmp->data) : nullptr, length);
  });
}

OrvxF4VError OrvxF4VWriterGetTracks(OrvxF4VWriter* writer, OrvxF4VTrackIterator** tracks) {
  if (writer == nullptr || tracks == nullptr) return kOrvxF4VErrNullArgument;
  impl::Writer& w = *W(writer);
  if (w.GetState() != impl::Writer::kWritable) return kOrvxF4VErrNotWritable;
  return Classified(w, [&] { w.GetTracks(); });
}

OrvxF4VError OrvxF4VWriterGetDocInfo(OrvxF4VWriter* writer, OrvxF4VDocInfo* info) {
  if (writer == nullptr || info == nullptr) return kOrvxF4VErrNullArgument;
  impl::Writer& w = *W(writer);
  if (w.GetState() != impl::Writer::kWritable) return kOrvxF4VErrNotWritable;
  *info = w.DocInfo();
  info->size = 48;
  // Overrides whatever duration the writer holds, in the way PrepareTrack does for a track.
  info->duration = 0;
  return kOrvxF4VOk;
}

OrvxF4VError OrvxF4VCloseWriter(OrvxF4VWriter* writer) {
  if (writer == nullptr) return kOrvxF4VErrNullArgument;
  impl::Writer& w = *W(writer);
  // There is no writable test here, so the writer itself decides what closing in another state
  // means. The object stays allocated and still has to be destroyed.
  return Classified(w, [&] { w.Close(); });
}

void OrvxF4VDestroyWriter(OrvxF4VWriter* writer) {
  delete W(writer);
}

OrvxF4VError OrvxF4FCloseWriter(OrvxF4FWriter* writer) {
  // Both handle types point at the same writer, so the cast reuses the null test and the error
  // handling of the F4V export.
  return OrvxF4VCloseWriter(reinterpret_cast<OrvxF4VWriter*>(writer));
}

void OrvxF4FDestroyWriter(OrvxF4FWriter* writer) {
  delete W(writer);
}

}  // extern "C"
