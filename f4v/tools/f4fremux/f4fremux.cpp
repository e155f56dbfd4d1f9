// f4fremux: reads a movie through orvx_F4V and writes it again as F4F: an
// RTMP hint track whose packets carry the media samples, the media tracks
// pointing into those packets, a fragment about every 2 s starting at a
// video key frame, each with an "afra" index of its key frames and an
// "abst" bootstrap. The movie box and the fragments are laid out in one
// file, each fragment at its base offset. Test and benchmark tool.
#include "f4fremux.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "f4v_handles.h"
#include "file_stream.h"
#include "meetrix/platform/output_file.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "tool_usage.h"

namespace {

// Packs four characters with the first one in the highest byte, so FourCC("vide") is 0x76696465.
// Each char goes through uint8_t first, because a negative char would otherwise spread its sign
// bits over the other bytes.
constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}
constexpr std::uint32_t kVide = FourCC("vide");
constexpr std::uint32_t kSoun = FourCC("soun");
constexpr std::uint32_t kHint = FourCC("hint");
constexpr std::uint32_t kRtmp = FourCC("rtmp");
// Ticks per second of the hint track, the bootstrap and the index file. At 1000, the results of
// Milliseconds() go into the run tables and index entries without further scaling.
constexpr std::uint32_t kHintTimescale = 1000;

// Exit statuses next to 0 for success. kContractBroken is for a run in which no library call
// reported an error, but the final counts in Finish() show that buffers were not handled as
// agreed.
constexpr int kUsage = 1;
constexpr int kFileError = 2;
constexpr int kLibraryError = 3;
constexpr int kContractBroken = 4;

// Thrown from anywhere below and caught in RunF4FRemux(), which prints the message and returns
// exit_code. Unwinding runs ~Remux(), so handles and lent blocks are cleaned up on the way out.
struct Failure {
  int exit_code;
  std::string message;
};

// Turns a library error into a Failure. The text in what names the step, so error 7 while opening
// reads "opening the input: f4v error:7".
void Check(OrvxF4VError code, const char* what) {
  if (code != kOrvxF4VOk) {
    throw Failure{kLibraryError, std::string(what) + ": f4v error:" + std::to_string(code)};
  }
}

using meetrix::f4vtools::DescriptorIteratorHandle;
using meetrix::f4vtools::F4FWriterHandle;
using meetrix::f4vtools::FileHandle;
using meetrix::f4vtools::FragmentHandle;
using meetrix::f4vtools::Into;
using meetrix::f4vtools::ReaderHandle;
using meetrix::f4vtools::SampleHandle;
using meetrix::f4vtools::SampleIteratorHandle;
using meetrix::f4vtools::TrackIteratorHandle;

// --- input ----------------------------------------------------------------

// --- what the library is lent and what it writes ---------------------------

// Every block lent to the library comes from here and must come back
// exactly once.
struct Lender {
  Lender() = default;
  // Buffers handed out carry the address of this object, and a copy would free the same blocks a
  // second time. This also keeps Remux from being copied.
  Lender(const Lender&) = delete;
  Lender& operator=(const Lender&) = delete;
  // A run that failed may leave blocks lent.
  ~Lender() {
    for (const void* block : out) std::free(const_cast<void*>(block));
  }

  // Blocks lent and not yet returned. Finish() requires it to be empty once the writer is gone.
  std::set<const void*> out;
  std::uint64_t lent = 0;
  std::uint64_t returned = 0;
  std::uint64_t wrong = 0;  // released twice, or never lent

  OrvxF4VDataBuffer Lend(const std::vector<std::uint8_t>& bytes) {
    // An empty header still gets a one-byte block, so each loan has its own non-null address to be
    // tracked by, while the bytes argument stays with the caller.
    void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (block == nullptr) throw Failure{kLibraryError, "out of memory"};
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    out.insert(block);
    ++lent;
    OrvxF4VDataBuffer b;
    b.size = 16;
    b.data = block;
    b.userData = this;
    b.Release = [](void* user, const void* data) {
      auto* self = static_cast<Lender*>(user);
      // erase() returns 0 for an address that is not on loan. Such a release is only counted, not
      // passed to free(), so the run survives to report it in Finish().
      if (self->out.erase(data) != 1) {
        ++self->wrong;
        return;
      }
      ++self->returned;
      std::free(const_cast<void*>(data));
    };
    return b;
  }
};

