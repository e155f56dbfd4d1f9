// The F4F writer through the flat interface: hint track and RTMP time
// offset, afra entries, fragments, the movie buffer, lent blocks and the
// error codes of each call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "counting.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "read/api_support.h"

namespace orvx::f4v::test {
namespace {

// Drives the F4F writer through its C interface and checks the bytes it produces and the code each
// refusal answers. The F4F fixture joins three helpers: Movie takes the movie box, a counting
// allocator gives the memory, and Blocks lends sample data. Tracks come first, as Ready adds them:
// video, the hint track over it, then the RTMP description. Packet then feeds samples, and End
// closes a fragment and copies its bytes out for TopLevel to split or OpenFile to read back. The
// fixture's destructor checks that no memory is left and that each lent block came back once, so
// every test using it checks that too.
constexpr std::uint32_t Four(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Box sizes and fields are big-endian: bytes 0, 0, 3, 232 give 1000. The casts come before the
// shifts because a first byte of 128 or more would otherwise be shifted into the sign bit of an
// int.
std::uint32_t Big32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
// The high word comes first, as in afra times and offsets and in 64-bit box sizes.
std::uint64_t Big64(const std::uint8_t* p) {
  return std::uint64_t(Big32(p)) << 32 | Big32(p + 4);
}

// Blocks lent to the writer; each must come back exactly once.
struct Blocks {
  // A multiset, so a block released twice counts 2 instead of hiding behind the first release.
  std::multiset<const void*> released;
  // Growing the outer vector moves the inner ones but not their bytes, so pointers lent earlier
  // stay valid. Nothing is removed while the fixture lives, so no address is used again. Empty
  // blocks may share a null pointer; lend at most one per fixture or the release counts run
  // together.
  std::vector<std::vector<std::uint8_t>> kept;

  OrvxF4VDataBuffer Lend(std::vector<std::uint8_t> bytes) {
    kept.push_back(std::move(bytes));
    OrvxF4VDataBuffer b;
    b.size = 16;
    b.data = kept.back().data();
    b.userData = this;
    // The lambda captures nothing, so it converts to a plain function pointer and finds its Blocks
    // through userData. The Blocks object must therefore stay in place while a block is out.
    b.Release = [](void* user, const void* data) {
      static_cast<Blocks*>(user)->released.insert(data);
    };
    return b;
  }
  int Released(const OrvxF4VDataBuffer& b) const {
    return static_cast<int>(released.count(b.data));
  }
};

// The movie buffer: SetMoovSize once, every write inside it.
struct Movie {
  std::vector<std::uint8_t> bytes;
  int size_calls = 0;
  // Counts writes refused for running past the announced size; it stays 0 while `grow` is set.
  int stray = 0;
  // Makes every write answer 7777, so a test can tell that the callback's own code reaches the
  // caller.
  bool fail_writes = false;
  bool grow = false;  // take writes past the announced size too
  // The record points back at this Movie, which must not move or end before the writer does.
  OrvxF4VMoovBufferCallBacks Record() {
    OrvxF4VMoovBufferCallBacks r;
    r.size = 16;
    r.userData = this;
    r.SetMoovSize = [](void* u, std::uint32_t n) {
      auto* m = static_cast<Movie*>(u);
      ++m->size_calls;
      m->bytes.resize(n);
      return kOrvxF4VOk;
    };
    r.Write = [](void* u, std::uint32_t at, const void* data, std::uint32_t length,
                 std::uint32_t* count) {
      auto* m = static_cast<Movie*>(u);
      if (m->fail_writes) return static_cast<OrvxF4VError>(7777);
      // The sum is taken in 64 bits, since in 32 it would wrap: 4294967290 + 10 becomes 4 and
      // would pass as inside the buffer.
      if (m->grow && std::uint64_t(at) + length > m->bytes.size())
        m->bytes.resize(std::uint64_t(at) + length);
      if (std::uint64_t(at) + length > m->bytes.size()) {
        ++m->stray;
        return kOrvxF4VErrShortWrite;
      }
      std::memcpy(m->bytes.data() + at, data, length);
      *count = length;
      return kOrvxF4VOk;
    };
    return r;
  }
};

// A whole 12-byte box: its size, its type and a big-endian 32-bit value. For 1000 the last four
// bytes are 0, 0, 3, 232.
std::vector<std::uint8_t> Amto(std::uint32_t value) {
  return {0,
          0,
          0,
          12,
          'a',
          'm',
          't',
          'o',
          std::uint8_t(value >> 24),
          std::uint8_t(value >> 16),
          std::uint8_t(value >> 8),
          std::uint8_t(value)};
}

// The arguments take the time before the size, while the record takes the size first. Ordinary
// packets carry flags 1; the empty edit test passes flags 2 with a size of 0.
OrvxF4VSampleInfo Sample(std::uint32_t handler, std::uint64_t time, std::uint32_t size,
                         std::uint32_t flags = 1, std::uint32_t timescale = 1000) {
  return OrvxF4VSampleInfo{32, size, time, timescale, 0, handler, flags};
}

// A writer with one video track and, unless told, the hint track over it
// with an RTMP description whose codec header is `rtmp_header`.
class F4F {
 public:
  // A `fragmented` of 0 gives the plain mode. `fail_from` must reach the allocator before
  // creation, so that memory asked for during creation can be refused too.
  explicit F4F(std::uint32_t fragmented = 1, int fail_from = -1) {
    allocator.fail_from = fail_from;
    OrvxF4VDocInfo info{};
    info.size = 48;
    info.fragmented = fragmented;
    info.timescale = 1000;
    // Both records are members rather than locals, so the pointers handed over stay good for as
    // long as the writer lives.
    movie_record = movie.Record();
    allocator_record = allocator.Record();
    code = OrvxF4FDocCreateNewUsingMoovBuffer(&movie_record, &info, &allocator_record, &f4f);
    // After a refused creation f4f and writer both stay null and `code` holds the reason, so a
    // test that expects refusals must look at `code` first.
    if (f4f != nullptr) OrvxF4FWriterGetF4VWriterRef(f4f, &writer);
  }
  // The writer goes first, since it may still hold blocks and memory until then. The members
  // outlive this body, so its last release calls still find Blocks, Movie and the allocator. f4f
  // is null here when creation failed.
  ~F4F() {
    OrvxF4FDestroyWriter(f4f);
    EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks left";
    for (const auto& b : blocks.kept) EXPECT_EQ(blocks.released.count(b.data()), 1u);
  }

  // Each call overwrites `video`, so a test that wants two media tracks must save the first
  // pointer.
  OrvxF4VError AddVideo() {
    OrvxF4VTrackInfo info{};
    info.size = 72;
    info.handlerType = Four("vide");
    info.timescale = 1000;
    info.width = 320;
    info.height = 240;
    // Four bytes, so the terminating zero is copied too.
    std::memcpy(info.language.code, "eng", 4);
    // The length of "Video" without its terminating zero, as 4 is for "Hint" below.
    info.handlerNameLength = 5;
    // Room for an empty edit: a first sample after 0 starts with one.
    OrvxF4VTrackEntriesInfo entries{16, 1, 1, 4};
    OrvxF4VError c = OrvxF4VWriterAddTrack(writer, &info, &entries, capacity, "Video", &video);
    if (c != kOrvxF4VOk) return c;
    // The 4 is the length of the codec header lent below, and the same 4 was given as header room
    // in the track entries above.
    OrvxF4VSampleDescInfo desc{16, 4, Four("avc1"), Four("vide")};
    OrvxF4VVideoSampleDescInfo v{28, 320, 240, 72, 72, 1, 24};
    OrvxF4VDataBuffer header = blocks.Lend({1, 2, 3, 4});
    OrvxF4VSampleDescriptor* d = nullptr;
    return OrvxF4VWriterAddVideoSampleDescriptor(writer, video, &desc, &v, &header, &d);
  }

  // The defaults make a valid track, and the error cases change one argument at a time. The track
  // references exactly one media track, the one `video` points to at the time of the call.
  // `header_length` is the room for the codec header AddRtmp brings later; 12 fits one amto box.
  OrvxF4VError AddHint(std::uint32_t format = 2, std::uint32_t flags = 0,
                       std::uint32_t timescale = 1000, std::uint32_t header_length = 12) {
    OrvxF4VTrackInfo info{};
    info.size = 72;
    info.handlerType = Four("hint");
    info.trackFlags = flags;
    info.timescale = timescale;
    std::memcpy(info.language.code, "und", 4);
    info.handlerNameLength = 4;
    OrvxF4VTrackEntriesInfo entries{16, 1, 1, header_length};
    OrvxF4FHintTrackRecord record{8, format};
    return OrvxF4FWriterAddHintTrack(f4f, &record, &info, &entries, capacity, "Hint", &video, 1,
                                     &hint);
  }

  // Needs the hint track from AddHint. The header bytes decide the time offset: without a usable
  // amto box in them it is 0.
  OrvxF4VError AddRtmp(const std::vector<std::uint8_t>& header) {
    OrvxF4VSampleDescInfo desc{16, static_cast<std::uint32_t>(header.size()), Four("rtmp"),
                               Four("hint")};
    OrvxF4VRtmpSampleDescInfo rtmp{12, 1, 1, 1000};
    OrvxF4VDataBuffer lent = blocks.Lend(header);
    OrvxF4VSampleDescriptor* d = nullptr;
    return OrvxF4VWriterAddRtmpSampleDescriptor(writer, hint, &desc, &rtmp, &lent, &d);
  }

  // Passes the header's own size to AddHint, so the room kept always fits: an 8-byte box and an
  // amto give 20. It stops at the first failing step and answers that code, which the
  // refused-memory test relies on.
  OrvxF4VError Ready(const std::vector<std::uint8_t>& rtmp_header = Amto(0)) {
    OrvxF4VError c = AddVideo();
    if (c == kOrvxF4VOk) c = AddHint(2, 0, 1000, static_cast<std::uint32_t>(rtmp_header.size()));
    if (c == kOrvxF4VOk) c = AddRtmp(rtmp_header);
    return c;
  }

  // A packet of `size` bytes carrying a media sample after a 4-byte header.
  OrvxF4VError Packet(std::uint64_t time, std::uint32_t size, bool index,
                      std::uint32_t timescale = 1000) {
    std::vector<std::uint8_t> bytes(size);
    // Byte i holds the low 8 bits of time + i, so a single byte tells which packet it is from and
    // where it sat. A packet at 1500 starts with 220, and its media sample, 4 bytes on, with 224.
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(time + i);
    OrvxF4VDataBuffer lent = blocks.Lend(bytes);
    OrvxF4VSampleInfo info = Sample(Four("hint"), time, size, 1, timescale);
    // The media sample starts at byte 4 and fills the rest, so a packet of 20 carries 16. `size`
    // must be at least 4, or the unsigned subtraction wraps.
    OrvxF4FPayloadInfo payload{12, 4, size - 4};
    return OrvxF4FWriterAddHintSample(f4f, hint, video, &lent, &info, &payload, index ? 1 : 0);
  }

  struct Ended {
    OrvxF4VError code;
    OrvxF4FFragmentInfo info{};
    std::vector<std::uint8_t> bytes;
    std::vector<OrvxF4FFragmentIndexEntry> entries;
  };
  // On failure it returns the code with empty bytes and entries, as there is no fragment to copy.
  // On success the fragment is released here, and the result depends on no memory of the writer.
  Ended End(std::uint32_t sequence, std::uint64_t base) {
    Ended e;
    e.info.size = 24;
    const OrvxF4FFragmentIndexEntry* entries = nullptr;
    std::uint32_t count = 0;
    OrvxF4FFragment* fragment = nullptr;
    e.code = OrvxF4FWriterEndF4FFragment(f4f, sequence, base, &e.info, &entries, &count, &fragment);
    if (e.code != kOrvxF4VOk) return e;
    // Copied out before any further call, so it does not matter how long the writer keeps the
    // array.
    e.entries.assign(entries, entries + count);
    std::uint32_t length = 0;
    EXPECT_EQ(OrvxF4FFragmentGetLength(fragment, &length), kOrvxF4VOk);
    // A fragment without samples has length 0, and the data pointer of an empty vector may be
    // null. The spare byte gives the copy a real address; it is dropped again afterwards.
    e.bytes.resize(length + 1);
    EXPECT_EQ(OrvxF4FFragmentCopyFragment(fragment, e.bytes.data()), kOrvxF4VOk);
    e.bytes.pop_back();
    OrvxF4FReleaseFragment(fragment);
    return e;
  }

  Movie movie;
  OrvxF4VMoovBufferCallBacks movie_record{};
  CountingAllocator allocator;
  OrvxF4VAllocatorCallBacks allocator_record{};
  Blocks blocks;
  OrvxF4VError code = kOrvxF4VOk;
  OrvxF4FWriter* f4f = nullptr;
  OrvxF4VWriter* writer = nullptr;
  // The track AddHint references and Packet names as the media track. Tests may point it elsewhere
  // between calls.
  OrvxF4VTrack* video = nullptr;
  OrvxF4VTrack* hint = nullptr;
  // Set it before Ready, as AddVideo and AddHint read it while adding their tracks.
  std::uint32_t capacity = 0;  // samples a plain-mode track must take
};

// Top-level boxes of a fragment: type and start.
std::vector<std::pair<std::string, std::size_t>> TopLevel(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    std::uint64_t size = Big32(&bytes[at]);
    // A size of 1 says that the real size is the 64-bit number after the type.
    if (size == 1) size = Big64(&bytes[at + 8]);
    out.emplace_back(std::string(reinterpret_cast<const char*>(&bytes[at + 4]), 4), at);
    // A box cannot be smaller than its 8-byte header, and a size of 0 would keep the loop in place
    // forever. The bad box is still listed, so a test sees it.
    if (size < 8) break;
    at += size;
  }
  return out;
}

// A packet given at 1500 with an offset of 1000 lands at 500 in the movie, while its afra entry
// keeps 1500.
TEST(F4FWriter, TimeOffsetShiftsSamplesButNotTheirAfraTimes) {
  // An 8-byte box without "amto", then an "amto" of 1000.
  std::vector<std::uint8_t> header = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
  const auto amto = Amto(1000);
  header.insert(header.end(), amto.begin(), amto.end());
  F4F w;
  ASSERT_EQ(w.Ready(header), kOrvxF4VOk);
  ASSERT_EQ(w.Packet(1500, 20, true), kOrvxF4VOk);
  ASSERT_EQ(w.Packet(1540, 10, false), kOrvxF4VOk);
  // The first packet has already written the movie box, so this size is final and is where the
  // fragment will start in the joined file.
  const std::uint64_t base = w.movie.bytes.size();
  const F4F::Ended e = w.End(1, base);
  ASSERT_EQ(e.code, kOrvxF4VOk);
  // The size is announced once, and no write runs past it.
  EXPECT_EQ(w.movie.size_calls, 1);
  EXPECT_EQ(w.movie.stray, 0);
  const auto boxes = TopLevel(e.bytes);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].first, "afra");
  EXPECT_EQ(boxes[1].first, "moof");
  EXPECT_EQ(boxes[2].first, "mdat");
  // One entry: time 1500 in the hint timescale, offset from the afra to the
  // packet's first byte.
  const std::uint8_t* afra = e.bytes.data();
  // An afra takes 21 bytes without entries and 16 for each one: 8 for the time and 8 for the
  // offset. One entry makes 37, as only the first packet was indexed.
  EXPECT_EQ(Big32(afra), 21u + 16u);
  EXPECT_EQ(afra[12], 0xC0);
  EXPECT_EQ(Big32(afra + 13), 1000u);
  ASSERT_EQ(Big32(afra + 17), 1u);
  EXPECT_EQ(Big64(afra + 21), 1500u);
  // The afra is the first box, so an offset counted from its start is also an index into e.bytes.
  const std::uint64_t offset = Big64(afra + 29);
  ASSERT_LT(offset + 20, e.bytes.size());
  // 1500 leaves 220 in its low byte, and the packet's last byte, 1519, leaves 239. Checking both
  // ends shows the offset hits the packet exactly.
  EXPECT_EQ(e.bytes[offset], std::uint8_t(1500 & 0xFF));
  EXPECT_EQ(e.bytes[offset + 19], std::uint8_t((1500 + 19) & 0xFF));
  EXPECT_EQ(e.info.sequenceNumber, 1u);
  EXPECT_EQ(e.info.hasSamples, 1u);

