/*
 * Drives the flat write calls from tests and parses the result again. MemoryWriter gives a Writer
 * a MemoryOut stream whose bytes, close count and failure switch sit in a Shared record that
 * outlives the stream, so a test can inspect them after closing. Sample and header bytes pass
 * through Lends, which notes each address it hands out and each Release on it. After the close,
 * ReadBack runs the bytes through the reader into comparable records, and TopLevel walks the raw
 * box headers without the reader.
 */
#pragma once
// A writer over memory driven through the write exports, with a count of
// every buffer lent to it, and the written file read back through the read
// exports.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/Guard.h"
#include "core/convert.h"
#include "orvx/f4v/OrvxF4VApi.h"
#include "orvx/f4v/exception.h"
#include "stream/OrvxF4VStream.h"
#include "writer/Writer.h"

namespace orvx::f4v::test {

using impl::FourCC;

// Output in memory that can be told to fail its writes with 47.
class MemoryOut : public impl::OrvxF4VStream {
 public:
  // Kept outside the stream because the writer owns the stream through a unique_ptr. The stream
  // holds only a reference, so this record must live longer than the writer.
  struct Shared {
    std::vector<std::uint8_t> bytes;
    int closes = 0;
    bool fail = false;
  };
  explicit MemoryOut(Shared& shared) : m_shared(shared) {}

  // Grows the buffer only when a write passes its end, so seeking back to patch earlier bytes
  // keeps the tail. With 20 bytes held, 4 bytes written at position 4 leave the size at 20. A
  // write beyond the end fills the gap with zeros.
  std::uint32_t Write(const void* data, std::uint32_t length, int*) override {
    // Throws before the bytes or the position change, so a failed write leaves the output as it
    // was.
    if (m_shared.fail) ThrowF4VError(kOrvxF4VErrShortWrite);
    if (m_position + length > m_shared.bytes.size()) m_shared.bytes.resize(m_position + length);
    if (length > 0) std::memcpy(m_shared.bytes.data() + m_position, data, length);
    m_position += length;
    return length;
  }
  // Every mode but kFromCurrent counts from the start. A negative relative offset works through
  // unsigned wraparound: from 100, an offset of -20 gives 80.
  void Seek(std::int64_t offset, int mode) override {
    m_position = mode == kFromCurrent ? m_position + static_cast<std::uint64_t>(offset)
                                      : static_cast<std::uint64_t>(offset);
  }
  std::uint64_t Tell() override { return m_position; }
  // Both ways of closing raise the same counter, so a test that expects 1 also catches a second
  // close by the other way.
  void Close() override { ++m_shared.closes; }
  void CloseNoThrow() noexcept override { ++m_shared.closes; }

 private:
  Shared& m_shared;
  std::uint64_t m_position = 0;
};

// Counts Release calls per lent block; every block must come back once.
class Lends {
 public:
  // The address is the block's identity in the counts. A null pointer is replaced by the address
  // of a fresh one-byte allocation, kept in m_keys, so that each null lend can still be told
  // apart.
  OrvxF4VDataBuffer Lend(const void* data) {
    auto key = std::make_unique<char>(0);
    OrvxF4VDataBuffer b{};
    b.size = sizeof b;
    b.data = data != nullptr ? data : key.get();
    b.userData = this;
    // The lambda captures nothing so that it converts to a plain function pointer, and it finds
    // its Lends through userData. The Lends object must therefore stay in place until the last
    // block is back.
    b.Release = [](void* user, const void* d) { ++static_cast<Lends*>(user)->m_released[d]; };
    m_lent.push_back(b.data);
    m_keys.push_back(std::move(key));
    return b;
  }
  OrvxF4VDataBuffer Lend(const std::string& bytes) {
    // Each string gets its own heap object because a short string may hold its characters inside
    // itself, and growth of the vector would then move them. Nothing is freed before Lends dies,
    // so no later copy can reuse an address and blur the counts.
    m_storage.push_back(std::make_unique<std::string>(bytes));
    return Lend(m_storage.back()->data());
  }
  // Blocks that came back other than once.
  std::vector<std::string> Wrong() const {
    std::vector<std::string> wrong;
    std::map<const void*, int> lent;
    // Counts lends per address, since one address may be lent twice; it must then come back twice.
    for (const void* d : m_lent) ++lent[d];
    for (const auto& [d, n] : lent) {
      auto it = m_released.find(d);
      const int back = it == m_released.end() ? 0 : it->second;
      if (back != n)
        wrong.push_back("lent " + std::to_string(n) + ", released " + std::to_string(back));
    }
    // The loop above walks lent addresses only, so a release of an unknown address needs this
    // second pass.
    for (const auto& [d, n] : m_released)
      if (lent.count(d) == 0) wrong.push_back("released a block never lent");
    return wrong;
  }
  std::size_t Released() const {
    std::size_t n = 0;
    for (const auto& [d, k] : m_released) n += static_cast<std::size_t>(k);
    return n;
  }