// The movie buffer: the size is announced once, and every write must land
// inside it.
struct MovieBuffer {
  // Sized by SetMoovSize and filled by Write. Finish() puts these bytes at the front of the output
  // file.
  std::vector<std::uint8_t> bytes;
  int size_calls = 0;
  std::uint64_t stray_writes = 0;

  // The callbacks reach this object through userData, so it must stay at the same address while
  // the writer can still call them.
  OrvxF4VMoovBufferCallBacks Record() {
    OrvxF4VMoovBufferCallBacks r;
    r.size = 16;
    r.userData = this;
    r.SetMoovSize = [](void* user, std::uint32_t bytes) {
      auto* self = static_cast<MovieBuffer*>(user);
      ++self->size_calls;
      self->bytes.resize(bytes);
      return kOrvxF4VOk;
    };
    r.Write = [](void* user, std::uint32_t position, const void* data, std::uint32_t length,
                 std::uint32_t* count) {
      auto* self = static_cast<MovieBuffer*>(user);
      // The sum is taken in 64 bits: position 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32
      // bits and pass the test. A write that ends exactly at the buffer's end is accepted.
      if (std::uint64_t(position) + length > self->bytes.size()) {
        ++self->stray_writes;
        return kOrvxF4VErrShortWrite;
      }
      std::memcpy(self->bytes.data() + position, data, length);
      *count = length;
      return kOrvxF4VOk;
    };
    return r;
  }
};

// Appends big-endian, as the box fields need: 0x01020304 becomes 01 02 03 04.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v >> 32));
  Put32(out, static_cast<std::uint32_t>(v));
}
// Overwrites four bytes in place, big-endian, without a range check. The caller must make sure
// that at + 4 does not exceed the size, as Finish() does before each patch.
void PutAt32(std::vector<std::uint8_t>& out, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The bootstrap of the fragments so far: one segment, one run entry per
// fragment, in milliseconds.
std::vector<std::uint8_t> Bootstrap(
    std::uint32_t version, std::uint64_t now,
    const std::vector<std::pair<std::uint64_t, std::uint32_t>>& runs) {
  std::vector<std::uint8_t> b;
  Put32(b, version);
  b.push_back(0);  // profile, live, update
  Put32(b, kHintTimescale);
  Put64(b, now);
  Put64(b, 0);     // SMPTE time code offset
  b.push_back(0);  // movie identifier ""
  b.push_back(0);  // server entries
  b.push_back(0);  // quality entries
  b.push_back(0);  // DRM data ""
  b.push_back(0);  // metadata ""
  b.push_back(1);  // segment run tables
  // Size of the segment run box: 12 bytes of length, type, version and flags, 1 for the quality
  // count, 4 for the entry count and 8 for the single entry, 25 in all. It must change along with
  // the fields below.
  Put32(b, 12 + 1 + 4 + 8);
  for (char c : {'a', 's', 'r', 't'}) b.push_back(static_cast<std::uint8_t>(c));
  Put32(b, 0);
  b.push_back(0);
  // One entry: starting at segment 1, each segment holds runs.size() fragments. The count grows
  // with each new bootstrap because all fragments stay in the same segment.
  Put32(b, 1);
  Put32(b, 1);
  Put32(b, static_cast<std::uint32_t>(runs.size()));
  b.push_back(1);  // fragment run tables
  // Same 12-byte start, then 4 for the timescale, 1 for the quality count, 4 for the entry count
  // and 16 for each run. Two runs give 53.
  Put32(b, static_cast<std::uint32_t>(12 + 4 + 1 + 4 + 16 * runs.size()));
  for (char c : {'a', 'f', 'r', 't'}) b.push_back(static_cast<std::uint8_t>(c));
  Put32(b, 0);
  Put32(b, kHintTimescale);
  b.push_back(0);
  Put32(b, static_cast<std::uint32_t>(runs.size()));
  // Each run is a fragment number counted from 1, its start and its duration. Runs {0, 2500} and
  // {2500, 2100} are written as 1, 0, 2500 and 2, 2500, 2100.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Put32(b, static_cast<std::uint32_t>(i + 1));
    Put64(b, runs[i].first);
    Put32(b, runs[i].second);
  }
  return b;
}

// Rounded to nearest, as the library rescales.
std::uint64_t Milliseconds(std::uint64_t t, std::uint32_t timescale) {
  // The timescale must not be 0; Copy() drops such samples before it gets here. Adding half the
  // divisor does the rounding: 500 ticks at 30000 per second are 16.67 ms and give 17, where plain
  // division would give 16.
  return (t * 1000 + timescale / 2) / timescale;
}

