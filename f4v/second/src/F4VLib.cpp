// The value classes over the shared reader and writer. The shared code
// raises its own exception type; every entry here turns it into Exception.
#include "orvx/f4v/F4VLib.h"

#include <cstring>

#include "ClientStream.h"
#include "boxes/SampleDescriptor.h"
#include "boxes/box_types.h"
#include "orvx/f4v/exception.h"
#include "reader/Reader.h"
#include "reader/Sample.h"
#include "reader/SampleIterator.h"
#include "reader/Track.h"
#include "stream/OrvxF4VStream.h"
#include "writer/Writer.h"

namespace orvx::f4v {

namespace box_type = impl::box_type;

// Heap-allocated and shared by the Reader and everything it hands out. Members are destroyed in
// reverse order, so the reader goes first, while the allocator record it was made with still
// exists.
struct ReaderCore {
  OrvxF4VAllocatorCallBacks allocator;
  std::unique_ptr<impl::Reader> reader;
};

// Copies of a Writer share this core, so closing or poisoning the writer through one copy shows in
// the others. The allocator comes first here too, to outlast the writer during destruction.
struct WriterCore {
  OrvxF4VAllocatorCallBacks allocator;
  std::unique_ptr<impl::Writer> writer;
};

namespace {

// Runs the body and passes its result through. Only exception_t is caught, so an Exception raised
// inside the body leaves with its code unchanged, as do std::bad_alloc and a client's own
// exceptions.
template <class Body>
auto Translated(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const exception_t& e) {
    throw Exception(e.code());
  }
}

[[noreturn]] void Raise(std::int32_t code) {
  throw Exception(code);
}

// The codes after which a writer stays usable; any other poisons it.
bool KeepsWriterUsable(std::int32_t code) {
  // Refusals such as 8 (handler mismatch) and 11 (empty sample) are raised before the writer is
  // touched, so work can go on. 47, a short write, is not listed: the file may then hold part of a
  // box, and the writer must not continue.
  return code == 0 || code == 8 || code == 10 || code == 11 || code == 15 || code == 20 ||
         code == 32 || code == 33 || code == 1030 || (code >= 1280 && code <= 1290) ||
         (code >= 1536 && code <= 1542) || (code >= 2048 && code <= 2053) || code == 3072;
}

template <class Record>
void AppendRecord(std::vector<std::uint8_t>& out, const Record& record) {
  // The raw bytes go in with no padding between records, so a second record starts exactly where
  // the first ends, for example at offset 16 after the 16-byte base record.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  out.insert(out.end(), bytes, bytes + sizeof record);
}

template <class Record>
Record TrailingRecord(const OrvxF4VSampleDescInfo* info) {
  Record record;
  // The caller must have laid out a whole Record directly behind *info, as GetInfo does. It is
  // copied out, not cast in place, because that offset need not suit the record's alignment.
  std::memcpy(&record, reinterpret_cast<const std::uint8_t*>(info) + sizeof *info, sizeof record);
  return record;
}

// A fragment's last entry was written with a guessed duration; once the
// track's next sample shows the real one, the entry in the file is fixed, so
// that players which add durations up keep every later sample in place.
void PatchFragmentDurations(impl::Writer& writer) {
  const std::vector<impl::Writer::FragmentRecord>& records = writer.FragmentIndex();
  // With nothing to fix, the stream is not moved at all.
  if (records.empty()) return;
  impl::OrvxF4VStream& stream = *writer.Stream();
  // The writer appends from the current position, so it is remembered here and restored after the
  // patches; otherwise the next write would land inside an older fragment.
  const std::uint64_t position = stream.Tell();
  for (const impl::Writer::FragmentRecord& record : records) {
    stream.Seek(static_cast<std::int64_t>(record.entry_position),
                impl::OrvxF4VStream::kFromBeginning);
    // Overwrites four bytes in place, so nothing after the entry shifts.
    impl::WriteUInt32BE(stream, record.last_duration);
  }
  stream.Seek(static_cast<std::int64_t>(position), impl::OrvxF4VStream::kFromBeginning);
  // Cleared only once all entries are patched and the position is back; left in place, the same
  // records would be written again after the next sample.
  writer.ClearFragmentIndex();
}

}  // namespace