  // Read back, the packets sit at 500 and 540, and the video samples are
  // the payloads inside them.
  std::vector<std::uint8_t> file = w.movie.bytes;
  file.insert(file.end(), e.bytes.begin(), e.bytes.end());
  OpenFile read(file);
  ASSERT_EQ(read.code, kOrvxF4VOk);
  // Both tracks begin with an empty edit up to 500, then the samples.
  std::vector<Row> rows;
  for (const Row& r : read.All()) {
    if (r.size != 0) rows.push_back(r);
  }
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> video, hint;
  // Track 0 is the video track, since Ready adds it first.
  for (const Row& r : rows) (r.track == 0 ? video : hint).emplace_back(r.time, r.size);
  EXPECT_EQ(hint, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{500, 20}, {540, 10}}));
  // Each video sample is its packet less the 4 header bytes: 20 gives 16 and 10 gives 6.
  EXPECT_EQ(video, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{500, 16}, {540, 6}}));
  for (const Row& r : rows) {
    // Adding 1000 restores the packet's own time, from which its bytes were made. A video row at
    // 500 must begin with the low byte of 1504, which is 224.
    EXPECT_EQ(r.first_byte, std::uint8_t(r.time + 1000 + (r.track == 0 ? 4 : 0))) << r.track;
  }
}