// Ties a track of the reader to the one created for it in the writer. The descriptors map
// translates the reader's description pointers into the writer's, and current is the one in force
// for the next sample.
struct MediaTrack {
  OrvxF4VTrack* source = nullptr;
  OrvxF4VTrack* written = nullptr;
  bool video = false;
  std::map<OrvxF4VSampleDescriptor*, OrvxF4VSampleDescriptor*> descriptors;
  OrvxF4VSampleDescriptor* current = nullptr;
};

// Command line settings, with the defaults used when an option is absent. An empty index means
// that no separate index file is written.
struct Options {
  std::uint32_t fragment_ms = 2000;
  bool abst = true;
  std::string input, output, index;
};

class Remux {
 public:
  explicit Remux(const Options& options) : m_options(options) {}
  // The writer gives back what it was lent before anything else goes.
  ~Remux() {
    // Members are destroyed in reverse order of declaration, so m_lender and m_movie would go
    // before m_f4f, although the writer's callbacks point into both. Closing the writer here first
    // keeps those pointers valid.
    m_f4f.reset();
    m_reader.reset();
  }

  // The order matters: tracks and descriptions must exist before samples are copied, and the
  // writer must be closed and released before Finish() counts the lent blocks.
  void Run() {
    std::vector<std::string> outputs = {m_options.output};
    if (!m_options.index.empty()) outputs.push_back(m_options.index);
    const std::string inputs[] = {m_options.input};
    meetrix::platform::CheckOutputs(outputs, inputs);
    m_input.reset(std::fopen(m_options.input.c_str(), "rb"));
    if (m_input == nullptr)
      throw Failure{kFileError, m_options.input + ": " + std::strerror(errno)};
    struct stat st {};
    // The file size is used as the upper bound for sample sizes, and only a regular file has a
    // dependable st_size. A pipe is refused here.
    if (::fstat(::fileno(m_input.get()), &st) != 0 || !S_ISREG(st.st_mode))
      throw Failure{kFileError, m_options.input + ": not a regular file"};
    m_input_size = static_cast<std::uint64_t>(st.st_size);
    OrvxF4VIStreamCallBacks stream = orvx::f4v::tools::FileStream(m_input.get());
    OrvxF4VWarningHandlerCallBacks warnings;
    warnings.userData = nullptr;
    OrvxF4VAllocatorCallBacks heap;
    heap.userData = nullptr;
    Check(OrvxF4VDocOpenForRead(&stream, &warnings, &heap, Into(m_reader)), "opening the input");
    OpenWriter(heap);
    AddTracks();
    Copy();
    Check(OrvxF4FCloseWriter(m_f4f.get()), "closing the writer");
    // Destroying the handle gives the writer its last chance to return lent blocks. Finish()
    // treats whatever is still out as a broken contract.
    m_f4f.reset();
    Finish();
  }

 private:
  void OpenWriter(const OrvxF4VAllocatorCallBacks& heap) {
    OrvxF4VDocInfo source{};
    Check(OrvxF4VReaderGetDocInfo(m_reader.get(), &source), "reading the movie header");
    // The new movie header starts as a copy of the source's; only the fields set below differ.
    OrvxF4VDocInfo info = source;
    info.size = 48;
    info.fragmented = 1;
    info.duration = 0;
    m_movie_record = m_movie.Record();
    Check(OrvxF4FDocCreateNewUsingMoovBuffer(&m_movie_record, &info, &heap, Into(m_f4f)),
          "creating the writer");
    // m_writer is a view into m_f4f for the ordinary track calls. It has no handle of its own and
    // must not be used after m_f4f is reset.
    Check(OrvxF4FWriterGetF4VWriterRef(m_f4f.get(), &m_writer), "getting the writer");
  }

