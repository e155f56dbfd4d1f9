/*
 * Collects samples for fragments and hands each finished fragment over as its own object. A hint
 * track must exist, and its "rtmp" description must have been added, before samples go in, because
 * every sample time is shifted by the offset found there. Samples reach the base writer, while
 * chosen ones also get an entry in the pending "afra". EndF4FFragment places the pending boxes,
 * ends the base writer's fragment and moves everything out, which leaves the writer empty for the
 * next one.
 */
#include "f4f/F4FWriter.h"

#include <algorithm>

#include "boxes/AfraBox.h"
#include "boxes/HintBox.h"
#include "boxes/MdatBox.h"
#include "boxes/MoofBox.h"
#include "boxes/MoovBox.h"
#include "boxes/MvhdBox.h"
#include "boxes/SampleDescriptor.h"
#include "boxes/TrakBox.h"
#include "boxes/TrefBox.h"
#include "boxes/UnknownFullBox.h"
#include "boxes/box_cast.h"
#include "boxes/box_types.h"
#include "core/convert.h"
#include "orvx/f4v/exception.h"
#include "reader/Track.h"
#include "stream/OrvxF4VStream.h"

namespace orvx::f4v::impl {
namespace {

constexpr std::uint32_t kRtmp = FourCC("rtmp");
constexpr std::uint32_t kAmto = FourCC("amto");
// Room for an "amto" box the description may carry.
constexpr std::uint32_t kTimeOffsetRoom = 6;

// Reads four big-endian bytes; the caller makes sure they exist.
std::uint32_t Big32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A hint track without a reference box, or without a hint list in it, references nothing.
bool References(Track& hint, std::uint32_t track_id) {
  auto* tref = BoxAs<TrefBox>(hint.Trak().FindChild(box_type::kTref));
  HintBox* list = tref != nullptr ? tref->Hint() : nullptr;
  if (list == nullptr) return false;
  const auto& ids = list->TrackIds();
  return std::find(ids.begin(), ids.end(), track_id) != ids.end();
}

}  // namespace

// For boxes of 16 and 12 bytes where the second is "amto", the walk goes from 0 to 16 and returns
// the value at bytes 24 to 27. Since size never exceeds what is left, length - at cannot wrap, and
// the minimum of 8 keeps the walk moving.
std::uint64_t FindRtmpTimeOffset(const std::uint8_t* bytes, std::size_t length) {
  std::size_t at = 0;
  while (length - at >= 8) {
    const std::uint32_t size = Big32(bytes + at);
    // A box that does not fit what is left ends the walk: its neighbours
    // cannot be found.
    if (size < 8 || size > length - at) break;
    // The first "amto" decides: one too short to hold the value gives 0, and later ones are not
    // looked at.
    if (Big32(bytes + at + 4) == kAmto) return size >= 12 ? Big32(bytes + at + 8) : 0;
    at += size;
  }
  return 0;
}

F4FWriter::F4FWriter(const OrvxF4VAllocatorCallBacks& callbacks, const OrvxF4VDocInfo& info,
                     std::unique_ptr<OrvxF4VStream> stream)
    : Writer(callbacks, info, std::move(stream)) {
  // A plain-mode writer writes its samples at once behind the movie box: no
  // fragment carries them.
  SetQueueSampleData(GetMode() == kFragmented);
  SetRandomAccessWanted(false);
}

// Defined here, where the box types held by the unique_ptr members are complete; the header merely
// declares them.
F4FWriter::~F4FWriter() = default;

Track* F4FWriter::AddTrack(const TrackSetup& setup, const TrackReserve& reserve,
                           const std::uint32_t* referenced_ids, std::uint32_t referenced_count) {
  const bool hint = setup.info.handlerType == box_type::kHint;
  if (!hint) return Writer::AddTrack(setup, reserve, referenced_ids, referenced_count);
  if (m_has_hint) ThrowF4VError(kOrvxF4VErrSecondHintTrack);
  TrackReserve room = reserve;
  room.entries.largestCodecHeaderLength += kTimeOffsetRoom;
  Track* track = Writer::AddTrack(setup, room, referenced_ids, referenced_count);
  // Only a track that exists counts: a failed attempt may be retried.
  m_has_hint = true;
  m_hint_timescale = setup.info.timescale;
  return track;
}

// Each further "rtmp" description replaces the offset. One without "amto" sets it to 0, which
// counts as known: AddSampleWithAfra refuses samples while the value is still UINT64_MAX.
SampleDescriptor* F4FWriter::AddSampleDescriptor(std::uint32_t track_id,
                                                 std::unique_ptr<SampleDescriptor> descriptor) {
  SampleDescriptor* added = Writer::AddSampleDescriptor(track_id, std::move(descriptor));
  Track* track = FindTrack(track_id);
  if (added != nullptr && track != nullptr && track->Info().handlerType == box_type::kHint &&
      added->Info().codecType == kRtmp) {
    const auto& header = added->CodecHeader();
    m_time_offset = FindRtmpTimeOffset(header.data(), header.size());
    // Kept beside the offset, which is counted in the hint track's units and must be rescaled for
    // every other track.
    m_offset_timescale = track->Info().timescale;
  }
  return added;
}

void F4FWriter::Close() {
  if (GetMode() == kPlain) {
    // Without fragments the file is finished like any plain one.
    Writer::Close();
    return;
  }
  // A state other than kWritable is kept. No fragment is ended here, so EndF4FFragment has to come
  // first for samples still waiting.
  if (GetState() == kWritable) SetState(kClosed);
  DropStream(false);
}

// Changes the caller's sample: its time becomes the shifted one in the track's timescale. With
// time 5000 and offset 2000, both at 1000 per second, and a track at 48000, the stored time is
// 240000 - 96000 = 144000.
void F4FWriter::AddSampleWithAfra(Track& track, WriterSample& sample, OrvxF4VDataBuffer* block,
                                  bool index) {
  if (m_time_offset == UINT64_MAX) ThrowF4VError(kOrvxF4VErrNoRtmpTimeOffset);
  const std::uint64_t t = sample.info.decodingTime;
  const std::uint32_t a = sample.info.timescale;
  const std::uint32_t media = track.Info().timescale;
  // A caller's timescale of 0 cannot be rescaled from.
  const std::uint64_t time = Rescale(t, a, media, kOrvxF4VErrZeroField);
  const std::uint64_t offset =
      Rescale(m_time_offset, m_offset_timescale, media, kOrvxF4VErrZeroField);
  // Before the stream's own start there is no time to store.
  if (time < offset) ThrowF4VError(kOrvxF4VErrDecodeTimeBackwards);
  sample.info.decodingTime = time - offset;
  sample.info.timescale = media;
  Writer::AddSample(track, sample, block);

  // Created at the first sample, indexed or not, so a fragment with samples has an "afra" even
  // when it has no entries.
  if (!m_afra) m_afra = MakeWith<AfraBox>(Allocator(), nullptr, m_hint_timescale);
  // An empty-edit marker has no bytes an entry could point at.
  const bool marker = sample.info.sampleSize == 0 && (sample.info.flags & 0xFF) == 2;
  // The entry keeps the unshifted time, in the hint track's timescale. Its offset counts from the
  // start of the "mdat" for now, since the distance from the "afra" is not known until
  // EndF4FFragment.
  if (index && !marker && CurrentMdat() != nullptr) {
    m_afra->AddEntry(Rescale(t, a, m_hint_timescale, kOrvxF4VErrZeroField),
                     sample.data_offset - CurrentMdat()->Start());
  }
}

// Both checks come before the first sample is added, so a call they refuse changes nothing. The
// range is summed in 64 bits, as 4294967295 + 2 would wrap to 1 in 32 bits and pass.
void F4FWriter::AddHintSample(Track& hint, Track& media, const OrvxF4VSampleInfo& info,
                              OrvxF4VDataBuffer* block, std::uint32_t payload_offset,
                              std::uint32_t payload_length, bool index) {
  if (!References(hint, media.TrackId())) ThrowF4VError(kOrvxF4VErrUnreferencedTrack);
  // The media sample must lie inside the hint sample's bytes.
  if (std::uint64_t(payload_offset) + payload_length > info.sampleSize) {
    ThrowF4VError(kOrvxF4VErrNullArgument);
  }
  WriterSample packet{info, 0};
  AddSampleWithAfra(hint, packet, block, index);

  // Starts from the caller's info again, not from packet, whose time is already shifted; otherwise
  // the offset would be subtracted twice.
  WriterSample carried{info, 0};
  carried.info.sampleSize = payload_length;
  carried.info.handlerType = media.Info().handlerType;
  // A packet at 1000 with payload_offset 12 puts the media sample at 1012. No block is passed on,
  // because these bytes are already part of the packet.
  carried.data_offset = packet.data_offset + payload_offset;
  AddSampleWithAfra(media, carried, nullptr, false);
}

// One "abst" per fragment: EndF4FFragment moves it out, after which the next may be added. A
// refused block is released before the error is thrown.
void F4FWriter::AddABST(const OrvxF4VDataBuffer& block, std::uint32_t length) {
  if (m_abst) {
    if (block.Release != nullptr) block.Release(block.userData, block.data);
    ThrowF4VError(kOrvxF4VErrSecondAbst);
  }
  try {
    m_abst = MakeWith<UnknownFullBox>(Allocator(), nullptr, 0, box_type::kAbst, length, 0, block);
  } catch (...) {
    // The box never took the block: it is still released exactly once.
    if (block.Release != nullptr) block.Release(block.userData, block.data);
    throw;
  }
}

std::unique_ptr<F4FFragment> F4FWriter::EndF4FFragment(std::uint32_t sequence, std::uint64_t base,
                                                       F4FFragmentEnd& end) {
  // Both conditions are tested before the movie is written or any box is placed.
  if (!m_has_hint) ThrowF4VError(kOrvxF4VErrNoHintTrack);
  if (m_abst && !m_afra) ThrowF4VError(kOrvxF4VErrFragmentWithoutAfra);
  if (!MovieWritten()) WriteMovie();
  CloseMetadata();

  // Positions follow the stored order. With base 1000, an "afra" of 60 bytes and an "abst" of 200,
  // the "abst" starts at 1060 and the base writer's boxes at 1260.
  std::uint64_t at = base;
  if (m_afra) {
    m_afra->SetPosition(at);
    at += m_afra->GetTotalSize();
  }
  if (m_abst) {
    m_abst->SetPosition(at);
    at += m_abst->GetTotalSize();
  }
  // Allocated before EndFragment, so running out of memory here leaves the base writer's fragment
  // open.
  auto fragment = MakeWith<F4FFragment>(Allocator());
  Fragment boxes = EndFragment(sequence, at);

  end.sequence = sequence;
  end.has_samples = boxes.moof != nullptr && boxes.mdat != nullptr;
  end.movie_duration =
      Moov() != nullptr && Moov()->Mvhd() != nullptr ? Moov()->Mvhd()->Duration() : 0;

  // Entries counted from the "mdat" now count from the "afra": with the boxes at 1500 and 1000, an
  // entry of 24 becomes 524. This must come before the "afra" is moved away.
  if (m_afra && boxes.mdat) m_afra->AddToOffsets(boxes.mdat->Start() - m_afra->Start());
  fragment->Afra().Take(std::move(m_afra));
  fragment->Abst().Take(std::move(m_abst));
  fragment->Moof().Take(std::move(boxes.moof));
  fragment->Mdat().Take(std::move(boxes.mdat));
  return fragment;
}

}  // namespace orvx::f4v::impl