TEST(F4FWriter, AfraHasAnEntryPerIndexedSampleAndExistsWithoutAny) {
  F4F w;
  ASSERT_EQ(w.Ready(), kOrvxF4VOk);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(w.Packet(40 * i, 10, true), kOrvxF4VOk);
  const F4F::Ended first = w.End(1, w.movie.bytes.size());
  ASSERT_EQ(first.code, kOrvxF4VOk);
  // Three indexed packets: 21 + 3 * 16 = 69.
  EXPECT_EQ(Big32(first.bytes.data()), 69u);
  ASSERT_EQ(w.Packet(120, 10, false), kOrvxF4VOk);
  // The second fragment follows the first in the file, so its base moves on by the first one's
  // length.
  const F4F::Ended second = w.End(2, w.movie.bytes.size() + first.bytes.size());
  ASSERT_EQ(second.code, kOrvxF4VOk);
  // The packet was not indexed, so the afra is there with its 21 fixed bytes and no entry.
  EXPECT_EQ(Big32(second.bytes.data()), 21u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.bytes.data() + 4), 4), "afra");
  // Parsed back, the writer's fragments copy to the same bytes.
  for (const auto* bytes : {&first.bytes, &second.bytes}) {
    OrvxF4FFragment* parsed = nullptr;
    ASSERT_EQ(OrvxF4VConstructFragmentFromBuffer(
                  &parsed, bytes->data(), static_cast<std::uint32_t>(bytes->size()), nullptr),
              kOrvxF4VOk);
    std::vector<std::uint8_t> copy(bytes->size());
    EXPECT_EQ(OrvxF4FFragmentCopyFragment(parsed, copy.data()), kOrvxF4VOk);
    EXPECT_EQ(copy, *bytes);
    OrvxF4FReleaseFragment(parsed);
  }
}