  // Adds the media tracks first, because the hint track is created with the list of written tracks
  // it refers to. The RTMP description comes last and needs a pass over the samples for its
  // largest packet.
  void AddTracks() {
    {
      TrackIteratorHandle tracks;
      Check(OrvxF4VReaderGetTracks(m_reader.get(), Into(tracks)), "listing tracks");
      for (int more = 0;
           OrvxF4VTrackIteratorHasMoreEntries(tracks.get(), &more) == kOrvxF4VOk && more;) {
        OrvxF4VTrack* track = nullptr;
        Check(OrvxF4VTrackIteratorGetNextEntry(tracks.get(), &track), "listing tracks");
        OrvxF4VTrackInfo info{};
        Check(OrvxF4VTrackGetInfo(track, &info), "reading a track");
        // Tracks of other kinds get no entry in m_tracks, so Find() later returns null for their
        // samples and Copy() passes over them.
        if (info.handlerType != kVide && info.handlerType != kSoun) continue;
        AddMediaTrack(track, info);
      }
    }
    if (m_tracks.empty()) throw Failure{kFileError, m_options.input + ": no audio or video track"};

    OrvxF4VTrackInfo hint{};
    hint.size = 72;
    hint.handlerType = kHint;
    hint.timescale = kHintTimescale;
    std::memcpy(hint.language.code, "und", 4);
    const char name[] = "RTMP Hint";
    hint.handlerNameLength = sizeof name;
    const std::vector<std::uint8_t> amto = {0, 0, 0, 12, 'a', 'm', 't', 'o', 0, 0, 0, 0};
    OrvxF4VTrackEntriesInfo entries{16, 1, 0, static_cast<std::uint32_t>(amto.size())};
    std::vector<OrvxF4VTrack*> media;
    for (const MediaTrack& t : m_tracks) media.push_back(t.written);
    OrvxF4FHintTrackRecord record{8, 2};
    Check(OrvxF4FWriterAddHintTrack(m_f4f.get(), &record, &hint, &entries, 0, name, media.data(),
                                    static_cast<std::uint32_t>(media.size()), &m_hint),
          "adding the hint track");
    OrvxF4VSampleDescInfo desc{16, static_cast<std::uint32_t>(amto.size()), kRtmp, kHint};
    OrvxF4VRtmpSampleDescInfo rtmp{12, 1, 1, LargestPacket()};
    OrvxF4VDataBuffer header = m_lender.Lend(amto);
    OrvxF4VSampleDescriptor* added = nullptr;
    Check(OrvxF4VWriterAddRtmpSampleDescriptor(m_writer, m_hint, &desc, &rtmp, &header, &added),
          "adding the RTMP description");
  }

  void AddMediaTrack(OrvxF4VTrack* source, OrvxF4VTrackInfo info) {
    MediaTrack t;
    t.source = source;
    t.video = info.handlerType == kVide;
    OrvxF4VTrackEntriesInfo entries{};
    Check(OrvxF4VTrackGetEntriesInfo(source, &entries), "reading a track");
    // The extra zero byte ends the string, and an empty name still yields a valid "" for the call
    // below.
    std::vector<char> name(info.handlerNameLength + 1, 0);
    if (info.handlerNameLength > 0)
      Check(OrvxF4VReaderCopyHandlerName(source, name.data()), "reading a track");
    Check(OrvxF4VWriterAddTrack(m_writer, &info, &entries, 0, name.data(), &t.written),
          "adding a track");

    DescriptorIteratorHandle list;
    Check(OrvxF4VTrackGetSampleDescriptors(source, Into(list)), "listing descriptions");
    for (int more = 0;
         OrvxF4VSampleDescriptorIteratorHasMoreEntries(list.get(), &more) == kOrvxF4VOk && more;) {
      OrvxF4VSampleDescriptor* d = nullptr;
      Check(OrvxF4VSampleDescriptorIteratorGetNextEntry(list.get(), &d), "listing descriptions");
      OrvxF4VSampleDescInfo di{};
      Check(OrvxF4VSampleDescriptorGetInfo(d, &di), "reading a description");
      std::vector<std::uint8_t> header(di.codecHeaderLength);
      if (!header.empty())
        Check(OrvxF4VSampleDescriptorCopyCodecHeaderData(d, header.data()),
              "reading a description");
      OrvxF4VDataBuffer lent = m_lender.Lend(header);
      OrvxF4VSampleDescriptor* added = nullptr;
      if (t.video) {
        OrvxF4VVideoSampleDescInfo video{};
        Check(OrvxF4VSampleDescriptorGetVideoInfo(d, &video), "reading a description");
        Check(
            OrvxF4VWriterAddVideoSampleDescriptor(m_writer, t.written, &di, &video, &lent, &added),
            "adding a video description");
      } else {
        OrvxF4VAudioSampleDescInfo audio{};
        Check(OrvxF4VSampleDescriptorGetAudioInfo(d, &audio), "reading a description");
        Check(
            OrvxF4VWriterAddAudioSampleDescriptor(m_writer, t.written, &di, &audio, &lent, &added),
            "adding an audio description");
      }
      // Keyed by the reader's pointer, which Copy() looks up again with the pointer each sample
      // reports.
      t.descriptors[d] = added;
      // The first description added counts as the one in force, so Copy() makes a switch call only
      // when a sample uses another.
      if (t.current == nullptr) t.current = added;
    }
    m_tracks.push_back(std::move(t));
  }