 private:
  std::vector<const void*> m_lent;
  std::map<const void*, int> m_released;
  std::vector<std::unique_ptr<char>> m_keys;
  std::vector<std::unique_ptr<std::string>> m_storage;
};

inline OrvxF4VDocInfo Doc(std::uint32_t timescale = 1000, std::uint32_t fragmented = 0) {
  OrvxF4VDocInfo doc{};
  doc.size = 48;
  doc.fragmented = fragmented;
  doc.rate = 1;
  doc.volume = 1;
  doc.timescale = timescale;
  return doc;
}

// Picture size is set for "vide" only and volume for "soun" only; another handler gets zeros. The
// handler name length stays 0, which fits the null name that AddTrack passes.
inline OrvxF4VTrackInfo TrackOf(std::uint32_t handler, std::uint32_t timescale) {
  OrvxF4VTrackInfo info{};
  info.size = 72;
  info.handlerType = handler;
  info.trackFlags = 3;
  info.timescale = timescale;
  info.width = handler == FourCC("vide") ? 320 : 0;
  info.height = handler == FourCC("vide") ? 240 : 0;
  info.volume = handler == FourCC("soun") ? 1 : 0;
  // "und" is the ISO 639-2 code for an undetermined language.
  info.language.code[0] = 'u';
  info.language.code[1] = 'n';
  info.language.code[2] = 'd';
  info.language.code[3] = 0;
  return info;
}

// The time counts in units of the timescale: 3000 at 90000 is a thirtieth of a second. The tests
// use flags 1 for a key sample, 0 for a dependent one and 2 for an empty edit marker.
inline OrvxF4VSampleInfo SampleAt(std::uint32_t handler, std::uint64_t time,
                                  std::uint32_t timescale, std::uint32_t size,
                                  std::uint32_t flags = 1) {
  OrvxF4VSampleInfo s{};
  s.size = 32;
  s.sampleSize = size;
  s.decodingTime = time;
  s.timescale = timescale;
  s.handlerType = handler;
  s.flags = flags;
  return s;
}

// A writer over memory, seen through its flat handle.
struct MemoryWriter {
  explicit MemoryWriter(const OrvxF4VDocInfo& doc) {
    OrvxF4VAllocatorCallBacks heap;
    heap.userData = nullptr;
    object = new (heap) impl::Writer(heap, doc, std::make_unique<MemoryOut>(out));
    handle = api::To<OrvxF4VWriter>(object);
  }
  // Takes over a writer made elsewhere.
  explicit MemoryWriter(impl::Writer* made) : object(made), handle(api::To<OrvxF4VWriter>(made)) {}
  // The body runs before the members are destroyed, so `out` still exists while the writer lets go
  // of its stream.
  ~MemoryWriter() { OrvxF4VDestroyWriter(handle); }
  // A copy would destroy the same handle a second time, and the stream would still refer to the
  // first object's `out`.
  MemoryWriter(const MemoryWriter&) = delete;
  MemoryWriter& operator=(const MemoryWriter&) = delete;