// --- tracks ------------------------------------------------------------------

OrvxF4VTrackInfo GetTrackInfo(Track* track) {
  if (track == nullptr) Raise(kOrvxF4VErrNullArgument);
  return Translated([&] {
    // The refresh has to come before GetInfo, which would otherwise give the duration from an
    // earlier call.
    track->UpdateDuration();
    return track->GetInfo();
  });
}

OrvxF4VTrackEntriesInfo GetTrackEntriesInfo(Track* track) {
  if (track == nullptr) Raise(kOrvxF4VErrNullArgument);
  return Translated([&] {
    track->UpdateEntriesInfo();
    return track->GetEntriesInfo();
  });
}

std::uint32_t GetTrackSampleCount(Track* track) {
  if (track == nullptr) Raise(kOrvxF4VErrNullArgument);
  return Translated([&] { return track->GetSampleCount(); });
}

const char* GetTrackHandlerName(Track* track) {
  if (track == nullptr) Raise(kOrvxF4VErrNullArgument);
  // A track without a name gives an empty literal, so the caller can treat the result as a string
  // without a null check.
  return track->Info().handlerNameLength > 0 ? track->HandlerName() : "";
}

// --- sample descriptors ----------------------------------------------------

SampleDescriptor::SampleDescriptor(impl::SampleDescriptor* descriptor, std::shared_ptr<void> keep)
    : m_descriptor(descriptor), m_keep(std::move(keep)) {}

const OrvxF4VSampleDescInfo* SampleDescriptor::GetInfo() {
  if (m_descriptor == nullptr) return nullptr;
  // Copies made after the first call share this buffer, while copies made earlier build their own.
  // The returned pointer stays good as long as some copy that holds the buffer is alive.
  if (!m_info) {
    auto info = std::make_shared<std::vector<std::uint8_t>>();
    AppendRecord(*info, m_descriptor->Info());
    // The descriptor's dynamic type decides what follows the base record. A descriptor of none of
    // these three kinds yields the base record alone, so the caller must check the kind before
    // reading past it.
    if (const auto* v = dynamic_cast<const impl::VideoSampleDescriptor*>(m_descriptor)) {
      AppendRecord(*info, v->Video());
    } else if (const auto* a = dynamic_cast<const impl::AudioSampleDescriptor*>(m_descriptor)) {
      AppendRecord(*info, a->Audio());
    } else if (const auto* r = dynamic_cast<const impl::RtmpSampleDescriptor*>(m_descriptor)) {
      AppendRecord(*info, r->Rtmp());
    }
    m_info = std::move(info);
  }
  return reinterpret_cast<const OrvxF4VSampleDescInfo*>(m_info->data());
}

void SampleDescriptor::CopyCodecHeaderData(void* buffer) const {
  if (m_descriptor == nullptr) Raise(kOrvxF4VErrNullArgument);
  const std::vector<std::uint8_t>& header = m_descriptor->CodecHeader();
  // An empty header returns before the buffer is looked at, so a null buffer is accepted when
  // there is nothing to copy.
  if (header.empty()) return;
  if (buffer == nullptr) Raise(kOrvxF4VErrNullArgument);
  std::memcpy(buffer, header.data(), header.size());
}

// --- samples and iterators -------------------------------------------------

Sample::Sample(std::shared_ptr<impl::Sample> sample, std::shared_ptr<ReaderCore> reader)
    : m_sample(std::move(sample)), m_reader(std::move(reader)) {}