  // Returns null for a track that was not taken over. The pointer leads into m_tracks and would
  // dangle if the vector grew, so use it only after AddTracks() is done.
  MediaTrack* Find(OrvxF4VTrack* source) {
    for (MediaTrack& t : m_tracks)
      if (t.source == source) return &t;
    return nullptr;
  }

  // The packets of a sample: an 11-byte tag header, the codec's own bytes
  // (5 for AVC video, 2 for AAC audio), then the sample.
  static std::uint32_t PacketHeaderLength(bool video) { return 11 + (video ? 5 : 2); }

  // Runs through the samples once before Copy() does, since the RTMP description needs the maximum
  // packet size up front. Samples of tracks left out count too, so the result is an upper bound.
  std::uint32_t LargestPacket() {
    std::uint32_t largest = 0;
    SampleIteratorHandle samples;
    Check(OrvxF4VReaderGetAllSamples(m_reader.get(), Into(samples)), "listing samples");
    for (int more = 0;
         OrvxF4VSampleIteratorHasMoreEntries(samples.get(), &more) == kOrvxF4VOk && more;) {
      SampleHandle sample;
      Check(OrvxF4VSampleIteratorGetNextEntry(samples.get(), Into(sample)), "listing samples");
      OrvxF4VSampleInfo info{};
      Check(OrvxF4VSampleGetInfo(sample.get(), &info), "reading a sample");
      CheckInsideInput(info.sampleSize);
      if (info.sampleSize > largest) largest = info.sampleSize;
    }
    // Uses the longer video header for both kinds. A largest sample of 5000 bytes gives 5016,
    // though an audio packet of that size would need only 5013.
    return largest + PacketHeaderLength(true);
  }

  // The second pass over the samples: each is read, may close the current fragment, and is then
  // added to the open one. The cut is decided before the packet is added, so the sample that
  // triggers it opens the next fragment.
  void Copy() {
    const bool has_video = [&] {
      for (const MediaTrack& t : m_tracks)
        if (t.video) return true;
      return false;
    }();
    SampleIteratorHandle samples;
    Check(OrvxF4VReaderGetAllSamples(m_reader.get(), Into(samples)), "listing samples");
    std::vector<std::uint8_t> data;
    for (int more = 0;
         OrvxF4VSampleIteratorHasMoreEntries(samples.get(), &more) == kOrvxF4VOk && more;) {
      SampleHandle sample;
      Check(OrvxF4VSampleIteratorGetNextEntry(samples.get(), Into(sample)), "reading samples");
      OrvxF4VSampleInfo info{};
      OrvxF4VTrack* source = nullptr;
      OrvxF4VSampleDescriptor* descriptor = nullptr;
      Check(OrvxF4VSampleGetInfo(sample.get(), &info), "reading a sample");
      Check(OrvxF4VSampleGetTrack(sample.get(), &source), "reading a sample");
      Check(OrvxF4VSampleGetSampleDescriptor(sample.get(), &descriptor), "reading a sample");
      CheckInsideInput(info.sampleSize);
      data.resize(info.sampleSize);
      const OrvxF4VError copied =
          info.sampleSize > 0 ? OrvxF4VSampleCopyData(sample.get(), data.data()) : kOrvxF4VOk;
      // A short sample means a truncated input, so it is reported as a file error rather than a
      // library error.
      if (copied == kOrvxF4VErrShortSample) PastTheEnd();
      Check(copied, "copying a sample");
      MediaTrack* track = Find(source);
      // A zero timescale would make Milliseconds() divide by zero.
      if (track == nullptr || info.timescale == 0) continue;
      // An empty sample is passed on only if the low byte of its flags is 2.
      if (info.sampleSize == 0 && (info.flags & 0xFF) != 2) continue;

      const std::uint64_t ms = Milliseconds(info.decodingTime, info.timescale);
      const bool key = (info.flags & 1) != 0;
      // With video, only a video key frame may start a new fragment, so one can run longer than
      // asked. Without video, any sample may.
      const bool cut_here = has_video ? track->video && key : true;
      // With a limit of 2000 and key frames at 0, 1000 and 2500 ms, the cut falls at 2500. That
      // time ends the old fragment and, just below, starts the new one, so the runs meet without a
      // gap.
      if (m_fragment_has_samples && cut_here && ms >= m_fragment_start + m_options.fragment_ms) {
        EndFragment(ms);
      }
      if (!m_fragment_has_samples) {
        m_fragment_start = ms;
        m_fragment_has_samples = true;
      }
      auto mapped = track->descriptors.find(descriptor);
      // The switch must come before AddPacket() so that it covers this sample. A description
      // missing from the map leaves the current one in force.
      if (mapped != track->descriptors.end() && mapped->second != track->current) {
        track->current = mapped->second;
        Check(OrvxF4VWriterSetSampleDescriptor(m_writer, track->written, track->current),
              "switching descriptions");
      }
      AddPacket(*track, info, data, key);
      // A maximum, because a sample of one track may come after a later-timed sample of another.
      m_end_ms = std::max(m_end_ms, ms);
    }
    // No sample follows to mark the end of the last fragment, so it ends 1 ms after the latest
    // decoding time: 4980 gives 4981. This keeps its duration above zero even when it holds a
    // single sample.
    if (m_fragment_has_samples)
      EndFragment(m_last_end_ms > m_end_ms ? m_last_end_ms : m_end_ms + 1);
    // The movie box goes out with the first fragment: without one there is
    // nothing to write.
    if (m_offsets.empty()) throw Failure{kFileError, m_options.input + ": no samples to write"};
  }