  // A track with one description of `codec`; the header bytes are lent.
  OrvxF4VTrack* AddTrack(Lends& lends, std::uint32_t handler, std::uint32_t timescale,
                         std::uint32_t capacity, std::uint32_t codec,
                         const std::string& codec_header = "") {
    OrvxF4VTrackInfo info = TrackOf(handler, timescale);
    OrvxF4VTrackEntriesInfo entries{16, 1, 2, static_cast<std::uint32_t>(codec_header.size())};
    OrvxF4VTrack* track = nullptr;
    // EXPECT is used because googletest's ASSERT macros need a function returning void. The null
    // check below does the early return, before any header block is lent.
    EXPECT_EQ(OrvxF4VWriterAddTrack(handle, &info, &entries, capacity, nullptr, &track), 0);
    if (track == nullptr) return nullptr;
    OrvxF4VSampleDescInfo desc{16, static_cast<std::uint32_t>(codec_header.size()), codec, handler};
    OrvxF4VDataBuffer header = lends.Lend(codec_header);
    OrvxF4VSampleDescriptor* d = nullptr;
    if (handler == FourCC("vide")) {
      OrvxF4VVideoSampleDescInfo video{28, 320, 240, 72, 72, 1, 24};
      EXPECT_EQ(OrvxF4VWriterAddVideoSampleDescriptor(handle, track, &desc, &video, &header, &d),
                0);
    } else if (handler == FourCC("soun")) {
      OrvxF4VAudioSampleDescInfo audio{12, 44100, 2, 16};
      EXPECT_EQ(OrvxF4VWriterAddAudioSampleDescriptor(handle, track, &desc, &audio, &header, &d),
                0);
    } else {
      EXPECT_EQ(OrvxF4VWriterAddSampleDescriptor(handle, track, &desc, &header, &d), 0);
    }
    return track;
  }

  // Lends a fresh block for each call and leaves its release to the writer, whatever code comes
  // back. A refused sample must thus return its block too, or Wrong() reports it.
  OrvxF4VError Add(Lends& lends, OrvxF4VTrack* track, const OrvxF4VSampleInfo& info,
                   char fill = 'x') {
    OrvxF4VDataBuffer data = lends.Lend(std::string(info.sampleSize, fill));
    return OrvxF4VWriterAddSample(handle, track, &data, &info);
  }

  // Uses a call that adds nothing as a probe: it answers an error once a write has failed or the
  // writer is closed.
  bool Writable() {
    OrvxF4VDocInfo info{};
    return OrvxF4VWriterGetDocInfo(handle, &info) == kOrvxF4VOk;
  }