OrvxF4VSampleInfo Sample::GetInfo() const {
  if (!m_sample) Raise(kOrvxF4VErrNullArgument);
  OrvxF4VSampleInfo info = m_sample->info;
  // Set on the copy, so the caller sees 32 whatever the stored record holds.
  info.size = 32;
  return info;
}

Track* Sample::GetTrack() const {
  return m_sample ? m_sample->track : nullptr;
}

SampleDescriptor Sample::GetSampleDescriptor() const {
  if (!m_sample) return {};
  // The raw descriptor pointer is paired with the reader's core, so the descriptor stays usable
  // after the sample and the Reader object are gone.
  return SampleDescriptor(m_sample->descriptor, m_reader);
}

void Sample::CopyData(void* buffer) const {
  if (!m_sample) Raise(kOrvxF4VErrNullArgument);
  Translated([&] { m_sample->CopyData(buffer); });
}

// Takes ownership of the raw iterator. Copies of a SampleIterator share it, so advancing one copy
// advances them all. The reader member is declared first and so is released after the iterator.
SampleIterator::SampleIterator(std::shared_ptr<ReaderCore> reader, impl::DocIterator* iterator)
    : m_reader(std::move(reader)), m_iterator(iterator) {}

bool SampleIterator::HasMoreEntries() const {
  return m_iterator && Translated([&] { return m_iterator->HasMoreEntries() != 0; });
}

Sample SampleIterator::GetNextEntry() {
  if (!m_iterator) return {};
  // The shared pointer takes over the sample returned here; an end of data becomes an empty
  // Sample, whose GetInfo and CopyData raise 20.
  std::shared_ptr<impl::Sample> next(Translated([&] { return m_iterator->GetNextEntry(); }));
  if (!next) return {};
  return Sample(std::move(next), m_reader);
}

// Copies share the track list, but each has its own cursor and walks it independently.
TrackIterator::TrackIterator(std::shared_ptr<ReaderCore> reader, std::vector<Track*> tracks)
    : m_reader(std::move(reader)),
      m_tracks(std::make_shared<std::vector<Track*>>(std::move(tracks))) {}

Track* TrackIterator::GetNextEntry() {
  if (!m_tracks || m_cursor >= m_tracks->size()) return nullptr;
  return (*m_tracks)[m_cursor++];
}

// --- reader ------------------------------------------------------------------

Reader::Reader(OrvxIStream& stream, WarningHandler* warnings, Allocator* allocator) {
  auto core = std::make_shared<ReaderCore>();
  core->allocator = impl::client::AllocatorRecord(allocator);
  auto adapter = std::make_unique<impl::client::InputStream>(stream, warnings);
  // The reader is built from the record inside the heap-allocated core, whose address no longer
  // changes. If construction throws, the core goes with its last pointer and m_core is never set.
  core->reader =
      Translated([&] { return MakeWith<impl::Reader>(core->allocator, std::move(adapter)); });
  // Set before any iterator can be made, so GetSamples gives stored times: a track that opens with
  // an empty edit of 500 still starts at 0.
  core->reader->SetEditPolicy(impl::EditPolicy::kIgnoreEditLists);
  m_core = std::move(core);
}

OrvxF4VDocInfo Reader::GetDocInfo() const {
  return Translated([&] { return m_core->reader->Document().GetDocInfo(); });
}

TrackIterator Reader::GetTracks() const {
  return TrackIterator(m_core, m_core->reader->Tracks());
}

SampleIterator Reader::GetSamples(OrvxF4VTime start, OrvxF4VTime end) const {
  impl::DocIterator* iterator = Translated([&] {
    return m_core->reader->GetSamples({start.time, start.timescale}, {end.time, end.timescale});
  });
  return SampleIterator(m_core, iterator);
}

// --- writer ------------------------------------------------------------------

