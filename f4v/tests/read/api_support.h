/*
 * Serves a byte vector to the library as an input stream and turns what the library hands back
 * into plain values a test can compare. MemoryFile fills in the stream callbacks with itself as
 * their userData, and OpenFile owns such a file together with the reader opened over it. Iterators
 * are drained into Row records, which hold copies and no handles. Tests check `code` first and
 * then use `reader` and `tracks` while the OpenFile lives.
 */
#pragma once
// Reading in-memory files through the flat interface only.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "orvx/f4v/OrvxF4VApi.h"

namespace orvx::f4v::test {

// A file in memory behind a stream record. `fail_reads_with` makes every
// read answer that code; `reads` counts the read calls.
struct MemoryFile {
  explicit MemoryFile(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}

  // The record points back at this object, so the MemoryFile must stay in place and outlive
  // whatever uses the record. Reference counting does nothing because the test owns the memory.
  OrvxF4VIStreamCallBacks Record() {
    OrvxF4VIStreamCallBacks r;
    r.userData = this;
    r.AddRef = [](void*) { return kOrvxF4VOk; };
    r.Release = [](void*) { return kOrvxF4VOk; };
    r.Open = [](void* u) {
      static_cast<MemoryFile*>(u)->position = 0;
      ++static_cast<MemoryFile*>(u)->opens;
      return kOrvxF4VOk;
    };
    r.Close = [](void* u) {
      ++static_cast<MemoryFile*>(u)->closes;
      return kOrvxF4VOk;
    };
    r.Read = [](void* u, void* buffer, std::uint32_t length, std::uint32_t* count) {
      auto* f = static_cast<MemoryFile*>(u);
      ++f->reads;
      // A failing read leaves `count`, the buffer and the position untouched, though it is already
      // counted in `reads`.
      if (f->fail_reads_with != 0) return static_cast<OrvxF4VError>(f->fail_reads_with);
      // Reading past the end is a short read with code Ok: with 10 bytes, position 8 and length 4,
      // 2 bytes are left, so 2 are copied and reported. Seek may leave the position beyond the
      // end, and then 0 are left instead of a wrapped difference.
      const std::uint64_t left = f->position < f->data.size() ? f->data.size() - f->position : 0;
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, left));
      if (n != 0) std::memcpy(buffer, f->data.data() + f->position, n);
      f->position += n;
      *count = n;
      return kOrvxF4VOk;
    };
    r.Seek = [](void* u, std::uint64_t offset, std::uint32_t mode) {
      auto* f = static_cast<MemoryFile*>(u);
      // Mode 0 counts from the start, 1 from the current position and any other value from the
      // end. The offset is unsigned, so a step back works only by wrapping modulo 2^64.
      const std::uint64_t base = mode == 0 ? 0 : mode == 1 ? f->position : f->data.size();
      f->position = base + offset;
      return kOrvxF4VOk;
    };
    r.Tell = [](void* u, std::uint64_t* position) {
      *position = static_cast<MemoryFile*>(u)->position;
      return kOrvxF4VOk;
    };
    return r;
  }

  std::vector<std::uint8_t> data;
  std::uint64_t position = 0;
  std::int32_t fail_reads_with = 0;
  int reads = 0;
  int opens = 0;
  int closes = 0;
};

inline OrvxF4VAllocatorCallBacks Heap() {
  OrvxF4VAllocatorCallBacks r;
  r.userData = nullptr;
  return r;
}

inline OrvxF4VWarningHandlerCallBacks GoOn() {
  OrvxF4VWarningHandlerCallBacks r;
  r.userData = nullptr;
  return r;
}

// One sample as the flat interface shows it.
struct Row {
  int track;  // index in file order
  std::uint64_t time;
  std::uint32_t size;
  std::uint32_t flags;
  std::uint32_t composition;
  bool described;
  int first_byte;  // -1 for no data

  bool operator==(const Row&) const = default;
};

inline void PrintTo(const Row& r, std::ostream* os) {
  *os << "{track " << r.track << ", t " << r.time << ", size " << r.size << ", flags " << r.flags
      << ", cts " << r.composition << ", desc " << r.described << ", byte " << r.first_byte << "}";
}

