// The flat interface's records, codes and handle rules on hand-built files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "api_support.h"
#include "meetrix/testing/testkit.h"
#include "movie_builder.h"

namespace orvx::f4v::test {
namespace {

// Four samples of different sizes, 46 bytes in all. Tests lean on these numbers: their copy
// buffers hold at least 13 bytes, and the short-copy test counts on the sizes 12 and 13.
TrackSpec Video() {
  TrackSpec t;
  t.sizes = {10, 11, 12, 13};
  t.duration = 400;
  return t;
}

// The duration is 1000 in movie time, while the samples cover only 3 * 1024 = 3072 ticks of 44100
// a second; the tests expect the track's length to follow the former.
TrackSpec Sound() {
  TrackSpec t;
  t.handler = "soun";
  t.handler_name = "Sound";
  t.timescale = 44100;
  t.delta = 1024;
  t.sizes = {4, 4, 4};
  t.duration = 1000;
  return t;
}

// The offset of the first box of `type` in a built file.
std::size_t Find(const std::vector<std::uint8_t>& bytes, const char* type) {
  const std::string t(type);
  // The type follows the 4-byte box size, hence the step back by 4. Any equal run of bytes
  // matches, also inside a payload, and a type that does not occur gives size - 4 with no error,
  // so callers must ask for one that is there.
  auto it = std::search(bytes.begin(), bytes.end(), t.begin(), t.end());
  return static_cast<std::size_t>(it - bytes.begin()) - 4;
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  // Big-endian, as box fields are: 0x01020304 is stored as 01 02 03 04. The four bytes must
  // already exist, since the vector is not grown.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

TEST(FlatApi, TrackInfoRecords) {
  OpenFile file(BuildMovie({Video(), Sound()}));
  ASSERT_EQ(file.code, kOrvxF4VOk);
  ASSERT_EQ(file.tracks.size(), 2u);

  OrvxF4VTrackInfo info{};
  ASSERT_EQ(OrvxF4VTrackGetInfo(file.tracks[1], &info), kOrvxF4VOk);
  EXPECT_EQ(info.size, 72u);
  // The ASCII codes of "soun" packed into one number, first letter highest.
  EXPECT_EQ(info.handlerType, 0x736F756Eu);
  EXPECT_EQ(info.trackFlags, 3u);
  EXPECT_EQ(info.timescale, 44100u);
  // 1000 ms of the movie in the media's 44100 ticks a second.
  EXPECT_EQ(info.duration, 44100u);
  EXPECT_STREQ(info.language.code, "eng");
  EXPECT_FLOAT_EQ(info.volume, 1.0f);
  // "Sound" has no NUL in the file: one is added and counted.
  EXPECT_EQ(info.handlerNameLength, 6u);
  // The seven x's show how far the copy writes: "Sound" and its NUL take 6 bytes, and the seventh
  // must still be x. The string compared is built with a length of 7, as otherwise it would end at
  // the NUL.
  char name[8] = "xxxxxxx";
  ASSERT_EQ(OrvxF4VReaderCopyHandlerName(file.tracks[1], name), kOrvxF4VOk);
  EXPECT_EQ(std::string(name, 7), std::string("Sound\0x", 7));

  // The same record is filled again, so the values below come from this second call, for the video
  // track.
  ASSERT_EQ(OrvxF4VTrackGetInfo(file.tracks[0], &info), kOrvxF4VOk);
  EXPECT_FLOAT_EQ(info.width, 320.0f);
  EXPECT_FLOAT_EQ(info.height, 240.0f);
  EXPECT_EQ(info.duration, 400u);
  EXPECT_EQ(info.trackDataFlags, 0u);

  std::uint32_t count = 0;
  ASSERT_EQ(OrvxF4VTrackGetSampleCount(file.tracks[1], &count), kOrvxF4VOk);
  EXPECT_EQ(count, 3u);

  OrvxF4VDocInfo doc{};
  ASSERT_EQ(OrvxF4VReaderGetDocInfo(file.reader, &doc), kOrvxF4VOk);
  EXPECT_EQ(doc.size, 48u);
  EXPECT_EQ(doc.fragmented, 0u);
  EXPECT_EQ(doc.timescale, 1000u);
  EXPECT_FLOAT_EQ(doc.rate, 1.0f);
}

TEST(FlatApi, EntriesInfoCountsEmptyEditsAndTheLargestCodecHeader) {
  TrackSpec video = Video();
  // A media time of -1 makes an edit empty: nothing is shown for its 100 units before the real
  // edit starts at media time 0. One of the two edits therefore counts as empty.
  video.edits = {{-1, 100}, {0, 400}};
  OpenFile file(BuildMovie({video}));
  ASSERT_EQ(file.code, kOrvxF4VOk);
  OrvxF4VTrackEntriesInfo entries{};
  ASSERT_EQ(OrvxF4VTrackGetEntriesInfo(file.tracks[0], &entries), kOrvxF4VOk);
  EXPECT_EQ(entries.size, 16u);
  EXPECT_EQ(entries.sampleEntryCount, 1u);
  EXPECT_EQ(entries.emptyEditCount, 1u);
  EXPECT_EQ(entries.largestCodecHeaderLength, 25u);  // the avcC box
}

TEST(FlatApi, DescriptorsGiveTheirOwnKindOnly) {
  OpenFile file(BuildMovie({Video(), Sound()}));
  ASSERT_EQ(file.code, kOrvxF4VOk);
  OrvxF4VSampleDescriptorIterator* list = nullptr;
  ASSERT_EQ(OrvxF4VTrackGetSampleDescriptors(file.tracks[0], &list), kOrvxF4VOk);
  OrvxF4VSampleDescriptor* video = nullptr;
  ASSERT_EQ(OrvxF4VSampleDescriptorIteratorGetNextEntry(list, &video), kOrvxF4VOk);
  int more = 1;
  ASSERT_EQ(OrvxF4VSampleDescriptorIteratorHasMoreEntries(list, &more), kOrvxF4VOk);
  EXPECT_EQ(more, 0);
  // Starts out non-null so that the test sees the iterator write null: stepping past the end is Ok
  // with a null entry, not an error code.
  OrvxF4VSampleDescriptor* none = video;
  ASSERT_EQ(OrvxF4VSampleDescriptorIteratorGetNextEntry(list, &none), kOrvxF4VOk);
  EXPECT_EQ(none, nullptr);
  // The descriptor fetched above is still used after this, so it must outlive the iterator it came
  // from.
  OrvxF4VReleaseSampleDescriptorIterator(list);

  OrvxF4VSampleDescInfo info{};
  ASSERT_EQ(OrvxF4VSampleDescriptorGetInfo(video, &info), kOrvxF4VOk);
  EXPECT_EQ(info.codecType, 0x61766331u);  // avc1
  EXPECT_EQ(info.handlerType, 0x76696465u);
  ASSERT_EQ(info.codecHeaderLength, 25u);
  std::vector<std::uint8_t> header(info.codecHeaderLength);
  ASSERT_EQ(OrvxF4VSampleDescriptorCopyCodecHeaderData(video, header.data()), kOrvxF4VOk);
  // The header data is a whole box, so bytes 0 to 3 are its size and bytes 4 to 7 its type.
  EXPECT_EQ(std::string(header.begin() + 4, header.begin() + 8), "avcC");

  OrvxF4VVideoSampleDescInfo v{};
  ASSERT_EQ(OrvxF4VSampleDescriptorGetVideoInfo(video, &v), kOrvxF4VOk);
  EXPECT_EQ(v.width, 320u);
  EXPECT_EQ(v.height, 240u);
  EXPECT_EQ(v.depth, 0x18u);
  // A video description has no audio or RTMP part to copy.
  OrvxF4VAudioSampleDescInfo a{};
  OrvxF4VRtmpSampleDescInfo r{};
  // Both pointers are valid here. A missing part is answered with the same code as a null
  // argument, so a caller cannot tell the two cases apart by the code.
  EXPECT_EQ(OrvxF4VSampleDescriptorGetAudioInfo(video, &a), kOrvxF4VErrNullArgument);
  EXPECT_EQ(OrvxF4VSampleDescriptorGetRtmpInfo(video, &r), kOrvxF4VErrNullArgument);

  ASSERT_EQ(OrvxF4VTrackGetSampleDescriptors(file.tracks[1], &list), kOrvxF4VOk);
  OrvxF4VSampleDescriptor* sound = nullptr;
  ASSERT_EQ(OrvxF4VSampleDescriptorIteratorGetNextEntry(list, &sound), kOrvxF4VOk);
  OrvxF4VReleaseSampleDescriptorIterator(list);
  ASSERT_EQ(OrvxF4VSampleDescriptorGetAudioInfo(sound, &a), kOrvxF4VOk);
  EXPECT_EQ(a.channelCount, 2u);
  EXPECT_EQ(a.sampleSize, 16u);
  EXPECT_FLOAT_EQ(a.sampleRate, 44100.0f);
  EXPECT_EQ(OrvxF4VSampleDescriptorGetVideoInfo(sound, &v), kOrvxF4VErrNullArgument);
}

TEST(FlatApi, TrackListsByMediaType) {
  OpenFile file(BuildMovie({Video(), Sound()}));
  ASSERT_EQ(file.code, kOrvxF4VOk);
  // Counts the tracks a filter lets through, releasing each handle as it goes, and then checks
  // that one more step past the end gives Ok and null.
  auto count = [&](const std::uint32_t* types, std::uint32_t n) {
    OrvxF4VTrackIterator* list = nullptr;
    EXPECT_EQ(OrvxF4VReaderGetTracksByMediaTypes(file.reader, types, n, &list), kOrvxF4VOk);
    int found = 0;
    for (int more = 0; OrvxF4VTrackIteratorHasMoreEntries(list, &more) == 0 && more; ++found) {
      OrvxF4VTrack* track = nullptr;
      OrvxF4VTrackIteratorGetNextEntry(list, &track);
      OrvxF4VReleaseTrack(track);
    }
    OrvxF4VTrack* past = file.tracks[0];
    EXPECT_EQ(OrvxF4VTrackIteratorGetNextEntry(list, &past), kOrvxF4VOk);
    EXPECT_EQ(past, nullptr);
    OrvxF4VReleaseTrackIterator(list);
    return found;
  };
  const std::uint32_t soun = 0x736F756E;
  EXPECT_EQ(count(&soun, 1), 1);
  // A null list means no filter, and the count of 5 beside it is ignored, so both tracks come
  // back. A real pointer with a count of 0 is an empty filter that matches none. The sample calls
  // differ: they refuse a null list with a non-zero count, as the null-argument test shows.
  EXPECT_EQ(count(nullptr, 5), 2);
  EXPECT_EQ(count(&soun, 0), 0);
}

TEST(FlatApi, ProbingLooksAtTheFirstBoxOnly) {
  // The first box's type decides, and it sits in bytes 4 to 7, so fewer than 8 bytes cannot pass.
  // moov, mdat and ftyp count as F4V; free does not, nor does the FLV header, whose bytes there
  // are 5, 0, 0, 0. A negative answer still comes with code Ok.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int is_f4v;
  } cases[] = {
      {"seven bytes", {0, 0, 0, 8, 'f', 't', 'y'}, 0},
      {"moov first", {0, 0, 0, 8, 'm', 'o', 'o', 'v'}, 1},
      {"mdat first", {0, 0, 0, 8, 'm', 'd', 'a', 't'}, 1},
      {"ftyp first", BuildMovie({Video()}), 1},
      {"free first", {0, 0, 0, 8, 'f', 'r', 'e', 'e'}, 0},
      {"FLV", {'F', 'L', 'V', 1, 5, 0, 0, 0, 9}, 0},
  };
  for (Case& c : cases) {
    MemoryFile file(c.bytes);
    OrvxF4VIStreamCallBacks stream = file.Record();
    OrvxF4VAllocatorCallBacks heap = Heap();
    // Neither of the two answers, so a call that leaves it unwritten fails the check below.
    int is_f4v = -1;
    EXPECT_EQ(OrvxF4VDocIsF4V(&stream, &heap, &is_f4v), kOrvxF4VOk) << c.name;
    EXPECT_EQ(is_f4v, c.is_f4v) << c.name;
    // Probing must close what it opens, also when the answer is no.
    EXPECT_EQ(file.opens, file.closes) << c.name;
  }
}

// Every read export answers 20 for each null argument it needs, before it
// touches anything else.
TEST(FlatApi, NullArgumentsAnswer20) {
  OpenFile file(BuildMovie({Video()}));
  ASSERT_EQ(file.code, kOrvxF4VOk);
  // Valid handles of each kind come first, so that the null is the only thing wrong in a row of
  // the table.
  OrvxF4VReader* rd = file.reader;
  OrvxF4VTrack* tr = file.tracks[0];
  OrvxF4VSampleIterator* it = nullptr;
  ASSERT_EQ(OrvxF4VReaderGetAllSamples(rd, &it), kOrvxF4VOk);
  OrvxF4VSample* sm = nullptr;
  ASSERT_EQ(OrvxF4VSampleIteratorGetNextEntry(it, &sm), kOrvxF4VOk);
  OrvxF4VSampleDescriptor* ds = nullptr;
  ASSERT_EQ(OrvxF4VSampleGetSampleDescriptor(sm, &ds), kOrvxF4VOk);
  OrvxF4VTrackIterator* tl = nullptr;
  ASSERT_EQ(OrvxF4VReaderGetTracks(rd, &tl), kOrvxF4VOk);
  OrvxF4VSampleDescriptorIterator* dl = nullptr;
  ASSERT_EQ(OrvxF4VTrackGetSampleDescriptors(tr, &dl), kOrvxF4VOk);
  MemoryFile mem(BuildMovie({Video()}));
  OrvxF4VIStreamCallBacks stream = mem.Record();
  OrvxF4VAllocatorCallBacks heap = Heap();
  OrvxF4VWarningHandlerCallBacks warnings = GoOn();
  const std::uint32_t vide = 0x76696465;
  char buffer[64];
  // From here on these are targets for out arguments only. They stay uninitialised, since each
  // call is expected to fail before writing.
  int flag;
  std::uint32_t u32;
  OrvxF4VReader* reader_out;
  OrvxF4VDocInfo doc;
  OrvxF4VTrackInfo ti;
  OrvxF4VTrackEntriesInfo te;
  OrvxF4VSampleInfo si;
  OrvxF4VSampleDescInfo di;
  OrvxF4VVideoSampleDescInfo vi;
  OrvxF4VAudioSampleDescInfo ai;
  OrvxF4VRtmpSampleDescInfo ri;

  // The lambdas capture by reference and run only in the loop below. Some rows pass live handles
  // such as `tl`, `it` and `tr` as out arguments; a call that wrote there before its null check
  // would spoil handles that later rows use or that are released at the end. A new export needs
  // its own rows, as nothing fills the table from the header.
  const std::vector<std::pair<const char*, std::function<OrvxF4VError()>>> calls = {
      {"IsF4V stream", [&] { return OrvxF4VDocIsF4V(nullptr, &heap, &flag); }},
      {"IsF4V allocator", [&] { return OrvxF4VDocIsF4V(&stream, nullptr, &flag); }},
      {"IsF4V out", [&] { return OrvxF4VDocIsF4V(&stream, &heap, nullptr); }},
      {"Open stream",
       [&] { return OrvxF4VDocOpenForRead(nullptr, &warnings, &heap, &reader_out); }},
      {"Open warnings",
       [&] { return OrvxF4VDocOpenForRead(&stream, nullptr, &heap, &reader_out); }},
      {"Open allocator",
       [&] { return OrvxF4VDocOpenForRead(&stream, &warnings, nullptr, &reader_out); }},
      {"Open out", [&] { return OrvxF4VDocOpenForRead(&stream, &warnings, &heap, nullptr); }},
      {"DocInfo reader", [&] { return OrvxF4VReaderGetDocInfo(nullptr, &doc); }},
      {"DocInfo out", [&] { return OrvxF4VReaderGetDocInfo(rd, nullptr); }},
      {"Tracks", [&] { return OrvxF4VReaderGetTracks(nullptr, &tl); }},
      {"Tracks out", [&] { return OrvxF4VReaderGetTracks(rd, nullptr); }},
      {"TracksByType", [&] { return OrvxF4VReaderGetTracksByMediaTypes(nullptr, &vide, 1, &tl); }},
      {"TracksByType out",
       [&] { return OrvxF4VReaderGetTracksByMediaTypes(rd, &vide, 1, nullptr); }},
      {"TrackIt more", [&] { return OrvxF4VTrackIteratorHasMoreEntries(nullptr, &flag); }},
      {"TrackIt more out", [&] { return OrvxF4VTrackIteratorHasMoreEntries(tl, nullptr); }},
      {"TrackIt next", [&] { return OrvxF4VTrackIteratorGetNextEntry(tl, nullptr); }},
      {"TrackInfo", [&] { return OrvxF4VTrackGetInfo(nullptr, &ti); }},
      {"TrackInfo out", [&] { return OrvxF4VTrackGetInfo(tr, nullptr); }},
      {"Entries", [&] { return OrvxF4VTrackGetEntriesInfo(tr, nullptr); }},
      {"Entries track", [&] { return OrvxF4VTrackGetEntriesInfo(nullptr, &te); }},
      {"SampleCount", [&] { return OrvxF4VTrackGetSampleCount(nullptr, &u32); }},
      {"HandlerName", [&] { return OrvxF4VReaderCopyHandlerName(tr, nullptr); }},
      {"Descriptors", [&] { return OrvxF4VTrackGetSampleDescriptors(tr, nullptr); }},
      {"DescIt more", [&] { return OrvxF4VSampleDescriptorIteratorHasMoreEntries(dl, nullptr); }},
      {"DescIt next", [&] { return OrvxF4VSampleDescriptorIteratorGetNextEntry(nullptr, &ds); }},
      {"DescInfo", [&] { return OrvxF4VSampleDescriptorGetInfo(nullptr, &di); }},
      {"VideoInfo", [&] { return OrvxF4VSampleDescriptorGetVideoInfo(ds, nullptr); }},
      {"VideoInfo desc", [&] { return OrvxF4VSampleDescriptorGetVideoInfo(nullptr, &vi); }},
      {"AudioInfo", [&] { return OrvxF4VSampleDescriptorGetAudioInfo(nullptr, &ai); }},
      {"RtmpInfo", [&] { return OrvxF4VSampleDescriptorGetRtmpInfo(nullptr, &ri); }},
      {"CodecHeader", [&] { return OrvxF4VSampleDescriptorCopyCodecHeaderData(ds, nullptr); }},
      {"Samples", [&] { return OrvxF4VReaderGetSamples(nullptr, 1, 0, 1, 1, &it); }},
      {"Samples out", [&] { return OrvxF4VReaderGetSamples(rd, 1, 0, 1, 1, nullptr); }},
      {"ByTypes list",
       [&] { return OrvxF4VReaderGetSamplesByMediaTypes(rd, 1, 0, 1, 1, nullptr, 2, &it); }},
      {"ByTracks list",
       [&] { return OrvxF4VReaderGetSamplesByTracks(rd, 1, 0, 1, 1, nullptr, 1, &it); }},
      {"All", [&] { return OrvxF4VReaderGetAllSamples(rd, nullptr); }},
      {"AllByTypes list",
       [&] { return OrvxF4VReaderGetAllSamplesByMediaTypes(rd, nullptr, 1, &it); }},
      {"AllByTracks list", [&] { return OrvxF4VReaderGetAllSamplesByTracks(rd, nullptr, 3, &it); }},
      {"SampleIt more", [&] { return OrvxF4VSampleIteratorHasMoreEntries(nullptr, &flag); }},
      {"SampleIt next", [&] { return OrvxF4VSampleIteratorGetNextEntry(it, nullptr); }},
      {"SampleInfo", [&] { return OrvxF4VSampleGetInfo(nullptr, &si); }},
      {"SampleDesc", [&] { return OrvxF4VSampleGetSampleDescriptor(sm, nullptr); }},
      {"SampleTrack", [&] { return OrvxF4VSampleGetTrack(nullptr, &tr); }},
      {"CopyData", [&] { return OrvxF4VSampleCopyData(sm, nullptr); }},
      {"XMP length", [&] { return OrvxF4VReaderGetXMPDataLength(rd, nullptr); }},
      {"XMP copy", [&] { return OrvxF4VReaderCopyXMPData(nullptr, buffer); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), kOrvxF4VErrNullArgument) << name;
  // `mem` is handed only to the probe and open rows, so zero opens shows that the arguments are
  // checked before the stream is touched.
  EXPECT_EQ(mem.opens, 0);

  // Release calls take null and do nothing.
  OrvxF4VCloseReader(nullptr);
  OrvxF4VReleaseTrackIterator(nullptr);
  OrvxF4VReleaseTrack(nullptr);
  OrvxF4VReleaseSampleDescriptorIterator(nullptr);
  OrvxF4VReleaseSampleDescriptor(nullptr);
  OrvxF4VReleaseSampleIterator(nullptr);
  OrvxF4VReleaseSample(nullptr);

  // Handles go back before `file` leaves scope and closes the reader they came from.
  OrvxF4VReleaseSample(sm);
  OrvxF4VReleaseSampleIterator(it);
  OrvxF4VReleaseTrackIterator(tl);
  OrvxF4VReleaseSampleDescriptorIterator(dl);
}

struct Opening {
  OrvxF4VError code;
  bool closed;  // the stream was closed as often as opened
};

// Opens and closes in one go and reports the code with the stream's balance. The balance is taken
// after the close, which also accepts a null reader. An open that never reached the stream counts
// as closed too, 0 against 0.
Opening Open(std::vector<std::uint8_t> bytes, OrvxF4VAllocatorCallBacks heap = Heap()) {
  MemoryFile file(std::move(bytes));
  OrvxF4VIStreamCallBacks stream = file.Record();
  OrvxF4VWarningHandlerCallBacks warnings = GoOn();
  OrvxF4VReader* reader = nullptr;
  const OrvxF4VError code = OrvxF4VDocOpenForRead(&stream, &warnings, &heap, &reader);
  OrvxF4VCloseReader(reader);
  return {code, file.opens == file.closes};
}

TEST(FlatApi, OpeningFailuresLeaveNothingOpen) {
  Bytes no_moov;
  // Both boxes are well formed, so the absent movie box is the one thing that can fail the open.
  no_moov.Box("ftyp", Bytes().Type("isom").U32(0)).Box("mdat", Bytes().Zeros(4));
  Opening o = Open(no_moov.data());
  EXPECT_EQ(o.code, kOrvxF4VErrNoMovie);
  EXPECT_TRUE(o.closed);

  // A movie box cut short: malformed.
  std::vector<std::uint8_t> cut = BuildMovie({Video()});
  // The box's size field still claims the 20 bytes taken away. This hits the movie box only as
  // long as that box ends the built file.
  cut.resize(cut.size() - 20);
  o = Open(cut);
  EXPECT_EQ(o.code, 27);
  EXPECT_TRUE(o.closed);

  // An allocator out of memory is 18, never a null reader and success.
  OrvxF4VAllocatorCallBacks starved = Heap();
  // Each allocation through this record fails. Free is replaced along with Allocate so that the
  // two stay a matching pair.
  starved.Allocate = [](void*, std::uint32_t) -> void* { return nullptr; };
  starved.Free = [](void*, void*) {};
  EXPECT_EQ(Open(BuildMovie({Video()}), starved).code, kOrvxF4VErrOutOfMemory);
  // The same bytes open with the default heap, so the code above comes from the allocator and not
  // from the movie.
  EXPECT_EQ(Open(BuildMovie({Video()})).code, kOrvxF4VOk);

  // More tracks than any movie holds: 9, before any track is built.
  o = Open(BuildMovie(std::vector<TrackSpec>(1025, Video())));
  // With 1024 tracks accepted just below, the limit itself is allowed and 1025 is the first count
  // refused.
  EXPECT_EQ(o.code, kOrvxF4VErrCountTooLarge);
  EXPECT_TRUE(o.closed);
  EXPECT_EQ(Open(BuildMovie(std::vector<TrackSpec>(1024, Video()))).code, kOrvxF4VOk);
}

TEST(FlatApi, ReadFailuresComeBackWithTheirCodeAndLeaveTheReaderUsable) {
  OpenFile file(BuildMovie({Video()}));
  ASSERT_EQ(file.code, kOrvxF4VOk);
  OrvxF4VSampleIterator* it = nullptr;
  ASSERT_EQ(OrvxF4VReaderGetAllSamples(file.reader, &it), kOrvxF4VOk);
  OrvxF4VSample* sample = nullptr;
  ASSERT_EQ(OrvxF4VSampleIteratorGetNextEntry(it, &sample), kOrvxF4VOk);
  char data[16];
  // A stream callback's own code passes through unchanged.
  file.File().fail_reads_with = 1234;
  // Sample data is read from the stream by this call and not at opening, which is why a failure
  // switched on after the open shows up here.
  EXPECT_EQ(OrvxF4VSampleCopyData(sample, data), 1234);
  file.File().fail_reads_with = 0;
  // The same handle works once the stream recovers, so a failed copy must leave no lasting error
  // in the sample or the reader.
  EXPECT_EQ(OrvxF4VSampleCopyData(sample, data), kOrvxF4VOk);
  EXPECT_EQ(data[0], 0);
  OrvxF4VReleaseSample(sample);
  OrvxF4VReleaseSampleIterator(it);

  // A zero timescale cannot place a window bound.
  EXPECT_EQ(OrvxF4VReaderGetSamples(file.reader, 0, 5, 1000, 10, &it), kOrvxF4VErrZeroField);
}

TEST(FlatApi, SampleDataOutsideTheFileIsAShortCopy) {
  std::vector<std::uint8_t> bytes = BuildMovie({Video()});
  // The second chunk (samples 3 and 4) moved to 5 bytes before the end.
  const std::size_t stco = Find(bytes, "stco");
  // Size, type, version with flags, and entry count take 4 bytes each, so the chunk offsets begin
  // at 16 and the second is at 20. With the chunk 5 bytes before the end, sample 3 finds 5 of its
  // 12 bytes; sample 4 starts 12 further on, 7 past the end, and finds none.
  PutU32(bytes, stco + 20, static_cast<std::uint32_t>(bytes.size() - 5));
  OpenFile file(bytes);
  // A chunk offset that leads out of the file does not fail the open; the trouble appears only
  // when the data is copied.
  ASSERT_EQ(file.code, kOrvxF4VOk);
  OrvxF4VSampleIterator* it = nullptr;
  ASSERT_EQ(OrvxF4VReaderGetAllSamples(file.reader, &it), kOrvxF4VOk);
  std::vector<OrvxF4VError> codes;
  for (int more = 0; OrvxF4VSampleIteratorHasMoreEntries(it, &more) == 0 && more;) {
    OrvxF4VSample* sample = nullptr;
    ASSERT_EQ(OrvxF4VSampleIteratorGetNextEntry(it, &sample), kOrvxF4VOk);
    char data[32];
    codes.push_back(OrvxF4VSampleCopyData(sample, data));
    OrvxF4VReleaseSample(sample);
  }
  OrvxF4VReleaseSampleIterator(it);
  // The first chunk was left in place, so its two samples still copy whole. A short sample does
  // not end the iteration, so all four codes are collected.
  EXPECT_EQ(codes, (std::vector<OrvxF4VError>{kOrvxF4VOk, kOrvxF4VOk, kOrvxF4VErrShortSample,
                                              kOrvxF4VErrShortSample}));
}

TEST(FlatApi, AWarningAnsweredStopEndsTheCallWith1028) {
  // A trailing media-data box that claims more bytes than the file holds.
  std::vector<std::uint8_t> bytes = BuildMovie({Video()});
  Bytes tail;
  // The box takes 4 + 4 + 8 = 16 bytes in the file but claims 1000.
  tail.U32(1000).Type("mdat").Zeros(8);
  bytes.insert(bytes.end(), tail.data().begin(), tail.data().end());
  // 0 tells the library to stop and 1 to go on; the same bytes are opened afresh for each answer.
  for (int answer : {0, 1}) {
    MemoryFile mem(bytes);
    OrvxF4VIStreamCallBacks stream = mem.Record();
    OrvxF4VAllocatorCallBacks heap = Heap();
    // The callback is a lambda without captures, so the answer to give and the codes seen travel
    // through userData.
    struct Seen {
      int answer;
      std::vector<std::uint32_t> codes;
    } seen{answer, {}};
    OrvxF4VWarningHandlerCallBacks warnings;
    warnings.userData = &seen;
    warnings.HandleWarning = [](void* u, std::uint32_t code) {
      static_cast<Seen*>(u)->codes.push_back(code);
      return static_cast<Seen*>(u)->answer;
    };
    OrvxF4VReader* reader = nullptr;
    // Opening succeeds even when the answer is stop, so it raises no warning about the trailing
    // box; that comes with the XMP call.
    ASSERT_EQ(OrvxF4VDocOpenForRead(&stream, &warnings, &heap, &reader), kOrvxF4VOk);
    // Looking for XMP reads the rest of the file.
    std::uint32_t length = 99;
    EXPECT_EQ(OrvxF4VReaderGetXMPDataLength(reader, &length),
              answer == 0 ? kOrvxF4VErrStoppedByHandler : kOrvxF4VOk);
    // One warning is expected whichever way the handler answers, so going on must not report the
    // box twice.
    EXPECT_EQ(seen.codes, std::vector<std::uint32_t>{kOrvxF4VWarnMdatPastEnd});
    if (answer != 0) {
      // When told to go on, the search ends without a packet and overwrites the 99 with 0. After a
      // stop the test makes no claim about the length.
      EXPECT_EQ(length, 0u);
    }
    OrvxF4VCloseReader(reader);
  }
}

TEST(FlatApi, XmpPacketIsCopiedWhole) {
  const std::string packet = "<x:xmpmeta xmlns:x=\"urn:meetrix:test-meta\"/>";
  Bytes uuid;
  // A uuid box opens with a 16-byte extended type. The packet follows it, and the length reported
  // below counts the packet alone.
  uuid.Raw({0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8, 0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3,
            0xAF, 0xAC});
  for (char c : packet) uuid.U8(static_cast<std::uint8_t>(c));
  Bytes tail;
  tail.Box("uuid", uuid);
  std::vector<std::uint8_t> bytes = BuildMovie({Video()});
  bytes.insert(bytes.end(), tail.data().begin(), tail.data().end());
  OpenFile with(bytes);
  ASSERT_EQ(with.code, kOrvxF4VOk);
  std::uint32_t length = 0;
  ASSERT_EQ(OrvxF4VReaderGetXMPDataLength(with.reader, &length), kOrvxF4VOk);
  ASSERT_EQ(length, packet.size());
  // Sized to the reported length with no room for a terminator, since the copy is expected to
  // write just the packet's bytes.
  std::string copy(length, '?');
  ASSERT_EQ(OrvxF4VReaderCopyXMPData(with.reader, copy.data()), kOrvxF4VOk);
  EXPECT_EQ(copy, packet);

  OpenFile without(BuildMovie({Video()}));
  // `length` still holds the first file's value, so the call has to write the 0. Having no packet
  // is not an error: both calls answer Ok, and the copy leaves its buffer alone.
  ASSERT_EQ(OrvxF4VReaderGetXMPDataLength(without.reader, &length), kOrvxF4VOk);
  EXPECT_EQ(length, 0u);
  char untouched = '?';
  ASSERT_EQ(OrvxF4VReaderCopyXMPData(without.reader, &untouched), kOrvxF4VOk);
  EXPECT_EQ(untouched, '?');
}

TEST(FlatApi, HandleCreationAndVersion) {
  // The addresses 1 and 8 are mere markers, compared but not followed. They tell an out argument
  // set to null, as by the two stream calls, from one left as it was, as by the allocator call.
  // All three answer Ok despite their null arguments, so Ok here does not mean that a handle was
  // made.
  orvx::f4v::impl::IStream* in = reinterpret_cast<orvx::f4v::impl::IStream*>(1);
  EXPECT_EQ(OrvxF4VCreateIStream(nullptr, nullptr, nullptr, &in), kOrvxF4VOk);
  EXPECT_EQ(in, nullptr);
  orvx::f4v::impl::IOStream* out = reinterpret_cast<orvx::f4v::impl::IOStream*>(1);
  EXPECT_EQ(OrvxF4VCreateIOStream(nullptr, nullptr, nullptr, &out), kOrvxF4VOk);
  EXPECT_EQ(out, nullptr);
  orvx::f4v::impl::Allocator* untouched = reinterpret_cast<orvx::f4v::impl::Allocator*>(8);
  EXPECT_EQ(OrvxF4VCreateAllocator(nullptr, nullptr, &untouched), kOrvxF4VOk);
  EXPECT_EQ(untouched, reinterpret_cast<orvx::f4v::impl::Allocator*>(8));
  OrvxF4VReleaseAllocator(nullptr);
  OrvxF4VReleaseIStream(nullptr);
  OrvxF4VReleaseIOStream(nullptr);
  EXPECT_STREQ(OrvxF4VGetLibraryVersion(), "ORVEX_INFO BUILDVERSION : 1.3375");
  // Compares addresses, not text: the same pointer must come back from both calls.
  EXPECT_EQ(OrvxF4VGetLibraryVersion(), OrvxF4VGetLibraryVersion());
}

// The library exports the flat interface and nothing else.
TEST(FlatApi, ExportsExactlyTheFlatInterface) {
  // nm prints address, kind and name, and field 3 onward keeps names whose parameter lists contain
  // spaces. sort -u merges symbols that demangle alike, such as the complete and base variants of
  // one constructor.
  const meetrix::testing::ProgramResult listed = meetrix::testing::RunShell(
      "nm -D --defined-only -C '" + meetrix::testing::BuiltProgram("liborvx_F4V.so") +
      "' | cut -d' ' -f3- | sort -u");
  ASSERT_EQ(listed.status, 0);
  std::set<std::string> names;
  std::istringstream lines(listed.out);
  for (std::string name; std::getline(lines, name);) names.insert(name);
  // Entries with parameter lists have C++ linkage and appear demangled; the plain names further
  // down have C linkage. Changing a function's linkage, or a parameter type in this list, changes
  // its entry. Adjacent literals join, so one entry may span two lines.
  std::set<std::string> expected = {
      "OrvxF4VAllocatorCallBacks::OrvxF4VAllocatorCallBacks()",
      "OrvxF4VAllocatorCallBacks::operator=(OrvxF4VAllocatorCallBacks const&)",
      "OrvxF4VIStreamCallBacks::OrvxF4VIStreamCallBacks()",
      "OrvxF4VIStreamCallBacks::operator=(OrvxF4VIStreamCallBacks const&)",
      "OrvxF4VIOStreamCallBacks::OrvxF4VIOStreamCallBacks()",
      "OrvxF4VIOStreamCallBacks::operator=(OrvxF4VIOStreamCallBacks const&)",
      "OrvxF4VWarningHandlerCallBacks::OrvxF4VWarningHandlerCallBacks()",
      "OrvxF4VWarningHandlerCallBacks::operator=(OrvxF4VWarningHandlerCallBacks const&)",
      "OrvxF4VDataBuffer::operator=(OrvxF4VDataBuffer const&)",
      "OrvxF4VMoovBufferCallBacks::operator=(OrvxF4VMoovBufferCallBacks const&)",
      "OrvxF4VLanguage::operator=(OrvxF4VLanguage const&)",
      "OrvxF4VCreateAllocator(void*, OrvxF4VAllocatorCallBacks const*, "
      "orvx::f4v::impl::Allocator**)",
      "OrvxF4VReleaseAllocator(orvx::f4v::impl::Allocator*)",
      "OrvxF4VCreateIStream(void*, OrvxF4VIStreamCallBacks const*, OrvxF4VAllocatorCallBacks "
      "const*, orvx::f4v::impl::IStream**)",
      "OrvxF4VReleaseIStream(orvx::f4v::impl::IStream*)",
      "OrvxF4VCreateIOStream(void*, OrvxF4VIOStreamCallBacks const*, OrvxF4VAllocatorCallBacks "
      "const*, orvx::f4v::impl::IOStream**)",
      "OrvxF4VReleaseIOStream(orvx::f4v::impl::IOStream*)",
  };
  for (const char* plain : {"OrvxF4VGetLibraryVersion",
                            "OrvxF4VDocIsF4V",
                            "OrvxF4VDocOpenForRead",
                            "OrvxF4VCloseReader",
                            "OrvxF4VReaderGetDocInfo",
                            "OrvxF4VReaderGetTracks",
                            "OrvxF4VReaderGetTracksByMediaTypes",
                            "OrvxF4VTrackIteratorHasMoreEntries",
                            "OrvxF4VTrackIteratorGetNextEntry",
                            "OrvxF4VReleaseTrackIterator",
                            "OrvxF4VReleaseTrack",
                            "OrvxF4VTrackGetInfo",
                            "OrvxF4VTrackGetEntriesInfo",
                            "OrvxF4VTrackGetSampleCount",
                            "OrvxF4VReaderCopyHandlerName",
                            "OrvxF4VTrackGetSampleDescriptors",
                            "OrvxF4VSampleDescriptorIteratorHasMoreEntries",
                            "OrvxF4VSampleDescriptorIteratorGetNextEntry",
                            "OrvxF4VReleaseSampleDescriptorIterator",
                            "OrvxF4VReleaseSampleDescriptor",
                            "OrvxF4VSampleDescriptorGetInfo",
                            "OrvxF4VSampleDescriptorGetVideoInfo",
                            "OrvxF4VSampleDescriptorGetAudioInfo",
                            "OrvxF4VSampleDescriptorGetRtmpInfo",
                            "OrvxF4VSampleDescriptorCopyCodecHeaderData",
                            "OrvxF4VReaderGetSamples",
                            "OrvxF4VReaderGetSamplesByMediaTypes",
                            "OrvxF4VReaderGetSamplesByTracks",
                            "OrvxF4VReaderGetAllSamples",
                            "OrvxF4VReaderGetAllSamplesByMediaTypes",
                            "OrvxF4VReaderGetAllSamplesByTracks",
                            "OrvxF4VSampleIteratorHasMoreEntries",
                            "OrvxF4VSampleIteratorGetNextEntry",
                            "OrvxF4VReleaseSampleIterator",
                            "OrvxF4VSampleGetInfo",
                            "OrvxF4VSampleGetSampleDescriptor",
                            "OrvxF4VSampleGetTrack",
                            "OrvxF4VSampleCopyData",
                            "OrvxF4VReleaseSample",
                            "OrvxF4VReaderGetXMPDataLength",
                            "OrvxF4VReaderCopyXMPData"}) {
    // A set keeps one copy of a repeated name, so a name listed twice would show only in the total
    // of 93 checked at the end.
    expected.insert(plain);
  }
  // F4F fragments and the fragment query servicer.
  for (const char* plain :
       {"OrvxF4FFragmentGetLength", "OrvxF4FFragmentCopyFragment", "OrvxF4FFragmentGetAbstLength",
        "OrvxF4FFragmentCopyAbst", "OrvxF4FFragmentGetMdatLength", "OrvxF4FFragmentCopyMdat",
        "OrvxF4FFragmentSetBaseOffset", "OrvxF4VConstructFragmentFromBuffer",
        "OrvxF4VConstructFragmentFromStream", "OrvxF4FReleaseFragment",
        "OrvxF4FQueryServicerCreate", "OrvxF4FQueryServicerGetFragment",
        "OrvxF4FCloseQueryServicer"}) {
    expected.insert(plain);
  }
  // The writer.
  for (const char* plain :
       {"OrvxF4VWriterAddTrack", "OrvxF4VWriterAddSampleDescriptor",
        "OrvxF4VWriterAddVideoSampleDescriptor", "OrvxF4VWriterAddAudioSampleDescriptor",
        "OrvxF4VWriterAddRtmpSampleDescriptor", "OrvxF4VWriterSetSampleDescriptor",
        "OrvxF4VWriterAddSample", "OrvxF4VWriterAddFullBox", "OrvxF4VWriterSetXMP",
        "OrvxF4VWriterGetTracks", "OrvxF4VWriterGetDocInfo", "OrvxF4VCloseWriter",
        "OrvxF4VDestroyWriter", "OrvxF4FCloseWriter", "OrvxF4FDestroyWriter"}) {
    expected.insert(plain);
  }
  // The F4F writer.
  for (const char* plain :
       {"OrvxF4FDocCreateNewUsingMoovBuffer", "OrvxF4FWriterGetF4VWriterRef",
        "OrvxF4FWriterAddHintTrack", "OrvxF4FWriterAddHintSample", "OrvxF4FWriterAddSampleWithAfra",
        "OrvxF4FWriterAddABST", "OrvxF4FWriterEndF4FFragment"}) {
    // This loop adds 7 names after the 41, 13 and 15 of the loops above, which makes the 76 plain
    // ones.
    expected.insert(plain);
  }
  // The whole flat interface: 76 plain names, 6 decorated ones and 11
  // record members.
  EXPECT_EQ(expected.size(), 93u);
  // Fails both ways: for an export that is not listed and for a listed one the library lacks. A
  // new export therefore needs its own entry above and a higher total.
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace orvx::f4v::test