  MemoryOut::Shared out;
  impl::Writer* object = nullptr;
  OrvxF4VWriter* handle = nullptr;
};

// A sample as read back: stream (track order), decoding time, size, bytes.
struct ReadSample {
  int stream;
  std::uint64_t time;
  std::uint32_t size;
  std::string bytes;
  bool operator==(const ReadSample&) const = default;
};

// Reads every sample of a file in memory through the read exports; the XMP
// packet goes to `xmp` when asked.
inline std::vector<ReadSample> ReadBack(const std::vector<std::uint8_t>& file,
                                        std::string* xmp = nullptr) {
  struct Cursor {
    const std::vector<std::uint8_t>* data;
    std::uint64_t position = 0;
  } cursor{&file};
  OrvxF4VIStreamCallBacks in;
  in.userData = &cursor;
  // Reference counting does nothing here because the cursor is a local that outlives the reader.
  in.AddRef = [](void*) { return kOrvxF4VOk; };
  in.Release = [](void*) { return kOrvxF4VOk; };
  in.Open = [](void*) { return kOrvxF4VOk; };
  in.Close = [](void*) { return kOrvxF4VOk; };
  in.Read = [](void* u, void* buffer, std::uint32_t length, std::uint32_t* count) {
    auto* c = static_cast<Cursor*>(u);
    // Clamped to 0 when the position lies past the end, where the subtraction would wrap. A short
    // read is no error: at 90 of 100 bytes, a request for 32 gives a count of 10.
    const std::uint64_t left = c->position < c->data->size() ? c->data->size() - c->position : 0;
    *count = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, length));
    if (*count > 0) std::memcpy(buffer, c->data->data() + c->position, *count);
    c->position += *count;
    return kOrvxF4VOk;
  };
  in.Seek = [](void* u, std::uint64_t offset, std::uint32_t mode) {
    auto* c = static_cast<Cursor*>(u);
    // Any mode other than 0 or 1 counts back from the end: offset 8 in 100 bytes gives position
    // 92.
    c->position = mode == 0 ? offset : mode == 1 ? c->position + offset : c->data->size() - offset;
    return kOrvxF4VOk;
  };
  in.Tell = [](void* u, std::uint64_t* position) {
    *position = static_cast<Cursor*>(u)->position;
    return kOrvxF4VOk;
  };
  OrvxF4VWarningHandlerCallBacks warnings;
  warnings.userData = nullptr;
  OrvxF4VAllocatorCallBacks heap;
  heap.userData = nullptr;
  OrvxF4VReader* reader = nullptr;
  EXPECT_EQ(OrvxF4VDocOpenForRead(&in, &warnings, &heap, &reader), 0);
  std::vector<ReadSample> samples;
  if (reader == nullptr) return samples;
  std::map<OrvxF4VTrack*, int> streams;
  OrvxF4VTrackIterator* tracks = nullptr;
  EXPECT_EQ(OrvxF4VReaderGetTracks(reader, &tracks), 0);
  for (int more = 0; OrvxF4VTrackIteratorHasMoreEntries(tracks, &more) == 0 && more;) {
    OrvxF4VTrack* t = nullptr;
    OrvxF4VTrackIteratorGetNextEntry(tracks, &t);
    // The size is evaluated before the insertion, so the first track gets 0 and the next 1. The
    // sample loop looks tracks up by handle, which relies on a track having the same handle from
    // both calls.
    streams.emplace(t, static_cast<int>(streams.size()));
  }
  OrvxF4VReleaseTrackIterator(tracks);
  OrvxF4VSampleIterator* it = nullptr;
  EXPECT_EQ(OrvxF4VReaderGetAllSamples(reader, &it), 0);
  for (int more = 0; OrvxF4VSampleIteratorHasMoreEntries(it, &more) == 0 && more;) {
    OrvxF4VSample* s = nullptr;
    OrvxF4VSampleIteratorGetNextEntry(it, &s);
    OrvxF4VSampleInfo info{};
    OrvxF4VTrack* t = nullptr;
    OrvxF4VSampleGetInfo(s, &info);
    OrvxF4VSampleGetTrack(s, &t);
    // Markers of empty edits come back with size 0, so there is nothing to copy for them. Each
    // sample's bytes are copied before its handle is released, so the result doesn't depend on the
    // reader.
    std::string bytes(info.sampleSize, '\0');
    if (info.sampleSize > 0) {
      EXPECT_EQ(OrvxF4VSampleCopyData(s, bytes.data()), 0);
    }
    samples.push_back({streams[t], info.decodingTime, info.sampleSize, bytes});
    OrvxF4VReleaseSample(s);
  }
  OrvxF4VReleaseSampleIterator(it);
  if (xmp != nullptr) {
    std::uint32_t length = 0;
    EXPECT_EQ(OrvxF4VReaderGetXMPDataLength(reader, &length), 0);
    xmp->assign(length, '\0');
    if (length > 0) {
      EXPECT_EQ(OrvxF4VReaderCopyXMPData(reader, xmp->data()), 0);
    }
  }
  OrvxF4VCloseReader(reader);
  return samples;
}

// Top-level boxes of a file: type and size, in order.
inline std::vector<std::pair<std::string, std::uint64_t>> TopLevel(
    const std::vector<std::uint8_t>& f) {
  std::vector<std::pair<std::string, std::uint64_t>> boxes;
  std::uint64_t at = 0;
  while (at + 8 <= f.size()) {
    // Box sizes are big-endian: 00 00 00 1c gives 28. The first byte is widened before its shift
    // by 24, as a byte of 0x80 or more would otherwise reach the sign bit of an int.
    std::uint64_t size = std::uint64_t(f[at]) << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
    // A size field of 1 means that the real size follows the type as 64 bits.
    if (size == 1 && at + 16 <= f.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = size << 8 | f[at + 8 + i];
    }
    boxes.emplace_back(
        std::string(f.begin() + static_cast<long>(at) + 4, f.begin() + static_cast<long>(at) + 8),
        size);
    // A size below 8 cannot step over its own header, and 0 would loop forever. The box is already
    // in the list, so the caller sees the odd size.
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

}  // namespace orvx::f4v::test
