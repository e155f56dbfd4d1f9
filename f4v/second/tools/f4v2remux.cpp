// f4v2remux: reads a file through the class-based build and writes it again
// through its writer. Test and benchmark tool.
//
//   f4v2remux [--fragmented MS] [--ticks FLV [--data-timescale N]] IN OUT
//     --fragmented      movie fragments, each ended by Flush at the first
//                       sample MS milliseconds after the fragment began
//     --ticks           adds a "data" track holding the script-data tags
//                       (AMF messages) of FLV at their FLV times
//     --data-timescale  the data track's timescale (default 1000)
// Exit codes: 0 done, 2 usage or unreadable input, 3 library error
// ("f4v error N" on standard error).
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvx/f4v/F4VLib.h"

namespace f4v = orvx::f4v;

namespace {

// Packs four characters with the first in the top byte, so "data" becomes 0x64617461. The array
// type admits only a literal of four characters plus NUL, and the casts to uint8_t keep a
// character above 0x7F from spreading its sign bit over the others.
constexpr std::uint32_t FourCC(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Not derived from std::exception, so main needs its own handler for it.
struct UsageError {
  std::string what;
};

// Construction only stores the path and mode; Open touches the disk. The other calls use m_file
// unchecked, so Open must come first.
class FileStream : public f4v::OrvxIOStream {
 public:
  FileStream(std::string path, const char* mode) : m_path(std::move(path)), m_mode(mode) {}
  ~FileStream() override {
    if (m_file != nullptr) std::fclose(m_file);
  }
  // Both counting calls are empty because the streams are locals of Remux, declared before the
  // reader and writer and so destroyed after them.
  void AddRef() override {}
  void Release() override {}
  void Open() override {
    // A second Open keeps the existing handle and its position; reopening with "wb" would empty
    // the output.
    if (m_file == nullptr) m_file = std::fopen(m_path.c_str(), m_mode);
    if (m_file == nullptr) throw UsageError{"cannot open " + m_path};
  }
  void Close() override {
    if (m_file == nullptr) return;
    const int failed = std::fclose(m_file);
    // Cleared before the throw, so the destructor cannot close the same FILE twice. fclose writes
    // out buffered bytes, which is why a write error may surface only here.
    m_file = nullptr;
    if (failed != 0) throw UsageError{"cannot write " + m_path};
  }
  std::uint64_t Read(void* buffer, std::uint64_t count) override {
    return std::fread(buffer, 1, count, m_file);
  }
  void Seek(std::int64_t offset, int origin) override {
    if (fseeko(m_file, offset, origin) != 0) throw UsageError{"cannot seek in " + m_path};
  }
  std::int64_t Tell() override { return ftello(m_file); }
  std::uint64_t Write(const void* data, std::uint64_t count) override {
    return std::fwrite(data, 1, count, m_file);
  }
  void Truncate(std::uint64_t) override {}

 private:
  std::string m_path;
  const char* m_mode;
  std::FILE* m_file = nullptr;
};

// bytes holds the tag's body without its 11-byte FLV header.
struct Tag {
  std::uint32_t time;  // ms
  std::vector<std::uint8_t> bytes;
};

std::vector<Tag> ScriptTags(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw UsageError{"cannot open " + path};
  std::vector<std::uint8_t> data;
  std::uint8_t block[65536];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) {
    data.insert(data.end(), block, block + got);
  }
  std::fclose(f);
  if (data.size() < 13 || std::memcmp(data.data(), "FLV", 3) != 0)
    throw UsageError{path + ": not FLV"};
  std::vector<Tag> tags;
  // The first tag starts after the 9-byte FLV header and the 4-byte size field that follows it.
  std::size_t at = 13;
  while (at + 11 <= data.size()) {
    const std::uint8_t* h = data.data() + at;
    const std::size_t size = (std::size_t(h[1]) << 16) | (std::size_t(h[2]) << 8) | h[3];
    // FLV stores the low 24 bits of the time first and the top 8 bits in a fourth byte: 00 00 10
    // followed by 01 gives 0x01000010, or 16777232 ms.
    const std::uint32_t time = (std::uint32_t(h[7]) << 24) | (std::uint32_t(h[4]) << 16) |
                               (std::uint32_t(h[5]) << 8) | h[6];
    // A tag cut off by the end of the file ends the scan; the whole tags before it are kept.
    if (at + 11 + size > data.size()) break;
    if ((h[0] & 0x1F) == 18 && size > 0) tags.push_back({time, {h + 11, h + 11 + size}});
    // Skips header, body and the 4-byte size field behind each tag: a 20-byte body at offset 13
    // puts the next tag at 48.
    at += 11 + size + 4;
  }
  return tags;
}

struct Options {
  std::uint64_t fragment_ms = 0;
  std::string ticks;
  std::uint32_t data_timescale = 1000;
  std::string in, out;
};

// An option that comes last, without a value, and an unknown option both count as paths, so the
// check for exactly two paths is what turns them down. A malformed number throws from the standard
// library and ends in main's last handler.
Options Parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--fragmented" && has_value) {
      o.fragment_ms = std::stoull(argv[++i]);
    } else if (a == "--ticks" && has_value) {
      o.ticks = argv[++i];
    } else if (a == "--data-timescale" && has_value) {
      o.data_timescale = static_cast<std::uint32_t>(std::stoul(argv[++i]));
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 2) throw UsageError{"usage"};
  o.in = rest[0];
  o.out = rest[1];
  return o;
}