  // A sample larger than the whole input cannot lie inside it: refused
  // before anything is sized after it.
  void CheckInsideInput(std::uint32_t sample_size) const {
    if (sample_size > m_input_size) PastTheEnd();
  }
  [[noreturn]] void PastTheEnd() const {
    throw Failure{kFileError, m_options.input + ": a sample reaches past the end of the file"};
  }

  // Wraps one sample in an FLV tag and lends it to the writer as a hint sample. The payload record
  // says where the media bytes lie inside the packet, so the media track can point there instead
  // of storing them twice.
  void AddPacket(MediaTrack& track, const OrvxF4VSampleInfo& info,
                 const std::vector<std::uint8_t>& data, bool key) {
    const std::uint32_t header = PacketHeaderLength(track.video);
    // The tag's length field leaves out its own 11-byte header. A video sample of 1000 bytes has
    // header 16, body 1005 and a packet of 1016 bytes.
    const std::uint32_t body = header - 11 + info.sampleSize;
    const std::uint64_t ms = Milliseconds(info.decodingTime, info.timescale);
    std::vector<std::uint8_t> packet;
    packet.reserve(header + info.sampleSize);
    packet.push_back(track.video ? 9 : 8);
    for (int s = 16; s >= 0; s -= 8) packet.push_back(static_cast<std::uint8_t>(body >> s));
    // The low 24 bits of the time come first and the top byte follows them, as FLV orders it:
    // 0x01020304 is stored as 02 03 04 01.
    for (int s = 16; s >= 0; s -= 8) packet.push_back(static_cast<std::uint8_t>(ms >> s));
    packet.push_back(static_cast<std::uint8_t>(ms >> 24));
    packet.insert(packet.end(), {0, 0, 0});
    if (track.video) {
      // Widened to 64 bits before multiplying so that a large offset does not overflow. An offset
      // of 3003 at 30000 per second becomes 100 ms, stored as 00 00 64.
      const std::int64_t cts = std::int64_t(info.compositionOffset) * 1000 / info.timescale;
      // The high digit separates key frames (1) from other frames (2); the low digit 7 is FLV's
      // number for AVC.
      packet.push_back(key ? 0x17 : 0x27);
      packet.push_back(1);
      for (int s = 16; s >= 0; s -= 8) packet.push_back(static_cast<std::uint8_t>(cts >> s));
    } else {
      packet.push_back(0xAF);
      packet.push_back(1);
    }
    packet.insert(packet.end(), data.begin(), data.end());

    OrvxF4VSampleInfo hint = info;
    // An empty sample is recorded with size 0 and an empty payload range, although the lent block
    // still holds the tag header.
    hint.sampleSize = info.sampleSize == 0 ? 0 : static_cast<std::uint32_t>(packet.size());
    hint.handlerType = kHint;
    OrvxF4VDataBuffer lent = m_lender.Lend(packet);
    OrvxF4FPayloadInfo payload{12, info.sampleSize == 0 ? 0 : header, info.sampleSize};
    // The last argument is 1 only for video key frames; an audio sample with the same flag bit
    // passes 0.
    Check(OrvxF4FWriterAddHintSample(m_f4f.get(), m_hint, track.written, &lent, &hint, &payload,
                                     track.video && key ? 1 : 0),
          "adding a sample");
  }