TEST(F4FWriter, EmptyEditMarkersCarryNoDataAndGetNoAfraEntry) {
  F4F w;
  ASSERT_EQ(w.Ready(), kOrvxF4VOk);
  ASSERT_EQ(w.Packet(0, 10, true), kOrvxF4VOk);
  OrvxF4VDataBuffer none = w.blocks.Lend({});
  OrvxF4VSampleInfo marker = Sample(Four("hint"), 40, 0, 2);
  OrvxF4FPayloadInfo payload{12, 0, 0};
  // The marker asks for an index entry like the packets around it, and its empty block must still
  // be released.
  ASSERT_EQ(OrvxF4FWriterAddHintSample(w.f4f, w.hint, w.video, &none, &marker, &payload, 1),
            kOrvxF4VOk);
  EXPECT_EQ(w.blocks.Released(none), 1);
  ASSERT_EQ(w.Packet(80, 10, true), kOrvxF4VOk);
  const F4F::Ended e = w.End(1, w.movie.bytes.size());
  ASSERT_EQ(e.code, kOrvxF4VOk);
  // Three calls asked for an entry but only the packets at 0 and 80 get one: 21 + 32 = 53.
  EXPECT_EQ(Big32(e.bytes.data()), 21u + 2 * 16u);
}

TEST(F4FWriter, EndingWithoutSamplesGivesAFragmentWithoutMoofAndMdat) {
  F4F w;
  ASSERT_EQ(w.Ready(), kOrvxF4VOk);
  const F4F::Ended e = w.End(1, 0);
  ASSERT_EQ(e.code, kOrvxF4VOk);
  EXPECT_TRUE(e.bytes.empty());
  EXPECT_EQ(e.info.hasSamples, 0u);
  // Ending a fragment writes the movie box even when no packet has done so before.
  EXPECT_EQ(w.movie.size_calls, 1);
  // The movie box is out: XMP can no longer be set.
  OrvxF4VDataBuffer xmp = w.blocks.Lend({'<', 'x', '/', '>'});
  EXPECT_EQ(OrvxF4VWriterSetXMP(w.writer, &xmp, 4), kOrvxF4VErrXmpTooLate);
}

