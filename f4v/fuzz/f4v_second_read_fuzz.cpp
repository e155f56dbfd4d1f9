// libFuzzer harness: arbitrary bytes read through the class-based build as
// Tavrel reads a recording: the document, every track's records, and every
// sample in decoding order with its description and bytes. Only the
// library's own exception may end a read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "orvx/f4v/F4VLib.h"

namespace {

namespace f4v = orvx::f4v;

class MemoryStream : public f4v::OrvxIStream {
 public:
  MemoryStream(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  void AddRef() override {}
  void Release() override {}
  void Open() override { m_position = 0; }
  void Close() override {}
  std::uint64_t Read(void* buffer, std::uint64_t count) override {
    const std::uint64_t left = m_position < m_size ? m_size - m_position : 0;
    const std::uint64_t n = std::min(count, left);
    if (n != 0) std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return n;
  }
  // A seek far out only makes the next read come back empty.
  void Seek(std::int64_t offset, int origin) override {
    const std::uint64_t base = origin == 0 ? 0 : origin == 1 ? m_position : m_size;
    m_position = base + static_cast<std::uint64_t>(offset);
  }
  std::int64_t Tell() override { return static_cast<std::int64_t>(m_position); }

 private:
  const std::uint8_t* m_data;
  std::uint64_t m_size;
  std::uint64_t m_position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryStream stream(data, size);
  try {
    f4v::Reader reader(stream, nullptr, nullptr);
    const OrvxF4VDocInfo doc = reader.GetDocInfo();
    (void)doc;
    f4v::TrackIterator tracks = reader.GetTracks();
    while (f4v::Track* track = tracks.GetNextEntry()) {
      f4v::GetTrackInfo(track);
      f4v::GetTrackEntriesInfo(track);
      f4v::GetTrackSampleCount(track);
      f4v::GetTrackHandlerName(track);
    }
    // A tiny file may declare millions of samples of a fixed size; Tavrel
    // refuses such tracks, so the harness stops where it would.
    std::size_t budget = size + 64;
    std::vector<std::uint8_t> bytes;
    f4v::SampleIterator samples = reader.GetSamples({0, 1}, f4v::kEndOfFile);
    while (samples.HasMoreEntries() && budget-- > 0) {
      f4v::Sample sample = samples.GetNextEntry();
      const OrvxF4VSampleInfo info = sample.GetInfo();
      f4v::SampleDescriptor descriptor = sample.GetSampleDescriptor();
      if (const OrvxF4VSampleDescInfo* description = descriptor.GetInfo()) {
        bytes.resize(description->codecHeaderLength);
        descriptor.CopyCodecHeaderData(bytes.data());
      }
      if (info.sampleSize > size) continue;
      bytes.resize(info.sampleSize);
      try {
        sample.CopyData(bytes.data());
      } catch (const f4v::Exception& e) {
        if (e.code() != 1030) throw;
      }
    }
  } catch (const f4v::Exception&) {
  }
  return 0;
}