Writer::Writer(OrvxIOStream& stream, const OrvxF4VDocInfo& info, Allocator* allocator) {
  // Checked before the adapter exists, so a refused document leaves the client's stream untouched.
  if (info.timescale == 0) Raise(kOrvxF4VErrZeroField);
  auto core = std::make_shared<WriterCore>();
  core->allocator = impl::client::AllocatorRecord(allocator);
  auto adapter = std::make_unique<impl::client::OutputStream>(stream);
  core->writer =
      Translated([&] { return MakeWith<impl::Writer>(core->allocator, info, std::move(adapter)); });
  m_core = std::move(core);
}

// Drops this object's share of the core. Other copies, and descriptors from AddSampleDescriptor,
// keep the writer alive.
Writer::~Writer() = default;

void Writer::Flush() {
  impl::Writer& w = *m_core->writer;
  // A closed writer has given its stream back: nothing can be written.
  if (w.GetState() != impl::Writer::kWritable) Raise(kOrvxF4VErrNotWritable);
  Translated([&] {
    try {
      // Any exception here poisons the writer, even one whose code AddSample would forgive,
      // because the fragment may be half written.
      w.EndFragment(0, 0);
    } catch (...) {
      w.SetState(impl::Writer::kPoisoned);
      throw;
    }
  });
}

void Writer::Close() {
  Translated([&] { m_core->writer->Close(); });
}

Track* Writer::AddTrack(const OrvxF4VTrackInfo& info, const OrvxF4VTrackEntriesInfo& entries,
                        std::uint32_t reserve, const char* handler_name) {
  if (info.timescale == 0) Raise(kOrvxF4VErrZeroField);
  impl::Writer& w = *m_core->writer;
  if (w.GetState() != impl::Writer::kWritable) Raise(kOrvxF4VErrNotWritable);
  OrvxF4VTrackInfo copy = info;
  // The caller's duration is discarded; a new track starts with no samples and therefore at zero.
  copy.duration = 0;
  std::vector<std::uint8_t> name;
  if (info.handlerNameLength != 0) {
    if (handler_name == nullptr) Raise(kOrvxF4VErrNullArgument);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(handler_name);
    name.assign(bytes, bytes + info.handlerNameLength);
    // The length may or may not count the terminator. "Sound" with length 5 gains a zero byte and
    // becomes 6; with length 6 its last byte is already zero and nothing is added.
    if (name.back() != 0) {
      name.push_back(0);
      copy.handlerNameLength += 1;
    }
  }
  // setup points into the local name vector, which has to live until AddTrack returns.
  impl::TrackSetup setup{copy, name.empty() ? nullptr : name.data()};
  const bool fragmented = w.GetMode() == impl::Writer::kFragmented;
  // The fragmented layout reserves no sample-table room, whatever the caller asked for.
  impl::TrackReserve room{entries, fragmented ? 0 : reserve};
  return Translated([&] { return w.AddTrack(setup, room, nullptr, 0); });
}