// An open reader over a memory file; closed with the object.
class OpenFile {
 public:
  explicit OpenFile(std::vector<std::uint8_t> bytes) : m_file(std::move(bytes)) {
    // These three records are locals that end with the constructor; `m_file` behind the stream
    // lives as long as this object.
    OrvxF4VIStreamCallBacks stream = m_file.Record();
    OrvxF4VWarningHandlerCallBacks warnings = GoOn();
    OrvxF4VAllocatorCallBacks heap = Heap();
    code = OrvxF4VDocOpenForRead(&stream, &warnings, &heap, &reader);
    if (reader != nullptr) {
      OrvxF4VTrackIterator* list = nullptr;
      OrvxF4VReaderGetTracks(reader, &list);
      for (int more = 0; OrvxF4VTrackIteratorHasMoreEntries(list, &more) == 0 && more;) {
        OrvxF4VTrack* track = nullptr;
        OrvxF4VTrackIteratorGetNextEntry(list, &track);
        tracks.push_back(track);
      }
      OrvxF4VReleaseTrackIterator(list);
    }
  }
  // Runs before `m_file` is destroyed, so the stream is still there when the reader closes. A null
  // reader is accepted.
  ~OpenFile() { OrvxF4VCloseReader(reader); }
  // A copy would close the same reader twice, and the stream's userData would still point into the
  // first object.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Compares handles by address, so it relies on the library giving the same pointer for a track
  // each time; -1 marks a handle not in the list.
  int TrackIndex(OrvxF4VTrack* track) const {
    for (std::size_t i = 0; i < tracks.size(); ++i)
      if (tracks[i] == track) return static_cast<int>(i);
    return -1;
  }

  // Drains an iterator, copying each sample; releases it.
  std::vector<Row> Drain(OrvxF4VSampleIterator* samples) const {
    std::vector<Row> rows;
    for (;;) {
      int more = 0;
      EXPECT_EQ(OrvxF4VSampleIteratorHasMoreEntries(samples, &more), kOrvxF4VOk);
      if (!more) break;
      OrvxF4VSample* sample = nullptr;
      EXPECT_EQ(OrvxF4VSampleIteratorGetNextEntry(samples, &sample), kOrvxF4VOk);
      OrvxF4VSampleInfo info{};
      OrvxF4VTrack* track = nullptr;
      OrvxF4VSampleDescriptor* descriptor = nullptr;
      EXPECT_EQ(OrvxF4VSampleGetInfo(sample, &info), kOrvxF4VOk);
      EXPECT_EQ(OrvxF4VSampleGetTrack(sample, &track), kOrvxF4VOk);
      EXPECT_EQ(OrvxF4VSampleGetSampleDescriptor(sample, &descriptor), kOrvxF4VOk);
      // The extra byte keeps the pointer non-null for an empty sample, as the copy call refuses
      // null. The 0xEE filler shows up as a first byte of 238 when nothing was copied.
      std::vector<std::uint8_t> data(info.sampleSize + 1, 0xEE);
      EXPECT_EQ(OrvxF4VSampleCopyData(sample, data.data()), kOrvxF4VOk);
      rows.push_back({TrackIndex(track), info.decodingTime, info.sampleSize, info.flags,
                      info.compositionOffset, descriptor != nullptr,
                      info.sampleSize == 0 ? -1 : data[0]});
      OrvxF4VReleaseSample(sample);
    }
    OrvxF4VReleaseSampleIterator(samples);
    return rows;
  }

  std::vector<Row> All() const {
    OrvxF4VSampleIterator* samples = nullptr;
    EXPECT_EQ(OrvxF4VReaderGetAllSamples(reader, &samples), kOrvxF4VOk);
    return samples != nullptr ? Drain(samples) : std::vector<Row>{};
  }

  // Both bounds use the same timescale: with 1000, start 500 and end 1500 mean 0.5 s and 1.5 s.
  std::vector<Row> Window(std::uint32_t timescale, std::uint64_t start, std::uint64_t end) const {
    OrvxF4VSampleIterator* samples = nullptr;
    EXPECT_EQ(OrvxF4VReaderGetSamples(reader, timescale, start, timescale, end, &samples),
              kOrvxF4VOk);
    return samples != nullptr ? Drain(samples) : std::vector<Row>{};
  }

  MemoryFile& File() { return m_file; }

  OrvxF4VError code = kOrvxF4VOk;
  OrvxF4VReader* reader = nullptr;
  std::vector<OrvxF4VTrack*> tracks;

 private:
  MemoryFile m_file;
};

}  // namespace orvx::f4v::test