  // Closes the open fragment at end_ms, appends its bytes to m_fragments and records its offset,
  // length and index patches. The bootstrap has to be added before the fragment is ended to belong
  // to it.
  void EndFragment(std::uint64_t end_ms) {
    const std::uint64_t base = m_movie.bytes.size() + m_fragments.size();
    // Numbers start at 1 and follow from the fragments already stored. The number also serves as
    // the bootstrap version, so it rises with each fragment.
    const auto number = static_cast<std::uint32_t>(m_offsets.size() + 1);
    if (m_options.abst) {
      // Recorded before the bootstrap is built, so the table already includes the fragment being
      // closed. A start of 2500 and an end of 4600 give the run {2500, 2100}.
      m_runs.emplace_back(m_fragment_start, static_cast<std::uint32_t>(end_ms - m_fragment_start));
      const std::vector<std::uint8_t> body = Bootstrap(number, end_ms, m_runs);
      OrvxF4VDataBuffer lent = m_lender.Lend(body);
      Check(OrvxF4FWriterAddABST(m_f4f.get(), &lent, static_cast<std::uint32_t>(body.size())),
            "adding the bootstrap");
    }
    OrvxF4FFragmentInfo info{};
    info.size = 24;
    const OrvxF4FFragmentIndexEntry* entries = nullptr;
    std::uint32_t count = 0;
    FragmentHandle fragment;
    Check(OrvxF4FWriterEndF4FFragment(m_f4f.get(), number, base, &info, &entries, &count,
                                      Into(fragment)),
          "ending a fragment");
    std::uint32_t length = 0;
    Check(OrvxF4FFragmentGetLength(fragment.get(), &length), "measuring a fragment");
    const std::size_t at = m_fragments.size();
    m_fragments.resize(at + length);
    // The destination is computed after resize(), which may have moved the storage.
    Check(OrvxF4FFragmentCopyFragment(fragment.get(), m_fragments.data() + at),
          "copying a fragment");
    m_offsets.push_back(base);
    m_lengths.push_back(length);
    // The last sample of a track gets its real duration once the next
    // fragment starts: patch what the index says.
    for (std::uint32_t i = 0; i < count; ++i)
      m_patches[entries[i].entryPosition] = entries[i].lastDuration;
    m_fragment_has_samples = false;
    m_last_end_ms = end_ms;
  }

  // Checks the buffer counts first, so a broken contract ends the run before an output file is
  // opened. Then it joins movie and fragments, applies the duration patches and writes the
  // results.
  void Finish() {
    if (m_movie.size_calls != 1 || m_movie.stray_writes != 0) {
      throw Failure{kContractBroken,
                    "movie buffer: SetMoovSize called " + std::to_string(m_movie.size_calls) +
                        " times, " + std::to_string(m_movie.stray_writes) + " writes outside it"};
    }
    if (!m_lender.out.empty() || m_lender.wrong != 0) {
      throw Failure{kContractBroken, std::to_string(m_lender.out.size()) +
                                         " blocks never released, " +
                                         std::to_string(m_lender.wrong) + " released wrongly"};
    }
    std::vector<std::uint8_t> file = m_movie.bytes;
    file.insert(file.end(), m_fragments.begin(), m_fragments.end());
    for (const auto& [position, duration] : m_patches) {
      // A patch must lie wholly behind the movie box. In a file of 1000 bytes the last position
      // accepted is 996.
      if (position < m_movie.bytes.size() || position + 4 > file.size()) {
        throw Failure{kContractBroken,
                      "fragment index entry outside the fragments: " + std::to_string(position)};
      }
      PutAt32(file, position, duration);
    }
    // Without its index the output is not finished either: both are put in
    // place only once both are written.
    const std::string inputs[] = {m_options.input};
    meetrix::platform::OutputFile output(m_options.output, inputs);
    output.Write(file.data(), file.size());
    std::unique_ptr<meetrix::platform::OutputFile> index;
    if (!m_options.index.empty()) {
      // One global entry per fragment, long IDs and offsets.
      std::vector<std::uint8_t> body;
      Put32(body, 0);
      body.push_back(0xE0);
      Put32(body, kHintTimescale);
      Put32(body, 0);
      Put32(body, static_cast<std::uint32_t>(m_offsets.size()));
      for (std::size_t i = 0; i < m_offsets.size(); ++i) {
        // Without bootstraps no run starts were recorded, and the time is written as 0.
        Put64(body, m_runs.empty() ? 0 : m_runs[i].first);
        // Segment 1 and fragment i + 1 match the numbering in the bootstrap and in EndFragment().
        Put32(body, 1);
        Put32(body, static_cast<std::uint32_t>(i + 1));
        Put64(body, m_offsets[i]);
        Put64(body, 0);
      }
      std::vector<std::uint8_t> box;
      // The 8 covers the length and type fields themselves. The body has 17 fixed bytes and 32 per
      // fragment, so three fragments give 121.
      Put32(box, static_cast<std::uint32_t>(8 + body.size()));
      for (char c : {'a', 'f', 'r', 'a'}) box.push_back(static_cast<std::uint8_t>(c));
      box.insert(box.end(), body.begin(), body.end());
      index = std::make_unique<meetrix::platform::OutputFile>(m_options.index, inputs);
      index->Write(box.data(), box.size());
    }
    output.Commit();
    if (index) index->Commit();
    // The count can be printed as a fixed 1, because another number of calls has already thrown
    // above.
    std::printf("movie %zu bytes, SetMoovSize 1 call\n", m_movie.bytes.size());
    for (std::size_t i = 0; i < m_offsets.size(); ++i) {
      std::printf("fragment %zu at %llu length %u\n", i + 1,
                  static_cast<unsigned long long>(m_offsets[i]), m_lengths[i]);
    }
    std::printf("blocks lent %llu, released %llu\n", static_cast<unsigned long long>(m_lender.lent),
                static_cast<unsigned long long>(m_lender.returned));
  }