TEST(F4FWriter, AbstComesAfterAfraAndOnlyOncePerFragment) {
  F4F w;
  ASSERT_EQ(w.Ready(), kOrvxF4VOk);
  OrvxF4VDataBuffer first = w.blocks.Lend({1, 2, 3});
  ASSERT_EQ(OrvxF4FWriterAddABST(w.f4f, &first, 3), kOrvxF4VOk);
  // An accepted block is held until its fragment ends, while the refused second one below comes
  // back at once.
  EXPECT_EQ(w.blocks.Released(first), 0);
  OrvxF4VDataBuffer second = w.blocks.Lend({4});
  EXPECT_EQ(OrvxF4FWriterAddABST(w.f4f, &second, 1), kOrvxF4VErrSecondAbst);
  EXPECT_EQ(w.blocks.Released(second), 1);
  ASSERT_EQ(w.Packet(0, 10, true), kOrvxF4VOk);
  const F4F::Ended e = w.End(1, w.movie.bytes.size());
  ASSERT_EQ(e.code, kOrvxF4VOk);
  const auto boxes = TopLevel(e.bytes);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1].first, "abst");
  // Only the 3 body bytes were lent. The writer puts the 8-byte box header and 4 zero bytes before
  // them, which makes 15. The slice ends where the next box starts, so it holds the abst and
  // nothing else.
  EXPECT_EQ(std::vector<std::uint8_t>(e.bytes.begin() + boxes[1].second,
                                      e.bytes.begin() + boxes[2].second),
            (std::vector<std::uint8_t>{0, 0, 0, 15, 'a', 'b', 's', 't', 0, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(w.blocks.Released(first), 1);

  // An abst without an afra cannot end a fragment; the writer has failed.
  F4F lone;
  ASSERT_EQ(lone.Ready(), kOrvxF4VOk);
  OrvxF4VDataBuffer body = lone.blocks.Lend({5});
  ASSERT_EQ(OrvxF4FWriterAddABST(lone.f4f, &body, 1), kOrvxF4VOk);
  EXPECT_EQ(lone.End(1, 0).code, kOrvxF4VErrFragmentWithoutAfra);
  // After the failed end even a good packet is refused.
  EXPECT_EQ(lone.Packet(0, 10, true), kOrvxF4VErrNullArgument);
}

// One call that must be refused. `run` gets a fixture that holds only the video track, does its
// own set-up and returns the code of the last call; it must leave the writer usable.
struct CodeCase {
  const char* name;
  OrvxF4VError code;
  std::function<OrvxF4VError(F4F&)> run;
};

TEST(F4FWriter, EveryCallAnswersItsCode) {
  const CodeCase cases[] = {
      {"info timescale 0 at creation", kOrvxF4VErrZeroField,
       [](F4F&) {
         Movie m;
         OrvxF4VMoovBufferCallBacks r = m.Record();
         // The zeroed info has a timescale of 0. This case makes its own writer and leaves the
         // fixture's alone.
         OrvxF4VDocInfo info{};
         OrvxF4VAllocatorCallBacks heap = Heap();
         OrvxF4FWriter* made = nullptr;
         return OrvxF4FDocCreateNewUsingMoovBuffer(&r, &info, &heap, &made);
       }},
      {"hint record not 2", kOrvxF4VErrHintTrackRecord, [](F4F& w) { return w.AddHint(3); }},
      {"hint track flags", kOrvxF4VErrHintTrackFlags, [](F4F& w) { return w.AddHint(2, 1); }},
      {"hint timescale 0", kOrvxF4VErrZeroField, [](F4F& w) { return w.AddHint(2, 0, 0); }},
      {"second hint track", kOrvxF4VErrSecondHintTrack,
       [](F4F& w) {
         w.AddHint();
         return w.AddHint();
       }},
      {"sample before the RTMP description", kOrvxF4VErrNoRtmpTimeOffset,
       [](F4F& w) {
         w.AddHint();
         return w.Packet(0, 10, true);
       }},
      {"end before a hint track", kOrvxF4VErrNoHintTrack, [](F4F& w) { return w.End(1, 0).code; }},
      {"sample timescale 0", kOrvxF4VErrZeroField,
       [](F4F& w) {
         w.AddHint();
         w.AddRtmp(Amto(0));
         return w.Packet(0, 10, true, 0);
       }},
      {"time before the offset", kOrvxF4VErrDecodeTimeBackwards,
       [](F4F& w) {
         w.AddHint();
         w.AddRtmp(Amto(500));
         return w.Packet(100, 10, true);
       }},
      {"time going back", kOrvxF4VErrDecodeTimeBackwards,
       [](F4F& w) {
         w.AddHint();
         w.AddRtmp(Amto(0));
         const OrvxF4VError first = w.Packet(100, 10, true);
         // Handing back the first packet's code makes a failure there show as a wrong answer
         // instead of passing for the expected one.
         if (first != kOrvxF4VOk) return first;
         return w.Packet(50, 10, true);
       }},
      {"step too large", kOrvxF4VErrTimeStepTooLarge,
       [](F4F& w) {
         w.AddHint();
         w.AddRtmp(Amto(0));
         w.Packet(0, 10, true);
         // A step of 4294967296 is one more than 32 bits can hold.
         return w.Packet(std::uint64_t(1) << 32, 10, true);
       }},
      {"track after the first sample", kOrvxF4VErrTracksClosed,
       [](F4F& w) {
         w.AddHint();
         w.AddRtmp(Amto(0));
         w.Packet(0, 10, true);
         OrvxF4VTrackInfo info{};
         info.size = 72;
         info.handlerType = Four("soun");
         info.timescale = 1000;
         OrvxF4VTrackEntriesInfo entries{16, 1, 0, 0};
         OrvxF4VTrack* t = nullptr;
         return OrvxF4VWriterAddTrack(w.writer, &info, &entries, 0, nullptr, &t);
       }},
      {"payload past the packet", kOrvxF4VErrNullArgument,
       [](F4F& w) {
         w.AddHint();
         w.AddRtmp(Amto(0));
         OrvxF4VDataBuffer lent = w.blocks.Lend(std::vector<std::uint8_t>(10));
         OrvxF4VSampleInfo info = Sample(Four("hint"), 0, 10);
         // Bytes 4 to 10 would be needed, 4 + 7 = 11 in all, but the packet has 10.
         OrvxF4FPayloadInfo payload{12, 4, 7};
         return OrvxF4FWriterAddHintSample(w.f4f, w.hint, w.video, &lent, &info, &payload, 0);
       }},
      {"handler of the info", kOrvxF4VErrHandlerMismatch,
       [](F4F& w) {
         w.AddHint();
         w.AddRtmp(Amto(0));
         OrvxF4VDataBuffer lent = w.blocks.Lend(std::vector<std::uint8_t>(10));
         // The info names the video handler while the sample goes to the hint track.
         OrvxF4VSampleInfo info = Sample(Four("vide"), 0, 10);
         return OrvxF4FWriterAddSampleWithAfra(w.f4f, w.hint, &lent, &info, 0);
       }},
      {"empty sample that is no marker", kOrvxF4VErrEmptySample,
       [](F4F& w) {
         w.AddHint();
         w.AddRtmp(Amto(0));
         OrvxF4VDataBuffer lent = w.blocks.Lend({});
         // Size 0 with flags 0: without the marker's flags 2 an empty sample is refused.
         OrvxF4VSampleInfo info = Sample(Four("vide"), 0, 0, 0);
         return OrvxF4FWriterAddSampleWithAfra(w.f4f, w.video, &lent, &info, 0);
       }},
      {"null buffer", kOrvxF4VErrNullArgument,
       [](F4F& w) {
         OrvxF4VSampleInfo info = Sample(Four("vide"), 0, 10);
         return OrvxF4FWriterAddSampleWithAfra(w.f4f, w.video, nullptr, &info, 0);
       }},
  };
  for (const CodeCase& c : cases) {
    // A new fixture for each case, so no case sees another's tracks, and its destructor checks
    // memory and lent blocks case by case.
    F4F w;
    ASSERT_EQ(w.code, kOrvxF4VOk);
    ASSERT_EQ(w.AddVideo(), kOrvxF4VOk);
    EXPECT_EQ(c.run(w), c.code) << c.name;
    // Each of these leaves the writer usable.
    OrvxF4VDocInfo info{};
    EXPECT_EQ(OrvxF4VWriterGetDocInfo(w.writer, &info), kOrvxF4VOk) << c.name;
  }
}

TEST(F4FWriter, UnreferencedMediaTrackAnswers1537) {
  F4F w;
  ASSERT_EQ(w.AddVideo(), kOrvxF4VOk);
  OrvxF4VTrack* referenced = w.video;
  // A second media track the hint track does not reference.
  ASSERT_EQ(w.AddVideo(), kOrvxF4VOk);
  OrvxF4VTrack* other = w.video;
  // AddHint references whatever `video` points to, so it must be back on the first track before
  // the call.
  w.video = referenced;
  ASSERT_EQ(w.AddHint(), kOrvxF4VOk);
  ASSERT_EQ(w.AddRtmp(Amto(0)), kOrvxF4VOk);
  w.video = other;
  EXPECT_EQ(w.Packet(0, 10, true), kOrvxF4VErrUnreferencedTrack);
  w.video = referenced;
  // The refusal changed nothing: the same packet on the referenced track is taken.
  EXPECT_EQ(w.Packet(0, 10, true), kOrvxF4VOk);
}

TEST(F4FWriter, ClosedOrFailedWritersAnswer20AndWriterCalls48) {
  F4F w;
  ASSERT_EQ(w.Ready(), kOrvxF4VOk);
  ASSERT_EQ(w.Packet(0, 10, true), kOrvxF4VOk);
  ASSERT_EQ(OrvxF4FCloseWriter(w.f4f), kOrvxF4VOk);
  EXPECT_EQ(w.Packet(40, 10, true), kOrvxF4VErrNullArgument);
  EXPECT_EQ(w.End(1, 0).code, kOrvxF4VErrNullArgument);
  OrvxF4VDataBuffer lent = w.blocks.Lend({1});
  EXPECT_EQ(OrvxF4FWriterAddABST(w.f4f, &lent, 1), kOrvxF4VErrNullArgument);
  EXPECT_EQ(w.blocks.Released(lent), 1);
  OrvxF4VDataBuffer sample = w.blocks.Lend({1});
  OrvxF4VSampleInfo info = Sample(Four("vide"), 40, 1);
  // The two interfaces answer differently after a close: F4F calls report a null argument, while
  // calls on the inner writer report that it is not writable.
  EXPECT_EQ(OrvxF4VWriterAddSample(w.writer, w.video, &sample, &info), kOrvxF4VErrNotWritable);

  // A movie buffer that fails poisons the writer.
  F4F failing;
  failing.movie.fail_writes = true;
  ASSERT_EQ(failing.Ready(), kOrvxF4VOk);
  // Ready succeeds although writes fail, because the first write to the movie buffer comes with
  // the first packet. That packet returns the callback's code unchanged.
  EXPECT_EQ(failing.Packet(0, 10, true), 7777);
  EXPECT_EQ(failing.Packet(40, 10, true), kOrvxF4VErrNullArgument);
}

// The amto walk stops at a box that cannot be one: nothing after it is
// looked at, and the offset stays 0.
TEST(F4FWriter, TimeOffsetComesOnlyFromWellFormedCodecHeaders) {
  const auto amto = Amto(500);
  auto after = [&](std::vector<std::uint8_t> head) {
    head.insert(head.end(), amto.begin(), amto.end());
    return head;
  };
  // The size of 256 in one case runs far past the 20 header bytes. An amto of 8 bytes has no room
  // for its 4-byte value, and three loose bytes are too few for any box header.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> header;
    OrvxF4VError at_100;  // a sample at 100 is before an offset of 500
  } cases[] = {
      {"amto first", amto, kOrvxF4VErrDecodeTimeBackwards},
      {"after a whole box", after({0, 0, 0, 8, 'f', 'r', 'e', 'e'}),
       kOrvxF4VErrDecodeTimeBackwards},
      {"after a box of size 4", after({0, 0, 0, 4, 'b', 'a', 'd', '!'}), kOrvxF4VOk},
      {"after a box of size 0", after({0, 0, 0, 0, 'n', 'u', 'l', 'l'}), kOrvxF4VOk},
      {"after a box past the end", after({0, 0, 1, 0, 'l', 'o', 'n', 'g'}), kOrvxF4VOk},
      {"amto without a body", {0, 0, 0, 8, 'a', 'm', 't', 'o'}, kOrvxF4VOk},
      {"no boxes", {1, 2, 3}, kOrvxF4VOk},
  };
  for (const Case& c : cases) {
    F4F w;
    ASSERT_EQ(w.Ready(c.header), kOrvxF4VOk) << c.name;
    // The code shows whether the amto was found: with an offset of 500 the time 100 is refused,
    // with 0 it is taken.
    EXPECT_EQ(w.Packet(100, 10, true), c.at_100) << c.name;
  }
}

// Without fragments the writer writes a plain file through the movie
// buffer: samples right away behind the movie box, the rest at close.
TEST(F4FWriter, PlainModeWritesAWholeFileThroughTheMovieBuffer) {
  F4F w(0);
  // The samples go behind the movie box, past the size announced for it, so Movie must take those
  // writes.
  w.movie.grow = true;
  w.capacity = 8;
  ASSERT_EQ(w.Ready(), kOrvxF4VOk);
  ASSERT_EQ(w.Packet(0, 10, true), kOrvxF4VOk);
  ASSERT_EQ(w.Packet(40, 12, true), kOrvxF4VOk);
  ASSERT_EQ(OrvxF4FCloseWriter(w.f4f), kOrvxF4VOk);
  OpenFile read(w.movie.bytes);
  ASSERT_EQ(read.code, kOrvxF4VOk);
  std::vector<std::pair<int, std::uint32_t>> rows;
  for (const Row& r : read.All()) rows.emplace_back(r.track, r.size);
  // Each packet gives two rows, the video sample being 4 bytes shorter: 10 gives 6 and 12 gives 8.
  EXPECT_EQ(rows, (std::vector<std::pair<int, std::uint32_t>>{{0, 6}, {1, 10}, {0, 8}, {1, 12}}));
}

TEST(F4FWriter, NullArgumentsAndRefusedMemory) {
  Movie m;
  OrvxF4VMoovBufferCallBacks r = m.Record();
  OrvxF4VDocInfo info{};
  info.size = 48;
  info.fragmented = 1;
  info.timescale = 1000;
  OrvxF4VAllocatorCallBacks heap = Heap();
  OrvxF4FWriter* made = nullptr;
  // The other arguments are valid in each of these calls, so only the null one can be the reason
  // for the refusal.
  EXPECT_EQ(OrvxF4FDocCreateNewUsingMoovBuffer(nullptr, &info, &heap, &made),
            kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FDocCreateNewUsingMoovBuffer(&r, nullptr, &heap, &made), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FDocCreateNewUsingMoovBuffer(&r, &info, nullptr, &made), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4FDocCreateNewUsingMoovBuffer(&r, &info, &heap, nullptr), kOrvxF4VErrNullArgument);
  OrvxF4VWriter* ref = nullptr;
  EXPECT_EQ(OrvxF4FWriterGetF4VWriterRef(nullptr, &ref), kOrvxF4VErrNullArgument);
  OrvxF4FDestroyWriter(nullptr);

  // Memory refused anywhere answers 18 and leaves nothing behind.
  bool done = false;
  // Each round lets the refusal start later, until one run gets through to the end. The limit of
  // 3000 keeps a run that never succeeds from looping on, and `done` then fails the test.
  for (int fail_from = 0; fail_from < 3000 && !done; ++fail_from) {
    F4F w(1, fail_from);
    if (w.code != kOrvxF4VOk) {
      EXPECT_EQ(w.code, kOrvxF4VErrOutOfMemory);
      // A refused creation must not hand out a half-made writer. What it leaves allocated shows in
      // the fixture's destructor, which also runs on `continue`.
      EXPECT_EQ(w.f4f, nullptr);
      continue;
    }
    OrvxF4VError c = w.Ready();
    if (c == kOrvxF4VOk) c = w.Packet(0, 10, true);
    if (c == kOrvxF4VOk) c = w.End(1, 0).code;
    EXPECT_TRUE(c == kOrvxF4VOk || c == kOrvxF4VErrOutOfMemory) << c;
    done = c == kOrvxF4VOk;
  }
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace orvx::f4v::test
