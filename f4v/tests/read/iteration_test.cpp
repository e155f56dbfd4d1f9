// Sample iteration through the flat interface on hand-built movies: edit
// lists, windows, the merge of tracks and the per-sample fields.
#include <gtest/gtest.h>

#include "api_support.h"
#include "movie_builder.h"

namespace orvx::f4v::test {
namespace {

// Ten video samples of 10 + i bytes, 100 ticks apart, sync at 1 and 6.
TrackSpec Video() {
  TrackSpec t;
  for (std::uint32_t i = 0; i < 10; ++i) t.sizes.push_back(10 + i);
  t.duration = 1000;
  t.syncs = {1, 6};
  return t;
}

Row V(std::uint64_t time, int sample, std::uint32_t flags = 0) {
  return {0, time, 10u + sample, flags, 0, true, sample};
}

Row Marker(std::uint64_t time) {
  return {0, time, 0, 2, 0, false, -1};
}

struct EditCase {
  const char* name;
  std::vector<Edit> edits;
  std::uint32_t duration;  // tkhd, used without edits
  std::vector<Row> expected;
};

TEST(SampleIteration, EditListsMapSamplesOntoThePresentation) {
  const EditCase cases[] = {
      {"no edit list",
       {},
       1000,
       {V(0, 0, 1), V(100, 1), V(200, 2), V(300, 3), V(400, 4), V(500, 5, 1), V(600, 6), V(700, 7),
        V(800, 8), V(900, 9)}},
      // An empty edit is one marker without data at its start; the media
      // follows it on the timeline.
      {"empty first edit",
       {{-1, 500}, {0, 300}},
       0,
       {Marker(0), V(500, 0, 1), V(600, 1), V(700, 2)}},
      // Media time 200 skips two samples; the third starts the presentation.
      {"edit into the media", {{200, 300}}, 0, {V(0, 2), V(100, 3), V(200, 4)}},
      // A segment whose media holds no sample ends the track there.
      {"segment beyond the media", {{0, 200}, {5000, 300}, {0, 300}}, 0, {V(0, 0, 1), V(100, 1)}},
      // Without an edit list the track's duration bounds the samples.
      {"samples past the duration",
       {},
       450,
       {V(0, 0, 1), V(100, 1), V(200, 2), V(300, 3), V(400, 4)}},
  };
  for (const EditCase& c : cases) {
    TrackSpec track = Video();
    track.edits = c.edits;
    track.duration = c.duration;
    OpenFile file(BuildMovie({track}));
    ASSERT_EQ(file.code, kOrvxF4VOk) << c.name;
    EXPECT_EQ(file.All(), c.expected) << c.name;
  }
}

TEST(SampleIteration, WindowsStartAtTheirFirstSampleAndEndBeforeTheirEnd) {
  OpenFile file(BuildMovie({Video()}));
  ASSERT_EQ(file.code, kOrvxF4VOk);
  // The first sample keeps its own time, not its distance from the window.
  EXPECT_EQ(file.Window(1000, 350, 620), (std::vector<Row>{V(400, 4), V(500, 5, 1), V(600, 6)}));
  // Seconds and milliseconds name the same window.
  EXPECT_EQ(file.Window(10, 3, 5), (std::vector<Row>{V(300, 3), V(400, 4)}));
  EXPECT_TRUE(file.Window(1000, 0, 0).empty());
  EXPECT_TRUE(file.Window(1000, 950, 2000).empty());
}

TEST(SampleIteration, EqualTimesPutVideoBeforeSoundWhateverTheFileOrder) {
  TrackSpec sound;
  sound.handler = "soun";
  sound.handler_name = "Sound";
  sound.timescale = 90000;
  sound.delta = 90000;
  sound.sizes = {5, 5, 5};
  sound.duration = 3000;
  TrackSpec video = Video();
  video.sizes = {7, 7, 7};
  video.delta = 1000;
  video.duration = 3000;
  OpenFile file(BuildMovie({sound, video}));
  ASSERT_EQ(file.code, kOrvxF4VOk);
  std::vector<int> order;
  std::vector<std::uint64_t> times;
  for (const Row& r : file.All()) {
    order.push_back(r.track);
    times.push_back(r.time);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(times, (std::vector<std::uint64_t>{0, 0, 1000, 90000, 2000, 180000}));
}

TEST(SampleIteration, SampleFlagsCompositionAndDescriptions) {
  TrackSpec track = Video();
  track.sdtp = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};
  track.ctts = {0, 200, 100, 300, 50, 0, 0, 0, 0, 7};
  OpenFile file(BuildMovie({track}));
  ASSERT_EQ(file.code, kOrvxF4VOk);
  const std::vector<Row> rows = file.Window(1000, 400, 700);
  // From sample 5 on: the fifth sdtp byte, the fifth composition offset.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].flags, 0x1400u);
  EXPECT_EQ(rows[0].composition, 50u);
  EXPECT_EQ(rows[1].flags, 0x1501u);  // sample 6 is a sync sample
  EXPECT_EQ(rows[2].flags, 0x1600u);
  EXPECT_EQ(file.All().back().composition, 7u);

  // Without a sync table every sample is a sync sample.
  track = Video();
  track.syncs = {};
  OpenFile unlisted(BuildMovie({track}));
  ASSERT_EQ(unlisted.code, kOrvxF4VOk);
  for (const Row& r : unlisted.All()) EXPECT_EQ(r.flags, 1u) << r.time;

  // A description index that names no entry: the sample has no descriptor
  // and is the track's last.
  track = Video();
  track.description_index = 2;
  OpenFile orphan(BuildMovie({track}));
  ASSERT_EQ(orphan.code, kOrvxF4VOk);
  const std::vector<Row> only = orphan.All();
  ASSERT_EQ(only.size(), 1u);
  EXPECT_FALSE(only[0].described);
}

TEST(SampleIteration, ChunksOfOneAndManySamplesReadTheSameData) {
  for (std::uint32_t per_chunk : {1u, 3u, 10u}) {
    TrackSpec track = Video();
    track.samples_per_chunk = per_chunk;
    OpenFile file(BuildMovie({track}));
    ASSERT_EQ(file.code, kOrvxF4VOk);
    const std::vector<Row> rows = file.All();
    ASSERT_EQ(rows.size(), 10u) << per_chunk;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(rows[i].first_byte, i) << per_chunk;
    EXPECT_EQ(file.Window(1000, 700, 1000).front().first_byte, 7) << per_chunk;
  }
}

TEST(SampleIteration, ListsByTrackAndTypeKeepTheFileOrderAndEachTrackOnce) {
  TrackSpec sound;
  sound.handler = "soun";
  sound.sizes = {3, 3};
  sound.duration = 1000;
  OpenFile file(BuildMovie({Video(), sound}));
  ASSERT_EQ(file.code, kOrvxF4VOk);
  ASSERT_EQ(file.tracks.size(), 2u);
  OrvxF4VTrack* twice[] = {file.tracks[1], file.tracks[0], file.tracks[1]};
  OrvxF4VSampleIterator* samples = nullptr;
  ASSERT_EQ(OrvxF4VReaderGetAllSamplesByTracks(file.reader, twice, 3, &samples), kOrvxF4VOk);
  EXPECT_EQ(file.Drain(samples).size(), 12u);

  const std::uint32_t soun = 0x736F756E;
  ASSERT_EQ(OrvxF4VReaderGetAllSamplesByMediaTypes(file.reader, &soun, 1, &samples), kOrvxF4VOk);
  const std::vector<Row> rows = file.Drain(samples);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].track, 1);
  // No list and no count: every track.
  ASSERT_EQ(OrvxF4VReaderGetSamplesByTracks(file.reader, 1, 0, 1, 10, nullptr, 0, &samples),
            kOrvxF4VOk);
  EXPECT_EQ(file.Drain(samples).size(), 12u);
}

}  // namespace
}  // namespace orvx::f4v::test