// Converts in double, so the product cannot overflow an integer: 180000 ticks at 90000 per second
// give 2000 ms. A zero timescale gives 0 instead of a division by zero.
double Ms(const OrvxF4VSampleInfo& info) {
  return info.timescale == 0 ? 0 : static_cast<double>(info.decodingTime) * 1000.0 / info.timescale;
}

// Source descriptors are told apart by address. descriptors maps each one to its counterpart in
// the output, and current is the one last selected for this track.
struct OutTrack {
  f4v::Track* track = nullptr;
  std::map<const void*, f4v::SampleDescriptor> descriptors;
  const void* current = nullptr;
};

int Remux(const Options& o) {
  std::vector<Tag> tags;
  if (!o.ticks.empty()) tags = ScriptTags(o.ticks);
  FileStream in(o.in, "rb");
  FileStream out(o.out, "wb");
  f4v::Reader reader(in, nullptr, nullptr);
  OrvxF4VDocInfo doc = reader.GetDocInfo();
  doc.fragmented = o.fragment_ms > 0 ? 1 : 0;
  f4v::Writer writer(out, doc, nullptr);

  // Keyed by the reader's track pointers, which the sample loop looks up again through GetTrack;
  // at() throws for a track not entered here.
  std::map<f4v::Track*, OutTrack> tracks;
  f4v::TrackIterator list = reader.GetTracks();
  while (f4v::Track* t = list.GetNextEntry()) {
    const OrvxF4VTrackInfo info = f4v::GetTrackInfo(t);
    const OrvxF4VTrackEntriesInfo entries = f4v::GetTrackEntriesInfo(t);
    tracks[t].track =
        writer.AddTrack(info, entries, f4v::GetTrackSampleCount(t), f4v::GetTrackHandlerName(t));
  }
  f4v::Track* data_track = nullptr;
  // With no script tags there is no data track. data_track then stays null, and add_tags_until
  // never uses it because its loop has nothing to visit.
  if (!tags.empty()) {
    OrvxF4VTrackInfo info{};
    info.size = 72;
    info.handlerType = FourCC("data");
    info.timescale = o.data_timescale;
    std::memcpy(info.language.code, "und", 4);
    const char name[] = "DataHandler";
    info.handlerNameLength = sizeof name;
    const OrvxF4VTrackEntriesInfo entries{16, 1, 0, 0};
    data_track = writer.AddTrack(info, entries, static_cast<std::uint32_t>(tags.size()), name);
    const OrvxF4VSampleDescInfo desc{16, 0, FourCC("amf0"), FourCC("data")};
    writer.AddSampleDescriptor(data_track, &desc, OrvxF4VDataBuffer{});
  }

  // Only moves forward, so no tag is written twice. Tags go out in file order, and one with a
  // later time holds back those behind it.
  std::size_t next_tag = 0;
  std::vector<std::uint8_t> bytes;
  auto add_tags_until = [&](double ms) {
    for (; next_tag < tags.size() && tags[next_tag].time <= ms; ++next_tag) {
      const Tag& tag = tags[next_tag];
      // The time is given in milliseconds with a timescale of 1000, whatever timescale the data
      // track itself was given.
      OrvxF4VSampleInfo info{
          32, static_cast<std::uint32_t>(tag.bytes.size()), tag.time, 1000, 0, FourCC("data"), 1};
      // The block has no Release callback: the bytes stay owned by tags, which outlives the
      // writer.
      OrvxF4VDataBuffer block{};
      block.data = tag.bytes.data();
      writer.AddSample(data_track, block, info);
    }
  };

  // Negative means that no sample has been seen yet.
  double fragment_start = -1;
  f4v::SampleIterator samples = reader.GetSamples({0, 1}, f4v::kEndOfFile);
  while (samples.HasMoreEntries()) {
    f4v::Sample sample = samples.GetNextEntry();
    const OrvxF4VSampleInfo info = sample.GetInfo();
    const double ms = Ms(info);
    if (o.fragment_ms > 0) {
      if (fragment_start < 0) fragment_start = ms;
      // Fragments are measured from their first sample, not on a fixed grid. With 2000 ms and
      // samples at 0, 1990 and 2030, the last one closes the fragment and the next is counted from
      // 2030.
      if (ms - fragment_start >= static_cast<double>(o.fragment_ms)) {
        // Tags earlier than this sample still belong to the fragment being closed. For a sample at
        // 2000 ms the limit is 1999.5, so a tag at 1999 goes in before the Flush and one at 2000
        // opens the new fragment.
        add_tags_until(ms - 0.5);
        writer.Flush();
        fragment_start = ms;
      }
    }
    add_tags_until(ms);
    OutTrack& target = tracks.at(sample.GetTrack());
    f4v::SampleDescriptor source = sample.GetSampleDescriptor();
    const void* key = source.Get();
    // A sample without a descriptor is dropped, but only after its time has driven the fragment
    // and the tags.
    if (key == nullptr) continue;
    // For descriptors A, A, B, A the writer sees an add, nothing, an add and a set. No set follows
    // an add, so this relies on a newly added descriptor being the one in use.
    if (key != target.current) {
      auto found = target.descriptors.find(key);
      if (found == target.descriptors.end()) {
        const OrvxF4VSampleDescInfo* desc = source.GetInfo();
        std::vector<std::uint8_t> header(desc->codecHeaderLength);
        source.CopyCodecHeaderData(header.data());
        OrvxF4VDataBuffer block{};
        block.data = header.data();
        found =
            target.descriptors.emplace(key, writer.AddSampleDescriptor(target.track, desc, block))
                .first;
      } else {
        writer.SetSampleDescriptor(target.track, found->second);
      }
      target.current = key;
    }
    bytes.resize(info.sampleSize);
    sample.CopyData(bytes.data());
    OrvxF4VDataBuffer block{};
    block.data = bytes.data();
    writer.AddSample(target.track, block, info);
  }
  // A limit beyond any tag time writes the tags later than the last sample. It must precede Flush
  // so that they join the last fragment.
  add_tags_until(1e300);
  writer.Flush();
  writer.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Remux(Parse(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "f4v2remux: %s\n", e.what.c_str());
    return 2;
  } catch (const f4v::Exception& e) {
    std::fprintf(stderr, "f4v2remux: f4v error %d\n", e.code());
    return 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "f4v2remux: %s\n", e.what());
    return 2;
  }
}