SampleDescriptor Writer::AddSampleDescriptor(Track* track, const OrvxF4VSampleDescInfo* info,
                                             const OrvxF4VDataBuffer& codec_header) {
  impl::Writer& w = *m_core->writer;
  if (w.GetState() != impl::Writer::kWritable) Raise(kOrvxF4VErrNotWritable);
  if (track == nullptr || info == nullptr) Raise(kOrvxF4VErrNullArgument);
  const std::uint32_t handler = track->Info().handlerType;
  if (info->handlerType != handler) Raise(kOrvxF4VErrHandlerMismatch);
  // With a declared length of 0 the data pointer is ignored, even if one was given.
  const void* bytes = info->codecHeaderLength > 0 ? codec_header.data : nullptr;
  if (info->codecHeaderLength > 0 && bytes == nullptr) Raise(kOrvxF4VErrNullArgument);
  std::unique_ptr<impl::SampleDescriptor> made;
  // The handler selects which trailing record is read. Other handlers, and hint tracks with a
  // codec other than "rtmp", take the last branch, which reads nothing past the base record, so
  // for them the caller may pass the base record alone.
  if (handler == box_type::kVide) {
    made = impl::SampleDescriptor::CreateVideo(*info, bytes,
                                               TrailingRecord<OrvxF4VVideoSampleDescInfo>(info));
  } else if (handler == box_type::kSoun) {
    made = impl::SampleDescriptor::CreateAudio(*info, bytes,
                                               TrailingRecord<OrvxF4VAudioSampleDescInfo>(info));
  } else if (handler == box_type::kHint && info->codecType == impl::FourCC("rtmp")) {
    made = impl::SampleDescriptor::CreateRtmp(*info, bytes,
                                              TrailingRecord<OrvxF4VRtmpSampleDescInfo>(info));
  } else {
    made = impl::SampleDescriptor::Create(*info, bytes);
  }
  impl::SampleDescriptor* added =
      Translated([&] { return w.AddSampleDescriptor(track->TrackId(), std::move(made)); });
  // Reached only when the descriptor was added; a throw anywhere above leaves the buffer with the
  // caller.
  if (codec_header.Release != nullptr)
    codec_header.Release(codec_header.userData, codec_header.data);
  return SampleDescriptor(added, m_core);
}

void Writer::SetSampleDescriptor(Track* track, const SampleDescriptor& descriptor) {
  if (track == nullptr || descriptor.Get() == nullptr) Raise(kOrvxF4VErrNullArgument);
  // Only the track's id and the descriptor's index reach the writer, not the descriptor object
  // itself.
  Translated(
      [&] { m_core->writer->SetSampleDescriptor(track->TrackId(), descriptor.Get()->Index()); });
}

void Writer::AddSample(Track* track, const OrvxF4VDataBuffer& data, const OrvxF4VSampleInfo& info) {
  // Declared ahead of all checks, so its destructor releases the block on success and on each
  // throw below, including the state check.
  struct ReleaseOnExit {
    const OrvxF4VDataBuffer& block;
    ~ReleaseOnExit() {
      if (block.Release != nullptr) block.Release(block.userData, block.data);
    }
  } release{data};
  impl::Writer& w = *m_core->writer;
  // This check and the next sit outside the try block, so they leave the writer's state alone. A
  // closed writer answers 20 here, whereas Flush answers 48.
  if (w.GetState() != impl::Writer::kWritable) Raise(kOrvxF4VErrNullArgument);
  if (track == nullptr) Raise(kOrvxF4VErrNullArgument);
  try {
    if (info.handlerType != track->Info().handlerType) Raise(kOrvxF4VErrHandlerMismatch);
    // Only the low byte of the flags counts: 0x102 masks to 2 and lets an empty sample through,
    // while flags of 0 with size 0 raise 11.
    if (info.sampleSize == 0 && (info.flags & 0xFF) != 2) Raise(kOrvxF4VErrEmptySample);
    if (info.sampleSize > 0 && data.data == nullptr) Raise(kOrvxF4VErrNullArgument);
    impl::WriterSample sample{info, 0};
    // The writer releases nothing of ours: the block goes back on exit.
    OrvxF4VDataBuffer lent = data;
    // Without this the block could be released twice, once by the writer and once by the guard
    // above.
    lent.Release = nullptr;
    Translated([&] {
      w.AddSample(*track, sample, &lent);
      // Has to follow AddSample, since the new sample is what reveals the previous one's duration.
      // A failure while patching is judged by the same code list as a failure while adding.
      PatchFragmentDurations(w);
    });
  } catch (const Exception& e) {
    if (!KeepsWriterUsable(e.code())) w.SetState(impl::Writer::kPoisoned);
    throw;
  } catch (...) {
    // Reached by exceptions other than Exception, such as std::bad_alloc or one thrown by the
    // client's stream. How much was written is then unknown, so the writer is not used again.
    w.SetState(impl::Writer::kPoisoned);
    throw;
  }
}

}  // namespace orvx::f4v