  Options m_options;
  // Declared before m_reader so that it is closed after it; the reader's stream callbacks use this
  // file.
  FileHandle m_input;
  std::uint64_t m_input_size = 0;
  ReaderHandle m_reader;
  F4FWriterHandle m_f4f;
  OrvxF4VWriter* m_writer = nullptr;
  OrvxF4VTrack* m_hint = nullptr;
  MovieBuffer m_movie;
  OrvxF4VMoovBufferCallBacks m_movie_record{};
  Lender m_lender;
  std::vector<MediaTrack> m_tracks;
  std::vector<std::uint8_t> m_fragments;  // everything after the movie box
  // Parallel to m_lengths, one element per finished fragment; its size also yields the next
  // fragment number.
  std::vector<std::uint64_t> m_offsets;
  std::vector<std::uint32_t> m_lengths;
  // Start and duration of each fragment in milliseconds, filled only while bootstraps are enabled.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> m_runs;
  // Durations keyed by position in the whole output file. A later fragment that reports the same
  // position replaces the earlier value.
  std::map<std::uint64_t, std::uint32_t> m_patches;
  // While this is false, m_fragment_start is out of date; the next sample sets both.
  bool m_fragment_has_samples = false;
  std::uint64_t m_fragment_start = 0;
  std::uint64_t m_end_ms = 0;
  std::uint64_t m_last_end_ms = 0;
};

constexpr char kUsageText[] =
    "usage: f4fremux [--fragment-ms N] [--no-abst] [--index FILE] INPUT OUTPUT\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

}  // namespace

namespace orvx::f4v::tools {

// A result of 0 or more from AnswerHelp() is the exit status to return; a negative one means the
// run goes on.
int RunF4FRemux(int argc, char** argv) {
  if (const int help = meetrix::f4vtools::AnswerHelp(argc, argv, kUsageText); help >= 0)
    return help;
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value fails the i + 1 test, falls through to the branch for unknown
    // options and gets the usage text.
    if (arg == "--fragment-ms" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long ms = std::strtoul(argv[++i], &end, 10);
      // Trailing characters as in "250x" leave end before the terminator, and an empty value
      // parses as 0. A negative number wraps to a huge one and exceeds the limit of one hour.
      if (*end != 0 || ms == 0 || ms > 3600000) return Usage();
      options.fragment_ms = static_cast<std::uint32_t>(ms);
    } else if (arg == "--index" && i + 1 < argc) {
      options.index = argv[++i];
    } else if (arg == "--no-abst") {
      options.abst = false;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return Usage();
  options.input = positional[0];
  options.output = positional[1];
  try {
    Remux remux(options);
    remux.Run();
    // Inside the try block, so an OutputError raised here also becomes a message and the file
    // error status.
    meetrix::platform::FinishStandardOutput();
  } catch (const meetrix::platform::OutputError& e) {
    std::fprintf(stderr, "f4fremux: %s\n", e.what());
    return kFileError;
  } catch (const Failure& f) {
    std::fprintf(stderr, "f4fremux: %s\n", f.message.c_str());
    return f.exit_code;
  }
  return 0;
}

}  // namespace orvx::f4v::tools
